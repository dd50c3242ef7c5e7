/*
 * Turns the sensors' readings and link reports into alarms, with a list of occurrences that
 * outlives the single run. A run goes BeginRun, then NoteReading and NoteLink as data comes, then
 * EndRun. Readings are averaged into subgroups, and each subgroup becomes a chart point that
 * either teaches the reference or is judged by T² and MEWMA against it. Conditions of all three
 * alarm kinds pass through SetCondition, which drives NextState, edits the occurrence and tells
 * the event sink; Acknowledge does the same for the operator's side. Everything but the three
 * sinks lives in one heap object, shared without any locking here.
 */
#include "process/Watch.h"

#include "display/Measurement.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace process {

namespace {

// ResetWatch replaces this object, so a reference from Watch() or a pointer to an occurrence must
// not be kept across that call.
std::unique_ptr<WatchState> gState = std::make_unique<WatchState>();

EventSink gEventSink = nullptr;
StampSource gStampSource = nullptr;
InfoSink gInfoSink = nullptr;

// Stands for "no figure" in an event. NaN compares unequal to itself, so test it with std::isnan.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// Sensor numbers start at 1, the array at 0. Nothing is checked here: callers pass a number that
// IsSensorNumber accepted, one from SensorNumbers(), or the one stored in an occurrence.
SensorWatch& W(int n) {
    return gState->sensor[std::size_t(n - 1)];
}

// Without a stamp source the result keeps its defaults, with `set` false.
AlarmStamp Now() {
    AlarmStamp s;
    if (gStampSource) gStampSource(&s);
    return s;
}

void Info(const std::string& line) {
    if (gInfoSink) gInfoSink(line);
}

// Id 0 means "no occurrence", which is how a cleared entry of `current` is looked up without a
// special case. The pointer holds only until the list shifts, see Remove.
AlarmOccurrence* Find(std::uint32_t id) {
    if (id == 0) return nullptr;
    WatchState& s = *gState;
    for (int i = 0; i < s.occurrenceCount; ++i)
        if (s.occurrences[std::size_t(i)].id == id) return &s.occurrences[std::size_t(i)];
    return nullptr;
}

// Closes the gap by moving later entries down, which keeps the list oldest first; NewOccurrence
// relies on that order. Entries change their address here, which is why `current` holds ids and
// not pointers.
void Remove(int index) {
    WatchState& s = *gState;
    for (int i = index; i + 1 < s.occurrenceCount; ++i)
        s.occurrences[std::size_t(i)] = s.occurrences[std::size_t(i + 1)];
    --s.occurrenceCount;
}

AlarmOccurrence* NewOccurrence(int n, AlarmKind kind) {
    WatchState& s = *gState;
    if (s.occurrenceCount == kMaxOccurrences) {
        // The oldest that is over makes way; failing that, the oldest of all.
        int drop = 0;
        for (int i = 0; i < s.occurrenceCount; ++i)
            if (s.occurrences[std::size_t(i)].state == AlarmState::Normal) {
                drop = i;
                break;
            }
        // True only when no entry was Normal, so `drop` is still 0, the oldest. It is counted as
        // not listed, and its sensor's `current` must let go of the id before the entry
        // disappears.
        if (s.occurrences[std::size_t(drop)].state != AlarmState::Normal) {
            ++s.notListed;
            const AlarmOccurrence& gone = s.occurrences[std::size_t(drop)];
            for (std::uint32_t& c : s.sensor[std::size_t(gone.sensor - 1)].current)
                if (c == gone.id) c = 0;
        }
        Remove(drop);
    }
    AlarmOccurrence& o = s.occurrences[std::size_t(s.occurrenceCount++)];
    // The slot may hold an older entry's data. The fresh one starts in state Normal, from which
    // SetCondition takes the step to active.
    o = AlarmOccurrence();
    o.id = s.nextId++;
    o.run = s.run;
    o.sensor = n;
    o.kind = kind;
    return &o;
}

void Emit(const AlarmOccurrence& o, AlarmChange change, AlarmCause cause, double value, double limit,
          std::uint64_t reading, const AlarmStamp& stamp) {
    // Counted even without a sink, so a change can also be noticed by comparing this counter.
    ++gState->changes;
    if (!gEventSink) return;
    AlarmEvent e;
    // Points into the list itself, and the event lives on this stack frame: a sink that needs the
    // data later has to copy it.
    e.occurrence = &o;
    e.change = change;
    e.cause = cause;
    e.value = value;
    e.limit = limit;
    e.reading = reading;
    e.stamp = stamp;
    gEventSink(e);
}

// The condition of sensor n's alarm of `kind` begins or ends.
void SetCondition(int n, AlarmKind kind, bool on, AlarmCause cause, double value, double limit) {
    SensorWatch& w = W(n);
    const std::size_t k = std::size_t(kind);
    // Only the edges count: reporting the same condition again changes nothing and sends no event.
    if (w.condition[k] == on) return;
    w.condition[k] = on;
    AlarmOccurrence* o = Find(w.current[k]);
    if (on) {
        // An occurrence that was cleared but not acknowledged is used again rather than doubled.
        // Raised, cleared and raised once more without an acknowledgement gives one entry with
        // raisedAgain = 1; had it been acknowledged in between, the third step would open a new
        // entry.
        if (!o || o->state == AlarmState::Normal) {
            o = NewOccurrence(n, kind);
            w.current[k] = o->id;
        }
        const AlarmStep step = NextState(o->state, AlarmInput::ConditionOn);
        if (!step.changed) return;
        // Has to look at the old state, so it stands before the assignment of step.next.
        if (o->state == AlarmState::ClearedUnacknowledged) ++o->raisedAgain;
        o->state = step.next;
        o->cause = cause;
        o->value = value;
        o->limit = limit;
        o->reading = w.readings;
        o->point = w.points;
        o->raised = Now();
        // The occurrence is active again, so the stamp and cause of an earlier clearing no longer
        // apply.
        o->cleared = AlarmStamp();
        o->clearedBy = AlarmCause::None;
        Emit(*o, AlarmChange::Raised, cause, value, limit, w.readings, o->raised);
    } else {
        // The occurrence may have been pushed out of a full list while its condition held. Then
        // only the condition flag changes and no event goes out.
        if (!o) return;
        const AlarmStep step = NextState(o->state, AlarmInput::ConditionOff);
        if (!step.changed) return;
        o->state = step.next;
        o->cleared = Now();
        o->clearedBy = cause;
        // An acknowledged alarm is over once cleared, so the next condition gets a new occurrence.
        // An unacknowledged one keeps its id in `current`, so that a returning condition finds it.
        if (step.next == AlarmState::Normal) w.current[k] = 0;
        Emit(*o, AlarmChange::Cleared, cause, value, limit, w.readings, o->cleared);
    }
}

void StartReference(SensorWatch& w) {
    w.phase = ReferencePhase::Learning;
    w.learning.Reset();
    w.learningReadings = 0;
    w.referenceStored = 0;
}

// The limits of the charts for a reference of w.m points, and the chart state from its start.
void ArmCharts(SensorWatch& w) {
    const WatchSettings& s = w.settings;
    w.tSquaredLimit = TSquaredPhase2Limit(w.m, s.tSquaredAlpha);
    w.phase1Limit = TSquaredPhase1Limit(w.m, s.tSquaredAlpha);
    // A setting of zero or less chooses the limit that MewmaLimit gives for this number of points.
    w.mewmaLimit = s.mewmaLimit > 0 ? s.mewmaLimit : MewmaLimit(w.m);
    w.mewma.Reset(s.mewmaLambda);
    w.calm = 0;
}

std::string Figure(double v) {
    std::string s;
    display::AppendFixed(s, v, v < 100 ? 2 : 1);
    return s;
}

// The reference is complete: its limits, and the T² of each of its points (the chart of the
// reference period) against the Phase I limit.
void FinishReference(int n, SensorWatch& w) {
    Vec3 floor = w.varianceFloor;
    w.mean = w.learning.Mean();
    w.covariance = UsableCovariance(w.learning.Covariance(), floor, &w.covarianceAdjusted);
    w.m = w.learning.Count();
    // The usual size of a point, which ChartPoint uses to recognise short subgroups: 2,000
    // readings over 200 points give 10.
    w.readingsPerPoint = w.m > 0 ? double(w.learningReadings) / double(w.m) : 0.0;
    w.referenceEnd = w.points;
    const std::string who = "Sensor " + std::to_string(n) + ": ";
    // With phase Unusable, NoteReading stops before the charts for the rest of the run. Tolerance
    // and link alarms do not depend on the phase and go on.
    if (!w.inverse.Set(w.covariance)) {
        w.phase = ReferencePhase::Unusable;
        Info(who + "the process alarm is off for this run: the spread of the reference's " +
             std::to_string(w.m) + " points cannot be used");
        return;
    }
    // Needs w.m, and sets the phase1Limit that the loop below compares with, so it belongs between
    // the two.
    ArmCharts(w);
    w.phase = ReferencePhase::Ready;
    w.beyondPhase1 = 0;
    const auto& stored = gState->referencePoints[std::size_t(n - 1)];
    // Covers the stored points only, at most kMaxReferencePoints, even when the reference was
    // learnt from more. Points beyond the limit are counted for the message but raise no alarm.
    for (int i = 0; i < w.referenceStored; ++i) {
        const Vec3& x = stored[std::size_t(i)];
        const Vec3 d = {x[0] - w.mean[0], x[1] - w.mean[1], x[2] - w.mean[2]};
        const double t2 = w.inverse.Of(d);
        if (t2 > w.phase1Limit) ++w.beyondPhase1;
        w.tSquared.Add(t2, w.phase1Limit);
    }
    std::string line = who + "reference of " + std::to_string(w.m) + " points learnt (T2 limit " +
                       Figure(w.tSquaredLimit) + ", MEWMA limit " + Figure(w.mewmaLimit) + ")";
    if (w.covarianceAdjusted)
        line += "; some coordinates hardly moved, their spread is taken as the display's last digit";
    if (w.beyondPhase1 > 0)
        line += "; " + std::to_string(w.beyondPhase1) +
                " of its points lie beyond the limit for the reference (" + Figure(w.phase1Limit) +
                "): the process may not have been steady at the start";
    Info(line);
}

// A point of the process: into the reference while it is learnt, else onto the charts.
void ChartPoint(int n, SensorWatch& w, const Vec3& x, int readings) {
    ++w.points;
    // Gathers the points of the whole run, learning or charted, short subgroups included;
    // RunReference makes a new reference from them.
    w.runPoints.Add(x);
    w.runPointReadings += std::uint64_t(readings);
    if (w.phase == ReferencePhase::Learning) {
        w.learning.Add(x);
        w.learningReadings += std::uint64_t(readings);
        if (w.referenceStored < kMaxReferencePoints)
            gState->referencePoints[std::size_t(n - 1)][std::size_t(w.referenceStored++)] = x;
        // The point that completes the reference belongs to it and is not charted as a later point
        // as well.
        if (w.learning.Count() >= std::uint64_t(w.settings.referencePoints)) FinishReference(n, w);
        return;
    }
    if (w.phase != ReferencePhase::Ready) return;
    // A subgroup of less than half the usual readings (cut short by a drop-out or a pause) spreads
    // wider than the reference's points: it is left out rather than taken for a change.
    if (w.settings.subgroupReadings <= 0 && double(readings) * 2.0 < w.readingsPerPoint) {
        // With 10 readings per point as usual, 4 readings are skipped (8 < 10) and 5 are charted
        // (10 < 10 is false). A skipped point leaves the MEWMA and the calm count as they were.
        ++w.skipped;
        return;
    }
    const Vec3 d = {x[0] - w.mean[0], x[1] - w.mean[1], x[2] - w.mean[2]};
    const double t2 = w.inverse.Of(d);
    // Add moves the MEWMA on by one point, so it must be called exactly once for each charted
    // point, also while the alarm is on.
    const double mewma = w.mewma.Add(d, w.inverse);
    w.lastTSquared = t2;
    w.lastMewma = mewma;
    w.tSquared.Add(t2, w.tSquaredLimit);
    // Both comparisons are strict, so an infinite limit from the quantile functions never raises
    // an alarm.
    const bool t2Out = t2 > w.tSquaredLimit;
    const bool mewmaOut = mewma > w.mewmaLimit;
    const std::size_t k = std::size_t(AlarmKind::Process);
    if (t2Out || mewmaOut) {
        // Any point out of limits starts the count towards clearing afresh. If both charts are out
        // when the alarm is raised, T² is named as its cause.
        w.calm = 0;
        if (!w.condition[k]) {
            if (t2Out)
                SetCondition(n, AlarmKind::Process, true, AlarmCause::TSquared, t2, w.tSquaredLimit);
            else
                SetCondition(n, AlarmKind::Process, true, AlarmCause::Mewma, mewma, w.mewmaLimit);
        }
    } else if (w.condition[k] && ++w.calm >= kClearPoints) {
        // Reached after kClearPoints calm points in a row; they are counted only while the
        // condition is on.
        SetCondition(n, AlarmKind::Process, false, AlarmCause::InControl, mewma, w.mewmaLimit);
    }
}

void CloseSubgroup(int n, SensorWatch& w) {
    // An empty subgroup makes no point, which also keeps the division below from dividing by zero.
    if (w.inSubgroup <= 0) return;
    const double inv = 1.0 / double(w.inSubgroup);
    const Vec3 x = {w.sum[0] * inv, w.sum[1] * inv, w.sum[2] * inv};
    const int readings = w.inSubgroup;
    w.sum = {};
    w.inSubgroup = 0;
    ChartPoint(n, w, x, readings);
}

} // namespace

