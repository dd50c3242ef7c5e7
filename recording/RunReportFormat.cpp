/*
 * Makes the names of the files beside a run's data and the texts and figures that go into them.
 * SettingsLogText and SettingsFromLogText are a pair: the reader accepts the writer's exact
 * wording, so a change to one needs the same change in the other. The gap texts and chart
 * positions serve the PDF, while the CSV is built here whole. Everything works on its arguments
 * alone and keeps no state between calls.
 */
#include "recording/RunReportFormat.h"

#include "base/TextTools.h"
#include "display/ColourSpaces.h"
#include "recording/OutputFormatPaths.h"
#include "sensors/LinkHealth.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace recording {

namespace {

// Decimals of the CSV's figures: enough for every colour space (x and y need four at the display).
constexpr int kCsvDecimals = 6;
// For the percentage out of tolerance and Cpk.
constexpr int kCsvRatioDecimals = 4;
// Seconds of the gaps: the clock's milliseconds.
constexpr int kCsvSecondsDecimals = 3;

} // namespace

namespace {

// Neither prefix is the start of the other, since they differ right after "settings", so the order
// in which the reader tries them does not matter.
constexpr std::string_view kSettings = "settings: ";
constexpr std::string_view kSettingsAtStop = "settings at the stop: ";

void AppendExact(std::string& out, double v) {
    char buf[40];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// Removes `word` from the front of `text`. On false `text` is unchanged, so the caller can try
// another word.
bool Take(std::string_view& text, std::string_view word) {
    if (text.substr(0, word.size()) != word) return false;
    text.remove_prefix(word.size());
    return true;
}

// from_chars also accepts "inf" and "nan", which are turned down here. On false `text` has not
// moved, but `*v` may already have been overwritten.
bool TakeNumber(std::string_view& text, double* v) {
    const auto r = std::from_chars(text.data(), text.data() + text.size(), *v);
    if (r.ec != std::errc() || !std::isfinite(*v)) return false;
    text.remove_prefix(std::size_t(r.ptr - text.data()));
    return true;
}

} // namespace

std::string SettingsLogText(const SensorSettings& settings, bool atStop) {
    std::string t(atStop ? kSettingsAtStop : kSettings);
    t += "colour space ";
    t += display::ColourSpaceOf(settings.colourSpace).reportName;
    // No blank at the end, because each value below brings its own in front.
    t += ", set values";
    for (double v : settings.setValues) {
        t += ' ';
        AppendExact(t, v);
    }
    t += ", tolerance ";
    AppendExact(t, settings.tolerance);
    return t;
}

// Works on a copy and sets both results at the very end, so a text that fails halfway leaves the
// caller's settings as they were.
bool SettingsFromLogText(std::string_view text, SensorSettings* settings, bool* atStop) {
    SensorSettings s;
    const bool stop = Take(text, kSettingsAtStop);
    if (!stop && !Take(text, kSettings)) return false;
    if (!Take(text, "colour space ")) return false;
    // The name of the colour space is whatever stands before this phrase; it then has to match a
    // known report name exactly.
    const std::size_t comma = text.find(", set values ");
    if (comma == std::string_view::npos) return false;
    const std::string_view space = text.substr(0, comma);
    bool known = false;
    for (const display::ColourSpaceInfo& c : display::kColourSpaces)
        if (c.reportName == space) {
            s.colourSpace = Code(c.code);
            known = true;
        }
    if (!known) return false;
    // 13 is the length of ", set values " with its last blank. The first value therefore follows
    // at once, and just the second and third have a blank to take.
    text.remove_prefix(comma + 13);
    for (std::size_t k = 0; k < 3; ++k)
        if ((k > 0 && !Take(text, " ")) || !TakeNumber(text, &s.setValues[k])) return false;
    // Nothing may follow the tolerance; a longer text is not one of ours.
    if (!Take(text, ", tolerance ") || !TakeNumber(text, &s.tolerance) || !text.empty()) return false;
    *settings = s;
    *atStop = stop;
    return true;
}

std::string RunReportPath(std::string_view base) {
    return SensorFilePath(base, kRunReportName, "pdf");
}

std::string RunStatisticsPath(std::string_view base) {
    return SensorFilePath(base, kRunStatisticsName, "csv");
}

std::string RunLogPath(std::string_view base) {
    return SensorFilePath(base, kRunLogName, "log");
}

std::string RunAlarmsPath(std::string_view base) {
    return SensorFilePath(base, kRunAlarmsName, "csv");
}

// Each row writes the header's 24 fields in the header's order, empty ones included; a new column
// has to go into both at the same place. `stats` of every sensor must be set, while `gaps` may be
// null.
std::string RunStatisticsCsv(const std::vector<SensorRunSummary>& sensors, std::string_view start,
                             std::string_view stop) {
    std::string out = "Sensor,Name,Colour space,Set value 1,Set value 2,Set value 3,Tolerance,Readings,"
                      "Mean dE,SD dE,Min dE,Max dE,Out of tolerance,Out of tolerance %,Cpk,"
                      "Mean value 1,Mean value 2,Mean value 3,Start,Stop,"
                      "Drop-outs,Silences,Time away s,Readings missed\r\n";
    for (const SensorRunSummary& sensor : sensors) {
        const display::RunStatistics& s = *sensor.stats;
        const bool any = s.Count() > 0;
        // Writes the comma first and then the value if there is one, so a missing figure still
        // takes up its column.
        auto field = [&out](bool has, double v, int decimals) {
            out += ',';
            // A colour value a file did not keep has no mean.
            if (has && std::isfinite(v)) display::AppendFixed(out, v, decimals);
        };
        AppendCount(out, std::uint64_t(sensor.number));
        out += ',';
        AppendCsvQuoted(out, sensor.name);
        out += ',';
        // Unknown settings leave the colour space, set values, tolerance, out-of-tolerance figures
        // and Cpk empty instead of showing the defaults of the summary.
        const bool set = sensor.settingsKnown;
        if (set) AppendCsvQuoted(out, display::ColourSpaceOf(sensor.colourSpace).reportName);
        for (double v : sensor.setValues)
            field(set, v, kCsvDecimals);
        field(set, sensor.tolerance, kCsvDecimals);
        out += ',';
        AppendCount(out, s.Count());
        field(any, s.Mean(), kCsvDecimals);
        // One reading has no spread, so the deviation needs at least two.
        field(s.Count() >= 2, s.StdDev(), kCsvDecimals);
        field(any, s.Min(), kCsvDecimals);
        field(any, s.Max(), kCsvDecimals);
        out += ',';
        if (set) AppendCount(out, s.OutOfTolerance());
        field(any && set, s.OutOfTolerancePercent(), kCsvRatioDecimals);
        double cpk = 0;
        const bool hasCpk = s.Cpk(&cpk);
        field(hasCpk && set, cpk, kCsvRatioDecimals);
        for (int k = 0; k < 3; ++k)
            field(any, s.ColourMean(k), kCsvDecimals);
        out += ',';
        AppendCsvQuoted(out, start);
        out += ',';
        AppendCsvQuoted(out, stop);
        // Null means the gaps are not known and leaves all four fields empty; a sensor without any
        // drop-out has a 0 there instead.
        const sensors::LinkGaps* g = sensor.gaps;
        out += ',';
        if (g) AppendCount(out, g->DropOuts());
        out += ',';
        if (g) AppendCount(out, g->Silences());
        // The second test for null is needed, since the arguments are evaluated before `field`
        // looks at its first one.
        field(g != nullptr, g ? g->Seconds() : 0.0, kCsvSecondsDecimals);
        out += ',';
        // A negative count stands for not known and has to be caught before the cast, which would
        // turn -1 into 18446744073709551615.
        if (g && g->Missed() >= 0) AppendCount(out, std::uint64_t(g->Missed()));
        out += "\r\n";
    }
    return out;
}

namespace {

// 8 gives "8", or "about 8" as an estimate; a negative count gives "-".
std::string MissedText(std::int64_t missed, bool estimate) {
    if (missed < 0) return "-";
    return (estimate ? "about " : "") + std::to_string(missed);
}

} // namespace

// The texts start out as dashes, which is the result for null. Known gaps that number none give
// "0" for the counts and an empty list.
GapTexts FormatGaps(const sensors::LinkGaps* gaps, std::size_t listed) {
    GapTexts t{"-", "-", "-", "-", {}};
    if (!gaps) return t;
    t.dropouts = std::to_string(gaps->DropOuts());
    t.silences = std::to_string(gaps->Silences());
    t.timeAway = sensors::Duration(gaps->Seconds());
    const std::vector<sensors::LinkGap>& kept = gaps->Kept();
    // Counts of cycles are exact; a frame period gives an estimate.
    bool estimate = false;
    // A single estimated gap among those kept makes the whole total an estimate.
    for (const sensors::LinkGap& g : kept)
        estimate = estimate || !g.interval;
    t.missed = MissedText(gaps->Missed(), estimate);
    if (kept.empty()) return t;
    t.list = "Gaps:";
    const std::size_t shown = std::min(listed, kept.size());
    for (std::size_t i = 0; i < shown; ++i) {
        const sensors::LinkGap& g = kept[i];
        t.list += i == 0 ? " " : "; ";
        t.list += std::to_string(i + 1);
        t.list += g.kind == sensors::GapKind::DropOut ? " drop-out" : " silence";
        t.list += " after reading " + std::to_string(g.readingsBefore) + ", " + sensors::Duration(g.seconds);
        const std::int64_t missed = g.Missed();
        t.list +=
            missed < 0 ? ", readings missed not known" : ", " + MissedText(missed, !g.interval) + " missed";
    }
    // Taken from the counters and not from the kept gaps, so gaps that were counted but not kept
    // are included: 12 counted, 10 kept and 5 listed give "and 7 more".
    const std::uint64_t all = gaps->DropOuts() + gaps->Silences();
    if (all > shown) t.list += "; and " + std::to_string(all - shown) + " more (the run log has each)";
    t.list += ".";
    return t;
}

double GapChartPosition(std::uint64_t readingsBefore, std::uint64_t readings, std::uint64_t perBlock) {
    // Both are divisors further down, `readings` by way of the number of blocks.
    if (readings == 0 || perBlock == 0) return 0.0;
    // The columns share the blocks of readings out evenly, the last block perhaps part full.
    const double blocks = double((readings + perBlock - 1) / perBlock);
    // 16 readings before the gap, 100 in all and 8 per block make 13 blocks, so the gap lies at 16
    // / 8 / 13, about 0.154. The last block holds 4 of its 8 readings, so a gap after reading 100
    // lies at about 0.962 and not at 1. A larger `readingsBefore` is held to `readings`.
    return double(std::min(readingsBefore, readings)) / double(perBlock) / blocks;
}

} // namespace recording
