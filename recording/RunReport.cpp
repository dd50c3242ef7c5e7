/*
 * Gathers the figures of the run that has just ended from the program's shared state and writes
 * them as a PDF and a CSV file. WriteRunReport decides whether there is anything to write and
 * passes trouble on to the user or to the unattended hook. The layers under it return a text
 * instead, empty for success. The content mostly points into the live statistics, gaps and
 * histories rather than copying them, so these have to stay unchanged until both files are
 * written. Content made elsewhere enters at WriteRunReportContent and takes the same path from
 * there.
 */
#include "recording/RunReport.h"

#include "base/SensorCount.h"
#include "engine/Engine.h"
#include "engine/Files.h"
#include "engine/Report.h"
#include "base/ConfigModel.h"
#include "display/ColourSpaces.h"
#include "display/DisplayState.h"
#include "display/RunStatistics.h"
#include "process/Watch.h"
#include "recording/OutputState.h"
#include "recording/RecordingState.h"
#include "recording/RunHooks.h"
#include "recording/RunReportFormat.h"
#include "sensors/SupervisionState.h"
#include "base/PanelIds.h"
#include "base/Panels.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <vector>

namespace recording {
namespace {

using std::size_t;

// Columns of the delta E chart: about 150 per inch across the page's width, each the minimum and
// maximum of its share of the run.
constexpr int kChartColumns = 1000;
constexpr double kChartHeightMm = 55.0;
constexpr double kT2ChartHeightMm = 40.0;
// Gaps listed one by one under a sensor's figures, so that two sensors with their charts still
// fit on a page; the chart marks every one kept.
constexpr size_t kGapsListed = 5;

// `n` is a sensor number counted from 1, while the configuration array counts from 0; a 0 here
// would index far outside it.
bool Enabled(int n) {
    return config::Copies().sensor[size_t(n - 1)].enabled == 1;
}

// The run that has just ended: its sensors with their settings as they stand at its end.
RunReportContent ContentOfRun() {
    ui::PanelHandles& s = ui::Panels();
    RunReportContent content;
    content.start = Run().runStart;
    content.stop = Run().runStop;
    // Parameters that are switched off are skipped but the others keep their numbers: with 2 and 7
    // enabled the lines read "Parameter 2:" and "Parameter 7:".
    for (int k = 1; k <= 10; ++k) {
        const size_t i = size_t(k - 1);
        if (config::Copies().prodParaEnabled[i] != 1) continue;
        std::string line = "Parameter " + std::to_string(k) + ":\t";
        // Parameters 6 to 10 have a name of their own in front of the value. The names count from
        // 0 at parameter 6, so parameter 8 takes parameterNames[2].
        if (k >= 6) line += Output().parameterNames[size_t(k - 6)].str() + " = ";
        line += config::Copies().prodParaText[i].str();
        content.parameterLines.push_back(line);
    }
    constexpr int kSet[3] = {ui::PAGEPC4_SETVAL1, ui::PAGEPC4_SETVAL2, ui::PAGEPC4_SETVAL3};
    for (int n : SensorNumbers()) {
        if (!Enabled(n)) continue;
        const size_t i = size_t(n - 1);
        const config::SensorCopy& c = config::Copies().sensor[i];
        RunReportSensor sensor;
        SensorRunSummary& sum = sensor.summary;
        sum.number = n;
        sum.name = c.name;
        sum.colourSpace = c.colourSpace;
        // The set values come from the controls of the sensor's panel, unlike the tolerance and
        // colour space, which come from the configuration copy. The panels must therefore still
        // exist when the content is gathered.
        for (size_t k = 0; k < 3; ++k)
            rte::GetCtrlVal(s.PAGEPC4[i], kSet[k], &sum.setValues[k]);
        sum.tolerance = c.tolerance;
        // Pointers into the live state, not copies: clearing the statistics, gaps or history for a
        // next run before the files are written would change this report.
        sum.stats = &display::State().runStats[i];
        sum.gaps = &sensors::Supervision().sensor[i].gaps;
        sensor.dataFile = Output().outputFilePaths[i].str();
        sensor.history = &display::State().runHistory[i];
        sensor.alarmsOfThisRun = true;
        content.sensors.push_back(sensor);
    }
    return content;
}

// Removes what a failed write left at `path`: a file, never a folder that stood there.
void RemovePartial(const std::string& path) {
    if (rte::GetFileInfo(path, nullptr) == 1) rte::DeleteFile(path);
}

// `text` and the tabs that take the next text to the start of the cell after `stops` tab stops.
// The report's tab stops are ten average characters apart; a text of that many or more
// characters passes the first stop already.
std::string Cell(const std::string& text, int stops) {
    // "Readings:" has 9 characters, passes no stop and gets two tabs for `stops` = 2. "Std. dev.
    // delta E:" has 18, passes one and gets one tab. The minimum of one tab keeps a text that is
    // too long apart from the next cell.
    constexpr std::size_t kCharsPerStop = 10;
    const int passed = int(text.size() / kCharsPerStop);
    return text + std::string(std::size_t(std::max(1, stops - passed)), '\t');
}

std::string Fixed(double v, int decimals) {
    std::string s;
    display::AppendFixed(s, v, decimals);
    return s;
}

// Sets all four attributes at once, so that nothing of the style used before carries over. The
// lines appended afterwards rely on it until the next call.
void Style(int r, double size, int bold) {
    rte::NIReport_SetTextAttribute(r, rte::REPORT_TEXT_TYPEFACE, "Arial");
    rte::NIReport_SetTextAttribute(r, rte::REPORT_TEXT_SIZE, size);
    rte::NIReport_SetTextAttribute(r, rte::REPORT_TEXT_BOLD, bold);
    rte::NIReport_SetTextAttribute(r, rte::REPORT_TEXT_ITALIC, 0);
}

// Declared ahead because AppendSensor ends with it.
void AppendAlarms(int r, int n);

// Appends one sensor's block to report `r`: heading, settings, table of figures, gaps, delta E
// chart and, for the run just ended, the alarms. `stats` must be set; `gaps` and `history` may be
// null and then show as dashes and an empty chart.
void AppendSensor(int r, const RunReportSensor& entry) {
    const SensorRunSummary& sensor = entry.summary;
    const display::ColourSpaceInfo& space = display::ColourSpaceOf(sensor.colourSpace);
    const auto& names = space.labels;
    const std::array<int, 3>& digits = space.digits;
    const int deDigits = space.deltaEDigits;
    display::StatisticsTexts t = display::FormatStatistics(*sensor.stats, deDigits, digits);
    // These three figures are measured against the tolerance, so without known settings they mean
    // nothing and give way to a dash. The mean, deviation and extremes of delta E stay.
    if (!sensor.settingsKnown) t.outCount = t.outPercent = t.cpk = "-";

    Style(r, 12.0, 1);
    rte::NIReport_AppendLine(r, "Sensor " + std::to_string(sensor.number) + ": " + std::string(sensor.name));
    Style(r, 9.0, 0);
    rte::NIReport_AppendLine(r, "Data file: " + entry.dataFile);
    if (sensor.settingsKnown) {
        std::string set = "Colour space: " + std::string(space.reportName) + "\tSet values:";
        for (size_t k = 0; k < 3; ++k)
            set += "  " + std::string(names[k]) + " " + Fixed(sensor.setValues[k], digits[k]);
        set += "\tTolerance: " + Fixed(sensor.tolerance, deDigits);
        rte::NIReport_AppendLine(r, set);
    } else {
        rte::NIReport_AppendLine(r, "Colour space, set values and tolerance: not known");
    }
    rte::NIReport_NewLine(r);
    // The percentage is added in brackets unless it is "-", so a sensor without known settings
    // shows "-" and not "- (-)".
    const std::string out = t.outCount + (t.outPercent == "-" ? "" : " (" + t.outPercent + ")");
    const GapTexts g = FormatGaps(sensor.gaps, kGapsListed);
    // A colour value that the data file does not keep has no mean.
    for (std::string& m : t.colourMeans)
        if (m == "nan") m = "-";
    // Each row is two pairs of label and figure. The loop below pads the first three cells to
    // their tab stops; the fourth ends the line and needs no tabs.
    const std::string rows[5][4] = {
        {"Readings", t.count, "Out of tolerance", out},
        {"Mean delta E", t.mean, "Cpk", t.cpk},
        {"Std. dev. delta E", t.stdDev, "Mean " + std::string(names[0]), t.colourMeans[0]},
        {"Min delta E", t.min, "Mean " + std::string(names[1]), t.colourMeans[1]},
        {"Max delta E", t.max, "Mean " + std::string(names[2]), t.colourMeans[2]},
    };
    for (const auto& row : rows)
        rte::NIReport_AppendLine(r, Cell(row[0] + ":", 2) + Cell(row[1], 2) + Cell(row[2] + ":", 2) + row[3]);
    // Blanks, not tabs: a figure that ends right at a tab stop would run into the next label.
    const std::string gap = "    ";
    rte::NIReport_AppendLine(r, "Link drop-outs: " + g.dropouts + gap + "Silences: " + g.silences + gap +
                                    "Total time away: " + g.timeAway + gap + "Readings missed: " + g.missed);
    if (!g.list.empty()) rte::NIReport_AppendLine(r, g.list);
    rte::NIReport_NewLine(r);

    // Takes the place of a null history, so that the chart code below needs no branch of its own
    // for it.
    static const display::DeltaEHistory kNone;
    const display::DeltaEHistory& h = entry.history ? *entry.history : kNone;
    std::vector<display::DeltaERange> ranges(kChartColumns);
    // `ranges` has room for the largest number of columns, but just the first `n` entries are
    // filled; the chart's columns are sized to that.
    const int n = h.Columns(kChartColumns, ranges.data());
    std::vector<rte::ReportChartColumn> columns(static_cast<size_t>(n));
    // NaN tells the chart that a column has no tolerance. The label below leaves out "dashed:
    // tolerance" under the same condition, so the two must change together.
    for (size_t c = 0; c < size_t(n); ++c)
        columns[c] = {ranges[c].min, ranges[c].max,
                      sensor.settingsKnown ? ranges[c].tolerance : std::numeric_limits<double>::quiet_NaN()};
    std::vector<rte::ReportChartMark> marks;
    // The marks carry the numbers FormatGaps gives its list, both counted from 1 over the kept
    // gaps: mark "3" is the third gap in the text. With seven gaps kept, marks 6 and 7 stand in
    // the chart without an entry in the list.
    if (sensor.gaps) {
        const std::vector<sensors::LinkGap>& kept = sensor.gaps->Kept();
        marks.reserve(kept.size());
        for (size_t k = 0; k < kept.size(); ++k)
            marks.push_back({GapChartPosition(kept[k].readingsBefore, h.Count(), h.ReadingsPerBlock()),
                             std::to_string(k + 1)});
    }
    std::string label = h.Count() == 0 ? std::string("No readings")
                                       : "Readings 1 to " + std::to_string(h.Count()) +
                                             ": delta E, minimum to maximum per column" +
                                             (sensor.settingsKnown ? "; dashed: tolerance" : "");
    // Without readings GapChartPosition puts every mark at 0, so the label then says nothing of
    // shaded gaps.
    if (h.Count() > 0 && !marks.empty()) label += "; shaded: gaps";
    rte::NIReport_AppendRangeChart(r, columns, "delta E", label, kChartHeightMm, marks);
    if (entry.alarmsOfThisRun) AppendAlarms(r, sensor.number);
}

// The sensor's alarms of this run, and its T² chart: every point of the run against its limit,
// the reference period shaded.
void AppendAlarms(int r, int n) {
    // Longer lists stop after this many alarms and end with a line that counts the rest: 11 alarms
    // give 8 lines and "... and 3 more". All of this is read from the live process watch, which is
    // why AppendSensor calls it just for the run that has ended.
    constexpr std::size_t kListed = 8;
    const process::WatchState& w = process::Watch();
    const process::SensorWatch& s = w.sensor[std::size_t(n - 1)];
    // A sensor watched by no alarm rule has nothing to show here.
    if (!s.settings.toleranceAlarm && !s.settings.processAlarm && !s.settings.linkAlarm) return;
    // Pointers into the watch's own list of occurrences, used before this function returns and not
    // kept.
    std::vector<const process::AlarmOccurrence*> mine;
    std::array<int, process::kAlarmKinds> kinds{};
    for (int k = 0; k < w.occurrenceCount; ++k) {
        const process::AlarmOccurrence& o = w.occurrences[std::size_t(k)];
        // The list also holds alarms of other sensors and may hold those of other runs; both tests
        // are needed to count this sensor's share of this run.
        if (o.sensor != n || o.run != w.run) continue;
        mine.push_back(&o);
        // Counted by the numeric value of the kind. The heading below reads index 0 as tolerance,
        // 1 as process and 2 as link, so it depends on the order of AlarmKind.
        ++kinds[std::size_t(o.kind)];
    }
    std::string head = "Alarms: ";
    if (mine.empty()) {
        head += "none";
    } else {
        head += std::to_string(mine.size()) + " (tolerance " + std::to_string(kinds[0]) + ", process " +
                std::to_string(kinds[1]) + ", link " + std::to_string(kinds[2]) + ")";
    }
    rte::NIReport_AppendLine(r, head);
    for (std::size_t k = 0; k < mine.size() && k < kListed; ++k) {
        const process::AlarmOccurrence& o = *mine[k];
        // Process alarms name the chart that raised them, T2 or MEWMA, because the value and limit
        // that follow belong to that chart. The other kinds leave this empty.
        std::string chart;
        if (o.kind == process::AlarmKind::Process)
            chart = o.cause == process::AlarmCause::TSquared ? "T2 " : "MEWMA ";
        std::string line = "  " + std::string(o.raised.Time()) + "  " +
                           std::string(process::KindText(o.kind)) + ": " + chart + Fixed(o.value, 2) +
                           " (limit " + Fixed(o.limit, 2) + ")";
        // An alarm still standing at the end of the run has no cleared time, and the line then
        // says nothing of it.
        if (o.cleared.set) line += ", cleared " + std::string(o.cleared.Time());
        line += o.acknowledged.set ? ", acknowledged by " + std::string(o.User()) : ", not acknowledged";
        rte::NIReport_AppendLine(r, line);
    }
    if (mine.size() > kListed)
        rte::NIReport_AppendLine(r, "  ... and " + std::to_string(mine.size() - kListed) +
                                        " more: the run's alarms file lists every one");
    const display::DeltaEHistory& h = s.tSquared;
    // Without T² points the block ends with the alarm lines, and no empty chart is drawn.
    if (h.Count() == 0) return;
    std::vector<display::DeltaERange> ranges(kChartColumns);
    const int cols = h.Columns(kChartColumns, ranges.data());
    std::vector<rte::ReportChartColumn> columns(static_cast<size_t>(cols));
    // The history type is the one used for delta E; its tolerance slot holds the T² limit here, so
    // the limit is drawn column by column.
    for (size_t c = 0; c < size_t(cols); ++c)
        columns[c] = {ranges[c].min, ranges[c].max, ranges[c].tolerance};
    std::vector<rte::ReportChartMark> marks;
    std::string label = "Points 1 to " + std::to_string(h.Count()) + ": Hotelling T2; dashed: limit";
    // The reference is the start of the run, so its shade begins at the left edge. With 100 points
    // stored of 400 and one point per block it ends at 100 / 1 / 400 = 0.25 of the width. Without
    // a stored reference there is neither shade nor a word of it in the label.
    if (s.referenceStored > 0) {
        rte::ReportChartMark ref;
        ref.at = 0.0;
        ref.to = GapChartPosition(std::uint64_t(s.referenceStored), h.Count(), h.ReadingsPerBlock());
        ref.label = "reference";
        ref.color = 0x4A90D9;
        marks.push_back(ref);
        label += "; shaded: the reference";
    }
    rte::NIReport_NewLine(r);
    rte::NIReport_AppendRangeChart(r, columns, "T2", label, kT2ChartHeightMm, marks);
}

// Returns "" or the reason for the failure. The handle `r` belongs to `report`, which has to
// outlive every call that uses it.
std::string WritePdf(const std::string& path, const RunReportContent& content) {
    rte::ReportScope report;
    if (!report.ok()) return "the report could not be made";
    const int r = report.handle();
    rte::NIReport_SetReportAttribute(r, rte::REPORT_PAGE_TEXT_LEFT, "<shortdate>");
    rte::NIReport_SetReportAttribute(r, rte::REPORT_PAGE_TEXT_CENTRE, "<time>");
    rte::NIReport_SetReportAttribute(r, rte::REPORT_PAGE_TEXT_RIGHT, "<pagenofm>");
    Style(r, 20.0, 1);
    rte::NIReport_AppendLine(r, "Run Report");
    Style(r, 9.0, 0);
    rte::NIReport_AppendLine(r, std::string("Scope Version: ") + ui::kProgramTitle);
    // ContentOfRun leaves the notes empty; they come from content made elsewhere.
    for (const std::string& note : content.notes)
        rte::NIReport_AppendLine(r, note);
    rte::NIReport_NewLine(r);
    rte::NIReport_AppendLine(r, "Start:\t" + content.start);
    rte::NIReport_AppendLine(r, "Stop:\t" + content.stop);
    for (const std::string& line : content.parameterLines)
        rte::NIReport_AppendLine(r, line);
    // Counted from 0, the odd entries open a page: entry 0 stays on the first page, 1 and 2 share
    // the second, 3 and 4 the third.
    for (size_t b = 0; b < content.sensors.size(); ++b) {
        // The first sensor under the parameters, then two to a page.
        if (b % 2 == 1) rte::NIReport_NewPage(r);
        rte::NIReport_NewLine(r);
        rte::NIReport_NewLine(r);
        AppendSensor(r, content.sensors[b]);
    }
    // A name without a folder would be taken for a printer's.
    const std::string target = path.find('/') == std::string::npos ? "./" + path : path;
    // Anything but 0 is a failure. The file is removed under `target`, the name it was printed to.
    if (rte::NIReport_Print(r, target, 0) != 0) {
        // No half-written report is left behind.
        RemovePartial(target);
        return rte::NIReport_LastPrintError();
    }
    return {};
}

// Puts the whole text together in memory first, so nothing is created or emptied before the
// figures are ready. Returns "" or the reason for the failure.
std::string WriteCsv(const std::string& path, const RunReportContent& content) {
    std::vector<SensorRunSummary> sensors;
    for (const RunReportSensor& s : content.sensors)
        sensors.push_back(s.summary);
    const std::string csv = RunStatisticsCsv(sensors, content.start, content.stop);
    // Binary, so that the CR LF line ends of RunStatisticsCsv reach the file as they are; a text
    // mode could turn each LF into CR LF again.
    const int file = rte::OpenFile(path, rte::VAL_WRITE_ONLY, rte::VAL_TRUNCATE, rte::VAL_BINARY);
    if (file < 0) return "the file could not be created: " + rte::LastFileError().message();
    // A short count means that part of the text is missing. The file is closed in either case and
    // before it is removed, and a failed close counts as a failed write.
    const bool written = rte::WriteFile(file, csv) == int(csv.size());
    const bool closed = rte::CloseFile(file) >= 0;
    if (written && closed) return {};
    RemovePartial(path);
    return "the file could not be written completely";
}

} // namespace

// The two files do not depend on each other: when the CSV fails, the PDF is still tried. Each
// failure adds one line with the path and the reason, ended by a line feed.
std::string WriteRunReportContent(const RunReportContent& content, const std::string& pdfPath,
                                  const std::string& csvPath) {
    std::string problems;
    if (!csvPath.empty()) {
        if (std::string why = WriteCsv(csvPath, content); !why.empty())
            problems += csvPath + ": " + why + "\n";
    }
    if (!pdfPath.empty()) {
        if (std::string why = WritePdf(pdfPath, content); !why.empty())
            problems += pdfPath + ": " + why + "\n";
    }
    return problems;
}

// Gathers the content anew on each call, so the files show the figures as they stand at that
// moment.
std::string WriteRunReportFiles(const std::string& pdfPath, const std::string& csvPath) {
    return WriteRunReportContent(ContentOfRun(), pdfPath, csvPath);
}

bool WriteRunReport() {
    // Nothing to write counts as success: saving is off, or the loop of the run never ran.
    if (config::Copies().saveDataToFile != 1 || !Run().loopRan) return true;
    std::string problems = WriteRunReportFiles(Output().runReportPath, Output().runStatisticsPath);
    if (problems.empty()) return true;
    if (Hooks().unattended()) {
        // No one to click the message away: a run ended by a stop signal must not wait for it.
        std::string line = "the run report could not be written: ";
        // The hook gets a single line. The trailing line feeds go first, then the inner ones
        // become "; ", so "a: x\nb: y\n" turns into "a: x; b: y" with nothing dangling at its end.
        while (!problems.empty() && problems.back() == '\n')
            problems.pop_back();
        for (char c : problems)
            line += c == '\n' ? std::string("; ") : std::string(1, c);
        Hooks().fileTrouble(line + "; the data files of the run are complete and unchanged");
        return false;
    }
    rte::MessagePopup("ATTENTION!", "The run report could not be written:\n" + problems +
                                        "The data files of the run are complete and unchanged.");
    return false;
}

} // namespace recording
