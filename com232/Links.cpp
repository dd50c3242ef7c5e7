/*
 * Opens and closes the slots' links and runs order and reply exchanges over them. An exchange
 * sends one order frame, then polls the slot's receive buffer until the matching header, and after
 * it the payload, is held or time runs out. The header step leaves dataLength and dataCrc in the
 * slot and the payload step reads them there, so that order is fixed. TCP events add bytes to the
 * same buffer through per-slot callbacks. The wrappers further down pick the slot from
 * currentSensor and copy each outcome into the shared LinkState.
 */
#include "com232/Links.h"

#include "base/SensorCount.h"
#include "engine/Engine.h"
#include "engine/Rs232.h"
#include "engine/Tcp.h"
#include "base/Codes.h"
#include "com232/LinkState.h"
#include "com232/Receiver.h"
#include "com232/Transport.h"

#include <algorithm>
#include <iterator>

namespace com232 {
namespace {

bool ValidSlot(int slot) {
    return slot >= 0 && slot < int(Links().slots.size());
}

// Does no range check of its own: a negative slot would become a huge index through the cast, so
// ValidSlot has to pass first.
SensorLink& Slot(int slot) {
    return Links().slots[static_cast<std::size_t>(slot)];
}

// The slot of the single-slot operations; an out-of-range `currentSensor` acts on nothing.
SensorLink* Current() {
    return ValidSlot(Links().currentSensor) ? &Slot(Links().currentSensor) : nullptr;
}

// The limit itself still counts as in time: with a limit of 3.0, a wait begun at 10.0 goes on at
// 13.0 and ends at 13.1.
bool TimeLimitPassed(double start) {
    return rte::Timer() - start > kReplyTimeLimit;
}

// The slot's sensor can no longer be reached; slot 0 belongs to no sensor.
void SensorLost(int slot) {
    if (IsSensorNumber(slot) && Links().statusView.sensorLost) Links().statusView.sensorLost(slot);
}

void ShowOnSensorPanels(int slot, std::string_view text) {
    if (Links().statusView.sensorStatus) Links().statusView.sensorStatus(slot, text);
}

void ShowLinkStatus(std::string_view text) {
    if (Links().statusView.dialogStatus) Links().statusView.dialogStatus(text);
}

// Disconnects the slot's conversation if it has one.
void EndConversation(SensorLink& s) {
    // tcpConnected marks whether tcpHandle belongs to a live conversation. Clearing it after the
    // disconnect makes a second call do nothing instead of disconnecting an old handle again.
    if (s.tcpConnected != 1) return;
    rte::DisconnectFromTCPServer(s.tcpHandle);
    s.tcpConnected = 0;
}

// Closes the serial port the slot opened, if it still holds one.
void ReleaseComPort(SensorLink& s) {
    if (s.heldComPort == 0) return;
    rte::CloseCom(s.heldComPort);
    s.heldComPort = 0;
}

// Indexed by slot number, so the order matters: entry 3 must be the callback of sensor 3. The
// connect calls pass no callback data, so the function chosen here is the only thing that tells
// which slot an event belongs to.
constexpr rte::TcpCallback kSlotCallbacks[] = {ClientTCPCB,         ClientTCPCB_Sensor1, ClientTCPCB_Sensor2,
                                               ClientTCPCB_Sensor3, ClientTCPCB_Sensor4, ClientTCPCB_Sensor5,
                                               ClientTCPCB_Sensor6, ClientTCPCB_Sensor7, ClientTCPCB_Sensor8};
static_assert(std::size(kSlotCallbacks) == kSlotCount, "a TCP callback for every slot");

} // namespace

// An index past the table falls back instead of failing, and a negative value converted to
// unsigned ends up there too. Index 3 gives 57600, index 8 gives 115200.
long BaudRateForIndex(unsigned baudIndex) {
    return baudIndex < kBaudRates.size() ? kBaudRates[baudIndex] : 115200;
}

// Codes without a case of their own, -5 for example, get the general text. The returned views
// refer to string literals, so callers may keep them.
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
    // Codes count down from -1 while the table counts up from 0: -1 picks entry 0, -11 picks entry
    // 10 and -20 the last one. The range test keeps zero, positive and lower codes out of the
    // array.
    if (code <= -1 && code >= -20) return kTexts[-code - 1];
    return "Connection to server failed";
}

