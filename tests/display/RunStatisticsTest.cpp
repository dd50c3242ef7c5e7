// Run statistics against values computed independently (two passes in long double), the compact
// delta E history of a whole run, and the run report's statistics file.
#include "display/RunStatistics.h"
#include "recording/RunReportFormat.h"

#include "tests/common/DecimalComma.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

using display::DeltaEHistory;
using display::DeltaERange;
using display::RunStatistics;

namespace {

// Feeds known delta E readings, colours and gaps into the statistics, history and report
// formatters, and compares the results with independently worked figures or exact expected text.
// TwoPass and Feed take the same readings and tolerance, so the reference and the running figures
// can be set side by side. Feed also supplies the statistics objects that the CSV and text tests
// format. The gap tests open and close each gap with Begin and End before formatting it. Each test
// builds its own objects, so no state passes from one to the next.
struct Expected {
    long double mean = 0, sd = 0, min = 0, max = 0;
    std::uint64_t out = 0;
};

// The textbook definitions, computed apart from the code under test.
Expected TwoPass(const std::vector<double>& x, double tolerance) {
    Expected e;
    long double sum = 0;
    // The readings must not be empty: front() seeds both extremes here and is the base of the sum
    // below.
    e.min = e.max = x.front();
    // Summed less the first value: a long double sum of a million values near 1e8 would lose
    // more than the spread itself.
    for (double v : x) {
        sum += static_cast<long double>(v) - x.front();
        e.min = std::min<long double>(e.min, v);
        e.max = std::max<long double>(e.max, v);
        // Strictly above: a reading equal to the tolerance is in.
        if (v > tolerance) ++e.out;
    }
    // Adds back the first value that was taken off each term. For 1, 2, 3, 4 the sum is 0+1+2+3 =
    // 6, so the mean is 1 + 6/4 = 2.5.
    e.mean = x.front() + sum / x.size();
    long double sq = 0;
    for (double v : x)
        sq += (v - e.mean) * (v - e.mean);
    // Sample deviation, divided by n-1. For 1, 2, 3, 4 the squares sum to 5, giving sqrt(5/3) =
    // 1.290994, the SD the CSV test expects. A single reading would divide by zero, so it gets 0
    // here.
    e.sd = x.size() > 1 ? std::sqrt(sq / (x.size() - 1)) : 0;
    return e;
}

// Every reading carries the colour 0, 0, 0 as plain values, not as a hue. That is why the CSV test
// expects colour means of 0.000000 for sensors that have readings.
RunStatistics Feed(const std::vector<double>& x, double tolerance) {
    RunStatistics s;
    const double colour[3] = {0, 0, 0};
    for (double v : x)
        s.Add(v, tolerance, colour, false);
    return s;
}

constexpr double kPi = std::numbers::pi;

std::vector<double> Repeat(double v, int n) {
    return std::vector<double>(std::size_t(n), v);
}

} // namespace

