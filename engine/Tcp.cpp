// TCP client conversations on QTcpSocket.
#include "engine/Tcp.h"

#include "engine/Engine.h"
#include "engine/EngineInternal.h"
#include "engine/IoInternal.h"

#include <QTcpSocket>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>

namespace rte {
namespace {

struct Conversation {
    std::unique_ptr<QTcpSocket> socket;
    TcpCallback callback = nullptr;
    void* callbackData = nullptr;
    int disconnectMode = TCP_DISCONNECT_AUTO;
    bool connectFailed = false;
    QAbstractSocket::SocketError connectError = QAbstractSocket::UnknownSocketError;
    // At most one delivery of each kind waits in the event queue.
    bool dataPosted = false;
    bool disconnectPosted = false;
};

// Above 0 while an operation of this file blocks on a socket: a callback must not run then.
int gBlockingWaits = 0;

struct BlockingWait {
    BlockingWait() { ++gBlockingWaits; }
    ~BlockingWait() { --gBlockingWaits; }
    BlockingWait(const BlockingWait&) = delete;
    BlockingWait& operator=(const BlockingWait&) = delete;
};

// The conversation whose socket signal is running the program's callback right now.
unsigned gInSignalOf = 0;

// Bytes the program has not taken yet wait in the socket up to this much; beyond it the sender
// is held back by TCP itself.
constexpr qint64 kReadBufferLimit = 64 * 1024;

std::map<unsigned, Conversation>& Conversations() {
    static std::map<unsigned, Conversation> convs;
    return convs;
}
unsigned gNextHandle = 1;

Conversation* FindConv(unsigned handle) {
    auto it = Conversations().find(handle);
    return it == Conversations().end() ? nullptr : &it->second;
}

void Release(unsigned handle) {
    auto it = Conversations().find(handle);
    if (it == Conversations().end()) return;
    QTcpSocket* s = it->second.socket.get();
    // No signal of a socket we end ourselves reaches the program.
    QObject::disconnect(s, nullptr, nullptr, nullptr);
    if (s->state() == QAbstractSocket::ConnectedState) {
        s->flush();
        // Closing with unread bytes would reset the connection, and a reset can cost the server
        // the last order sent (an autosend-off at the end of a run): take in what is there first.
        for (int i = 0; i < 64 && s->waitForReadyRead(0); ++i)
            s->readAll();
        s->readAll();
        s->disconnectFromHost();
    }
    s->abort();
    QTcpSocket* socket = it->second.socket.release();
    Conversations().erase(it);
    // A callback may end its conversation from inside the socket's own signal.
    if (handle == gInSignalOf)
        socket->deleteLater();
    else
        delete socket;
}

void DeliverDataReady(unsigned handle) {
    Conversation* c = FindConv(handle);
    if (!c) return;
    c->dataPosted = false;
    if (c->socket->bytesAvailable() <= 0 || !c->callback) return;
    c->callback(handle, TCP_DATAREADY, 0, c->callbackData);
}

void DeliverDisconnect(unsigned handle) {
    Conversation* c = FindConv(handle);
    if (!c) return;
    // Bytes that came before the end still reach the program first.
    if (c->socket->bytesAvailable() > 0) DeliverDataReady(handle);
    c = FindConv(handle);
    if (!c) return;
    if (c->callback) c->callback(handle, TCP_DISCONNECT, 0, c->callbackData);
    c = FindConv(handle);
    if (c && c->disconnectMode == TCP_DISCONNECT_AUTO) Release(handle);
}

int ConnectErrorCode(QAbstractSocket::SocketError e) {
    switch (e) {
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::NetworkError:
        return kTCP_FailedToConnect;
    case QAbstractSocket::HostNotFoundError:
        return kTCP_UnableToEstablishConnection;
    case QAbstractSocket::SocketTimeoutError:
        return kTCP_TimeOutErr;
    default:
        return kTCP_GeneralIOErr;
    }
}

} // namespace

int BeginConnectToTCPServer(unsigned* handle, int port, std::string_view host, TcpCallback callback,
                            void* callbackData) {
    if (!handle) return kTCP_InvalidParameter;
    *handle = 0;
    if (port < 1 || port > 65535) return kTCP_InvalidParameter;

    unsigned h = gNextHandle++;
    if (gNextHandle == 0) gNextHandle = 1;
    Conversation& c = Conversations()[h];
    c.socket = std::make_unique<QTcpSocket>();
    c.callback = callback;
    c.callbackData = callbackData;
    QTcpSocket* s = c.socket.get();
    s->setReadBufferSize(kReadBufferLimit);
    QObject::connect(s, &QTcpSocket::readyRead, [h] {
        Conversation* cv = FindConv(h);
        if (!cv || cv->dataPosted) return;
        // Straight from the event loop costs nothing per frame; inside a blocking wait of this
        // file the delivery waits for the loop.
        if (gBlockingWaits == 0) {
            gInSignalOf = h;
            DeliverDataReady(h);
            gInSignalOf = 0;
            return;
        }
        cv->dataPosted = true;
        detail::Post([h] { DeliverDataReady(h); });
    });
    QObject::connect(s, &QTcpSocket::disconnected, [h] {
        Conversation* cv = FindConv(h);
        if (!cv || cv->disconnectPosted) return;
        cv->disconnectPosted = true;
        detail::Post([h] { DeliverDisconnect(h); });
    });
    QObject::connect(s, &QTcpSocket::errorOccurred, [h](QAbstractSocket::SocketError e) {
        Conversation* cv = FindConv(h);
        if (!cv || cv->socket->state() == QAbstractSocket::ConnectedState) return;
        cv->connectFailed = true;
        cv->connectError = e;
    });
    s->connectToHost(QString::fromUtf8(host.data(), qsizetype(host.size())), quint16(port));
    *handle = h;
    return 0;
}

int TCPConnectState(unsigned handle) {
    Conversation* c = FindConv(handle);
    if (!c) return kTCP_NoConnectionEstablished;
    if (c->socket->state() == QAbstractSocket::ConnectedState) return 1;
    if (!c->connectFailed) return 0;
    const int result = ConnectErrorCode(c->connectError);
    Release(handle);
    return result;
}

int ConnectToTCPServer(unsigned* handle, int port, std::string_view host, TcpCallback callback,
                       void* callbackData, int timeoutMs) {
    if (!handle) return kTCP_InvalidParameter;
    *handle = 0;
    if (timeoutMs < 0) return kTCP_InvalidParameter;
    unsigned h = 0;
    if (int r = BeginConnectToTCPServer(&h, port, host, callback, callbackData); r < 0) return r;

    // Wait with the event loop running, so the window stays alive while a host does not answer.
    detail::IoDeadline deadline(timeoutMs / 1000.0);
    for (;;) {
        if (!FindConv(h)) return kTCP_GeneralIOErr; // ended by a callback meanwhile
        const int state = TCPConnectState(h);
        if (state == 1) break;
        if (state < 0) return state;
        if (deadline.passed()) {
            Release(h);
            return kTCP_TimeOutErr;
        }
        ProcessSystemEvents();
    }
    *handle = h;
    return 0;
}

int ClientTCPRead(unsigned handle, void* buffer, std::size_t size, unsigned timeoutMs) {
    Conversation* c = FindConv(handle);
    if (!c) return kTCP_NoConnectionEstablished;
    if (size == 0) return 0;
    QTcpSocket& s = *c->socket;
    // A time-out of 0 takes what is waiting and never waits.
    if (timeoutMs == 0 && s.bytesAvailable() <= 0)
        return s.state() == QAbstractSocket::ConnectedState ? kTCP_TimeOutErr : kTCP_ConnectionClosed;
    detail::IoDeadline deadline(timeoutMs / 1000.0);
    while (s.bytesAvailable() <= 0) {
        if (s.state() != QAbstractSocket::ConnectedState) return kTCP_ConnectionClosed;
        if (deadline.passed()) return kTCP_TimeOutErr;
        BlockingWait blocking;
        s.waitForReadyRead(deadline.sliceMs(10)); // this socket alone; callbacks only get posted
    }
    qint64 n = s.read(static_cast<char*>(buffer), qint64(size));
    return n < 0 ? kTCP_ReadFailed : int(n);
}

int ClientTCPBytesAvailable(unsigned handle) {
    Conversation* c = FindConv(handle);
    if (!c) return kTCP_NoConnectionEstablished;
    const qint64 n = c->socket->bytesAvailable();
    return int(std::clamp<qint64>(n, 0, std::numeric_limits<int>::max()));
}

int ClientTCPWrite(unsigned handle, const void* data, std::size_t size, unsigned timeoutMs) {
    Conversation* c = FindConv(handle);
    if (!c) return kTCP_NoConnectionEstablished;
    QTcpSocket& s = *c->socket;
    if (s.state() != QAbstractSocket::ConnectedState) return kTCP_WriteFailed;
    if (size == 0) return 0;
    if (s.write(static_cast<const char*>(data), qint64(size)) < 0) return kTCP_WriteFailed;
    detail::IoDeadline deadline(timeoutMs / 1000.0);
    while (s.bytesToWrite() > 0) {
        if (s.state() != QAbstractSocket::ConnectedState) return kTCP_WriteFailed;
        if (deadline.passed()) return kTCP_TimeOutErr;
        BlockingWait blocking;
        s.waitForBytesWritten(deadline.sliceMs(10));
    }
    return int(size);
}

int DisconnectFromTCPServer(unsigned handle) {
    if (!FindConv(handle)) return kTCP_NoConnectionEstablished;
    Release(handle);
    return 0;
}

int SetTCPDisconnectMode(unsigned handle, int mode) {
    Conversation* c = FindConv(handle);
    if (!c) return kTCP_NoConnectionEstablished;
    if (mode != TCP_DISCONNECT_AUTO && mode != TCP_DISCONNECT_MANUAL) return kTCP_InvalidParameter;
    c->disconnectMode = mode;
    return 0;
}

namespace detail {
namespace {
HeldReads gHeldConversations;
} // namespace

void HoldConversations(bool hold) {
    if (!hold) {
        gHeldConversations.release();
        return;
    }
    for (auto& [handle, c] : Conversations())
        gHeldConversations.hold(c.socket.get());
}

void CloseAllConversations() {
    while (!Conversations().empty())
        Release(Conversations().begin()->first);
}
} // namespace detail

} // namespace rte