WatchState& Watch() {
    return *gState;
}

// Drops the runs, the list and the id counter together. The sinks are kept outside the state and
// stay installed.
void ResetWatch() {
    gState = std::make_unique<WatchState>();
}

void SetEventSink(EventSink sink) {
    gEventSink = sink;
}
void SetStampSource(StampSource source) {
    gStampSource = source;
}
void SetInfoSink(InfoSink sink) {
    gInfoSink = sink;
}

// Watches are rebuilt without ending their conditions, so a run that is still active should be
// closed with EndRun first; otherwise its open alarms stay active in the list with no condition
// left to clear them.
void BeginRun(const PerSensor<SensorSetup>& setup, std::string_view started) {
    WatchState& s = *gState;
    ++s.run;
    s.runActive = true;
    s.runStarted = std::string(started);
    // What is back to normal leaves the list; what still waits for someone stays.
    for (int i = s.occurrenceCount - 1; i >= 0; --i)
        if (s.occurrences[std::size_t(i)].state == AlarmState::Normal) Remove(i);
    // The list may just have become shorter without any event, so the start of a run counts as a
    // change itself.
    ++s.changes;
    for (int n : SensorNumbers()) {
        SensorWatch& w = W(n);
        const SensorSetup& u = setup[std::size_t(n - 1)];
        // Made afresh where it is: the watch is too large to be built on the stack and copied. An
        // alarm of an earlier run still waiting for its acknowledgement stays in the list; a
        // condition of this run is an occurrence of this run.
        std::destroy_at(&w);
        std::construct_at(&w);
        w.inRun = u.inRun;
        w.settings = u.settings;
        w.colourSpace = u.colourSpace;
        w.chromaHue = u.chromaHue;
        w.varianceFloor = u.varianceFloor;
        // Only the process alarm needs a reference; the other two kinds work from the settings
        // copied above.
        if (!u.inRun || !u.settings.processAlarm) continue;
        if (u.saved) {
            // The saved reference is tried on local objects, so that `w` is written only once it
            // has been accepted.
            InverseForm probe;
            bool adjusted = false;
            const Sym3 cov = UsableCovariance(u.saved->covariance, u.varianceFloor, &adjusted);
            const Reference& r = *u.saved;
            // Checks the saved numbers as they came. UsableCovariance replaces a NaN variance by
            // the floor, and the mean is not part of the matrix test, so neither would be noticed
            // by probe.Set.
            const bool finite = std::isfinite(r.mean[0]) && std::isfinite(r.mean[1]) &&
                                std::isfinite(r.mean[2]) && std::isfinite(r.covariance.xx) &&
                                std::isfinite(r.covariance.xy) && std::isfinite(r.covariance.xz) &&
                                std::isfinite(r.covariance.yy) && std::isfinite(r.covariance.yz) &&
                                std::isfinite(r.covariance.zz);
            if (finite && r.points > std::uint64_t(kDims) + 1 && probe.Set(cov)) {
                w.fromSaved = true;
                w.savedText = u.saved->saved;
                w.mean = u.saved->mean;
                w.covariance = cov;
                w.covarianceAdjusted = adjusted;
                w.inverse = probe;
                w.m = u.saved->points;
                w.readingsPerPoint = u.saved->readingsPerPoint;
                ArmCharts(w);
                w.phase = ReferencePhase::Ready;
                Info("Sensor " + std::to_string(n) + ": charted against the reference saved " + w.savedText +
                     " (" + std::to_string(w.m) + " points; T2 limit " + Figure(w.tSquaredLimit) +
                     ", MEWMA limit " + Figure(w.mewmaLimit) + ")");
                continue;
            }
            Info("Sensor " + std::to_string(n) +
                 ": the saved reference cannot be used; the reference is learnt from the start of this run");
        }
        // Reached when there is no saved reference or it was refused just above.
        StartReference(w);
    }
}

