#include "recording/RunReportFormat.h"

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

std::string Fixed(double value, int decimals) {
    std::string s;
    AppendFixed(s, value, decimals);
    return s;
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

std::string_view ColourSpaceName(int colourSpace) {
    switch (colourSpace) {
    case 0:
        return "x y Y";
    case 2:
        return "L*u*v*";
    case 3:
        return "L*C*h*";
    default:
        return "L*a*b*";
    }
}

std::array<std::string_view, 3> CoordinateNames(int colourSpace) {
    switch (colourSpace) {
    case 0:
        return {"x", "y", "Y"};
    case 2:
        return {"u*", "v*", "L*"};
    case 3:
        return {"C*", "h*", "L*"};
    default:
        return {"a*", "b*", "L*"};
    }
}

void AppendFixed(std::string& out, double value, int decimals) {
    if (!std::isfinite(value)) {
        out += std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
        return;
    }
    // to_chars is exact and ignores the locale, unlike printf under a decimal-comma locale.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    std::string_view text(buf, std::size_t(r.ptr - buf));
    // No "-0.00": a tiny negative value rounds to zero without a sign.
    if (text.front() == '-' && text.find_first_not_of("-0.") == std::string_view::npos) text.remove_prefix(1);
    out += text;
}

StatisticsTexts FormatStatistics(const display::RunStatistics& s, int deltaEDigits,
                                 const std::array<int, 3>& colourDigits) {
    StatisticsTexts t;
    const std::string none = "-";
    const int d = deltaEDigits + 1;
    t.count = std::to_string(s.Count());
    t.outCount = std::to_string(s.OutOfTolerance());
    if (s.Count() == 0) {
        t.mean = t.stdDev = t.min = t.max = t.outPercent = t.cpk = none;
        t.colourMeans = {none, none, none};
        return t;
    }
    t.mean = Fixed(s.Mean(), d);
    t.stdDev = s.Count() < 2 ? none : Fixed(s.StdDev(), d);
    t.min = Fixed(s.Min(), d);
    t.max = Fixed(s.Max(), d);
    t.outPercent = Fixed(s.OutOfTolerancePercent(), 1) + " %";
    double cpk = 0;
    t.cpk = s.Cpk(&cpk) ? Fixed(cpk, 2) : none;
    for (int k = 0; k < 3; ++k)
        t.colourMeans[std::size_t(k)] = Fixed(s.ColourMean(k), colourDigits[std::size_t(k)]);
    return t;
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
            if (has) AppendFixed(out, v, decimals);
        };
        AppendCount(out, std::uint64_t(sensor.number));
        out += ',';
        AppendQuoted(out, sensor.name);
        out += ',';
        AppendQuoted(out, ColourSpaceName(sensor.colourSpace));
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
