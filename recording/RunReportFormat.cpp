#include "recording/RunReportFormat.h"

#include "display/ColourSpaces.h"
#include "recording/OutputFormatPaths.h"

#include <charconv>
#include <cmath>

namespace recording {

namespace {

// Decimals of the CSV's figures: enough for every colour space (x and y need four at the display).
constexpr int kCsvDecimals = 6;
constexpr int kCsvRatioDecimals = 4;

void AppendCount(std::string& out, std::uint64_t n) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, r.ptr);
}

void AppendQuoted(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

} // namespace

std::string RunReportPath(std::string_view base) {
    return SensorFilePath(base, kRunReportName, "pdf");
}

std::string RunStatisticsPath(std::string_view base) {
    return SensorFilePath(base, kRunStatisticsName, "csv");
}

std::string RunLogPath(std::string_view base) {
    return SensorFilePath(base, kRunLogName, "log");
}

std::string RunStatisticsCsv(const std::vector<SensorRunSummary>& sensors, std::string_view start,
                             std::string_view stop) {
    std::string out = "Sensor,Name,Colour space,Set value 1,Set value 2,Set value 3,Tolerance,Readings,"
                      "Mean dE,SD dE,Min dE,Max dE,Out of tolerance,Out of tolerance %,Cpk,"
                      "Mean value 1,Mean value 2,Mean value 3,Start,Stop\r\n";
    for (const SensorRunSummary& sensor : sensors) {
        const display::RunStatistics& s = *sensor.stats;
        const bool any = s.Count() > 0;
        auto field = [&out](bool has, double v, int decimals) {
            out += ',';
            if (has) display::AppendFixed(out, v, decimals);
        };
        AppendCount(out, std::uint64_t(sensor.number));
        out += ',';
        AppendQuoted(out, sensor.name);
        out += ',';
        AppendQuoted(out, display::ColourSpaceOf(sensor.colourSpace).reportName);
        for (double v : sensor.setValues)
            field(true, v, kCsvDecimals);
        field(true, sensor.tolerance, kCsvDecimals);
        out += ',';
        AppendCount(out, s.Count());
        field(any, s.Mean(), kCsvDecimals);
        field(s.Count() >= 2, s.StdDev(), kCsvDecimals);
        field(any, s.Min(), kCsvDecimals);
        field(any, s.Max(), kCsvDecimals);
        out += ',';
        AppendCount(out, s.OutOfTolerance());
        field(any, s.OutOfTolerancePercent(), kCsvRatioDecimals);
        double cpk = 0;
        const bool hasCpk = s.Cpk(&cpk);
        field(hasCpk, cpk, kCsvRatioDecimals);
        for (int k = 0; k < 3; ++k)
            field(any, s.ColourMean(k), kCsvDecimals);
        out += ',';
        AppendQuoted(out, start);
        out += ',';
        AppendQuoted(out, stop);
        out += "\r\n";
    }
    return out;
}

} // namespace recording
