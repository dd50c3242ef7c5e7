#include "plant/MqttPublisher.h"

#include <mosquitto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

namespace plant {
namespace {

std::once_flag gLibInit;

std::string Where(const MqttSettings& s) {
    return s.host + ":" + std::to_string(s.effectivePort());
}

constexpr const char* kTooLong = "it is too long for an MQTT message";

// The broker's refusal in words: "not authorised" from "Connection Refused: not authorised.", so
// that a sentence can follow.
std::string RefusalText(int rc) {
    std::string_view t = mosquitto_connack_string(rc);
    constexpr std::string_view kPrefix = "Connection Refused: ";
    if (t.substr(0, kPrefix.size()) == kPrefix) t.remove_prefix(kPrefix.size());
    while (!t.empty() && t.back() == '.')
        t.remove_suffix(1);
    return std::string(t);
}

// Where to look after a refusal.
std::string RefusalHint(int rc) {
    switch (rc) {
    case 2: // identifier rejected
        return ". Check \"Client id\" in MqttSettings.cfg";
    case 4: // bad user name or password
    case 5: // not authorised
        return ". Check \"User name\" and \"Password file\" in MqttSettings.cfg";
    default:
        return "";
    }
}

// "certificate verify failed" from "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify
// failed".
std::string OpenSslReason(std::string_view logLine) {
    const std::size_t colon = logLine.rfind(':');
    std::string_view reason = colon == std::string_view::npos ? logLine : logLine.substr(colon + 1);
    while (!reason.empty() && (reason.front() == ' '))
        reason.remove_prefix(1);
    return std::string(reason.empty() ? logLine : reason);
}

} // namespace

MqttPublisher::MqttPublisher(MqttSettings settings, std::string password,
                             std::function<void(const std::string&)> log, PublisherClock clock)
    : settings_(std::move(settings)), password_(std::move(password)), log_(std::move(log)),
      clock_(std::move(clock)), queue_(std::size_t(settings_.queueLimit)) {
    statusTopic_ = StatusTopic(settings_.topicPrefix, settings_.station);
    batchSeconds_ = settings_.batchMs / 1000.0;
    for (int n : SensorNumbers())
        topics_[std::size_t(n - 1)] = batchSeconds_ > 0
                                          ? BatchTopic(settings_.topicPrefix, settings_.station, n)
                                          : MeasurementTopic(settings_.topicPrefix, settings_.station, n);
    topicBuf_.reserve(256);
    payloadBuf_.reserve(512);
}

MqttPublisher::~MqttPublisher() {
    endNetworkThread();
    if (mosq_) mosquitto_destroy(mosq_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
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
    // Messages leave at once (a turn's together): with Nagle's rule the next ones would wait for
    // the broker's acknowledgement of the last, which the broker in turn may delay.
    mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);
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
    const std::string will = LastWillJson();
    if (int rc = mosquitto_will_set(mosq_, statusTopic_.c_str(), int(will.size()), will.data(), 1, true);
        rc != MOSQ_ERR_SUCCESS) {
        *error = std::string("the last will cannot be set: ") + mosquitto_strerror(rc);
        return false;
    }
    mosquitto_connect_callback_set(mosq_, &MqttPublisher::OnConnect);
    mosquitto_disconnect_callback_set(mosq_, &MqttPublisher::OnDisconnect);
    // The library's log tells why a TLS connection failed. It is listened to only while not
    // connected.
    mosquitto_log_callback_set(mosq_, &MqttPublisher::OnLog);
    // The goodbye, asked for from the program's thread, is only queued; the network thread sends it.
    mosquitto_threaded_set(mosq_, true);
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) {
        *error = std::string("the MQTT network thread cannot be set up: ") + std::strerror(errno);
        return false;
    }
    const int rc = mosquitto_connect_async(mosq_, settings_.host.c_str(), settings_.effectivePort(),
                                           settings_.keepAliveSeconds);
    // The network thread keeps trying; measurements wait in the queue meanwhile. A TLS failure
    // has been said more clearly already.
    if (rc != MOSQ_ERR_SUCCESS && trouble().empty()) {
        const std::string why =
            rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(errno)) : mosquitto_strerror(rc);
        noteTrouble("cannot reach the broker " + Where(settings_) + " yet (" + why + "); trying again");
    }
    if (rc != MOSQ_ERR_SUCCESS) failedTries_ = 1;
    network_ = std::thread([this, up = rc == MOSQ_ERR_SUCCESS] { networkLoop(up); });
    return true;
}