TEST(RunStatistics, MatchIndependentlyComputedValues) {
    std::vector<double> million;
    million.reserve(1000000);
    for (int i = 0; i < 1000000; ++i)
        million.push_back(2.0 + 0.5 * std::sin(i * 0.001) + 0.01 * std::sin(i * 7.3));
    std::vector<double> offsetMillion;
    offsetMillion.reserve(1000000);
    for (int i = 0; i < 1000000; ++i)
        offsetMillion.push_back(1.0e8 + 0.001 * (i % 7));
    // The largest delta E two readings can have: every coordinate from -32768 to 32767.99...
    const double widest = std::sqrt(3.0) * 65536.0;

    // The tolerance belongs to the case because both the out-of-tolerance count and Cpk depend on
    // it. In the 1e8 case it lies between steps: offsets run from 0 to 0.006 and 0.0035 puts
    // 0.004, 0.005 and 0.006 out, three of each seven.
    struct Case {
        const char* what;
        std::vector<double> x;
        double tolerance;
    } cases[] = {
        {"single reading", {0.7}, 1.0},
        {"two readings", {0.25, 0.75}, 1.0},
        {"constant sequence", Repeat(0.5, 1000), 1.0},
        {"small integers", {1, 2, 3, 4}, 5.0},
        {"readings at the tolerance are in, above it out", {1.0, 1.0, 1.0000001, 0.2, 3.0}, 1.0},
        {"tolerance 0 counts every reading above 0", {0.0, 0.0, 0.001, 2.0}, 0.0},
        {"large offset, tiny spread (a sum of squares loses it)", {1e9 + 0.1, 1e9 + 0.2, 1e9 + 0.3}, 1e10},
        {"extreme values", {0.0, widest, 0.0, widest, 1e-12}, 1.0},
        {"one million readings", million, 2.2},
        {"one million readings at an offset of 1e8", offsetMillion, 1e8 + 0.0035},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RunStatistics s = Feed(c.x, c.tolerance);
        const Expected e = TwoPass(c.x, c.tolerance);
        // The error allowed for the mean grows with its size, since doubles are spaced wider
        // there: about 1e-7 for a mean near 1e8, but 1e-15 for means up to 1.
        const double scale = std::max<double>(1.0, std::fabs(double(e.mean)));
        EXPECT_EQ(s.Count(), c.x.size());
        EXPECT_NEAR(s.Mean(), double(e.mean), 1e-15 * scale);
        EXPECT_NEAR(s.StdDev(), double(e.sd), 1e-9 * std::max(1.0, double(e.sd)));
        // Compared exactly, since an extreme is one of the readings and passes through no
        // arithmetic; the long double copy converts back unchanged.
        EXPECT_EQ(s.Min(), double(e.min));
        EXPECT_EQ(s.Max(), double(e.max));
        EXPECT_EQ(s.OutOfTolerance(), e.out);
        EXPECT_NEAR(s.OutOfTolerancePercent(), 100.0 * double(e.out) / double(c.x.size()), 1e-12);
        double cpk = 0;
        // Cpk divides by the deviation, so it has no value for one reading or for a constant
        // sequence. Cpk must then return false rather than give an infinite figure.
        if (c.x.size() < 2 || e.sd == 0) {
            EXPECT_FALSE(s.Cpk(&cpk)) << cpk;
        } else {
            ASSERT_TRUE(s.Cpk(&cpk));
            // One-sided: only the distance up to the tolerance counts, as delta E has no lower
            // limit. For 1, 2, 3, 4 with tolerance 5 it is 2.5 / (3 * 1.290994) = 0.6455.
            const double want = double((c.tolerance - e.mean) / (3 * e.sd));
            EXPECT_NEAR(cpk, want, 1e-7 * std::max(1.0, std::fabs(want)));
        }
    }
}

