// The started program recording from simulated sensors: the sensor simulator runs in-process on
// the same event loop, the configuration is set on the panels as a user would leave it, and runs
// are started through the real data-recording menu.
#pragma once

#include "tests/common/AppFixture.h"
#include "tests/common/CrLfLines.h"

#include "engine/Rs232.h"
#include "recording/RunControl.h"
#include "tools/sim/SimLines.h"

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace kxtest {

// Sensors of the simulator come first over TCP, then over pseudo-terminals on COM kFirstCom...
inline constexpr int kFirstCom = 11;
inline constexpr int kFrameSize = 8 + 48;
// Real seconds a whole run may take in these tests.
inline constexpr double kRunSeconds = 3 * kWaitSeconds;

inline std::vector<std::string> SplitFields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (;;) {
        std::size_t tab = line.find('\t', at);
        fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
        if (tab == std::string::npos) break;
        at = tab + 1;
    }
    return fields;
}

class RecordingTest : public AppTest {
  protected:
    std::unique_ptr<kxsim::Simulator> sim;
    std::filesystem::path out;

    void SetUp() override {
        AppTest::SetUp();
        ASSERT_EQ(Start(), 0);
        rte::SetClock(&clock);
        // Time moves at every reading of the clock, so a wait for a silent sensor runs out after
        // a bounded number of passes; an answer from the simulator comes within a few.
        clock.autoAdvance = 0.001;
        out = dir / "out";
        std::filesystem::create_directories(out);
        ui::PanelHandles& a = ui::Panels();
        rte::SetCtrlVal(a.OUTPUTP, ui::OUTPUTP_SAVEDATA, 1);
        rte::SetCtrlVal(a.OUTPUTP, ui::OUTPUTP_OUTDIR, out.string());
        rte::SetCtrlVal(a.OUTPUTP, ui::OUTPUTP_FILEEXT, "dat");
        rte::SetCtrlVal(a.OUTPUTP, ui::OUTPUTP_FILEAUTO, 1);
        rte::SetCtrlVal(a.OUTPUTP, ui::OUTPUTP_FILEMANUAL, 0);
        // DATA1 (a*) and the simulator's sequence number DATA10 and sensor number DATA14.
        SelectColumns({1, 10, 14});
        // The test's own ticks pace interval runs: the real timer would tick only after an hour.
        SetRecording(0, 5, 3600);
    }

    void TearDown() override {
        sim.reset();
        AppTest::TearDown();
    }

    // A simulator with `tcp` sensors over TCP and `serial` over pseudo-terminals; program sensor n
    // is simulator sensor n, enabled and pointed at it. False (and a test failure) if it cannot start.
    bool StartSim(int tcp, int serial, double rateHz = 20.0, std::map<int, kxsim::SensorFaults> faults = {}) {
        kxsim::SimulatorOptions o;
        o.tcpCount = tcp;
        o.tcpBasePort = 0;
        o.serialCount = serial;
        o.autosendRateHz = rateHz;
        o.faults = std::move(faults);
        sim = std::make_unique<kxsim::Simulator>(o);
        QString error;
        if (!sim->start(&error)) {
            ADD_FAILURE() << error.toStdString();
            return false;
        }
        if (serial > 0 &&
            !sim->writeSerialPortsCfg(QString::fromStdString(dir.string()), kFirstCom, &error)) {
            ADD_FAILURE() << error.toStdString();
            return false;
        }
        for (int n = 1; n <= tcp + serial; ++n) {
            SetName(n, "Sensor " + std::to_string(n));
            if (sim->isSerial(n))
                UseSerial(n, kFirstCom + n - tcp - 1);
            else
                UseTcp(n, sim->tcpPort(n));
        }
        return true;
    }

    int Group(int n) { return ui::Panels().SENSGROUPP[std::size_t(n - 1)]; }

    // Sensor n enabled, over TCP to 127.0.0.1:port, named "Sensor n" on its display panel.
    void UseTcp(int n, int port) {
        rte::SetCtrlVal(Group(n), ui::SENSGROUPP_ENABLE, 1);
        rte::SetCtrlVal(Group(n), ui::SENSGROUPP_PROTOCOL, static_cast<unsigned short>(1));
        rte::SetCtrlVal(Group(n), ui::SENSGROUPP_IPADDRESS, "127.0.0.1");
        rte::SetCtrlVal(Group(n), ui::SENSGROUPP_PORTNUMBER, std::to_string(port));
    }

    void UseSerial(int n, int comPort) {
        rte::SetCtrlVal(Group(n), ui::SENSGROUPP_ENABLE, 1);
        rte::SetCtrlVal(Group(n), ui::SENSGROUPP_PROTOCOL, static_cast<unsigned short>(0));
        rte::SetCtrlVal(Group(n), ui::SENSGROUPP_COMPORT, static_cast<unsigned short>(comPort));
        rte::SetCtrlVal(Group(n), ui::SENSGROUPP_BAUDRATE, static_cast<unsigned short>(7));
    }

    void SetName(int n, const std::string& name) {
        rte::SetCtrlVal(ui::Panels().PAGEPC4[std::size_t(n - 1)], ui::PAGEPC4_NAME, name);
    }