// The network thread. It does what mosquitto_loop_forever does, but never gives up: the library's
// loop ends for good after a failed TLS handshake, so a broker whose certificate was put right
// would not be connected again until the program restarts. Between tries it waits 1, 2, 4, then 8 s.
// It also sends the status every kStatusPeriod.
void MqttPublisher::networkLoop(bool up) {
    using steady = std::chrono::steady_clock;
    steady::time_point leaveBy{};
    for (;;) {
        bool stopping = false;
        {
            std::unique_lock lock(m_);
            if (!up && !stopping_) {
                const auto pause = std::chrono::seconds(1 << std::min(failedTries_, 3));
                networkWake_.wait_for(lock, pause, [&] { return stopping_; });
            }
            stopping = stopping_;
        }
        if (stopping) {
            // The goodbye (DISCONNECT) goes out before the thread ends, or the broker would send the
            // last will over the final status.
            if (!up) return;
            if (leaveBy == steady::time_point{}) leaveBy = steady::now() + std::chrono::seconds(2);
            if (steady::now() > leaveBy) return;
        } else if (!up) {
            {
                std::lock_guard lock(m_);
                connectedSinceTry_ = false;
            }
            if (mosquitto_reconnect(mosq_) == MOSQ_ERR_SUCCESS) {
                up = true;
            } else {
                std::lock_guard lock(m_);
                ++failedTries_;
            }
            continue;
        }
        // With batches, the thread closes those whose time is over when no measurement does.
        const int waitMs = batchSeconds_ > 0 ? std::clamp(settings_.batchMs / 2, 10, 100) : 100;
        // Connecting (the TLS handshake, the broker's answer) is left to the library's own loop;
        // once the broker has taken the connection, the thread serves it itself.
        bool direct = false;
        {
            std::lock_guard lock(m_);
            direct = connected_;
        }
        if ((direct ? serviceConnected(waitMs) : mosquitto_loop(mosq_, waitMs, 1)) != MOSQ_ERR_SUCCESS) {
            up = false;
            std::lock_guard lock(m_);
            // A connection the broker refused or a handshake that failed counts as a failed try.
            if (!connectedSinceTry_) ++failedTries_;
            continue;
        }
        if (!direct) {
            std::lock_guard lock(m_);
            dueWorkLocked(clock_.seconds());
        }
    }
}

