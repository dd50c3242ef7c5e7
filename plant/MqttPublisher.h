// Publishes measurements and the station's status to an MQTT broker through libmosquitto.
//
// Each measurement is a message of its own, or, with a batch time (Batch = N ms), the measurements of
// a sensor gather for N ms and go out as one message (AppendBatchJson); a batch is closed by the
// first measurement after its time, or by the network thread.
//
// The publisher's network thread connects, reconnects (whatever went wrong) and sends; the
// caller's thread only puts messages into a bounded queue (and wakes the network thread when
// nothing is in flight: otherwise the acknowledgements wake it), so neither the window nor the
// recording loop ever waits for the network. The network thread hands measurements to the library
// in bursts, as many as the acknowledgements it has just read made room for, and writes them out
// together: per message this costs no wake-up and no system call of its own beyond the library's
// writing and reading. Measurements are handed over in order, at most kWindow
// unacknowledged at once; the library keeps those across a lost connection and sends them again when it is
// back (QoS 1: at least once). Nothing newer is handed over until those are acknowledged, so that each
// sensor's measurements reach the broker in order. While the broker cannot be reached the queue fills; when
// it is full the oldest measurement is dropped and counted.
//
// The status (retained) goes out when the station's state changes, after every reconnection and every
// kStatusPeriod seconds, each time with the live counts. Trouble with the connection (a certificate that
// fails verification, a refused login) goes to the log once when it begins and into the status.
#pragma once

#include "base/SensorCount.h"
#include "plant/MqttMessage.h"
#include "plant/MqttSettings.h"
#include "plant/PublishQueue.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

struct mosquitto;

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
    // Messages handed to the library and not yet acknowledged by the broker, at most. The library
    // looks through all of them for every message handed over and every acknowledgement, so more
    // would cost more per message; 200 still carries over 10,000 messages a second to a broker
    // 15 ms away (200 per round trip plus kTurn).
    static constexpr std::size_t kWindow = 200;
    // The status goes out again with the live counts after this many seconds of the clock.
    static constexpr double kStatusPeriod = 10.0;

    struct Counts {
        std::uint64_t queued = 0;    // waiting in the queue (and in batches not yet closed)
        std::uint64_t inFlight = 0;  // handed to the library, not yet acknowledged
        std::uint64_t handed = 0;    // handed to the library in all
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
    static void OnConnect(mosquitto*, void* self, int rc);
    static void OnDisconnect(mosquitto*, void* self, int rc);
    static void OnPublish(mosquitto*, void* self, int mid);
    static void OnLog(mosquitto*, void* self, int level, const char* text);
    void networkLoop(bool up);
    // One turn of the network thread while connected: waits for the socket or a wake-up, reads the
    // acknowledgements, hands over what they made room for and writes it all out in one go.
    int serviceConnected(int waitMs);
    // What the network thread does on every turn: closes the batches whose time is over, hands
    // over what the window allows, sends the status when it is due.
    void dueWorkLocked(double now);
    // Wakes the network thread from its wait (once until it has woken).
    void wakeLocked();
    void endNetworkThread();
    // Hands over what the window has room for: the alarm events, then the measurements.
    void pumpLocked();
    // The parts of pumpLocked. The alarm events (false: nothing may be handed over now, while what
    // was in flight is sent again after a reconnection).
    bool handOverEventsLocked();
    // Takes the messages the window has room for out of the queue, counted in flight from then on.
    void takeForHandOverLocked();
    // Formats them and hands them to the library (the network thread, without the lock).
    void handOverTaken();
    // Notes their message ids (or the refusal).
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
    // The measurements in each message in flight, by message id (0: none of ours, or a status).
    std::vector<std::uint32_t> inFlight_;
    std::size_t inFlightMessages_ = 0;
    std::uint64_t inFlightMeasurements_ = 0;
    std::unordered_set<int> statusMids_;
    // Alarm events waiting, and those handed over and not yet acknowledged; the retained alarms.
    BoundedQueue<std::pair<std::string, std::string>> events_{10000};
    std::unordered_set<int> eventsInFlight_;
    std::string retainedTopic_, retainedPayload_;
    // Batches: the measurements of each sensor that gather until the batch time is over, and when
    // the first of them came (clock seconds).
    double batchSeconds_ = 0.0;
    PerSensor<std::vector<Measurement>> forming_;
    PerSensor<double> formingSince_{};
    std::uint64_t lastBatch_ = 0;
    std::vector<const Measurement*> batchItems_;
    // The messages being handed over: their measurements, how many each message carries, its
    // message id (or the library's refusal, negative).
    std::vector<Measurement> taken_;
    std::vector<std::uint32_t> takenCounts_;
    std::vector<int> takenMids_;
    // Each sensor's topic, made once.
    PerSensor<std::string> topics_;
    StationState station_;
    std::string statusTopic_;
    std::string topicBuf_, payloadBuf_;
    std::uint64_t handed_ = 0, published_ = 0;
    std::uint64_t droppedLogged_ = 0;
    bool connected_ = false;
    bool everConnected_ = false;
    // After a reconnection the library sends what was in flight again; newer measurements wait
    // until all of that is acknowledged.
    bool resending_ = false;
    double lastStatusAt_ = 0.0;

    // The network thread: connects, sends and receives, tries again after trouble, and sends the
    // status when it is due.
    std::thread network_;
    std::condition_variable networkWake_;
    // Wakes the network thread from poll() while connected: measurements handed to the library by
    // any other thread would otherwise wait for the next acknowledgement. -1: the library's own
    // loop is used throughout.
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
