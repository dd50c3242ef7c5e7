#include "sensors/Sessions.h"

#include "base/Codes.h"
#include "base/SensorCount.h"
#include "engine/Engine.h"
#include "engine/Tcp.h"
#include "com232/LinkState.h"
#include "com232/Links.h"
#include "com232/Receiver.h"
#include "com232/Transport.h"
#include "base/ConfigModel.h"
#include "sensors/Supervision.h"
#include "sensors/SupervisionState.h"
#include "base/PanelIds.h"
#include "base/Panels.h"

#include <algorithm>
#include <span>
#include <string>

namespace sensors {
namespace {

using com232::SensorLink;

MeasurementSink measurementSink = nullptr;

std::size_t Index(int n) {
    return static_cast<std::size_t>(n - 1);
}
bool ValidSensor(int n) {
    return IsSensorNumber(n);
}

SensorLink& Slot(int n) {
    return com232::Links().slots[static_cast<std::size_t>(n)];
}

std::int32_t& Enabled(int n) {
    return config::Copies().sensor[Index(n)].enabled;
}
bool IntervalMode() {
    return config::Copies().recordMode != Code(RecordMode::Triggered);
}

void ShowStatus(int n, std::string_view text) {
    ui::PanelHandles& a = ui::Panels();
    rte::SetCtrlVal(a.PAGEPC4[Index(n)], ui::PAGEPC4_STATUS, text);
    rte::SetCtrlVal(a.PAGEPC8[Index(n)], ui::PAGEPC8_STATUS, text);
}

void ShowFailure(int n, bool visible) {
    ui::PanelHandles& a = ui::Panels();
    rte::SetCtrlAttribute(a.PAGEPC4[Index(n)], ui::PAGEPC4_FAILLED, rte::ATTR_VISIBLE, visible ? 1 : 0);
    rte::SetCtrlAttribute(a.PAGEPC8[Index(n)], ui::PAGEPC8_FAILLED, rte::ATTR_VISIBLE, visible ? 1 : 0);
}

void ShowConnectionFailure(int n) {
    ShowStatus(n, "CONNECTION FAILURE");
    ShowFailure(n, true);
}

} // namespace

void SetMeasurementSink(MeasurementSink sink) {
    measurementSink = sink;
}

int EstablishConnectionToSensors() {
    ui::PanelHandles& a = ui::Panels();
    com232::LinkState& links = com232::Links();
    for (int n : SensorNumbers()) {
        if (Enabled(n) != 1) continue;
        ShowStatus(n, "TRY");
        links.currentSensor = n;
        // The set-up's outcome is not looked at: a link that did not open fails the line check.
        com232::InitLink();
        com232::CheckConfComLine();
        if (links.lineCheckOk == 1) {
            ShowStatus(n, links.lineCheckText);
            continue;
        }
        ShowConnectionFailure(n);
        std::string name;
        rte::GetCtrlVal(a.PAGEPC4[Index(n)], ui::PAGEPC4_NAME, &name);
        std::string text = "Can not establish connection to Sensor:\n";
        text += name;
        text += "\nPlease check connection or disable sensor.\n\nDo you want to proceed anyway?";
        if (rte::ConfirmPopup("ATTENTION!", text) != 1) return 0;
        Enabled(n) = 0;
    }
    return 1;
}

namespace {

// The connection of one sensor while all are connected together.
struct Joining {
    // Enabled when the connection began. A sensor whose connection ends meanwhile is disabled by
    // the link layer, and still gets its failure shown and its question asked.
    bool joins = false;
    enum class Stage { Opening, Checking, Answered, Failed } stage = Stage::Failed;
    unsigned pending = 0; // the TCP connection being made
    double since = 0.0;   // clock seconds the stage began
    std::string text;     // the line-check answer, or why it failed
};

void BeginJoining(int n, Joining& j, double now) {
    SensorLink& s = Slot(n);
    const com232::Line& line = com232::LineOf(s);
    j.joins = true;
    j.since = now;
    if (s.protocol != Code(Protocol::Rs232) && s.protocol != Code(Protocol::TcpIp)) {
        j.stage = Joining::Stage::Failed; // no link to open
        j.text = "no answer to the line check";
        return;
    }
    const int r = line.beginOpen(n, &j.pending);
    com232::Links().lastLinkError = r < 0 ? r : 0;
    if (r < 0) {
        // Refused, no such device: said at once, and nothing to wait for.
        j.stage = Joining::Stage::Failed;
        j.text = line.describeError(s, r);
        com232::Links().linkStatusText = line.errorText(r);
        return;
    }
    if (r == 0) {
        j.stage = Joining::Stage::Opening;
        return;
    }
    com232::SendLineCheckOrders(s);
    j.stage = Joining::Stage::Checking;
}

// One look at a sensor's connection; never waits.
void StepJoining(int n, Joining& j, double now) {
    SensorLink& s = Slot(n);
    const com232::Line& line = com232::LineOf(s);
    if (j.stage == Joining::Stage::Opening) {
        const int r = line.pollOpen(n, j.pending);
        if (r == 0 && now - j.since <= com232::kConnectTimeLimit) return;
        if (r == 0) line.cancelOpen(j.pending);
        j.pending = 0;
        if (r != 1) {
            const int code = r < 0 ? r : rte::kTCP_TimeOutErr;
            com232::Links().lastLinkError = code;
            j.stage = Joining::Stage::Failed;
            j.text = r < 0 ? line.describeError(s, r) : line.describeOpenTimeout(s);
            com232::Links().linkStatusText = r < 0 ? line.errorText(r) : line.openTimeoutText();
            return;
        }
        com232::SendLineCheckOrders(s);
        j.stage = Joining::Stage::Checking;
        j.since = now;
        return;
    }
    if (j.stage != Joining::Stage::Checking) return;
    std::string text;
    if (line.ended(s)) {
        j.stage = Joining::Stage::Failed;
        j.text = line.endedDuringLineCheckText();
    } else if (com232::FindLineCheckAnswer(s, &text)) {
        j.stage = Joining::Stage::Answered;
        j.text = text;
    } else if (now - j.since > com232::kLineCheckTimeLimit) {
        j.stage = Joining::Stage::Failed;
        j.text = "no answer to the line check";
    }
}

} // namespace

int ConnectSensorsTogether(bool (*stopped)()) {
    ui::PanelHandles& a = ui::Panels();
    com232::LinkState& links = com232::Links();
    PerSensor<std::string>& failures = Supervision().startFailure;
    PerSensor<Joining> joining{};
    for (std::string& f : failures)
        f.clear();
    for (int n : SensorNumbers()) {
        if (Enabled(n) != 1) continue; // BeginJoining marks the sensors that take part
        ShowStatus(n, "TRY");
        BeginJoining(n, joining[Index(n)], rte::Timer());
    }
    for (;;) {
        const double now = rte::Timer();
        bool waiting = false;
        for (int n : SensorNumbers()) {
            Joining& j = joining[Index(n)];
            if (!j.joins) continue;
            StepJoining(n, j, now);
            waiting = waiting || j.stage == Joining::Stage::Opening || j.stage == Joining::Stage::Checking;
        }
        if (!waiting) break;
        if (stopped && stopped()) {
            // Stopped meanwhile: connections still being made are given up; the links that are
            // open are closed with the others at the end of the run.
            for (int n : SensorNumbers())
                if (joining[Index(n)].joins && joining[Index(n)].stage == Joining::Stage::Opening)
                    com232::LineOf(Slot(n)).cancelOpen(joining[Index(n)].pending);
            return 1;
        }
        rte::ProcessSystemEvents();
    }
    // Every sensor shows its answer or its failure, as one by one.
    for (int n : SensorNumbers()) {
        const Joining& j = joining[Index(n)];
        if (!j.joins) continue;
        links.currentSensor = n;
        com232::LineCheck check;
        check.ok = j.stage == Joining::Stage::Answered;
        if (check.ok) check.text = j.text;
        com232::NoteLineCheck(check);
        if (check.ok) {
            Slot(n).rxBuffer.clear();
            ShowStatus(n, links.lineCheckText);
        } else {
            failures[Index(n)] = j.text;
            ShowConnectionFailure(n);
        }
    }
    // Then the question of each sensor that did not answer, in their order.
    for (int n : SensorNumbers()) {
        const Joining& j = joining[Index(n)];
        if (!j.joins || j.stage == Joining::Stage::Answered) continue;
        std::string name;
        rte::GetCtrlVal(a.PAGEPC4[Index(n)], ui::PAGEPC4_NAME, &name);
        std::string question = "Can not establish connection to Sensor:\n";
        question += name;
        question += "\nPlease check connection or disable sensor.\n\nDo you want to proceed anyway?";
        if (rte::ConfirmPopup("ATTENTION!", question) != 1) return 0;
        Enabled(n) = 0;
    }
    return 1;
}

std::string_view StartFailure(int n) {
    if (!ValidSensor(n)) return {};
    return Supervision().startFailure[Index(n)];
}

void StartAutosend() {
    com232::FillTxBuf(com232::ORDER_AUTOSEND, 1, 0);
    for (int n : SensorNumbers()) {
        if (Enabled(n) != 1) continue;
        com232::Links().currentSensor = n;
        SensorLink& s = Slot(n);
        if (com232::DataExchange(com232::kHeaderSize) == 1) {
            // Measurement frames may have come right behind the reply: they are the run's first.
            s.rxBuffer.drop(com232::kHeaderSize + s.dataLength);
        } else {
            ShowConnectionFailure(n);
            Enabled(n) = 0;
            s.rxBuffer.clear();
        }
        s.dataReady = 1;
    }
}

void WriteOrderToSensors() {
    const std::uint8_t* tx = com232::TxFrames().txBuffer.data();
    for (int n : SensorNumbers()) {
        if (Enabled(n) != 1) continue;
        SensorLink& s = Slot(n);
        const com232::Line& line = com232::LineOf(s);
        s.rxBuffer.clear();
        line.flush(s);
        line.write(s, std::span(tx, com232::kHeaderSize));
        line.settle();
    }
}

void ReadHeaderFromSensor(int n) {
    if (!ValidSensor(n)) return;
    com232::LinkState& links = com232::Links();
    SensorLink& s = Slot(n);
    links.comError = 0;
    s.headerReady = 0;
    // Bytes that cannot start a header (garbage, a bad header, the rest of a bad frame) are skipped
    // up to the next sync byte, in every mode: the first good header after them is taken.
    bool lineError = false;
    for (;;) {
        int status = 0;
        com232::ScanCounts counts;
        const com232::HeaderScan h = com232::FindHeader(s, &status, &counts);
        CountSkipped(n, counts.skipped);
        for (int k = 0; k < counts.badHeaders; ++k)
            CountBadHeader(n);
        if (status > 0) {
            // A line error: the bytes that came with it cannot be trusted.
            links.comError = status;
            s.rxBuffer.clear();
            lineError = true;
            break;
        }
        if (counts.skipped > 0) links.comError = 1;
        if (h == com232::HeaderScan::NeedMore) break;
        if (h == com232::HeaderScan::Found) {
            // Garbage before a good header costs the reply nothing.
            links.comError = 0;
            s.headerReady = 1;
            links.currentSensor = n;
            break;
        }
        // A header announcing more payload than the buffer holds is as useless as a bad one.
        links.comError = 1;
        CountBadHeader(n);
        const int before = s.rxBuffer.count();
        s.rxBuffer.skipToNextSync();
        CountSkipped(n, before - s.rxBuffer.count());
    }
    if (!IntervalMode()) return;
    // The reply to the cycle's order is not (all) there at the tick.
    if (s.headerReady != 1 && !lineError) CountTimeout(n);
    // A reply of a header alone carries no measurement: a failed reading, as a missing one is.
    if (links.comError > 0 || s.headerReady != 1 || s.dataLength == 0) ShowFailure(n, true);
}

void ReadDataFromSensor(int n) {
    if (!ValidSensor(n)) return;
    com232::LinkState& links = com232::Links();
    SensorLink& s = Slot(n);
    links.comError = 0;
    s.dataReady = 0;
    const int length = s.dataLength;
    if (!com232::PayloadFits(s.dataLength)) {
        // Cannot come from a header that was taken in; the frame is over either way.
        s.dataReady = 1;
        links.comError = 1;
        s.rxBuffer.clear();
        com232::LineOf(s).flush(s);
        if (IntervalMode()) ShowFailure(n, true);
        return;
    }
    int status = 0;
    const bool complete = com232::TakePayload(s, &status);
    if (status > 0) {
        // A line error while the payload came: the frame is lost.
        s.dataReady = 1;
        links.comError = status;
        s.rxBuffer.clear();
        if (IntervalMode()) ShowFailure(n, true);
        return;
    }
    if (!complete) {
        if (IntervalMode()) {
            CountTimeout(n);
            ShowFailure(n, true);
        }
        return;
    }
    com232::FrameHeader header;
    header.length = s.dataLength;
    header.payloadCrc = s.dataCrc;
    // In a triggered run the sensor goes on sending: a frame that may be spliced waits for the
    // next byte to tell. An interval reply is all there is.
    int nextFrameAt = 0;
    const com232::PayloadCheck check = s.rxBuffer.checkPayload(header, !IntervalMode(), &nextFrameAt);
    if (check == com232::PayloadCheck::Undecided || check == com232::PayloadCheck::NeedMore) return;
    s.dataReady = 1;
    if (check != com232::PayloadCheck::Good) {
        links.comError = 1;
        const int before = s.rxBuffer.count();
        if (check == com232::PayloadCheck::Spliced) {
            ++s.splicedFrames;
            s.rxBuffer.drop(nextFrameAt); // the next frame starts there
        } else {
            CountBadPayload(n);
            s.rxBuffer.skipToNextSync(); // the next frame may have begun inside the bad one
        }
        CountSkipped(n, before - s.rxBuffer.count());
        if (IntervalMode()) ShowFailure(n, true);
        return;
    }
    // The answer to a line check (a silent sensor's try) is the sensor's text, never a measurement.
    if (s.rxBuffer.data()[1] == com232::ORDER_CHECK_LINE) {
        const std::string text =
            com232::LineCheckText(s.rxBuffer.data() + com232::kHeaderSize, std::size_t(length));
        s.rxBuffer.drop(com232::kHeaderSize + length);
        CountGoodFrame(n, false);
        if (IntervalMode()) ShowFailure(n, true);
        LineCheckAnswered(n, text);
        return;
    }
    // A header alone (the answer to an autosend order) or a payload shorter than a record is no
    // measurement: it is never shown or recorded, and the display stays as it is.
    MeasurementRecord record{};
    const bool measurement = length >= kRecordBytes;
    if (measurement) std::copy_n(s.rxBuffer.data() + com232::kHeaderSize, record.size(), record.begin());
    // The frame is taken; bytes that came after it are the start of the next one.
    s.rxBuffer.drop(com232::kHeaderSize + length);
    CountGoodFrame(n, measurement);
    if (!measurement) {
        // In an interval run the reply was all there was to read: a failed reading.
        if (IntervalMode()) ShowFailure(n, true);
        return;
    }
    CountReading(n);
    if (measurementSink) measurementSink(n, record);
    ShowFailure(n, false);
}

void ExpectNewFrames() {
    for (int n : SensorNumbers()) {
        Slot(n).headerReady = 0;
        Slot(n).dataReady = 1;
    }
}

void ReadCycleReplies() {
    for (int n : SensorNumbers())
        if (Enabled(n) == 1) ReadHeaderFromSensor(n);
    for (int n : SensorNumbers())
        if (Enabled(n) == 1 && Slot(n).headerReady == 1 && Slot(n).dataLength != 0) ReadDataFromSensor(n);
}

int ReadStreamedFrames() {
    for (int n : SensorNumbers())
        if (Enabled(n) == 1 && Slot(n).dataReady == 1) ReadHeaderFromSensor(n);
    int completed = 0;
    for (int n : SensorNumbers()) {
        if (Enabled(n) != 1 || Slot(n).headerReady != 1) continue;
        ReadDataFromSensor(n);
        if (Slot(n).dataReady == 1) ++completed;
    }
    return completed;
}

bool PullStreamedInput() {
    bool any = false;
    for (int n : SensorNumbers()) {
        if (Enabled(n) != 1) continue;
        SensorLink& s = Slot(n);
        if (com232::LineOf(s).pull(s)) any = true;
    }
    return any;
}

void DisconnectSensors(int stopFlag) {
    // Every link closes here. A sensor that hangs up meanwhile (it lost power, or its end closed
    // first while the autosend-off order went out on a serial line, which lets events through) is
    // still one of the sensors it was: the run that ends lists it in its report and its printout.
    PerSensor<std::int32_t> enabled{};
    for (int n : SensorNumbers())
        enabled[std::size_t(n - 1)] = Enabled(n);
    if (stopFlag == 1 && config::Copies().recordMode == Code(RecordMode::Triggered)) {
        com232::FillTxBuf(com232::ORDER_AUTOSEND, 0, 0);
        WriteOrderToSensors();
    }
    for (int slot = 0; slot < kSlotCount; ++slot)
        com232::CloseLink(slot);
    for (int n : SensorNumbers())
        Enabled(n) = enabled[std::size_t(n - 1)];
}

} // namespace sensors
