/*
 * Shows recorded runs in windows, each with its own Review, kept in a map by panel number. A
 * loader thread reads the files; the timer callback sees that it has finished, joins it and fills
 * the window. From then on a change of view goes through ViewChanged, which redraws at once, while
 * the timer later starts a worker for the statistics and takes its result. The timer also follows
 * a run still being recorded. Windows can close while events are processed, so code that does so
 * looks its Review up again with Of afterwards.
 */
#include "review/ReviewWindow.h"

#include "base/PanelIds.h"
#include "display/ColourSpaces.h"
#include "engine/Engine.h"
#include "engine/RangeChart.h"
#include "engine/Report.h"
#include "review/RunData.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

namespace review {

namespace {

namespace fs = std::filesystem;

// Twice a second a run still being recorded is looked at for what its files have gained, at most so
// many bytes a file each time (the rest follows at the next look).
constexpr double kFollowSeconds = 0.5;
// 8 << 20 is 8 388 608 bytes, 8 MiB.
constexpr std::size_t kFollowBytes = std::size_t(8) << 20;
// The statistics of a view wait until it has stood still this long.
constexpr double kStatsDelay = 0.12;
// Readings parsed again for a view of single readings, kept while the view moves nearby.
constexpr std::size_t kMaxCachedReadings = 400000;
// A column's highest delta E is looked for among at most this many readings.
constexpr std::uint64_t kMaxPeakSearch = 50000;
// Marks on the axis at most.
constexpr std::size_t kMaxMarks = 400;
// Columns of the charts in a PDF of the view.
constexpr int kPdfColumns = 1000;

// Stands for "no value" where a number is expected: the limit when the tolerance is not known, the
// cursor when the pointer is off the chart, a column without a reading.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The window's texts are UTF-8; the files' texts (names, log lines) are 8-bit.
std::string Utf8(std::string_view latin1) {
    // Each byte from 0x80 up is taken as the code point of the same number and becomes two bytes:
    // 0xB0 gives 0xC0 | 2 = 0xC2 and 0x80 | 0x30 = 0xB0. Plain ASCII passes unchanged. A text that
    // is UTF-8 already must not come through here, or its bytes are encoded twice.
    std::string out;
    out.reserve(latin1.size());
    for (char ch : latin1) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// 7700000 as "7 700 000".
std::string Count(std::uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A space goes in wherever a multiple of three digits is left: for "1234567" at i = 1 (6
        // left) and i = 4 (3 left), giving "1 234 567". The test i > 0 keeps "123456" from
        // starting with a space.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
        out += digits[i];
    }
    return out;
}

// NaN and infinity become "-", so a caller can pass a missing value and still get a text to show.
std::string Fixed(double v, int decimals) {
    std::string s;
    if (!std::isfinite(v)) return "-";
    display::AppendFixed(s, v, decimals);
    return s;
}

// One background run of StatsWork over the readings [from, to) of one sensor. The worker alone
// writes stats until it sets done; the window's thread reads them after that and after joining.
// sensor, from and to tell UpdateStatistics whether the job still fits the view. A job must not be
// destroyed while its thread is joinable, as std::thread then ends the program.
struct StatsJob {
    std::thread thread;
    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
    display::RunStatistics stats;
    std::size_t sensor = 0;
    std::uint64_t from = 0, to = 0;
};

// What a line of the list of events and problems points at.
struct Entry {
    int sensor = 0;            // 0: the run
    std::int64_t reading = -1; // the reading it lies at, or -1 (placed by its time)
    // Has a meaning only when timed is set, and is used only when there is no reading number.
    long long seconds = 0;
    bool timed = false;
    EventKind kind = EventKind::Other;
    int gapNumber = 0; // a gap: its number among the sensor's
};

// The state of one window. The map holds it by pointer, so its address stays the same while other
// windows open and close; the loader thread relies on that, as it works through a reference to it.
// It must outlive that thread and its jobs, which is why Close joins them before it erases the
// entry.
struct Review {
    int panel = 0;
    bool standalone = false;
    std::unique_ptr<RunData> run;
    // Joined by BecameReady when loading has finished, or by Close when the window goes first.
    std::thread loader;
    std::atomic<bool> cancel{false};
    // Set by the loader thread as its last step. The window's thread polls it and then sets ready.
    std::atomic<bool> loaded{false};
    std::atomic<std::uint64_t> progress{0};
    std::uint64_t total = 0;
    // Written and read by the window's thread only. The chart, button and list callbacks do
    // nothing until it is set, since the loader is still filling the run before that.
    bool ready = false;
    std::size_t sensor = 0;
    // A range of readings as fractional numbers counted from 0; ReadingsInView turns it into whole
    // readings [from, to).
    ViewRange view;
    int width = 1;
    bool atEnd = true; // the view reaches the run's end: it grows with a run still recorded
    // The cache holds readings cacheFrom to cacheFrom + cache.size() / kSeries of sensor
    // cacheSensor. The three change together.
    std::uint64_t cacheFrom = 0;
    std::vector<double> cache; // kSeries values per reading from cacheFrom on
    std::size_t cacheSensor = 0;
    std::unique_ptr<StatsJob> job;
    // Jobs told to stop whose threads may still be running; they are kept here so that cancelling
    // does not have to wait for them.
    std::vector<std::unique_ptr<StatsJob>> cancelled;
    // The rte::Timer() value of the last change. Setting it to -1e9 makes the wait of kStatsDelay
    // count as over.
    double viewChanged = 0;
    bool statsShown = false;
    display::RunStatistics shownStats; // the figures shown, of the readings below
    std::uint64_t statsFrom = 0, statsTo = 0;
    std::size_t problemEntries = 0; // the list starts with the problems, then the log's events
    double lastFollow = 0;
    std::vector<Entry> entries;
    std::vector<std::int64_t> positions; // per entry: its reading on the shown sensor's axis, or -1
    // The pixel column last pointed at, or -1. After a zoom the text is made again for it, though
    // the pointer has not moved.
    int hoverX = -1;
};

// A static inside the function is made at its first use, so the map does not depend on the order
// in which other globals are set up.
std::map<int, std::unique_ptr<Review>>& Reviews() {
    static std::map<int, std::unique_ptr<Review>> reviews;
    return reviews;
}

// Null for a panel without a review, which includes one closed a moment ago. A pointer from here
// holds only until events are processed.
Review* Of(int panel) {
    auto it = Reviews().find(panel);
    return it == Reviews().end() ? nullptr : it->second.get();
}

// Null while there is no run or no data file. sensor is an index into Sensors(), not the sensor's
// number in the run; the object belongs to the run. It may be returned for a file that is not
// readable, so callers test that too.
SensorData* Shown(Review& r) {
    if (!r.run || r.sensor >= r.run->Sensors().size()) return nullptr;
    return r.run->Sensors()[r.sensor].get();
}

const display::ColourSpaceInfo& SpaceOf(const SensorData& s) {
    return display::ColourSpaceOf(s.settings.colourSpace);
}

void SetText(int panel, int control, const std::string& text) {
    rte::SetCtrlVal(panel, control, text);
}

// ---------------------------------------------------------------------------------------------
// Layout: the chart takes what the window has, the lists on the right follow its right edge.

void PlaceControls(Review& r) {
    int w = 0, h = 0;
    rte::GetPanelAttribute(r.panel, rte::ATTR_WIDTH, &w);
    rte::GetPanelAttribute(r.panel, rte::ATTR_HEIGHT, &h);
    // A smaller window is laid out as if it were 900 by 560, so the sizes computed below stay
    // positive.
    w = std::max(w, 900);
    h = std::max(h, 560);
    const int p = r.panel;
    const int right = w - 320;
    auto place = [p](int control, int left, int top, int width, int height) {
        // A negative position or a size of 0 or less means that this attribute stays as it is; the
        // -1 arguments below use that.
        if (left >= 0) rte::SetCtrlAttribute(p, control, rte::ATTR_LEFT, left);
        if (top >= 0) rte::SetCtrlAttribute(p, control, rte::ATTR_TOP, top);
        if (width > 0) rte::SetCtrlAttribute(p, control, rte::ATTR_WIDTH, width);
        if (height > 0) rte::SetCtrlAttribute(p, control, rte::ATTR_HEIGHT, height);
    };
    place(ui::REVIEWP_RUN, -1, -1, w - 16, -1);
    place(ui::REVIEWP_PROBLEM, -1, -1, w - 16, -1);
    const int chartBottom = h - 130;
    place(ui::REVIEWP_CHART, 8, 50, right - 20, chartBottom - 50);
    place(ui::REVIEWP_VIEW, 8, chartBottom + 4, right - 20, -1);
    place(ui::REVIEWP_READING, 8, chartBottom + 24, right - 20, -1);
    for (int c :
         {ui::REVIEWP_WHOLE, ui::REVIEWP_ZOOMIN, ui::REVIEWP_ZOOMOUT, ui::REVIEWP_PDF, ui::REVIEWP_CSV})
        place(c, -1, chartBottom + 52, -1, -1);
    // Under the buttons, where the whole of it fits.
    place(ui::REVIEWP_HINT, 8, chartBottom + 84, right - 20, -1);
    // The two columns of figures have their places, 966 and 1116, for a window 1200 wide, where
    // right is 880 and dx is 0. At a width of 1300 dx is 100 and they move to 1066 and 1216.
    const int dx = right - 880;
    for (int c : {ui::REVIEWP_SENSORSLABEL, ui::REVIEWP_SENSORS, ui::REVIEWP_STATSLABEL,
                  ui::REVIEWP_EVENTSLABEL, ui::REVIEWP_EVENTS})
        place(c, right, -1, -1, -1);
    for (int c : {ui::REVIEWP_COUNT, ui::REVIEWP_MEAN, ui::REVIEWP_SD, ui::REVIEWP_MIN, ui::REVIEWP_MAX})
        place(c, 966 + dx, -1, -1, -1);
    for (int c : {ui::REVIEWP_OUT, ui::REVIEWP_CPK, ui::REVIEWP_MEAN1, ui::REVIEWP_MEAN2, ui::REVIEWP_MEAN3})
        place(c, 1116 + dx, -1, -1, -1);
    // The list of events takes the height that is left: 168 at the least height of 560.
    place(ui::REVIEWP_EVENTS, -1, -1, -1, h - 340 - 52);
}

// ---------------------------------------------------------------------------------------------
// The chart.

// Values of readings [from, to) of the shown sensor, parsed again from its file (kept for the next
// redraw nearby).
const double* Values(Review& r, SensorData& s, std::uint64_t from, std::uint64_t to) {
    // The pointer returned goes into r.cache and holds until the cache changes, at the next call
    // or at a change of sensor. It points at the values of reading `from`, kSeries doubles for
    // each reading.
    const std::uint64_t have = r.cache.size() / kSeries;
    const bool same = r.cacheSensor == r.sensor && !r.cache.empty();
    if (same && from >= r.cacheFrom && to <= r.cacheFrom + have)
        return r.cache.data() + (from - r.cacheFrom) * kSeries;
    // With readings 1000 to 5000 held, a view of 4000 to 6000 parses only 5000 to 6000 and appends
    // them. The sum of what is held and what is asked for must stay below the limit, so panning
    // along a run cannot let the cache grow without end.
    if (same && from < r.cacheFrom + have && to > r.cacheFrom && have + (to - from) < kMaxCachedReadings) {
        // Overlapping: only what is missing at either end is parsed.
        if (from < r.cacheFrom) {
            std::vector<double> before;
            s.ParseValues(from, r.cacheFrom, &before);
            // The earlier readings go in front, and cacheFrom has to move with them, as each
            // position in the cache is counted from it.
            r.cache.insert(r.cache.begin(), before.begin(), before.end());
            r.cacheFrom = from;
        }
        const std::uint64_t end = r.cacheFrom + r.cache.size() / kSeries;
        if (to > end) s.ParseValues(end, to, &r.cache);
    } else {
        // No overlap, another sensor or too much held: the cache starts afresh with just this
        // view. The sensor is noted because reading numbers alone do not tell one file's values
        // from another's.
        r.cache.clear();
        r.cacheFrom = from;
        r.cacheSensor = r.sensor;
        s.ParseValues(from, to, &r.cache);
    }
    return r.cache.data() + (from - r.cacheFrom) * kSeries;
}

std::string TimeOf(const SensorData& s, std::uint64_t reading, bool withDate) {
    const std::string_view line = s.LineOf(reading);
    // A line starts with a date of 10 characters, a tab and a time of 8, together 19. A shorter or
    // damaged one gives "", which callers treat as no time.
    if (line.size() < 19 || line[10] != '\t') return "";
    if (withDate) return std::string(line.substr(0, 10)) + " " + std::string(line.substr(11, 8));
    return std::string(line.substr(11, 8));
}

// Where entry e lies on the axis of sensor `s` (a reading), or -1 when it is not this sensor's.
std::int64_t PositionOf(const Review& r, const Entry& e, const SensorData& s) {
    // A known reading number wins over the time, which only tells the second. An entry of the run
    // as a whole (sensor 0) is placed by its time among the readings of whichever sensor is shown.
    if (e.sensor != 0 && e.sensor != s.Number()) return -1;
    if (e.reading >= 0) return e.reading;
    if (!e.timed) return -1;
    return std::int64_t(s.ReadingAtOrAfter(e.seconds));
    (void)r;
}

void PlacePositions(Review& r) {
    // Must run again whenever the entries or the shown sensor change. Both vectors keep the same
    // length, since Marks, the PDF and a click on the list use one index for both.
    r.positions.assign(r.entries.size(), -1);
    SensorData* s = Shown(r);
    if (!s || !s->readable) return;
    for (std::size_t i = 0; i < r.entries.size(); ++i) {
        const Entry& e = r.entries[i];
        // Entries of the whole run whose kind has no mark keep -1, so choosing one in the list
        // leaves the view where it is.
        if (e.sensor == 0 && !InfoOf(e.kind).marked) continue;
        if (e.sensor != 0 && e.sensor != s->Number()) continue;
        r.positions[i] = PositionOf(r, e, *s);
    }
}

std::vector<rte::RangeMark> Marks(Review& r, const SensorData& s) {
    std::vector<rte::RangeMark> marks;
    const int n = s.Number();
    // The number is checked before it is used as an index: sensor 1 is at place 0 of the log's
    // list.
    const bool gapLines = n >= 1 && n <= 8 && r.run->Log().sensors[std::size_t(n - 1)].gapsKnown;
    for (std::size_t i = 0; i < r.entries.size() && marks.size() < kMaxMarks; ++i) {
        const Entry& e = r.entries[i];
        const std::int64_t at = r.positions[i];
        if (at < 0) continue;
        rte::RangeMark m;
        if (e.kind == EventKind::Gap) {
            // The same number that FillEvents puts in brackets before the gap in the list.
            m.label = std::to_string(e.gapNumber);
            m.color = 0xE07000;
        } else {
            const EventKindInfo& info = InfoOf(e.kind);
            if (!info.marked) continue;
            // With the gaps' own lines, their numbered marks stand for the drop-outs and silences.
            const bool gapEvent = e.kind == EventKind::DropOut || e.kind == EventKind::Reconnected ||
                                  e.kind == EventKind::Silent || e.kind == EventKind::FramesAgain;
            if (gapEvent && gapLines) continue;
            m.label = std::string(info.label);
            m.color = e.kind == EventKind::FileTrouble ? 0xC00000 : e.sensor == 0 ? 0x606060 : 0xE07000;
        }
        // Between the readings before and after it.
        m.x0 = m.x1 = PixelOf(r.view, r.width, double(at) - 0.5);
        // One pixel of slack on either side keeps a mark that falls right on the edge. Marks
        // outside the view do not count towards kMaxMarks.
        if (m.x0 < -1 || m.x0 > r.width + 1) continue;
        marks.push_back(m);
    }
    return marks;
}

void ShowViewText(Review& r, const SensorData& s) {
    const std::uint64_t count = s.Readings();
    std::uint64_t from = 0, to = 0;
    ReadingsInView(r.view, count, &from, &to);
    std::string t;
    if (count == 0) {
        t = "No readings";
    } else {
        // Readings count from 0 inside and from 1 in texts. As `to` is one past the last, it is
        // the last one's number already: from = 0, to = 500 gives "Readings 1 to 500".
        t = "Readings " + Count(from + 1) + " to " + Count(to) + " of " + Count(count);
        if (from == 0 && to == count) t += " (the whole run)";
        const std::string a = TimeOf(s, from, true), b = TimeOf(s, to - 1, true);
        if (!a.empty() && !b.empty()) t += ",  " + a + " to " + b;
        const double perColumn = ReadingsPerColumn(r.view, r.width);
        // From 1.5 up rounding gives at least 2, so the text does not speak of 1 reading per
        // column: 1.6 shows 2, 2.4 shows 2.
        t += perColumn >= 1.5 ? ",  " + Count(std::uint64_t(perColumn + 0.5)) + " readings per pixel column"
                              : ",  single readings";
    }
    if (!r.run->Ended()) t += "   [the run is being recorded: the view follows]";
    SetText(r.panel, ui::REVIEWP_VIEW, t);
}

void Redraw(Review& r) {
    SensorData* sp = Shown(r);
    const int p = r.panel, chart = ui::REVIEWP_CHART;
    // Asked again at each redraw, because pixel positions, columns and the choice between single
    // readings and blocks all depend on it.
    rte::GetRangeChartPlotWidth(p, chart, &r.width);
    if (!sp || !sp->readable || sp->Readings() == 0) {
        // Lanes, ticks and marks are emptied too; otherwise the drawing of the sensor shown before
        // would stay under the new text.
        for (int lane = 0; lane < kSeries; ++lane)
            rte::SetRangeChartLane(p, chart, lane, nullptr, 0);
        rte::SetRangeChartTicks(p, chart, {});
        rte::SetRangeChartMarks(p, chart, {});
        SetText(p, ui::REVIEWP_VIEW, sp && sp->readable ? "No readings yet" : "No readings to show");
        return;
    }
    SensorData& s = *sp;
    const std::uint64_t count = s.Readings();
    std::vector<rte::RangeSpan> spans;
    // Two sources for the same lanes: a narrow view parses its lines again and draws each reading,
    // a wide one draws minimum and maximum per column from the pyramid and needs no line of the
    // file for its lanes.
    const bool single = ShowsSingleReadings(r.view, r.width);
    std::uint64_t from = 0, to = 0;
    const double* values = nullptr;
    if (single) {
        ReadingsInView(r.view, count, &from, &to);
        // Parsed once for the four lanes. Values must not be called again before the loop below is
        // done, as that could move the cache.
        values = Values(r, s, from, to);
    }
    for (int lane = 0; lane < kSeries; ++lane) {
        const std::vector<Span> v = single ? ReadingSpans(r.view, r.width, from, values, to - from, lane)
                                           : PyramidSpans(s.pyramid, r.view, r.width, lane);
        spans.resize(v.size());
        for (std::size_t i = 0; i < v.size(); ++i)
            spans[i] = {v[i].x0, v[i].x1, v[i].min, v[i].max};
        rte::SetRangeChartLane(p, chart, lane, spans.data(), int(spans.size()));
    }
    // Ticks: round reading numbers, each with its time.
    std::vector<rte::RangeTick> ticks;
    // When the run's first and last reading have different dates, each tick also carries the first
    // five characters of its date.
    const bool days = TimeOf(s, 0, true).substr(0, 10) != TimeOf(s, count - 1, true).substr(0, 10);
    // About one tick for every 130 pixels, but at least 2: a plot 1000 wide asks for 7. Tick
    // numbers count from 1, so tick n is drawn at reading n - 1, and numbers outside the run are
    // left out.
    for (std::uint64_t n : TickReadings(r.view, std::max(2, r.width / 130)))
        if (n >= 1 && n <= count)
            ticks.push_back({PixelOf(r.view, r.width, double(n - 1)),
                             Count(n) + "\n" + (days ? TimeOf(s, n - 1, true).substr(0, 5) + " " : "") +
                                 TimeOf(s, n - 1, false)});
    rte::SetRangeChartTicks(p, chart, ticks);
    rte::SetRangeChartMarks(p, chart, Marks(r, s));
    ShowViewText(r, s);
    // The times and single values were read from the mapped file; its pages are given back once
    // the chart has its own copies.
    s.ReleasePages();
}

// The view changed: drawn again at once, its statistics a moment later.
void ViewChanged(Review& r) {
    SensorData* s = Shown(r);
    // Half a reading of slack absorbs rounding in the zoom: with 1000 readings a view up to 999.5
    // still counts as reaching the end.
    if (s) r.atEnd = r.view.last >= double(s->Readings()) - 0.5;
    // Each change starts the wait again, so while someone drags or zooms no statistics are
    // started; the figures come when the view rests.
    r.viewChanged = rte::Timer();
    r.statsShown = false;
    SetText(r.panel, ui::REVIEWP_STATSLABEL, "Statistics of the readings in view ...");
    Redraw(r);
}

// ---------------------------------------------------------------------------------------------
// The reading under the pointer.

std::string ValuesText(const SensorData& s, const Reading& reading) {
    const display::ColourSpaceInfo& space = SpaceOf(s);
    std::string t;
    auto add = [&](std::string_view name, double v, int decimals) {
        if (!std::isfinite(v)) return;
        t += "  " + std::string(name) + " " + Fixed(v, decimals);
    };
    // In a Reading delta E is value[6] and the colour values are value[0] to value[2]. In the
    // pyramid and in ParseValues the order is another: delta E is series 0 and the colours are 1
    // to 3.
    add("\xCE\x94"
        "E",
        reading.value[6], 3);
    for (int k = 0; k < 3; ++k)
        add(s.settingsKnown ? space.labels[std::size_t(k)] : kColumnTitles[std::size_t(k)],
            reading.value[std::size_t(k)], 3);
    return t;
}

// Without the date where the text must be short (the view's line above has the dates).
std::string ReadingText(const SensorData& s, std::uint64_t r, bool withDate = true) {
    Reading reading;
    const std::string_view line = s.LineOf(r);
    std::string t =
        (withDate ? "Reading " : "reading ") + Count(r + 1) + " (line " + Count(s.LineNumberOf(r)) + ")";
    // A line that does not parse still gets its reading and line number, so it can be found in the
    // file.
    if (!ParseReading(line, s.header.layout, &reading)) return t + ": a damaged line";
    return t + ",  " + (withDate ? std::string(reading.date) + " " : std::string()) +
           std::string(reading.time) + ValuesText(s, reading);
}

void ShowPointer(Review& r, int x) {
    // Noted before anything can return, so that it also holds -1 once the pointer has left.
    r.hoverX = x;
    SensorData* sp = Shown(r);
    // The lines read for the text leave memory again, however the text ends.
    struct Release {
        const SensorData* s;
        ~Release() {
            if (s && s->readable) s->ReleasePages();
        }
    } release{sp};
    const int p = r.panel;
    if (x < 0 || !sp || !sp->readable || sp->Readings() == 0) {
        // Only the cursor goes; the text of the last reading stays to be read.
        rte::SetRangeChartCursor(p, ui::REVIEWP_CHART, kNaN);
        return;
    }
    SensorData& s = *sp;
    const std::uint64_t count = s.Readings();
    if (ShowsSingleReadings(r.view, r.width)) {
        // Half a pixel is added to ask for the middle of the column. The cursor then goes to the
        // reading's own position, which may lie beside the pointer.
        const std::int64_t reading = ReadingAt(r.view, r.width, x + 0.5, count);
        if (reading < 0) return;
        rte::SetRangeChartCursor(p, ui::REVIEWP_CHART, PixelOf(r.view, r.width, double(reading)));
        SetText(p, ui::REVIEWP_READING, ReadingText(s, std::uint64_t(reading)));
        return;
    }
    // A column spans many readings: its highest delta E (the spike that made it tall) is the one shown.
    const std::uint64_t a = ColumnStart(r.view, r.width, x, count),
                        b = ColumnStart(r.view, r.width, x + 1, count);
    if (b <= a) return;
    rte::SetRangeChartCursor(p, ui::REVIEWP_CHART, x + 0.5);
    std::string t = "Readings " + Count(a + 1) + " to " + Count(b);
    // Up to 50 000 readings are parsed on each move of the pointer to name the very reading of the
    // peak. A wider column, or a file without delta E, gets only what the pyramid can tell.
    if (b - a <= kMaxPeakSearch && s.header.layout.HasSeries(0)) {
        std::vector<double> v;
        s.ParseValues(a, b, &v);
        std::int64_t peak = -1;
        // Readings without delta E are skipped, and of several equal highest ones the first is
        // taken, since a later one has to be greater.
        for (std::uint64_t i = 0; i < b - a; ++i)
            if (std::isfinite(v[i * kSeries]) &&
                (peak < 0 || v[i * kSeries] > v[std::size_t(peak) * kSeries]))
                peak = std::int64_t(i);
        if (peak >= 0)
            t += ",  highest \xCE\x94"
                 "E: " +
                 ReadingText(s, a + std::uint64_t(peak), false);
    } else {
        // Range takes whole blocks, so blocks of at most a quarter of the column keep the error at
        // its ends small. For 80 000 readings 20 000 are allowed, which is level 5 with blocks of
        // 16 384. LevelFor gives -1 for very few readings, hence the lower bound of 0.
        const MinMax m = s.pyramid.Range(std::max(0, s.pyramid.LevelFor(double(b - a) / 4)), a, b, 0);
        if (!m.Empty())
            t += ":  \xCE\x94"
                 "E " +
                 Fixed(m.min, 3) + " to " + Fixed(m.max, 3);
    }
    SetText(p, ui::REVIEWP_READING, t);
}

// ---------------------------------------------------------------------------------------------
// Statistics of the view.

void ShowStatistics(Review& r, const SensorData& s, const display::RunStatistics& stats, std::uint64_t from,
                    std::uint64_t to) {
    const display::ColourSpaceInfo& space = SpaceOf(s);
    display::StatisticsTexts t = display::FormatStatistics(stats, space.deltaEDigits, space.digits);
    // Out of tolerance and Cpk need a tolerance; without one they would be figures without a
    // meaning.
    if (!s.settingsKnown) t.outCount = t.outPercent = t.cpk = "-";
    for (std::string& m : t.colourMeans)
        if (m == "nan") m = "-";
    const int p = r.panel;
    SetText(p, ui::REVIEWP_COUNT, t.count);
    SetText(p, ui::REVIEWP_MEAN, t.mean);
    SetText(p, ui::REVIEWP_SD, t.stdDev);
    SetText(p, ui::REVIEWP_MIN, t.min);
    SetText(p, ui::REVIEWP_MAX, t.max);
    SetText(p, ui::REVIEWP_OUT, t.outCount + (t.outPercent == "-" ? "" : " (" + t.outPercent + ")"));
    SetText(p, ui::REVIEWP_CPK, t.cpk);
    for (int k = 0; k < 3; ++k)
        SetText(p, ui::REVIEWP_MEAN1 + k, t.colourMeans[std::size_t(k)]);
    SetText(p, ui::REVIEWP_STATSLABEL,
            from == 0 && to == s.Readings()
                ? "Statistics of the whole run"
                : "Statistics of readings " + Count(from + 1) + " to " + Count(to));
    // The figures are kept with their readings because the PDF prints them again, so paper and
    // window agree.
    r.statsShown = true;
    r.shownStats = stats;
    r.statsFrom = from;
    r.statsTo = to;
}

void StatsWork(StatsJob* job, std::shared_ptr<const rte::MappedFile> map, std::size_t start,
               std::uint64_t lines, Layout layout, double tolerance, bool hue) {
    // Runs on the job's own thread and touches only the job and its arguments. The shared pointer
    // keeps the mapping alive for as long as the job reads, whatever the sensor does with its own
    // meanwhile.
    rte::LowerThisThreadPriority();
    const std::string_view bytes = map->bytes();
    std::size_t at = start;
    double v[kSeries];
    // What has been read leaves this process's memory as the job goes, and all of it when it ends
    // (cancelled too): a view of a whole big file is read through, not kept.
    std::size_t released = start;
    auto release = [&] {
        map->DoneWith(released, at - released);
        released = at;
    };
    for (std::uint64_t i = 0; i < lines; ++i) {
        // i & 4095 is 0 once in 4096 lines, so looking at the flag costs next to nothing. Memory
        // is given back in steps of at least 4 MiB.
        if ((i & 4095) == 0) {
            if (job->cancel.load(std::memory_order_relaxed)) {
                release();
                return;
            }
            if (at - released >= (std::size_t(4) << 20)) release();
        }
        std::size_t next = 0;
        bool complete = false;
        const std::string_view line = LineAt(bytes, at, &next, &complete);
        // A line without its end may still be being written; the count stops before it.
        if (!complete) break;
        // Damaged lines and readings without a finite delta E are left out of the count and out of
        // the colour means.
        if (ParseLine(line, layout, v, nullptr) && std::isfinite(v[0]))
            job->stats.Add(v[0], tolerance, v + 1, hue);
        at = next;
    }
    release();
    // Set last, when stats will not change any more.
    job->done = true;
}

void CancelJob(Review& r) {
    if (!r.job) return;
    // Only asks the thread to stop and does not wait, so the window does not stand still while
    // someone zooms. The job moves to the list because destroying it here, with its thread
    // joinable, would end the program.
    r.job->cancel = true;
    r.cancelled.push_back(std::move(r.job));
}

void ReapJobs(Review& r, bool wait) {
    for (auto it = r.cancelled.begin(); it != r.cancelled.end();) {
        StatsJob& j = **it;
        if (wait || j.done || !j.thread.joinable()) {
            if (j.thread.joinable()) j.thread.join();
            it = r.cancelled.erase(it);
        } else {
            ++it;
        }
    }
}

// Starts (or takes the result of) the statistics of the view.
void UpdateStatistics(Review& r) {
    // Called on each timer tick and moves on one step at a time: nothing once the figures are
    // shown, the stored ones for the whole run, a cancel when the job belongs to another view, its
    // result when it is done, and otherwise a new job after the wait.
    SensorData* sp = Shown(r);
    if (!sp || !sp->readable || r.statsShown) return;
    SensorData& s = *sp;
    std::uint64_t from = 0, to = 0;
    ReadingsInView(r.view, s.Readings(), &from, &to);
    if (from == 0 && to == s.Readings()) {
        // The whole run: the figures taken in while its files were read, reading by reading.
        CancelJob(r);
        ShowStatistics(r, s, s.stats, from, to);
        return;
    }
    // The range is compared as well as the sensor, since a view can move while its job is still
    // counting.
    if (r.job && (r.job->sensor != r.sensor || r.job->from != from || r.job->to != to)) CancelJob(r);
    if (r.job && r.job->done) {
        // The worker has nothing left to do after setting done, so this join does not hold up the
        // window. It must come before the reset, which destroys the thread object.
        r.job->thread.join();
        ShowStatistics(r, s, r.job->stats, from, to);
        r.job.reset();
        return;
    }
    // One job at a time for a view, and none before the view has stood still for kStatsDelay.
    if (r.job || rte::Timer() - r.viewChanged < kStatsDelay) return;
    auto job = std::make_unique<StatsJob>();
    job->sensor = r.sensor;
    job->from = from;
    job->to = to;
    const double tolerance = s.settingsKnown ? s.settings.tolerance : kNaN;
    const bool hue = SpaceOf(s).formula == display::DeltaEFormula::ChromaHue;
    // The start is looked up here and not in the worker, because the index belongs to the window's
    // thread and grows while a run is followed. job.get() stays valid after the move below: only
    // the owner changes, not the object.
    job->thread = std::thread(StatsWork, job.get(), s.map, s.index.StartOf(from, s.Bytes()), to - from,
                              s.header.layout, tolerance, hue);
    r.job = std::move(job);
}

// ---------------------------------------------------------------------------------------------
// Lists: the sensors, the events and problems.

void FillSensors(Review& r) {
    const int p = r.panel;
    rte::ClearListCtrl(p, ui::REVIEWP_SENSORS);
    // One row for each data file, the unreadable ones too, so that a row's index is also the index
    // in Sensors(), which the list's callback relies on.
    for (const auto& s : r.run->Sensors()) {
        std::string line = "Sensor " + std::to_string(s->Number()) + ": " + Utf8(s->file.sensorName);
        if (s->readable)
            line += "   (" + Count(s->Readings()) + " readings)";
        else
            line += "   (not readable)";
        rte::InsertListItem(p, ui::REVIEWP_SENSORS, -1, line);
    }
    rte::SetCtrlIndex(p, ui::REVIEWP_SENSORS, int(r.sensor));
}

void FillEvents(Review& r) {
    const int p = r.panel;
    // The list is emptied and filled again, so the chosen row is noted here and set again at the
    // end.
    int current = -1;
    rte::GetCtrlIndex(p, ui::REVIEWP_EVENTS, &current);
    rte::ClearListCtrl(p, ui::REVIEWP_EVENTS);
    r.entries.clear();
    const std::vector<Problem> problems = r.run->Problems();
    std::string first;
    for (const Problem& pr : problems) {
        Entry e;
        for (const auto& s : r.run->Sensors())
            if (s->file.path == pr.file) {
                e.sensor = s->Number();
                if (pr.line > s->header.headerLines && s->readable)
                    e.reading = std::int64_t(pr.line - s->header.headerLines - 1);
            }
        e.kind = EventKind::Other;
        const std::string text = Utf8(ProblemText(pr));
        if (first.empty()) first = text;
        rte::InsertListItem(p, ui::REVIEWP_EVENTS, -1, "\xE2\x9A\xA0 " + text);
        r.entries.push_back(e);
    }
    // Row i of the list is entry i; from this row on, entry i belongs to the log's event i -
    // problemEntries.
    r.problemEntries = r.entries.size();
    std::array<int, 8> gaps{};
    for (const Event& ev : r.run->Log().events) {
        Entry e;
        e.sensor = ev.sensor;
        e.kind = ev.kind;
        e.seconds = ev.seconds;
        e.timed = true;
        e.reading = ev.reading;
        // The stamp without its year: its first five characters and the time, which starts at
        // position 11.
        std::string text = ev.stamp.substr(0, 5) + " " + ev.stamp.substr(11) + "  " + Utf8(ev.text);
        if (ev.kind == EventKind::Gap && ev.sensor >= 1) {
            // Gaps are numbered for each sensor from 1, in the order of the log.
            e.gapNumber = ++gaps[std::size_t(ev.sensor - 1)];
            text = ev.stamp.substr(0, 5) + " " + ev.stamp.substr(11) + "  [" + std::to_string(e.gapNumber) +
                   "] " + Utf8(ev.text);
        }
        rte::InsertListItem(p, ui::REVIEWP_EVENTS, -1, text);
        r.entries.push_back(e);
    }
    if (problems.empty())
        SetText(p, ui::REVIEWP_PROBLEM, "");
    else
        SetText(p, ui::REVIEWP_PROBLEM,
                problems.size() == 1 ? first
                                     : first + "   (and " + std::to_string(problems.size() - 1) +
                                           " more in the list on the right)");
    if (current >= 0 && current < int(r.entries.size())) rte::SetCtrlIndex(p, ui::REVIEWP_EVENTS, current);
    // The entries are new, so the old positions no longer belong to them.
    PlacePositions(r);
}

void ShowRunTitle(Review& r) {
    const RunFiles& f = r.run->Files();
    // The run's name (its files' common first part) and its folder.
    std::string t = "Run " + f.opened;
    if (!f.prefix.empty()) {
        const fs::path prefix(f.prefix);
        std::string name = prefix.filename().string();
        // A prefix "/data/Lot7_" with an empty number is shown as Run "Lot7" in /data. Without a
        // prefix the path that was opened stands in.
        if (!name.empty() && name.back() == '_') name.pop_back();
        name += f.number;
        t = "Run " + (name.empty() ? std::string() : "\"" + name + "\" ") + "in " +
            prefix.parent_path().string();
    }
    const RunLogContents& log = r.run->Log();
    if (log.started) t += "     Start " + log.start;
    if (log.stopped)
        t += "     Stop " + log.stop;
    else if (log.started)
        t += "     (not ended)";
    SetText(r.panel, ui::REVIEWP_RUN, Utf8(t));
    rte::SetPanelAttribute(
        r.panel, rte::ATTR_TITLE,
        "Run review - " +
            Utf8(fs::path(f.prefix.empty() ? f.opened : f.prefix).filename().string() + f.number));
}

void ShowSensorSettings(Review& r) {
    SensorData* s = Shown(r);
    if (!s) return;
    const display::ColourSpaceInfo& space = SpaceOf(*s);
    const int p = r.panel, chart = ui::REVIEWP_CHART;
    for (int k = 0; k < 3; ++k) {
        const std::string name = s->settingsKnown ? std::string(space.labels[std::size_t(k)])
                                                  : std::string(kColumnTitles[std::size_t(k)]);
        // The chart's traces count from 1 and its lanes from 0: trace 1 is delta E, traces 2 to 4
        // are the colour values.
        rte::SetTraceAttribute(p, chart, k + 2, rte::ATTR_TRACE_LABEL, name);
        rte::SetCtrlAttribute(p, ui::REVIEWP_MEAN1 + k, rte::ATTR_LABEL_TEXT, "Mean " + name);
    }
    std::string de = "\xCE\x94"
                     "E";
    if (s->settingsKnown) de += "   (tolerance " + Fixed(s->settings.tolerance, space.deltaEDigits) + ")";
    rte::SetTraceAttribute(p, chart, 1, rte::ATTR_TRACE_LABEL, de);
    // A value the file has no column for is hidden. For a file that cannot be read the columns are
    // not known, and all lanes stay.
    for (int lane = 0; lane < kSeries; ++lane)
        rte::SetTraceAttribute(p, chart, lane + 1, rte::ATTR_TRACE_VISIBLE,
                               !s->readable || s->header.layout.HasSeries(lane) ? 1 : 0);
    rte::SetRangeChartLimit(p, chart, 0, s->settingsKnown ? s->settings.tolerance : kNaN);
}

void SelectSensor(Review& r, std::size_t index, bool keepTime) {
    if (!r.run) return;
    if (index >= r.run->Sensors().size()) {
        // No data file at all: the window says there is nothing to show, not that it is reading.
        if (r.run->Sensors().empty()) Redraw(r);
        return;
    }
    // Taken before r.sensor changes, as the time to keep comes from the sensor shown until now.
    SensorData* before = Shown(r);
    long long seconds = 0;
    bool timed = false;
    // A view that starts at the first reading is not carried over by time; the new sensor is then
    // shown whole.
    if (keepTime && before && before->readable && before->Readings() > 0 && r.view.first > 0.5) {
        const std::string_view line = before->LineOf(std::uint64_t(r.view.first));
        timed = line.size() >= 19 && StampSeconds(line.substr(0, 10), line.substr(11, 8), &seconds);
    }
    const double width = r.view.Width();
    r.sensor = index;
    // The values held belong to the sensor left behind.
    r.cache.clear();
    SensorData& s = *r.run->Sensors()[index];
    r.view = WholeRun(s.Readings());
    // The same time, as near as the readings' seconds tell, at the same zoom.
    if (timed && width < double(s.Readings())) {
        const double first = double(s.ReadingAtOrAfter(seconds));
        // Requested takes its ends as fractions of the view it is given, here the whole run: in a
        // whole view 10 000 wide, first = 2500 and width = 1000 give 0.25 and 0.35.
        r.view = Requested(WholeRun(s.Readings()), first / r.view.Width(), (first + width) / r.view.Width(),
                           s.Readings());
    }
    rte::SetCtrlIndex(r.panel, ui::REVIEWP_SENSORS, int(index));
    ShowSensorSettings(r);
    // Before ViewChanged, because the redraw in it takes the marks from these positions.
    PlacePositions(r);
    ViewChanged(r);
    SetText(r.panel, ui::REVIEWP_READING, "");
}

// The view around reading `at`, at the zoom it has (or narrower, from the whole run).
void CentreOn(Review& r, std::int64_t at) {
    SensorData* s = Shown(r);
    // -1 is an entry that has no place on this sensor's axis; the view then stays.
    if (!s || at < 0) return;
    const double count = double(s->Readings());
    double width = r.view.Width();
    // From a view of half the run or more it zooms in to a fiftieth, but not below 400 readings:
    // 100 000 readings give 2000, 5000 give 400. A narrower view keeps its width.
    if (width >= count / 2) width = std::max(400.0, count / 50);
    const ViewRange whole = WholeRun(s->Readings());
    const double first = double(at) - width / 2;
    r.view = Requested(whole, first / whole.Width(), (first + width) / whole.Width(), s->Readings());
    ViewChanged(r);
    // Set after ViewChanged, which may have updated the width in pixels. The half reading puts the
    // cursor on the entry's mark, between two readings.
    rte::SetRangeChartCursor(r.panel, ui::REVIEWP_CHART, PixelOf(r.view, r.width, double(at) - 0.5));
    // An event after the last reading can lie just past the end, where there is no line to show.
    if (at < std::int64_t(s->Readings()))
        SetText(r.panel, ui::REVIEWP_READING, ReadingText(*s, std::uint64_t(at)));
}

// ---------------------------------------------------------------------------------------------
// Loading and following.

void BecameReady(Review& r) {
    // The join comes first: after it, what the loader has written can be read without any lock.
    if (r.loader.joinable()) r.loader.join();
    r.ready = true;
    r.lastFollow = rte::Timer();
    // The lists and the title were filled once before loading; the counts of readings and the
    // problems found in the lines are complete only now.
    FillSensors(r);
    FillEvents(r);
    ShowRunTitle(r);
    SelectSensor(r, r.sensor, false);
}

void Follow(Review& r) {
    SensorData* s = Shown(r);
    // Count and events are noted before the files are read on, to tell afterwards which of the two
    // have grown and redraw only for that.
    const std::uint64_t before = s ? s->Readings() : 0;
    const std::size_t events = r.run->Log().events.size();
    if (!r.run->Follow(kFollowBytes)) return;
    if (s && s->Readings() != before) {
        // A view that reached the end keeps its width and moves with the run; the whole run stays whole.
        const bool whole = r.view.first <= 0.0 && r.atEnd;
        if (whole)
            r.view = WholeRun(s->Readings());
        else if (r.atEnd)
            r.view = Panned(r.view, double(s->Readings() - before) / r.view.Width(), s->Readings());
        FillSensors(r);
        ViewChanged(r);
    }
    // Also when the run has ended, so that the title and the note that the view follows are
    // brought up to date.
    if (r.run->Log().events.size() != events || r.run->Ended()) {
        FillEvents(r);
        ShowRunTitle(r);
        ShowSensorSettings(r);
        Redraw(r);
    }
}

void Close(int panel) {
    Review* r = Of(panel);
    if (!r) return;
    // The order matters: both kinds of thread are told to stop and joined while the Review and its
    // run still exist, as the loader works on them directly. Only then do the panel and the map
    // entry go.
    r->cancel = true;
    if (r->loader.joinable()) r->loader.join();
    CancelJob(*r);
    ReapJobs(*r, true);
    // Copied, because erasing the entry destroys the Review.
    const bool standalone = r->standalone;
    rte::DiscardPanel(panel);
    Reviews().erase(panel);
    // Only the last window of a program started just for reviewing ends the user interface.
    if (standalone && Reviews().empty()) rte::QuitUserInterface(0);
}

// ---------------------------------------------------------------------------------------------
// Out of the review: the view as a PDF and as CSV.

// The file the user picks to write, never one of the run's own files. "" when none.
std::string AskForOutput(Review& r, const std::string& name, const std::string& extension,
                         const std::string& title) {
    std::string dir = r.run->Files().directory;
    if (dir.empty()) dir = ".";
    std::string path;
    const int chosen =
        rte::FileSelectPopup(dir, name, "*." + extension, title, rte::VAL_SAVE_BUTTON, 0, 0, 1, 1, &path);
    if (chosen <= 0 || path.empty()) return {};
    std::error_code ec;
    // weakly_canonical also resolves a path whose file does not exist yet, so another spelling of
    // one of the run's files, with ".." or through a link, still compares equal.
    const fs::path target = fs::weakly_canonical(path, ec);
    std::vector<std::string> own;
    for (const auto& s : r.run->Sensors())
        own.push_back(s->file.path);
    for (std::size_t k = 0; k < kSiblings.size(); ++k)
        own.push_back(r.run->Files().siblingPath[k]);
    for (const std::string& f : own) {
        std::error_code e2;
        if (!f.empty() && fs::weakly_canonical(f, e2) == target) {
            rte::MessagePopup("ATTENTION!",
                              "That is a file of the run:\n" + path +
                                  "\nThe review writes none of the run's files. Please choose another name.");
            return {};
        }
    }
    return path;
}

std::string SafeName(std::string text) {
    for (char& c : text)
        if (std::string_view("\\/:.*?\"<>|").find(c) != std::string_view::npos ||
            static_cast<unsigned char>(c) < 0x20)
            c = '_';
    return text;
}

// The chart columns of one value of the view for the report layer.
std::vector<rte::ReportChartColumn> ReportColumns(Review& r, SensorData& s, int series, double limit) {
    std::vector<rte::ReportChartColumn> cols;
    const std::uint64_t count = s.Readings();
    std::uint64_t from = 0, to = 0;
    ReadingsInView(r.view, count, &from, &to);
    if (to <= from) return cols;
    // Not more columns than readings, so that each one has something in it: 300 readings give 300
    // columns, 7 000 000 give 1000.
    const int width = int(std::min<std::uint64_t>(kPdfColumns, to - from));
    // Whole readings, without the fractions the window's view may have, so that the first and last
    // column are full ones.
    const ViewRange v{double(from), double(to)};
    if (ShowsSingleReadings(v, width)) {
        std::vector<double> values;
        s.ParseValues(from, to, &values);
        for (int c = 0; c < width; ++c) {
            // ColumnStart counts from the run's start, while the parsed values begin at `from`.
            const std::uint64_t a = ColumnStart(v, width, c, count) - from,
                                b = ColumnStart(v, width, c + 1, count) - from;
            double lo = kNaN, hi = kNaN;
            for (std::uint64_t i = a; i < b; ++i) {
                const double x = values[i * kSeries + std::size_t(series)];
                if (!std::isfinite(x)) continue;
                // lo and hi start as NaN; the first finite value sets both, and the later ones
                // widen them.
                lo = std::isfinite(lo) ? std::min(lo, x) : x;
                hi = std::isfinite(hi) ? std::max(hi, x) : x;
            }
            cols.push_back({lo, hi, limit});
        }
        return cols;
    }
    const std::vector<Span> spans = PyramidSpans(s.pyramid, v, width, series);
    // Columns that no span covers stay NaN but keep the limit, so its line runs on across them.
    cols.assign(std::size_t(width), {kNaN, kNaN, limit});
    for (const Span& sp : spans)
        cols[std::size_t(sp.x0)] = {sp.min, sp.max, limit};
    return cols;
}

bool WaitForViewStatistics(Review& r) {
    const int panel = r.panel;
    // Looked up anew in each round, since processing events can close the window; the answer is
    // then false and the caller must not touch its old reference.
    while (Review* live = Of(panel)) {
        UpdateStatistics(*live);
        if (live->statsShown) return true;
        // The statistics start once the view stands still; it does now.
        live->viewChanged = -1e9;
        rte::ProcessSystemEvents();
    }
    return false;
}

// The name offered for a file of the view: the run's base name, the sensor and the readings in view.
std::string ViewFileName(const Review& r, const SensorData& s, std::uint64_t from, std::uint64_t to,
                         std::string_view extension) {
    // Prefix "Lot7_", sensor "A" and readings [0, 500) give "Lot7_Review A readings 1-500" and the
    // extension, which is added after SafeName so that its dot stays.
    const std::string base =
        fs::path(r.run->Files().prefix.empty() ? s.file.path : r.run->Files().prefix).filename().string();
    return SafeName(base + "Review " + s.file.sensorName + " readings " + std::to_string(from + 1) + "-" +
                    std::to_string(to)) +
           std::string(extension);
}

void ExportPdf(Review& r) {
    SensorData* sp = Shown(r);
    if (!sp || !sp->readable || sp->Readings() == 0) return;
    std::uint64_t from = 0, to = 0;
    ReadingsInView(r.view, sp->Readings(), &from, &to);
    const std::string name = ViewFileName(r, *sp, from, to, ".pdf");
    // The number is kept because r may be gone once the dialog returns; from there on the Review
    // is looked up by it.
    const int panel = r.panel;
    const std::string path = AskForOutput(r, name, "pdf", "PDF of the view");
    Review* live = Of(panel);
    if (!live || path.empty() || !WaitForViewStatistics(*live)) return;
    Review& rv = *Of(panel);
    SensorData& s = *Shown(rv);
    // The figures shown for the view, computed as the run report's.
    from = rv.statsFrom;
    to = rv.statsTo;
    const display::ColourSpaceInfo& space = SpaceOf(s);
    display::StatisticsTexts t = display::FormatStatistics(rv.shownStats, space.deltaEDigits, space.digits);
    if (!s.settingsKnown) t.outCount = t.outPercent = t.cpk = "-";
    for (std::string& m : t.colourMeans)
        if (m == "nan") m = "-";

    rte::ReportScope report;
    if (!report.ok()) {
        rte::MessagePopup("ERROR", "Could not initialize NI Reports...");
        return;
    }
    const int rep = report.handle();
    rte::NIReport_SetReportAttribute(rep, rte::REPORT_PAGE_TEXT_LEFT, "<shortdate>");
    rte::NIReport_SetReportAttribute(rep, rte::REPORT_PAGE_TEXT_CENTRE, "<time>");
    rte::NIReport_SetReportAttribute(rep, rte::REPORT_PAGE_TEXT_RIGHT, "<pagenofm>");
    // Sets the four attributes each time, so that a line does not depend on what was set before
    // it.
    auto style = [rep](double size, int bold) {
        rte::NIReport_SetTextAttribute(rep, rte::REPORT_TEXT_TYPEFACE, "Arial");
        rte::NIReport_SetTextAttribute(rep, rte::REPORT_TEXT_SIZE, size);
        rte::NIReport_SetTextAttribute(rep, rte::REPORT_TEXT_BOLD, bold);
        rte::NIReport_SetTextAttribute(rep, rte::REPORT_TEXT_ITALIC, 0);
    };
    style(18.0, 1);
    rte::NIReport_AppendLine(rep, "Run Review");
    style(9.0, 0);
    rte::NIReport_AppendLine(rep, std::string("Scope Version: ") + ui::kProgramTitle);
    const RunLogContents& log = rv.run->Log();
    if (log.started)
        rte::NIReport_AppendLine(rep, "Run: start " + log.start +
                                          (log.stopped ? ", stop " + log.stop : ", not ended"));
    rte::NIReport_NewLine(rep);
    style(11.0, 1);
    rte::NIReport_AppendLine(rep, "Sensor " + std::to_string(s.Number()) + ": " + s.header.sensorName);
    style(9.0, 0);
    rte::NIReport_AppendLine(rep, "Data file: " + s.file.path);
    std::string view = "Readings " + std::to_string(from + 1) + " to " + std::to_string(to) + " of " +
                       std::to_string(s.Readings());
    view += ": " + TimeOf(s, from, true) + " to " + TimeOf(s, to - 1, true);
    rte::NIReport_AppendLine(rep, view);
    if (s.settingsKnown) {
        std::string set = "Colour space: " + std::string(space.reportName) + "    Set values:";
        for (std::size_t k = 0; k < 3; ++k)
            set +=
                "  " + std::string(space.labels[k]) + " " + Fixed(s.settings.setValues[k], space.digits[k]);
        set += "    Tolerance: " + Fixed(s.settings.tolerance, space.deltaEDigits);
        rte::NIReport_AppendLine(rep, set);
    } else {
        rte::NIReport_AppendLine(rep, "Colour space, set values and tolerance: not known");
    }
    rte::NIReport_NewLine(rep);
    const std::string gap = "      ";
    rte::NIReport_AppendLine(rep, "Readings: " + t.count + gap + "Out of tolerance: " + t.outCount +
                                      (t.outPercent == "-" ? "" : " (" + t.outPercent + ")") + gap +
                                      "Cpk: " + t.cpk);
    rte::NIReport_AppendLine(rep, "Mean delta E: " + t.mean + gap + "Std. dev. delta E: " + t.stdDev + gap +
                                      "Min delta E: " + t.min + gap + "Max delta E: " + t.max);
    rte::NIReport_AppendLine(rep, "Mean " + std::string(space.labels[0]) + ": " + t.colourMeans[0] + gap +
                                      "Mean " + std::string(space.labels[1]) + ": " + t.colourMeans[1] + gap +
                                      "Mean " + std::string(space.labels[2]) + ": " + t.colourMeans[2]);
    rte::NIReport_NewLine(rep);
    // The gaps in view as marks, numbered as in the window's list.
    std::vector<rte::ReportChartMark> marks;
    for (std::size_t i = 0; i < rv.entries.size(); ++i) {
        const std::int64_t at = rv.positions[i];
        if (rv.entries[i].kind != EventKind::Gap || at < std::int64_t(from) || at > std::int64_t(to))
            continue;
        marks.push_back(
            {double(at - std::int64_t(from)) / double(to - from), std::to_string(rv.entries[i].gapNumber)});
    }
    const std::string range = "Readings " + std::to_string(from + 1) + " to " + std::to_string(to) +
                              ", minimum to maximum per column";
    const double tolerance = s.settingsKnown ? s.settings.tolerance : kNaN;
    if (s.header.layout.HasSeries(0))
        rte::NIReport_AppendRangeChart(rep, ReportColumns(rv, s, 0, tolerance), "delta E",
                                       range + (s.settingsKnown ? "; dashed: tolerance" : "") +
                                           (marks.empty() ? "" : "; shaded: gaps"),
                                       45.0, marks);
    for (int k = 0; k < 3; ++k) {
        // A colour value the file has no column for gets no chart, as in the window.
        if (!s.header.layout.HasSeries(k + 1)) continue;
        const std::string name = s.settingsKnown ? std::string(space.labels[std::size_t(k)])
                                                 : std::string(kColumnTitles[std::size_t(k)]);
        rte::NIReport_AppendRangeChart(rep, ReportColumns(rv, s, k + 1, kNaN), name, range, 32.0, marks,
                                       false);
    }
    // The events in view.
    std::vector<std::string> events;
    for (std::size_t i = rv.problemEntries; i < rv.entries.size(); ++i) {
        const std::int64_t at = rv.positions[i];
        // Back from the row to the log's event: with 2 problems in front, row 5 is event 3.
        const std::size_t e = i - rv.problemEntries;
        // The position -1 of an entry that is not on this sensor's axis is below `from` and drops
        // out here as well.
        if (at < std::int64_t(from) || at > std::int64_t(to) || e >= log.events.size()) continue;
        events.push_back(log.events[e].stamp + "  " + log.events[e].text);
    }
    if (!events.empty()) {
        rte::NIReport_NewLine(rep);
        rte::NIReport_AppendLine(rep, "Events in view (the run's log):");
        // At most 40 lines; with 55 events the last line says "and 15 more".
        for (std::size_t i = 0; i < events.size() && i < 40; ++i)
            rte::NIReport_AppendLine(rep, events[i]);
        if (events.size() > 40)
            rte::NIReport_AppendLine(rep, "and " + std::to_string(events.size() - 40) + " more");
    }
    const std::string target = path.find('/') == std::string::npos ? "./" + path : path;
    if (rte::NIReport_Print(rep, target, 0) != 0) {
        rte::MessagePopup("ATTENTION!",
                          "The PDF could not be written:\n" + path + "\n" + rte::NIReport_LastPrintError());
        return;
    }
    rte::MessagePopup("INFO!", "The PDF of the view has been written:\n" + path);
}

void ExportCsv(Review& r) {
    SensorData* sp = Shown(r);
    if (!sp || !sp->readable || sp->Readings() == 0) return;
    std::uint64_t from = 0, to = 0;
    ReadingsInView(r.view, sp->Readings(), &from, &to);
    const std::string name = ViewFileName(r, *sp, from, to, ".csv");
    const int panel = r.panel;
    const std::string path = AskForOutput(r, name, "csv", "CSV of the view");
    Review* live = Of(panel);
    if (!live || path.empty()) return;
    SensorData& s = *Shown(*live);
    // Written in a thread of its own (a view may hold millions of readings); the window stays alive.
    struct Job {
        std::atomic<bool> done{false};
        std::atomic<std::uint64_t> written{0};
        bool ok = false;
    };
    // Shared by this function and the thread: written and done are atomic, ok is read only after
    // the join.
    auto job = std::make_shared<Job>();
    // What the writer needs is copied or shared here. It must not use the sensor or the Review, as
    // the window can be closed while it writes.
    const std::shared_ptr<const rte::MappedFile> map = s.map;
    const std::size_t start = s.index.StartOf(from, s.Bytes());
    const std::uint64_t lines = to - from;
    const Header header = s.header;
    std::thread writer([job, map, start, lines, header, path, from] {
        rte::LowerThisThreadPriority();
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        auto quoted = [](std::string_view text) {
            std::string q = "\"";
            for (char c : text) {
                // A quote inside a quoted text is doubled, as CSV asks: 5" becomes "5""".
                if (c == '"') q += '"';
                q += c;
            }
            return q + "\"";
        };
        std::string buf = "Reading,Date,Time";
        for (const std::string& t : header.titles) {
            buf += ',';
            buf += quoted(t);
        }
        buf += "\r\n";
        const std::string_view bytes = map->bytes();
        std::size_t at = start, released = start;
        // A failed write, on a full disk for example, ends the loop at once.
        for (std::uint64_t i = 0; i < lines && out; ++i) {
            std::size_t next = 0;
            bool complete = false;
            std::string_view line = LineAt(bytes, at, &next, &complete);
            at = next;
            // The file's own texts, comma-separated: its numbers are written with "." already.
            buf += std::to_string(from + i + 1);
            // Date, tab, time and tab make 20 characters, and the values start there. A line of
            // another shape gives a row with its number only, so that the rows still match the
            // readings.
            if (line.size() >= 20 && line[10] == '\t') {
                buf += ',';
                buf.append(line.substr(0, 10));
                buf += ',';
                buf.append(line.substr(11, 8));
                std::string_view rest = line.substr(20);
                while (!rest.empty()) {
                    const std::size_t tab = rest.find('\t');
                    buf += ',';
                    buf.append(rest.substr(0, tab));
                    rest = tab == std::string_view::npos ? std::string_view() : rest.substr(tab + 1);
                }
            }
            buf += "\r\n";
            // Written in pieces of a little over 1 MiB, which keeps memory small for millions of
            // readings. The progress moves on, and the part of the file just read is given back,
            // at the same step.
            if (buf.size() > (1 << 20)) {
                out.write(buf.data(), std::streamsize(buf.size()));
                buf.clear();
                job->written = i + 1;
                map->DoneWith(released, at - released);
                released = at;
            }
        }
        out.write(buf.data(), std::streamsize(buf.size()));
        // Closing writes what the stream still holds, so whether all went well is known only after
        // it. done comes last, as the loop below ends on it.
        out.close();
        job->ok = bool(out);
        job->done = true;
    });
    rte::SetWaitCursor(1);
    while (!job->done) {
        // The window goes on answering while the file is written, so it can be closed here. The
        // panel is looked up before each text, and the writer is joined in either case.
        rte::ProcessSystemEvents();
        if (Of(panel))
            SetText(panel, ui::REVIEWP_READING,
                    "Writing the CSV: " + Count(job->written) + " of " + Count(lines) + " readings ...");
    }
    writer.join();
    rte::SetWaitCursor(0);
    if (!Of(panel)) return;
    SetText(panel, ui::REVIEWP_READING, "");
    if (job->ok)
        rte::MessagePopup("INFO!",
                          "The CSV of the view has been written (" + Count(lines) + " readings):\n" + path);
    else
        rte::MessagePopup("ATTENTION!", "The CSV could not be written:\n" + path);
}

// ---------------------------------------------------------------------------------------------
// Callbacks.

int CBF_REVIEWP(int panel, int event, void*, int, int) {
    Review* r = Of(panel);
    if (!r) return 0;
    // Close destroys the Review, so r must not be used for the same event after it.
    if (event == rte::EVENT_CLOSE) Close(panel);
    if (event == rte::EVENT_PANEL_SIZE) {
        PlaceControls(*r);
        if (r->ready) Redraw(*r);
    }
    return 0;
}

int CBF_ReviewChart(int panel, int, int event, void*, int d1, int d2) {
    Review* r = Of(panel);
    if (!r || !r->ready) return 0;
    SensorData* s = Shown(*r);
    if (!s) return 0;
    switch (event) {
    case rte::EVENT_RANGE_REQUEST:
        // The chart gives the new ends in millionths of the present view: 250000 and 750000 ask
        // for its middle half.
        r->view = Requested(r->view, d1 / 1e6, d2 / 1e6, s->Readings());
        ViewChanged(*r);
        if (r->hoverX >= 0) ShowPointer(*r, r->hoverX);
        break;
    case rte::EVENT_RANGE_RESET:
        r->view = WholeRun(s->Readings());
        ViewChanged(*r);
        break;
    case rte::EVENT_RANGE_RESIZE:
        // Another width changes the drawing but not the readings in view, so the statistics stay.
        Redraw(*r);
        break;
    case rte::EVENT_RANGE_HOVER:
    case rte::EVENT_RANGE_CLICK:
        ShowPointer(*r, d1);
        break;
    default:
        break;
    }
    return 0;
}

int CBF_ReviewButton(int panel, int control, int event, void*, int, int) {
    Review* r = Of(panel);
    if (!r || !r->ready || event != rte::EVENT_COMMIT) return 0;
    SensorData* s = Shown(*r);
    if (!s) return 0;
    switch (control) {
    case ui::REVIEWP_WHOLE:
        r->view = WholeRun(s->Readings());
        ViewChanged(*r);
        break;
    case ui::REVIEWP_ZOOMIN:
        // Half the width around the middle; zooming out below doubles it around the same point.
        r->view = Zoomed(r->view, 0.5, 0.5, s->Readings());
        ViewChanged(*r);
        break;
    case ui::REVIEWP_ZOOMOUT:
        r->view = Zoomed(r->view, 2.0, 0.5, s->Readings());
        ViewChanged(*r);
        break;
    case ui::REVIEWP_PDF:
        ExportPdf(*r);
        break;
    case ui::REVIEWP_CSV:
        ExportCsv(*r);
        break;
    default:
        break;
    }
    return 0;
}

int CBF_ReviewSensors(int panel, int, int event, void*, int index, int) {
    Review* r = Of(panel);
    // Choosing the sensor that is shown already does nothing, which keeps its view.
    if (!r || !r->ready || event != rte::EVENT_COMMIT || index == int(r->sensor)) return 0;
    SelectSensor(*r, std::size_t(index), true);
    return 0;
}

int CBF_ReviewEvents(int panel, int, int event, void*, int index, int) {
    Review* r = Of(panel);
    if (!r || !r->ready || event != rte::EVENT_COMMIT || index < 0 || index >= int(r->entries.size()))
        return 0;
    const Entry e = r->entries[std::size_t(index)];
    if (e.sensor != 0) {
        SensorData* s = Shown(*r);
        // The entry's sensor has to be shown first: the positions are those of the shown sensor,
        // and SelectSensor works them out again.
        if (!s || s->Number() != e.sensor)
            for (std::size_t i = 0; i < r->run->Sensors().size(); ++i)
                if (r->run->Sensors()[i]->Number() == e.sensor) SelectSensor(*r, i, false);
    }
    r = Of(panel);
    if (!r || std::size_t(index) >= r->positions.size()) return 0;
    CentreOn(*r, r->positions[std::size_t(index)]);
    return 0;
}

int CBF_ReviewTimer(int panel, int, int event, void*, int, int) {
    Review* r = Of(panel);
    if (!r || event != rte::EVENT_TIMER_TICK) return 0;
    ReapJobs(*r, false);
    if (!r->ready) {
        if (r->loaded) {
            // This tick only fills the window; statistics and following start with the next one.
            BecameReady(*r);
            return 0;
        }
        // Nothing to load gives a total of 0, shown as 0 % without dividing by it.
        const double done = r->total > 0 ? 100.0 * double(r->progress) / double(r->total) : 0.0;
        SetText(panel, ui::REVIEWP_VIEW, "Reading the run's files ... " + Fixed(done, 0) + " %");
        return 0;
    }
    UpdateStatistics(*r);
    if (!r->run->Ended() && rte::Timer() - r->lastFollow >= kFollowSeconds) {
        r->lastFollow = rte::Timer();
        Follow(*r);
    }
    return 0;
}

} // namespace

void RegisterReviewCallbacks() {
    rte::RegisterPanelCallback("CBF_REVIEWP", CBF_REVIEWP);
    rte::RegisterCtrlCallback("CBF_ReviewChart", CBF_ReviewChart);
    rte::RegisterCtrlCallback("CBF_ReviewButton", CBF_ReviewButton);
    rte::RegisterCtrlCallback("CBF_ReviewSensors", CBF_ReviewSensors);
    rte::RegisterCtrlCallback("CBF_ReviewEvents", CBF_ReviewEvents);
    rte::RegisterCtrlCallback("CBF_ReviewTimer", CBF_ReviewTimer);
}

int OpenReview(const std::string& path, bool standalone) {
    const int panel = rte::LoadPanel(0, ui::kReviewPanelFile, ui::REVIEWP_RES);
    // A negative number is passed on to the caller as the sign of failure, and no Review is made.
    if (panel < 0) {
        std::fprintf(stderr, "KALORIX Monitoring: %s\n", rte::LastLoadError().c_str());
        return panel;
    }
    auto r = std::make_unique<Review>();
    r->panel = panel;
    r->standalone = standalone;
    // Stays valid after the pointer has moved into the map, as the object itself does not move.
    Review& rv = *r;
    Reviews()[panel] = std::move(r);
    rv.run = std::make_unique<RunData>(path);
    rv.total = rv.run->BytesToLoad();
    PlaceControls(rv);
    // A first picture from what is known before the data lines are read; BecameReady fills it in
    // again.
    ShowRunTitle(rv);
    FillSensors(rv);
    FillEvents(rv);
    SetText(panel, ui::REVIEWP_VIEW, "Reading the run's files ...");
    rte::DisplayPanel(panel);
    // Both cores read; at a low priority, so the recording going on beside is not held up.
    rv.loader = std::thread([&rv] {
        rv.run->Load(2, &rv.cancel, &rv.progress, true);
        rv.loaded = true;
    });
    rte::SetCtrlAttribute(panel, ui::REVIEWP_TIMER, rte::ATTR_ENABLED, 1);
    return panel;
}

void ChooseRunToReview(const std::string& directory) {
    std::string path;
    const int chosen =
        rte::FileSelectPopup(directory, "", "*.dat;*.log;*.csv;*.*",
                             "Review a recorded run: choose one of its files (a data file, its "
                             "_events.log or its _Run statistics.csv)",
                             rte::VAL_LOAD_BUTTON, 0, 0, 1, 0, &path);
    if (chosen <= 0 || path.empty()) return;
    OpenReview(path, false);
}

void CloseAllReviews() {
    std::vector<int> panels;
    // The panel numbers are collected first, because Close erases from the map, which must not
    // happen while a loop walks over it.
    for (const auto& [p, r] : Reviews())
        panels.push_back(p);
    for (int p : panels)
        Close(p);
}

int ReviewCount() {
    return int(Reviews().size());
}

bool ReviewReady(int panel) {
    const Review* r = Of(panel);
    return r && r->ready;
}

bool WaitUntilReady(int panel, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // Does the timer's part itself, so it does not depend on a tick. The panel is looked up again
    // after each round of events, and a window closed meanwhile gives false.
    while (Of(panel) && !Of(panel)->ready) {
        if (std::chrono::steady_clock::now() > end) return false;
        if (Of(panel)->loaded) {
            BecameReady(*Of(panel));
            break;
        }
        rte::ProcessSystemEvents();
    }
    return Of(panel) && Of(panel)->ready;
}

bool WaitForStatistics(int panel, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (Review* r = Of(panel)) {
        // Set in each round, so that a view changed while waiting is also counted without the
        // delay.
        r->viewChanged = -1e9;
        UpdateStatistics(*r);
        if (r->statsShown) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        rte::ProcessSystemEvents();
    }
    return false;
}

ViewRange ReviewView(int panel) {
    const Review* r = Of(panel);
    // A panel without a review gives a default range instead of an error.
    return r ? r->view : ViewRange{};
}

int ReviewSensor(int panel) {
    Review* r = Of(panel);
    SensorData* s = r ? Shown(*r) : nullptr;
    // 0 means that there is no sensor to show; the list's entries use 0 for the run as a whole.
    return s ? s->Number() : 0;
}

std::uint64_t ReviewReadings(int panel) {
    Review* r = Of(panel);
    SensorData* s = r ? Shown(*r) : nullptr;
    return s ? s->Readings() : 0;
}

void FollowNow(int panel) {
    // Follows at once, without waiting for kFollowSeconds, but not before loading has finished.
    if (Review* r = Of(panel); r && r->ready) Follow(*r);
}

} // namespace review
