// A recorded run as a review holds it: its files found from one of them, its log read, and each
// sensor's data file mapped into memory and scanned into its pyramid, line index and statistics.
// Only reads the run's files. Loading may run in a thread of its own; a run still being recorded is
// followed as its files grow.
#pragma once

#include "display/RunStatistics.h"
#include "engine/MappedFile.h"
#include "recording/RunReport.h"
#include "review/DataFile.h"
#include "review/EventLog.h"
#include "review/Pyramid.h"
#include "review/RunFiles.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace review {

struct SensorData {
    RunDataFile file;
    std::shared_ptr<const rte::MappedFile> map; // the file as last mapped
    rte::FileStamp stamp;
    bool readable = false; // its header is read: the lines can be
    Header header;
    Pyramid pyramid;
    LineIndex index;
    display::RunStatistics stats;
    display::DeltaEHistory history;
    std::uint64_t damaged = 0;
    std::vector<Problem> problems; // of this file (damaged lines are listed up to a bound)
    std::size_t taken = 0;         // bytes taken in: the next line starts here
    bool incomplete = false;       // a last line without its end follows
    bool settingsKnown = false;
    recording::SensorSettings settings;
    bool replaced = false; // the file was replaced or cut while followed

    int Number() const { return file.number; }
    std::string_view Bytes() const { return map ? map->bytes() : std::string_view(); }
    // Lines (readings, damaged ones too) taken in.
    std::uint64_t Readings() const { return index.Lines(); }
    // The file's line number of reading r (counted from 0).
    std::uint64_t LineNumberOf(std::uint64_t r) const { return header.headerLines + 1 + r; }
    // The line of reading r, without its line end.
    std::string_view LineOf(std::uint64_t r) const;
    // The first reading whose time is at or after `seconds` (StampSeconds), assuming times that do
    // not go back; Readings() when none is.
    std::uint64_t ReadingAtOrAfter(long long seconds) const;
    // The parsed values (kSeries per reading) of readings [from, to), appended to `values`. The
    // pages read leave this process's memory again.
    void ParseValues(std::uint64_t from, std::uint64_t to, std::vector<double>* values) const;
    // The pages of the file read here and there (a line's time, the reading under the pointer) leave
    // this process's memory; they stay in the system's file cache. Each read maps its neighbours
    // too, so that a long session of zooming would otherwise keep growing the process.
    void ReleasePages() const {
        if (map) map->DoneWith(0, map->size());
    }
};

class RunData {
  public:
    // Finds the run's files from `path` and reads its log; no data file is read yet.
    explicit RunData(const std::string& path);

    // Maps and scans every data file, with `threads` threads. Progress counts bytes of all files.
    void Load(int threads, const std::atomic<bool>* cancel, std::atomic<std::uint64_t>* progress,
              bool lowPriority);
    // The bytes Load reads.
    std::uint64_t BytesToLoad() const;

    // Takes in what the data files and the log have gained, at most about `maxBytes` per file.
    // True when anything changed.
    bool Follow(std::size_t maxBytes);

    const RunFiles& Files() const { return files_; }
    const RunLogContents& Log() const { return log_; }
    std::vector<std::unique_ptr<SensorData>>& Sensors() { return sensors_; }
    const std::vector<std::unique_ptr<SensorData>>& Sensors() const { return sensors_; }
    // Everything wrong with the run's files, in order: the run's files, then each sensor's.
    std::vector<Problem> Problems() const;
    // Whether the run has ended (its log says so).
    bool Ended() const { return log_.stopped; }

    // The run report as the run would have made it, from its files; `notes` says what they could not
    // tell.
    recording::RunReportContent ReportContent() const;

  private:
    void ReadLog();
    void ApplySettings(SensorData& s) const;
    void OpenDataFile(SensorData& s);

    RunFiles files_;
    RunLogContents log_;
    long long logSize_ = -1;
    std::vector<std::unique_ptr<SensorData>> sensors_;
    std::vector<Problem> problems_;
};

} // namespace review
