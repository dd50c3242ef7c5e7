#include "sensors/Supervision.h"

#include "base/Codes.h"
#include "base/SensorCount.h"
#include "engine/Engine.h"
#include "com232/LinkState.h"
#include "com232/Links.h"
#include "com232/Receiver.h"
#include "com232/Transport.h"
#include "base/ConfigModel.h"
#include "sensors/SupervisionState.h"
#include "base/PanelIds.h"
#include "base/Panels.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace sensors {
namespace {

using com232::SensorLink;

// Device failures and silences are looked for this often (clock seconds).
constexpr double kSweepSeconds = 0.05;
// A reconnection's TCP connection, and the answers to its two orders, may take this long.
constexpr double kConnectLimit = com232::kConnectTimeLimit;
constexpr double kLineCheckLimit = com232::kLineCheckTimeLimit;

SupervisionState& Sup() {
    return Supervision();
}
SensorWatch& W(int n) {
    return Sup().sensor[std::size_t(n - 1)];
}
SensorLink& Slot(int n) {
    return com232::Links().slots[std::size_t(n)];
}
std::int32_t& Enabled(int n) {
    return config::Copies().sensor[std::size_t(n - 1)].enabled;
}
const com232::Line& LineOf(int n) {
    return com232::LineOf(Slot(n));
}
bool Triggered() {
    return config::Copies().recordMode == Code(RecordMode::Triggered);
}
PausedQuery runPaused = nullptr;
bool Paused() {
    return runPaused != nullptr && runPaused();
}

void ShowStatus(int n, std::string_view text) {
    ui::PanelHandles& a = ui::Panels();
    rte::SetCtrlVal(a.PAGEPC4[std::size_t(n - 1)], ui::PAGEPC4_STATUS, text);
    rte::SetCtrlVal(a.PAGEPC8[std::size_t(n - 1)], ui::PAGEPC8_STATUS, text);
}

void ShowFailure(int n, bool visible) {
    ui::PanelHandles& a = ui::Panels();
    rte::SetCtrlAttribute(a.PAGEPC4[std::size_t(n - 1)], ui::PAGEPC4_FAILLED, rte::ATTR_VISIBLE,
                          visible ? 1 : 0);
    rte::SetCtrlAttribute(a.PAGEPC8[std::size_t(n - 1)], ui::PAGEPC8_FAILLED, rte::ATTR_VISIBLE,
                          visible ? 1 : 0);
}

// "Sensor 3 (Line 3)" as the run log names a sensor.
std::string Who(int n) {
    std::string name =
        rte::CtrlValue<std::string>(ui::Panels().PAGEPC4[std::size_t(n - 1)], ui::PAGEPC4_NAME);
    return "Sensor " + std::to_string(n) + " (" + name + ")";
}

EventLog eventLog = nullptr;

void Log(int n, std::string_view text) {
    if (eventLog) eventLog(Who(n) + ": " + std::string(text));
}

std::string Seconds(double s) {
    return Duration(s);
}

// Throws away what the slot holds: bytes of another conversation, or replies of the reconnection.
void ForgetBytes(SensorLink& s) {
    s.rxBuffer.clear();
    s.headerReady = 0;
    s.dataReady = 1;
}

void Abandon(int n) {
    SensorWatch& w = W(n);
    if (w.pendingHandle != 0) {
        LineOf(n).cancelOpen(w.pendingHandle);
        w.pendingHandle = 0;
    }
    com232::CloseLink(n);
    ForgetBytes(Slot(n));
}

// "RETRY IN 4 s", counting down while the sensor waits for its next try.
void ShowRetryCountdown(int n, double now) {
    const SensorWatch& w = W(n);
    ShowStatus(n, "RETRY IN " + std::to_string(long(std::ceil(std::max(1.0, w.nextTry - now)))) + " s");
}

void Schedule(int n) {
    SensorWatch& w = W(n);
    w.phase = LinkPhase::Waiting;
    w.pause = RetryPause(w.attempt + 1);
    w.nextTry = Sup().now + w.pause;
    ShowRetryCountdown(n, Sup().now);
}

// Sensor n's open gap, if any, ends at `now`; the run log gets its figures, so that the run's
// report can be made again from its files.
void EndGap(int n, double now, bool byFrame = false) {
    LinkGaps& gaps = W(n).gaps;
    if (!gaps.Open()) return;
    gaps.End(now, byFrame);
    Log(n, GapLogText(gaps.Current()));
}

// A gap in sensor n's readings begins at `start` (clock seconds); a silence it was in ends there.
// How many readings it misses comes from its frame period in triggered runs, and from the cycles
// that go by in interval runs (counting the cycle under way when that gave it no reading).
void BeginGap(int n, GapKind kind, double start) {
    EndGap(n, start);
    const SensorWatch& w = W(n);
    LinkGap gap;
    gap.kind = kind;
    gap.start = start;
    gap.readingsBefore = w.readings;
    gap.interval = !Triggered();
    gap.period = w.watch.Period();
    gap.cycles = gap.interval && Sup().cycles > 0 && w.readings == w.readingsAtCycle ? 1 : 0;
    W(n).gaps.Begin(gap);
}

void Drop(int n, std::string_view why) {
    SupervisionState& sup = Sup();
    SensorWatch& w = W(n);
    ++w.health.dropouts;
    w.attempt = 0;
    w.droppedAt = sup.now;
    w.lastFailure = why;
    BeginGap(n, GapKind::DropOut, sup.now);
    w.silent = false;
    w.rearming = false;
    Enabled(n) = 0;
    Abandon(n);
    ShowFailure(n, true);
    Schedule(n);
    sup.anyReconnecting = true;
    Log(n, "drop-out: " + std::string(why) + "; next try in " + Seconds(w.pause));
}

void RetryFailed(int n, std::string_view why) {
    SensorWatch& w = W(n);
    w.lastFailure = why;
    Abandon(n);
    Schedule(n);
    Log(n, "try " + std::to_string(w.attempt) + " failed: " + std::string(why) + "; next try in " +
               Seconds(w.pause));
}

// Autosend off and the line check, in one write; the answer is taken in by Step.
void SendLineCheck(int n) {
    SensorWatch& w = W(n);
    ForgetBytes(Slot(n));
    com232::SendLineCheckOrders(Slot(n));
    w.phase = LinkPhase::CheckingLine;
    w.phaseStart = Sup().now;
}

void SendAutosendOn(int n) {
    SensorLink& s = Slot(n);
    com232::FrameBuffers frames;
    com232::FillTxBuf(frames, com232::ORDER_AUTOSEND, 1, 0);
    LineOf(n).write(s, std::span(frames.txBuffer.data(), com232::kHeaderSize));
}

void StartTry(int n) {
    SensorWatch& w = W(n);
    ++w.attempt;
    w.phaseStart = Sup().now;
    ShowStatus(n, "TRY");
    const com232::Line& line = LineOf(n);
    unsigned pending = 0;
    const int r = line.beginOpen(n, &pending);
    if (r < 0) {
        RetryFailed(n, line.describeError(Slot(n), r));
        return;
    }
    if (r == 1) {
        SendLineCheck(n);
        return;
    }
    w.pendingHandle = pending;
    w.phase = LinkPhase::Connecting;
}

// A silent sensor is tried again after the pauses of a drop-out, counted from the silence.
void ScheduleRearm(int n) {
    SensorWatch& w = W(n);
    w.pause = RetryPause(w.rearmAttempt + 1);
    w.nextTry = Sup().now + w.pause;
    Sup().anyReconnecting = true;
}

// A sensor in autosend that sends nothing may have restarted (lost power): it then answers, but
// with autosend off. Its link stays open and it stays in the polling, so that frames that come
// meanwhile (a sensor that was only quiet) are recorded as ever; the loop's receiver hands the
// answer to the line check over (LineCheckAnswered).
void StartRearm(int n) {
    SensorWatch& w = W(n);
    ++w.rearmAttempt;
    w.rearming = true;
    w.rearmStart = Sup().now;
    com232::SendLineCheckOrders(Slot(n), false);
}

// The silent sensor answered: autosend on again. Frames tell that it is armed; until they come it
// is tried again, after the next pause.
void Rearmed(int n, const std::string& text) {
    SensorWatch& w = W(n);
    w.rearming = false;
    w.lineText = text;
    ScheduleRearm(n);
    const std::string line =
        "silent, try " + std::to_string(w.rearmAttempt) + ": line check \"" + text + "\"; ";
    if (Paused()) {
        Log(n, line + "autosend on when the run continues");
        return;
    }
    SendAutosendOn(n);
    Log(n, line + "autosend on; next try in " + Seconds(w.pause) + " if no frame comes");
}

void Back(int n, const std::string& text) {
    SensorWatch& w = W(n);
    SensorLink& s = Slot(n);
    ++w.health.reconnects;
    EndGap(n, Sup().now);
    w.lineText = text;
    ForgetBytes(s);
    ShowStatus(n, text);
    std::string line = "reconnected after " + Seconds(Sup().now - w.droppedAt) + " (try " +
                       std::to_string(w.attempt) + "), line check \"" + text + "\"";
    if (!Triggered()) {
        // It takes part from the next cycle's order on.
        w.phase = LinkPhase::Ready;
        Log(n, line + "; readings from the next cycle on");
        return;
    }
    w.phase = LinkPhase::Up;
    Enabled(n) = 1;
    w.watch.Restart(Sup().now);
    if (Paused()) {
        Log(n, line + "; autosend on when the run continues");
        return;
    }
    SendAutosendOn(n);
    Log(n, line + "; autosend on");
}

void Step(int n) {
    SupervisionState& sup = Sup();
    SensorWatch& w = W(n);
    switch (w.phase) {
    case LinkPhase::Waiting:
        if (sup.now >= w.nextTry) StartTry(n);
        break;
    case LinkPhase::Connecting: {
        const com232::Line& line = LineOf(n);
        const int r = line.pollOpen(n, w.pendingHandle);
        if (r == 1) {
            w.pendingHandle = 0;
            SendLineCheck(n);
        } else if (r < 0) {
            w.pendingHandle = 0;
            RetryFailed(n, line.describeError(Slot(n), r));
        } else if (sup.now - w.phaseStart > kConnectLimit) {
            RetryFailed(n, line.describeOpenTimeout(Slot(n)));
        }
        break;
    }
    case LinkPhase::CheckingLine: {
        SensorLink& s = Slot(n);
        const com232::Line& line = LineOf(n);
        std::string text;
        if (line.ended(s))
            RetryFailed(n, line.endedDuringLineCheckText());
        else if (com232::FindLineCheckAnswer(s, &text))
            Back(n, text);
        else if (sup.now - w.phaseStart > kLineCheckLimit)
            RetryFailed(n, "no answer to the line check");
        break;
    }
    case LinkPhase::Up:
        if (w.rearming) {
            if (sup.now - w.rearmStart <= kLineCheckLimit) break;
            w.rearming = false;
            // A silent sensor whose line check goes unanswered has dropped out, as one whose link
            // went away; one whose frames came meanwhile was only quiet (and may have missed the
            // orders while it was).
            if (w.silent)
                Drop(n, "no answer to the line check while silent");
            else
                Log(n, "silent, try " + std::to_string(w.rearmAttempt) +
                           ": no answer to the line check, but frames came again");
            break;
        }
        // Silence is not counted while the run is paused, and its tries wait.
        if (w.silent && Triggered() && !Paused() && sup.now >= w.nextTry) StartRearm(n);
        break;
    case LinkPhase::Ready:
        break;
    }
}

// Why a sensor of the run has been left out by the link layer or the sessions.
std::string DropReason(int n) {
    const com232::Line& line = LineOf(n);
    return std::string(line.ended(Slot(n)) ? line.endText() : "no answer to an order");
}

void Sweep() {
    SupervisionState& sup = Sup();
    const bool watchSilence = Triggered() && !Paused();
    for (int n : SensorNumbers()) {
        SensorWatch& w = W(n);
        if (!w.inRun || w.phase != LinkPhase::Up) continue;
        const com232::Line& line = LineOf(n);
        if (line.ended(Slot(n))) {
            Drop(n, line.endText());
            continue;
        }
        if (!watchSilence || w.silent || !w.watch.Silent(sup.now)) continue;
        w.silent = true;
        w.silentSince = sup.now - w.watch.Since(sup.now);
        BeginGap(n, GapKind::Silence, w.silentSince);
        ++w.health.timeouts;
        ShowFailure(n, true);
        ShowStatus(n, "SILENT: NO FRAMES");
        w.rearmAttempt = 0;
        ScheduleRearm(n);
        Log(n, "silent: no frame for " + Seconds(w.watch.Since(sup.now)) + "; line check in " +
                   Seconds(w.pause));
    }
}

} // namespace

