#include "sensors/Sessions.h"

#include "app/Codes.h"
#include "app/SensorCount.h"
#include "app/engine/Engine.h"
#include "com232/LinkState.h"
#include "com232/Links.h"
#include "com232/Receiver.h"
#include "com232/Transport.h"
#include "config/ConfigModel.h"
#include "sensors/Supervision.h"
#include "ui/PanelIds.h"
#include "ui/Panels.h"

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
    // A header alone (the answer to an autosend order) or a payload shorter than a record is no
    // measurement: it is never shown or recorded, and the display stays as it is.
    MeasurementRecord record{};
    const bool measurement = length >= kRecordBytes;
    if (measurement) std::copy_n(s.rxBuffer.data() + com232::kHeaderSize, record.size(), record.begin());
    // The frame is taken; bytes that came after it are the start of the next one.
    s.rxBuffer.drop(com232::kHeaderSize + length);
    CountGoodFrame(n);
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

void DisconnectSensors(int stopFlag) {
    if (stopFlag == 1 && config::Copies().recordMode == Code(RecordMode::Triggered)) {
        com232::FillTxBuf(com232::ORDER_AUTOSEND, 0, 0);
        WriteOrderToSensors();
    }
    for (int slot = 0; slot < kSlotCount; ++slot)
        com232::CloseLink(slot);
}

} // namespace sensors