void NoteReading(int n, const double* colour, double deltaE, double tolerance, double now) {
    if (!IsSensorNumber(n)) return;
    SensorWatch& w = W(n);
    if (!w.inRun) return;
    ++w.readings;
    const WatchSettings& s = w.settings;
    if (s.toleranceAlarm) {
        const std::size_t k = std::size_t(AlarmKind::Tolerance);
        if (display::OutOfTolerance(deltaE, tolerance)) {
            w.inInARow = 0;
            // The count stops at the setting, so it cannot grow without bound. With
            // toleranceInARow = 3, out, out, in starts again from 0, while out, out, out raises
            // the alarm; then three readings in tolerance in a row clear it, and one out among
            // them restarts that count.
            if (w.outInARow < s.toleranceInARow) ++w.outInARow;
            if (w.outInARow >= s.toleranceInARow && !w.condition[k])
                SetCondition(n, AlarmKind::Tolerance, true, AlarmCause::OutOfTolerance, deltaE, tolerance);
        } else {
            w.outInARow = 0;
            if (w.condition[k] && ++w.inInARow >= s.toleranceInARow)
                SetCondition(n, AlarmKind::Tolerance, false, AlarmCause::InTolerance, deltaE, tolerance);
        }
    }
    if (w.phase != ReferencePhase::Learning && w.phase != ReferencePhase::Ready) return;
    Vec3 x;
    ChartCoordinates(colour, w.chromaHue, &x);
    // Such a reading still counted for the tolerance rule above, but one NaN in the sum would
    // spoil the point and, while learning, the whole running mean.
    if (!std::isfinite(x[0]) || !std::isfinite(x[1]) || !std::isfinite(x[2])) return;
    if (s.subgroupReadings > 0) {
        w.sum[0] += x[0];
        w.sum[1] += x[1];
        w.sum[2] += x[2];
        // A subgroup of fixed size closes with its own last reading, not with the next one as the
        // timed ones do.
        if (++w.inSubgroup >= s.subgroupReadings) CloseSubgroup(n, w);
        return;
    }
    // Subgroups of subgroupSeconds, counted from the sensor's first reading of the run; a reading
    // past the end of the open one closes it first.
    if (!w.subgroupStarted) {
        w.subgroupStarted = true;
        w.subgroupStart = now;
    }
    // subgroupSeconds must be above zero, as it is the divisor below, and `now` must count in
    // seconds.
    if (now - w.subgroupStart >= s.subgroupSeconds) {
        CloseSubgroup(n, w);
        // Moves the start by whole spans to keep the time grid. With 10 s subgroups, a start at
        // 100 and a reading at 125, floor(2.5) = 2 puts the start at 120; the empty span in
        // between makes no point.
        const double spans = std::floor((now - w.subgroupStart) / s.subgroupSeconds);
        w.subgroupStart += spans * s.subgroupSeconds;
    }
    w.sum[0] += x[0];
    w.sum[1] += x[1];
    w.sum[2] += x[2];
    ++w.inSubgroup;
}

