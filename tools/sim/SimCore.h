// The sensor simulator's core: one simulated KALORIX sensor as a protocol state machine on a byte
// stream, its measurement model and its fault injection. Transports (TCP, pseudo-terminal) and the
// whole simulator are in SimLines.h.
//
// Everything here runs on the Qt event loop of the calling thread: no threads of its own, no
// blocking call. Timers (autosend, delayed and split output) need that loop to run.
//
// A sensor answers every good order header it receives (sync byte 0x55, good header CRC):
//   order 7  (line check)  -> header + payload: the line text and one zero byte
//   order 8  (read data)   -> header + the 48-byte measurement record
//   order 30 (autosend)    -> argument 1 switches autosend on, 0 off; reply: header only (length 0)
//   any other order        -> header only (length 0)
// Replies carry the order code and argument of the order they answer. While autosend is on the
// sensor sends measurement frames (order 8, argument 0) by itself at the configured rate.
//
// Incoming bytes may arrive in any split. Bytes before a sync byte are skipped, and a sync byte
// that does not start a good header is skipped too, so the sensor finds the next order after
// garbage. An order that announces a payload (the program never sends one) has that payload
// skipped; an announcement beyond 1016 bytes is taken for garbage.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>

namespace kxsim {

// Small deterministic generator (splitmix64): the same seed gives the same stream on every
// platform, which the standard distributions do not promise.
class SimRandom {
  public:
    explicit SimRandom(std::uint64_t seed = 1) : state_(seed) {}
    std::uint64_t next();
    double uniform();          // [0, 1)
    double normal();           // mean 0, standard deviation 1
    int range(int lo, int hi); // lo..hi inclusive
  private:
    std::uint64_t state_;
};

// Faults injected into one sensor's behaviour.
struct SensorFaults {
    bool silent = false;               // takes orders in, never answers and never sends
    bool badHeaderCrc = false;         // every frame's header CRC byte is wrong
    bool badPayloadCrc = false;        // frames with a payload announce a wrong payload CRC (header CRC good)
    bool splitWrites = false;          // each frame goes out in random pieces of 1..7 bytes, 0..2 ms apart
    bool garbageBetweenFrames = false; // 1..12 random bytes (0x55 among them) before every frame
    int delayMs = 0;                   // replies to orders go out this long after the order came in
    int disconnectAfterFrames = -1;    // after this many frames on one connection: TCP closes it, a
                                       // serial line stops answering; -1 = never
    double downForSeconds = 0.0;       // with disconnectAfterFrames: the line is then gone this long
                                       // (TCP refuses connections, a pseudo-terminal disappears) and
                                       // comes back; 0 = TCP takes a new client at once, a serial
                                       // line just stays mute
    int silentAfterFrames = -1;        // after this many frames the sensor falls silent (sends and
                                       // answers nothing, the line stays up) ...
    double silentForSeconds = 0.0;     // ... for this long, then carries on; again after as many frames
    int restartAfterFrames = -1;       // after this many frames the sensor loses power: it takes in,
                                       // sends and answers nothing while its line stays (the
                                       // pseudo-terminal, the TCP connection a serial-to-Ethernet
                                       // server keeps) ...
    double offForSeconds = 0.0;        // ... for this long, then starts afresh with autosend off;
                                       // again after as many frames
    // Process faults: the colour itself leaves its usual course (a* moves). A sensor with one has
    // no random excursions, so its first reading out of tolerance is the fault's.
    int shiftAfterFrames = -1;  // after this many measurement frames the mean of a* moves ...
    double shiftSpreads = 0.0;  // ... by this many standard deviations of a reading in control
    double driftPerFrame = 0.0; // a* moves this much (delta E) with every measurement frame ...
    int driftAfterFrames = 0;   // ... after this many frames

    bool processFault() const { return shiftAfterFrames >= 0 || driftPerFrame != 0.0; }

    bool any() const;
    QString describe() const; // "silent,delay=500" form; "none" when there is no fault
};

// Parses one "--fault" value of the command line, "K:item[,item...]" with K the sensor number
// (1-based) and items silent, bad-header-crc, bad-payload-crc, split, garbage, delay=MS,
// disconnect-after=N, down-for=S (needs disconnect-after), silent-after=N and silent-for=S (both
// together), restart-after=N and off-for=S (both together), shift-after=N and shift=K (both
// together), drift=D and drift-after=N (with drift). The items are added to what `faults` already
// holds for sensor K, so several
// --fault options for one sensor combine. On error returns false, sets `error` and changes nothing.
bool parseFaultOption(const QString& text, std::map<int, SensorFaults>& faults, QString* error);

struct SensorOptions {
    int index = 1;                              // sensor number, shown in the line text and in DATA14
    QString lineText;                           // line-check answer; empty: "KALORIX SIM <index> V1.0"
    double autosendRateHz = 20.0;               // measurement frames per second while autosend is on
    double setL = 50.0, setA = 0.0, setB = 0.0; // set point the colour drifts around (L*, a*, b*)
    double tolerance = 1.0;                     // delta E the readings normally stay within
    std::uint32_t seed = 1;
    SensorFaults faults;
};

// Options for sensor `index` of a simulator: each of the first eight sensors has its own set
// point (README lists them), later ones repeat the table.
SensorOptions defaultSensorOptions(int index, std::uint32_t seed, double autosendRateHz, double tolerance);

// Field offsets of the 48-byte measurement record, all little-endian. DATA1..DATA7 are signed
// 32-bit fixed point (value * 65536), DATA8..DATA16 signed 16-bit, then 2 unused bytes.
//   DATA1 a*, DATA2 b*, DATA3 L*, DATA4..6 tristimulus X, Y, Z (D65), DATA7 the sensor's own
//   delta E to its set point; DATA8, DATA9, DATA11 raw channel counts (X, Y, Z), DATA10 sequence
//   number (+1 per measurement frame, wraps at 16 bits), DATA12 temperature in 0.1 degC,
//   DATA13 integration time in 0.1 ms, DATA14 sensor number, DATA15 status (bit 0: out of
//   tolerance), DATA16 0.
inline constexpr int kRecordSize = 48;
inline constexpr int kRecordSequenceOffset = 32; // DATA10

// The colour a sensor sees: it drifts slowly around the set point (a mean-reverting random walk),
// carries noise on every reading, and now and then leaves the tolerance for 3..6 readings.
// Deterministic for a given seed and sensor number; one step per record.
class MeasurementModel {
  public:
    explicit MeasurementModel(const SensorOptions& options);
    std::array<std::uint8_t, kRecordSize> next();
    std::uint16_t lastSequence() const { return sequence_; }