// One turn while connected. The thread waits on the connection and on wakeFd_, reads all the
// acknowledgements at hand, hands over new messages for the room they made, and writes all that with
// one system call. The library only says goodbye at the end (its DISCONNECT, once what is waiting
// here is written); its own keep-alive is left out, as it would not see the broker's answer.
int MqttPublisher::serviceConnected(int waitMs) {
    using steady = std::chrono::steady_clock;
    const int sock = mosquitto_socket(mosq_);
    if (sock < 0) return MOSQ_ERR_NO_CONN;
    auto* ssl = static_cast<SSL*>(mosquitto_ssl_get(mosq_));
    const bool writing = outAt_ < out_.size() || mosquitto_want_write(mosq_);
    pollfd fds[2] = {{sock, short(POLLIN | (writing ? POLLOUT : 0)), 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(fds, 2, waitMs) < 0) return errno == EINTR ? MOSQ_ERR_SUCCESS : MOSQ_ERR_ERRNO;
    const bool woken = (fds[1].revents & POLLIN) != 0;
    if (woken) {
        std::uint64_t wakes = 0;
        if (::read(wakeFd_, &wakes, sizeof wakes) < 0) wakes = 0; // nothing to read: woken already
        std::lock_guard lock(m_);
        wakePending_ = false;
    } else {
        // While messages are in flight, a turn that only their acknowledgements call comes at most
        // every kTurn: those that arrive meanwhile are read together and the room they make is
        // filled in one write, instead of a turn for every acknowledgement. What another thread
        // hands over (an alarm, the status, the first measurements after a pause) goes at once.
        const auto now = steady::now();
        bool busy = false;
        {
            std::lock_guard lock(m_);
            busy = inFlightMessages_ > 0 && !stopping_;
        }
        if (busy && now - lastTurn_ < kTurn) std::this_thread::sleep_for(kTurn - (now - lastTurn_));
    }
    lastTurn_ = steady::now();
    if ((fds[0].revents & (POLLIN | POLLERR | POLLHUP)) && !readIncoming(sock, ssl)) return connectionLost();
    // The measurements are formatted outside the lock, so that the recording loop never waits for
    // that (nor for this thread while the system runs another). Only this thread hands messages
    // over, and it reads their acknowledgements only after noting them.
    bool handing = false;
    {
        std::lock_guard lock(m_);
        const double now = clock_.seconds();
        if (batchSeconds_ > 0) closeBatchesLocked(now, false);
        if (!stopping_ && now - lastStatusAt_ >= kStatusPeriod) statusDue_ = true;
        handing = handOverEventsLocked();
        if (handing) takeForHandOverLocked();
    }
    if (handing && !takenCounts_.empty()) {
        handOverTaken();
        std::lock_guard lock(m_);
        noteHandedLocked();
    }
    // The keep-alive: a ping when nothing went out or came in for that long; no answer to it
    // within that time means the connection is gone.
    if (settings_.keepAliveSeconds > 0) {
        const auto now = steady::now();
        const std::chrono::seconds keepAlive(settings_.keepAliveSeconds);
        if (pingOut_ && now - pingAt_ >= keepAlive) return connectionLost();
        if (!pingOut_ && (now - lastOut_ >= keepAlive || now - lastIn_ >= keepAlive)) {
            mqtt::AppendPingRequest(out_);
            pingOut_ = true;
            pingAt_ = now;
        }
    }
    if (outAt_ < out_.size() && !writeOutgoing(sock, ssl)) return connectionLost();
    if (outAt_ == out_.size() && mosquitto_want_write(mosq_)) {
        const int rc = mosquitto_loop_write(mosq_, 1);
        if (rc != MOSQ_ERR_SUCCESS) return rc;
        if (mosquitto_socket(mosq_) < 0) return MOSQ_ERR_NO_CONN;
    }
    return MOSQ_ERR_SUCCESS;
}

bool MqttPublisher::readIncoming(int sock, SSL* ssl) {
    char buf[16384];
    for (;;) {
        std::size_t got = 0;
        if (ssl) {
            ERR_clear_error();
            const int n = SSL_read(ssl, buf, int(sizeof buf));
            if (n <= 0) {
                const int e = SSL_get_error(ssl, n);
                if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) break;
                return false;
            }
            got = std::size_t(n);
        } else {
            const ssize_t n = ::read(sock, buf, sizeof buf);
            if (n == 0) return false;
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) break;
                return false;
            }
            got = std::size_t(n);
        }
        in_.append(buf, got);
        lastIn_ = std::chrono::steady_clock::now();
        // A read that did not fill the buffer emptied the socket; TLS hands over a record at a time.
        if (!ssl && got < sizeof buf) break;
    }
    incoming_.clear();
    const long long used = mqtt::ParsePackets(in_, incoming_);
    if (used < 0) return false;
    in_.erase(0, std::size_t(used));
    if (incoming_.empty()) return true;
    std::lock_guard lock(m_);
    for (const mqtt::Incoming& p : incoming_) {
        if (p.type == mqtt::PacketType::Pingresp) {
            pingOut_ = false;
            continue;
        }
        if (p.type != mqtt::PacketType::Puback) continue; // nothing else is asked for
        // The broker acknowledges in the order sent: the oldest in flight, as a rule.
        auto it = flights_.begin();
        while (it != flights_.end() && it->id != p.id)
            ++it;
        if (it == flights_.end()) continue; // acknowledged already (sent twice)
        switch (it->kind) {
        case Flight::Kind::Measurements:
            published_ += it->count;
            inFlightMeasurements_ -= it->count;
            --inFlightMessages_;
            break;
        case Flight::Kind::Event:
            --eventsInFlight_;
            break;
        case Flight::Kind::Status:
            --statusInFlight_;
            break;
        }
        if (it == flights_.begin())
            flights_.pop_front();
        else
            flights_.erase(it);
    }
    return true;
}

