// The real program under load, as plants run it: KalorixMonitoring (of one or more builds, side by
// side) records unattended (--record) with its window shown on an X server of its own (Xvfb) or
// headless, from the sensor simulator kx_sim (TCP sensors, and serial ones on pseudo-terminals) or
// from a fast sender of this benchmark (TCP, for the zero-loss ceiling). All are separate processes.
//
//   kx_bench_program [options] NAME=BINDIR [NAME=BINDIR ...]
//
// BINDIR holds KalorixMonitoring, kx_bench_heartbeat (the same program with a 10 ms heartbeat
// timer on its event loop) and the panel files: a build's bin/ directory. Build them in Release
// (docs/DEVELOPING.md). Options:
//   --seconds S      measured seconds of each run (default 20), after
//   --warmup W       seconds from the start of recording (default 3)
//   --rate R         frames/s of each sensor in the line-rate runs (default 1650)
//   --ceiling-rate R frames/s of each sensor in the ceiling runs (default 60000)
//   --runs LIST      comma-separated, in this order (default: all but idle):
//                    tcp8-window, tcp8-headless, mixed-window, mixed-headless,
//                    mqtt-headless, mqtt-batch-headless, mqtt-window, mqtt-batch-window,
//                    ceiling-headless, ceiling-window, idle-window
//   --no-heartbeat   skip the heartbeat runs
//   --keep           keep the run directories (printed)
//
// Each run: the program's processor use in % of one core (utime + stime from /proc/<pid>/stat over
// the measured interval, all its threads), the X server's, the frames the sensors made, the frames
// lost (missing in the files: before the first recorded one and between recorded ones, by the
// sequence number DATA10 of every frame), the frames not yet in the files when the run was ended
// (SIGTERM, which ends the run the normal way) and, in a second run of kx_bench_heartbeat, the
// lateness of its 10 ms heartbeat during the measured interval (p50, p99, max), measured as the
// in-process benchmark kx_bench_recording measures it. mixed = 4 TCP + 4 serial sensors (kx_sim on
// pseudo-terminals); tcp8 = 8 TCP sensors (kx_sim); ceiling = 8 TCP sensors of the fast sender,
// which never drops a frame (it waits while the program does not take them: the rate it reaches
// is printed). mqtt = tcp8 publishing every reading to a Mosquitto broker on a free loopback port
// with a subscriber counting them; mqtt-batch the same with "Batch = 100". idle = no frames.
#include "com232/Frames.h"
#include "tests/common/Loopback.h"
#include "tools/sim/SimCore.h"

#include <mosquitto.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs each program build as a child process against simulated sensors, measures it over an
// interval, ends it, and compares the frames the senders made with the data files. main starts one
// X server for all runs and calls RunOnce for each run and build, a second time for the heartbeat.
// RunOnce starts the sender and the broker before the program, because the configuration needs
// their ports, and ends the program before the sender. Child, XServer, FastSender and Broker clean
// up in their destructors, so an early return ends them too. Processor and heartbeat figures share
// one steady clock.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// On Linux the steady clock has the same origin in every process, so these seconds can be compared
// with the times kx_bench_heartbeat writes.
double Now() {
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

void Sleep(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Polls every 20 ms. The condition is tested before the deadline, so one that already holds
// succeeds even with a wait of 0 seconds.
bool WaitFor(const std::function<bool()>& done, double seconds) {
    const double end = Now() + seconds;
    while (!done()) {
        if (Now() > end) return false;
        Sleep(0.02);
    }
    return true;
}

// Processor seconds of a process so far (all its threads).
double CpuOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(in)), {});
    // The second field is the command name in brackets, which may itself hold spaces or brackets.
    // Fields are therefore counted from the last closing bracket: the text two characters after it
    // begins with field 3.
    const std::size_t close = s.rfind(')');
    // A process that has gone gives empty text and counts as 0 seconds.
    if (close == std::string::npos) return 0;
    std::istringstream f(s.substr(close + 2));
    std::string skip;
    // Skips fields 3 to 13, so the next two read are 14 and 15, utime and stime in clock ticks.
    // With 100 ticks a second, 250 + 50 ticks are 3 s.
    for (int i = 3; i < 14; ++i)
        f >> skip;
    double ut = 0, st = 0;
    f >> ut >> st;
    return (ut + st) / double(sysconf(_SC_CLK_TCK));
}