void NoteLink(int n, bool away, AlarmCause cause, double awaySeconds) {
    if (!IsSensorNumber(n)) return;
    SensorWatch& w = W(n);
    if (!w.inRun || !w.settings.linkAlarm) return;
    // The absence must be longer than the setting: at linkSeconds = 5, 5.0 does not raise the
    // alarm and 5.1 does. No timer runs here, so the caller has to keep reporting while the sensor
    // is away.
    const bool on = away && awaySeconds > w.settings.linkSeconds;
    const std::size_t k = std::size_t(AlarmKind::Link);
    if (on == w.condition[k]) return;
    SetCondition(n, AlarmKind::Link, on, on ? cause : AlarmCause::LinkBack, on ? awaySeconds : kNone,
                 w.settings.linkSeconds);
}

// Ends every open condition: acknowledged alarms go back to normal, the others wait in the list as
// cleared. A subgroup still open is not charted. A second call does nothing.
void EndRun() {
    WatchState& s = *gState;
    if (!s.runActive) return;
    for (int n : SensorNumbers()) {
        SensorWatch& w = W(n);
        if (!w.inRun) continue;
        for (int k = 0; k < kAlarmKinds; ++k)
            if (w.condition[std::size_t(k)])
                SetCondition(n, AlarmKind(k), false, AlarmCause::RunStopped, kNone, kNone);
        // Stops NoteReading and NoteLink for this sensor, while its figures stay readable, so
        // RunReference still works after the run.
        w.inRun = false;
    }
    s.runActive = false;
}