    void SetRecording(int mode, int count, int interval) {
        ui::PanelHandles& a = ui::Panels();
        rte::SetCtrlVal(a.RECCONFP, ui::RECCONFP_MODE, static_cast<unsigned short>(mode));
        rte::SetCtrlVal(a.RECCONFP, ui::RECCONFP_COUNT, static_cast<unsigned short>(count));
        rte::SetCtrlVal(a.RECCONFP, ui::RECCONFP_INTERVAL, static_cast<unsigned short>(interval));
    }

    void SelectColumns(std::initializer_list<int> columns) {
        for (int j = 1; j <= 16; ++j)
            rte::SetCtrlVal(ui::Panels().OUTPUTP, ui::OUTPUTP_SAVEDATA1 + j - 1, 0);
        for (int j : columns)
            rte::SetCtrlVal(ui::Panels().OUTPUTP, ui::OUTPUTP_SAVEDATA1 + j - 1, 1);
    }

    // The file of sensor n under automatic naming without parameters.
    std::filesystem::path FileOf(int n) { return out / ("_Sensor " + std::to_string(n) + ".dat"); }

    // The data lines of a file (after the line of column titles).
    std::vector<std::string> DataLines(const std::filesystem::path& p) {
        std::vector<std::string> lines = SplitLines(ReadFile(p));
        std::size_t i = 0;
        while (i < lines.size() && lines[i].rfind("DATE\tTIME\t", 0) != 0)
            ++i;
        if (i == lines.size()) return {};
        return {lines.begin() + std::ptrdiff_t(i + 1), lines.end()};
    }

    bool Enabled(int n) { return config::Copies().sensor[std::size_t(n - 1)].enabled == 1; }
    com232::SensorLink& slot(int n) { return com232::Links().slots[std::size_t(n)]; }

    // The enabled sensors whose whole reply to the last broadcast is not in yet (" sensor 2 (20 of
    // 56 bytes)" ...); empty when every reply is in.
    std::string RepliesMissing() {
        std::string missing;
        for (int n = 1; n <= 8; ++n) {
            if (!Enabled(n)) continue;
            const com232::SensorLink& l = slot(n);
            int have = l.rxBuffer.count() + (l.protocol == 1 ? 0 : rte::GetInQLen(l.comPort));
            if (have < kFrameSize)
                missing += " sensor " + std::to_string(n) + " (" + std::to_string(have) + " of " +
                           std::to_string(kFrameSize) + " bytes)";
        }
        return missing;
    }

    void Tick() {
        recording::CBF_TimerSlowDown(ui::Panels().MAINP, ui::MAINP_TIMER, rte::EVENT_TIMER_TICK, nullptr, 0,
                                     0);
    }

    // Paces interval runs: whenever a cycle waits and every reply is in, `beforeTick` runs (the
    // cycle's number, counted from 1) and then the tick comes, unless `beforeTick` says false.
    // A cycle whose replies are not all in within a few seconds of real time fails the test, naming
    // the sensors it waited for, and the run is stopped.
    void TickWhenRepliesIn(std::function<bool(int cycle)> beforeTick = {}) {
        auto waiting = std::make_shared<int>(-1); // the cycle waiting for its replies
        auto deadline = std::make_shared<Deadline>();
        rte::testing::Repeat(1, [this, beforeTick, waiting, deadline] {
            recording::RunState& r = recording::Run();
            if (!r.loopRunning || r.waitForTick != 1 || r.recordingPaused != 0) {
                *waiting = -1;
                return true;
            }
            const std::string missing = RepliesMissing();
            if (missing.empty()) {
                *waiting = -1;
                bool tick = beforeTick ? beforeTick(r.cycleCounter + 1) : true;
                if (tick && r.waitForTick == 1) Tick();
                return true;
            }
            if (*waiting != r.cycleCounter) {
                *waiting = r.cycleCounter;
                deadline->Restart();
            } else if (deadline->Passed()) {
                ADD_FAILURE() << "cycle " << r.cycleCounter + 1 << " waited " << deadline->seconds()
                              << " s of real time for the replies of" << missing;
                GiveUpRun();
                return false;
            }
            return true;
        });
    }

    // Runs `fn` once from the event loop when `when` holds; fails, naming `what`, and stops a run
    // that is going on, when it does not come to hold within a few seconds of real time.
    void When(const std::string& what, std::function<bool()> when, std::function<void()> fn) {
        const Deadline deadline;
        rte::testing::Repeat(1, [this, what, deadline, when, fn] {
            if (!when()) {
                if (!deadline.Passed()) return true;
                ADD_FAILURE() << "waited " << deadline.seconds() << " s of real time for " << what;
                GiveUpRun();
                return false;
            }
            fn();
            return false;
        });
    }

    int Choose(int item) { return rte::testing::UserChooseMenuItem(ui::Panels().menuBar, item); }
    // Starts a run; returns when it has ended. Every run of these tests ends within seconds: one
    // still going after kRunSeconds of real time fails the test and is stopped.
    int RunRecording() {
        Watchdog watchdog("the recording run to end", kRunSeconds, [this] { GiveUpRun(); });
        return Choose(ui::MENU_DATAREC_START);
    }

    int Dimmed(int item) {
        int d = -1;
        rte::GetMenuBarAttribute(ui::Panels().menuBar, item, rte::ATTR_DIMMED, &d);
        return d;
    }

    // Runs the event loop until `pred` holds; fails after a few seconds of real time.
    template <class Pred> testing::AssertionResult PumpUntil(Pred pred) { return PumpEventsUntil(pred); }

    const kxsim::SensorCounts& Counts(int n) { return sim->sensor(n)->counts(); }
};

} // namespace kxtest