// A child process; stdout and stderr into files, the environment given whole.
class Child {
  public:
    // A child that has already been reaped, or was never started, is not signalled: kill returns
    // at once for it.
    ~Child() { kill(SIGKILL, 2.0); }
    bool start(const std::vector<std::string>& argv, const fs::path& out, const fs::path& err,
               const std::vector<std::string>& env, const fs::path& cwd = {}) {
        // The paths are kept so that out() and err() can read the files again while the child is
        // still writing them.
        out_ = out;
        err_ = err;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // File actions take effect in this order in the child, before the program is loaded. A
        // relative path in the opens below or in argv[0] would be looked up in cwd, so callers
        // that give a cwd pass absolute paths.
        if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // posix_spawn wants pointers to writable strings. The copy supplies them and has to live
        // until the call returns, as does the null that ends each list.
        std::vector<std::string> envCopy = env;
        std::vector<char*> envp;
        for (auto& v : envCopy)
            envp.push_back(v.data());
        envp.push_back(nullptr);
        const int rc = ::posix_spawn(&pid_, argv[0].c_str(), &fa, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        // posix_spawn returns the error number itself, so 0 is the one value that means a child
        // exists.
        running_ = rc == 0;
        return running_;
    }
    pid_t pid() const { return pid_; }
    bool running() {
        if (!running_) return false;
        int st = 0;
        // waitpid reports the end of a child once and frees its pid, which the system may then
        // give to another process. Clearing running_ here keeps later calls from waiting on or
        // signalling that pid.
        if (::waitpid(pid_, &st, WNOHANG) == pid_) {
            running_ = false;
            // A normal exit keeps its code and a signal becomes a negative number: exit 3 gives 3,
            // SIGKILL (9) gives -1009.
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1000 - WTERMSIG(st);
        }
        return running_;
    }
    // Sends `sig` and waits up to `seconds` for the end; the exit status, or -1 if it did not end.
    int kill(int sig, double seconds) {
        // A child that ended earlier gives its stored status, and one that was never started gives
        // the initial 0.
        if (!running()) return status_;
        ::kill(pid_, sig);
        if (!WaitFor([&] { return !running(); }, seconds)) {
            ::kill(pid_, SIGKILL);
            // SIGKILL also needs a wait, otherwise the dead child would stay a zombie. The result
            // is -1 even though the child has now ended, so callers can tell that it ignored
            // `sig`.
            WaitFor([&] { return !running(); }, 5.0);
            return -1;
        }
        return status_;
    }
    std::string out() const { return ReadAll(out_); }
    std::string err() const { return ReadAll(err_); }

  private:
    pid_t pid_ = -1;
    bool running_ = false;
    int status_ = 0;
    fs::path out_, err_;
};

std::vector<std::string> BaseEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v(*e);
        // The caller's own display settings are dropped, so a child cannot open its window on the
        // desktop the benchmark was started from. RunOnce adds DISPLAY again for window runs.
        // rfind with position 0 is a test for a prefix.
        if (v.rfind("DISPLAY=", 0) == 0 || v.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
            v.rfind("QT_QPA_PLATFORM=", 0) == 0)
            continue;
        env.push_back(v);
    }
    return env;
}