// Returns false for an unknown id and for an occurrence that has nothing left to acknowledge.
bool Acknowledge(std::uint32_t id, std::string_view user) {
    AlarmOccurrence* o = Find(id);
    if (!o) return false;
    const AlarmStep step = NextState(o->state, AlarmInput::Acknowledge);
    if (!step.changed) return false;
    o->state = step.next;
    o->acknowledged = Now();
    // Leaves room for the terminating zero, so at most 32 bytes of the name are kept.
    const std::size_t len = std::min(user.size(), o->user.size() - 1);
    std::memcpy(o->user.data(), user.data(), len);
    o->user[len] = '\0';
    // The occurrence may come from an earlier run, whose watch has been rebuilt since. The ids are
    // therefore compared, so that the sensor's present alarm is not forgotten by mistake.
    SensorWatch& w = W(o->sensor);
    if (step.next == AlarmState::Normal && w.current[std::size_t(o->kind)] == o->id)
        w.current[std::size_t(o->kind)] = 0;
    Emit(*o, AlarmChange::Acknowledged, AlarmCause::Acknowledged, kNone, kNone, w.readings, o->acknowledged);
    return true;
}

int AcknowledgeAll(std::string_view user) {
    WatchState& s = *gState;
    int done = 0;
    // Ids first: an acknowledgement changes nothing in the list's order, but is told to the sink,
    // which may look at the list.
    std::uint32_t ids[kMaxOccurrences];
    int count = 0;
    for (int i = 0; i < s.occurrenceCount; ++i)
        if (IsUnacknowledged(s.occurrences[std::size_t(i)].state))
            ids[count++] = s.occurrences[std::size_t(i)].id;
    // Each id is looked up anew. One that the sink has already dealt with meanwhile gives false
    // and is not counted.
    for (int i = 0; i < count; ++i)
        if (Acknowledge(ids[i], user)) ++done;
    return done;
}