// Has a case for the same codes as Rs232ErrorText, because the serial line's error description
// shows both side by side. A code added to one needs a case in the other, or its general phrase
// appears.
std::string_view Rs232ErrorMeaning(int code) {
    switch (code) {
    case -1:
        return "the system could not open the port";
    case -2:
        return "the device is missing";
    case -3:
        return "the port is not open";
    case -4:
        return "the port reported an input/output error";
    case -6:
        return "this computer has no serial port";
    case -7:
        return "the port is in use, or may not be opened";
    case -14:
        return "the port does not take this baud rate";
    case -99:
        return "the port did not answer in time";
    default:
        return "the serial port failed";
    }
}

// Codes with no phrase here, a failed read for example, share the general one; TcpErrorText still
// tells them apart.
std::string_view TcpErrorMeaning(int code) {
    switch (code) {
    case rte::kTCP_UnableToEstablishConnection:
        return "the server's name is not known";
    case rte::kTCP_FailedToConnect:
        return "refused, or the server cannot be reached";
    case rte::kTCP_InvalidParameter:
        return "the port number must be 1 to 65535";
    case rte::kTCP_TimeOutErr:
        return "the server did not answer in time";
    case rte::kTCP_NoConnectionEstablished:
        return "there is no connection";
    case rte::kTCP_ConnectionClosed:
        return "the server closed the connection";
    default:
        return "the connection to the server failed";
    }
}

int OpenSerialLink(int slot) {
    if (!ValidSlot(slot)) return -2;
    SensorLink& s = Slot(slot);
    ReleaseComPort(s); // the port of an earlier set-up of this slot
    // A port left open by another slot (the connection test leaves its tested port open) is taken
    // over: it is opened afresh for this slot, and the other slot no longer holds it.
    for (SensorLink& other : Links().slots)
        if (other.heldComPort == s.comPort) other.heldComPort = 0;
    rte::CloseCom(s.comPort); // not open is fine
    // The count covers one opening of the link, so it starts again here even if the opening below
    // fails.
    s.splicedFrames = 0;
    const int r = rte::OpenComConfig(s.comPort, "", BaudRateForIndex(s.baudIndex), rte::COM_PARITY_NONE, 8, 1,
                                     kComQueueSize, kComQueueSize);
    // These settings need an open port. heldComPort was cleared above and is set only here, so
    // after a failed opening a later CloseLink does not close a port this slot never got.
    if (r >= 0) {
        rte::SetComTime(s.comPort, kComTimeout);
        rte::FlushInQ(s.comPort);
        rte::FlushOutQ(s.comPort);
        rte::SetCTSMode(s.comPort, 0);
        s.heldComPort = s.comPort;
    }
    return r;
}

int ConnectTcpLink(int slot) {
    if (!ValidSlot(slot)) return rte::kTCP_InvalidParameter;
    SensorLink& s = Slot(slot);
    if (slot == 0) {
        // A connection test ends every open conversation, the sensors' too.
        for (SensorLink& other : Links().slots)
            EndConversation(other);
    } else {
        EndConversation(s);
    }
    s.splicedFrames = 0;
    // If the connect fails without giving a handle, the slot is left with 0 and not with the
    // handle of its previous conversation.
    unsigned handle = 0;
    const int r = rte::ConnectToTCPServer(&handle, s.tcpPort, s.ipAddress, kSlotCallbacks[slot], nullptr,
                                          kTcpTimeoutMs);
    s.tcpHandle = handle;
    // ClientTCPSlot only clears tcpConnected when the other side disconnects; it does not close
    // the handle itself.
    if (r == 0) rte::SetTCPDisconnectMode(handle, rte::TCP_DISCONNECT_AUTO);
    s.tcpConnected = r >= 0 ? 1 : 0;
    return r;
}

