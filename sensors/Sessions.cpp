#include "sensors/Sessions.h"

#include "app/SensorCount.h"
#include "app/engine/Engine.h"
#include "app/engine/Rs232.h"
#include "app/engine/Tcp.h"
#include "com232/LinkState.h"
#include "com232/Links.h"
#include "com232/Receiver.h"
#include "config/ConfigModel.h"
#include "sensors/Supervision.h"
#include "ui/PanelIds.h"
#include "ui/Panels.h"

#include <algorithm>
#include <string>

namespace sensors {
namespace {

using com232::SensorLink;

constexpr int kTriggeredMode = 2;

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
bool IsTcp(const SensorLink& s) {
    return s.protocol == 1;
}

std::int32_t& Enabled(int n) {
    return config::Copies().sensor[Index(n)].enabled;
}
bool IntervalMode() {
    return config::Copies().recordMode != kTriggeredMode;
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
        if (Slot(n).protocol == 0)
            com232::InitRS232();
        else if (Slot(n).protocol == 1)
            com232::InitTCP_IP();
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
            com232::DropHeld(s, com232::kHeaderSize + s.dataLength);
        } else {
            ShowConnectionFailure(n);
            Enabled(n) = 0;
            com232::DropAllHeld(s);
        }
        s.dataReady = 1;
    }
}

void WriteOrderToSensors() {
    const std::uint8_t* tx = com232::TxFrames().txBuffer.data();
    for (int n : SensorNumbers()) {
        if (Enabled(n) != 1) continue;
        SensorLink& s = Slot(n);
        s.rxBuffer.fill(0);
        s.rxHeld = 0;
        if (IsTcp(s)) {
            s.rxCount = 0;
            if (s.tcpConnected == 1)
                rte::ClientTCPWrite(s.tcpHandle, tx, com232::kHeaderSize, com232::kTcpTimeoutMs);
        } else {
            rte::FlushInQ(s.comPort);
            rte::FlushOutQ(s.comPort);
            rte::ComWrt(s.comPort, tx, com232::kHeaderSize);
            rte::ProcessSystemEvents();
        }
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
        int status = 0, skipped = 0, badHeaders = 0;
        const com232::HeaderScan h = com232::FindHeader(s, &status, &skipped, &badHeaders);
        CountSkipped(n, skipped);
        for (int k = 0; k < badHeaders; ++k)
            CountBadHeader(n);
        if (status > 0) {
            // A line error: the bytes that came with it cannot be trusted.
            links.comError = status;
            com232::DropAllHeld(s);
            lineError = true;
            break;
        }
        if (skipped > 0) links.comError = 1;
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
        const int before = com232::HeldBytes(s);
        com232::SkipToNextSync(s);
        CountSkipped(n, before - com232::HeldBytes(s));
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
        com232::DropAllHeld(s);
        if (!IsTcp(s)) rte::FlushInQ(s.comPort);
        if (IntervalMode()) ShowFailure(n, true);
        return;
    }
    int status = 0;
    const bool complete = com232::TakePayload(s, &status);
    if (status > 0) {
        // A line error while the payload came: the frame is lost.
        s.dataReady = 1;
        links.comError = status;
        com232::DropAllHeld(s);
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
    const int frameSize = com232::kHeaderSize + length;
    const bool crcGood = com232::crc8Update(s.rxBuffer.data(), com232::kHeaderSize, length,
                                            com232::crc8Table.data()) == s.dataCrc;
    // A good header inside the payload and nothing after the frame yet: whether the frame is whole
    // or spliced shows in the next byte (a stream goes on; an interval reply is all there is).
    if (crcGood && !IntervalMode() && com232::HeldBytes(s) == frameSize &&
        com232::HeaderInsidePayload(s.rxBuffer.data(), frameSize, frameSize) > 0)
        return;
    s.dataReady = 1;
    const int splicedAt =
        crcGood ? com232::SplicedHeaderOffset(s.rxBuffer.data(), frameSize, com232::HeldBytes(s)) : 0;
    if (!crcGood || splicedAt > 0) {
        links.comError = 1;
        const int before = com232::HeldBytes(s);
        if (splicedAt > 0) {
            ++s.splicedFrames;
            com232::DropHeld(s, splicedAt); // the next frame starts there
        } else {
            CountBadPayload(n);
            com232::SkipToNextSync(s); // the next frame may have begun inside the bad one
        }
        CountSkipped(n, before - com232::HeldBytes(s));
        if (IntervalMode()) ShowFailure(n, true);
        return;
    }
    // A header alone (the answer to an autosend order) or a payload shorter than a record is no
    // measurement: it is never shown or recorded, and the display stays as it is.
    MeasurementRecord record{};
    const bool measurement = length >= kRecordBytes;
    if (measurement) std::copy_n(s.rxBuffer.begin() + com232::kHeaderSize, record.size(), record.begin());
    // The frame is taken; bytes that came after it are the start of the next one.
    com232::DropHeld(s, frameSize);
    CountGoodFrame(n);
    if (!measurement) {
        // In an interval run the reply was all there was to read: a failed reading.
        if (IntervalMode()) ShowFailure(n, true);
        return;
    }
    if (measurementSink) measurementSink(n, record);
    ShowFailure(n, false);
}

void DisconnectSensors(int stopFlag) {
    if (stopFlag == 1 && config::Copies().recordMode == kTriggeredMode) {
        com232::FillTxBuf(com232::ORDER_AUTOSEND, 0, 0);
        WriteOrderToSensors();
    }
    for (SensorLink& s : com232::Links().slots) {
        if (s.tcpConnected == 1) {
            rte::DisconnectFromTCPServer(s.tcpHandle);
            s.tcpConnected = 0;
        }
        rte::CloseCom(s.comPort); // not open is harmless
    }
}

} // namespace sensors