bool MqttPublisher::writeOutgoing(int sock, SSL* ssl) {
    while (outAt_ < out_.size()) {
        const std::size_t left = out_.size() - outAt_;
        std::size_t put = 0;
        if (ssl) {
            ERR_clear_error();
            const int n = SSL_write(ssl, out_.data() + outAt_, int(std::min<std::size_t>(left, 1 << 30)));
            if (n <= 0) {
                const int e = SSL_get_error(ssl, n);
                return e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ; // later, or gone
            }
            put = std::size_t(n);
        } else {
            const ssize_t n = ::send(sock, out_.data() + outAt_, left, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR) continue;
                return errno == EAGAIN || errno == EWOULDBLOCK; // the rest when the socket has room
            }
            put = std::size_t(n);
        }
        outAt_ += put;
        lastOut_ = std::chrono::steady_clock::now();
    }
    out_.clear();
    outAt_ = 0;
    return true;
}

int MqttPublisher::connectionLost() {
    mosquitto_log_callback_set(mosq_, &MqttPublisher::OnLog);
    std::lock_guard lock(m_);
    if (connected_) noteTrouble("lost the connection to the broker " + Where(settings_));
    connected_ = false;
    return MOSQ_ERR_CONN_LOST;
}

std::uint16_t MqttPublisher::nextPacketId() {
    if (++lastId_ == 0) lastId_ = 1;
    return lastId_;
}

bool MqttPublisher::sendMessage(const std::string& topic, std::string_view payload, bool retain,
                                Flight::Kind kind, std::uint32_t count) {
    Flight f;
    f.id = nextPacketId();
    f.kind = kind;
    f.count = count;
    if (!mqtt::AppendPublish(f.packet, topic, payload, f.id, retain)) return false;
    out_ += f.packet;
    flights_.push_back(std::move(f));
    return true;
}

void MqttPublisher::dueWorkLocked(double now) {
    if (batchSeconds_ > 0) closeBatchesLocked(now, false);
    pumpLocked();
}

void MqttPublisher::wakeLocked() {
    if (wakePending_) return;
    wakePending_ = true;
    const std::uint64_t one = 1;
    if (::write(wakeFd_, &one, sizeof one) < 0) wakePending_ = false;
}

void MqttPublisher::endNetworkThread() {
    if (!network_.joinable()) return;
    {
        std::lock_guard lock(m_);
        stopping_ = true;
    }
    mosquitto_disconnect(mosq_);
    {
        // The goodbye is written by the network thread.
        std::lock_guard lock(m_);
        wakeLocked();
    }
    networkWake_.notify_all();
    network_.join();
}

