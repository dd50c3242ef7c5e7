#include "plant/MqttPublisher.h"

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace plant {
namespace {

std::once_flag gLibInit;

std::string Where(const MqttSettings& s) {
    return s.host + ":" + std::to_string(s.effectivePort());
}

// Errors of mosquitto_publish that come before the message is queued: it was refused. Any other
// result (a lost connection, say) leaves the message in the library, which sends it again.
bool RefusedBeforeQueueing(int rc) {
    switch (rc) {
    case MOSQ_ERR_INVAL:
    case MOSQ_ERR_NOMEM:
    case MOSQ_ERR_NOT_SUPPORTED:
    case MOSQ_ERR_QOS_NOT_SUPPORTED:
    case MOSQ_ERR_MALFORMED_UTF8:
    case MOSQ_ERR_PAYLOAD_SIZE:
    case MOSQ_ERR_OVERSIZE_PACKET:
        return true;
    default:
        return false;
    }
}

} // namespace

MqttPublisher::MqttPublisher(MqttSettings settings, std::string password,
                             std::function<void(const std::string&)> log)
    : settings_(std::move(settings)), password_(std::move(password)), log_(std::move(log)),
      queue_(std::size_t(settings_.queueLimit)) {
    topicBuf_.reserve(256);
    payloadBuf_.reserve(512);
}

MqttPublisher::~MqttPublisher() {
    if (mosq_) {
        if (started_) {
            mosquitto_disconnect(mosq_);
            mosquitto_loop_stop(mosq_, false);
        }
        mosquitto_destroy(mosq_);
    }
    std::fill(password_.begin(), password_.end(), '\0');
}

bool MqttPublisher::start(std::string* error) {
    std::call_once(gLibInit, [] { mosquitto_lib_init(); });
    mosq_ = mosquitto_new(settings_.clientId.c_str(), true, this);
    if (!mosq_) {
        *error = "cannot create the MQTT client";
        return false;
    }
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_int_option(mosq_, MOSQ_OPT_SEND_MAXIMUM, int(kWindow));
    if (!settings_.userName.empty()) {
        const int rc = mosquitto_username_pw_set(mosq_, settings_.userName.c_str(),
                                                 password_.empty() ? nullptr : password_.c_str());
        // The library keeps its own copy; ours is not needed any more.
        std::fill(password_.begin(), password_.end(), '\0');
        password_.clear();
        if (rc != MOSQ_ERR_SUCCESS) {
            *error = std::string("the user name cannot be used: ") + mosquitto_strerror(rc);
            return false;
        }
    }
    if (settings_.tls) {
        const char* caFile = settings_.caFile.empty() ? nullptr : settings_.caFile.c_str();
        const char* caPath = caFile ? nullptr : "/etc/ssl/certs";
        const int rc = mosquitto_tls_set(mosq_, caFile, caPath, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            *error = "TLS cannot be set up with the CA file \"" + settings_.caFile +
                     "\": " + mosquitto_strerror(rc);
            return false;
        }
    }
    Status offline;
    offline.state = "offline";
    const std::string will = StatusJson(offline);
    const std::string statusTopic = StatusTopic(settings_.topicPrefix, settings_.station);
    if (int rc = mosquitto_will_set(mosq_, statusTopic.c_str(), int(will.size()), will.data(), 1, true);
        rc != MOSQ_ERR_SUCCESS) {
        *error = std::string("the last will cannot be set: ") + mosquitto_strerror(rc);
        return false;
    }
    mosquitto_reconnect_delay_set(mosq_, 1, 8, true);
    mosquitto_connect_callback_set(mosq_, &MqttPublisher::OnConnect);
    mosquitto_disconnect_callback_set(mosq_, &MqttPublisher::OnDisconnect);
    mosquitto_publish_callback_set(mosq_, &MqttPublisher::OnPublish);
    if (int rc = mosquitto_loop_start(mosq_); rc != MOSQ_ERR_SUCCESS) {
        *error = std::string("the network thread cannot start: ") + mosquitto_strerror(rc);
        return false;
    }
    started_ = true;
    const int rc = mosquitto_connect_async(mosq_, settings_.host.c_str(), settings_.effectivePort(),
                                           settings_.keepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        // The network thread keeps trying; measurements wait in the queue meanwhile.
        const std::string why =
            rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(errno)) : mosquitto_strerror(rc);
        log_("MQTT: cannot reach the broker " + Where(settings_) + " yet (" + why + "); trying again");
    }
    return true;
}