Reply Exchange(SensorLink& s, const std::uint8_t* frame, int count) {
    // Emptied before the order goes out, so that an answer still held from an earlier order with
    // the same code cannot pass for the reply to this one.
    s.rxBuffer.clear();
    count = std::clamp(count, 0, kBufferSize);
    const Line& line = LineOf(s);
    line.flush(s);
    // Not checked: a dead line shows as a reply that does not come.
    line.write(s, std::span(frame, std::size_t(count)));
    // The second byte of a frame is its order code, and the reply must carry the same one. The
    // frame therefore needs at least two bytes, whatever count says.
    const Reply header = ReceiveReplyHeader(s, frame[1]);
    // A header that announces no payload is already the whole reply; waiting for a payload is
    // skipped.
    if (header.result != 1 || s.dataLength == 0) return header;
    return ReceiveReplyPayload(s);
}

// The outer loop keeps events running and watches the clock; the inner one works through what has
// already arrived. When the result is 1, the header is left at the start of the buffer, where
// ReceiveReplyPayload expects it.
Reply ReceiveReplyHeader(SensorLink& s, std::uint8_t order) {
    const double start = rte::Timer();
    // Only a reply with the order's own code answers it. Other frames (measurements of a sensor
    // still in autosend, a late answer to an earlier order) and garbage are skipped meanwhile.
    for (;;) {
        rte::ProcessSystemEvents();
        for (;;) {
            int status = 0;
            FrameHeader h;
            const HeaderScan scan = FindHeader(s, &status, nullptr, &h);
            // A line error ends the wait at once. The status travels with the -1 so that the
            // wrappers can store it in comError.
            if (status > 0) return {-1, status};
            if (scan == HeaderScan::NeedMore) break;
            // More payload than the buffer holds cannot be taken in: the exchange fails at once.
            if (h.order == order) return {scan == HeaderScan::Found ? 1 : -1, 0};
            // The end of such a frame can never be held in the buffer, so it cannot be dropped as
            // a whole. The search goes on from the next sync instead.
            if (scan == HeaderScan::TooLong) {
                s.rxBuffer.skipToNextSync();
                continue;
            }
            // A frame of another order is dropped only when it is held completely, so that its
            // payload bytes are not searched for headers. With a payload of 20 bytes, 28 must be
            // held; until then the same header is found again on the next pass.
            const int frameSize = kHeaderSize + h.length;
            if (TakeIn(s, nullptr) < frameSize) break;
            s.rxBuffer.drop(frameSize);
        }
        if (TimeLimitPassed(start)) break;
    }
    // As a serial port always did: whatever is queued of a header is still read after the
    // time-out, waiting up to the port's own time-out for the rest.
    const int held = s.rxBuffer.count();
    // With 3 header bytes held, 5 more are asked for; with 8 or more the subtraction would give
    // nothing to read. The call returns -1 whatever arrives here.
    if (held < kHeaderSize)
        s.rxBuffer.added(LineOf(s).readWaiting(s, s.rxBuffer.space().first(std::size_t(kHeaderSize - held))));
    return {-1, 0};
}

Reply ReceiveReplyPayload(SensorLink& s) {
    const double start = rte::Timer();
    // TakePayload cuts the length to kMaxPayload, so without this test an oversized payload would
    // look complete and the CRC would run past the bytes held.
    if (!PayloadFits(s.dataLength)) return {-1, 0};
    const int length = s.dataLength;
    for (;;) {
        rte::ProcessSystemEvents();
        int status = 0;
        const bool complete = TakePayload(s, &status);
        if (status > 0) return {-1, status};
        // Tested before the clock, so a payload completed in the last pass still counts.
        if (complete) break;
        if (TimeLimitPassed(start)) return {-1, 0};
    }
    // The CRC covers the payload alone, starting behind the header. The frame is not dropped
    // afterwards: CheckLine reads the text from the buffer, where it stays until the next exchange
    // clears it.
    const bool good = crc8Update(s.rxBuffer.data(), kHeaderSize, length, crc8Table.data()) == s.dataCrc;
    return {good ? 1 : -1, 0};
}

