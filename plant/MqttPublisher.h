// Publishes measurements and the station's status to an MQTT broker through libmosquitto.
//
// libmosquitto's own network thread (mosquitto_loop_start) connects, reconnects and sends; the
// caller's thread only puts messages into a bounded queue (and hands them to the library itself
// only while nothing is in flight; otherwise each acknowledgement hands over the next), so neither the window
// nor the recording loop ever waits for the network. Measurements are handed over in order, at most kWindow
// unacknowledged at once; the library keeps those across a lost connection and sends them again when it is
// back (QoS 1: at least once). While the broker cannot be reached the queue fills; when it is full the oldest
// measurement is dropped and counted.
#pragma once

#include "plant/MqttMessage.h"
#include "plant/MqttSettings.h"
#include "plant/PublishQueue.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_set>

struct mosquitto;

namespace plant {

class MqttPublisher {
  public:
    // Measurements handed to the library and not yet acknowledged by the broker, at most.
    static constexpr std::size_t kWindow = 1000;

    struct Counts {
        std::uint64_t queued = 0;    // waiting in the queue
        std::uint64_t inFlight = 0;  // handed to the library, not yet acknowledged
        std::uint64_t handed = 0;    // handed to the library in all
        std::uint64_t published = 0; // acknowledged by the broker
        std::uint64_t dropped = 0;   // dropped because the queue was full
        bool connected = false;
    };

    // `log` receives one line per event worth a note (from any thread); the password never
    // appears in it.
    MqttPublisher(MqttSettings settings, std::string password, std::function<void(const std::string&)> log);
    ~MqttPublisher();
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    // Sets up the client and starts the network thread; the connection is made in the background.
    // False (and *error) when the settings cannot be used (a TLS file, an unknown host is not an
    // error here: the thread keeps trying).
    bool start(std::string* error);
    // Queues one measurement; never waits for the network.
    void publish(Measurement m);
    // The station's status (retained), sent now if connected and again after every reconnect.
    void setStatus(std::string json);
    // Waits up to `seconds` for the queue to be sent, publishes `finalStatus` (retained) and
    // disconnects. What is still queued afterwards is lost and counted in the result.
    Counts stop(double seconds, const std::string& finalStatus);

    Counts counts() const;

  private:
    static void OnConnect(mosquitto*, void* self, int rc);
    static void OnDisconnect(mosquitto*, void* self, int rc);
    static void OnPublish(mosquitto*, void* self, int mid);
    void pumpLocked();
    void sendStatusLocked();

    MqttSettings settings_;
    std::string password_;
    std::function<void(const std::string&)> log_;
    mosquitto* mosq_ = nullptr;
    bool started_ = false;

    mutable std::mutex m_;
    BoundedQueue<Measurement> queue_;
    std::unordered_set<int> inFlight_;
    std::unordered_set<int> statusMids_;
    std::string status_;
    std::string topicBuf_, payloadBuf_;
    std::uint64_t handed_ = 0, published_ = 0;
    std::uint64_t droppedLogged_ = 0;
    bool connected_ = false;
    bool everConnected_ = false;
    int lastRefusal_ = 0;
};

} // namespace plant
