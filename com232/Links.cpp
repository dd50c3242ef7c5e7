#include "com232/Links.h"

#include "app/SensorCount.h"
#include "app/engine/Engine.h"
#include "app/engine/Rs232.h"
#include "app/engine/Tcp.h"
#include "com232/LinkState.h"
#include "com232/Receiver.h"
#include "config/ConfigModel.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace com232 {
namespace {

bool ValidSlot(int slot) {
    return slot >= 0 && slot < int(Links().slots.size());
}

SensorLink& Slot(int slot) {
    return Links().slots[static_cast<std::size_t>(slot)];
}

// The slot of the single-slot operations; an out-of-range `currentSensor` acts on nothing.
SensorLink* Current() {
    return ValidSlot(Links().currentSensor) ? &Slot(Links().currentSensor) : nullptr;
}

bool IsTcp(const SensorLink& s) {
    return s.protocol == 1;
}

bool TimeLimitPassed() {
    return rte::Timer() - Links().exchangeStart > kReplyTimeLimit;
}

// The sensor's enable flag (run-time copy); slot 0 belongs to no sensor.
void DisableSensorOfSlot(int slot) {
    if (IsSensorNumber(slot)) config::Copies().sensor[static_cast<std::size_t>(slot - 1)].enabled = 0;
}

void ShowOnSensorPanels(int slot, std::string_view text) {
    if (Links().statusView.sensorStatus) Links().statusView.sensorStatus(slot, text);
}

void ShowLinkStatus(std::string_view text) {
    if (Links().statusView.dialogStatus) Links().statusView.dialogStatus(text);
}

// Disconnects the slot's conversation if it has one.
void EndConversation(SensorLink& s) {
    if (s.tcpConnected != 1) return;
    rte::DisconnectFromTCPServer(s.tcpHandle);
    s.tcpConnected = 0;
}

constexpr rte::TcpCallback kSlotCallbacks[] = {
    ClientTCPCB,         ClientTCPCB_Sensor1, ClientTCPCB_Sensor2, ClientTCPCB_Sensor3, ClientTCPCB_Sensor4,
    ClientTCPCB_Sensor5, ClientTCPCB_Sensor6, ClientTCPCB_Sensor7, ClientTCPCB_Sensor8};
static_assert(std::size(kSlotCallbacks) == kSlotCount, "a TCP callback for every slot");

} // namespace

long BaudRateForIndex(unsigned baudIndex) {
    return baudIndex < kBaudRates.size() ? kBaudRates[baudIndex] : 115200;
}

std::string_view Rs232ErrorText(int code) {
    switch (code) {
    case -1:
        return "Unknown system error";
    case -2:
        return "Invalid port number";
    case -3:
        return "Port is not open";
    case -4:
        return "Unknown I/0 error";
    case -6:
        return "No serial port found";
    case -7:
        return "Cannot open port";
    case -14:
        return "Invalid Baudrate";
    case -99:
        return "Timeout";
    default:
        return "RS-232 error!";
    }
}

std::string_view TcpErrorText(int code) {
    static constexpr std::string_view kTexts[] = {"UnableToRegisterService",
                                                  "UnableToEstablishConnection",
                                                  "ExistingServer",
                                                  "FailedToConnect",
                                                  "ServerNotRegistered",
                                                  "TooManyConversations",
                                                  "ReadFailed",
                                                  "WriteFailed",
                                                  "InvalidParameter",
                                                  "OutOfMemory",
                                                  "TimeOutError ",
                                                  "NoConnectionEstablished ",
                                                  "GeneralIOErr",
                                                  "ConnectionClosed",
                                                  "UnableToLoadWinsockDLL",
                                                  "IncorrectWinsockDLLVersion",
                                                  "NetworkSubsystemNotReady ",
                                                  "ConnectionsStillOpen",
                                                  "DisconnectPending",
                                                  "InfoNotAvailable"};
    if (code <= -1 && code >= -20) return kTexts[-code - 1];
    return "Connection to server failed";
}

void FillTxBuf(int order, int argument, unsigned int length) {
    FillTxBuf(TxFrames(), order, argument, length);
}

int CheckHeaderCRC() {
    SensorLink* s = Current();
    if (!s) return -1;
    return CheckHeaderBytes(s->rxBuffer.data(), &s->dataLength, &s->dataCrc);
}

bool PayloadFits(unsigned dataLength) {
    return dataLength <= unsigned(kMaxPayload);
}