LineCheck CheckLine(SensorLink& s, FrameBuffers& frames) {
    // Autosend off is not looked at: a sensor that ignores it still gets the line check.
    FillTxBuf(frames, ORDER_AUTOSEND, 0, 0);
    Exchange(s, frames.txBuffer.data(), kHeaderSize);
    FillTxBuf(frames, ORDER_CHECK_LINE, 0, 0);
    const Reply r = Exchange(s, frames.txBuffer.data(), kHeaderSize);
    LineCheck check;
    check.lineStatus = r.lineStatus;
    // The line status is already copied, so a failed check still reports it, with ok false and an
    // empty text.
    if (r.result != 1) return check;
    check.ok = true;
    check.text =
        LineCheckText(s.rxBuffer.data() + kHeaderSize, std::min<std::size_t>(s.dataLength, kMaxPayload));
    return check;
}

void SendLineCheckOrders(SensorLink& s, bool fresh) {
    if (fresh) s.rxBuffer.clear();
    FrameBuffers frames; // the program's transmit buffer stays as it is
    std::uint8_t orders[2 * kHeaderSize];
    // Both orders are built in the same buffer, so the first header must be copied out before the
    // second one overwrites it. The sensor gets autosend off first, then the line check.
    FillTxBuf(frames, ORDER_AUTOSEND, 0, 0);
    std::copy_n(frames.txBuffer.data(), kHeaderSize, orders);
    FillTxBuf(frames, ORDER_CHECK_LINE, 0, 0);
    std::copy_n(frames.txBuffer.data(), kHeaderSize, orders + kHeaderSize);
    const Line& line = LineOf(s);
    if (fresh) line.flush(s);
    line.write(s, orders);
}

bool FindLineCheckAnswer(SensorLink& s, std::string* text) {
    TakeIn(s, nullptr);
    for (;;) {
        const FrameAssembler::Step step = s.rxBuffer.next(false);
        // The only way out without an answer. Nothing is lost by it: the caller can call again
        // later and the search continues with the bytes still held.
        if (step.kind == FrameAssembler::Step::NeedMore) return false;
        if (step.kind == FrameAssembler::Step::Frame && step.header.order == ORDER_CHECK_LINE) {
            *text = LineCheckText(step.payload.data(), step.payload.size());
            return true;
        }
        // The step just passed over may have made room, so bytes that had not fitted before can
        // come in now.
        TakeIn(s, nullptr);
    }
}

void FillTxBuf(int order, int argument, unsigned int length) {
    FillTxBuf(TxFrames(), order, argument, length);
}

// The slot's own fields receive the results, which is where ReceiveReplyPayload looks for the
// length and CRC.
int CheckHeaderCRC() {
    SensorLink* s = Current();
    if (!s) return -1;
    return CheckHeaderBytes(s->rxBuffer.data(), &s->dataLength, &s->dataCrc);
}

bool PayloadFits(unsigned dataLength) {
    return dataLength <= unsigned(kMaxPayload);
}

void InitRS232() {
    LinkState& L = Links();
    if (!Current()) return;
    L.lastLinkError = OpenSerialLink(L.currentSensor);
    // Written on failure only: after a successful opening the text of an earlier failure is still
    // there, so lastLinkError has to be looked at first.
    if (L.lastLinkError < 0) L.linkStatusText = Rs232ErrorText(L.lastLinkError);
}

void InitTCP_IP() {
    LinkState& L = Links();
    if (!Current()) return;
    // The connect below blocks, for as long as kTcpTimeoutMs allows. The cursor is restored before
    // a failure is passed on.
    rte::SetWaitCursor(1);
    L.lastLinkError = ConnectTcpLink(L.currentSensor);
    rte::SetWaitCursor(0);
    if (L.lastLinkError < 0) {
        L.linkStatusText = TcpErrorText(L.lastLinkError);
        SensorLost(L.currentSensor);
    }
}

void InitLink() {
    SensorLink* s = Current();
    if (!s) return;
    if (s->protocol == Code(Protocol::Rs232)) InitRS232();
    if (s->protocol == Code(Protocol::TcpIp)) InitTCP_IP();
}

int BeginTCP_IP(int slot, unsigned* handle) {
    if (!ValidSlot(slot) || !handle) return rte::kTCP_InvalidParameter;
    SensorLink& s = Slot(slot);
    // The old conversation ends before the new attempt starts. Until PollTCP_IP reports 1 the slot
    // counts as not connected, and the attempt's handle is known to the caller alone.
    EndConversation(s);
    return rte::BeginConnectToTCPServer(handle, s.tcpPort, s.ipAddress, kSlotCallbacks[slot], nullptr);
}

