/*
 * Turns raw measurement records into readings and brings each reading to its sensor's fields,
 * charts and run statistics. ShowReading is the centre: it takes the set values from the panel,
 * computes delta E, feeds statistics and histories, and either writes the fields or leaves the
 * figures for ShowNewestReadings. Flags in State() record what the panels already show, so a
 * reading changes marks and formats only when they differ. Statistics texts are written by the
 * timer or at a recording start, never by a reading itself.
 */
#include "display/Display.h"

#include "base/SensorCount.h"
#include "engine/Engine.h"
#include "base/ConfigModel.h"
#include "display/ColourSpaces.h"
#include "display/DisplayState.h"
#include "display/RunStatistics.h"
#include "base/PanelIds.h"
#include "base/Panels.h"

#include <array>
#include <cstddef>
#include <string>
#include <utility>

namespace display {

namespace {

constexpr int kChartPages = 3;
// Indexed by chart page, in the same order as the handles in chartPages: delta E, colour values,
// integer values.
constexpr std::array<int, kChartPages> kChartOfPage = {ui::CHARTP_DE_CHART, ui::CHARTP_COL_CHART,
                                                       ui::CHARTP_INT_CHART};

// Checks nothing: -1 would become a huge index, so the callers rule out negative values first.
std::size_t At(int index) {
    return static_cast<std::size_t>(index);
}

// Room for the longest history in logical order; one buffer for the whole program, so that a
// replot allocates nothing.
std::array<double, RollingHistory<3>::kPoints> gReplot;

// The shared buffer holds 3000 doubles, so Values may be at most 3; the delta E history fills only
// the first 2000. The count given to the chart is of doubles, not of samples.
template <int Values> void Replot(int pagePanel, int chart, const RollingHistory<Values>& history) {
    history.CopyInOrder(gReplot.data());
    rte::ClearStripChart(pagePanel, chart);
    rte::PlotStripChart(pagePanel, chart, gReplot.data(), RollingHistory<Values>::kPoints);
}

// Empties each chart of the sensor and plots its whole history, oldest sample first.
void ReplotAll(int index) {
    ui::PanelHandles& s = ui::Panels();
    const ChartHistory& h = State().history[At(index)];
    const auto& pages = s.chartPages[At(index)];
    Replot(pages[0], kChartOfPage[0], h.deltaE);
    Replot(pages[1], kChartOfPage[1], h.colour);
    Replot(pages[2], kChartOfPage[2], h.integer);
    // From here on the charts hold the same samples as the histories, which is what lets
    // PlotNewest append single samples.
    State().chartsFilled[At(index)] = true;
}

// The charts keep the newest screenful of samples themselves (1000, as many as a history holds),
// so appending the newest sample shows exactly what emptying them and plotting the whole history
// would show, at the cost of one sample instead of 8000 values per reading.
void PlotNewest(int index) {
    ui::PanelHandles& s = ui::Panels();
    // The first reading plots the whole history, zeros included. Its sample is part of that,
    // because ShowReading pushes before it plots.
    if (!State().chartsFilled[At(index)]) {
        ReplotAll(index);
        return;
    }
    const ChartHistory& h = State().history[At(index)];
    const auto& pages = s.chartPages[At(index)];
    rte::PlotStripChart(pages[0], kChartOfPage[0], h.deltaE.Newest(), h.deltaE.kValues);
    rte::PlotStripChart(pages[1], kChartOfPage[1], h.colour.Newest(), h.colour.kValues);
    rte::PlotStripChart(pages[2], kChartOfPage[2], h.integer.Newest(), h.integer.kValues);
}

// Red on the plot areas of the three charts and on both delta E fields, white text on the red so
// that the figure stays readable; transparent restores each control's own colours.
void ShowMark(int index, bool out) {
    ui::PanelHandles& s = ui::Panels();
    // The attributes are set only when the mark flips, not at every reading.
    if (State().marked[At(index)] == out) return;
    State().marked[At(index)] = out;
    const int back = out ? rte::VAL_RED : rte::VAL_TRANSPARENT;
    const int text = out ? rte::VAL_WHITE : rte::VAL_TRANSPARENT;
    for (int p = 0; p < kChartPages; ++p)
        rte::SetCtrlAttribute(s.chartPages[At(index)][At(p)], kChartOfPage[At(p)], rte::ATTR_PLOT_BGCOLOR,
                              back);
    // The int casts give both pairs one type; a braced list of mixed types could not be looped
    // over.
    for (auto [panel, control] : {std::pair{s.PAGEPC4[At(index)], int(ui::PAGEPC4_DELTAE)},
                                  std::pair{s.PAGEPC8[At(index)], int(ui::PAGEPC8_DELTAE)}}) {
        rte::SetCtrlAttribute(panel, control, rte::ATTR_TEXT_BGCOLOR, back);
        rte::SetCtrlAttribute(panel, control, rte::ATTR_TEXT_COLOR, text);
    }
}

// Reads the count from the state, so after a pass of five held-back readings the field moves on by
// five at once. Separate from ShowFigures so that a recording start can show 0 and leave the other
// fields alone.
void ShowCount(int index) {
    ui::PanelHandles& s = ui::Panels();
    const double count = State().measurementCount[At(index)];
    rte::SetCtrlVal(s.PAGEPC4[At(index)], ui::PAGEPC4_COUNT, count);
    rte::SetCtrlVal(s.PAGEPC8[At(index)], ui::PAGEPC8_COUNT, count);
}

// The count, the three values and delta E on the sensor's two display panels.
void ShowFigures(int index, double v1, double v2, double v3, double deltaE) {
    ui::PanelHandles& s = ui::Panels();
    const int pc4 = s.PAGEPC4[At(index)];
    ShowCount(index);
    rte::SetCtrlVal(pc4, ui::PAGEPC4_PRESVAL1, v1);
    rte::SetCtrlVal(pc4, ui::PAGEPC4_PRESVAL2, v2);
    rte::SetCtrlVal(pc4, ui::PAGEPC4_PRESVAL3, v3);
    rte::SetCtrlVal(pc4, ui::PAGEPC4_DELTAE, deltaE);
    rte::SetCtrlVal(s.PAGEPC8[At(index)], ui::PAGEPC8_DELTAE, deltaE);
}

// The sensor index of a PAGEPC4 panel, or of one of its chart pages; -1 for any other panel.
int SensorOfDisplayPanel(int panel) {
    const ui::PanelHandles& s = ui::Panels();
    for (int i : SensorIndices())
        if (s.PAGEPC4[At(i)] == panel) return i;
    return -1;
}

// Searches all three pages of each sensor, so the reset button works from whichever page it is on.
int SensorOfChartPage(int panel) {
    const ui::PanelHandles& s = ui::Panels();
    for (int i : SensorIndices())
        for (int p : s.chartPages[At(i)])
            if (p == panel) return i;
    return -1;
}

} // namespace

// Touches no shared state. DATA7 comes out as the record carries it, until ShowReading replaces it
// with the computed delta E.
SensorReading ConvertReading(const RawRecord& raw) {
    SensorReading reading;
    DecodeRawRecord(raw, &reading);
    return reading;
}

void ConvertData() {
    DisplayState& d = State();
    d.reading = ConvertReading(d.rawRecord);
}

void ShowColourSpace(int index) {
    if (index < 0 || index >= kSensorCount) return;
    ui::PanelHandles& s = ui::Panels();
    const int space = config::Copies().sensor[At(index)].colourSpace;
    // Keeps the configured value itself, not the code of the row used. An unknown 9 takes CIELAB's
    // row but is remembered as 9; otherwise ShowReading would find a difference and set everything
    // up again at each reading.
    State().shownColourSpace[At(index)] = space;
    const ColourSpaceInfo& f = ColourSpaceOf(space);
    const int pc4 = s.PAGEPC4[At(index)];
    constexpr int kSet[3] = {ui::PAGEPC4_SETVAL1, ui::PAGEPC4_SETVAL2, ui::PAGEPC4_SETVAL3};
    constexpr int kPresent[3] = {ui::PAGEPC4_PRESVAL1, ui::PAGEPC4_PRESVAL2, ui::PAGEPC4_PRESVAL3};
    for (int c = 0; c < 3; ++c) {
        rte::SetCtrlAttribute(pc4, kSet[c], rte::ATTR_PRECISION, f.digits[At(c)]);
        rte::SetCtrlAttribute(pc4, kPresent[c], rte::ATTR_PRECISION, f.digits[At(c)]);
    }
    rte::SetCtrlAttribute(pc4, ui::PAGEPC4_DELTAE, rte::ATTR_PRECISION, f.deltaEDigits);
    rte::SetCtrlAttribute(s.PAGEPC8[At(index)], ui::PAGEPC8_DELTAE, rte::ATTR_PRECISION, f.deltaEDigits);
    // Traces count from 1 and labels from 0; page 1 is the colour chart.
    for (int t = 0; t < 3; ++t)
        rte::SetTraceAttribute(s.chartPages[At(index)][1], ui::CHARTP_COL_CHART, t + 1, rte::ATTR_TRACE_LABEL,
                               f.labels[At(t)]);
    constexpr int kMeans[3] = {ui::STATP_MEAN1, ui::STATP_MEAN2, ui::STATP_MEAN3};
    for (int c = 0; c < 3; ++c)
        rte::SetCtrlAttribute(s.statsPages[At(index)], kMeans[c], rte::ATTR_LABEL_TEXT,
                              "Mean " + std::string(f.labels[At(c)]));
    State().runStatsShown[At(index)] = false; // the digits may have changed
}

void SetDataSensor(int index) {
    if (index < 0 || index >= kSensorCount) return;
    DisplayState& d = State();
    // Stored back so that the current reading carries the delta E that was shown.
    d.reading = ShowReading(index, d.reading);
}

SensorReading ShowReading(int index, SensorReading r) {
    if (index < 0 || index >= kSensorCount) return r;
    ui::PanelHandles& s = ui::Panels();
    DisplayState& d = State();
    const int pc4 = s.PAGEPC4[At(index)];
    const config::SensorCopy& cfg = config::Copies().sensor[At(index)];
    // Comes before any figure is written, so that new values appear in the right format. The
    // initial -1 makes a sensor's first reading do this set-up for every valid code.
    if (d.shownColourSpace[At(index)] != cfg.colourSpace) ShowColourSpace(index);

    // Set values as they stand on the panel: configured, typed or taught.
    double set[3] = {0.0, 0.0, 0.0};
    rte::GetCtrlVal(pc4, ui::PAGEPC4_SETVAL1, &set[0]);
    rte::GetCtrlVal(pc4, ui::PAGEPC4_SETVAL2, &set[1]);
    rte::GetCtrlVal(pc4, ui::PAGEPC4_SETVAL3, &set[2]);

    // Counted before ShowFigures, which displays the count: the first reading shows 1.
    d.measurementCount[At(index)] += 1;
    // In CIELAB, present 3, 4, 50 against set 0, 0, 50 gives sqrt(9 + 16 + 0) = 5.
    const double deltaE = DeltaE(cfg.colourSpace, r.real[0], r.real[1], r.real[2], set[0], set[1], set[2]);
    r.real[6] = deltaE;
    if (d.fieldsWait) {
        // A later reading of the same pass overwrites these figures; the count is not kept here,
        // as ShowCount takes it from the state.
        d.newestFigures[At(index)] = {r.real[0], r.real[1], r.real[2], deltaE};
        d.fieldsDue[At(index)] = true;
    } else {
        ShowFigures(index, r.real[0], r.real[1], r.real[2], deltaE);
    }

    // The last argument has the second value averaged as an angle, so that hues of 359 and 1
    // degrees do not average to 180.
    d.runStats[At(index)].Add(deltaE, cfg.tolerance, r.real.data(),
                              ColourSpaceOf(cfg.colourSpace).formula == DeltaEFormula::ChromaHue);
    d.runHistory[At(index)].Add(deltaE, cfg.tolerance);
    d.runStatsShown[At(index)] = false;

    ChartHistory& h = d.history[At(index)];
    // The tolerance is stored with each sample, so changing it later leaves the older part of the
    // curve as it was.
    const double deSample[2] = {deltaE, cfg.tolerance};
    h.deltaE.Push(deSample);
    // With a tolerance of 1.0, a delta E of 1.0 stays unmarked and 1.01 turns red.
    ShowMark(index, OutOfTolerance(deltaE, cfg.tolerance));
    // Takes the first three of the seven values, DATA1 to DATA3.
    h.colour.Push(r.real.data());
    const double intSample[3] = {double(r.integer[0]), double(r.integer[1]), double(r.integer[2])};
    h.integer.Push(intSample);
    // Must follow all three pushes, since it plots each history's newest sample.
    PlotNewest(index);
    return r;
}

void WaitWithFields(bool wait) {
    if (!wait) ShowNewestReadings();
    State().fieldsWait = wait;
}

void ShowNewestReadings() {
    DisplayState& d = State();
    for (int i : SensorIndices()) {
        if (!d.fieldsDue[At(i)]) continue;
        // Cleared so that a sensor without a new reading in the next pass is skipped.
        d.fieldsDue[At(i)] = false;
        const std::array<double, 4>& f = d.newestFigures[At(i)];
        ShowFigures(i, f[0], f[1], f[2], f[3]);
    }
}

void ResetSensorCharts(int index) {
    if (index < 0 || index >= kSensorCount) return;
    State().history[At(index)].Reset();
    ReplotAll(index);
}

void ResetAllForRecordingStart() {
    DisplayState& d = State();
    for (int i : SensorIndices()) {
        d.measurementCount[At(i)] = 0;
        // Drops figures still waiting from before the start; otherwise the next ShowNewestReadings
        // would write them into the fields of the new run.
        d.fieldsDue[At(i)] = false;
        ShowCount(i);
    }
    for (int i : SensorIndices())
        ResetSensorCharts(i);
    for (int i : SensorIndices()) {
        d.runStats[At(i)].Reset();
        d.runHistory[At(i)].Reset();
        // Makes the call below rewrite every sensor's texts at once, without waiting for the
        // timer.
        d.runStatsShown[At(i)] = false;
    }
    ShowRunStatistics();
}

void ShowRunStatistics() {
    ui::PanelHandles& s = ui::Panels();
    DisplayState& d = State();
    for (int i : SensorIndices()) {
        // A timer tick with no new readings ends here for each sensor and writes no field.
        if (d.runStatsShown[At(i)]) continue;
        d.runStatsShown[At(i)] = true;
        const int space = config::Copies().sensor[At(i)].colourSpace;
        const ColourSpaceInfo& f = ColourSpaceOf(space);
        // Delta E figures get one decimal more than the delta E field, so 3 in CIELAB; the colour
        // means keep the decimals of their fields.
        const StatisticsTexts t = FormatStatistics(d.runStats[At(i)], f.deltaEDigits, f.digits);
        // 3 readings out of 200 give "3 (1.5 %)"; an empty run gives "0" without brackets.
        const std::string out = t.outCount + (t.outPercent == "-" ? "" : " (" + t.outPercent + ")");
        const int page = s.statsPages[At(i)];
        rte::SetCtrlVal(page, ui::STATP_COUNT, t.count);
        rte::SetCtrlVal(page, ui::STATP_MEAN, t.mean);
        rte::SetCtrlVal(page, ui::STATP_SD, t.stdDev);
        rte::SetCtrlVal(page, ui::STATP_MIN, t.min);
        rte::SetCtrlVal(page, ui::STATP_MAX, t.max);
        rte::SetCtrlVal(page, ui::STATP_OUT, out);
        rte::SetCtrlVal(page, ui::STATP_CPK, t.cpk);
        rte::SetCtrlVal(page, ui::STATP_MEAN1, t.colourMeans[0]);
        rte::SetCtrlVal(page, ui::STATP_MEAN2, t.colourMeans[1]);
        rte::SetCtrlVal(page, ui::STATP_MEAN3, t.colourMeans[2]);
        const int pc8 = s.PAGEPC8[At(i)];
        rte::SetCtrlVal(pc8, ui::PAGEPC8_STATS1,
                        "Mean " + t.mean + "   SD " + t.stdDev + "   Min " + t.min + "   Max " + t.max +
                            "   Cpk " + t.cpk);
        rte::SetCtrlVal(pc8, ui::PAGEPC8_STATS2,
                        "Out of tol. " + out + "    Mean " + std::string(f.labels[0]) + " " +
                            t.colourMeans[0] + "  " + std::string(f.labels[1]) + " " + t.colourMeans[1] +
                            "  " + std::string(f.labels[2]) + " " + t.colourMeans[2]);
    }
}

int CBF_TimerRunStatistics(int, int, int event, void*, int, int) {
    if (event == rte::EVENT_TIMER_TICK) ShowRunStatistics();
    return 0;
}

int CBF_DispSetValues(int panel, int, int event, void*, int, int) {
    if (event != rte::EVENT_RIGHT_CLICK) return 0;
    const int i = SensorOfDisplayPanel(panel);
    if (i < 0) return 0;
    // Fixed set values end the callback before the question is asked.
    if (config::Copies().sensor[At(i)].fixedSetValue != 0) return 0;
    if (!rte::ConfirmPopup("ATTENTION!", "Do you want to teach the \npresent values as setvalues?")) return 0;
    constexpr std::array<std::pair<int, int>, 3> kFields = {
        std::pair{ui::PAGEPC4_PRESVAL1, ui::PAGEPC4_SETVAL1},
        std::pair{ui::PAGEPC4_PRESVAL2, ui::PAGEPC4_SETVAL2},
        std::pair{ui::PAGEPC4_PRESVAL3, ui::PAGEPC4_SETVAL3}};
    // Copies from the panel's own fields, because State().reading may belong to another sensor.
    // ShowReading reads the set fields each time, so the taught values count from the next reading
    // on.
    for (auto [present, set] : kFields) {
        double v = 0.0;
        rte::GetCtrlVal(panel, present, &v);
        rte::SetCtrlVal(panel, set, v);
    }
    return 0;
}

int CBF_ButtonResetGraph(int panel, int, int event, void*, int, int) {
    if (event != rte::EVENT_LEFT_CLICK) return 0;
    const int i = SensorOfChartPage(panel);
    // Resets all three charts of the sensor, not just the one on this page.
    if (i >= 0) ResetSensorCharts(i);
    return 0;
}

} // namespace display
