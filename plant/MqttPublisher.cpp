#include "plant/MqttPublisher.h"

#include <mosquitto.h>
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

// Message ids of the library: 1..65535.
constexpr std::size_t kMids = 65536;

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
      clock_(std::move(clock)), queue_(std::size_t(settings_.queueLimit)), inFlight_(kMids, 0) {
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
    // The library's own limit of messages in flight stays above ours (measurements, alarm events,
    // the status and the retained alarms): a message it held back would be sent from within its
    // reading of an acknowledgement, and that send's failed wake-up write leaves an errno which
    // ends the reading after one packet (see serviceConnected).
    mosquitto_int_option(mosq_, MOSQ_OPT_SEND_MAXIMUM, 65535);
    // Messages leave at once (corked together when several go at a time): with Nagle's rule the
    // next ones would wait for the broker's acknowledgement of the last, which the broker in turn
    // may delay.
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
    mosquitto_publish_callback_set(mosq_, &MqttPublisher::OnPublish);
    // The library's log tells why a TLS connection failed. It is listened to only while not
    // connected: the library formats a line for every message sent and acknowledged once a
    // listener is set.
    mosquitto_log_callback_set(mosq_, &MqttPublisher::OnLog);
    // Publishing from the program's thread only queues; the network thread sends.
    mosquitto_threaded_set(mosq_, true);
    // Without it the library's own loop serves also while connected, at a wake-up per message.
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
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
            direct = connected_ && wakeFd_ >= 0;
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

// What mosquitto_loop does, with two differences that make the cost per message small. The
// library writes a byte to a socket pair for every message handed to it, to wake its loop; its
// loop reads one such byte per turn, so a burst of messages would cost a turn (a select and a read)
// for each. This loop waits on the connection and on wakeFd_ instead, and never reads the socket
// pair (once full, the library's writes to it fail at once, which it ignores). And it hands over
// new messages between reading the acknowledgements and writing, so that a turn writes all that
// the acknowledgements made room for.
int MqttPublisher::serviceConnected(int waitMs) {
    const int sock = mosquitto_socket(mosq_);
    if (sock < 0) return MOSQ_ERR_NO_CONN;
    pollfd fds[2] = {{sock, short(POLLIN | (mosquitto_want_write(mosq_) ? POLLOUT : 0)), 0},
                     {wakeFd_, POLLIN, 0}};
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
        const auto now = std::chrono::steady_clock::now();
        bool busy = false;
        {
            std::lock_guard lock(m_);
            busy = inFlightMessages_ > 0 && !stopping_;
        }
        if (busy && now - lastTurn_ < kTurn) std::this_thread::sleep_for(kTurn - (now - lastTurn_));
    }
    lastTurn_ = std::chrono::steady_clock::now();
    if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
        // The library reads packet after packet until a read finds nothing, but it tells that by
        // errno alone, which a success leaves as it was: an EAGAIN left over from an earlier call
        // (its own write to the socket pair, say) would end the reading after the first packet.
        errno = 0;
        if (const int rc = mosquitto_loop_read(mosq_, 1); rc != MOSQ_ERR_SUCCESS) return rc;
        if (mosquitto_socket(mosq_) < 0) return MOSQ_ERR_NO_CONN;
    }
    // The measurements are formatted and handed to the library outside the lock, so that the
    // recording loop never waits for that (nor for this thread while the system runs another).
    // Only this thread hands measurements over, and it reads their acknowledgements only after
    // noting them.
    bool handing = false;
    {
        std::lock_guard lock(m_);
        const double now = clock_.seconds();
        if (batchSeconds_ > 0) closeBatchesLocked(now, false);
        if (!stopping_ && connected_ && now - lastStatusAt_ >= kStatusPeriod) sendStatusLocked();
        handing = handOverEventsLocked();
        if (handing) takeForHandOverLocked();
    }
    if (handing && !takenCounts_.empty()) {
        handOverTaken();
        std::lock_guard lock(m_);
        noteHandedLocked();
    }
    if (mosquitto_want_write(mosq_)) {
        // The library sends each message with a send() of its own: corked, they leave together
        // in as few segments as they fill, as soon as the cork is taken off.
        int on = 1;
        ::setsockopt(sock, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
        const int rc = mosquitto_loop_write(mosq_, 1);
        on = 0;
        ::setsockopt(sock, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
        if (rc != MOSQ_ERR_SUCCESS) return rc;
        if (mosquitto_socket(mosq_) < 0) return MOSQ_ERR_NO_CONN;
    }
    return mosquitto_loop_misc(mosq_);
}

void MqttPublisher::dueWorkLocked(double now) {
    if (batchSeconds_ > 0) closeBatchesLocked(now, false);
    pumpLocked();
    if (!stopping_ && connected_ && now - lastStatusAt_ >= kStatusPeriod) sendStatusLocked();
}

void MqttPublisher::wakeLocked() {
    if (wakeFd_ < 0) {
        // The library's loop serves throughout: handing over wakes it.
        pumpLocked();
        return;
    }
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
    // What was in flight is sent again by the library now, before anything newer.
    p->resending_ = p->inFlightMessages_ > 0 || !p->eventsInFlight_.empty();
    p->sendStatusLocked();
    p->sendRetainedLocked();
    p->pumpLocked();
}

void MqttPublisher::OnDisconnect(mosquitto* mosq, void* self, int rc) {
    auto* p = static_cast<MqttPublisher*>(self);
    mosquitto_log_callback_set(mosq, &MqttPublisher::OnLog);
    std::lock_guard lock(p->m_);
    const bool lost = p->connected_ && rc != 0;
    p->connected_ = false;
    if (lost) p->noteTrouble("lost the connection to the broker " + Where(p->settings_));
}

void MqttPublisher::OnPublish(mosquitto*, void* self, int mid) {
    auto* p = static_cast<MqttPublisher*>(self);
    std::lock_guard lock(p->m_);
    std::uint32_t& count = p->inFlight_[std::size_t(mid) % kMids];
    if (count > 0) {
        p->published_ += count;
        p->inFlightMeasurements_ -= count;
        --p->inFlightMessages_;
        count = 0;
    } else if (p->eventsInFlight_.erase(mid) == 0) {
        p->statusMids_.erase(mid);
    }
    // The network thread hands over the next ones once it has read all the acknowledgements at hand.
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
    if (resending_) {
        if (inFlightMessages_ > 0 || !eventsInFlight_.empty()) return false;
        resending_ = false;
    }
    // Alarm changes first: they are few, and each one matters.
    while (eventsInFlight_.size() < kWindow && !events_.empty()) {
        const auto& [topic, payload] = events_.front();
        int mid = 0;
        const int rc =
            mosquitto_publish(mosq_, &mid, topic.c_str(), int(payload.size()), payload.data(), 1, false);
        if (RefusedBeforeQueueing(rc))
            log_(std::string("MQTT: an alarm message could not be published: ") + mosquitto_strerror(rc));
        else
            eventsInFlight_.insert(mid);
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
    takenMids_.clear();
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
        int mid = 0;
        const int rc = mosquitto_publish(mosq_, &mid, topic->c_str(), int(payloadBuf_.size()),
                                         payloadBuf_.data(), 1, false);
        takenMids_.push_back(RefusedBeforeQueueing(rc) ? -rc : mid);
        at += count;
    }
}

void MqttPublisher::noteHandedLocked() {
    for (std::size_t k = 0; k < takenCounts_.size(); ++k) {
        const std::uint32_t count = takenCounts_[k];
        if (const int mid = takenMids_[k]; mid >= 0) {
            inFlight_[std::size_t(mid) % kMids] = count;
            handed_ += count;
        } else {
            --inFlightMessages_;
            inFlightMeasurements_ -= count;
            log_(std::string("MQTT: a measurement could not be published: ") + mosquitto_strerror(-mid));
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
    int mid = 0;
    const int rc =
        mosquitto_publish(mosq_, &mid, statusTopic_.c_str(), int(json.size()), json.data(), 1, true);
    if (!RefusedBeforeQueueing(rc)) statusMids_.insert(mid);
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
    sendRetainedLocked();
    if (connected_) wakeLocked();
}

void MqttPublisher::sendRetainedLocked() {
    if (!connected_ || !mosq_ || retainedTopic_.empty()) return;
    int mid = 0;
    const int rc = mosquitto_publish(mosq_, &mid, retainedTopic_.c_str(), int(retainedPayload_.size()),
                                     retainedPayload_.data(), 1, true);
    if (!RefusedBeforeQueueing(rc)) statusMids_.insert(mid);
}

void MqttPublisher::setStatus(StationState state) {
    std::lock_guard lock(m_);
    station_ = std::move(state);
    sendStatusLocked();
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
            if ((queue_.empty() && inFlightMessages_ == 0 && events_.empty() && eventsInFlight_.empty()) ||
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
            if (statusMids_.empty() || !connected_) break;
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