void MqttPublisher::OnConnect(mosquitto*, void* self, int rc) {
    auto* p = static_cast<MqttPublisher*>(self);
    std::lock_guard lock(p->m_);
    if (rc != 0) {
        if (rc != p->lastRefusal_)
            p->log_("MQTT: the broker " + Where(p->settings_) +
                    " refused the connection: " + mosquitto_connack_string(rc) +
                    ". Check \"User name\" and \"Password file\" in MqttSettings.cfg. Recording goes on; "
                    "measurements wait in the queue.");
        p->lastRefusal_ = rc;
        return;
    }
    p->lastRefusal_ = 0;
    p->connected_ = true;
    if (!p->everConnected_)
        p->log_("MQTT: connected to " + Where(p->settings_));
    else
        p->log_("MQTT: connected again to " + Where(p->settings_) + "; " + std::to_string(p->queue_.size()) +
                " measurements waiting");
    p->everConnected_ = true;
    p->sendStatusLocked();
    p->pumpLocked();
}

void MqttPublisher::OnDisconnect(mosquitto*, void* self, int rc) {
    auto* p = static_cast<MqttPublisher*>(self);
    std::lock_guard lock(p->m_);
    if (p->connected_ && rc != 0)
        p->log_("MQTT: lost the connection to " + Where(p->settings_) +
                "; measurements wait in the queue (at most " + std::to_string(p->queue_.limit()) + ")");
    p->connected_ = false;
}

void MqttPublisher::OnPublish(mosquitto*, void* self, int mid) {
    auto* p = static_cast<MqttPublisher*>(self);
    std::lock_guard lock(p->m_);
    if (p->inFlight_.erase(mid) == 1)
        ++p->published_;
    else
        p->statusMids_.erase(mid);
    p->pumpLocked();
}

void MqttPublisher::publish(Measurement m) {
    std::lock_guard lock(m_);
    if (queue_.push(std::move(m))) {
        // Noted at the first loss and then once for every further ten thousand.
        if (queue_.dropped() == 1 || queue_.dropped() - droppedLogged_ >= 10000) {
            droppedLogged_ = queue_.dropped();
            log_("MQTT: the queue is full (" + std::to_string(queue_.limit()) +
                 " measurements): the oldest are dropped; " + std::to_string(queue_.dropped()) +
                 " dropped so far");
        }
    }
    // While measurements are in flight, every acknowledgement hands over the next ones from the
    // network thread: the caller's thread (the recording loop) only formats and hands over when
    // the line is idle.
    if (inFlight_.empty()) pumpLocked();
}

void MqttPublisher::pumpLocked() {
    if (!connected_ || !mosq_) return;
    while (inFlight_.size() < kWindow && !queue_.empty()) {
        const Measurement& m = queue_.front();
        topicBuf_ = MeasurementTopic(settings_.topicPrefix, settings_.station, m.sensor);
        payloadBuf_.clear();
        AppendMeasurementJson(payloadBuf_, m);
        int mid = 0;
        const int rc = mosquitto_publish(mosq_, &mid, topicBuf_.c_str(), int(payloadBuf_.size()),
                                         payloadBuf_.data(), 1, false);
        queue_.pop();
        if (RefusedBeforeQueueing(rc)) {
            log_(std::string("MQTT: a measurement could not be published: ") + mosquitto_strerror(rc));
            continue;
        }
        inFlight_.insert(mid);
        ++handed_;
    }
}

void MqttPublisher::sendStatusLocked() {
    if (!connected_ || !mosq_ || status_.empty()) return;
    const std::string topic = StatusTopic(settings_.topicPrefix, settings_.station);
    int mid = 0;
    const int rc =
        mosquitto_publish(mosq_, &mid, topic.c_str(), int(status_.size()), status_.data(), 1, true);
    if (!RefusedBeforeQueueing(rc)) statusMids_.insert(mid);
}

void MqttPublisher::setStatus(std::string json) {
    std::lock_guard lock(m_);
    status_ = std::move(json);
    sendStatusLocked();
}

MqttPublisher::Counts MqttPublisher::counts() const {
    std::lock_guard lock(m_);
    Counts c;
    c.queued = queue_.size();
    c.inFlight = inFlight_.size();
    c.handed = handed_;
    c.published = published_;
    c.dropped = queue_.dropped();
    c.connected = connected_;
    return c;
}

MqttPublisher::Counts MqttPublisher::stop(double seconds, const std::string& finalStatus) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::duration<double>(seconds);
    // What is queued goes out while the broker takes it; a broker that is away is not waited for.
    for (;;) {
        {
            std::lock_guard lock(m_);
            if ((queue_.empty() && inFlight_.empty()) || !connected_) break;
        }
        if (clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    setStatus(finalStatus);
    const auto statusDeadline = clock::now() + std::chrono::seconds(1);
    for (;;) {
        {
            std::lock_guard lock(m_);
            if (statusMids_.empty() || !connected_) break;
        }
        if (clock::now() >= statusDeadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (mosq_ && started_) {
        mosquitto_disconnect(mosq_);
        mosquitto_loop_stop(mosq_, false);
        started_ = false;
    }
    Counts c = counts();
    if (c.queued + c.inFlight > 0)
        log_("MQTT: " + std::to_string(c.queued + c.inFlight) +
             " measurements were not confirmed by the broker at the end (they are in the data files)");
    return c;
}

} // namespace plant
