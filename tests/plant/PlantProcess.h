// Child processes for the plant tests: the program, the sensor simulator and a Mosquitto broker,
// each with its output in a file, and a subscriber that collects what a broker delivers.
#pragma once

#include "tests/common/Loopback.h"

#include <mosquitto.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace plantest {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void WriteFile(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

inline fs::path MakeTempDir(const std::string& tag) {
    fs::path dir = fs::temp_directory_path() / ("kx-plant-" + tag + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Waits for `done` with a real-time deadline; false when it did not come.
inline bool WaitFor(const std::function<bool()>& done, double seconds = 15.0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A port on 127.0.0.1 that is free now.
inline int FreePort() {
    return kxtest::FreeLoopbackPort();
}

// One child process; stdout and stderr go to files. Killed (SIGKILL) if still running at the end.
class Child {
  public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // `cwd`: the child's working directory (empty: this process's).
    bool start(const std::vector<std::string>& argv, const fs::path& out, const fs::path& err,
               const std::vector<std::string>& env = {}, const fs::path& cwd = {}) {
        out_ = out;
        err_ = err;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<std::string> envStrings;
        // `env` replaces what the test's own environment has under the same names.
        auto overridden = [&env](const std::string& v) {
            for (const auto& o : env)
                if (v.compare(0, o.find('=') + 1, o, 0, o.find('=') + 1) == 0) return true;
            return false;
        };
        for (char** e = environ; *e; ++e) {
            std::string v(*e);
            if (v.rfind("DISPLAY=", 0) == 0 || v.rfind("WAYLAND_DISPLAY=", 0) == 0 || overridden(v)) continue;
            envStrings.push_back(v);
        }
        for (const auto& v : env)
            envStrings.push_back(v);
        std::vector<char*> envp;
        for (auto& v : envStrings)
            envp.push_back(v.data());
        envp.push_back(nullptr);
        const int rc = ::posix_spawn(&pid_, argv[0].c_str(), &fa, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        exited_ = false;
        return rc == 0;
    }

    void signal(int sig) const {
        if (pid_ > 0 && !exited_) ::kill(pid_, sig);
    }
    // The exit status, or -1000 - signal when killed by one, or -1 when it did not end in time.
    int wait(double seconds = 15.0) {
        if (exited_) return status_;
        int st = 0;
        const bool ended = WaitFor([&] { return ::waitpid(pid_, &st, WNOHANG) == pid_; }, seconds);
        if (!ended) return -1;
        exited_ = true;
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1000 - WTERMSIG(st);
        return status_;
    }
    bool running() {
        if (exited_) return false;
        int st = 0;
        if (::waitpid(pid_, &st, WNOHANG) == pid_) {
            exited_ = true;
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1000 - WTERMSIG(st);
        }
        return !exited_;
    }
    std::string out() const { return ReadFile(out_); }
    std::string err() const { return ReadFile(err_); }

  private:
    pid_t pid_ = -1;
    bool exited_ = true;
    int status_ = 0;
    fs::path out_, err_;
};

// Collects the messages a broker delivers on `topic` (QoS 1). A fixed client id with a persistent
// session: what comes while it is away (the broker restarting) is delivered when it is back.
class Subscriber {
  public:
    struct Message {
        std::string topic, payload;
    };

    Subscriber(int port, std::string topic, std::string id) : port_(port), topic_(std::move(topic)) {
        mosquitto_lib_init();
        m_ = mosquitto_new(id.c_str(), false, this);
        mosquitto_connect_callback_set(m_, [](mosquitto* m, void* self, int rc) {
            auto* s = static_cast<Subscriber*>(self);
            if (rc == 0) mosquitto_subscribe(m, nullptr, s->topic_.c_str(), 1);
        });
        mosquitto_subscribe_callback_set(m_, [](mosquitto*, void* self, int, int, const int*) {
            auto* s = static_cast<Subscriber*>(self);
            std::lock_guard lock(s->mutex_);
            ++s->subscribed_;
        });
        mosquitto_message_callback_set(m_, [](mosquitto*, void* self, const mosquitto_message* msg) {
            auto* s = static_cast<Subscriber*>(self);
            std::lock_guard lock(s->mutex_);
            s->messages_.push_back({msg->topic, std::string(static_cast<const char*>(msg->payload),
                                                            std::size_t(msg->payloadlen))});
        });
        mosquitto_reconnect_delay_set(m_, 1, 1, false);
        mosquitto_loop_start(m_);
        mosquitto_connect_async(m_, "127.0.0.1", port_, 10);
    }
    ~Subscriber() {
        mosquitto_disconnect(m_);
        mosquitto_loop_stop(m_, false);
        mosquitto_destroy(m_);
    }
    bool waitSubscribed(int times = 1) {
        return WaitFor([&] {
            std::lock_guard lock(mutex_);
            return subscribed_ >= times;
        });
    }
    std::vector<Message> messages() {
        std::lock_guard lock(mutex_);
        return messages_;
    }

  private:
    mosquitto* m_ = nullptr;
    int port_;
    std::string topic_;
    std::mutex mutex_;
    std::vector<Message> messages_;
    int subscribed_ = 0;
};

} // namespace plantest
