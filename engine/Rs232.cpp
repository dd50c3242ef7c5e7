// Serial ports on QSerialPort.
#include "engine/Rs232.h"

#include "engine/Engine.h"
#include "engine/IoInternal.h"
#include "engine/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QSerialPort>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

#if defined(__linux__)
#include <linux/serial.h>
#include <sys/ioctl.h>
#endif
#if !defined(_WIN32)
#include <poll.h>
#endif

namespace rte {
namespace detail {

IoDeadline::IoDeadline(double seconds) : start_(Timer()), seconds_(seconds) {
    real_.start();
}

bool IoDeadline::passed() const {
    return Timer() - start_ > seconds_ || double(real_.elapsed()) > seconds_ * 1000.0;
}

int IoDeadline::sliceMs(int sliceMs) const {
    double left = seconds_ * 1000.0 - double(real_.elapsed());
    return std::clamp(int(left), 1, std::max(1, sliceMs));
}

} // namespace detail

namespace {

struct ComPortRec {
    std::unique_ptr<QSerialPort> port;
    double timeout = 10.0;
    int status = 0;
    bool failed = false;
    // The driver's error counters at the last look; none when the device keeps no counters.
    bool hasCounters = false;
    ComLineCounters counters;
};

std::function<bool(int, ComLineCounters*)>& CounterSource() {
    static std::function<bool(int, ComLineCounters*)> source;
    return source;
}

bool ReadLineCounters(int port, QSerialPort& sp, ComLineCounters* out) {
    if (CounterSource()) return CounterSource()(port, out);
#if defined(__linux__)
    serial_icounter_struct ic{};
    // Not supported by pseudo-terminals and many USB adapters: no counters, no errors to report.
    if (::ioctl(int(sp.handle()), TIOCGICOUNT, &ic) != 0) return false;
    out->parity = ic.parity;
    out->framing = ic.frame;
    out->overrun = ic.overrun;
    out->bufferOverrun = ic.buf_overrun;
    out->breaks = ic.brk;
    return true;
#else
    (void)port;
    (void)sp;
    (void)out;
    return false;
#endif
}

// Takes the counters as they are now as the base that later rises are measured from.
void TakeCounterBase(int port, ComPortRec& rec) {
    rec.hasCounters = ReadLineCounters(port, *rec.port, &rec.counters);
}

// The line errors the driver counted since the last look, as status bits.
int LineErrorsSinceLastLook(int port, ComPortRec& rec) {
    if (!rec.hasCounters) return 0;
    ComLineCounters now;
    if (!ReadLineCounters(port, *rec.port, &now)) return 0;
    const ComLineCounters& was = rec.counters;
    int bits = 0;
    if (now.parity != was.parity) bits |= COMSTAT_PARITY_ERROR;
    if (now.framing != was.framing) bits |= COMSTAT_FRAMING_ERROR;
    if (now.overrun != was.overrun) bits |= COMSTAT_OVERRUN;
    if (now.bufferOverrun != was.bufferOverrun) bits |= COMSTAT_INPUT_LOST;
    if (now.breaks != was.breaks) bits |= COMSTAT_BREAK;
    rec.counters = now;
    return bits;
}

std::map<int, ComPortRec>& Ports() {
    static std::map<int, ComPortRec> ports;
    return ports;
}

ComPortRec* FindPort(int port) {
    auto it = Ports().find(port);
    return it == Ports().end() ? nullptr : &it->second;
}

bool ValidPortNumber(int port) {
    return port >= 1 && port <= kMaxComPort;
}

ComPortMapReader& MapReader() {
    static ComPortMapReader reader = nullptr;
    return reader;
}

// The device that "SerialPorts.cfg" names for port n, or "".
std::string ConfiguredDevice(int port) {
    std::string dir;
    GetProjectDir(&dir);
    std::string path = dir + kPathSep + std::string(kComPortMapFile);
    long long size = 0;
    if (GetFileInfo(path, &size) != 1 || !MapReader()) return {};
    return MapReader()(path, port);
}

int OpenErrorCode(QSerialPort::SerialPortError e) {
    switch (e) {
    case QSerialPort::DeviceNotFoundError:
        return COM_INVALID_PORT;
    case QSerialPort::PermissionError:
    case QSerialPort::OpenError:
        return COM_CANNOT_OPEN;
    case QSerialPort::UnsupportedOperationError: // the device refused the settings: the baud rate
        return COM_INVALID_BAUDRATE;
    default:
        return COM_UNKNOWN_SYSTEM_ERROR;
    }
}

} // namespace

void SetComPortMapReader(ComPortMapReader reader) {
    MapReader() = reader;
}

std::string ComPortDevice(int port) {
    if (!ValidPortNumber(port)) return {};
    std::string device = ConfiguredDevice(port);
    if (!device.empty()) return device;
#if defined(_WIN32)
    return "COM" + std::to_string(port);
#else
    return "/dev/ttyS" + std::to_string(port - 1);
#endif
}

int OpenComConfig(int port, std::string_view deviceName, long baudRate, int parity, int dataBits,
                  int stopBits, int inputQueueSize,
                  int /*outputQueueSize: Qt's write buffer grows as needed*/) {
    if (!ValidPortNumber(port)) return COM_INVALID_PORT;
    if (baudRate <= 0 || baudRate > 0x7FFFFFFF) return COM_INVALID_BAUDRATE;
    static const QSerialPort::Parity kParity[] = {QSerialPort::NoParity, QSerialPort::OddParity,
                                                  QSerialPort::EvenParity, QSerialPort::MarkParity,
                                                  QSerialPort::SpaceParity};
    if (parity < 0 || parity > 4 || dataBits < 5 || dataBits > 8 || stopBits < 1 || stopBits > 2)
        return COM_UNKNOWN_SYSTEM_ERROR;
    CloseCom(port);

    std::string device = deviceName.empty() ? ComPortDevice(port) : std::string(deviceName);
    QString name = QFile::decodeName(QByteArray::fromStdString(device)); // a path of the file system
#if !defined(_WIN32)
    // Checked here so that a missing device is told apart from one that cannot be opened.
    if (!QFileInfo::exists(name)) return COM_INVALID_PORT;
#endif
    auto sp = std::make_unique<QSerialPort>();
    sp->setPortName(name);
    if (!sp->setBaudRate(qint32(baudRate))) return COM_INVALID_BAUDRATE;
    sp->setParity(kParity[parity]);
    sp->setDataBits(QSerialPort::DataBits(dataBits));
    sp->setStopBits(stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
    sp->setFlowControl(QSerialPort::NoFlowControl);
    // No limit in Qt's own buffer: with one, Qt stops reading the device when it is full and only
    // starts again when a read asks for more than it holds, which a reader that waits for whole
    // frames never does; the line then goes deaf. The limit is kept below instead.
    (void)inputQueueSize;
    sp->setReadBufferSize(0);
    if (!sp->open(QIODevice::ReadWrite)) return OpenErrorCode(sp->error());

    ComPortRec& rec = Ports()[port];
    rec.port = std::move(sp);
    rec.timeout = 10.0;
    rec.status = 0;
    TakeCounterBase(port, rec);
    QObject::connect(rec.port.get(), &QSerialPort::errorOccurred, [port](QSerialPort::SerialPortError e) {
        if (e != QSerialPort::ResourceError && e != QSerialPort::ReadError && e != QSerialPort::WriteError)
            return;
        if (ComPortRec* r = FindPort(port)) {
            r->status |= COMSTAT_DEVICE_ERROR;
            r->failed = true;
        }
    });
    QObject::connect(rec.port.get(), &QSerialPort::readyRead, [port] {
        ComPortRec* r = FindPort(port);
        if (!r) return;
        const qint64 excess = r->port->bytesAvailable() - kComInputLimit;
        if (excess <= 0) return;
        // Nobody reads: the oldest bytes go, as in an overflowing driver buffer.
        r->port->skip(excess);
        r->status |= COMSTAT_INPUT_LOST;
    });
    return 0;
}

int SetComTime(int port, double seconds) {
    ComPortRec* r = FindPort(port);
    if (!r) return COM_PORT_NOT_OPEN;
    r->timeout = std::max(0.0, seconds);
    return 0;
}

int SetCTSMode(int port, int mode) {
    ComPortRec* r = FindPort(port);
    if (!r) return COM_PORT_NOT_OPEN;
    bool ok = r->port->setFlowControl(mode ? QSerialPort::HardwareControl : QSerialPort::NoFlowControl);
    return ok ? 0 : COM_UNKNOWN_SYSTEM_ERROR;
}

int FlushInQ(int port) {
    ComPortRec* r = FindPort(port);
    if (!r) return COM_PORT_NOT_OPEN;
    r->port->clear(QSerialPort::Input);
    // Errors of the bytes thrown away belong to none that come later.
    LineErrorsSinceLastLook(port, *r);
    r->status &= ~(COMSTAT_INPUT_LOST | COMSTAT_PARITY_ERROR | COMSTAT_OVERRUN | COMSTAT_FRAMING_ERROR |
                   COMSTAT_BREAK);
    return 0;
}

int FlushOutQ(int port) {
    ComPortRec* r = FindPort(port);
    if (!r) return COM_PORT_NOT_OPEN;
    r->port->clear(QSerialPort::Output);
    return 0;
}

int ComWrt(int port, const void* data, int count) {
    ComPortRec* r = FindPort(port);
    if (!r) return COM_PORT_NOT_OPEN;
    if (count <= 0) return 0;
    qint64 n = r->port->write(static_cast<const char*>(data), count);
    if (n < 0) return COM_IO_ERROR;
    r->port->flush(); // hand the bytes to the device now, without waiting for the event loop
    return int(n);
}

int ComRd(int port, void* buffer, int count) {
    ComPortRec* r = FindPort(port);
    if (!r) return COM_PORT_NOT_OPEN;
    if (count <= 0) return 0;
    QSerialPort& sp = *r->port;
    detail::IoDeadline deadline(r->timeout);
    while (sp.bytesAvailable() < count && !deadline.passed()) {
        // Waits on this port alone: no callback of the program runs inside ComRd.
        if (!sp.waitForReadyRead(deadline.sliceMs(10))) {
            if (sp.error() == QSerialPort::TimeoutError) sp.clearError();
            if (!sp.isOpen()) break;
        }
    }
    qint64 n = sp.read(static_cast<char*>(buffer), count);
    return n < 0 ? COM_IO_ERROR : int(n);
}

int GetInQLen(int port) {
    ComPortRec* r = FindPort(port);
    if (!r) return COM_PORT_NOT_OPEN;
    return int(r->port->bytesAvailable());
}

int PullComInput(int port) {
    ComPortRec* r = FindPort(port);
    if (!r) return COM_PORT_NOT_OPEN;
    QSerialPort& sp = *r->port;
#if !defined(_WIN32)
    // Mostly the device has nothing more: one look, without the time-out error (and its signals)
    // that an empty wait would set and clear.
    pollfd look{int(sp.handle()), POLLIN, 0};
    if (look.fd < 0 || ::poll(&look, 1, 0) <= 0) return 0;
#endif
    const qint64 before = sp.bytesAvailable();
    if (!sp.waitForReadyRead(0) && sp.error() == QSerialPort::TimeoutError) sp.clearError();
    return int(std::max<qint64>(0, sp.bytesAvailable() - before));
}

int GetComStat(int port) {
    ComPortRec* r = FindPort(port);
    if (!r) return COM_PORT_NOT_OPEN;
    int s = r->status | LineErrorsSinceLastLook(port, *r);
    r->status = 0;
    return s;
}

int ComDeviceFailed(int port) {
    ComPortRec* r = FindPort(port);
    if (!r) return COM_PORT_NOT_OPEN;
    return r->failed || !r->port->isOpen() ? 1 : 0;
}

int CloseCom(int port) {
    auto it = Ports().find(port);
    if (it == Ports().end()) return COM_PORT_NOT_OPEN;
    QObject::disconnect(it->second.port.get(), nullptr, nullptr, nullptr);
    it->second.port->close();
    Ports().erase(it);
    return 0;
}

namespace testing {
void SetComLineCounterSource(std::function<bool(int port, ComLineCounters* counters)> source) {
    CounterSource() = std::move(source);
}
} // namespace testing

namespace detail {
namespace {
HeldReads gHeldPorts;
} // namespace

void HoldComPorts(bool hold) {
    if (!hold) {
        gHeldPorts.release();
        return;
    }
    for (auto& [port, rec] : Ports())
        gHeldPorts.hold(rec.port.get());
}

void CloseAllComPorts() {
    while (!Ports().empty())
        CloseCom(Ports().begin()->first);
}
} // namespace detail

} // namespace rte
