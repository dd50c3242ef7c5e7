// The run report's plain parts: the names of its two files, the texts of its figures and the
// statistics file (CSV). Text work only: no panel, no file system.
#pragma once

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

// "x y Y", "L*a*b*", "L*u*v*", "L*C*h*" (any other value is shown like L*a*b*, as the display does).
std::string_view ColourSpaceName(int colourSpace);
// The names of the three colour values of the colour space (CSX, CSY, CSI).
std::array<std::string_view, 3> CoordinateNames(int colourSpace);

// A real number with `decimals` digits after a "." whatever the locale.
void AppendFixed(std::string& out, double value, int decimals);

// One sensor's part of the report.
struct SensorRunSummary {
    int number = 0; // 1..8
    std::string_view name;
    int colourSpace = 1;
    std::array<double, 3> setValues{};
    double tolerance = 0.0;
    const display::RunStatistics* stats = nullptr;
};

// The figures of a sensor as the report and the panels show them, each as text: "-" where a
// figure has no value yet (no reading; the spread and Cpk below 2 readings or with no spread).
struct StatisticsTexts {
    std::string count, mean, stdDev, min, max, outCount, outPercent, cpk;
    std::array<std::string, 3> colourMeans;
};
// `deltaEDigits` and `colourDigits` as the display shows delta E and the colour values; the
// statistics of delta E get one digit more than a single reading.
StatisticsTexts FormatStatistics(const display::RunStatistics& s, int deltaEDigits,
                                 const std::array<int, 3>& colourDigits);

// The CSV: a header line, then one line per sensor. Comma-separated, "." as decimal sign, CR LF
// line ends, texts in double quotes (a quote inside doubled). A figure without a value is an
// empty field.
std::string RunStatisticsCsv(const std::vector<SensorRunSummary>& sensors, std::string_view start,
                             std::string_view stop);

} // namespace recording
