// Link health of a recording run: the counters' texts, the silence watch and the names of the run's
// files beside the data.
#include "recording/RunReportFormat.h"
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

} // namespace
