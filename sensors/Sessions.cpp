#include "sensors/Sessions.h"

#include "app/AppState.h"
#include "app/engine/Engine.h"
#include "app/engine/Rs232.h"
#include "app/engine/Tcp.h"
#include "com232/Links.h"
#include "display/Display.h"
#include "recording/OutputFiles.h"
#include "ui/PanelIds.h"

#include <algorithm>
#include <string>

namespace sensors {
namespace {

using com232::SensorLink;

constexpr int kTriggeredMode = 2;

std::size_t Index(int n) {
    return static_cast<std::size_t>(n - 1);
}
bool ValidSensor(int n) {
    return n >= 1 && n <= 8;
}

SensorLink& Slot(int n) {
    return app().links.slots[static_cast<std::size_t>(n)];
}
bool IsTcp(const SensorLink& s) {
    return s.protocol == 1;
}

std::int32_t& Enabled(int n) {
    return app().cfg.sensor[Index(n)].enabled;
}
bool IntervalMode() {
    return app().cfg.recordMode != kTriggeredMode;
}

void ShowStatus(int n, std::string_view text) {
    AppState& a = app();
    rte::SetCtrlVal(a.PAGEPC4[Index(n)], ui::PAGEPC4_STATUS, text);
    rte::SetCtrlVal(a.PAGEPC8[Index(n)], ui::PAGEPC8_STATUS, text);
}

void ShowFailure(int n, bool visible) {
    AppState& a = app();
    rte::SetCtrlAttribute(a.PAGEPC4[Index(n)], ui::PAGEPC4_FAILLED, rte::ATTR_VISIBLE, visible ? 1 : 0);
    rte::SetCtrlAttribute(a.PAGEPC8[Index(n)], ui::PAGEPC8_FAILLED, rte::ATTR_VISIBLE, visible ? 1 : 0);
}

void ShowConnectionFailure(int n) {
    ShowStatus(n, "CONNECTION FAILURE");
    ShowFailure(n, true);
}

// Drops a frame that cannot be used: the buffer is emptied and, for a serial line, whatever else
// of it is still queued.
void DropFrame(SensorLink& s, bool flushSerial) {
    if (flushSerial && !IsTcp(s)) rte::FlushInQ(s.comPort);
    s.rxBuffer.fill(0);
    s.rxCount = 0;
    s.rxHeld = 0;
}

// Takes the first `count` of the `have` bytes at the start of the buffer away; what follows moves
// to the start, and the place it leaves is zeroed.
void Consume(SensorLink& s, int count, int have) {
    count = std::clamp(count, 0, have);
    auto* b = s.rxBuffer.data();
    std::copy(b + count, b + have, b);
    std::fill(b + (have - count), b + have, std::uint8_t(0));
}

// Triggered mode, after a bad header: the next frame may already have begun inside the bytes that
// came, so the receiver starts again at the next sync byte after the bad one, instead of throwing
// away all it holds (and, for a serial line, the whole queue).
void Resynchronise(SensorLink& s) {
    const int have = IsTcp(s) ? std::clamp(s.rxCount, 0, com232::kBufferSize) : com232::kHeaderSize;
    const auto* b = s.rxBuffer.data();
    const auto* next = std::find(b + 1, b + have, com232::kSync);
    const int keep = int(b + have - next);
    Consume(s, have - keep, have);
    if (IsTcp(s)) {
        s.rxCount = keep;
    } else {
        s.rxHeld = keep;
        s.rxCount = 0;
    }
}

} // namespace

int EstablishConnectionToSensors() {
    AppState& a = app();
    for (int n = 1; n <= 8; ++n) {
        if (Enabled(n) != 1) continue;
        ShowStatus(n, "TRY");
        a.links.currentSensor = n;
        // The set-up's outcome is not looked at: a link that did not open fails the line check.
        if (Slot(n).protocol == 0)
            com232::InitRS232();
        else if (Slot(n).protocol == 1)
            com232::InitTCP_IP();
        com232::CheckConfComLine();
        if (a.links.lineCheckOk == 1) {
            ShowStatus(n, a.links.lineCheckText);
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
    AppState& a = app();
    com232::FillTxBuf(com232::ORDER_AUTOSEND, 1, 0);
    for (int n = 1; n <= 8; ++n) {
        if (Enabled(n) != 1) continue;
        a.links.currentSensor = n;
        if (com232::DataExchange(com232::kHeaderSize) != 1) {
            ShowConnectionFailure(n);
            Enabled(n) = 0;
        }
        Slot(n).rxCount = 0;
        Slot(n).rxHeld = 0;
        Slot(n).dataReady = 1;
    }
}

void WriteOrderToSensors() {
    const std::uint8_t* tx = app().frames.txBuffer.data();
    for (int n = 1; n <= 8; ++n) {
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
    AppState& a = app();
    SensorLink& s = Slot(n);
    a.links.comError = 0;
    s.headerReady = 0;
    if (IsTcp(s)) {
        // The bytes are already in the buffer, put there by the sensor's TCP callback.
        if (s.rxCount >= com232::kHeaderSize) s.headerReady = 1;
    } else {
        // Bytes of the header may have been taken already while resynchronising.
        const int held = std::clamp(s.rxHeld, 0, com232::kHeaderSize - 1);
        s.rxCount = rte::GetInQLen(s.comPort);
        if (s.rxCount >= com232::kHeaderSize - held) {
            s.headerReady = 1;
            a.links.comError = rte::GetComStat(s.comPort);
            rte::ComRd(s.comPort, s.rxBuffer.data() + held, com232::kHeaderSize - held);
            s.rxHeld = 0;
        }
    }
    if (s.headerReady == 1) {
        a.links.currentSensor = n;
        // A header announcing more payload than the buffer holds is as useless as a bad one.
        if (com232::CheckHeaderCRC() != 1 || !com232::PayloadFits(s.dataLength)) {
            a.links.comError = 1;
            if (IntervalMode())
                DropFrame(s, false);
            else
                Resynchronise(s);
            s.headerReady = 0;
        }
    }
    if ((a.links.comError > 0 || s.headerReady != 1) && IntervalMode()) ShowFailure(n, true);
}

void ReadDataFromSensor(int n) {
    if (!ValidSensor(n)) return;
    AppState& a = app();
    SensorLink& s = Slot(n);
    a.links.comError = 0;
    s.dataReady = 0;
    const int length = s.dataLength;
    if (!com232::PayloadFits(s.dataLength)) {
        // Cannot come from a header that was taken in; the frame is over either way.
        s.dataReady = 1;
        a.links.comError = 1;
        DropFrame(s, true);
        if (IntervalMode()) ShowFailure(n, true);
        return;
    }
    int tcpHave = 0; // TCP: the bytes in the buffer when the frame was found whole
    if (IsTcp(s)) {
        if (s.rxCount >= length + com232::kHeaderSize) {
            s.dataReady = 1;
            tcpHave = std::min(s.rxCount, com232::kBufferSize);
        }
    } else {
        s.rxCount = rte::GetInQLen(s.comPort);
        if (s.rxCount >= length) {
            s.dataReady = 1;
            a.links.comError = rte::GetComStat(s.comPort);
            // What else is queued is the next frame: it stays there.
            rte::ComRd(s.comPort, s.rxBuffer.data() + com232::kHeaderSize, length);
        }
    }

    if (s.dataReady == 1) {
        const bool crcGood = com232::crc8Update(s.rxBuffer.data(), com232::kHeaderSize, length,
                                                com232::crc8Table.data()) == s.dataCrc;
        // A header alone (the answer to an autosend order) or a payload shorter than a record is
        // no measurement: it is never shown or recorded, and the display stays as it is.
        auto& record = a.display.rawRecord;
        const bool measurement = crcGood && a.links.comError == 0 && length >= int(record.size());
        if (measurement) std::copy_n(s.rxBuffer.begin() + com232::kHeaderSize, record.size(), record.begin());
        if (IsTcp(s)) {
            // The frame is taken; bytes that came after it are the start of the next one.
            Consume(s, length + com232::kHeaderSize, tcpHave);
            s.rxCount = tcpHave - (length + com232::kHeaderSize);
        } else if (!crcGood) {
            s.rxBuffer.fill(0);
            s.rxCount = 0;
        }
        if (!crcGood) {
            a.links.comError = 1;
        } else if (a.links.comError == 0) {
            if (!measurement) return;
            display::ConvertData();
            display::SetDataSensor(n - 1);
            recording::WriteDataToFile(a.output.outputFilePaths[Index(n)]);
            ShowFailure(n, false);
            return;
        }
    }
    if (IntervalMode()) ShowFailure(n, true);
}

void DisconnectSensors(int stopFlag) {
    AppState& a = app();
    if (stopFlag == 1 && a.cfg.recordMode == kTriggeredMode) {
        com232::FillTxBuf(com232::ORDER_AUTOSEND, 0, 0);
        WriteOrderToSensors();
    }
    for (SensorLink& s : a.links.slots) {
        if (s.tcpConnected == 1) {
            rte::DisconnectFromTCPServer(s.tcpHandle);
            s.tcpConnected = 0;
        }
        rte::CloseCom(s.comPort); // not open is harmless
    }
}

} // namespace sensors
