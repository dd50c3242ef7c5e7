#include "tools/sim/SimLines.h"

#include "config/Ini.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace kxsim {
namespace {

QString ErrnoText(const char* what) {
    return QString("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(errno)));
}

// Serial output waits in the kernel's pty buffer; once that is full, bytes waiting here mean the
// program does not read, and autosend frames are dropped rather than queued.
constexpr qint64 kPtyMaxBacklog = 0;
constexpr qint64 kTcpMaxBacklog = 256 * 1024;
// After a read error the pty is left alone this long, so a persistent error cannot spin a core.
constexpr int kReadPauseMs = 100;

} // namespace

// --- TcpSensorServer ---------------------------------------------------------------------------

TcpSensorServer::TcpSensorServer(SimSensor* sensor, QObject* parent)
    : QObject(parent), sensor_(sensor), server_(new QTcpServer(this)) {
    connect(server_, &QTcpServer::newConnection, this, [this] { takeClient(); });
    SimSensor::Io io;
    io.write = [this](const QByteArray& bytes) {
        if (client_) client_->write(bytes);
    };
    io.backlog = [this]() -> qint64 { return client_ ? client_->bytesToWrite() : 0; };
    io.maxBacklog = kTcpMaxBacklog;
    // A graceful close: what is written goes out first, then the disconnect ends the conversation.
    // With a down time the server also stops listening (connections are refused) and comes back
    // on the same port afterwards.
    io.hangUp = [this](double downSeconds) {
        if (client_) client_->disconnectFromHost();
        if (downSeconds <= 0 || !server_->isListening()) return;
        const quint16 port = server_->serverPort();
        server_->close();
        QTimer::singleShot(static_cast<int>(std::lround(downSeconds * 1000.0)), this, [this, port] {
            if (!server_->listen(QHostAddress::LocalHost, port)) {
                // Someone took the port meanwhile: try again shortly.
                QTimer::singleShot(100, this,
                                   [this, port] { server_->listen(QHostAddress::LocalHost, port); });
            }
        });
    };
    sensor_->setIo(std::move(io));
}

TcpSensorServer::~TcpSensorServer() {
    sensor_->setIo({});
    if (client_) {
        client_->disconnect(this);
        client_->abort();
    }
}

bool TcpSensorServer::listen(quint16 port, QString* error) {
    if (server_->listen(QHostAddress::LocalHost, port)) {
        port_ = server_->serverPort();
        return true;
    }
    if (error) *error = QString("cannot listen on 127.0.0.1:%1: %2").arg(port).arg(server_->errorString());
    return false;
}

bool TcpSensorServer::listening() const {
    return server_->isListening();
}

quint16 TcpSensorServer::port() const {
    return port_;
}

void TcpSensorServer::takeClient() {
    while (QTcpSocket* s = server_->nextPendingConnection()) {
        if (client_) dropClient();
        client_ = s;
        s->setSocketOption(QAbstractSocket::LowDelayOption,
                           1); // small frames (and split pieces) go out at once
        connect(s, &QTcpSocket::readyRead, this, [this, s] {
            if (s != client_) return;
            const QByteArray bytes = s->readAll();
            sensor_->feed(bytes);
        });
        connect(s, &QTcpSocket::disconnected, this, [this, s] {
            if (s == client_) dropClient();
        });
        sensor_->reset();
    }
}

void TcpSensorServer::dropClient() {
    QTcpSocket* s = client_;
    client_ = nullptr;
    s->disconnect(this);
    s->abort();
    s->deleteLater();
    sensor_->reset(); // the conversation is over: autosend stops, unsent output is dropped
}

// --- PtySensorLine -----------------------------------------------------------------------------

PtySensorLine::PtySensorLine(SimSensor* sensor, QObject* parent) : QObject(parent), sensor_(sensor) {}

PtySensorLine::~PtySensorLine() {
    sensor_->setIo({});
    closeLine();
}

void PtySensorLine::closeLine() {
    delete readNotifier_;
    delete writeNotifier_;
    readNotifier_ = writeNotifier_ = nullptr;
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
    slave_ = master_ = -1;
    pending_.clear();
}

void PtySensorLine::vanish(double downSeconds) {
    // The device node goes with the master: a program holding the port sees it hang up.
    closeLine();
    const QString old = path_;
    QTimer::singleShot(static_cast<int>(std::lround(downSeconds * 1000.0)), this, [this, old] {
        QString why;
        if (!open(&why)) return;
        sensor_->reset();
        if (reopened) reopened(old, path_);
    });
}

bool PtySensorLine::open(QString* error) {
    auto fail = [&](const char* what) {
        if (error) *error = ErrnoText(what);
        if (slave_ >= 0) ::close(slave_);
        if (master_ >= 0) ::close(master_);
        slave_ = master_ = -1;
        return false;
    };
    if (master_ >= 0) return true;
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0) return fail("posix_openpt");
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    if (::grantpt(master_) != 0) return fail("grantpt");
    if (::unlockpt(master_) != 0) return fail("unlockpt");
    char name[128] = {};
    if (::ptsname_r(master_, name, sizeof name) != 0) return fail("ptsname");
    // Raw both ways: above all no echo, which would hand the sensor its own replies as orders.
    termios t{};
    if (::tcgetattr(master_, &t) != 0) return fail("tcgetattr");
    ::cfmakeraw(&t);
    if (::tcsetattr(master_, TCSANOW, &t) != 0) return fail("tcsetattr");
    const int flags = ::fcntl(master_, F_GETFL);
    if (flags < 0 || ::fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) return fail("fcntl");
    // Held open (never read) so the master never sees a hang-up when the program closes its end.
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave_ < 0) return fail("open pty slave");
    path_ = QString::fromLocal8Bit(name);

    readNotifier_ = new QSocketNotifier(master_, QSocketNotifier::Read, this);
    connect(readNotifier_, &QSocketNotifier::activated, this, [this] { readable(); });
    writeNotifier_ = new QSocketNotifier(master_, QSocketNotifier::Write, this);
    writeNotifier_->setEnabled(false);
    connect(writeNotifier_, &QSocketNotifier::activated, this, [this] { writable(); });

    SimSensor::Io io;
    io.write = [this](const QByteArray& bytes) { write(bytes); };
    io.backlog = [this]() -> qint64 { return pending_.size(); };
    io.maxBacklog = kPtyMaxBacklog;
    // Without a down time the sensor just stops answering; with one the line disappears.
    io.hangUp = [this](double downSeconds) {
        if (downSeconds > 0) vanish(downSeconds);
    };
    sensor_->setIo(std::move(io));
    return true;
}