int PollTCP_IP(int slot, unsigned handle) {
    if (!ValidSlot(slot)) return rte::kTCP_InvalidParameter;
    const int state = rte::TCPConnectState(handle);
    // Still connecting and failed both leave the slot untouched; it takes over the handle only on
    // success.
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
    // The protocol is not consulted, so a slot whose protocol was changed while its link was open
    // still gives up what it holds.
    EndConversation(s);
    // Only a port the slot opened itself: the serial settings of a TCP sensor, or of a sensor that
    // has not opened its port yet, may name a port another slot is using.
    ReleaseComPort(s);
}

int DataExchange(int count) {
    SensorLink* s = Current();
    if (!s) return -1;
    LinkState& L = Links();
    L.comError = 0;
    const Reply r = Exchange(*s, TxFrames().txBuffer.data(), count);
    if (r.lineStatus > 0) L.comError = r.lineStatus;
    return r.result;
}

// Expects the order code of the frame last sent to be still in the transmit buffer. Unlike
// DataExchange it does not reset comError first, so an earlier error stays visible.
int GetHeaderFrame() {
    SensorLink* s = Current();
    if (!s) return -1;
    const Reply r = ReceiveReplyHeader(*s, TxFrames().txBuffer[1]);
    if (r.lineStatus > 0) Links().comError = r.lineStatus;
    return r.result;
}

// Call it only after GetHeaderFrame returned 1: the length and CRC it checks against are the ones
// that call left in the slot.
int GetDataFrame() {
    SensorLink* s = Current();
    if (!s) return -1;
    const Reply r = ReceiveReplyPayload(*s);
    if (r.lineStatus > 0) Links().comError = r.lineStatus;
    return r.result;
}

int StopAutoSend() {
    FillTxBuf(ORDER_AUTOSEND, 0, 0);
    return DataExchange(kHeaderSize);
}

void CheckConfComLine() {
    LinkState& L = Links();
    SensorLink* s = Current();
    LineCheck check;
    if (s) {
        L.comError = 0;
        check = CheckLine(*s, TxFrames());
        if (check.lineStatus > 0) L.comError = check.lineStatus;
    }
    // Without a valid current slot the check is still at its defaults and is noted as a failed
    // one.
    NoteLineCheck(check);
}

void NoteLineCheck(const LineCheck& check) {
    LinkState& L = Links();
    if (check.ok) {
        L.lineCheckOk = 1;
        L.lineCheckText = check.text;
        ShowLinkStatus(L.lineCheckText);
    } else {
        // lineCheckText keeps the last good answer, so only the flag tells that this check failed.
        // A line error shows as the same text as a missing answer.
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
        // Data may arrive before PollTCP_IP has handed the conversation to the slot. It is left
        // unread here and taken in by a later TakeIn.
        if (s.tcpConnected != 1) return 0;
        // Appended in arrival order; the buffer never takes more than its 1024 bytes. What does
        // not fit waits in the conversation: the receivers take it in as they make room.
        if (handle == s.tcpHandle) TakeIn(s, nullptr);
    } else if (event == rte::TCP_DISCONNECT) {
        if (slot == 0) {
            if (handle == s.tcpHandle) s.tcpConnected = 0;
        } else if (handle == s.tcpHandle) {
            // The end of a conversation the slot no longer has says nothing about its link now.
            ShowOnSensorPanels(slot, "Sensor is Disconnected");
            SensorLost(slot);
            // Cleared after both notifications, so their handlers still see the slot as connected.
            s.tcpConnected = 0;
        }
    }
    return 0;
}

// The error argument is ignored, so a conversation that ends with an error is handled like one
// that ends normally.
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
// A further sensor slot needs its own function like this one and an entry in kSlotCallbacks; the
// static_assert there stops the build if the table and the slot count differ.
int ClientTCPCB_Sensor8(unsigned h, int e, int, void*) {
    return ClientTCPSlot(8, h, e);
}

} // namespace com232
