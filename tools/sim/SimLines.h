// The simulator's lines: a sensor behind a TCP server on 127.0.0.1 or behind a pseudo-terminal
// that the program opens as a serial port, and the whole simulator with N + M sensors.
//
// All of it runs on the Qt event loop of the calling thread; nothing blocks.
#pragma once

#include "tools/sim/SimCore.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

#include <map>
#include <memory>
#include <vector>

class QSocketNotifier;
class QTcpServer;
class QTcpSocket;

namespace kxsim {

// One sensor as a TCP server on 127.0.0.1. One client at a time: a new client replaces the old
// one. A new client starts a fresh conversation; when the client goes, autosend stops.
class TcpSensorServer : public QObject {
  public:
    explicit TcpSensorServer(SimSensor* sensor, QObject* parent = nullptr);
    ~TcpSensorServer() override;

    // Port 0 takes any free port; port() tells which (also while the line is down).
    bool listen(quint16 port, QString* error);
    quint16 port() const;
    bool hasClient() const { return client_ != nullptr; }
    bool listening() const;

  private:
    void takeClient();
    void dropClient();

    SimSensor* sensor_;
    QTcpServer* server_;
    QTcpSocket* client_ = nullptr;
    quint16 port_ = 0;
};

// One sensor behind a pseudo-terminal; the program opens devicePath() as its serial port.
//
// The simulator keeps the slave side open itself (and never reads it), so the master never sees
// a hang-up when the program closes its end: the program may close and reopen the port at will.
// Output the kernel does not take (nobody reads the port) waits; while anything waits, autosend
// frames are dropped and counted, replies to orders queue behind it. A read error pauses reading briefly
// instead of spinning. The disconnect-after fault makes the sensor stop answering.
class PtySensorLine : public QObject {
  public:
    explicit PtySensorLine(SimSensor* sensor, QObject* parent = nullptr);
    ~PtySensorLine() override;

    bool open(QString* error);
    QString devicePath() const { return path_; }
    // The line disappears (its device is gone) and comes back after `downSeconds` as a new
    // pseudo-terminal; then `reopened` is called with the old and the new device.
    void vanish(double downSeconds);
    std::function<void(const QString& oldPath, const QString& newPath)> reopened;

  private:
    void closeLine();
    void readable();
    void writable();
    void write(const QByteArray& bytes);
    void flushPending();

    SimSensor* sensor_;
    int master_ = -1;
    int slave_ = -1;
    QString path_;
    QSocketNotifier* readNotifier_ = nullptr;
    QSocketNotifier* writeNotifier_ = nullptr;
    QByteArray pending_;
};

struct SimulatorOptions {
    int tcpCount = 8;            // sensors 1..tcpCount over TCP
    quint16 tcpBasePort = 10001; // on ports base..base+tcpCount-1; 0 = any free ports
    int serialCount = 0;         // sensors tcpCount+1.. over pseudo-terminals
    double autosendRateHz = 20.0;
    double tolerance = 1.0;
    std::uint32_t seed = 1;
    std::map<int, SensorFaults> faults; // by sensor number
};

// N sensors over TCP (numbered first) and M over pseudo-terminals.
class Simulator : public QObject {
  public:
    explicit Simulator(SimulatorOptions options, QObject* parent = nullptr);
    ~Simulator() override;

    // Opens every line. On failure returns false with the reason; nothing is left listening.
    bool start(QString* error);

    int sensorCount() const { return static_cast<int>(sensors_.size()); }
    SimSensor* sensor(int number) const; // 1..sensorCount(), else nullptr
    bool isSerial(int number) const;
    quint16 tcpPort(int number) const;    // 0 for a serial sensor
    QString devicePath(int number) const; // empty for a TCP sensor

    // Writes programDir/SerialPorts.cfg (section "Ports") so that COM<firstCom + k> names the
    // device of serial sensor k. Keys the file already holds for other ports are kept.
    // The file is written again whenever a serial line comes back with a new device.
    bool writeSerialPortsCfg(const QString& programDir, int firstComNumber, QString* error);
    // Called after a serial line came back (and SerialPorts.cfg, if written before, was updated).
    std::function<void()> lineReopened;

    // One line per sensor: "sensor 3: tcp 127.0.0.1:10003", "sensor 5: serial /dev/pts/7 (COM1)"
    // (the COM number when firstComNumber > 0), with its faults if it has any.
    QStringList describe(int firstComNumber = 0) const;
    // One line per sensor with its frame counts.
    QStringList countsSummary() const;

  private:
    SimulatorOptions opt_;
    std::vector<std::unique_ptr<SimSensor>> sensors_;
    std::vector<std::unique_ptr<TcpSensorServer>> tcp_;
    std::vector<std::unique_ptr<PtySensorLine>> pty_;
    QString cfgDir_;
    int cfgFirstCom_ = 1;
};

} // namespace kxsim