void SetEventLog(EventLog log) {
    eventLog = log;
}

void SetPausedQuery(PausedQuery query) {
    runPaused = query;
}

double RetryPause(int attempt) {
    if (attempt <= 1) return 1.0;
    return std::min(30.0, std::ldexp(1.0, std::min(attempt - 1, 8)));
}

void BeginSupervision() {
    SupervisionState& sup = Sup();
    sup.active = true;
    sup.now = rte::Timer();
    sup.lastSweep = -1.0;
    sup.anyReconnecting = false;
    sup.cycles = 0;
    for (int n : SensorNumbers()) {
        SensorWatch& w = W(n);
        w = SensorWatch{};
        w.inRun = Enabled(n) == 1;
        if (w.inRun)
            w.lineText =
                rte::CtrlValue<std::string>(ui::Panels().PAGEPC4[std::size_t(n - 1)], ui::PAGEPC4_STATUS);
    }
}

void DropOut(int n, std::string_view why) {
    SupervisionState& sup = Sup();
    if (!sup.active || !IsSensorNumber(n)) return;
    SensorWatch& w = W(n);
    w.inRun = true;
    if (w.phase == LinkPhase::Up) Drop(n, why);
}

void SuperviseLinks() {
    SupervisionState& sup = Sup();
    if (!sup.active) return;
    sup.now = rte::Timer();
    for (int n : SensorNumbers()) {
        const SensorWatch& w = W(n);
        if (w.inRun && w.phase == LinkPhase::Up && Enabled(n) != 1) Drop(n, DropReason(n));
    }
    if (sup.anyReconnecting) {
        bool any = false;
        for (int n : SensorNumbers()) {
            if (!W(n).inRun) continue;
            Step(n);
            const SensorWatch& w = W(n);
            const LinkPhase p = w.phase;
            any = any || p == LinkPhase::Waiting || p == LinkPhase::Connecting ||
                  p == LinkPhase::CheckingLine || (p == LinkPhase::Up && (w.silent || w.rearming));
        }
        sup.anyReconnecting = any;
    }
    if (sup.lastSweep < 0 || sup.now - sup.lastSweep >= kSweepSeconds) {
        sup.lastSweep = sup.now;
        Sweep();
    }
}

