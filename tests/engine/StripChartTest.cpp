// The strip chart: its axis and decimation maths, its sample rings and what it paints.

#include "engine/ChartScale.h"
#include "engine/Engine.h"
#include "engine/StripChartWidget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTabWidget>
#include <QWindow>

#include <cmath>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

using namespace rte;
using rte::detail::StripChartWidget;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One application object for the whole test program, whichever test file gets there first:
// another suite may have started the engine already, and Qt allows only one. The engine's own
// start-up makes it, so that the charts look here as they do in the program.
class QtAppEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        if (QApplication::instance()) return;
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        ASSERT_EQ(rte::InitEngine(0, nullptr), 1);
    }
};
[[maybe_unused]] ::testing::Environment* const kQtEnv =
    ::testing::AddGlobalTestEnvironment(new QtAppEnvironment);

// ---------------------------------------------------------------------------------------------
// Axis ticks

struct TickCase {
    const char* name;
    double lo, hi;
    int maxTicks;
    double min, max, step, first;
    int count, decimals;
};
// Test names show the case, not its bytes.
void PrintTo(const TickCase& c, std::ostream* os) {
    *os << c.name;
}

class NiceTicks : public ::testing::TestWithParam<TickCase> {};

TEST_P(NiceTicks, StepCountAndDecimals) {
    const TickCase& c = GetParam();
    const chart::AxisTicks t = chart::niceTicks(c.lo, c.hi, c.maxTicks);
    EXPECT_DOUBLE_EQ(t.min, c.min);
    EXPECT_DOUBLE_EQ(t.max, c.max);
    EXPECT_DOUBLE_EQ(t.step, c.step);
    EXPECT_NEAR(t.first, c.first, 1e-12 * std::max(1.0, std::fabs(c.first)));
    EXPECT_EQ(t.count, c.count);
    EXPECT_EQ(t.decimals, c.decimals);
    // Every tick lies on the axis.
    for (int i = 0; i < t.count; ++i) {
        EXPECT_GE(t.at(i), t.min - 1e-9 * t.step) << i;
        EXPECT_LE(t.at(i), t.max + 1e-9 * t.step) << i;
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, NiceTicks,
    ::testing::Values(
        //        name                   lo     hi     max   min    max    step    first count dec
        TickCase{"Unit",                 -1,    1,     5,    -1,    1,     0.5,    -1,   5,    1},
        TickCase{"ZeroToTen",            0,     10,    6,    0,     10,    2,      0,    6,    0},
        // 0.3 / 0.1 is 2.9999999999999996: must still give a tick at 0.3.
        TickCase{"DecimalEnds",          0.3,   0.9,   7,    0.3,   0.9,   0.1,    0.3,  7,    1},
        TickCase{"TicksInsideOddRange",  0.3,   1.7,   5,    0.3,   1.7,   0.5,    0.5,  3,    1},
        TickCase{"Negative",             -7.3,  -2.1,  6,    -7.3,  -2.1,  1,      -7,   5,    0},
        TickCase{"Swapped",              10,    0,     6,    0,     10,    2,      0,    6,    0},
        TickCase{"Small",                0,     0.001, 6,    0,     0.001, 0.0002, 0,    6,    4},
        TickCase{"Large",                0,     1e6,   6,    0,     1e6,   2e5,    0,    6,    0},
        TickCase{"MaxTicksCapped",       0,     10,    100,  0,     10,    1,      0,    11,   0},
        TickCase{"MaxTicksAtLeastTwo",   0,     10,    0,    0,     10,    10,     0,    2,    0},
        // An empty or unusable range still gets a readable axis.
        TickCase{"FlatZero",             0,     0,     5,    -1,    1,     0.5,    -1,   5,    1},
        TickCase{"FlatFifty",            50,    50,    5,    49,    51,    0.5,    49,   5,    1},
        TickCase{"NotANumber",           kNaN,  3,     5,    -1,    1,     0.5,    -1,   5,    1},
        TickCase{"Infinite",             -kInf, kInf,  5,    -1,    1,     0.5,    -1,   5,    1}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(NiceTicks, TickZeroIsExactlyZero) {
    const chart::AxisTicks t = chart::niceTicks(-0.3, 0.3, 7);
    bool sawZero = false;
    for (int i = 0; i < t.count; ++i) {
        if (std::fabs(t.at(i)) < t.step / 2) {
            EXPECT_EQ(t.at(i), 0.0); // not -5.5e-17, which prints as "-0.0"
            sawZero = true;
        }
    }
    EXPECT_TRUE(sawZero);
}

// ---------------------------------------------------------------------------------------------
// Autoscale

struct ScaleCase {
    const char* name;
    std::vector<double> data;
    double min, max;
};
// Test names show the case, not its bytes.
void PrintTo(const ScaleCase& c, std::ostream* os) {
    *os << c.name;
}

class Autoscale : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(Autoscale, RangeWithHeadroomAndMinimumSpan) {
    const ScaleCase& c = GetParam();
    chart::DataRange r;
    chart::extendRange(r, c.data.data(), static_cast<int>(c.data.size()));
    const chart::YRange y = chart::autoscaleRange(r);
    EXPECT_NEAR(y.min, c.min, 1e-9);
    EXPECT_NEAR(y.max, c.max, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Autoscale,
    ::testing::Values(ScaleCase{"NoData", {}, -1, 1}, ScaleCase{"FlatZero", {0, 0, 0}, -1, 1},
                      ScaleCase{"FlatFifty", {50, 50}, 49, 51},
                      ScaleCase{"FlatLargeNegative", {-2000, -2000}, -2020, -1980},
                      // Noise in the last digits is not blown up to fill the chart.
                      ScaleCase{"AlmostFlat", {50, 50.0001}, 49.00005, 51.00005},
                      ScaleCase{"Headroom", {0, 10, 4}, -0.5, 10.5},
                      ScaleCase{"NegativeData", {-3, -1}, -3.1, -0.9},
                      ScaleCase{"NaNAndInfinityIgnored", {kNaN, 2, kInf, 4, -kInf, kNaN}, 1.9, 4.1},
                      ScaleCase{"OnlyNaN", {kNaN, kNaN}, -1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Decimation

// The expected extent of one column, in the order of chart::ColumnExtent.
struct Column {
    double first, min, max, last;
    int samples, finite;
};

struct DecimateCase {
    const char* name;
    std::vector<double> data; // count = data.size()
    int slotCount, columnCount;
    int used;
    std::vector<Column> expected; // columns 0 .. expected.size()-1
};
// Test names show the case, not its bytes.
void PrintTo(const DecimateCase& c, std::ostream* os) {
    *os << c.name;
}

class Decimate : public ::testing::TestWithParam<DecimateCase> {};

TEST_P(Decimate, MinMaxPerColumn) {
    const DecimateCase& c = GetParam();
    std::vector<chart::ColumnExtent> cols(static_cast<size_t>(c.columnCount));
    chart::resetColumns(cols.data(), c.columnCount);
    const int used = chart::decimateMinMax(c.data.data(), static_cast<int>(c.data.size()), 0, c.slotCount,
                                           cols.data(), c.columnCount);
    EXPECT_EQ(used, c.used);
    for (size_t i = 0; i < c.expected.size(); ++i) {
        const Column& e = c.expected[i];
        const chart::ColumnExtent& a = cols[i];
        EXPECT_EQ(a.samples, e.samples) << "column " << i;
        EXPECT_EQ(a.finite, e.finite) << "column " << i;
        if (e.finite == 0) continue;
        EXPECT_EQ(a.first, e.first) << "column " << i;
        EXPECT_EQ(a.min, e.min) << "column " << i;
        EXPECT_EQ(a.max, e.max) << "column " << i;
        EXPECT_EQ(a.last, e.last) << "column " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Decimate,
    ::testing::Values(
        DecimateCase{"SamplesEqualColumns",
                     {1, 2, 3, 4, 5},
                     5,
                     5,
                     5,
                     {{1, 1, 1, 1, 1, 1},
                      {2, 2, 2, 2, 1, 1},
                      {3, 3, 3, 3, 1, 1},
                      {4, 4, 4, 4, 1, 1},
                      {5, 5, 5, 5, 1, 1}}},
        // 10 slots on 5 columns: two samples per column.
        DecimateCase{"MoreSamplesThanColumns",
                     {3, 1, 2, 5, 4, 0, 9, 7, 8, 6},
                     10,
                     5,
                     5,
                     {{3, 1, 3, 1, 2, 2},
                      {2, 2, 5, 5, 2, 2},
                      {4, 0, 4, 0, 2, 2},
                      {9, 7, 9, 7, 2, 2},
                      {8, 6, 8, 6, 2, 2}}},
        // 7 slots on 3 columns: shares of 3, 2 and 2, the newest sample on the last column.
        DecimateCase{"UnevenShare",
                     {1, 2, 3, 4, 5, 6, 7},
                     7,
                     3,
                     3,
                     {{1, 1, 3, 3, 3, 3}, {4, 4, 5, 5, 2, 2}, {6, 6, 7, 7, 2, 2}}},
        // First slot on the first column, last slot on the last: columns between stay empty.
        DecimateCase{"FewerSamplesThanColumns",
                     {7, 8, 9},
                     3,
                     5,
                     5,
                     {{7, 7, 7, 7, 1, 1},
                      {0, 0, 0, 0, 0, 0},
                      {8, 8, 8, 8, 1, 1},
                      {0, 0, 0, 0, 0, 0},
                      {9, 9, 9, 9, 1, 1}}},
        // A screen not yet full uses only the columns of the slots it has.
        DecimateCase{"PartlyFilledScreen", {4, 6}, 10, 5, 1, {{4, 4, 6, 6, 2, 2}, {0, 0, 0, 0, 0, 0}}},
        DecimateCase{"NaNSkippedInColumn",
                     {kNaN, 5, kNaN, 2, kInf, kNaN},
                     6,
                     2,
                     2,
                     {{5, 5, 5, 5, 3, 1}, {2, 2, 2, 2, 3, 1}}},
        DecimateCase{
            "ColumnOfOnlyNaN", {1, 1, kNaN, kNaN}, 4, 2, 2, {{1, 1, 1, 1, 2, 2}, {0, 0, 0, 0, 2, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The chart folds a ring buffer in two pieces; that must equal one pass over the whole series.
TEST(Decimate, ChainedPiecesEqualOnePass) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> dist(-100, 100);
    std::vector<double> data(1000);
    for (double& v : data)
        v = dist(rng);
    data[500] = kNaN;
    const int w = 330;
    std::vector<chart::ColumnExtent> whole(w), pieces(w);
    chart::resetColumns(whole.data(), w);
    chart::resetColumns(pieces.data(), w);
    const int usedWhole = chart::decimateMinMax(data.data(), 1000, 0, 1000, whole.data(), w);
    chart::decimateMinMax(data.data(), 637, 0, 1000, pieces.data(), w);
    const int usedPieces = chart::decimateMinMax(data.data() + 637, 363, 637, 1000, pieces.data(), w);
    EXPECT_EQ(usedWhole, w);
    EXPECT_EQ(usedPieces, w);
    int total = 0;
    for (int c = 0; c < w; ++c) {
        EXPECT_EQ(whole[c].samples, pieces[c].samples) << c;
        EXPECT_EQ(whole[c].first, pieces[c].first) << c;
        EXPECT_EQ(whole[c].min, pieces[c].min) << c;
        EXPECT_EQ(whole[c].max, pieces[c].max) << c;
        EXPECT_EQ(whole[c].last, pieces[c].last) << c;
        total += whole[c].samples;
    }
    EXPECT_EQ(total, 1000); // every sample lands in exactly one column
}

TEST(Decimate, RefusesOutOfRangeInput) {
    std::vector<chart::ColumnExtent> cols(4);
    chart::resetColumns(cols.data(), 4);
    const double data[3] = {1, 2, 3};
    EXPECT_EQ(chart::decimateMinMax(data, 3, 5, 5, cols.data(), 4), 0);  // first slot past the end
    EXPECT_EQ(chart::decimateMinMax(data, 3, -1, 5, cols.data(), 4), 0); // negative first slot
    EXPECT_EQ(chart::decimateMinMax(nullptr, 3, 0, 5, cols.data(), 4), 0);
    // More samples than slots left: the excess is not folded onto the last column.
    EXPECT_EQ(chart::decimateMinMax(data, 3, 3, 5, cols.data(), 4), 4);
    EXPECT_EQ(cols[2].samples + cols[3].samples, 2);
    EXPECT_EQ(cols[3].last, 2);
}

// ---------------------------------------------------------------------------------------------
// The widget

class StripChart : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_NE(QApplication::instance(), nullptr); }

    static std::vector<double> trace(const StripChartWidget& w, int t) {
        std::vector<double> v;
        for (int i = 0; i < w.sampleCount(); ++i)
            v.push_back(w.sampleAt(t, i));
        return v;
    }

    // Processes events until `done` or a deadline; true if done.
    template <typename F> static bool waitFor(F done) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }
};

using V = std::vector<double>;

TEST_F(StripChart, RingDropsOldestSampleWhenFull) {
    StripChartWidget w(nullptr, 2, 3);
    const double first[] = {1, 10, 2, 20, 3, 30};
    w.plot(first, 6);
    EXPECT_EQ(trace(w, 1), (V{1, 2, 3}));
    EXPECT_EQ(trace(w, 2), (V{10, 20, 30}));
    const double next[] = {4, 40};
    w.plot(next, 2);
    EXPECT_EQ(trace(w, 1), (V{2, 3, 4}));
    EXPECT_EQ(trace(w, 2), (V{20, 30, 40}));
}

TEST_F(StripChart, PartialSampleCarriesOverToNextCall) {
    StripChartWidget w(nullptr, 3, 10);
    const double a[] = {1, 10, 100, 2}; // one sample and a third
    const double b[] = {20};
    const double c[] = {200, 3, 30, 300};
    w.plot(a, 4);
    EXPECT_EQ(w.sampleCount(), 1);
    w.plot(b, 1);
    EXPECT_EQ(w.sampleCount(), 1);
    w.plot(c, 4);
    EXPECT_EQ(trace(w, 1), (V{1, 2, 3}));
    EXPECT_EQ(trace(w, 2), (V{10, 20, 30}));
    EXPECT_EQ(trace(w, 3), (V{100, 200, 300}));
}

TEST_F(StripChart, ClearDropsSamplesAndPartialSample) {
    StripChartWidget w(nullptr, 2, 5);
    const double a[] = {1, 10, 2};
    w.plot(a, 3);
    w.clear();
    EXPECT_EQ(w.sampleCount(), 0);
    const double b[] = {5, 50};
    w.plot(b, 2);
    EXPECT_EQ(trace(w, 1), (V{5}));
    EXPECT_EQ(trace(w, 2), (V{50}));
}

// The program empties a chart and plots its whole history on every reading, so the history may
// be longer than the screen: the chart then shows its newest samples.
TEST_F(StripChart, ClearAndReplotHistoryShowsNewestScreen) {
    StripChartWidget w(nullptr, 2, 4);
    std::vector<double> history;
    for (int s = 0; s < 6; ++s)
        history.insert(history.end(), {double(s), double(-s)});
    for (int reading = 0; reading < 3; ++reading) {
        w.clear();
        w.plot(history.data(), static_cast<int>(history.size()));
        EXPECT_EQ(trace(w, 1), (V{2, 3, 4, 5}));
        EXPECT_EQ(trace(w, 2), (V{-2, -3, -4, -5}));
    }
    // An odd point count: the dangling half sample waits for its partner.
    w.clear();
    w.plot(history.data(), 5);
    EXPECT_EQ(trace(w, 1), (V{0, 1}));
    const double rest[] = {-2};
    w.plot(rest, 1);
    EXPECT_EQ(trace(w, 1), (V{0, 1, 2}));
    EXPECT_EQ(trace(w, 2), (V{0, -1, -2}));
}

TEST_F(StripChart, ChangingPointsPerScreenKeepsNewestSamples) {
    StripChartWidget w(nullptr, 1, 5);
    const double d[] = {1, 2, 3, 4, 5, 6, 7};
    w.plot(d, 7);
    w.setPointsPerScreen(3);
    EXPECT_EQ(trace(w, 1), (V{5, 6, 7}));
    w.setPointsPerScreen(6);
    const double more[] = {8};
    w.plot(more, 1);
    EXPECT_EQ(trace(w, 1), (V{5, 6, 7, 8}));
    EXPECT_EQ(w.pointsPerScreen(), 6);
}

TEST_F(StripChart, AutoscaleIgnoresNaNAndHiddenTraces) {
    StripChartWidget w(nullptr, 2, 10);
    w.resize(330, 140);
    const double d[] = {1, 1000, kNaN, 1000, 3, kInf, 2, 1000};
    w.plot(d, 8);
    w.setTraceVisible(2, false);
    chart::AxisTicks ax = w.yAxis();
    EXPECT_NEAR(ax.min, 0.9, 1e-9);
    EXPECT_NEAR(ax.max, 3.1, 1e-9);
    EXPECT_LE(ax.count, chart::kMaxTicks);
    EXPECT_GE(ax.count, 2);
    // Painting a trace with gaps must work as well.
    EXPECT_FALSE(w.grab().isNull());

    w.setYRange(-5, 5);
    ax = w.yAxis();
    EXPECT_EQ(ax.min, -5);
    EXPECT_EQ(ax.max, 5);
    w.setAutoscale(true);
    EXPECT_NEAR(w.yAxis().max, 3.1, 1e-9);
}

// ---------------------------------------------------------------------------------------------
// Rendering

struct PixelCounts {
    int reddish = 0; // the mark's tint
    int white = 0;
    int traceColoured = 0;
    int total = 0;
};

PixelCounts countPixels(const QImage& img, const QRect& area, const QColor& traceColor) {
    PixelCounts n;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = img.pixelColor(x, y);
            ++n.total;
            if (c.red() > 230 && c.green() < 220 && c.blue() < 220 && c.green() > 150) ++n.reddish;
            if (c.red() > 245 && c.green() > 245 && c.blue() > 245) ++n.white;
            if (c == traceColor) ++n.traceColoured;
        }
    }
    return n;
}

TEST_F(StripChart, ToleranceMarkShowsAndClearsWithTracesReadable) {
    StripChartWidget w(nullptr, 2, 100);
    w.resize(330, 140);
    const QColor blue(0x10, 0x20, 0x90);
    w.setTraceColor(1, blue);
    std::vector<double> d;
    for (int i = 0; i < 100; ++i)
        d.insert(d.end(), {std::sin(i / 10.0), 0.5});
    w.plot(d.data(), static_cast<int>(d.size()));

    w.setPlotBackground(QColor(0xFF, 0, 0));
    EXPECT_TRUE(w.plotBackgroundMarked());
    QImage img = w.grab().toImage();
    const QRect area = w.plotArea();
    ASSERT_TRUE(QRect(QPoint(0, 0), img.size()).contains(area.adjusted(-2, -2, 2, 2)));
    PixelCounts n = countPixels(img, area, blue);
    EXPECT_GT(n.reddish, n.total * 8 / 10) << "plot area not tinted";
    EXPECT_GT(n.traceColoured, 100) << "trace hidden by the mark";
    const QColor frame = img.pixelColor(area.left() - 1, area.center().y());
    EXPECT_EQ(frame, QColor(0xFF, 0, 0));

    w.clearPlotBackground();
    EXPECT_FALSE(w.plotBackgroundMarked());
    img = w.grab().toImage();
    n = countPixels(img, area, blue);
    EXPECT_EQ(n.reddish, 0);
    EXPECT_GT(n.white, n.total * 8 / 10);
    EXPECT_GT(n.traceColoured, 100);
    EXPECT_NE(img.pixelColor(area.left() - 1, area.center().y()), QColor(0xFF, 0, 0));
}

TEST_F(StripChart, OffScaleSamplesPinnedToEdge) {
    StripChartWidget w(nullptr, 1, 10);
    w.resize(330, 140);
    const QColor c(0x10, 0x20, 0x90);
    w.setTraceColor(1, c);
    w.setYRange(0, 1);
    std::vector<double> d(10, 5.0);
    w.plot(d.data(), 10);
    const QImage img = w.grab().toImage();
    const QRect area = w.plotArea();
    int onTopRow = 0;
    for (int x = area.left(); x <= area.right(); ++x)
        onTopRow += img.pixelColor(x, area.top()) == c;
    EXPECT_GT(onTopRow, area.width() * 9 / 10);
}

TEST_F(StripChart, HiddenChartDoesNotPaint) {
    QWidget window;
    window.resize(400, 200);
    auto* w = new StripChartWidget(&window, 3, 1000);
    w->setGeometry(10, 10, 330, 140);
    std::vector<double> d(3000, 1.0);

    // Shown: a plot leads to a paint, which also proves this check can see paints at all.
    window.show();
    ASSERT_TRUE(waitFor([&] { return w->paintCount() > 0; }));
    quint64 before = w->paintCount();
    w->plot(d.data(), 3000);
    EXPECT_TRUE(waitFor([&] { return w->paintCount() > before; }));

    w->hide();
    QApplication::processEvents();
    before = w->paintCount();
    for (int i = 0; i < 50; ++i)
        w->plot(d.data(), 3000);
    QApplication::processEvents();
    QApplication::sendPostedEvents();
    QApplication::processEvents();
    EXPECT_EQ(w->paintCount(), before);
    EXPECT_EQ(w->sampleCount(), 1000);
}

// A sensor can deliver over a thousand readings a second, with the event loop run between them;
// the chart must not repaint on every one, yet must show the last one.
TEST_F(StripChart, BurstOfReadingsRepaintsCoalescedAndShowsTheLast) {
    StripChartWidget w(nullptr, 3, 1000);
    w.resize(330, 140);
    w.show();
    ASSERT_TRUE(waitFor([&] { return w.paintCount() > 0; }));
    std::vector<double> d(3000, 1.0);
    const quint64 before = w.paintCount();
    QElapsedTimer timer;
    timer.start();
    int readings = 0;
    while (timer.elapsed() < 150) {
        w.clear();
        w.plot(d.data(), 3000);
        QApplication::processEvents();
        ++readings;
    }
    const qint64 elapsed = timer.elapsed();
    const quint64 paints = w.paintCount() - before;
    EXPECT_LE(paints, static_cast<quint64>(elapsed / w.minRepaintInterval() + 2)) << readings << " readings";

    // The newest reading still reaches the screen.
    const quint64 afterBurst = w.paintCount();
    w.plot(d.data(), 3);
    EXPECT_TRUE(waitFor([&] { return w.paintCount() > afterBurst; }));
}

// An opaque chart (on a tab page, as in the program) keeps what surrounds its plot area in a
// picture; every change that shows there (the axis after new data, a legend, the mark, a trace's
// colour or style, the size) must make it anew: the chart looks as one painted from scratch.
TEST_F(StripChart, KeptFrameAxisAndLegendFollowEveryChange) {
    QTabWidget tabs;
    tabs.resize(420, 240);
    auto* page = new QWidget;
    tabs.addTab(page, "Sensor 1");
    auto* w = new StripChartWidget(page, 2, 200);
    w->setGeometry(10, 10, 330, 140);
    tabs.show();
    ASSERT_TRUE(waitFor([&] { return w->paintCount() > 0; }));

    auto plot = [&](double level) {
        std::vector<double> d;
        for (int i = 0; i < 200; ++i)
            d.insert(d.end(), {level + std::sin(i / 9.0), level / 2});
        w->plot(d.data(), static_cast<int>(d.size()));
    };
    // Pixels outside the plot area that differ from a chart painted anew (with QPainter).
    auto stale = [&] {
        w->grab(); // a paint that may make the kept picture
        const QImage kept = w->grab().toImage();
        w->setDirectPlot(false);
        const QImage fresh = w->grab().toImage();
        w->setDirectPlot(true);
        if (kept.size() != fresh.size()) return -1;
        const QRect area = w->plotArea();
        int n = 0;
        for (int y = 0; y < kept.height(); ++y)
            for (int x = 0; x < kept.width(); ++x)
                n += !area.contains(x, y) && kept.pixel(x, y) != fresh.pixel(x, y);
        return n;
    };

    plot(1.0);
    EXPECT_EQ(stale(), 0);
    plot(50.0); // another axis
    EXPECT_EQ(stale(), 0);
    w->setTraceLabel(1, "dE");
    w->setTraceLabel(2, "Tolerance");
    EXPECT_EQ(stale(), 0);
    w->setTraceColor(1, QColor(0xA0, 0x28, 0x9A));
    EXPECT_EQ(stale(), 0);
    w->setTraceStyle(2, Qt::DashLine);
    EXPECT_EQ(stale(), 0);
    w->setPlotBackground(QColor(0xFF, 0, 0));
    EXPECT_EQ(stale(), 0);
    EXPECT_EQ(w->grab().toImage().pixelColor(w->plotArea().left() - 1, w->plotArea().center().y()),
              QColor(0xFF, 0, 0));
    w->clearPlotBackground();
    EXPECT_EQ(stale(), 0);
    w->setTraceVisible(2, false);
    EXPECT_EQ(stale(), 0);
    w->setYRange(-3, 3);
    EXPECT_EQ(stale(), 0);
    w->setGeometry(10, 10, 360, 150);
    EXPECT_EQ(stale(), 0);
}

// A chart on a page of a tab widget (the program's sensor panels) repaints alone: each of its
// repaints used to repaint the tab widget's pane behind it first, as the chart was not opaque. What
// shows around its plot area is still the pane, on the screen too, also after a resize.
TEST_F(StripChart, ChartOnATabPageRepaintsWithoutTheTabWidgetAndShowsThePaneAroundIt) {
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++paints;
            return false;
        }
    } tabPaints;
    QTabWidget tabs;
    tabs.resize(420, 240);
    auto* page = new QWidget;
    tabs.addTab(page, "Sensor 1");
    auto* w = new StripChartWidget(page, 3, 1000);
    w->setGeometry(10, 10, 330, 140);
    auto screen = [&] { return tabs.screen()->grabWindow(tabs.winId()).toImage(); };

    // The pane where the chart stands, as the tab widget paints it without the chart.
    w->hide();
    tabs.show();
    ASSERT_TRUE(waitFor([&] { return tabs.windowHandle() && tabs.windowHandle()->isExposed(); }));
    QApplication::processEvents();
    const QImage pane = screen();
    w->show();
    ASSERT_TRUE(waitFor([&] { return w->paintCount() > 0; }));
    tabs.installEventFilter(&tabPaints);

    std::vector<double> d(3000, 1.0);
    for (int round = 0; round < 3; ++round) {
        const quint64 before = w->paintCount();
        w->plot(d.data(), 3000);
        ASSERT_TRUE(waitFor([&] { return w->paintCount() > before; }));
    }
    EXPECT_EQ(tabPaints.paints, 0) << "the tab widget repainted with the chart";

    // The chart's top left corner lies outside its plot area and axis: the pane shows there.
    const QImage shown = screen();
    const QPoint corner = w->mapTo(&tabs, QPoint(1, 1));
    EXPECT_EQ(QColor(shown.pixel(corner)).name(), QColor(pane.pixel(corner)).name());

    // Made larger, the chart shows the pane in its new corner as well.
    w->setGeometry(20, 20, 360, 150);
    const quint64 before = w->paintCount();
    ASSERT_TRUE(waitFor([&] { return w->paintCount() > before; }));
    QApplication::processEvents();
    const QPoint moved = w->mapTo(&tabs, QPoint(w->width() - 2, 1));
    EXPECT_EQ(QColor(screen().pixel(moved)).name(), QColor(pane.pixel(moved)).name());
}

// On screen the chart draws its plot area itself, pixel by pixel, instead of through QPainter. It
// must show what QPainter showed: every column's extent (so a one-sample spike and the newest
// sample stay visible), gaps at unplottable values, the dashed limit line, the grid and the mark.
// QPainter adds a pixel here and there where lines meet; nothing else may differ.
struct DirectCase {
    const char* name;
    int points;   // per screen
    int samples;  // plotted
    bool dashed2; // trace 2 is a dashed level line
    bool marked;
};

std::ostream& operator<<(std::ostream& os, const DirectCase& c) {
    return os << c.name;
}

class DirectPlot : public ::testing::TestWithParam<DirectCase> {};

TEST_P(DirectPlot, ShowsWhatQPainterShows) {
    const DirectCase& k = GetParam();
    StripChartWidget w(nullptr, 2, k.points);
    w.resize(330, 140);
    const QColor c1(0x1F, 0x4E, 0x9C), c2(0xE0, 0x60, 0x00);
    w.setTraceColor(1, c1);
    w.setTraceColor(2, c2);
    if (k.dashed2) w.setTraceStyle(2, Qt::DashLine);
    if (k.marked) w.setPlotBackground(QColor(0xFF, 0, 0));
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> noise(-0.1, 0.1);
    std::vector<double> d;
    const int spikeAt = k.samples / 3;
    for (int i = 0; i < k.samples; ++i) {
        double v = 0.4 + 0.1 * std::sin(i / 50.0) + noise(rng);
        if (i == spikeAt) v = 2.6;                                            // a one-sample spike
        if (i == k.samples / 2) v = std::numeric_limits<double>::quiet_NaN(); // a gap
        if (i == k.samples - 1) v = 1.7;                                      // the newest sample
        d.insert(d.end(), {v, k.dashed2 ? 1.0 : 0.2 + 0.05 * std::cos(i / 7.0)});
    }
    w.plot(d.data(), static_cast<int>(d.size()));

    w.setDirectPlot(false);
    const QImage painted = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
    w.setDirectPlot(true);
    const QImage direct = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(painted.size(), direct.size());

    // A trace pixel of one picture that the other lacks must have a pixel of that trace next to it
    // there: lines may meet a pixel apart, but no piece of a trace may go missing or move.
    auto near = [](const QImage& img, int x, int y, QRgb c) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (img.valid(x + dx, y + dy) && img.pixel(x + dx, y + dy) == c) return true;
        return false;
    };
    int differ = 0, traced = 0, stray = 0;
    for (int y = 0; y < painted.height(); ++y)
        for (int x = 0; x < painted.width(); ++x) {
            const QRgb a = painted.pixel(x, y), b = direct.pixel(x, y);
            traced += a == c1.rgb() || a == c2.rgb();
            if (a == b) continue;
            ++differ;
            if ((a == c1.rgb() || a == c2.rgb()) && !near(direct, x, y, a)) ++stray;
            if ((b == c1.rgb() || b == c2.rgb()) && !near(painted, x, y, b)) ++stray;
            if (a != c1.rgb() && a != c2.rgb() && b != c1.rgb() && b != c2.rgb()) ++stray; // grid, mark, text
        }
    ASSERT_GT(traced, 100);
    EXPECT_EQ(stray, 0);
    EXPECT_LE(differ, traced / 20) << differ << " of " << traced << " trace pixels differ";

    // The rule written out: slot i of a screen of p points (the oldest sample held in slot 0) on
    // column i * width / p (with fewer points than columns, i * (width - 1) / (p - 1)), value v on
    // row bottom - (v - min) * (height - 1) / span.
    const QRect area = w.plotArea();
    const chart::AxisTicks ax = w.yAxis();
    const int n = std::min(k.samples, k.points);
    auto row = [&](double v) {
        return static_cast<int>(
            std::lround(area.bottom() - (v - ax.min) * (area.height() - 1) / (ax.max - ax.min)));
    };
    auto column = [&](int i) {
        const int w = area.width();
        const int p = k.points;
        return area.left() +
               (p >= w ? static_cast<int>(static_cast<long long>(i) * w / p) : i * (w - 1) / (p - 1));
    };
    const int first = k.samples - n;
    EXPECT_EQ(direct.pixel(column(n - 1), row(1.7)), c1.rgb()) << "newest sample not shown";
    if (spikeAt >= first) {
        EXPECT_EQ(direct.pixel(column(spikeAt - first), row(2.6)), c1.rgb()) << "spike not shown";
    }
}

INSTANTIATE_TEST_SUITE_P(StripChart, DirectPlot,
                         ::testing::Values(DirectCase{"DenseNoisyWithDashedLimit", 1000, 1000, true, false},
                                           DirectCase{"DenseNoisyMarked", 1000, 1500, true, true},
                                           DirectCase{"FewerSamplesThanColumns", 60, 60, false, false},
                                           DirectCase{"PartlyFilledScreen", 1000, 200, false, false},
                                           DirectCase{"TwoSolidTraces", 400, 400, false, false}),
                         [](const ::testing::TestParamInfo<DirectCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
