// Publishes measurements and the station's status to an MQTT broker.
//
// Each measurement is a message of its own, or, with a batch time (Batch = N ms), the measurements of
// a sensor gather for N ms and go out as one message (AppendBatchJson); a batch is closed by the
// first measurement after its time, or by the network thread.
//
// libmosquitto makes the connection: TCP or TLS (with the certificate checks), the login, the last
// will and the broker's answer, and it says goodbye at the end. Once the broker has taken the
// connection, the publisher's network thread speaks on it itself: it writes the PUBLISH packets (QoS
// 1) of a turn with one system call and reads the broker's acknowledgements with one. Through the
// library every message would cost a write of its own and a wake-up write, and every
// acknowledgement three reads, and the library looks through all messages in flight at each of
// them; at line rate that was most of the program's time.
//
// The caller's thread only puts messages into a bounded queue (and wakes the network thread when
// nothing is in flight: otherwise the acknowledgements wake it), so neither the window nor the
// recording loop ever waits for the network. The network thread hands measurements over in bursts,
// as many as the acknowledgements it has just read made room for: in order, at most kWindow
// unacknowledged at once. It keeps what is in flight across a lost connection and sends it again,
// first, when the connection is back (QoS 1: at least once), so each sensor's measurements reach the
// broker in order. While the broker cannot be reached the queue fills; when it is full the oldest
// measurement is dropped and counted.
//
// The status (retained) goes out when the station's state changes, after every reconnection and every
// kStatusPeriod seconds, each time with the live counts. Trouble with the connection (a certificate that
// fails verification, a refused login) goes to the log once when it begins and into the status.
#pragma once

#include "base/SensorCount.h"
#include "plant/MqttMessage.h"
#include "plant/MqttPackets.h"
#include "plant/MqttSettings.h"
#include "plant/PublishQueue.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

struct mosquitto;
struct ssl_st;

namespace plant {

// Where the publisher reads the time: the engine's clock in the program, the test's own in tests.
struct PublisherClock {
    std::function<double()> seconds;  // only differences count: the status period
    std::function<long long()> utcMs; // the time in the status
};

// The station's state as the program knows it; the publisher adds the counts, the time and the
// last trouble whenever it sends the status.
struct StationState {
    std::string state = "idle";
    std::string runId;
    PerSensor<bool> sensorsConnected{};
};

class MqttPublisher {
  public:
    // Measurement messages sent and not yet acknowledged by the broker, at most: 200 carry over
    // 10,000 messages a second to a broker 15 ms away (200 per round trip plus kTurn).
    static constexpr std::size_t kWindow = 200;
    // The status goes out again with the live counts after this many seconds of the clock.
    static constexpr double kStatusPeriod = 10.0;

    struct Counts {
        std::uint64_t queued = 0;    // waiting in the queue (and in batches not yet closed)
        std::uint64_t inFlight = 0;  // sent, not yet acknowledged
        std::uint64_t handed = 0;    // sent in all
        std::uint64_t published = 0; // acknowledged by the broker
        std::uint64_t dropped = 0;   // dropped because the queue was full
        bool connected = false;
    };

    // `log` receives one line per event worth a note (from any thread); the password never
    // appears in it.
    MqttPublisher(MqttSettings settings, std::string password, std::function<void(const std::string&)> log,
                  PublisherClock clock);
    ~MqttPublisher();
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    // Sets up the client and starts the network thread; the connection is made in the background.
    // False (and *error) when the settings cannot be used (a TLS file, an unknown host is not an
    // error here: the thread keeps trying).
    bool start(std::string* error);
    // Queues one measurement; never waits for the network.
    void publish(Measurement m);
    // Queues measurements (moved from), in their order; never waits for the network.
    void publish(std::span<Measurement> ms);
    // The station's state: sent now (retained) if connected, and again after every reconnect and
    // every kStatusPeriod.
    void setStatus(StationState state);
    // An alarm's change (QoS 1): queued apart from the measurements and handed over before them,
    // in the order given, kept in flight like them across a lost connection; never waits.
    void publishEvent(std::string topic, std::string payload);
    // The active alarms (retained, QoS 1): sent now if connected, and again after every reconnect.
    void setRetained(std::string topic, std::string payload);
    // Waits up to `seconds` for the queue to be sent, publishes the final status (retained, with
    // the counts at that moment) and disconnects. What is still queued afterwards is lost and
    // counted in the result.
    Counts stop(double seconds, StationState finalState);

    Counts counts() const;
    // What keeps the publisher from the broker now ("" while connected, or when nothing went
    // wrong yet).
    std::string trouble() const;

  private:
    // A message sent and not yet acknowledged, kept whole for sending again after a reconnection.
    struct Flight {
        enum class Kind : std::uint8_t { Measurements, Event, Status };
        std::uint16_t id = 0;
        Kind kind = Kind::Measurements;
        std::uint32_t count = 0; // the measurements it carries
        std::string packet;
    };