void AdmitReconnectedSensors() {
    // A new cycle: a sensor still away misses its reading of it.
    ++Sup().cycles;
    for (SensorWatch& w : Sup().sensor) {
        w.readingsAtCycle = w.readings;
        if (w.inRun && w.phase != LinkPhase::Up && w.phase != LinkPhase::Ready) w.gaps.CycleMissed();
    }
    for (int n : SensorNumbers()) {
        SensorWatch& w = W(n);
        if (!w.inRun || w.phase != LinkPhase::Ready) continue;
        w.phase = LinkPhase::Up;
        Enabled(n) = 1;
        ForgetBytes(Slot(n));
    }
}

void SupervisionPaused() {}

void SupervisionContinued() {
    SupervisionState& sup = Sup();
    if (!sup.active) return;
    sup.now = rte::Timer();
    // The pause is no silence. A sensor that was silent before it has been sent autosend on with
    // the others: its next try comes a pause after the run goes on.
    for (SensorWatch& w : sup.sensor) {
        if (!w.inRun) continue;
        w.watch.Restart(sup.now);
        if (w.phase == LinkPhase::Up && w.silent) w.nextTry = sup.now + w.pause;
    }
}

void EndSupervision() {
    SupervisionState& sup = Sup();
    if (!sup.active) return;
    sup.now = rte::Timer();
    for (int n : SensorNumbers()) {
        SensorWatch& w = W(n);
        if (!w.inRun) continue;
        // Back, and only waiting for the next cycle that did not come: its link is fine. So is the
        // link of a silent sensor whose line check was under way.
        if (w.phase == LinkPhase::Ready) w.phase = LinkPhase::Up;
        w.rearming = false;
        if (w.phase != LinkPhase::Up) {
            Abandon(n);
            ShowStatus(n, "CONNECTION FAILURE");
            ShowFailure(n, true);
            Log(n, "not reconnected by the end of the run (" + std::to_string(w.attempt) + " tries)");
            w.phase = LinkPhase::Up;
        }
        // Away or silent at the end: its gap lasts until the stop.
        EndGap(n, sup.now);
        // It took part in the run: the report and the printout list it.
        Enabled(n) = 1;
        Log(n, HealthLine(w.health, sup.now));
    }
    sup.anyReconnecting = false;
    ShowLinkHealth();
    sup.active = false;
}

