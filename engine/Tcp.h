// TCP client conversations.
//
// A conversation's callback runs from the event loop (during RunUserInterface or a
// ProcessSystemEvents call), never inside another operation of this header: TCP_DATAREADY when
// bytes are waiting, TCP_DISCONNECT when the server ends the conversation. Errors are negative
// TcpError codes.
#pragma once

#include <cstddef>
#include <string_view>

namespace rte {

enum TcpError : int {
    kTCP_UnableToRegisterService = -1,
    kTCP_UnableToEstablishConnection = -2, // the host name cannot be resolved
    kTCP_ExistingServer = -3,
    kTCP_FailedToConnect = -4, // refused, or the host is unreachable
    kTCP_ServerNotRegistered = -5,
    kTCP_TooManyConversations = -6,
    kTCP_ReadFailed = -7,
    kTCP_WriteFailed = -8,
    kTCP_InvalidParameter = -9,
    kTCP_OutOfMemory = -10,
    kTCP_TimeOutErr = -11,
    kTCP_NoConnectionEstablished = -12, // no conversation with this handle
    kTCP_GeneralIOErr = -13,
    kTCP_ConnectionClosed = -14,
};

enum TcpEvent : int { TCP_DATAREADY = 1, TCP_DISCONNECT = 2 };

// Disconnect modes: automatic releases the conversation right after its TCP_DISCONNECT callback;
// manual leaves that to DisconnectFromTCPServer.
enum TcpDisconnectMode : int { TCP_DISCONNECT_AUTO = 0, TCP_DISCONNECT_MANUAL = 1 };

// (conversation handle, event, error code, callback data) -> 0.
using TcpCallback = int (*)(unsigned handle, int event, int error, void* callbackData);

// Connects to host:port. Waits at most timeoutMs for the connection while processing events, so
// the user interface stays alive. Returns 0 and the handle, or a TcpError.
int ConnectToTCPServer(unsigned* handle, int port, std::string_view host, TcpCallback callback,
                       void* callbackData, int timeoutMs);
// Starts connecting to host:port and returns at once, never waiting: 0 and the conversation's
// handle, or a TcpError when the attempt cannot even start. TCPConnectState tells how it goes;
// DisconnectFromTCPServer abandons it. Once connected it is a conversation like any other.
int BeginConnectToTCPServer(unsigned* handle, int port, std::string_view host, TcpCallback callback,
                            void* callbackData);
// 1 = connected, 0 = still connecting, or the TcpError the attempt failed with (its handle is then
// released). Never waits.
int TCPConnectState(unsigned handle);
// Reads what is waiting, at most `size` bytes; waits up to timeoutMs when nothing is (0: never
// waits). Returns the number read or a TcpError.
int ClientTCPRead(unsigned handle, void* buffer, std::size_t size, unsigned timeoutMs);
// Bytes waiting to be read in the conversation (0 or more), or a TcpError.
int ClientTCPBytesAvailable(unsigned handle);
// Writes `size` bytes, waiting up to timeoutMs for them to leave. Returns `size` or a TcpError.
int ClientTCPWrite(unsigned handle, const void* data, std::size_t size, unsigned timeoutMs);
int DisconnectFromTCPServer(unsigned handle);
int SetTCPDisconnectMode(unsigned handle, int mode);

} // namespace rte
