// The run report's plain parts: the names of its two files, the texts of its figures and the
// statistics file (CSV). Text work only: no panel, no file system.
#pragma once

#include "base/Codes.h"
#include "display/RunStatistics.h"
#include "sensors/LinkGaps.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace recording {

// The run report of a run whose data files are "<base>_<sensor name>.<extension>": the PDF
// "<base>_Run report.pdf" and the statistics "<base>_Run statistics.csv", beside them.
inline constexpr std::string_view kRunReportName = "Run report";
inline constexpr std::string_view kRunStatisticsName = "Run statistics";
std::string RunReportPath(std::string_view base);
std::string RunStatisticsPath(std::string_view base);
// The run log, "<base>_events.log", beside them too.
inline constexpr std::string_view kRunLogName = "events";
std::string RunLogPath(std::string_view base);
// The alarms of the run, "<base>_alarms.csv" (alarms/AlarmRecords.h has its columns).
inline constexpr std::string_view kRunAlarmsName = "alarms";
std::string RunAlarmsPath(std::string_view base);
// The files of a run beside its data files, in this order: report, statistics, log, alarms.
inline constexpr std::size_t kRunFiles = 4;

// A sensor's settings that the run report shows and its figures depend on: its colour space, set
// values and tolerance. The run log has them at the start and at the stop of a run (the set values
// may be taught or typed meanwhile), after "Sensor n (name): ", exactly: "settings: colour space
// L*a*b*, set values 20 10 50.5, tolerance 1" ("settings at the stop: ..."), so that the report can
// be made again from the run's files.
struct SensorSettings {
    int colourSpace = Code(ColourSpace::Lab);
    std::array<double, 3> setValues{};
    double tolerance = 0.0;
};
std::string SettingsLogText(const SensorSettings& settings, bool atStop);
// The settings of such a text and whether it is the one at the stop; false when the text is none.
bool SettingsFromLogText(std::string_view text, SensorSettings* settings, bool* atStop);

// One sensor's part of the report.
struct SensorRunSummary {
    int number = 0; // 1..8
    std::string_view name;
    int colourSpace = Code(ColourSpace::Lab); // as stored: display::ColourSpaceOf reads it
    std::array<double, 3> setValues{};
    double tolerance = 0.0;
    const display::RunStatistics* stats = nullptr;
    const sensors::LinkGaps* gaps = nullptr; // its drop-outs and silences; none: not known
    // False for a report made again from files that do not tell the colour space, set values and
    // tolerance: those and the figures that depend on the tolerance are left empty.
    bool settingsKnown = true;
};

// The CSV: a header line, then one line per sensor. Comma-separated, "." as decimal sign, CR LF
// line ends, texts in double quotes (a quote inside doubled). A figure without a value is an
// empty field. After Stop come the gaps: drop-outs, silences, their total time in seconds and the
// readings missed in them (empty when not known for every gap).
std::string RunStatisticsCsv(const std::vector<SensorRunSummary>& sensors, std::string_view start,
                             std::string_view stop);

// The gap figures of one sensor as the PDF shows them: "-" where a figure has no value, and the
// list of its first `listed` gaps, "Gaps: 1 drop-out after reading 16, 1.0 s, about 8 missed; 2
// ...", numbered from 1 as the chart marks them ("" without gaps).
struct GapTexts {
    std::string dropouts, silences, timeAway, missed;
    std::string list;
};
GapTexts FormatGaps(const sensors::LinkGaps* gaps, std::size_t listed);

// Where the gap after `readingsBefore` readings lies across a delta E chart of `readings` readings
// whose columns span `perBlock` readings each (display::DeltaEHistory): 0 at its left edge, 1 at
// its right edge.
double GapChartPosition(std::uint64_t readingsBefore, std::uint64_t readings, std::uint64_t perBlock);

} // namespace recording