void PtySensorLine::readable() {
    char buf[4096];
    for (int round = 0; round < 16; ++round) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) {
            sensor_->feed(QByteArrayView(buf, static_cast<qsizetype>(n)));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        // End of file or an error: pause reading, so that a lasting condition cannot spin.
        readNotifier_->setEnabled(false);
        QTimer::singleShot(kReadPauseMs, this, [this] { readNotifier_->setEnabled(true); });
        return;
    }
}

void PtySensorLine::write(const QByteArray& bytes) {
    if (!pending_.isEmpty()) {
        pending_.append(bytes); // the rest of a started frame: the stream stays whole
        return;
    }
    pending_ = bytes;
    flushPending();
}

void PtySensorLine::writable() {
    flushPending();
}

void PtySensorLine::flushPending() {
    while (!pending_.isEmpty()) {
        const ssize_t n = ::write(master_, pending_.constData(), static_cast<size_t>(pending_.size()));
        if (n > 0) {
            pending_.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            writeNotifier_->setEnabled(true); // wait until the program reads
            return;
        }
        pending_.clear(); // a hard error: these bytes cannot go out
        break;
    }
    writeNotifier_->setEnabled(false);
}

// --- Simulator ---------------------------------------------------------------------------------

Simulator::Simulator(SimulatorOptions options, QObject* parent) : QObject(parent), opt_(std::move(options)) {}

Simulator::~Simulator() {
    // Lines first: they point at their sensors.
    tcp_.clear();
    pty_.clear();
    sensors_.clear();
}

bool Simulator::start(QString* error) {
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        tcp_.clear();
        pty_.clear();
        sensors_.clear();
        return false;
    };
    if (!sensors_.empty()) return fail("the simulator is already running");
    if (opt_.tcpCount < 0 || opt_.serialCount < 0) return fail("sensor counts must not be negative");
    const int total = opt_.tcpCount + opt_.serialCount;
    for (const auto& [number, faults] : opt_.faults)
        if (number < 1 || number > total)
            return fail(QString("a fault is given for sensor %1, but there are only %2 sensors")
                            .arg(number)
                            .arg(total));
    if (opt_.tcpBasePort != 0 && static_cast<int>(opt_.tcpBasePort) + opt_.tcpCount - 1 > 65535)
        return fail("the TCP ports would go beyond 65535");

    for (int number = 1; number <= total; ++number) {
        SensorOptions o = defaultSensorOptions(number, opt_.seed, opt_.autosendRateHz, opt_.tolerance);
        if (auto it = opt_.faults.find(number); it != opt_.faults.end()) o.faults = it->second;
        sensors_.push_back(std::make_unique<SimSensor>(o));
    }
    // Each line is stored before it is opened, so that fail() takes it down before its sensor.
    for (int k = 0; k < opt_.tcpCount; ++k) {
        tcp_.push_back(std::make_unique<TcpSensorServer>(sensors_[static_cast<std::size_t>(k)].get()));
        const quint16 port = opt_.tcpBasePort == 0 ? 0 : static_cast<quint16>(opt_.tcpBasePort + k);
        QString why;
        if (!tcp_.back()->listen(port, &why)) return fail(QString("sensor %1: %2").arg(k + 1).arg(why));
    }
    for (int k = 0; k < opt_.serialCount; ++k) {
        pty_.push_back(
            std::make_unique<PtySensorLine>(sensors_[static_cast<std::size_t>(opt_.tcpCount + k)].get()));
        // A line that came back has a new device: the program finds it through SerialPorts.cfg.
        pty_.back()->reopened = [this](const QString&, const QString&) {
            if (!cfgDir_.isEmpty()) writeSerialPortsCfg(cfgDir_, cfgFirstCom_, nullptr);
            if (lineReopened) lineReopened();
        };
        QString why;
        if (!pty_.back()->open(&why))
            return fail(QString("sensor %1: %2").arg(opt_.tcpCount + k + 1).arg(why));
    }
    return true;
}