void CountGoodFrame(int n, bool measurement) {
    SensorWatch& w = W(n);
    const double now = Sup().now;
    ++w.health.goodFrames;
    w.health.lastGoodFrame = now;
    // Only measurements tell that autosend runs: the reply to the autosend order comes from a
    // sensor that may still send nothing after it.
    if (!measurement) return;
    if (w.silent) {
        w.silent = false;
        EndGap(n, now, true);
        ShowStatus(n, w.lineText);
        Log(n, "frames again after " + Seconds(now - w.silentSince) + " of silence");
    }
    w.watch.Frame(now);
}

void LineCheckAnswered(int n, std::string_view text) {
    if (!Sup().active || !IsSensorNumber(n) || !W(n).rearming) return;
    Rearmed(n, std::string(text));
}

void CountBadHeader(int n) {
    ++W(n).health.badHeaderCrcs;
}
void CountBadPayload(int n) {
    ++W(n).health.badPayloadCrcs;
}
void CountSkipped(int n, int bytes) {
    if (bytes > 0) W(n).health.bytesSkipped += std::uint64_t(bytes);
}
void CountTimeout(int n) {
    ++W(n).health.timeouts;
}
void CountReading(int n) {
    ++W(n).readings;
}

std::string HealthSummary(int n) {
    return HealthLine(W(n).health, Sup().now);
}

