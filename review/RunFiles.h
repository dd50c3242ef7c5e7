// Finding all files of a recorded run from any one of them. A run's files share the first part of
// their names: the data files are "<prefix><sensor name><number>.<extension>", and beside them lie
// "<prefix>events<number>.log" (the run log), "<prefix>Run statistics<number>.csv" and
// "<prefix>Run report<number>.pdf", where <prefix> ends in "_" and <number> is "" or, for an
// unattended run that found earlier files, "_2", "_3", ... Only reads files, never writes one.
#pragma once

#include "recording/RunReportFormat.h"
#include "review/DataFile.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace review {

// The files beside the data files, by kind: a new kind (a run's alarms, say) is a row here.
enum class Sibling { Log, Statistics, Report };
struct SiblingInfo {
    Sibling kind;
    std::string_view name; // as in recording/RunReportFormat.h
    std::string_view extension;
};
inline constexpr std::array<SiblingInfo, 3> kSiblings = {{
    {Sibling::Log, "events", "log"},
    {Sibling::Statistics, "Run statistics", "csv"},
    {Sibling::Report, "Run report", "pdf"},
}};

struct RunDataFile {
    std::string path;         // where it is now
    std::string recordedPath; // as the run's log names it ("" when there is no log)
    std::string sensorName;
    int number = 0; // the sensor's number, 1..8
    bool present = true;
};

// What the statistics file (CSV) of a run says of a sensor (for runs whose log does not).
struct CsvSensor {
    int number = 0;
    std::string name;
    bool settingsKnown = false;
    recording::SensorSettings settings;
};

struct RunFiles {
    std::string opened;            // the file chosen
    std::string directory;         // its directory ("" for the working directory)
    std::string prefix;            // the path before the sensor names and sibling names, ends in '_'
    std::string number;            // "" or "_2", "_3", ...
    std::vector<RunDataFile> data; // in the order of the sensors' numbers
    // Where each sibling is, and whether it is there.
    std::array<std::string, kSiblings.size()> siblingPath;
    std::array<bool, kSiblings.size()> siblingPresent{};
    std::vector<CsvSensor> csvSensors;
    bool numbersGuessed = false; // no log or statistics file told the sensors' numbers
    std::vector<Problem> problems;

    const std::string& PathOf(Sibling s) const { return siblingPath[std::size_t(s)]; }
    bool Present(Sibling s) const { return siblingPresent[std::size_t(s)]; }
};

// Finds the run of `path`. Problems (a file that is not a run's, a sibling named by the log but
// missing) are listed; whatever can be found is.
RunFiles FindRunFiles(const std::string& path);

// The sensors of a run's statistics file (CSV), as the run report writes it.
std::vector<CsvSensor> ReadStatisticsCsv(std::string_view bytes);

// The first `max` bytes of a file ("" when it cannot be read).
std::string FileHead(const std::string& path, std::size_t max);

} // namespace review