void InitRS232() {
    SensorLink* s = Current();
    if (!s) return;
    LinkState& L = Links();
    rte::CloseCom(s->comPort); // a port left open by an earlier set-up or test; not open is fine
    long baud = BaudRateForIndex(s->baudIndex);
    s->splicedFrames = 0;
    L.lastLinkError =
        rte::OpenComConfig(s->comPort, "", baud, rte::COM_PARITY_NONE, 8, 1, kComQueueSize, kComQueueSize);
    if (L.lastLinkError >= 0) {
        rte::SetComTime(s->comPort, kComTimeout);
        rte::FlushInQ(s->comPort);
        rte::FlushOutQ(s->comPort);
        rte::SetCTSMode(s->comPort, 0);
    } else {
        L.linkStatusText = Rs232ErrorText(L.lastLinkError);
    }
}

void InitTCP_IP() {
    SensorLink* s = Current();
    if (!s) return;
    LinkState& L = Links();
    int slot = L.currentSensor;
    if (slot == 0) {
        // A connection test ends every open conversation, the sensors' too.
        for (SensorLink& other : L.slots)
            EndConversation(other);
    } else {
        EndConversation(*s);
    }
    s->splicedFrames = 0;
    rte::SetWaitCursor(1);
    unsigned handle = 0;
    L.lastLinkError = rte::ConnectToTCPServer(&handle, s->tcpPort, s->ipAddress, kSlotCallbacks[slot],
                                              nullptr, kTcpTimeoutMs);
    s->tcpHandle = handle;
    if (L.lastLinkError == 0) rte::SetTCPDisconnectMode(handle, rte::TCP_DISCONNECT_AUTO);
    rte::SetWaitCursor(0);
    if (L.lastLinkError >= 0) {
        s->tcpConnected = 1;
    } else {
        L.linkStatusText = TcpErrorText(L.lastLinkError);
        s->tcpConnected = 0;
        DisableSensorOfSlot(slot);
    }
}

int BeginTCP_IP(int slot, unsigned* handle) {
    if (!ValidSlot(slot) || !handle) return rte::kTCP_InvalidParameter;
    SensorLink& s = Slot(slot);
    EndConversation(s);
    return rte::BeginConnectToTCPServer(handle, s.tcpPort, s.ipAddress, kSlotCallbacks[slot], nullptr);
}

int PollTCP_IP(int slot, unsigned handle) {
    if (!ValidSlot(slot)) return rte::kTCP_InvalidParameter;
    const int state = rte::TCPConnectState(handle);
    if (state != 1) return state;
    SensorLink& s = Slot(slot);
    s.tcpHandle = handle;
    s.tcpConnected = 1;
    rte::SetTCPDisconnectMode(handle, rte::TCP_DISCONNECT_AUTO);
    return 1;
}

void CloseLink(int slot) {
    if (!ValidSlot(slot)) return;
    SensorLink& s = Slot(slot);
    EndConversation(s);
    rte::CloseCom(s.comPort); // not open is harmless
}

int DataExchange(int count) {
    SensorLink* s = Current();
    if (!s) return -1;
    LinkState& L = Links();
    DropAllHeld(*s);
    L.comError = 0;
    count = std::clamp(count, 0, kBufferSize);
    const std::uint8_t* tx = TxFrames().txBuffer.data();
    if (IsTcp(*s)) {
        // Not checked: a dead conversation shows as a reply that does not come.
        rte::ClientTCPWrite(s->tcpHandle, tx, std::size_t(count), kTcpTimeoutMs);
    } else {
        rte::FlushInQ(s->comPort);
        rte::FlushOutQ(s->comPort);
        rte::ComWrt(s->comPort, tx, count);
    }
    int r = GetHeaderFrame();
    if (r != 1) return r;
    if (s->dataLength == 0) return 1;
    return GetDataFrame();
}

int GetHeaderFrame() {
    SensorLink* s = Current();
    if (!s) return -1;
    LinkState& L = Links();
    L.exchangeStart = rte::Timer();
    // Only a reply with the order's own code answers it. Other frames (measurements of a sensor
    // still in autosend, a late answer to an earlier order) and garbage are skipped meanwhile.
    const std::uint8_t order = TxFrames().txBuffer[1];
    for (;;) {
        rte::ProcessSystemEvents();
        for (;;) {
            int status = 0;
            const HeaderScan h = FindHeader(*s, &status, nullptr);
            if (status > 0) {
                L.comError = status;
                return -1;
            }
            if (h == HeaderScan::NeedMore) break;
            if (s->rxBuffer[1] == order) {
                // More payload than the buffer holds cannot be taken in: the exchange fails at once.
                return h == HeaderScan::Found ? 1 : -1;
            }
            if (h == HeaderScan::TooLong) {
                SkipToNextSync(*s);
                continue;
            }
            const int frameSize = kHeaderSize + s->dataLength;
            if (TakeIn(*s, frameSize, nullptr) < frameSize) break;
            DropHeld(*s, frameSize);
        }
        if (TimeLimitPassed()) break;
    }
    if (!IsTcp(*s)) {
        // As the port always did: whatever is queued of a header is still read after the time-out,
        // waiting up to the port's time-out for the rest.
        const int held = HeldBytes(*s);
        if (held < kHeaderSize) {
            const int n = rte::ComRd(s->comPort, s->rxBuffer.data() + held, kHeaderSize - held);
            if (n > 0) s->rxHeld = held + n;
        }
        s->rxCount = std::max(0, rte::GetInQLen(s->comPort));
    }
    return -1;
}