    static void OnConnect(mosquitto*, void* self, int rc);
    static void OnDisconnect(mosquitto*, void* self, int rc);
    static void OnLog(mosquitto*, void* self, int level, const char* text);
    void networkLoop(bool up);
    // One turn of the network thread while connected: waits for the socket or a wake-up, reads the
    // acknowledgements, hands over what they made room for and writes it all out in one go.
    int serviceConnected(int waitMs);
    // Reads what the connection holds and notes the acknowledgements in it; false when the
    // connection is gone or the broker spoke nonsense.
    bool readIncoming(int sock, ssl_st* ssl);
    // Writes what is waiting in out_; false when the connection is gone.
    bool writeOutgoing(int sock, ssl_st* ssl);
    // The connection ended without the library noticing (it does no I/O while connected).
    int connectionLost();
    // Adds a QoS 1 message to what goes out next and keeps it in flight (the network thread).
    bool sendMessage(const std::string& topic, std::string_view payload, bool retain, Flight::Kind kind,
                     std::uint32_t count);
    std::uint16_t nextPacketId();
    // What the network thread does on every turn: closes the batches whose time is over, hands
    // over what the window allows, sends the status when it is due.
    void dueWorkLocked(double now);
    // Wakes the network thread from its wait (once until it has woken).
    void wakeLocked();
    void endNetworkThread();
    // Hands over what the window has room for: the status and the retained alarms when due, the
    // alarm events, then the measurements.
    void pumpLocked();
    // The parts of pumpLocked. The status, the retained alarms and the alarm events (false: not
    // connected).
    bool handOverEventsLocked();
    // Takes the messages the window has room for out of the queue, counted in flight from then on.
    void takeForHandOverLocked();
    // Formats them and adds them to what goes out next (the network thread, without the lock).
    void handOverTaken();
    // Counts them as sent.
    void noteHandedLocked();
    void takeLocked(Measurement&& m, double now);
    void queueLocked(Measurement&& m);
    // Puts sensor index i's batch into the queue; its measurements stand together there.
    void closeBatchLocked(std::size_t i);
    // Puts the batches whose time is over (all of them: `all`) into the queue.
    void closeBatchesLocked(double now, bool all);
    std::uint64_t waitingLocked() const;
    void sendStatusLocked();
    void sendRetainedLocked();
    // Logs `what` when it is new trouble and keeps it for the status.
    void noteTrouble(const std::string& what);

    MqttSettings settings_;
    std::string password_;
    std::function<void(const std::string&)> log_;
    PublisherClock clock_;
    mosquitto* mosq_ = nullptr;

    mutable std::mutex m_;
    BoundedQueue<Measurement> queue_;
    // Measurement messages in flight and the measurements in them; status messages (and the
    // retained alarms) in flight.
    std::size_t inFlightMessages_ = 0;
    std::uint64_t inFlightMeasurements_ = 0;
    std::size_t statusInFlight_ = 0;
    // The status and the retained alarms are sent by the network thread at its next turn.
    bool statusDue_ = false, retainedDue_ = false;
    // Alarm events waiting, and those sent and not yet acknowledged; the retained alarms.
    BoundedQueue<std::pair<std::string, std::string>> events_{10000};
    std::size_t eventsInFlight_ = 0;
    std::string retainedTopic_, retainedPayload_;
    // Batches: the measurements of each sensor that gather until the batch time is over, and when
    // the first of them came (clock seconds).
    double batchSeconds_ = 0.0;
    PerSensor<std::vector<Measurement>> forming_;
    PerSensor<double> formingSince_{};
    std::uint64_t lastBatch_ = 0;
    std::vector<const Measurement*> batchItems_;
    // The messages being handed over: their measurements, how many each message carries.
    std::vector<Measurement> taken_;
    std::vector<std::uint32_t> takenCounts_;
    std::vector<char> takenSent_; // each message went out (or was refused: too long for MQTT)
    // Each sensor's topic, made once.
    PerSensor<std::string> topics_;
    StationState station_;
    std::string statusTopic_;
    std::string topicBuf_, payloadBuf_;
    std::uint64_t handed_ = 0, published_ = 0;
    std::uint64_t droppedLogged_ = 0;
    bool connected_ = false;
    bool everConnected_ = false;
    double lastStatusAt_ = 0.0;

    // The network thread's own (no lock): the messages in flight in the order sent, the bytes
    // waiting to be written (from outAt_ on) and those read that are not yet a whole packet, the
    // last packet identifier, and the keep-alive.
    std::deque<Flight> flights_;
    std::string out_;
    std::size_t outAt_ = 0;
    std::string in_;
    std::vector<mqtt::Incoming> incoming_;
    std::uint16_t lastId_ = 0;
    std::chrono::steady_clock::time_point lastOut_{}, lastIn_{}, pingAt_{};
    bool pingOut_ = false;

    // The network thread: connects, sends and receives, tries again after trouble, and sends the
    // status when it is due.
    std::thread network_;
    std::condition_variable networkWake_;
    // Wakes the network thread from poll() while connected: measurements, alarms or the status that
    // any other thread gives would otherwise wait for the next acknowledgement.
    int wakeFd_ = -1;
    // While messages are in flight, the network thread turns at most this often (see
    // serviceConnected): a message waits up to this long longer for its turn and its
    // acknowledgement, so the window carries kWindow messages per round trip plus kTurn.
    static constexpr std::chrono::milliseconds kTurn{4};
    std::chrono::steady_clock::time_point lastTurn_{};
    bool wakePending_ = false;
    bool stopping_ = false;
    int failedTries_ = 0;            // since the last connection the broker took
    bool connectedSinceTry_ = false; // the broker took the connection of the last try

    // Trouble, apart from m_: the library's log callback may run while the library holds its own
    // locks, which a thread holding m_ may be waiting for.
    mutable std::mutex troubleM_;
    std::string trouble_;   // the last trouble noted ("" once connected again)
    std::string lastError_; // the last trouble, kept for the status
    long long lastErrorAt_ = 0;
    bool hostNameFailed_ = false; // the library said so; the TLS error that follows gets the reason
};

} // namespace plant
