// The alarm rules of the process watch and the alarm states, as tables of events.
#include "process/Watch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using process::AlarmCause;
using process::AlarmChange;
using process::AlarmInput;
using process::AlarmKind;
using process::AlarmState;

struct Seen {
    int sensor;
    AlarmKind kind;
    AlarmChange change;
    AlarmState state;
    AlarmCause cause;
    std::uint64_t reading;
};
std::vector<Seen> gSeen;
std::vector<std::string> gInfo;

void Record(const process::AlarmEvent& e) {
    gSeen.push_back(
        {e.occurrence->sensor, e.occurrence->kind, e.change, e.occurrence->state, e.cause, e.reading});
}
void RecordInfo(std::string_view line) {
    gInfo.emplace_back(line);
}

class WatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        process::ResetWatch();
        process::SetEventSink(Record);
        process::SetInfoSink(RecordInfo);
        gSeen.clear();
        gInfo.clear();
    }
    void TearDown() override {
        process::SetEventSink(nullptr);
        process::SetInfoSink(nullptr);
    }

    // Sensor `n` alone in a run with these rules.
    static void Begin(const process::WatchSettings& s, int n = 1, const process::Reference* saved = nullptr) {
        PerSensor<process::SensorSetup> setup{};
        setup[std::size_t(n - 1)].inRun = true;
        setup[std::size_t(n - 1)].settings = s;
        setup[std::size_t(n - 1)].varianceFloor = {1e-10, 1e-10, 1e-10};
        setup[std::size_t(n - 1)].saved = saved;
        process::BeginRun(setup, "03-25-2014 14:07:09");
    }
    static process::WatchSettings ToleranceOnly(int inARow) {
        process::WatchSettings s;
        s.processAlarm = false;
        s.linkAlarm = false;
        s.toleranceInARow = inARow;
        return s;
    }
    static void Reading(int n, double deltaE, double now = 0.0, const double* colour = nullptr) {
        static const double kColour[3] = {20.0, 10.0, 50.0};
        process::NoteReading(n, colour ? colour : kColour, deltaE, 1.0, now);
    }
};

// Every state against every input: the ISA-18.2 states of an alarm.
TEST(AlarmStates, TableOfEveryStateAndInput) {
    using S = AlarmState;
    using I = AlarmInput;
    struct Row {
        S from;
        I input;
        S to;
        bool changed;
    };
    const Row rows[] = {
        {S::Normal, I::ConditionOn, S::ActiveUnacknowledged, true},
        {S::Normal, I::ConditionOff, S::Normal, false},
        {S::Normal, I::Acknowledge, S::Normal, false},
        {S::ActiveUnacknowledged, I::ConditionOn, S::ActiveUnacknowledged, false},
        {S::ActiveUnacknowledged, I::ConditionOff, S::ClearedUnacknowledged, true},
        {S::ActiveUnacknowledged, I::Acknowledge, S::ActiveAcknowledged, true},
        {S::ActiveAcknowledged, I::ConditionOn, S::ActiveAcknowledged, false},
        {S::ActiveAcknowledged, I::ConditionOff, S::Normal, true},
        {S::ActiveAcknowledged, I::Acknowledge, S::ActiveAcknowledged, false},
        {S::ClearedUnacknowledged, I::ConditionOn, S::ActiveUnacknowledged, true},
        {S::ClearedUnacknowledged, I::ConditionOff, S::ClearedUnacknowledged, false},
        {S::ClearedUnacknowledged, I::Acknowledge, S::Normal, true},
    };
    for (const Row& r : rows) {
        const process::AlarmStep step = process::NextState(r.from, r.input);
        EXPECT_EQ(step.next, r.to) << process::StateText(r.from) << " + input " << int(r.input);
        EXPECT_EQ(step.changed, r.changed) << process::StateText(r.from) << " + input " << int(r.input);
    }
}

