// Recording runs under load, measured end to end: the program (engine offscreen, the real panel
// files, the real data-recording menu) records from the sensor simulator kx_sim, which runs as a
// separate process, and the output files are read back afterwards.
//
//   kx_bench_recording triggered-tcp [seconds=60] [rate=1650]
//   kx_bench_recording triggered-pty [seconds=60] [rate=1650]
//   kx_bench_recording interval      [seconds=120] [sample ms=1]
//   kx_bench_recording triggered-tcp-mqtt [seconds=60] [rate=1650]
//   kx_bench_recording triggered-tcp-dropout [seconds=60] [rate=1650]
//
// Triggered: 8 sensors in autosend at `rate` frames/s each. Reports per sensor the measurement
// frames the simulator sent, the lines recorded, frames missing inside the file (gaps in the
// simulator's sequence number DATA10) and frames sent but not yet recorded when the run stopped;
// the program's processor use; and the lateness of a 10 ms heartbeat timer on the program's event
// loop during the run.
// triggered-tcp-mqtt: the same, publishing every measurement to a Mosquitto broker started on a
// free loopback port, with a subscriber counting what the broker delivers.
// triggered-tcp-dropout: the same over TCP, with sensor 1 dropping its connection every 10 s (its
// simulator refuses connections for 1 s, then takes the program's reconnection): frames lost on
// sensor 1 outside its gaps (the simulator makes no frame while it is down), on the others, and the
// heartbeat's lateness while sensor 1 is being reconnected.
// Interval: 8 TCP sensors, record time interval 1 s, mode 1 for `seconds`. Reports the program's
// processor use and the cycle period, from the file's time stamps and from the loop itself.
#include "base/SensorCount.h"
#include "app/WinMain.h"
#include "engine/Engine.h"
#include "engine/TestSupport.h"
#include "plant/Plant.h"
#include "recording/RecordingState.h"
#include "sensors/Supervision.h"
#include "sensors/SupervisionState.h"
#include "tests/common/Loopback.h"
#include "base/PanelIds.h"
#include "base/Panels.h"
#include "tests/common/ProgramDir.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <mosquitto.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// The simulator as a child process, its standard output read line by line.
class SimProcess {
  public:
    bool Start(const std::vector<std::string>& args) {
        int fds[2];
        if (pipe(fds) != 0) return false;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        std::vector<char*> argv;
        std::string prog = KX_SIM_PROGRAM;
        argv.push_back(prog.data());
        std::vector<std::string> copy = args;
        for (auto& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int rc = posix_spawn(&pid_, prog.c_str(), &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        out_ = fds[0];
        return rc == 0;
    }

    // The next line, waiting at most `seconds`; false at the end or after the wait.
    bool Line(std::string* line, double seconds = 10.0) {
        auto t0 = Clock::now();
        for (;;) {
            std::size_t nl = buf_.find('\n');
            if (nl != std::string::npos) {
                *line = buf_.substr(0, nl);
                buf_.erase(0, nl + 1);
                return true;
            }
            int left = int(1000.0 * (seconds - Since(t0)));
            if (left <= 0) return false;
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, left) <= 0) return false;
            char b[4096];
            ssize_t n = read(out_, b, sizeof b);
            if (n <= 0) return false;
            buf_.append(b, std::size_t(n));
        }
    }

    // Processor seconds the child has used so far.
    double Cpu() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
        std::string s((std::istreambuf_iterator<char>(in)), {});
        std::size_t close = s.rfind(')');
        if (close == std::string::npos) return 0;
        std::istringstream f(s.substr(close + 2));
        std::string skip;
        for (int i = 3; i < 14; ++i)
            f >> skip;
        double ut = 0, st = 0;
        f >> ut >> st;
        return (ut + st) / double(sysconf(_SC_CLK_TCK));
    }

    // Stops the child and collects the rest of what it prints.
    std::vector<std::string> Stop() {
        std::vector<std::string> rest;
        if (pid_ <= 0) return rest;
        kill(pid_, SIGINT);
        std::string l;
        while (Line(&l, 10.0))
            rest.push_back(l);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        close(out_);
        return rest;
    }

    ~SimProcess() {
        if (pid_ > 0) Stop();
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buf_;
};

struct SimCounts {
    long measurements = 0, dropped = 0;
};

std::map<int, SimCounts> ParseCounts(const std::vector<std::string>& lines) {
    std::map<int, SimCounts> c;
    for (const std::string& l : lines) {
        int n = 0;
        long orders = 0, frames = 0, meas = 0, dropped = 0;
        if (std::sscanf(l.c_str(),
                        "sensor %d: orders received %ld, frames sent %ld (measurements %ld), dropped %ld", &n,
                        &orders, &frames, &meas, &dropped) == 5)
            c[n] = {meas, dropped};
    }
    return c;
}

