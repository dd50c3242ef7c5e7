// Link health of a recording run: the counters' texts, the silence watch and the names of the run's
// files beside the data.
#include "recording/RunReportFormat.h"
#include "sensors/LinkGaps.h"
#include "sensors/LinkHealth.h"

#include <gtest/gtest.h>

namespace {

using sensors::LinkHealth;
using sensors::SilenceWatch;

TEST(LinkHealth, LineNamesEveryCounterAndTheTimeSinceTheLastGoodFrame) {
    LinkHealth h;
    EXPECT_EQ(
        sensors::HealthLine(h, 100.0),
        "good frames 0, bad header CRCs 0, bad payload CRCs 0, bytes skipped 0, time-outs 0, drop-outs 0, "
        "reconnects 0, no good frame yet");
    h = {12, 1, 2, 117, 3, 4, 5, 97.5};
    EXPECT_EQ(
        sensors::HealthLine(h, 100.0),
        "good frames 12, bad header CRCs 1, bad payload CRCs 2, bytes skipped 117, time-outs 3, drop-outs 4, "
        "reconnects 5, last good frame 2.5 s ago");
    EXPECT_EQ(sensors::HealthLines(h, 100.0).find("good frames 12\nbad header CRCs 1\n"), 0u);
}

TEST(LinkHealth, Durations) {
    const std::pair<double, const char*> cases[] = {{0.0, "0.0 s"},      {2.04, "2.0 s"},     {12.9, "12 s"},
                                                    {250, "4 min 10 s"}, {7500, "2 h 5 min"}, {-1, "0.0 s"}};
    for (const auto& [s, text] : cases)
        EXPECT_EQ(sensors::Duration(s), text) << s;
}

// Frames every `period` seconds from t = 0, `count` of them; returns the time of the last.
double Feed(SilenceWatch& w, double period, int count) {
    for (int i = 0; i < count; ++i)
        w.Frame(i * period);
    return (count - 1) * period;
}

TEST(SilenceWatch, SilentAfterTwoSecondsAndTenPeriodsNeverBeforeTheFirstFrame) {
    struct Case {
        double period;
        double silentAfter; // the least time since the last frame that counts as silence
    };
    // Fast senders: 2 s rule; slow ones: ten periods.
    const Case cases[] = {{0.01, 2.0}, {0.1, 2.0}, {0.2, 2.0}, {0.5, 5.0}, {1.0, 10.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.period);
        SilenceWatch w;
        EXPECT_FALSE(w.Silent(1e6)) << "no frame yet: nothing to miss";
        const double last = Feed(w, c.period, 40);
        EXPECT_NEAR(w.Period(), c.period, 1e-9);
        EXPECT_FALSE(w.Silent(last + c.silentAfter - 0.01));
        EXPECT_TRUE(w.Silent(last + c.silentAfter + 0.01));
        // The gap of a silence does not teach the watch a longer period.
        w.Frame(last + 100.0);
        EXPECT_NEAR(w.Period(), c.period, 1e-9);
        EXPECT_FALSE(w.Silent(last + 100.0 + c.silentAfter - 0.01));
    }
}

TEST(SilenceWatch, FramesTakenInTogetherStillGiveTheMeanPeriod) {
    SilenceWatch w;
    // Bursts of four frames every 0.4 s: a frame every 0.1 s on average.
    double t = 0;
    for (int burst = 0; burst < 20; ++burst, t += 0.4)
        for (int k = 0; k < 4; ++k)
            w.Frame(t);
    EXPECT_NEAR(w.Period(), 0.1, 0.06);
}

TEST(SilenceWatch, RestartCountsFromThenAndKeepsThePeriod) {
    SilenceWatch w;
    const double last = Feed(w, 0.5, 10);
    w.Restart(last + 60.0); // a pause, or the sensor back after a drop-out
    EXPECT_FALSE(w.Silent(last + 64.0));
    EXPECT_TRUE(w.Silent(last + 65.1));
    w.Reset();
    EXPECT_FALSE(w.Silent(1e6));
}

TEST(RunFiles, TheRunLogIsNamedLikeTheDataFiles) {
    EXPECT_EQ(recording::RunLogPath("/data/A_B_"), "/data/A_B_events.log");
    EXPECT_EQ(recording::RunLogPath("/runs/batch"), "/runs/batch_events.log");
}

// The readings a gap costs, by the rule: an interval run misses one reading per cycle that went by;
// a triggered run the frame periods that fit into the gap, rounded down, or, for a silence that
// the next frame ended (from one frame to the next), rounded to the nearest less that frame; not
// known without a frame period.
TEST(LinkGaps, ReadingsMissedByTheRule) {
    using sensors::GapKind;
    struct Case {
        const char* name;
        GapKind kind;
        bool interval;
        double period;
        std::uint64_t cycles;
        double seconds;
        bool byFrame;
        std::int64_t missed;
    };
    const Case cases[] = {
        {"drop-out, 8 periods", GapKind::DropOut, false, 0.125, 0, 1.0, false, 8},
        {"drop-out, 9.5 periods", GapKind::DropOut, false, 0.1, 0, 0.95, false, 9},
        {"drop-out shorter than a period", GapKind::DropOut, false, 0.5, 0, 0.3, false, 0},
        {"silence of 24 periods ended by a frame", GapKind::Silence, false, 0.125, 0, 3.0, true, 23},
        {"silence of 29.6 periods ended by a frame", GapKind::Silence, false, 0.1, 0, 2.96, true, 29},
        {"silence of 24.4 periods ended by a frame", GapKind::Silence, false, 0.1, 0, 2.44, true, 23},
        {"silence until the stop", GapKind::Silence, false, 0.125, 0, 3.0, false, 24},
        {"no frame period", GapKind::DropOut, false, 0.0, 0, 5.0, false, -1},
        {"interval run: the cycles", GapKind::DropOut, true, 0.0, 3, 7.3, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sensors::LinkGaps gaps;
        sensors::LinkGap g;
        g.kind = c.kind;
        g.start = 100.0;
        g.readingsBefore = 42;
        g.interval = c.interval;
        g.period = c.period;
        gaps.Begin(g);
        for (std::uint64_t k = 0; k < c.cycles; ++k)
            gaps.CycleMissed();
        EXPECT_TRUE(gaps.Open());
        gaps.End(100.0 + c.seconds, c.byFrame);
        EXPECT_FALSE(gaps.Open());
        ASSERT_EQ(gaps.Kept().size(), 1u);
        EXPECT_EQ(gaps.Kept()[0].Missed(), c.missed);
        EXPECT_EQ(gaps.Kept()[0].readingsBefore, 42u);
        EXPECT_NEAR(gaps.Kept()[0].seconds, c.seconds, 1e-9);
        EXPECT_EQ(gaps.Missed(), c.missed);
        EXPECT_EQ(gaps.DropOuts(), c.kind == GapKind::DropOut ? 1u : 0u);
        EXPECT_EQ(gaps.Silences(), c.kind == GapKind::Silence ? 1u : 0u);
    }
}

// A silence that turns into a drop-out ends where the drop-out begins; the totals count every gap,
// also past those kept one by one, and one gap of unknown cost makes the total unknown.
TEST(LinkGaps, TotalsOfManyGaps) {
    using sensors::GapKind;
    sensors::LinkGaps gaps;
    sensors::LinkGap silence{.kind = GapKind::Silence, .readingsBefore = 10, .start = 10.0, .period = 0.5};
    gaps.Begin(silence);
    sensors::LinkGap drop{.kind = GapKind::DropOut, .readingsBefore = 10, .start = 13.0, .period = 0.5};
    gaps.Begin(drop);
    gaps.End(14.25);
    ASSERT_EQ(gaps.Kept().size(), 2u);
    EXPECT_EQ(gaps.Kept()[0].kind, GapKind::Silence);
    EXPECT_DOUBLE_EQ(gaps.Kept()[0].seconds, 3.0);
    EXPECT_EQ(gaps.Kept()[0].Missed(), 6); // ended by the drop-out, not by a frame: floor(3.0 / 0.5)
    EXPECT_DOUBLE_EQ(gaps.Kept()[1].seconds, 1.25);
    EXPECT_EQ(gaps.Kept()[1].Missed(), 2);
    EXPECT_EQ(gaps.Missed(), 8);
    EXPECT_DOUBLE_EQ(gaps.Seconds(), 4.25);
    gaps.End(20.0); // nothing open: nothing changes
    EXPECT_DOUBLE_EQ(gaps.Seconds(), 4.25);

    for (std::size_t k = 0; k < sensors::LinkGaps::kKept + 3; ++k) {
        gaps.Begin(
            {.kind = GapKind::DropOut, .readingsBefore = 20 + k, .start = 100.0 + double(k), .period = 1.0});
        gaps.End(100.5 + double(k));
    }
    EXPECT_EQ(gaps.Kept().size(), sensors::LinkGaps::kKept);
    EXPECT_EQ(gaps.DropOuts(), 1u + sensors::LinkGaps::kKept + 3);
    EXPECT_EQ(gaps.Silences(), 1u);
    EXPECT_DOUBLE_EQ(gaps.Seconds(), 4.25 + 0.5 * double(sensors::LinkGaps::kKept + 3));
    EXPECT_EQ(gaps.Missed(), 8);

    gaps.Begin({.kind = GapKind::DropOut, .start = 5000.0}); // no frame period
    gaps.End(5001.0);
    EXPECT_EQ(gaps.Missed(), -1);
    EXPECT_EQ(gaps.DropOuts(), 2u + sensors::LinkGaps::kKept + 3);
    gaps.Reset();
    EXPECT_EQ(gaps.DropOuts(), 0u);
    EXPECT_TRUE(gaps.Kept().empty());
    EXPECT_EQ(gaps.Missed(), 0);
}

} // namespace