// A sequence of readings and acknowledgements, and the events it must give: N = 3 in a row.
TEST_F(WatchTest, ToleranceAlarmAsATableOfEvents) {
    Begin(ToleranceOnly(3));
    struct Step {
        const char* what;
        double deltaE; // < 0: acknowledge everything instead of a reading
        int events;    // events this step gives
        AlarmState state;
    };
    const Step steps[] = {
        {"out 1", 1.5, 0, AlarmState::Normal},
        {"out 2", 1.5, 0, AlarmState::Normal},
        {"in: the row is broken", 0.5, 0, AlarmState::Normal},
        {"out 1", 1.5, 0, AlarmState::Normal},
        {"out 2", 2.0, 0, AlarmState::Normal},
        {"out 3: raised", 1.2, 1, AlarmState::ActiveUnacknowledged},
        {"out 4: nothing new", 3.0, 0, AlarmState::ActiveUnacknowledged},
        {"equal to the tolerance counts as in", 1.0, 0, AlarmState::ActiveUnacknowledged},
        {"in 2", 0.2, 0, AlarmState::ActiveUnacknowledged},
        {"in 3: cleared, still to acknowledge", 0.2, 1, AlarmState::ClearedUnacknowledged},
        {"out 1", 1.5, 0, AlarmState::ClearedUnacknowledged},
        {"out 2", 1.5, 0, AlarmState::ClearedUnacknowledged},
        {"out 3: active again before anyone saw it", 1.5, 1, AlarmState::ActiveUnacknowledged},
        {"acknowledged", -1, 1, AlarmState::ActiveAcknowledged},
        {"acknowledged again: nothing", -1, 0, AlarmState::ActiveAcknowledged},
        {"in 1", 0.1, 0, AlarmState::ActiveAcknowledged},
        {"in 2", 0.1, 0, AlarmState::ActiveAcknowledged},
        {"in 3: back to normal", 0.1, 1, AlarmState::Normal},
        {"a NaN never marks: in", std::nan(""), 0, AlarmState::Normal},
    };
    std::uint32_t id = 0;
    for (const Step& s : steps) {
        const std::size_t before = gSeen.size();
        if (s.deltaE < 0)
            process::AcknowledgeAll("operator");
        else
            Reading(1, s.deltaE);
        EXPECT_EQ(gSeen.size() - before, std::size_t(s.events)) << s.what;
        const auto& w = process::Watch();
        if (w.occurrenceCount > 0) id = w.occurrences[0].id;
        const process::AlarmOccurrence* o = process::FindOccurrence(id);
        EXPECT_EQ(o ? o->state : AlarmState::Normal, s.state) << s.what;
    }
    // One occurrence all along: it went active again before it was acknowledged.
    EXPECT_EQ(process::Watch().occurrenceCount, 1);
    EXPECT_EQ(process::Watch().occurrences[0].raisedAgain, 1u);
    EXPECT_EQ(process::Watch().occurrences[0].User(), "operator");
    ASSERT_EQ(gSeen.size(), 5u);
    EXPECT_EQ(gSeen[0].change, AlarmChange::Raised);
    EXPECT_EQ(gSeen[0].cause, AlarmCause::OutOfTolerance);
    EXPECT_EQ(gSeen[0].reading, 6u);
    EXPECT_EQ(gSeen[1].change, AlarmChange::Cleared);
    EXPECT_EQ(gSeen[1].cause, AlarmCause::InTolerance);
    EXPECT_EQ(gSeen[3].change, AlarmChange::Acknowledged);
    EXPECT_EQ(gSeen[4].state, AlarmState::Normal);
}

TEST_F(WatchTest, AlarmOfARunEndsWithTheRunAndWaitsForItsAcknowledgement) {
    Begin(ToleranceOnly(1));
    Reading(1, 2.0);
    ASSERT_EQ(process::ActiveCount(), 1);
    process::EndRun();
    ASSERT_EQ(gSeen.size(), 2u);
    EXPECT_EQ(gSeen[1].cause, AlarmCause::RunStopped);
    EXPECT_EQ(process::ActiveCount(), 0);
    EXPECT_EQ(process::UnacknowledgedCount(), 1);
    // The next run keeps it in the list until someone acknowledges it; a new condition is a new
    // occurrence.
    Begin(ToleranceOnly(1));
    EXPECT_EQ(process::Watch().occurrenceCount, 1);
    Reading(1, 2.0);
    EXPECT_EQ(process::Watch().occurrenceCount, 2);
    EXPECT_EQ(process::UnacknowledgedCount(), 2);
    EXPECT_EQ(process::AcknowledgeAll("op"), 2);
    EXPECT_EQ(process::UnacknowledgedCount(), 0);
    // Back to normal: the next run's list starts without it.
    process::EndRun();
    Begin(ToleranceOnly(1));
    EXPECT_EQ(process::Watch().occurrenceCount, 0);
}