struct FileFigures {
    long lines = 0;
    long gapFrames = 0; // frames missing between recorded lines
    long firstSeq = -1, lastSeq = -1;
    std::vector<int> seconds; // time stamps, seconds of the day
};

FileFigures ReadFile(const fs::path& p) {
    FileFigures f;
    std::ifstream in(p, std::ios::binary);
    std::string line;
    bool data = false;
    long last = -1;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!data) {
            data = line.rfind("DATE\tTIME\t", 0) == 0;
            continue;
        }
        std::vector<std::string> fields;
        std::stringstream ss(line);
        std::string field;
        while (std::getline(ss, field, '\t'))
            fields.push_back(field);
        if (fields.size() < 7) continue;
        int h = 0, m = 0, s = 0;
        std::sscanf(fields[1].c_str(), "%d:%d:%d", &h, &m, &s);
        f.seconds.push_back(h * 3600 + m * 60 + s);
        // DATA10 (after DATA1, DATA2, DATA3, DATA7) is the simulator's sequence number, written as a
        // signed 16-bit value.
        long seq = std::atol(fields[6].c_str()) & 0xFFFF;
        if (last >= 0) f.gapFrames += ((seq - last - 1) % 65536 + 65536) % 65536;
        if (f.firstSeq < 0) f.firstSeq = seq;
        last = seq;
        ++f.lines;
    }
    f.lastSeq = last;
    return f;
}

// A broker on a free loopback port and a subscriber that counts the measurements it delivers.
struct Broker {
    pid_t pid = -1;
    int port = 0;
    mosquitto* sub = nullptr;
    std::atomic<long> delivered{0};