// An X server of the benchmark's own, so that its processor use can be read too.
class XServer {
  public:
    bool start(const fs::path& dir) {
        // Xvfb picks a free display itself and writes its number to the descriptor given with
        // -displayfd. This pipe brings the number back.
        int fds[2];
        if (::pipe(fds) != 0) return false;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 2, (dir / "xvfb.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        // The child has no use for the read end. The parent in turn closes its write end after the
        // spawn, so that the read loop sees end of file at once if Xvfb dies, instead of waiting
        // for the timeout.
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        // The write end is inherited under the same number, because pipe() does not set
        // close-on-exec.
        const std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen", "0",
                              "1920x1080x24", "-nolisten",  "tcp",      nullptr};
        const int rc = ::posix_spawnp(&pid_, "Xvfb", &fa, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&fa);
        ::close(fds[1]);
        if (rc != 0) {
            ::close(fds[0]);
            return false;
        }
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        // Reads up to the newline: "99\n" gives display ":99". The 10 s limit applies to each
        // byte, and end of file or an error ends the loop as well.
        while (::poll(&p, 1, 10000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        display_ = ":" + number;
        // No digits means that the server did not come up. pid_ stays set, so the destructor still
        // ends and reaps the process.
        return !number.empty();
    }
    ~XServer() {
        // The test matters: kill with pid -1 would signal every process this user may signal.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    const std::string& display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

// --- The fast sender: TCP sensors that answer the program's orders and stream measurement frames
// at a fixed rate, never dropping one: when the program does not take them, it waits.
class FastSender {
  public:
    // The list gets its final size here and is not resized later, so references to its sensors
    // stay valid in the sender thread.
    FastSender(int sensors, double rate) : rate_(rate), sensors_(std::size_t(sensors)) {}
    ~FastSender() { stop(); }

    bool start() {
        for (std::size_t i = 0; i < sensors_.size(); ++i) {
            Sensor& s = sensors_[i];
            s.number = int(i) + 1;
            s.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            int one = 1;
            ::setsockopt(s.listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            // The port stays 0, so the system chooses a free one. getsockname reads it back for
            // port().
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::bind(s.listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
                ::listen(s.listener, 4) != 0)
                return false;
            socklen_t len = sizeof a;
            ::getsockname(s.listener, reinterpret_cast<sockaddr*>(&a), &len);
            s.port = ntohs(a.sin_port);
            // Records of the simulator's model, each sensor its own; the sequence number is set
            // per frame.
            kxsim::MeasurementModel model(kxsim::defaultSensorOptions(s.number, 1, rate_, 1.0));
            // The records are made in advance, so that a frame at full rate costs a copy and two
            // checksums but no model arithmetic. After 4096 frames they repeat with new sequence
            // numbers.
            s.records.resize(kRecords);
            for (auto& r : s.records)
                r = model.next();
        }
        // Started last, when every listener and record is ready. From here until stop() has joined
        // it, the thread alone changes the sensors; port() stays readable because the thread does
        // not write that field.
        thread_ = std::thread([this] { run(); });
        return true;
    }
    void stop() {
        // Makes a second call harmless: RunOnce stops the sender itself and the destructor calls
        // stop() again.
        if (!thread_.joinable()) return;
        stopping_ = true;
        thread_.join();
        // The sockets are closed after the join, since the thread polls and writes them up to its
        // last pass.
        for (Sensor& s : sensors_) {
            if (s.client >= 0) ::close(s.client);
            if (s.listener >= 0) ::close(s.listener);
            s.client = s.listener = -1;
        }
    }
    int port(int n) const { return sensors_[std::size_t(n - 1)].port; }
    // The count is a plain long written by the sender thread, so read it after stop(), as RunOnce
    // does.
    long made(int n) const { return sensors_[std::size_t(n - 1)].made; }
    // Frames/s of all sensors together over [from, to] of the steady clock.
    double reached(double from, double to) {
        std::lock_guard lock(m_);
        // a becomes the last sample at or before `from`, b the last at or before `to`. The rate
        // uses the samples' own times, not the limits: 1000 frames at 10.0 s and 5000 at 12.0 s
        // give 2000 frames/s. Two equal samples give 0.
        std::pair<double, long> a{0, 0}, b{0, 0};
        for (const auto& s : samples_) {
            if (s.first <= from) a = s;
            if (s.first <= to) b = s;
        }
        return b.first > a.first ? double(b.second - a.second) / (b.first - a.first) : 0.0;
    }

  private:
    static constexpr std::size_t kRecords = 4096;
    // The unsent bytes of a connection above which no further stream frames are made. This bound
    // is what turns a slow program into waiting instead of lost frames or growing memory.
    static constexpr std::size_t kOutLimit = 256 * 1024;
    struct Sensor {
        int number = 0, listener = -1, client = -1, port = 0;
        std::vector<std::array<std::uint8_t, kxsim::kRecordSize>> records;
        // `in` holds received bytes not yet understood as orders. `out` holds queued frames, of
        // which the first outAt bytes have gone.
        std::string in, out;
        std::size_t outAt = 0; // sent up to here
        bool autosend = false;
        // The moment the stream's schedule counts from. It is set by the autosend order and moved
        // forward when the program falls far behind.
        double since = 0;
        // Restarts with each stream, unlike `made`, which goes on so that the sequence numbers
        // continue across streams and reconnections.
        long sentThisStream = 0;
        long made = 0; // measurement frames made (all go out)
    };

    // Appends one frame to the sensor's output: sync, order, argument and length (low byte first),
    // payload checksum, header checksum, payload. The argument 0x1234 goes out as 34 12.
    void frame(Sensor& s, int order, int argument, const std::uint8_t* payload, int length) {
        const std::size_t at = s.out.size();
        s.out.resize(at + std::size_t(com232::kHeaderSize + length));
        // Taken after the resize, which may move the buffer.
        auto* f = reinterpret_cast<std::uint8_t*>(s.out.data() + at);
        f[0] = com232::kSync;
        f[1] = std::uint8_t(order);
        f[2] = std::uint8_t(argument & 0xFF);
        f[3] = std::uint8_t(argument >> 8);
        f[4] = std::uint8_t(length & 0xFF);
        f[5] = std::uint8_t(length >> 8);
        if (length > 0) std::memcpy(f + com232::kHeaderSize, payload, std::size_t(length));
        // The payload checksum must be in place before the next one, because the header checksum
        // covers bytes 0 to 6. A frame without payload carries the start value.
        f[6] = length > 0 ? com232::crc8Update(f, com232::kHeaderSize, length, com232::crc8Table.data())
                          : com232::kCrcStart;
        f[7] = com232::crc8Update(f, 0, 7, com232::crc8Table.data());
    }
    void measurement(Sensor& s) {
        std::array<std::uint8_t, kxsim::kRecordSize> rec = s.records[std::size_t(s.made) % kRecords];
        // Numbers start at 1, which RunOnce relies on to count the frames missing before the first
        // recorded one. The low 16 bits are sent: frame 65536 carries 0 and frame 65537 carries 1.
        const long seq = s.made + 1;
        rec[kxsim::kRecordSequenceOffset] = std::uint8_t(seq & 0xFF);
        rec[kxsim::kRecordSequenceOffset + 1] = std::uint8_t((seq >> 8) & 0xFF);
        frame(s, com232::ORDER_READ_DATA, 0, rec.data(), kxsim::kRecordSize);
        ++s.made;
    }
    // Answers every complete order header in the input and leaves an incomplete one for the next
    // pass.
    void orders(Sensor& s) {
        std::size_t at = 0;
        for (;;) {
            const std::size_t sync = s.in.find(char(com232::kSync), at);
            // Without a sync byte the whole input is dropped. With one but too few bytes after it,
            // the input is kept from that byte on until more arrives.
            if (sync == std::string::npos || s.in.size() - sync < std::size_t(com232::kHeaderSize)) {
                at = sync == std::string::npos ? s.in.size() : sync;
                break;
            }
            const auto* h = reinterpret_cast<const std::uint8_t*>(s.in.data() + sync);
            std::uint16_t length = 0;
            std::uint8_t crc = 0;
            // A sync value can also occur inside other data. After a failed check the search moves
            // on by one byte, so a real header that begins within the rejected bytes is still
            // found.
            if (com232::CheckHeaderBytes(h, &length, &crc) != 1) {
                at = sync + 1;
                continue;
            }
            const int order = h[1], argument = h[2] | (h[3] << 8);
            at = sync + std::size_t(com232::kHeaderSize) + length;
            if (order == com232::ORDER_CHECK_LINE) {
                // The answer carries the closing zero of the text too, hence the length plus one.
                const std::string text = "KALORIX FAST " + std::to_string(s.number) + " V1.0";
                frame(s, order, argument, reinterpret_cast<const std::uint8_t*>(text.c_str()),
                      int(text.size()) + 1);
            } else if (order == com232::ORDER_READ_DATA) {
                // A single requested frame takes the next sequence number but is not charged to
                // the stream's schedule.
                measurement(s);
            } else {
                // Every other order is confirmed by an empty frame with the same order and
                // argument. For autosend the confirmation is queued before the first stream frame,
                // because run() makes those after this method returns.
                frame(s, order, argument, nullptr, 0);
                if (order == com232::ORDER_AUTOSEND) {
                    // Argument 1 starts the stream and any other value stops it. Time and count
                    // restart together, so the number of frames due begins at 0.
                    s.autosend = argument == 1;
                    s.since = Now();
                    s.sentThisStream = 0;
                }
            }
        }
        s.in.erase(0, std::min(at, s.in.size()));
    }
    // One thread serves all sensors. For each it accepts, reads, answers orders, makes the frames
    // due and sends, in this order, so an answer can leave in the same pass as its order arrived.
    void run() {
        std::vector<pollfd> fds;
        double lastSample = 0;
        while (!stopping_) {
            // Rebuilt in each pass, with sensor i's listener at 2i and its client at 2i + 1. poll
            // skips the descriptor -1 of a sensor without a client. POLLOUT is asked for while
            // bytes wait; otherwise a writable socket would make poll return at once and the
            // thread would spin.
            fds.clear();
            for (Sensor& s : sensors_) {
                fds.push_back({s.listener, POLLIN, 0});
                fds.push_back({s.client, short(POLLIN | (s.outAt < s.out.size() ? POLLOUT : 0)), 0});
            }
            ::poll(fds.data(), fds.size(), 1);
            const double now = Now();
            for (std::size_t i = 0; i < sensors_.size(); ++i) {
                Sensor& s = sensors_[i];
                if (fds[2 * i].revents & POLLIN) {
                    const int c = ::accept4(s.listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                    if (c >= 0) {
                        // A new connection replaces the old one. The buffers are emptied so that
                        // the rest of a half-sent frame does not reach the new client, and the
                        // stream waits for a new autosend order.
                        if (s.client >= 0) ::close(s.client);
                        s.client = c;
                        s.in.clear();
                        s.out.clear();
                        s.outAt = 0;
                        s.autosend = false;
                    }
                }
                if (s.client < 0) continue;
                char buf[4096];
                // Drains the non-blocking socket. A negative result ends the loop with the
                // connection kept, and 0 means that the program has closed its side.
                for (;;) {
                    const ssize_t n = ::recv(s.client, buf, sizeof buf, 0);
                    if (n > 0) {
                        s.in.append(buf, std::size_t(n));
                        continue;
                    }
                    if (n == 0) {
                        ::close(s.client);
                        s.client = -1;
                        s.autosend = false;
                    }
                    break;
                }
                if (s.client < 0) continue;
                orders(s);
                if (s.autosend) {
                    // The frames that should have gone by now: 0.5 s after the start at 1650
                    // frames/s, 825 are due. Counting from the start of the stream, not per pass,
                    // keeps uneven wake-ups from changing the average rate.
                    const long due = long((now - s.since) * rate_);
                    while (s.sentThisStream < due && s.out.size() - s.outAt < kOutLimit) {
                        measurement(s);
                        ++s.sentThisStream;
                    }
                    // Behind by more than a second's frames: the program does not take them; the
                    // rate reached shows it.
                    if (due - s.sentThisStream > long(rate_))
                        s.since += double(due - s.sentThisStream) / rate_;
                }
                while (s.outAt < s.out.size()) {
                    // The socket may take only part of the bytes. When it is full, the rest waits
                    // for POLLOUT in a later pass.
                    const ssize_t n =
                        ::send(s.client, s.out.data() + s.outAt, s.out.size() - s.outAt, MSG_NOSIGNAL);
                    if (n <= 0) break;
                    s.outAt += std::size_t(n);
                }
                // The sent part is erased only when everything has gone or more than 256 KiB of it
                // has piled up. Erasing after each partial send would move the remaining bytes
                // every time.
                if (s.outAt == s.out.size()) {
                    s.out.clear();
                    s.outAt = 0;
                } else if (s.outAt > kOutLimit) {
                    s.out.erase(0, s.outAt);
                    s.outAt = 0;
                }
            }
            // A running total about four times a second, for reached(). The lock guards the list
            // of samples; the counts need none here, as this thread is their writer.
            if (now - lastSample >= 0.25) {
                lastSample = now;
                long total = 0;
                for (const Sensor& s : sensors_)
                    total += s.made;
                std::lock_guard lock(m_);
                samples_.emplace_back(now, total);
            }
        }
    }

    double rate_;
    std::vector<Sensor> sensors_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::mutex m_;
    std::vector<std::pair<double, long>> samples_;
};

// A broker on a free loopback port and a subscriber that counts what it delivers.
struct Broker {
    pid_t pid = -1;
    int port = 0;
    mosquitto* sub = nullptr;
    // Atomic because the callbacks count in the client library's thread while RunOnce reads.
    std::atomic<long> messages{0}, readings{0};

    bool start(const fs::path& dir) {
        port = kxtest::FreeLoopbackPort();
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the broker starts. A limit of 0 means no limit on queued messages, so a
        // subscriber that lags does not lose any.
        std::ofstream(dir / "mosquitto.conf") << "listener " << port << " 127.0.0.1\nallow_anonymous true\n"
                                              << "user root\nmax_queued_messages 0\nlog_dest none\n";
        const std::string conf = (dir / "mosquitto.conf").string();
        const char* argv[] = {"mosquitto", "-c", conf.c_str(), nullptr};
        if (::posix_spawnp(&pid, "mosquitto", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            return false;
        Sleep(0.3);
        mosquitto_lib_init();
        sub = mosquitto_new(nullptr, true, this);
        // Subscribing in the connect callback renews the subscription after every reconnection,
        // which a clean session needs. The first topic level matches the prefix RunOnce writes to
        // MqttSettings.cfg.
        mosquitto_connect_callback_set(sub, [](mosquitto* m, void*, int rc) {
            if (rc == 0) mosquitto_subscribe(m, nullptr, "bench/+/sensor/#", 1);
        });
        mosquitto_message_callback_set(sub, [](mosquitto*, void* self, const mosquitto_message* msg) {
            auto* b = static_cast<Broker*>(self);
            ++b->messages;
            // A batched message holds "seq":[..] with one number per reading.
            const std::string_view p(static_cast<const char*>(msg->payload), std::size_t(msg->payloadlen));
            // Without such a list the message counts as one reading.
            const std::size_t at = p.find("\"seq\":[");
            if (at == std::string_view::npos) {
                ++b->readings;
                return;
            }
            // One more than the commas in the list: "seq":[7,8,9] has two commas and three
            // readings.
            const std::size_t end = p.find(']', at);
            b->readings += 1 + long(std::count(p.begin() + long(at), p.begin() + long(end), ','));
        });
        mosquitto_reconnect_delay_set(sub, 1, 1, false);
        mosquitto_loop_start(sub);
        mosquitto_connect_async(sub, "127.0.0.1", port, 30);
        Sleep(0.3);
        return true;
    }
    ~Broker() {
        // Disconnecting lets the library's thread finish, and loop_stop waits for it. After that
        // no callback can touch this object, and the client can be destroyed. The broker process
        // ends last.
        if (sub) {
            mosquitto_disconnect(sub);
            mosquitto_loop_stop(sub, false);
            mosquitto_destroy(sub);
        }
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// --- The run's configuration: the demo's, with the sensors on the run's lines.
void SetSensorKey(std::string& cfg, int n, const std::string& key, const std::string& value) {
    // The first group runs from the sensor's heading to the key. It cannot cross another "[", so a
    // key missing from this section is not taken from the next sensor's; the text then stays as it
    // was. The match stops before the line ending, which is kept.
    const std::regex re("(\\[Sensor " + std::to_string(n) + "\\][^\\[]*?\\n" + key + " = )[^\\r\\n]*");
    // The group is written with two digits because the value may begin with one: "$1" followed by
    // 1 would read as group 11.
    cfg = std::regex_replace(cfg, re, "$01" + value);
}

std::string StartupFile(const std::map<int, int>& tcpPorts, int serialFrom, const fs::path& dataDir) {
    std::string cfg = ReadAll(fs::path(KX_SOURCE_DIR) / "tools/demo/StartupFile.cfg");
    for (int n = 1; n <= 8; ++n) {
        // A sensor with an entry in the port map is a TCP sensor, and the others are serial.
        if (tcpPorts.count(n)) {
            SetSensorKey(cfg, n, "Communication Protocol", "1");
            SetSensorKey(cfg, n, "IP Address", "\"127.0.0.1\"");
            SetSensorKey(cfg, n, "Port Number", "\"" + std::to_string(tcpPorts.at(n)) + "\"");
        } else {
            // Serial sensors on COM1.. in the order of the simulator's lines.
            SetSensorKey(cfg, n, "Communication Protocol", "0");
            // In a mixed run serialFrom is 5, so sensor 5 gets port 1 and sensor 8 gets port 4,
            // matching the simulator's --first-com 1.
            SetSensorKey(cfg, n, "Communication Port", std::to_string(n - serialFrom + 1));
        }
    }
    cfg = std::regex_replace(cfg, std::regex("Output Directory = \"data\""),
                             "Output Directory = \"" + dataDir.string() + "\"");
    return cfg;
}

struct FileFigures {
    // lines counts the recorded frames, gapFrames those missing between them. A sequence number of
    // -1 means that no data line was found.
    long lines = 0, gapFrames = 0, firstSeq = -1, lastSeq = -1;
};

// The data lines of a file; DATA10 (the sequence number) found by its column title ("Int 10" on the
// output panel).
FileFigures ReadDataFile(const fs::path& p) {
    FileFigures f;
    std::ifstream in(p, std::ios::binary);
    std::string line;
    int column = -1;
    long last = -1;
    while (std::getline(in, line)) {
        // getline leaves the carriage return of a CR LF ending, which would otherwise stick to the
        // last title or value.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> fields;
        std::size_t at = 0;
        // Empty fields are kept, so a column has the same index in the titles and in the data: two
        // tabs in a row give an empty field between them.
        for (;;) {
            const std::size_t tab = line.find('\t', at);
            fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
            if (tab == std::string::npos) break;
            at = tab + 1;
        }
        // Everything before the title line is skipped. If the titles lack the sequence number, the
        // figures come back empty and RunOnce counts all of this sensor's frames as behind.
        if (column < 0) {
            if (line.rfind("DATE\tTIME\t", 0) != 0) continue;
            for (std::size_t i = 0; i < fields.size(); ++i)
                if (fields[i] == "Int 10" || fields[i] == "DATA10") column = int(i);
            if (column < 0) return f;
            continue;
        }
        // A line cut short before the column is not counted as recorded, so its frame shows up as
        // missing.
        if (int(fields.size()) <= column) continue;
        const long seq = std::atol(fields[std::size_t(column)].c_str()) & 0xFFFF;
        // The distance is taken modulo 65536, so the wrap of the 16-bit number is no loss in
        // itself: 65534 followed by 1 gives 2, the frames 65535 and 0. Consecutive numbers give 0.
        // A gap of 65536 frames or more appears reduced by that multiple.
        if (last >= 0) f.gapFrames += ((seq - last - 1) % 65536 + 65536) % 65536;
        if (f.firstSeq < 0) f.firstSeq = seq;
        last = seq;
        ++f.lines;
    }
    f.lastSeq = last;
    return f;
}

// Reads the simulator's closing statistics, one line per sensor. Lines that do not yield all five
// numbers are ignored.
std::map<int, long> SimMade(const std::string& out) {
    std::map<int, long> made;
    std::istringstream in(out);
    std::string l;
    while (std::getline(in, l)) {
        int n = 0;
        long orders = 0, frames = 0, meas = 0, dropped = 0;
        if (std::sscanf(l.c_str(),
                        "sensor %d: orders received %ld, frames sent %ld (measurements %ld), dropped %ld", &n,
                        &orders, &frames, &meas, &dropped) == 5)
            made[n] = meas + dropped; // every frame made carries the next number, dropped ones too
    }
    return made;
}

// The value of nearest rank, from a sorted copy so that the caller's order stays. Five values at p
// = 0.5 give ceil(2.5) - 1 = 2, the middle one. p must be above 0.
double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(std::ceil(p * double(v.size()))) - 1)];
}

struct Options {
    double seconds = 20, warmup = 3, rate = 1650, ceilingRate = 60000;
    bool heartbeat = true, keep = false;
    std::vector<std::string> runs;
    std::vector<std::pair<std::string, fs::path>> builds;
};

struct RunKind {
    bool window = false, serial = false, fast = false, idle = false, mqtt = false;
    int batchMs = 0;
};

// The run's name alone decides its setup: "mqtt-batch-window" gives a window, a broker and a batch
// of 100. tcp8 has no flag, so a name that matches nothing also runs eight TCP sensors headless.
RunKind KindOf(const std::string& name) {
    RunKind k;
    k.window = name.find("-window") != std::string::npos;
    k.serial = name.rfind("mixed", 0) == 0;
    k.fast = name.rfind("ceiling", 0) == 0;
    k.idle = name.rfind("idle", 0) == 0;
    k.mqtt = name.rfind("mqtt", 0) == 0;
    k.batchMs = name.rfind("mqtt-batch", 0) == 0 ? 100 : 0;
    return k;
}

struct Result {
    bool ok = false;
    // Empty means success. RunOnce derives ok from it at the end, and its early returns leave ok
    // false.
    std::string why;
    // Processor figures are percent of one core, wall is in seconds and reached in frames/s. The
    // counts below are sums over the eight sensors.
    double cpu = 0, xCpu = 0, wall = 0, reached = 0, senderCpu = 0;
    long made = 0, recorded = 0, lost = 0, behind = 0;
    long mqttMessages = 0, mqttReadings = 0;
    double hbP50 = 0, hbP99 = 0, hbMax = 0, hbCpu = 0;
    long beats = 0;
};

// One run of one program: `heartbeat` runs kx_bench_heartbeat instead and takes its gaps.
Result RunOnce(const Options& o, const std::string& name, const fs::path& bin, bool heartbeat, XServer* x) {
    Result r;
    const RunKind k = KindOf(name);
    const fs::path dir =
        fs::temp_directory_path() / ("kx-bench-program-" + std::to_string(::getpid()) + "-" + name +
                                     (heartbeat ? "-hb" : "") + "-" + bin.parent_path().filename().string());
    fs::remove_all(dir);
    fs::create_directories(dir / "data");

    const double rate = k.fast ? o.ceilingRate : o.rate;
    // The order of these locals matters for early returns. Destructors run in reverse, so the
    // program, declared last, ends first, then the broker, then the senders.
    Child sim;
    FastSender fast(8, rate);
    std::map<int, int> ports;
    int serialFrom = 9;
    if (k.fast) {
        // The comma expression stores the reason and returns the result with ok still false. The
        // same form is used for each failure below.
        if (!fast.start()) return r.why = "the fast sender cannot listen", r;
        for (int n = 1; n <= 8; ++n)
            ports[n] = fast.port(n);
    } else {
        const int tcp = k.serial ? 4 : 8;
        // Base port 0 leaves the choice of ports to the simulator. The ones in use are read from
        // its output below.
        std::vector<std::string> argv = {KX_SIM_PROGRAM,
                                         "--tcp",
                                         std::to_string(tcp),
                                         "--tcp-base-port",
                                         "0",
                                         "--rate",
                                         k.idle ? "0.1" : std::to_string(rate)};
        if (k.serial)
            argv.insert(argv.end(), {"--serial", "4", "--serial-cfg", dir.string(), "--first-com", "1"});
        if (!sim.start(argv, dir / "sim.out", dir / "sim.err", BaseEnvironment()))
            return r.why = "kx_sim does not start", r;
        // The port lines are read once "running" has appeared in the output file.
        if (!WaitFor([&] { return sim.out().find("running") != std::string::npos; }, 10))
            return r.why = "kx_sim: " + sim.err(), r;
        std::regex port(R"(sensor (\d): tcp 127\.0\.0\.1:(\d+))");
        const std::string out = sim.out();
        // A line such as "sensor 3: tcp" with port 40123 sets ports[3] to 40123. In a mixed run
        // the serial sensors give no match, and so StartupFile treats them as serial.
        for (std::sregex_iterator it(out.begin(), out.end(), port), end; it != end; ++it)
            ports[std::stoi((*it)[1])] = std::stoi((*it)[2]);
        serialFrom = tcp + 1;
    }
    std::ofstream(dir / "StartupFile.cfg", std::ios::binary) << StartupFile(ports, serialFrom, dir / "data");

    Broker broker;
    if (k.mqtt) {
        if (!broker.start(dir)) return r.why = "mosquitto does not start", r;
        std::ofstream(dir / "MqttSettings.cfg", std::ios::binary)
            << "[MQTT]\r\nEnabled = 1\r\nHost = \"127.0.0.1\"\r\nPort = " << broker.port
            << "\r\nTopic prefix = \"bench\"\r\nStation = \"s1\"\r\n"
            << (k.batchMs > 0 ? "Batch = " + std::to_string(k.batchMs) + "\r\n" : std::string());
    }

    std::vector<std::string> env = BaseEnvironment();
    if (k.window) {
        env.push_back("DISPLAY=" + x->display());
    }
    const fs::path hbFile = dir / "heartbeat.txt";
    if (heartbeat) env.push_back("KX_BENCH_HEARTBEAT_OUT=" + hbFile.string());
    const fs::path program = bin / (heartbeat ? "kx_bench_heartbeat" : "KalorixMonitoring");
    std::vector<std::string> argv = {program.string(), "--record", "--settings-dir", dir.string()};
    if (!k.window) argv.push_back("--headless");
    Child prog;
    if (!prog.start(argv, dir / "program.out", dir / "program.err", env, dir))
        return r.why = "cannot start " + program.string(), r;
    // The wait also ends when the program exits, so a failed start is reported without the full 40
    // s. The second check catches that case, as well as a program that began recording and then
    // ended.
    if (!WaitFor([&] { return prog.err().find("recording to:") != std::string::npos || !prog.running(); },
                 40) ||
        !prog.running())
        return r.why = "the program did not start recording: " + prog.err(), r;

    Sleep(o.warmup);
    // Time and processor use are read in the same order at both ends of the interval, so the time
    // the reading takes largely cancels out. The fast sender is a thread of this process, hence
    // its processor use is read from the benchmark's own pid.
    const double t0 = Now(), cpu0 = CpuOf(prog.pid()), x0 = k.window ? CpuOf(x->pid()) : 0,
                 s0 = k.fast ? CpuOf(::getpid()) : CpuOf(sim.pid());
    Sleep(o.seconds);
    const double t1 = Now(), cpu1 = CpuOf(prog.pid()), x1 = k.window ? CpuOf(x->pid()) : 0,
                 s1 = k.fast ? CpuOf(::getpid()) : CpuOf(sim.pid());
    r.senderCpu = 100.0 * (s1 - s0) / (t1 - t0);
    r.wall = t1 - t0;
    r.cpu = 100.0 * (cpu1 - cpu0) / r.wall;
    r.xCpu = 100.0 * (x1 - x0) / r.wall;
    if (k.fast) r.reached = fast.reached(t0, t1);

    // The program ends while the sensors are still sending, so some frames made may not be in the
    // files; they are counted as behind. A bad exit status is noted, but the figures are still
    // collected.
    const int status = prog.kill(SIGTERM, 30);
    if (status != 0) r.why = "the program ended with " + std::to_string(status) + ": " + prog.err();
    std::map<int, long> made;
    if (k.fast) {
        // The thread has to be joined before its frame counts are read.
        fast.stop();
        for (int n = 1; n <= 8; ++n)
            made[n] = fast.made(n);
    } else {
        // kill returns after the simulator has ended, or after its timeout, so the statistics are
        // read from the finished output.
        sim.kill(SIGINT, 10);
        made = SimMade(sim.out());
    }
    if (k.mqtt) {
        long last = -1;
        // The subscriber may still be receiving what the broker has queued. Counting is taken as
        // finished when the number has not changed for half a second; the start value -1 forces at
        // least one such pause.
        while (broker.readings.load() != last) {
            last = broker.readings.load();
            Sleep(0.5);
        }
        r.mqttMessages = broker.messages.load();
        r.mqttReadings = broker.readings.load();
    }
    for (int n = 1; n <= 8; ++n) {
        const FileFigures f =
            ReadDataFile(dir / "data" / ("Batch A_Demo sensor " + std::to_string(n) + ".dat"));
        // The senders number from 1, so a first recorded number of 5 means 4 frames lost before
        // it. A file without data gives 0.
        const long head = f.firstSeq > 0 ? f.firstSeq - 1 : 0;
        // The last recorded frame's number, unwrapped: frames before it are recorded or lost.
        const long last = head + f.lines + f.gapFrames;
        // Each frame made is recorded, lost or behind. With 105 made, a first number of 3, 90
        // lines and 8 missing between them, head is 2 and last is 100: 10 are lost and 5 behind.
        r.made += made[n];
        r.recorded += f.lines;
        r.lost += head + f.gapFrames;
        r.behind += made[n] - last;
    }
    if (heartbeat) {
        std::ifstream in(hbFile);
        std::vector<double> gaps;
        double at = 0, gap = 0;
        // The file covers all of the recording. Only gaps that ended within the measured interval
        // count, which leaves out the start, the warm-up and the shutdown.
        while (in >> at >> gap)
            if (at >= t0 && at <= t1) gaps.push_back(gap);
        r.beats = long(gaps.size());
        // The nominal 10 ms is taken off, so a gap of 10.3 ms counts as 0.3 ms late.
        r.hbP50 = Percentile(gaps, 0.50) - 10.0;
        r.hbP99 = Percentile(gaps, 0.99) - 10.0;
        r.hbMax = gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end()) - 10.0;
        r.hbCpu = r.cpu;
    }
    r.ok = r.why.empty();
    if (o.keep)
        std::printf("  (run directory kept: %s)\n", dir.c_str());
    else
        fs::remove_all(dir);
    return r;
}

// Prints one line for a run and build. hb is null when heartbeat runs are switched off; otherwise
// its own lost frames and failure are shown apart from those of the plain run.
void Print(const std::string& run, const std::string& build, const Result& m, const Result* hb) {
    const RunKind k = KindOf(run);
    std::printf("%-20s %-8s CPU %5.1f %%", run.c_str(), build.c_str(), m.cpu);
    if (k.window) std::printf("  X %5.1f %%", m.xCpu);
    std::printf("  frames %9ld lost %ld behind %ld", m.made, m.lost, m.behind);
    if (k.fast) std::printf("  reached %.0f/s", m.reached);
    std::printf("  (sender %.0f %%)", m.senderCpu);
    if (k.mqtt) std::printf("  MQTT %ld msgs %ld readings", m.mqttMessages, m.mqttReadings);
    if (hb)
        std::printf("  | heartbeat p50 %.2f p99 %.2f max %.2f ms (%ld beats, CPU %.1f %%, lost %ld)",
                    hb->hbP50, hb->hbP99, hb->hbMax, hb->beats, hb->hbCpu, hb->lost);
    if (!m.ok) std::printf("  FAILED: %s", m.why.c_str());
    if (hb && !hb->ok) std::printf("  HEARTBEAT RUN FAILED: %s", hb->why.c_str());
    std::printf("\n");
    // Runs take long, so each line is pushed out at once, also when the output goes to a file or a
    // pipe.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    // A write to a connection whose other side has closed then returns an error instead of ending
    // the benchmark.
    std::signal(SIGPIPE, SIG_IGN);
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the following argument as the option's value and steps over it. At the end of the
        // list it gives an empty string, which atof turns into 0.
        auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (a == "--seconds")
            o.seconds = std::atof(next().c_str());
        else if (a == "--warmup")
            o.warmup = std::atof(next().c_str());
        else if (a == "--rate")
            o.rate = std::atof(next().c_str());
        else if (a == "--ceiling-rate")
            o.ceilingRate = std::atof(next().c_str());
        else if (a == "--no-heartbeat")
            o.heartbeat = false;
        else if (a == "--keep")
            o.keep = true;
        else if (a == "--runs") {
            std::stringstream ss(next());
            std::string r;
            while (std::getline(ss, r, ','))
                o.runs.push_back(r);
        } else if (a.find('=') != std::string::npos) {
            // Split at the first "=", so the path may contain more of them. It is made absolute
            // because the program is started in its run directory.
            o.builds.emplace_back(a.substr(0, a.find('=')), fs::absolute(a.substr(a.find('=') + 1)));
        } else {
            std::fprintf(stderr,
                         "usage: kx_bench_program [--seconds S] [--warmup W] [--rate R] [--ceiling-rate R] "
                         "[--runs LIST] [--no-heartbeat] [--keep] NAME=BINDIR...\n");
            return 2;
        }
    }
    if (o.builds.empty()) {
        std::fprintf(stderr, "kx_bench_program: give at least one NAME=BINDIR\n");
        return 2;
    }
    if (o.runs.empty())
        o.runs = {"tcp8-window",   "tcp8-headless",       "mixed-window",     "mixed-headless",
                  "mqtt-headless", "mqtt-batch-headless", "ceiling-headless", "ceiling-window"};
    const fs::path xdir = fs::temp_directory_path() / ("kx-bench-program-x-" + std::to_string(::getpid()));
    fs::create_directories(xdir);
    // One server serves all runs and is started even when every run is headless, so Xvfb has to be
    // installed in any case.
    XServer x;
    if (!x.start(xdir)) {
        std::fprintf(stderr, "kx_bench_program: Xvfb does not start\n");
        return 1;
    }
    std::printf(
        "kx_bench_program: %.0f s measured after %.0f s of recording; line rate %.0f frames/s per sensor, "
        "ceiling %.0f; X server %s\n",
        o.seconds, o.warmup, o.rate, o.ceilingRate, x.display().c_str());
    // The builds take turns within each run, so the figures to be compared are measured close
    // together in time.
    for (const std::string& run : o.runs) {
        for (const auto& [name, bin] : o.builds) {
            // The plain run supplies the processor and frame figures, free of the heartbeat
            // timer's own cost.
            const Result m = RunOnce(o, run, bin, false, &x);
            Result hb;
            if (o.heartbeat) hb = RunOnce(o, run, bin, true, &x);
            Print(run, name, m, o.heartbeat ? &hb : nullptr);
        }
    }
    fs::remove_all(xdir);
    return 0;
}