void MqttPublisher::OnConnect(mosquitto* mosq, void* self, int rc) {
    auto* p = static_cast<MqttPublisher*>(self);
    std::lock_guard lock(p->m_);
    if (rc != 0) {
        p->noteTrouble("the broker " + Where(p->settings_) + " refused the connection: " + RefusalText(rc) +
                       RefusalHint(rc));
        return;
    }
    mosquitto_log_callback_set(mosq, nullptr);
    p->failedTries_ = 0;
    p->connectedSinceTry_ = true;
    {
        std::lock_guard troubleLock(p->troubleM_);
        p->trouble_.clear();
        p->hostNameFailed_ = false;
    }
    p->connected_ = true;
    if (!p->everConnected_)
        p->log_("MQTT: connected to " + Where(p->settings_));
    else
        p->log_("MQTT: connected again to " + Where(p->settings_) + "; " +
                std::to_string(p->waitingLocked()) + " measurements waiting");
    p->everConnected_ = true;
    // From here on the network thread speaks on the connection (see serviceConnected). What was in
    // flight goes again first, marked as sent before, then the status and anything newer.
    if (auto* ssl = static_cast<SSL*>(mosquitto_ssl_get(mosq)))
        SSL_set_mode(ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    p->out_.clear();
    p->outAt_ = 0;
    p->in_.clear();
    for (Flight& f : p->flights_) {
        mqtt::MarkDuplicate(f.packet);
        p->out_ += f.packet;
    }
    p->lastOut_ = p->lastIn_ = std::chrono::steady_clock::now();
    p->pingOut_ = false;
    p->statusDue_ = true;
    p->retainedDue_ = !p->retainedTopic_.empty();
}

void MqttPublisher::OnDisconnect(mosquitto* mosq, void* self, int rc) {
    auto* p = static_cast<MqttPublisher*>(self);
    mosquitto_log_callback_set(mosq, &MqttPublisher::OnLog);
    std::lock_guard lock(p->m_);
    const bool lost = p->connected_ && rc != 0;
    p->connected_ = false;
    if (lost) p->noteTrouble("lost the connection to the broker " + Where(p->settings_));
}

void MqttPublisher::OnLog(mosquitto* mosq, void* self, int level, const char* text) {
    // Called without the publisher's lock and possibly with the library's own: only troubleM_ is
    // taken here.
    if (level != MOSQ_LOG_ERR || text == nullptr) return;
    auto* p = static_cast<MqttPublisher*>(self);
    const std::string_view line(text);
    if (line.find("host name verification failed") != std::string_view::npos) {
        std::lock_guard lock(p->troubleM_);
        p->hostNameFailed_ = true;
        return;
    }
    // One failed handshake logs its OpenSSL errors one by one: the first one tells.
    if (line.rfind("OpenSSL Error[0]", 0) != 0) return;
    const auto* ssl = static_cast<const SSL*>(mosquitto_ssl_get(mosq));
    const long verify = ssl ? SSL_get_verify_result(ssl) : X509_V_OK;
    bool hostName = false;
    {
        std::lock_guard lock(p->troubleM_);
        hostName = std::exchange(p->hostNameFailed_, false);
    }
    const std::string broker = "the broker " + Where(p->settings_);
    if (hostName)
        p->noteTrouble(broker +
                       " cannot be trusted: its TLS certificate failed verification (it is not made out "
                       "to the host name \"" +
                       p->settings_.host +
                       "\"). Check \"Host\" in MqttSettings.cfg: it must be a name or address that the "
                       "certificate names");
    else if (verify != X509_V_OK)
        p->noteTrouble(broker + " cannot be trusted: its TLS certificate failed verification (" +
                       X509_verify_cert_error_string(verify) +
                       "). Check \"CA file\" in MqttSettings.cfg: it must hold the certificate authority "
                       "that signed the broker's certificate");
    else
        p->noteTrouble("the TLS connection to " + broker + " failed (" + OpenSslReason(line) + ")");
}

void MqttPublisher::noteTrouble(const std::string& what) {
    std::lock_guard lock(troubleM_);
    lastError_ = what;
    lastErrorAt_ = clock_.utcMs();
    if (what == trouble_) return;
    trouble_ = what;
    log_("MQTT: " + what + ". Recording goes on; measurements wait in the queue (at most " +
         std::to_string(queue_.limit()) + ").");
}

std::string MqttPublisher::trouble() const {
    std::lock_guard lock(troubleM_);
    return trouble_;
}

void MqttPublisher::queueLocked(Measurement&& m) {
    if (queue_.push(std::move(m))) {
        // Noted at the first loss and then once for every further ten thousand.
        if (queue_.dropped() == 1 || queue_.dropped() - droppedLogged_ >= 10000) {
            droppedLogged_ = queue_.dropped();
            log_("MQTT: the queue is full (" + std::to_string(queue_.limit()) +
                 " measurements): the oldest are dropped; " + std::to_string(queue_.dropped()) +
                 " dropped so far");
        }
    }
}

void MqttPublisher::takeLocked(Measurement&& m, double now) {
    if (batchSeconds_ <= 0 || !IsSensorNumber(m.sensor)) {
        queueLocked(std::move(m));
        return;
    }
    const std::size_t i = std::size_t(m.sensor - 1);
    if (!forming_[i].empty() && now - formingSince_[i] >= batchSeconds_) closeBatchesLocked(now, false);
    // A batch holds the measurements of one run: a new run begins a new batch.
    if (!forming_[i].empty() && forming_[i].front().run != m.run) closeBatchLocked(i);
    if (forming_[i].empty()) formingSince_[i] = now;
    forming_[i].push_back(std::move(m));
}

void MqttPublisher::closeBatchLocked(std::size_t i) {
    std::vector<Measurement>& batch = forming_[i];
    if (batch.empty()) return;
    const std::uint64_t id = ++lastBatch_;
    for (Measurement& m : batch) {
        m.batch = id;
        queueLocked(std::move(m));
    }
    batch.clear();
}

void MqttPublisher::closeBatchesLocked(double now, bool all) {
    for (std::size_t i : SensorIndices<std::size_t>())
        if (all || now - formingSince_[i] >= batchSeconds_) closeBatchLocked(i);
}

std::uint64_t MqttPublisher::waitingLocked() const {
    std::uint64_t n = queue_.size() + inFlightMeasurements_;
    for (const auto& batch : forming_)
        n += batch.size();
    return n;
}

void MqttPublisher::publish(Measurement m) {
    publish(std::span<Measurement>(&m, 1));
}

void MqttPublisher::publish(std::span<Measurement> ms) {
    if (ms.empty()) return;
    const double now = batchSeconds_ > 0 ? clock_.seconds() : 0.0;
    std::lock_guard lock(m_);
    for (Measurement& m : ms)
        takeLocked(std::move(m), now);
    // While measurements are in flight, their acknowledgements wake the network thread, which then
    // hands over the next ones; the caller's thread (the recording loop) never formats or sends.
    if (connected_ && inFlightMessages_ == 0 && !queue_.empty()) wakeLocked();
}

bool MqttPublisher::handOverEventsLocked() {
    if (!connected_ || !mosq_) return false;
    if (statusDue_) sendStatusLocked();
    if (retainedDue_) sendRetainedLocked();
    // Alarm changes first: they are few, and each one matters.
    while (eventsInFlight_ < kWindow && !events_.empty()) {
        const auto& [topic, payload] = events_.front();
        if (sendMessage(topic, payload, false, Flight::Kind::Event, 0))
            ++eventsInFlight_;
        else
            log_(std::string("MQTT: an alarm message could not be published: ") + kTooLong);
        events_.pop();
    }
    return true;
}

void MqttPublisher::takeForHandOverLocked() {
    taken_.clear();
    takenCounts_.clear();
    while (inFlightMessages_ < kWindow && !queue_.empty()) {
        const std::uint64_t batch = queue_.front().batch;
        // The measurements of one batch stand together in the queue (its oldest may have been
        // dropped when the queue was full).
        std::uint32_t count = 0;
        do {
            taken_.push_back(std::move(queue_.front()));
            queue_.pop();
            ++count;
        } while (batch != 0 && !queue_.empty() && queue_.front().batch == batch);
        takenCounts_.push_back(count);
        // In flight from now on: the window, the counts and stop() see them so.
        ++inFlightMessages_;
        inFlightMeasurements_ += count;
    }
}

void MqttPublisher::handOverTaken() {
    takenSent_.clear();
    std::size_t at = 0;
    for (const std::uint32_t count : takenCounts_) {
        const Measurement& m = taken_[at];
        const std::size_t i = std::size_t(IsSensorNumber(m.sensor) ? m.sensor - 1 : 0);
        const std::string* topic = &topics_[i];
        if (!IsSensorNumber(m.sensor)) {
            topicBuf_ = MeasurementTopic(settings_.topicPrefix, settings_.station, m.sensor);
            topic = &topicBuf_;
        }
        payloadBuf_.clear();
        if (m.batch != 0) {
            batchItems_.clear();
            for (std::size_t k = 0; k < count; ++k)
                batchItems_.push_back(&taken_[at + k]);
            AppendBatchJson(payloadBuf_, batchItems_);
        } else {
            AppendMeasurementJson(payloadBuf_, m);
        }
        takenSent_.push_back(sendMessage(*topic, payloadBuf_, false, Flight::Kind::Measurements, count));
        at += count;
    }
}

void MqttPublisher::noteHandedLocked() {
    for (std::size_t k = 0; k < takenCounts_.size(); ++k) {
        const std::uint32_t count = takenCounts_[k];
        if (takenSent_[k]) {
            handed_ += count;
        } else {
            --inFlightMessages_;
            inFlightMeasurements_ -= count;
            log_(std::string("MQTT: a measurement could not be published: ") + kTooLong);
        }
    }
    taken_.clear();
    takenCounts_.clear();
}

void MqttPublisher::pumpLocked() {
    if (!handOverEventsLocked()) return;
    takeForHandOverLocked();
    handOverTaken();
    noteHandedLocked();
}

void MqttPublisher::sendStatusLocked() {
    if (!connected_ || !mosq_) return;
    statusDue_ = false;
    Status s;
    s.state = station_.state;
    s.runId = station_.runId;
    s.sensorsConnected = station_.sensorsConnected;
    s.utcMs = clock_.utcMs();
    s.published = published_;
    s.dropped = queue_.dropped();
    s.queued = waitingLocked();
    std::string error;
    {
        std::lock_guard lock(troubleM_);
        error = lastError_;
        s.errorUtcMs = lastErrorAt_;
    }
    s.error = error;
    const std::string json = StatusJson(s);
    if (sendMessage(statusTopic_, json, true, Flight::Kind::Status, 0)) ++statusInFlight_;
    lastStatusAt_ = clock_.seconds();
}

void MqttPublisher::publishEvent(std::string topic, std::string payload) {
    std::lock_guard lock(m_);
    if (events_.push({std::move(topic), std::move(payload)}))
        log_("MQTT: too many alarm messages wait for the broker: the oldest are dropped");
    if (connected_) wakeLocked();
}

void MqttPublisher::setRetained(std::string topic, std::string payload) {
    std::lock_guard lock(m_);
    retainedTopic_ = std::move(topic);
    retainedPayload_ = std::move(payload);
    retainedDue_ = true;
    if (connected_) wakeLocked();
}

void MqttPublisher::sendRetainedLocked() {
    if (!connected_ || !mosq_) return;
    retainedDue_ = false;
    if (retainedTopic_.empty()) return;
    if (sendMessage(retainedTopic_, retainedPayload_, true, Flight::Kind::Status, 0)) ++statusInFlight_;
}

void MqttPublisher::setStatus(StationState state) {
    std::lock_guard lock(m_);
    station_ = std::move(state);
    statusDue_ = true;
    if (connected_) wakeLocked();
}

MqttPublisher::Counts MqttPublisher::counts() const {
    std::lock_guard lock(m_);
    Counts c;
    c.queued = waitingLocked() - inFlightMeasurements_;
    c.inFlight = inFlightMeasurements_;
    c.handed = handed_;
    c.published = published_;
    c.dropped = queue_.dropped();
    c.connected = connected_;
    return c;
}

MqttPublisher::Counts MqttPublisher::stop(double seconds, StationState finalState) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::duration<double>(seconds);
    {
        // The batches gathering go out now.
        std::lock_guard lock(m_);
        closeBatchesLocked(clock_.seconds(), true);
        if (connected_) wakeLocked();
    }
    // What is queued goes out while the broker takes it; a broker that is away is not waited for.
    for (;;) {
        {
            std::lock_guard lock(m_);
            if ((queue_.empty() && inFlightMessages_ == 0 && events_.empty() && eventsInFlight_ == 0) ||
                !connected_)
                break;
        }
        if (clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    setStatus(std::move(finalState));
    const auto statusDeadline = clock::now() + std::chrono::seconds(1);
    for (;;) {
        {
            std::lock_guard lock(m_);
            if ((!statusDue_ && statusInFlight_ == 0) || !connected_) break;
        }
        if (clock::now() >= statusDeadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    endNetworkThread();
    Counts c = counts();
    if (c.queued + c.inFlight > 0)
        log_("MQTT: " + std::to_string(c.queued + c.inFlight) +
             " measurements were not confirmed by the broker at the end (they are in the data files)");
    return c;
}

} // namespace plant