SimSensor* Simulator::sensor(int number) const {
    if (number < 1 || number > sensorCount()) return nullptr;
    return sensors_[static_cast<std::size_t>(number - 1)].get();
}

bool Simulator::isSerial(int number) const {
    return number > opt_.tcpCount && number <= sensorCount();
}

quint16 Simulator::tcpPort(int number) const {
    if (number < 1 || number > static_cast<int>(tcp_.size())) return 0;
    return tcp_[static_cast<std::size_t>(number - 1)]->port();
}

QString Simulator::devicePath(int number) const {
    const int k = number - opt_.tcpCount - 1;
    if (number < 1 || k < 0 || k >= static_cast<int>(pty_.size())) return {};
    return pty_[static_cast<std::size_t>(k)]->devicePath();
}

bool Simulator::writeSerialPortsCfg(const QString& programDir, int firstComNumber, QString* error) {
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    const int count = static_cast<int>(pty_.size());
    if (firstComNumber < 1 || firstComNumber + count - 1 > 32)
        return fail(QString("COM%1..COM%2 is outside COM1..COM32")
                        .arg(firstComNumber)
                        .arg(firstComNumber + count - 1));
    if (!QFileInfo(programDir).isDir()) return fail(QString("%1 is not a directory").arg(programDir));
    const std::string path = QFile::encodeName(QDir(programDir).filePath("SerialPorts.cfg")).toStdString();

    std::unique_ptr<config::IniObject, void (*)(config::IniText)> ini(config::Ini_New(0),
                                                                      config::Ini_Dispose);
    if (!ini) return fail("out of memory");
    // Keep the user's other port names; an unreadable file is not overwritten.
    if (QFileInfo::exists(QString::fromStdString(path)) && config::Ini_ReadFromFile(ini.get(), path) < 0)
        return fail(QString("cannot read %1").arg(QString::fromStdString(path)));
    for (int k = 0; k < count; ++k) {
        const std::string key = "COM" + std::to_string(firstComNumber + k);
        const std::string device =
            QFile::encodeName(pty_[static_cast<std::size_t>(k)]->devicePath()).toStdString();
        if (config::Ini_PutString(ini.get(), "Ports", key, device) < 0)
            return fail("cannot store " + QString::fromStdString(key));
    }
    if (config::Ini_WriteToFile(ini.get(), path) < 0)
        return fail(QString("cannot write %1").arg(QString::fromStdString(path)));
    cfgDir_ = programDir;
    cfgFirstCom_ = firstComNumber;
    return true;
}

QStringList Simulator::describe(int firstComNumber) const {
    QStringList lines;
    for (int n = 1; n <= sensorCount(); ++n) {
        QString line;
        if (isSerial(n)) {
            line = QString("sensor %1: serial %2").arg(n).arg(devicePath(n));
            if (firstComNumber > 0) line += QString(" (COM%1)").arg(firstComNumber + n - opt_.tcpCount - 1);
        } else {
            line = QString("sensor %1: tcp 127.0.0.1:%2").arg(n).arg(tcpPort(n));
        }
        const SensorFaults& f = sensor(n)->options().faults;
        if (f.any()) line += QString("  [faults: %1]").arg(f.describe());
        lines << line;
    }
    return lines;
}

QStringList Simulator::countsSummary() const {
    QStringList lines;
    for (int n = 1; n <= sensorCount(); ++n) {
        const SensorCounts& c = sensor(n)->counts();
        QString line = QString("sensor %1: orders received %2, frames sent %3 (measurements %4), dropped %5")
                           .arg(n)
                           .arg(c.framesReceived)
                           .arg(c.framesSent)
                           .arg(c.measurementFramesSent)
                           .arg(c.framesDropped);
        if (c.restarts > 0) line += QString(", restarts %1").arg(c.restarts);
        lines << line;
    }
    return lines;
}

} // namespace kxsim