    bool Start(const fs::path& dir) {
        port = kxtest::FreeLoopbackPort();
        const std::string conf = (dir / "mosquitto.conf").string();
        std::ofstream(conf) << "listener " << port << " 127.0.0.1\nallow_anonymous true\nuser root\n"
                            << "max_queued_messages 0\nlog_dest none\n";
        const char* argv[] = {"mosquitto", "-c", conf.c_str(), nullptr};
        if (posix_spawnp(&pid, "mosquitto", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            return false;
        mosquitto_lib_init();
        sub = mosquitto_new("kx-bench-sub", true, this);
        mosquitto_connect_callback_set(sub, [](mosquitto* m, void*, int rc) {
            if (rc == 0) mosquitto_subscribe(m, nullptr, "bench/+/sensor/#", 1);
        });
        mosquitto_message_callback_set(sub, [](mosquitto*, void* self, const mosquitto_message*) {
            ++static_cast<Broker*>(self)->delivered;
        });
        mosquitto_reconnect_delay_set(sub, 1, 1, false);
        mosquitto_loop_start(sub);
        usleep(300000);
        mosquitto_connect_async(sub, "127.0.0.1", port, 30);
        usleep(300000);
        return true;
    }
    ~Broker() {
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

struct Program {
    fs::path dir;
    fs::path out;

    bool MakeDir() {
        dir = kxtest::MakeProgramDir("bench-rec", KX_PANEL_DIR);
        if (dir.empty()) return false;
        out = dir / "out";
        fs::create_directories(out);
        return true;
    }

    bool Start() {
        if (!rte::InitEngine(0, nullptr)) return false;
        rte::SetProjectDir(dir.string());
        return core::StartUp(0, nullptr) == 0;
    }

    void Configure(bool serial, const std::map<int, int>& tcpPorts, int mode, int interval) {
        ui::PanelHandles& a = ui::Panels();
        for (int n : SensorNumbers()) {
            int g = a.SENSGROUPP[std::size_t(n - 1)];
            rte::SetCtrlVal(a.PAGEPC4[std::size_t(n - 1)], ui::PAGEPC4_NAME, "Sensor " + std::to_string(n));
            rte::SetCtrlVal(g, ui::SENSGROUPP_ENABLE, 1);
            rte::SetCtrlVal(g, ui::SENSGROUPP_PROTOCOL, static_cast<unsigned short>(serial ? 0 : 1));
            if (serial) {
                rte::SetCtrlVal(g, ui::SENSGROUPP_COMPORT, static_cast<unsigned short>(n));
                rte::SetCtrlVal(g, ui::SENSGROUPP_BAUDRATE, static_cast<unsigned short>(7));
            } else {
                rte::SetCtrlVal(g, ui::SENSGROUPP_IPADDRESS, "127.0.0.1");
                rte::SetCtrlVal(g, ui::SENSGROUPP_PORTNUMBER, std::to_string(tcpPorts.at(n)));
            }
        }
        rte::SetCtrlVal(a.OUTPUTP, ui::OUTPUTP_SAVEDATA, 1);
        rte::SetCtrlVal(a.OUTPUTP, ui::OUTPUTP_OUTDIR, out.string());
        rte::SetCtrlVal(a.OUTPUTP, ui::OUTPUTP_FILEEXT, "dat");
        rte::SetCtrlVal(a.OUTPUTP, ui::OUTPUTP_FILEAUTO, 1);
        rte::SetCtrlVal(a.OUTPUTP, ui::OUTPUTP_FILEMANUAL, 0);
        // DATA1..DATA3, delta E and the simulator's sequence number DATA10.
        for (int j = 1; j <= 16; ++j)
            rte::SetCtrlVal(a.OUTPUTP, ui::OUTPUTP_SAVEDATA1 + j - 1, 0);
        for (int j : {10, 1, 2, 3, 7})
            rte::SetCtrlVal(a.OUTPUTP, ui::OUTPUTP_SAVEDATA1 + j - 1, 1);
        rte::SetCtrlVal(a.RECCONFP, ui::RECCONFP_MODE, static_cast<unsigned short>(mode));
        rte::SetCtrlVal(a.RECCONFP, ui::RECCONFP_INTERVAL, static_cast<unsigned short>(interval));
        rte::SetCtrlVal(a.RECCONFP, ui::RECCONFP_COUNT, static_cast<unsigned short>(65535));
    }

    ~Program() {
        rte::CloseEngine();
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
};

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    std::size_t i = std::min(v.size() - 1, std::size_t(std::ceil(p * double(v.size()))) - 1);
    return v[i];
}

int Triggered(bool serial, double seconds, double rate, bool mqtt = false, bool dropout = false) {
    Program prog;
    SimProcess sim;
    Broker broker;
    if (!prog.MakeDir()) return 1;
    if (mqtt) {
        if (!broker.Start(prog.dir)) return 1;
        std::ofstream(prog.dir / "MqttSettings.cfg")
            << "[MQTT]\nEnabled = 1\nHost = \"127.0.0.1\"\nPort = " << broker.port
            << "\nTopic prefix = \"bench\"\nStation = \"s1\"\n";
    }
    std::vector<std::string> args = {"--rate", std::to_string(rate)};
    if (serial)
        args.insert(args.end(),
                    {"--tcp", "0", "--serial", "8", "--serial-cfg", prog.dir.string(), "--first-com", "1"});
    else
        args.insert(args.end(), {"--tcp", "8", "--tcp-base-port", "0"});
    if (dropout)
        args.insert(args.end(),
                    {"--fault", "1:disconnect-after=" + std::to_string(long(10 * rate)) + ",down-for=1"});
    if (!sim.Start(args)) return 1;
    std::map<int, int> ports;
    std::string line;
    while (sim.Line(&line)) {
        int n = 0, port = 0;
        if (std::sscanf(line.c_str(), "sensor %d: tcp 127.0.0.1:%d", &n, &port) == 2) ports[n] = port;
        if (line.rfind("kx_sim: running", 0) == 0) break;
    }
    if (!prog.Start() || (!serial && ports.size() != 8)) {
        std::fprintf(stderr, "cannot start (%zu ports)\n", ports.size());
        return 1;
    }
    prog.Configure(serial, ports, 2, 1);
    if (mqtt) plant::StartPublishing();

    // The heartbeat: a 10 ms timer on the program's event loop; its gaps show how long the loop
    // was kept from processing events.
    std::vector<double> gaps, reconnectGaps;
    gaps.reserve(size_t(seconds * 120));
    reconnectGaps.reserve(size_t(seconds * 120));
    Clock::time_point lastBeat{};
    bool beating = false;
    rte::testing::Repeat(10, [&] {
        Clock::time_point now = Clock::now();
        if (recording::Run().loopRunning) {
            if (beating) {
                const double gap = 1000.0 * std::chrono::duration<double>(now - lastBeat).count();
                gaps.push_back(gap);
                // Sensor 1 away: waiting for its next try, connecting or checking its line.
                if (sensors::Supervision().sensor[0].phase != sensors::LinkPhase::Up)
                    reconnectGaps.push_back(gap);
            }
            beating = true;
        } else {
            beating = false;
        }
        lastBeat = now;
        return true;
    });
    Clock::time_point runStart{};
    double cpu0 = 0, simCpu0 = 0, cpuRun = 0, simCpuRun = 0, wallRun = 0;
    bool started = false;
    rte::testing::Repeat(50, [&] {
        if (!recording::Run().loopRunning) return true;
        if (!started) {
            started = true;
            runStart = Clock::now();
            cpu0 = CpuSeconds();
            simCpu0 = sim.Cpu();
            return true;
        }
        if (Since(runStart) < seconds) return true;
        wallRun = Since(runStart);
        cpuRun = CpuSeconds() - cpu0;
        simCpuRun = sim.Cpu() - simCpu0;
        rte::testing::UserChooseMenuItem(ui::Panels().menuBar, ui::MENU_DATAREC_STOP);
        return false;
    });
    rte::testing::UserChooseMenuItem(ui::Panels().menuBar, ui::MENU_DATAREC_START);
    std::map<int, SimCounts> counts = ParseCounts(sim.Stop());
    if (mqtt) {
        // What is still queued goes out (plant::EndPublishing waits up to 5 s); then the broker's
        // deliveries are counted.
        const auto t0 = Clock::now();
        plant::EndPublishing();
        std::printf("MQTT: end of publishing took %.2f s\n", Since(t0));
        long last = -1;
        while (broker.delivered.load() != last) {
            last = broker.delivered.load();
            usleep(500000);
        }
    }

    std::printf("triggered recording over %s: 8 sensors at %.0f frames/s each, %.1f s\n",
                serial ? "pseudo-terminals" : "TCP loopback", rate, wallRun);
    std::printf("sensor  frames made  dropped by sim  lines recorded  missing before  missing inside  "
                "not yet in at stop\n");
    long made = 0, recorded = 0, missing = 0, behind = 0;
    for (int n : SensorNumbers()) {
        FileFigures f = ReadFile(prog.out / ("_Sensor " + std::to_string(n) + ".dat"));
        const SimCounts& c = counts[n];
        // Every frame the simulator made carries the next sequence number, dropped ones too.
        const long generated = c.measurements + c.dropped;
        const long head = f.firstSeq > 0 ? f.firstSeq - 1 : 0;
        const long last = head + f.lines + f.gapFrames; // the last recorded, unwrapped
        const long tail = generated - last;
        std::printf("%6d  %11ld  %14ld  %14ld  %14ld  %14ld  %18ld\n", n, generated, c.dropped, f.lines, head,
                    f.gapFrames, tail);
        made += generated;
        recorded += f.lines;
        missing += head + f.gapFrames;
        behind += tail;
    }
    std::printf("total   %11ld  %14s  %14ld  %14ld lost  %18ld (%.1f ms of each stream)\n", made, "",
                recorded, missing, behind, 1000.0 * double(behind) / 8.0 / rate);
    std::printf("program CPU %.1f s in %.1f s = %.0f %% of one core; simulator CPU %.0f %%\n", cpuRun,
                wallRun, 100.0 * cpuRun / wallRun, 100.0 * simCpuRun / wallRun);
    double maxGap = gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end());
    std::printf("heartbeat 10 ms: %zu beats, lateness p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", gaps.size(),
                Percentile(gaps, 0.50) - 10.0, Percentile(gaps, 0.99) - 10.0, maxGap - 10.0);
    if (dropout) {
        const sensors::LinkHealth& h = sensors::Supervision().sensor[0].health;
        std::printf("sensor 1: %llu drop-outs, %llu reconnects; link health: %s\n",
                    static_cast<unsigned long long>(h.dropouts),
                    static_cast<unsigned long long>(h.reconnects), sensors::HealthSummary(1).c_str());
        double maxR =
            reconnectGaps.empty() ? 0 : *std::max_element(reconnectGaps.begin(), reconnectGaps.end());
        std::printf(
            "heartbeat while sensor 1 is away: %zu beats, lateness p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
            reconnectGaps.size(), Percentile(reconnectGaps, 0.50) - 10.0,
            Percentile(reconnectGaps, 0.99) - 10.0, maxR - 10.0);
    }
    if (mqtt)
        std::printf("MQTT: %ld measurements recorded, %ld delivered to the subscriber (%.2f %%)\n", recorded,
                    broker.delivered.load(),
                    recorded ? 100.0 * double(broker.delivered.load()) / double(recorded) : 0.0);
    return 0;
}

// `sampleMs`: how often the bench looks at the loop. 1 ms times the cycles closely but costs
// processor time of its own; a coarse look leaves the program's own use to be measured.
int Interval(double seconds, int sampleMs) {
    Program prog;
    SimProcess sim;
    if (!prog.MakeDir() || !sim.Start({"--tcp", "8", "--tcp-base-port", "0"})) return 1;
    std::map<int, int> ports;
    std::string line;
    while (sim.Line(&line)) {
        int n = 0, port = 0;
        if (std::sscanf(line.c_str(), "sensor %d: tcp 127.0.0.1:%d", &n, &port) == 2) ports[n] = port;
        if (line.rfind("kx_sim: running", 0) == 0) break;
    }
    if (!prog.Start() || ports.size() != 8) return 1;
    prog.Configure(false, ports, 1, 1);

    std::vector<double> cycleEnds; // seconds since the first cycle ended
    Clock::time_point t0{};
    int lastCycle = 0;
    double cpu0 = 0, cpuRun = 0, wallRun = 0;
    rte::testing::Repeat(sampleMs, [&] {
        recording::RunState& r = recording::Run();
        if (!r.loopRunning) return true;
        if (r.cycleCounter != lastCycle) {
            lastCycle = r.cycleCounter;
            if (cycleEnds.empty()) {
                t0 = Clock::now();
                cpu0 = CpuSeconds();
            }
            cycleEnds.push_back(Since(t0));
        }
        if (!cycleEnds.empty() && Since(t0) >= seconds) {
            wallRun = Since(t0);
            cpuRun = CpuSeconds() - cpu0;
            rte::testing::UserChooseMenuItem(ui::Panels().menuBar, ui::MENU_DATAREC_STOP);
            return false;
        }
        return true;
    });
    rte::testing::UserChooseMenuItem(ui::Panels().menuBar, ui::MENU_DATAREC_START);
    sim.Stop();

    std::vector<double> periods;
    for (std::size_t i = 1; i < cycleEnds.size(); ++i)
        periods.push_back(cycleEnds[i] - cycleEnds[i - 1]);
    double mean = periods.empty() ? 0 : (cycleEnds.back() - cycleEnds.front()) / double(periods.size());
    double lo = periods.empty() ? 0 : *std::min_element(periods.begin(), periods.end());
    double hi = periods.empty() ? 0 : *std::max_element(periods.begin(), periods.end());
    std::printf("interval recording, 8 TCP sensors, 1 s, %.0f s, looked at every %d ms\n", wallRun, sampleMs);
    std::printf("program CPU %.3f s in %.1f s = %.2f %% of one core\n", cpuRun, wallRun,
                100.0 * cpuRun / wallRun);
    std::printf(
        "cycles measured in the loop: %zu, mean period %.4f s (min %.4f, max %.4f), drift over the run "
        "%+.1f ms\n",
        cycleEnds.size(), mean, lo, hi,
        1000.0 * (cycleEnds.empty() ? 0 : cycleEnds.back() - cycleEnds.front() - double(periods.size())));
    // The last line of a file comes from the cycle that Stop released at once: it is left out.
    for (int n : SensorNumbers()) {
        FileFigures f = ReadFile(prog.out / ("_Sensor " + std::to_string(n) + ".dat"));
        if (f.seconds.size() < 3) continue;
        const std::size_t periodsInFile = f.seconds.size() - 2;
        int span = f.seconds[periodsInFile] - f.seconds.front();
        if (span < 0) span += 86400;
        std::printf(
            "sensor %d: %ld lines, time stamps of the paced cycles span %d s over %zu periods = %.4f s per "
            "cycle, missing frames %ld\n",
            n, f.lines, span, periodsInFile, double(span) / double(periodsInFile), f.gapFrames);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::string what = argc > 1 ? argv[1] : "";
    double seconds = argc > 2 ? std::atof(argv[2]) : 0;
    double rate = argc > 3 ? std::atof(argv[3]) : 1650.0;
    if (what == "triggered-tcp") return Triggered(false, seconds > 0 ? seconds : 60, rate);
    if (what == "triggered-tcp-mqtt") return Triggered(false, seconds > 0 ? seconds : 60, rate, true);
    if (what == "triggered-tcp-dropout")
        return Triggered(false, seconds > 0 ? seconds : 60, rate, false, true);
    if (what == "triggered-pty") return Triggered(true, seconds > 0 ? seconds : 60, rate);
    if (what == "interval") return Interval(seconds > 0 ? seconds : 120, argc > 3 ? std::atoi(argv[3]) : 1);
    std::fprintf(stderr, "usage: kx_bench_recording triggered-tcp|triggered-pty [seconds] [rate] | interval "
                         "[seconds] [sample ms]\n");
    return 2;
}