// Points of 5 readings each; 40 points make the reference; the process then shifts by 3 of its
// standard deviations along a*: the process alarm is raised within a few points, by T² or the
// MEWMA, and clears kClearPoints points after the process is back.
TEST_F(WatchTest, ProcessAlarmFromSubgroupsOfReadings) {
    process::WatchSettings s;
    s.toleranceAlarm = false;
    s.linkAlarm = false;
    s.subgroupReadings = 5;
    s.referencePoints = 40;
    Begin(s);
    // A fixed pseudo-random process: each point's five readings average to a point with spread
    // about 0.1 in each coordinate.
    std::uint32_t x = 7;
    auto noise = [&] {
        x = x * 1664525u + 1013904223u;
        return (double(x >> 8) / double(1u << 24) - 0.5) * 0.6;
    };
    auto point = [&](double shift) {
        for (int r = 0; r < 5; ++r) {
            const double c[3] = {20.0 + shift + noise(), 10.0 + noise(), 50.0 + noise()};
            Reading(1, 0.1, 0.0, c);
        }
    };
    for (int i = 0; i < 40; ++i)
        point(0.0);
    const process::SensorWatch& w = process::Watch().sensor[0];
    ASSERT_EQ(w.phase, process::ReferencePhase::Ready);
    EXPECT_EQ(w.m, 40u);
    EXPECT_NEAR(w.readingsPerPoint, 5.0, 1e-12);
    EXPECT_EQ(w.tSquared.Count(), 40u); // the reference period's points are charted too
    EXPECT_NEAR(w.tSquaredLimit, process::TSquaredPhase2Limit(40, process::kDefaultAlpha), 1e-9);
    EXPECT_NEAR(w.mewmaLimit, process::MewmaLimit(40), 1e-9);
    ASSERT_FALSE(gInfo.empty());
    EXPECT_NE(gInfo.back().find("reference of 40 points learnt"), std::string::npos) << gInfo.back();
    for (int i = 0; i < 20; ++i)
        point(0.0);
    EXPECT_TRUE(gSeen.empty()) << "false alarm in control";
    const double sd = std::sqrt(w.covariance.xx);
    int after = 0;
    while (gSeen.empty() && after < 20) {
        point(3.0 * sd);
        ++after;
    }
    ASSERT_EQ(gSeen.size(), 1u);
    // A reference of 40 points has wide limits; a long one sees such a shift within 5 points on
    // average (bench/ProcessWatchBench.cpp).
    EXPECT_LE(after, 12);
    EXPECT_EQ(gSeen[0].kind, AlarmKind::Process);
    EXPECT_TRUE(gSeen[0].cause == AlarmCause::Mewma || gSeen[0].cause == AlarmCause::TSquared);
    // Back in control: the MEWMA decays, then kClearPoints calm points clear the alarm.
    int back = 0;
    while (gSeen.size() == 1 && back < 200) {
        point(0.0);
        ++back;
    }
    ASSERT_EQ(gSeen.size(), 2u);
    EXPECT_EQ(gSeen[1].cause, AlarmCause::InControl);
    EXPECT_GE(back, process::kClearPoints);
}

// Subgroups of one second: a point per second of readings, counted from the first reading; a
// subgroup cut short (a sensor away) is not charted.
TEST_F(WatchTest, SubgroupsOfTimeAndShortOnesLeftOut) {
    process::WatchSettings s;
    s.toleranceAlarm = false;
    s.linkAlarm = false;
    s.subgroupSeconds = 1.0;
    s.referencePoints = 30;
    Begin(s);
    // Eight readings a second, at times a double holds exactly.
    double t = 100.0;
    std::uint32_t x = 3;
    auto reading = [&](double shift) {
        x = x * 1664525u + 1013904223u;
        const double v = (double(x >> 8) / double(1u << 24) - 0.5) * 0.2;
        const double c[3] = {20.0 + v + shift, 10.0 - v, 50.0 + v * v};
        Reading(1, 0.1, t, c);
    };
    // 30 s: 30 points; the first reading of the 31st second closes the 30th.
    for (int i = 0; i < 241; ++i) {
        reading(0.0);
        t += 0.125;
    }
    const process::SensorWatch& w = process::Watch().sensor[0];
    EXPECT_EQ(w.points, 30u);
    EXPECT_EQ(w.phase, process::ReferencePhase::Ready);
    EXPECT_NEAR(w.readingsPerPoint, 8.0, 1e-9);
    // A second with only 3 readings, then silence for 5 s: a short subgroup, left out.
    for (int i = 0; i < 2; ++i) {
        t += 0.125;
        reading(0.0);
    }
    t += 5.0;
    reading(0.0);
    EXPECT_EQ(w.points, 31u);
    EXPECT_EQ(w.skipped, 1u);
    // The subgroups keep to the run's one-second grid after the gap.
    EXPECT_NEAR(std::fmod(w.subgroupStart - 100.0, 1.0), 0.0, 1e-9);
}