// The pointer leads into the list, so look it up again by id after anything that may change the
// list.
const AlarmOccurrence* FindOccurrence(std::uint32_t id) {
    return Find(id);
}

// Includes alarms that have cleared and those left from earlier runs. An active, unacknowledged
// alarm counts here and in ActiveCount.
int UnacknowledgedCount() {
    const WatchState& s = *gState;
    int c = 0;
    for (int i = 0; i < s.occurrenceCount; ++i)
        if (IsUnacknowledged(s.occurrences[std::size_t(i)].state)) ++c;
    return c;
}

int ActiveCount() {
    const WatchState& s = *gState;
    int c = 0;
    for (int i = 0; i < s.occurrenceCount; ++i)
        if (IsActive(s.occurrences[std::size_t(i)].state)) ++c;
    return c;
}

AlarmState SensorState(int n, int* notNormal) {
    const WatchState& s = *gState;
    // Orders the states by urgency: a cleared alarm nobody has acknowledged ranks above an active
    // one that is already acknowledged.
    auto rank = [](AlarmState a) {
        switch (a) {
        case AlarmState::ActiveUnacknowledged:
            return 3;
        case AlarmState::ClearedUnacknowledged:
            return 2;
        case AlarmState::ActiveAcknowledged:
            return 1;
        default:
            return 0;
        }
    };
    AlarmState worst = AlarmState::Normal;
    int count = 0;
    for (int i = 0; i < s.occurrenceCount; ++i) {
        const AlarmOccurrence& o = s.occurrences[std::size_t(i)];
        if (o.sensor != n || o.state == AlarmState::Normal) continue;
        ++count;
        if (rank(o.state) > rank(worst)) worst = o.state;
    }
    // Counts all of the sensor's occurrences that are not normal, not just those in the worst
    // state; the pointer may be null.
    if (notNormal) *notNormal = count;
    return worst;
}