int GetDataFrame() {
    SensorLink* s = Current();
    if (!s) return -1;
    LinkState& L = Links();
    L.exchangeStart = rte::Timer();
    if (!PayloadFits(s->dataLength)) return -1;
    const int length = s->dataLength;
    for (;;) {
        rte::ProcessSystemEvents();
        int status = 0;
        const bool complete = TakePayload(*s, &status);
        if (status > 0) {
            L.comError = status;
            return -1;
        }
        if (complete) break;
        if (TimeLimitPassed()) return -1;
    }
    return crc8Update(s->rxBuffer.data(), kHeaderSize, length, crc8Table.data()) == s->dataCrc ? 1 : -1;
}

int StopAutoSend() {
    FillTxBuf(ORDER_AUTOSEND, 0, 0);
    return DataExchange(kHeaderSize);
}

void CheckConfComLine() {
    LinkState& L = Links();
    StopAutoSend(); // not looked at: a sensor that ignores it still gets the line check
    FillTxBuf(ORDER_CHECK_LINE, 0, 0);
    SensorLink* s = Current();
    if (s && DataExchange(kHeaderSize) == 1) {
        L.lineCheckOk = 1;
        // The text ends at its first zero byte or with the payload; lineCheckText keeps 255 of it.
        const char* text = reinterpret_cast<const char*>(s->rxBuffer.data() + kHeaderSize);
        std::size_t n = std::min<std::size_t>(s->dataLength, std::size_t(kMaxPayload));
        L.lineCheckText = std::string_view(text, strnlen(text, n));
        ShowLinkStatus(L.lineCheckText);
    } else {
        L.lineCheckOk = 0;
        ShowLinkStatus("TIMEOUT");
    }
}

void SetTimeout() {
    ShowLinkStatus(Links().linkStatusText);
}

int ClientTCPSlot(int slot, unsigned handle, int event) {
    if (!ValidSlot(slot)) return 0;
    SensorLink& s = Slot(slot);
    if (event == rte::TCP_DATAREADY) {
        if (s.tcpConnected != 1) return 0;
        // Appended in arrival order; the buffer never takes more than its 1024 bytes. What does
        // not fit waits in the conversation: the receivers take it in as they make room.
        if (handle == s.tcpHandle) TakeIn(s, kBufferSize, nullptr);
    } else if (event == rte::TCP_DISCONNECT) {
        if (slot == 0) {
            if (handle == s.tcpHandle) s.tcpConnected = 0;
        } else if (handle == s.tcpHandle) {
            // The end of a conversation the slot no longer has says nothing about its link now.
            ShowOnSensorPanels(slot, "Sensor is Disconnected");
            DisableSensorOfSlot(slot);
            s.tcpConnected = 0;
        }
    }
    return 0;
}

int ClientTCPCB(unsigned h, int e, int, void*) {
    return ClientTCPSlot(0, h, e);
}
int ClientTCPCB_Sensor1(unsigned h, int e, int, void*) {
    return ClientTCPSlot(1, h, e);
}
int ClientTCPCB_Sensor2(unsigned h, int e, int, void*) {
    return ClientTCPSlot(2, h, e);
}
int ClientTCPCB_Sensor3(unsigned h, int e, int, void*) {
    return ClientTCPSlot(3, h, e);
}
int ClientTCPCB_Sensor4(unsigned h, int e, int, void*) {
    return ClientTCPSlot(4, h, e);
}
int ClientTCPCB_Sensor5(unsigned h, int e, int, void*) {
    return ClientTCPSlot(5, h, e);
}
int ClientTCPCB_Sensor6(unsigned h, int e, int, void*) {
    return ClientTCPSlot(6, h, e);
}
int ClientTCPCB_Sensor7(unsigned h, int e, int, void*) {
    return ClientTCPSlot(7, h, e);
}
int ClientTCPCB_Sensor8(unsigned h, int e, int, void*) {
    return ClientTCPSlot(8, h, e);
}

} // namespace com232
