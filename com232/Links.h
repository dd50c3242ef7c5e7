// Serial and TCP links to the sensors, in two tiers. The link cores name their slot and return
// their outcome; they touch no panel and no shared value. The program's operations (InitRS232,
// DataExchange, CheckConfComLine, ...) are thin wrappers around them that work on the slot named
// by `currentSensor` (1..8 a sensor, 0 the connection test; the caller sets it first), keep the
// shared results (lastLinkError, comError, lineCheckOk, ...) and pass status texts on.
#pragma once

#include "com232/Frames.h"
#include "com232/LinkState.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace com232 {

// Baud rate of each baudIndex; any other index opens the port at 115200 baud.
inline constexpr std::array<long, 8> kBaudRates = {9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};
long BaudRateForIndex(unsigned baudIndex);

// Waits for a reply header, and afresh for its payload, end when more than this has passed.
inline constexpr double kReplyTimeLimit = 3.0;
// TCP connect, read and write time-outs.
inline constexpr int kTcpTimeoutMs = 3000;
// Serial read and write time-out.
inline constexpr double kComTimeout = 2.0;
inline constexpr int kComQueueSize = 1024;

// The status texts of a failed port opening and of a failed TCP connection.
std::string_view Rs232ErrorText(int code);
std::string_view TcpErrorText(int code);
// What those codes mean, in words a person understands: a short phrase ("refused, or the
// server cannot be reached").
std::string_view Rs232ErrorMeaning(int code);
std::string_view TcpErrorMeaning(int code);

// ---- Link cores ----

// Opens slot `slot`'s serial port: 0 or more when it is open, else the port's error code. The slot
// then holds the port (taken over from any slot that held it) until it closes its link.
int OpenSerialLink(int slot);
// Connects slot `slot` to its sensor's TCP server, waiting for it: 0 or a TCP error code; the
// slot's tcpConnected tells. A connection test (slot 0) first ends every open conversation.
int ConnectTcpLink(int slot);

// The outcome of receiving or exchanging: 1 or -1, and the line's error status (> 0) if it
// reported one.
struct Reply {
    int result = -1;
    int lineStatus = 0;
};
// Sends `count` bytes of `frame` (an order frame) on the slot's line and receives the reply.
Reply Exchange(SensorLink& s, const std::uint8_t* frame, int count);
// Waits for a reply header with the order code `order` at the start of the receive buffer;
// other frames and garbage are skipped meanwhile.
Reply ReceiveReplyHeader(SensorLink& s, std::uint8_t order);
// Waits for the payload the header at the start announces and checks it.
Reply ReceiveReplyPayload(SensorLink& s);
struct LineCheck {
    bool ok = false;
    std::string text; // the sensor's answer up to its first zero byte, at most 255 bytes
    int lineStatus = 0;
};
// Autosend off, then the line check, built in `frames`.
LineCheck CheckLine(SensorLink& s, FrameBuffers& frames);

// The line check without waiting, for links that must not hold each other or a run up: autosend off
// and ORDER_CHECK_LINE go out in one write, after what the slot held is thrown away (`fresh`; a
// line that stays in the polling keeps what came). The answer is then looked for with
// FindLineCheckAnswer until kLineCheckTimeLimit has passed.
void SendLineCheckOrders(SensorLink& s, bool fresh = true);
// True, with the sensor's text, once the answer to the line check has come; the autosend reply,
// frames still on their way and garbage before it are passed over. Never waits.
bool FindLineCheckAnswer(SensorLink& s, std::string* text);
// How long the answers to both orders of SendLineCheckOrders may take, and a TCP connection made
// without waiting (BeginTCP_IP).
inline constexpr double kLineCheckTimeLimit = 2 * kReplyTimeLimit;
inline constexpr double kConnectTimeLimit = kTcpTimeoutMs / 1000.0;

// ---- The program's link operations ----

// Builds an order frame into the application's transmit buffer.
void FillTxBuf(int order, int argument, unsigned int length);

// 1 if the 8 header bytes at the start of the current slot's receive buffer are good; then the
// slot's dataLength and dataCrc hold the header's. -1 (and nothing changed) otherwise.
int CheckHeaderCRC();

// Opens the slot's serial port; the outcome is in lastLinkError (and linkStatusText on failure).
void InitRS232();
// Connects the slot to its sensor's TCP server; the outcome is in lastLinkError, tcpConnected and,
// on failure, linkStatusText. A connection test (slot 0) first ends every open conversation.
void InitTCP_IP();
// Opens the current slot's link as its protocol says (InitRS232 or InitTCP_IP); an unknown protocol
// opens nothing.
void InitLink();
// A sensor slot's TCP connection made without waiting (a reconnection during a run): starts it and
// returns at once, 0 with the attempt's handle, or a negative TCP error code.
int BeginTCP_IP(int slot, unsigned* handle);
// 1 = connected: the slot's conversation is now `handle` and tcpConnected is 1; 0 = still
// connecting; negative = failed (the attempt is over). Never waits.
int PollTCP_IP(int slot, unsigned handle);
// Closes the slot's link whatever it is: its TCP conversation and the serial port it opened (a port
// that another slot opened since is that slot's and stays open).
void CloseLink(int slot);

// Sends `count` bytes of the transmit buffer and receives the reply: 1 when a good header and, when
// it announces one, a good payload arrived in time; -1 otherwise.
int DataExchange(int count);
int GetHeaderFrame();
int GetDataFrame();
// Switches autosend off on the slot's sensor: the result of that exchange.
int StopAutoSend();
// The line check: autosend off, then ORDER_CHECK_LINE. The outcome is in lineCheckOk and
// lineCheckText, and shows in the connection dialog's status box.
void CheckConfComLine();
// Shows linkStatusText in the connection dialog's status box.
void SetTimeout();
// A line check's outcome into lineCheckOk and lineCheckText, shown in the connection dialog's
// status box as CheckConfComLine shows it.
void NoteLineCheck(const LineCheck& check);

// A reply header announcing more payload than the receive buffer holds cannot be taken in.
bool PayloadFits(unsigned dataLength);

// TCP callbacks: slot 0 (the connection test) and one per sensor slot. All of them are
// ClientTCPSlot with their slot.
int ClientTCPSlot(int slot, unsigned handle, int event);
int ClientTCPCB(unsigned handle, int event, int error, void* callbackData);
int ClientTCPCB_Sensor1(unsigned handle, int event, int error, void* callbackData);
int ClientTCPCB_Sensor2(unsigned handle, int event, int error, void* callbackData);
int ClientTCPCB_Sensor3(unsigned handle, int event, int error, void* callbackData);
int ClientTCPCB_Sensor4(unsigned handle, int event, int error, void* callbackData);
int ClientTCPCB_Sensor5(unsigned handle, int event, int error, void* callbackData);
int ClientTCPCB_Sensor6(unsigned handle, int event, int error, void* callbackData);
int ClientTCPCB_Sensor7(unsigned handle, int event, int error, void* callbackData);
int ClientTCPCB_Sensor8(unsigned handle, int event, int error, void* callbackData);

} // namespace com232