bool RunReference(int n, Reference* out) {
    if (!IsSensorNumber(n)) return false;
    const SensorWatch& w = W(n);
    const std::uint64_t m = w.runPoints.Count();
    // With fewer than kMinReferencePoints points *out is left untouched.
    if (m < std::uint64_t(kMinReferencePoints)) return false;
    out->mean = w.runPoints.Mean();
    // The plain sample covariance, without the variance floor; BeginRun applies the floor when the
    // reference is used.
    out->covariance = w.runPoints.Covariance();
    out->points = m;
    out->readingsPerPoint = double(w.runPointReadings) / double(m);
    out->colourSpace = w.colourSpace;
    out->subgroupSeconds = w.settings.subgroupSeconds;
    out->subgroupReadings = w.settings.subgroupReadings;
    return true;
}

// The switches from here on have no default, so a compiler can warn of an enumerator without a
// text. The empty string at the end answers values outside the enumeration.
std::string_view KindText(AlarmKind kind) {
    switch (kind) {
    case AlarmKind::Tolerance:
        return "Tolerance";
    case AlarmKind::Process:
        return "Process";
    case AlarmKind::Link:
        return "Link";
    }
    return "";
}

std::string_view KindWord(AlarmKind kind) {
    switch (kind) {
    case AlarmKind::Tolerance:
        return "tolerance";
    case AlarmKind::Process:
        return "process";
    case AlarmKind::Link:
        return "link";
    }
    return "";
}

std::string_view StateText(AlarmState state) {
    switch (state) {
    case AlarmState::Normal:
        return "Normal";
    case AlarmState::ActiveUnacknowledged:
        return "Active, unacknowledged";
    case AlarmState::ActiveAcknowledged:
        return "Active, acknowledged";
    case AlarmState::ClearedUnacknowledged:
        return "Cleared, unacknowledged";
    }
    return "";
}

// These words go into published messages, so changing one changes what receivers have to match.
std::string_view StateWord(AlarmState state) {
    switch (state) {
    case AlarmState::Normal:
        return "normal";
    case AlarmState::ActiveUnacknowledged:
        return "active-unacknowledged";
    case AlarmState::ActiveAcknowledged:
        return "active-acknowledged";
    case AlarmState::ClearedUnacknowledged:
        return "cleared-unacknowledged";
    }
    return "";
}

std::string_view ChangeText(AlarmChange change) {
    switch (change) {
    case AlarmChange::Raised:
        return "Raised";
    case AlarmChange::Cleared:
        return "Cleared";
    case AlarmChange::Acknowledged:
        return "Acknowledged";
    }
    return "";
}

std::string_view ChangeWord(AlarmChange change) {
    switch (change) {
    case AlarmChange::Raised:
        return "raised";
    case AlarmChange::Cleared:
        return "cleared";
    case AlarmChange::Acknowledged:
        return "acknowledged";
    }
    return "";
}

std::string_view CauseText(AlarmCause cause) {
    switch (cause) {
    case AlarmCause::None:
        return "";
    case AlarmCause::OutOfTolerance:
        // The number of readings is not part of the text; a caller that shows it has to put it in
        // front.
        return "readings in a row out of tolerance";
    case AlarmCause::InTolerance:
        return "readings in a row in tolerance";
    case AlarmCause::TSquared:
        return "T2";
    case AlarmCause::Mewma:
        return "MEWMA";
    case AlarmCause::InControl:
        return "back in control";
    case AlarmCause::DropOut:
        return "dropped out";
    case AlarmCause::Silence:
        return "silent";
    case AlarmCause::LinkBack:
        return "link back";
    case AlarmCause::RunStopped:
        return "run stopped";
    case AlarmCause::Acknowledged:
        return "acknowledged";
    }
    return "";
}

} // namespace process