TEST_F(WatchTest, LinkAlarmAfterItsTime) {
    process::WatchSettings s;
    s.toleranceAlarm = false;
    s.processAlarm = false;
    s.linkSeconds = 10.0;
    Begin(s, 4);
    process::NoteLink(4, true, AlarmCause::DropOut, 9.9);
    EXPECT_TRUE(gSeen.empty());
    process::NoteLink(4, true, AlarmCause::DropOut, 10.1);
    ASSERT_EQ(gSeen.size(), 1u);
    EXPECT_EQ(gSeen[0].kind, AlarmKind::Link);
    EXPECT_EQ(gSeen[0].cause, AlarmCause::DropOut);
    EXPECT_EQ(gSeen[0].sensor, 4);
    process::NoteLink(4, true, AlarmCause::DropOut, 30.0);
    EXPECT_EQ(gSeen.size(), 1u);
    process::NoteLink(4, false, AlarmCause::None, 0.0);
    ASSERT_EQ(gSeen.size(), 2u);
    EXPECT_EQ(gSeen[1].cause, AlarmCause::LinkBack);
    // A sensor not in the run, or with the link alarm off, raises nothing.
    process::NoteLink(3, true, AlarmCause::Silence, 100.0);
    EXPECT_EQ(gSeen.size(), 2u);
}

TEST_F(WatchTest, SavedReferenceIsUsedFromTheFirstPoint) {
    process::Reference r;
    r.mean = {20.0, 10.0, 50.0};
    r.covariance = {0.01, 0, 0, 0.01, 0, 0.01};
    r.points = 3600;
    r.readingsPerPoint = 1.0;
    r.saved = "03-24-2014 10:00:00";
    process::WatchSettings s;
    s.toleranceAlarm = false;
    s.subgroupReadings = 1;
    s.savedReference = true;
    Begin(s, 2, &r);
    const process::SensorWatch& w = process::Watch().sensor[1];
    EXPECT_TRUE(w.fromSaved);
    EXPECT_EQ(w.phase, process::ReferencePhase::Ready);
    EXPECT_NEAR(w.tSquaredLimit, process::TSquaredPhase2Limit(3600, process::kDefaultAlpha), 1e-9);
    // The first point already counts: 10 standard deviations away.
    const double far[3] = {21.0, 10.0, 50.0};
    Reading(2, 0.1, 0.0, far);
    ASSERT_EQ(gSeen.size(), 1u);
    EXPECT_EQ(gSeen[0].cause, AlarmCause::TSquared);

    // A saved reference whose spread cannot be used: learnt from the run instead, and said so.
    process::Reference bad = r;
    bad.covariance = {std::nan(""), 0, 0, 1, 0, 1};
    gInfo.clear();
    Begin(s, 2, &bad);
    EXPECT_FALSE(process::Watch().sensor[1].fromSaved);
    EXPECT_EQ(process::Watch().sensor[1].phase, process::ReferencePhase::Learning);
    ASSERT_FALSE(gInfo.empty());
    EXPECT_NE(gInfo[0].find("cannot be used"), std::string::npos);
}

TEST_F(WatchTest, RunReferenceIsEveryPointOfTheRun) {
    process::WatchSettings s;
    s.toleranceAlarm = false;
    s.subgroupReadings = 2;
    s.referencePoints = 30;
    Begin(s);
    process::Reference r;
    EXPECT_FALSE(process::RunReference(1, &r));
    for (int i = 0; i < 100; ++i) {
        const double c[3] = {double(i % 2), 10.0 + double(i / 2 % 3), 50.0};
        Reading(1, 0.1, 0.0, c);
    }
    ASSERT_TRUE(process::RunReference(1, &r));
    EXPECT_EQ(r.points, 50u);
    EXPECT_DOUBLE_EQ(r.readingsPerPoint, 2.0);
    EXPECT_DOUBLE_EQ(r.mean[0], 0.5);
    EXPECT_EQ(r.subgroupReadings, 2);
}

TEST_F(WatchTest, FullListMakesRoomWithWhatIsOver) {
    Begin(ToleranceOnly(1));
    // Every occurrence raised and acknowledged and cleared: over, but listed for this run.
    for (int i = 0; i < process::kMaxOccurrences + 10; ++i) {
        Reading(1, 2.0);
        process::AcknowledgeAll("op");
        Reading(1, 0.0);
    }
    EXPECT_EQ(process::Watch().occurrenceCount, process::kMaxOccurrences);
    EXPECT_EQ(process::Watch().notListed, 0u);
    EXPECT_EQ(process::UnacknowledgedCount(), 0);
    // Ones still waiting for someone are kept before those that are over.
    Reading(1, 2.0);
    EXPECT_EQ(process::UnacknowledgedCount(), 1);
}

} // namespace