std::string HealthToolTip(int n) {
    const SupervisionState& sup = Sup();
    const SensorWatch& w = W(n);
    if (!w.inRun) return {};
    const double now = sup.active ? rte::Timer() : sup.now;
    std::string tip = sup.active ? "Link since the run started:\n" : "Link in the last run:\n";
    tip += HealthLines(w.health, now);
    switch (w.phase) {
    case LinkPhase::Waiting:
        tip += "\nDropped out " + Seconds(now - w.droppedAt) + " ago; try " + std::to_string(w.attempt + 1) +
               " in " + Seconds(std::max(0.0, w.nextTry - now));
        if (w.attempt == 0)
            tip += "\nCause: " + w.lastFailure;
        else
            tip += "\nTry " + std::to_string(w.attempt) + " failed: " + w.lastFailure;
        break;
    case LinkPhase::Connecting:
    case LinkPhase::CheckingLine:
        tip += "\nDropped out " + Seconds(now - w.droppedAt) + " ago; try " + std::to_string(w.attempt) +
               " under way";
        break;
    case LinkPhase::Ready:
        tip += "\nBack; readings from the next cycle on";
        break;
    case LinkPhase::Up:
        if (w.silent && w.rearming)
            tip += "\nSilent for " + Seconds(now - w.silentSince) + "; try " +
                   std::to_string(w.rearmAttempt) + " under way";
        else if (w.silent)
            tip += "\nSilent for " + Seconds(now - w.silentSince) + "; try " +
                   std::to_string(w.rearmAttempt + 1) + " in " + Seconds(std::max(0.0, w.nextTry - now));
        break;
    }
    return tip;
}

void ShowLinkHealth() {
    ui::PanelHandles& a = ui::Panels();
    const SupervisionState& sup = Sup();
    for (int n : SensorNumbers()) {
        if (sup.active && W(n).inRun && W(n).phase == LinkPhase::Waiting) ShowRetryCountdown(n, rte::Timer());
        const std::string tip = HealthToolTip(n);
        rte::SetCtrlAttribute(a.PAGEPC4[std::size_t(n - 1)], ui::PAGEPC4_STATUS, rte::ATTR_TOOLTIP_TEXT, tip);
        rte::SetCtrlAttribute(a.PAGEPC8[std::size_t(n - 1)], ui::PAGEPC8_STATUS, rte::ATTR_TOOLTIP_TEXT, tip);
    }
}

} // namespace sensors
