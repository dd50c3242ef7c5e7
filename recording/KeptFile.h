// A file that lines are appended to all run long (the run's log, its alarms file): kept open, so
// that a line costs one write, and looked at now and then to be still the file at its path. One
// that was deleted or replaced meanwhile is opened at its path again (made anew if it has gone);
// a write that fails closes it, and the next line opens it again.
#pragma once

#include <string>
#include <string_view>

namespace recording {

class KeptFile {
  public:
    KeptFile() = default;
    KeptFile(const KeptFile&) = delete;
    KeptFile& operator=(const KeptFile&) = delete;
    // Nothing closed here: the program's kept files live as long as it does, and at its exit the
    // file layer may be gone before them; End() closes one.
    ~KeptFile() = default;

    // Starts the file at `path` anew (empty) when `truncate`, else appends to it; false when it
    // cannot be opened (the path is kept: the next Append tries again).
    bool Start(std::string_view path, bool truncate);
    // Appends the bytes whole or not at all; false when they are not in the file.
    bool Append(std::string_view bytes);
    // Closes the file; Append does nothing after it.
    void End();
    const std::string& path() const { return path_; }

  private:
    bool OpenAgainIfGone();

    std::string path_;
    int file_ = -1;
    double checkedAt_ = 0.0;
};

} // namespace recording
