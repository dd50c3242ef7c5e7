// A scripted stand-in for one sensor, for the link and session tests: it listens on a loopback
// TCP port or holds a pseudo-terminal, records the orders it receives and answers each order
// code with the bytes it is told, in pieces if asked. It runs on a thread of its own, as a real
// device would, so the program under test sees its bytes arrive while it waits.
#pragma once

#include <ostream>

#include "com232/Frames.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kxtest {

enum FrameFault { kGoodFrame = 0, kBadHeaderCrc = 1, kBadPayloadCrc = 2 };

// A reply frame: header (announcing `length`, by default the payload's size) and payload.
inline std::string Frame(int order, int argument, std::string_view payload, int faults = kGoodFrame,
                         long length = -1) {
    if (length < 0) length = long(payload.size());
    std::string f(8, '\0');
    f[0] = char(com232::kSync);
    f[1] = char(order);
    f[2] = char(argument & 0xFF);
    f[3] = char((argument >> 8) & 0xFF);
    f[4] = char(length & 0xFF);
    f[5] = char((length >> 8) & 0xFF);
    auto* p = reinterpret_cast<const std::uint8_t*>(payload.data());
    std::uint8_t dataCrc = com232::crc8Update(p, 0, int(payload.size()), com232::crc8Table.data());
    if (faults & kBadPayloadCrc) dataCrc ^= 0x01;
    f[6] = char(dataCrc);
    auto* h = reinterpret_cast<const std::uint8_t*>(f.data());
    std::uint8_t headerCrc = com232::crc8Update(h, 0, 7, com232::crc8Table.data());
    if (faults & kBadHeaderCrc) headerCrc ^= 0x80;
    f[7] = char(headerCrc);
    f.append(payload);
    return f;
}

// A 48-byte measurement record whose bytes count up from `first`.
inline std::string Record(int first = 1) {
    std::string r(48, '\0');
    for (int i = 0; i < 48; ++i)
        r[std::size_t(i)] = char(first + i);
    return r;
}

// The frames the program sends, in wire order.
inline std::string Order(int order, int argument) {
    return Frame(order, argument, "");
}

class FakeSensor {
  public:
    enum class Kind { Tcp, Pty };

