// The run report's plain parts: the names of its two files, the texts of its figures and the
// statistics file (CSV). Text work only: no panel, no file system.
#pragma once

#include "app/Codes.h"
#include "display/RunStatistics.h"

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

// One sensor's part of the report.
struct SensorRunSummary {
    int number = 0; // 1..8
    std::string_view name;
    int colourSpace = Code(ColourSpace::Lab); // as stored: display::ColourSpaceOf reads it
    std::array<double, 3> setValues{};
    double tolerance = 0.0;
    const display::RunStatistics* stats = nullptr;
};

// The CSV: a header line, then one line per sensor. Comma-separated, "." as decimal sign, CR LF
// line ends, texts in double quotes (a quote inside doubled). A figure without a value is an
// empty field.
std::string RunStatisticsCsv(const std::vector<SensorRunSummary>& sensors, std::string_view start,
                             std::string_view stop);

} // namespace recording
