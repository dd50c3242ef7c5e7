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

// One sensor's part of the report.
struct SensorRunSummary {
    int number = 0; // 1..8
    std::string_view name;
    int colourSpace = Code(ColourSpace::Lab); // as stored: display::ColourSpaceOf reads it
    std::array<double, 3> setValues{};
    double tolerance = 0.0;
    const display::RunStatistics* stats = nullptr;
    const sensors::LinkGaps* gaps = nullptr; // its drop-outs and silences; none: not known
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
