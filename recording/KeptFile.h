// A file that lines are appended to all run long (the run's log, its alarms file): kept open, so
// that a line costs no opening, and looked at now and then to be still the file at its path. One
// that was deleted or replaced meanwhile is opened at its path again (made anew if it has gone);
// a write that fails closes it, and the next write opens it again.
//
// While a recording loop runs, lines gather in the program and go to the file together at the end
// of the loop's next pass (WriteGatheredLines), as the records of the data files do: an alarm that
// comes and goes at line rate then costs no write(2) per line.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace recording {

// How long lines of kept files and records of data files wait in the program, at least, before
// the recording loop writes them while its passes follow each other at once (high rates); a pass
// that a gathering time follows writes all of them.
inline constexpr double kWriteAfterGathering = 0.02;

class KeptFile {
  public:
    // Told after each write how it went, with the number of lines it carried.
    using Outcome = std::function<void(bool written, std::size_t lines)>;

    explicit KeptFile(Outcome outcome);
    KeptFile(const KeptFile&) = delete;
    KeptFile& operator=(const KeptFile&) = delete;
    // Nothing closed here: the program's kept files live as long as it does, and at its exit the
    // file layer may be gone before them; End() closes one.
    ~KeptFile();

    // Starts the file at `path` anew (empty) when `truncate`, else appends to it; false when it
    // cannot be opened (the path is kept: the next write tries again).
    bool Start(std::string_view path, bool truncate);
    // Appends `lines` lines (the bytes, whole or not at all): written at once, or gathered while
    // a recording loop runs.
    void Append(std::string_view bytes, std::size_t lines = 1);
    // Appends and writes at once, with whatever has gathered; true when it is in the file.
    bool WriteNow(std::string_view bytes, std::size_t lines = 1);
    // Writes what has gathered now; closes the file.
    void End();
    const std::string& path() const { return path_; }

    // Whether lines gather (the recording loop runs); leaving it writes what gathered.
    static void Gather(bool on);
    // Writes the lines that have waited kWriteAfterGathering, or every gathered line when `all`.
    static void WriteGatheredLines(bool all = false);

  private:
    bool OpenAgainIfGone();
    bool Write();

    Outcome outcome_;
    std::string path_;
    int file_ = -1;
    double checkedAt_ = 0.0;
    std::string gathered_;
    std::size_t gatheredLines_ = 0;
    double gatheredSince_ = 0.0;
};

} // namespace recording