  private:
    SensorOptions opt_;
    SimRandom rng_;
    std::array<double, 3> drift_{};     // L*, a*, b* offsets of the slow drift
    std::array<double, 3> excursion_{}; // offset while out of tolerance
    int excursionLeft_ = 0;
    double temperature_ = 25.0;
    std::uint16_t sequence_ = 0;
    std::uint64_t frames_ = 0; // measurement frames made
};

// The standard deviation of a* (and of L*, b*) of a sensor's readings in control, for a tolerance:
// that of the slow drift and the noise together (the shift fault's unit).
double ReadingSpread(double tolerance);

struct SensorCounts {
    std::uint64_t framesReceived = 0;        // good order headers taken in
    std::uint64_t bytesSkipped = 0;          // input bytes skipped while looking for a header
    std::uint64_t framesSent = 0;            // frames handed completely to the line
    std::uint64_t measurementFramesSent = 0; // of those, frames with a measurement record
    std::uint64_t framesDropped = 0;         // frames dropped because the line did not take them
    std::uint64_t framesSkippedQuiet = 0;    // autosend frames not sent while silent by a fault
    std::uint64_t hangUps = 0;               // times the disconnect-after fault fired
    std::uint64_t silences = 0;              // times the silent-after fault fired
    std::uint64_t restarts = 0;              // times the restart-after fault cut the power
};

// One simulated sensor. Give it a line with setIo(), hand it incoming bytes with feed().
class SimSensor : public QObject {
  public:
    struct Io {
        // Takes bytes for the line. Called with whole frames, or with pieces of a frame when split
        // writes are on; a frame once started is always completed.
        std::function<void(const QByteArray&)> write;
        // Bytes the line holds but has not sent yet. A measurement frame of autosend is dropped
        // (and counted) while this exceeds `maxBacklog`, so that a reader who never reads costs no
        // memory; replies to orders are only dropped beyond 4 MiB.
        std::function<qint64()> backlog;
        qint64 maxBacklog = 256 * 1024;
        // Called (from the event loop, after the last frame has been written) when the
        // disconnect-after fault fires, with the seconds the line is to stay gone (down-for, 0 if
        // not given).
        std::function<void(double downSeconds)> hangUp;
    };

    explicit SimSensor(const SensorOptions& options, QObject* parent = nullptr);

    void setIo(Io io) { io_ = std::move(io); }
    // Incoming bytes in any split. Replies without a fault may be written before this returns.
    void feed(QByteArrayView bytes);
    // A new conversation (a new client, or the line went away): forget partial input and unsent
    // output, switch autosend off and re-arm the disconnect-after fault. Counters stay.
    void reset();

    const SensorOptions& options() const { return opt_; }
    const SensorCounts& counts() const { return counts_; }
    bool autosendOn() const { return autosend_; }
    bool hungUp() const { return hungUp_; }
    // Silent for a while by the silent-after fault.
    bool quiet() const { return quiet_; }
    // Without power for a while by the restart-after fault.
    bool off() const { return off_; }
    QString lineText() const;

  private:
    struct Piece {
        qint64 dueMs = 0;
        QByteArray bytes;
        bool endOfFrame = false;
        bool measurement = false;
    };

    void handleOrder(std::uint8_t order, std::uint16_t argument);
    void sendFrame(std::uint8_t order, std::uint16_t argument, const std::uint8_t* payload, int length,
                   bool measurement, bool isReply);
    void setAutosend(bool on);
    void autosendTick();
    void pump();
    void frameWritten(bool measurement);

    SensorOptions opt_;
    Io io_;
    MeasurementModel model_;
    SimRandom faultRng_;
    SensorCounts counts_;
    QByteArray rx_;
    int skipPayload_ = 0;

    QElapsedTimer clock_;
    std::deque<Piece> queue_;
    qint64 queuedBytes_ = 0;
    qint64 lastDueMs_ = 0;
    QTimer pumpTimer_;
    bool pumping_ = false;

    bool autosend_ = false;
    QTimer autosendTimer_;
    QElapsedTimer autosendClock_;
    std::int64_t autosendSent_ = 0;

    std::uint64_t conversation_ = 0; // bumped by reset(), so late callbacks of an old one do nothing
    std::uint64_t framesThisConversation_ = 0;
    bool hungUp_ = false;
    std::uint64_t framesSinceQuiet_ = 0;
    bool quiet_ = false;
    QTimer quietTimer_;
    void endQuiet();
    std::uint64_t framesSinceRestart_ = 0;
    bool off_ = false;
    QTimer offTimer_;
    void powerOff();
    void powerOn();
};

} // namespace kxsim
