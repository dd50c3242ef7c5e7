// A program directory of its own for each test: the real panel files copied into a fresh
// temporary directory, a scripted dialog host, and the program's state from zero.
#pragma once

#include "app/AppState.h"
#include "app/WinMain.h"
#include "engine/Clock.h"
#include "engine/Dialogs.h"
#include "engine/Engine.h"
#include "engine/TestSupport.h"
#include "base/PanelIds.h"
#include "tests/common/ProgramDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace kxtest {

inline std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void WriteFile(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Every wait in these tests ends: after this much real time the test fails, saying what it waited
// for, instead of hanging until the test runner gives up.
inline constexpr double kWaitSeconds = 10.0;

// A real-time limit for one wait.
class Deadline {
  public:
    explicit Deadline(double seconds = kWaitSeconds) : seconds_(seconds) { Restart(); }
    void Restart() {
        end_ = std::chrono::steady_clock::now() +
               std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                   std::chrono::duration<double>(seconds_));
    }
    bool Passed() const { return std::chrono::steady_clock::now() > end_; }
    double seconds() const { return seconds_; }

  private:
    double seconds_;
    std::chrono::steady_clock::time_point end_;
};

// Runs the event loop until `pred` holds, for `seconds` of real time at most.
template <class Pred> testing::AssertionResult PumpEventsUntil(Pred pred, double seconds = kWaitSeconds) {
    const Deadline deadline(seconds);
    while (!pred()) {
        if (deadline.Passed())
            return ::testing::AssertionFailure() << "still not so after " << seconds << " s of real time";
        rte::ProcessSystemEvents();
    }
    return ::testing::AssertionSuccess();
}

// Guards a wait that the program itself does (a recording run, the event loop) while the test acts
// from inside it. If the wait has not ended after `seconds` of real time, the test fails naming
// `what`, and `giveUp` is called from the event loop to end it; should even that not end it within
// a few seconds more, the test program stops with the same message.
class Watchdog {
  public:
    Watchdog(std::string what, double seconds, std::function<void()> giveUp)
        : state_(std::make_shared<State>()) {
        state_->what = std::move(what);
        auto state = state_;
        const Deadline deadline(seconds);
        rte::testing::Repeat(10, [state, deadline, giveUp = std::move(giveUp)] {
            if (state->ended()) return false;
            if (!deadline.Passed()) return true;
            ADD_FAILURE() << "still waiting after " << deadline.seconds() << " s of real time for "
                          << state->what;
            if (giveUp) giveUp();
            return false;
        });
        const auto hardEnd = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds + 5.0);
        thread_ = std::thread([state, hardEnd] {
            std::unique_lock lock(state->m);
            if (state->cv.wait_until(lock, hardEnd, [&] { return state->done; })) return;
            std::fprintf(stderr, "FAILED: still waiting, and not to be stopped, for %s\n",
                         state->what.c_str());
            std::fflush(stderr);
            std::_Exit(1);
        });
    }
    ~Watchdog() {
        {
            std::lock_guard lock(state_->m);
            state_->done = true;
        }
        state_->cv.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

  private:
    struct State {
        std::string what;
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        bool ended() {
            std::lock_guard lock(m);
            return done;
        }
    };
    std::shared_ptr<State> state_;
    std::thread thread_;
};

class AppTest : public ::testing::Test {
  protected:
    std::filesystem::path dir;
    rte::ScriptedDialogHost dialogs;
    rte::FakeClock clock;

    void SetUp() override {
        dir = MakeProgramDir("app", KX_PANEL_DIR);
        ASSERT_FALSE(dir.empty());
        ASSERT_EQ(rte::InitEngine(0, nullptr), 1);
        rte::SetProjectDir(dir.string());
        ResetAppState();
        rte::SetDialogHost(&dialogs);
    }

    void TearDown() override {
        rte::CloseEngine();
        rte::SetDialogHost(nullptr);
        rte::SetClock(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // Starts the program in the test's directory; 0 on success.
    int Start() {
        int r = core::StartUp(0, nullptr);
        rte::testing::ProcessPending();
        return r;
    }

    // Ends a recording run as Stop does: the way out of a wait that failed.
    void GiveUpRun() {
        recording::Run().recordingPaused = 0;
        recording::Run().recordingActive = 0;
    }

    // The program's event loop, for `seconds` of real time at most.
    int RunUserInterface(const std::string& waitingFor, double seconds = 2 * kWaitSeconds) {
        Watchdog watchdog("the event loop to end: " + waitingFor, seconds, [this] {
            GiveUpRun();
            rte::QuitUserInterface(-1);
        });
        return rte::RunUserInterface();
    }
};

} // namespace kxtest