// Hues have to be averaged as directions. A plain mean of 350, 10 and 20 would be about 126.7,
// while summing sines and cosines gives about 6.7. The 359 and 1 case also rejects a result just
// under 360, because the comparison with 0 does not wrap round.
TEST(RunStatistics, ColourMeansAndHueOnTheCircle) {
    struct Case {
        const char* what;
        std::vector<std::array<double, 3>> colours;
        bool hue;
        std::array<double, 3> mean;
    } cases[] = {
        {"plain means", {{{1, 10, 50}}, {{2, 20, 51}}, {{6, 30, 52}}}, false, {3, 20, 51}},
        {"hue 359 and 1 average to 0", {{{10, 359, 50}}, {{10, 1, 50}}}, true, {10, 0, 50}},
        {"hue 350, 10 and 20",
         {{{5, 350, 40}}, {{5, 10, 40}}, {{5, 20, 40}}},
         true,
         {5,
          std::atan2(std::sin(-10 * kPi / 180) + std::sin(10 * kPi / 180) + std::sin(20 * kPi / 180),
                     std::cos(-10 * kPi / 180) + std::cos(10 * kPi / 180) + std::cos(20 * kPi / 180)) *
              180 / kPi,
          40}},
        {"hue 90 and 180", {{{1, 90, 1}}, {{1, 180, 1}}}, true, {1, 135, 1}},
        {"hue 270 stays in [0, 360)", {{{1, 270, 1}}}, true, {1, 270, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunStatistics s;
        // The delta E and tolerance stay fixed, as only the colour means are checked here.
        for (const auto& col : c.colours)
            s.Add(0.1, 1.0, col.data(), c.hue);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(s.ColourMean(k), c.mean[std::size_t(k)], 1e-9) << "value " << k + 1;
    }
}

TEST(RunStatistics, RestartFromNothing) {
    // With tolerance 0.5 all three readings are out, so the count, the out count, the minimum of 1
    // and the mean of 2 would each show if Reset left them behind.
    RunStatistics s = Feed({1, 2, 3}, 0.5);
    s.Reset();
    EXPECT_EQ(s.Count(), 0u);
    EXPECT_EQ(s.OutOfTolerance(), 0u);
    s.Add(4.0, 5.0, std::array<double, 3>{1, 2, 3}.data(), false);
    EXPECT_EQ(s.Min(), 4.0);
    EXPECT_EQ(s.Max(), 4.0);
    EXPECT_EQ(s.Mean(), 4.0);
    // Three colours of 0 went in before the reset. Had they still counted, this mean would be 3/4
    // = 0.75.
    EXPECT_EQ(s.ColourMean(2), 3.0);
}

TEST(DeltaEHistory, MemoryStaysBoundedOverALongRun) {
    auto h = std::make_unique<DeltaEHistory>();
    // One reading goes in before the size is taken, and the loop starts at 1, so the total is
    // exactly three million.
    h->Add(0.5, 1.0);
    const std::size_t first = h->BytesHeld();
    // Three million readings fill the blocks many times over.
    for (int i = 1; i < 3000000; ++i)
        h->Add(0.5, 1.0);
    EXPECT_EQ(h->BytesHeld(), first);
    // With the memory unchanged, more readings fit only if each block spans more of them: at 512 a
    // block, three million would need 5860 blocks.
    EXPECT_GT(h->ReadingsPerBlock(), 512u);
    // Eight sensors of a 24 h run at 1650 readings/s hold what they hold after three million.
    EXPECT_LT(8 * first, 50u * 1000 * 1000);
    EXPECT_LT(8 * first, 1u * 1000 * 1000) << "much less than the bound, in fact";
}

TEST(DeltaEHistory, ColumnsKeepEverySpikeAndTheTolerance) {
    auto h = std::make_unique<DeltaEHistory>();
    constexpr int kReadings = 1000003; // not a multiple of anything
    constexpr int kSpike = 123457, kDip = 876543, kToleranceStep = 500000;
    for (int i = 0; i < kReadings; ++i) {
        // The ordinary readings stay between 0.9 and 1.1, so the spike of 25 and the dip of 0 are
        // the single highest and lowest values.
        double v = 1.0 + 0.1 * std::sin(i * 0.01);
        if (i == kSpike) v = 25.0;
        if (i == kDip) v = 0.0;
        h->Add(v, i < kToleranceStep ? 2.0 : 3.0);
    }
    EXPECT_EQ(h->Count(), std::uint64_t(kReadings));
    for (int columns : {1, 7, 800, 5000}) {
        SCOPED_TRACE(columns);
        std::vector<DeltaERange> c(static_cast<std::size_t>(columns));
        const int n = h->Columns(columns, c.data());
        // Up to half of kBlocks the caller gets exactly the columns asked for. Beyond that fewer
        // may come back, so callers must use the returned count and not the size of their buffer.
        if (columns <= DeltaEHistory::kBlocks / 2) {
            ASSERT_EQ(n, columns);
        } else {
            ASSERT_GE(n, DeltaEHistory::kBlocks / 2);
            ASSERT_LE(n, std::min(columns, DeltaEHistory::kBlocks));
        }
        // Both start beyond the readings on the wrong side, so the first column replaces them.
        double hi = 0, lo = 100;
        int spikes = 0;
        for (int i = 0; i < n; ++i) {
            hi = std::max(hi, c[std::size_t(i)].max);
            lo = std::min(lo, c[std::size_t(i)].min);
            // Adds 1 for a column that holds the spike. The total must be 1: a reading shared by
            // two neighbouring columns would draw the spike twice.
            spikes += c[std::size_t(i)].max == 25.0;
            EXPECT_LE(c[std::size_t(i)].min, c[std::size_t(i)].max);
        }
        EXPECT_EQ(hi, 25.0);
        EXPECT_EQ(lo, 0.0);
        EXPECT_EQ(spikes, 1);
        // The spike lies about an eighth into the run, the step of the tolerance halfway.
        for (int i = 0; i < n; ++i) {
            if (c[std::size_t(i)].max == 25.0) {
                // Allows one and a half columns plus a little. With 7 columns the spike, at 0.123
                // of the run, falls in column 0, and the difference of 0.123 is within 1.5/7 =
                // 0.214.
                EXPECT_NEAR(double(i) / n, double(kSpike) / kReadings, 1.5 / n + 1e-3);
            }
        }
        // A column that spans the change of tolerance reports the later one. A single column
        // covers the whole run and so gives 3.0; with 7 or more the first column ends well before
        // the step.
        EXPECT_EQ(c.front().tolerance, n == 1 ? 3.0 : 2.0);
        EXPECT_EQ(c[std::size_t(n - 1)].tolerance, 3.0);
    }
}

TEST(DeltaEHistory, ShortRunGivesOneColumnPerReading) {
    DeltaEHistory h;
    std::vector<DeltaERange> c(10);
    EXPECT_EQ(h.Columns(10, c.data()), 0);
    for (double v : {0.5, 1.5, 0.25})
        h.Add(v, 1.0);
    // Ten columns are asked for but three readings make only three; the rest of the buffer is not
    // part of the answer.
    ASSERT_EQ(h.Columns(10, c.data()), 3);
    EXPECT_EQ(c[1].min, 1.5);
    EXPECT_EQ(c[1].max, 1.5);
    h.Reset();
    EXPECT_EQ(h.Columns(10, c.data()), 0);
    EXPECT_EQ(h.Count(), 0u);
}

TEST(RunStatisticsCsv, HeaderAndOneLinePerSensorWithDecimalPointsInAnyLocale) {
    // Stays in scope while the CSV is built. A decimal comma in the output would split one number
    // into two fields.
    kxtest::DecimalComma comma;
    RunStatistics a = Feed({1, 2, 3, 4}, 5.0), empty, one = Feed({0.5}, 1.0);
    // The summaries point at the statistics above, which must outlive them. No gaps are given, so
    // each line ends in four empty fields.
    std::vector<recording::SensorRunSummary> sensors = {
        {1, "Line \"A\", top", 1, {2.5, -3, 50}, 5.0, &a},
        {3, "Empty", 3, {10, 200, 60}, 1.25, &empty},
        {4, "One", 0, {0.3127, 0.329, 80}, 1.0, &one},
    };
    const std::string csv =
        recording::RunStatisticsCsv(sensors, "03-25-2014 14:07:09", "03-25-2014 15:00:00");
    // Quotes inside a name are doubled and the name is quoted, which keeps its comma from starting
    // a new field. The empty sensor still writes its counts as 0 but leaves the other figures
    // blank; the sensor with one reading has a mean and extremes but no SD or Cpk.
    EXPECT_EQ(
        csv, "Sensor,Name,Colour space,Set value 1,Set value 2,Set value 3,Tolerance,Readings,Mean dE,SD dE,"
             "Min dE,Max dE,Out of tolerance,Out of tolerance %,Cpk,Mean value 1,Mean value 2,Mean value 3,"
             "Start,Stop,Drop-outs,Silences,Time away s,Readings missed\r\n"
             "1,\"Line \"\"A\"\", top\",\"L*a*b*\",2.500000,-3.000000,50.000000,5.000000,4,2.500000,1.290994,"
             "1.000000,4.000000,0,0.0000,0.6455,0.000000,0.000000,0.000000,\"03-25-2014 14:07:09\","
             "\"03-25-2014 15:00:00\",,,,\r\n"
             "3,\"Empty\",\"L*C*h*\",10.000000,200.000000,60.000000,1.250000,0,,,,,0,,,,,,"
             "\"03-25-2014 14:07:09\",\"03-25-2014 15:00:00\",,,,\r\n"
             "4,\"One\",\"x y Y\",0.312700,0.329000,80.000000,1.000000,1,0.500000,,0.500000,0.500000,0,"
             "0.0000,,0.000000,0.000000,0.000000,\"03-25-2014 14:07:09\",\"03-25-2014 15:00:00\",,,,\r\n");
}

// The gap columns come after Stop: drop-outs, silences, their seconds (three decimals, "." in any
// locale) and the readings missed, empty when one gap's cost is not known; all four empty for a
// sensor whose gaps are not known at all.
TEST(RunStatisticsCsv, GapColumnsAfterStopEmptyWhereNotKnown) {
    kxtest::DecimalComma comma;
    using sensors::GapKind;
    RunStatistics a = Feed({1, 2}, 5.0);
    sensors::LinkGaps both, unknown, none;
    both.Begin({.kind = GapKind::DropOut, .readingsBefore = 16, .start = 10.0, .period = 0.125});
    both.End(11.0); // 8 periods
    both.Begin({.kind = GapKind::Silence, .readingsBefore = 40, .start = 20.0, .period = 0.125});
    both.End(23.05, true); // 24.4 periods from frame to frame: 24, less the frame that ended it
    // Without a period the readings missed cannot be worked out, though the time away, 3.0 - 0.5 =
    // 2.5 s, still can.
    unknown.Begin({.kind = GapKind::DropOut, .start = 0.5});
    unknown.End(3.0);
    const std::vector<recording::SensorRunSummary> sensors = {
        {1, "A", 1, {0, 0, 50}, 1.0, &a, &both},
        {2, "B", 1, {0, 0, 50}, 1.0, &a, &unknown},
        {3, "C", 1, {0, 0, 50}, 1.0, &a, &none},
        {4, "D", 1, {0, 0, 50}, 1.0, &a, nullptr},
    };
    const std::string csv = recording::RunStatisticsCsv(sensors, "s", "t");
    const std::string header =
        "Sensor,Name,Colour space,Set value 1,Set value 2,Set value 3,Tolerance,Readings,"
        "Mean dE,SD dE,Min dE,Max dE,Out of tolerance,Out of tolerance %,Cpk,Mean value 1,"
        "Mean value 2,Mean value 3,Start,Stop,Drop-outs,Silences,Time away s,"
        "Readings missed\r\n";
    ASSERT_EQ(csv.substr(0, header.size()), header);
    // First sensor: 1 + 3.05 = 4.050 s away and 8 + 23 = 31 missed. An empty set of gaps writes
    // zeros, whereas a null pointer writes blanks.
    const std::string tails[] = {",\"s\",\"t\",1,1,4.050,31\r\n", ",\"s\",\"t\",1,0,2.500,\r\n",
                                 ",\"s\",\"t\",0,0,0.000,0\r\n", ",\"s\",\"t\",,,,\r\n"};
    std::size_t at = header.size();
    for (const std::string& tail : tails) {
        const std::size_t end = csv.find("\r\n", at) + 2;
        const std::string line = csv.substr(at, end - at);
        EXPECT_GE(line.size(), tail.size());
        // Taking the smaller size keeps the subtraction from wrapping below zero when a line is
        // shorter than its tail, which would make substr throw.
        EXPECT_EQ(line.substr(line.size() - std::min(line.size(), tail.size())), tail) << line;
        at = end;
    }
    // Nothing may follow the fourth sensor's line.
    EXPECT_EQ(at, csv.size());
}

// The gap figures of the PDF, the list numbered as on the chart (the first `listed`), and where a
// gap lies across the chart.
TEST(RunReportGaps, TextsListAndChartPositions) {
    using sensors::GapKind;
    // Null means the gaps are not known and gives dashes; the empty LinkGaps below means there
    // were none and gives zeros.
    const recording::GapTexts unknownGaps = recording::FormatGaps(nullptr, 8);
    EXPECT_EQ(unknownGaps.dropouts, "-");
    EXPECT_EQ(unknownGaps.missed, "-");
    EXPECT_EQ(unknownGaps.list, "");
    sensors::LinkGaps gaps;
    const recording::GapTexts none = recording::FormatGaps(&gaps, 8);
    EXPECT_EQ(none.dropouts, "0");
    EXPECT_EQ(none.silences, "0");
    EXPECT_EQ(none.timeAway, "0.0 s");
    EXPECT_EQ(none.missed, "0");
    EXPECT_EQ(none.list, "");

    gaps.Begin({.kind = GapKind::DropOut, .readingsBefore = 16, .start = 10.0, .period = 0.125});
    gaps.End(11.0);
    gaps.Begin({.kind = GapKind::Silence, .readingsBefore = 40, .start = 20.0, .period = 0.125});
    gaps.End(23.0, true);
    recording::GapTexts t = recording::FormatGaps(&gaps, 8);
    EXPECT_EQ(t.dropouts, "1");
    EXPECT_EQ(t.silences, "1");
    EXPECT_EQ(t.timeAway, "4.0 s");
    EXPECT_EQ(t.missed, "about 31");
    EXPECT_EQ(t.list, "Gaps: 1 drop-out after reading 16, 1.0 s, about 8 missed; "
                      "2 silence after reading 40, 3.0 s, about 23 missed.");
    // No period, so this gap's cost is unknown, and that alone turns the total missed into a dash.
    // Time away still adds up: 1 + 3 + 65 = 69 s, shown as 1 min 9 s.
    gaps.Begin({.kind = GapKind::DropOut, .readingsBefore = 50, .start = 30.0});
    gaps.End(95.0);
    t = recording::FormatGaps(&gaps, 2);
    EXPECT_EQ(t.timeAway, "1 min 9 s");
    EXPECT_EQ(t.missed, "-");
    EXPECT_EQ(t.list,
              "Gaps: 1 drop-out after reading 16, 1.0 s, about 8 missed; "
              "2 silence after reading 40, 3.0 s, about 23 missed; and 1 more (the run log has each).");
    t = recording::FormatGaps(&gaps, 3);
    EXPECT_NE(t.list.find("; 3 drop-out after reading 50, 1 min 5 s, readings missed not known."),
              std::string::npos)
        << t.list;

    // Interval runs count cycles: no "about".
    sensors::LinkGaps cycles;
    // No period is given here: the two CycleMissed calls supply the count, so the figure is exact.
    cycles.Begin({.kind = GapKind::DropOut, .readingsBefore = 3, .start = 0.0, .interval = true});
    cycles.CycleMissed();
    cycles.CycleMissed();
    cycles.End(12.0);
    t = recording::FormatGaps(&cycles, 8);
    EXPECT_EQ(t.missed, "2");
    EXPECT_EQ(t.list, "Gaps: 1 drop-out after reading 3, 12 s, 2 missed.");

    // Readings before the gap over the readings of the chart, the columns spanning whole blocks
    // (the last one perhaps part full).
    const struct {
        // With 5001 readings in blocks of 2 the chart has 2501 columns, the last half full, so the
        // end lies at 2500.5 / 2501 and not at 1. A count beyond the readings is held at 1, and a
        // chart without readings gives 0.
        std::uint64_t before, readings, perBlock;
        double at;
    } positions[] = {{0, 10, 1, 0.0},
                     {5, 10, 1, 0.5},
                     {10, 10, 1, 1.0},
                     {16, 52, 1, 16.0 / 52},
                     {99, 10, 1, 1.0},
                     {2500, 5000, 2, 0.5},
                     {5001, 5001, 2, 2500.5 / 2501},
                     {7, 0, 1, 0.0}};
    for (const auto& p : positions) {
        SCOPED_TRACE(std::to_string(p.before) + " of " + std::to_string(p.readings));
        EXPECT_DOUBLE_EQ(recording::GapChartPosition(p.before, p.readings, p.perBlock), p.at);
    }
}

TEST(RunStatisticsTexts, DashWhereAFigureHasNoValue) {
    const std::array<int, 3> digits = {2, 2, 2};
    display::StatisticsTexts none = display::FormatStatistics(RunStatistics(), 2, digits);
    EXPECT_EQ(none.count, "0");
    EXPECT_EQ(none.mean, "-");
    EXPECT_EQ(none.cpk, "-");
    EXPECT_EQ(none.colourMeans[0], "-");
    display::StatisticsTexts one = display::FormatStatistics(Feed({0.5}, 1.0), 2, digits);
    EXPECT_EQ(one.mean, "0.500");
    EXPECT_EQ(one.stdDev, "-");
    EXPECT_EQ(one.cpk, "-");
    // A constant run has a real deviation of 0, which is shown as a number; only Cpk, which would
    // divide by it, gets the dash.
    display::StatisticsTexts flat = display::FormatStatistics(Feed(Repeat(0.5, 10), 1.0), 2, digits);
    EXPECT_EQ(flat.stdDev, "0.000");
    EXPECT_EQ(flat.cpk, "-");
    // Only 4 exceeds 3.5, so one reading of four is out, and Cpk is (3.5 - 2.5) / (3 * 1.290994) =
    // 0.258, rounded to 0.26.
    display::StatisticsTexts four = display::FormatStatistics(Feed({1, 2, 3, 4}, 3.5), 2, digits);
    EXPECT_EQ(four.outCount, "1");
    EXPECT_EQ(four.outPercent, "25.0 %");
    EXPECT_EQ(four.cpk, "0.26");
}

TEST(RunReportPaths, BesideTheDataFilesNamedLikeThem) {
    // This prefix already ends in an underscore and gets no second one; the prefix below has none,
    // so one is put in before the file's name.
    EXPECT_EQ(recording::RunReportPath("/data/A_B_"), "/data/A_B_Run report.pdf");
    EXPECT_EQ(recording::RunStatisticsPath("/runs/batch"), "/runs/batch_Run statistics.csv");
}