    explicit FakeSensor(Kind kind) : kind_(kind) {
        if (kind == Kind::Tcp) {
            listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = 0;
            int on = 1;
            ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
                ::listen(listen_, 4) != 0) {
                ::close(listen_);
                listen_ = -1;
                return;
            }
            socklen_t len = sizeof a;
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
            port_ = ntohs(a.sin_port);
        } else {
            fd_ = ::posix_openpt(O_RDWR | O_NOCTTY);
            if (fd_ < 0 || ::grantpt(fd_) != 0 || ::unlockpt(fd_) != 0) return;
            char name[128] = {};
            if (::ptsname_r(fd_, name, sizeof name) != 0) return;
            path_ = name;
            // Held open so that the line stays up while the program opens and closes its side.
            slave_ = ::open(name, O_RDWR | O_NOCTTY);
            termios t{};
            ::tcgetattr(slave_, &t);
            ::cfmakeraw(&t);
            ::tcsetattr(slave_, TCSANOW, &t);
        }
        thread_ = std::thread([this] { Run(); });
    }

    ~FakeSensor() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (int fd : {listen_, fd_, slave_})
            if (fd >= 0) ::close(fd);
    }

    FakeSensor(const FakeSensor&) = delete;
    FakeSensor& operator=(const FakeSensor&) = delete;

    Kind kind() const { return kind_; }
    bool ok() const { return kind_ == Kind::Tcp ? port_ > 0 : slave_ >= 0; }
    int tcpPort() const { return port_; }
    const std::string& ptyPath() const { return path_; }
    int slaveFd() const { return slave_; }

    // Every order with this code is answered with these pieces, written `gapMs` apart. No entry:
    // the order is not answered.
    void SetReply(int order, std::vector<std::string> pieces, int gapMs = 0) {
        std::lock_guard lock(m_);
        replies_[order] = Reply{std::move(pieces), gapMs};
    }
    void Silence(int order) {
        std::lock_guard lock(m_);
        replies_.erase(order);
    }
    // Bytes sent now, outside any reply.
    void Send(std::string_view bytes) {
        std::lock_guard lock(m_);
        WriteAll(bytes);
    }
    // Ends the TCP conversation from the sensor's side.
    void HangUp() {
        std::lock_guard lock(m_);
        if (conn_ >= 0) ::shutdown(conn_, SHUT_RDWR);
    }

    std::vector<std::string> Orders() {
        std::lock_guard lock(m_);
        return orders_;
    }
    // Orders taken in and answered (every piece of the answer written), or left unanswered. Bytes
    // sent with Send() once an order is handled follow its answer on the line.
    std::size_t Handled() {
        std::lock_guard lock(m_);
        return handled_;
    }
    int Connections() {
        std::lock_guard lock(m_);
        return connections_;
    }
    int Ended() {
        std::lock_guard lock(m_);
        return ended_;
    }
    // Each wait fails after `seconds` of real time, saying how far it got.
    ::testing::AssertionResult WaitForOrders(std::size_t n, double seconds = 5.0) {
        return WaitFor(seconds, "orders", n, [&] { return orders_.size(); });
    }
    ::testing::AssertionResult WaitForConnections(int n, double seconds = 5.0) {
        return WaitFor(seconds, "connections", std::size_t(n), [&] { return std::size_t(connections_); });
    }
    // The program has ended `n` conversations in all (everything it sent before is in Orders()).
    ::testing::AssertionResult WaitForEnded(int n, double seconds = 5.0) {
        return WaitFor(seconds, "ended conversations", std::size_t(n), [&] { return std::size_t(ended_); });
    }

  private:
    struct Reply {
        std::vector<std::string> pieces;
        int gapMs = 0;
    };

    template <class Count>
    ::testing::AssertionResult WaitFor(double seconds, const char* what, std::size_t wanted, Count count) {
        std::unique_lock lock(m_);
        if (cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return count() >= wanted; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the fake sensor waited " << seconds << " s of real time for "
                                             << wanted << " " << what << ", saw " << count();
    }

    int Fd() const { return kind_ == Kind::Tcp ? conn_ : fd_; }

    void WriteAll(std::string_view bytes) {
        int fd = Fd();
        while (fd >= 0 && !bytes.empty()) {
            ssize_t n = ::write(fd, bytes.data(), bytes.size());
            if (n <= 0) return;
            bytes.remove_prefix(std::size_t(n));
        }
    }

    void Run() {
        std::string rx;
        char buf[2048];
        while (!stop_) {
            if (kind_ == Kind::Tcp && conn_ < 0) {
                pollfd p{listen_, POLLIN, 0};
                if (::poll(&p, 1, 10) <= 0) continue;
                int c = ::accept(listen_, nullptr, nullptr);
                if (c < 0) continue;
                int on = 1;
                ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                std::lock_guard lock(m_);
                conn_ = c;
                ++connections_;
                rx.clear();
                cv_.notify_all();
                continue;
            }
            pollfd p{Fd(), POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0) continue;
            ssize_t n = ::read(p.fd, buf, sizeof buf);
            if (n <= 0) {
                std::lock_guard lock(m_);
                if (kind_ == Kind::Tcp) {
                    ::close(conn_);
                    conn_ = -1;
                    ++ended_;
                    cv_.notify_all();
                }
                continue;
            }
            rx.append(buf, std::size_t(n));
            while (rx.size() >= 8) {
                std::string order = rx.substr(0, 8);
                rx.erase(0, 8);
                Reply reply;
                {
                    std::lock_guard lock(m_);
                    orders_.push_back(order);
                    cv_.notify_all();
                    auto it = replies_.find(std::uint8_t(order[1]));
                    if (it == replies_.end()) {
                        ++handled_;
                        continue;
                    }
                    reply = it->second;
                }
                for (std::size_t i = 0; i < reply.pieces.size(); ++i) {
                    if (i > 0 && reply.gapMs > 0)
                        std::this_thread::sleep_for(std::chrono::milliseconds(reply.gapMs));
                    std::lock_guard lock(m_);
                    WriteAll(reply.pieces[i]);
                }
                std::lock_guard lock(m_);
                ++handled_;
            }
        }
        std::lock_guard lock(m_);
        if (conn_ >= 0) ::close(conn_);
        conn_ = -1;
    }

    Kind kind_;
    int listen_ = -1;
    int port_ = 0;
    int fd_ = -1;    // pseudo-terminal master
    int slave_ = -1; // our own hold on the terminal side
    int conn_ = -1;  // the current TCP conversation
    std::string path_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex m_;
    std::condition_variable cv_;
    std::map<int, Reply> replies_;
    std::vector<std::string> orders_;
    int connections_ = 0;
    int ended_ = 0;
    std::size_t handled_ = 0;
};

// Test names show the line, not its bytes.
inline void PrintTo(FakeSensor::Kind k, std::ostream* os) {
    *os << (k == FakeSensor::Kind::Tcp ? "Tcp" : "Serial");
}
// The name of a parameterised test's line.
inline std::string KindName(const ::testing::TestParamInfo<FakeSensor::Kind>& info) {
    return info.param == FakeSensor::Kind::Tcp ? "Tcp" : "Serial";
}

// Splits bytes into pieces of `size` bytes (the last one takes the rest).
inline std::vector<std::string> Pieces(const std::string& bytes, std::size_t size) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < bytes.size(); i += size)
        out.push_back(bytes.substr(i, size));
    return out;
}

} // namespace kxtest
