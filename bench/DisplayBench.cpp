// What the measurement display costs, on the real panels of the whole program (offscreen):
//
// 1. One reading: ConvertData and SetDataSensor (fields, histories, mark, charts), median time and
//    allocations per reading (a counting global operator new). Goal: under 20 us, none allocated.
// 2. Load: 8 sensors delivering 1650 readings per second each (the RS-232 line rate at 921600
//    baud) for a few seconds, the view of sensors 1-4 in front, with the event processing of a
//    recording loop between the readings. Prints the main thread's processor use and the repaint
//    rate of the visible charts. Goal: under half a core, visible charts at 20 Hz or more.
//
// Run with QT_QPA_PLATFORM=offscreen (the default here when it is not set). --load_seconds=N
// sets the length of the load run (default 3, 0 skips it).

#include "base/SensorCount.h"
#include "app/WinMain.h"
#include "engine/Engine.h"
#include "engine/EngineInternal.h"
#include "engine/StripChartWidget.h"
#include "engine/TestSupport.h"
#include "base/ConfigModel.h"
#include "display/Display.h"
#include "display/DisplayState.h"
#include "base/PanelIds.h"
#include "base/Panels.h"
#include "tests/common/ProgramDir.h"

#include <benchmark/benchmark.h>

#include <QtGlobal>

#include <sys/resource.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Allocation counting: every operator new of the process goes through here.

namespace {
std::atomic<long long> gAllocations{0};
}

void* operator new(std::size_t n) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    return operator new(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept {
    return operator new(n, t);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

constexpr int kSensors = kSensorCount;
constexpr int kVariants = 4096; // prepared records per sensor, used in turn

// The program started in a temporary directory with every sensor enabled.
std::filesystem::path gDir;

bool StartProgram(int argc, char** argv) {
    gDir = kxtest::MakeProgramDir("bench-display", KX_PANEL_DIR);
    if (gDir.empty()) return false;
    std::ofstream cfg(gDir / "StartupFile.cfg", std::ios::binary);
    cfg << kxtest::kConfigFileHead;
    for (int n = 1; n <= kSensors; ++n)
        cfg << "[Sensor " << n << "]\nSensor Enable = 1\nColor Space = " << (n % 2 ? 1 : 3)
            << "\nFixed Setvalue = 0\nSetvalue CSX = 10\nSetvalue CSY = 20\nSetvalue CSI = 50\n"
            << "delta E Tolerance = 1.5\n\n";
    cfg.close();
    if (!rte::InitEngine(argc, argv)) return false;
    rte::SetProjectDir(gDir.string());
    if (core::StartUp(argc, argv) != 0) return false;
    ui::PanelHandles& s = ui::Panels();
    for (int i = 0; i < kSensors; ++i) {
        // The run-time copies as a loaded configuration leaves them (whatever the panels do).
        config::Copies().sensor[std::size_t(i)].colourSpace = (i + 1) % 2 ? 1 : 3;
        config::Copies().sensor[std::size_t(i)].tolerance = 1.5;
        rte::SetCtrlVal(s.PAGEPC4[std::size_t(i)], ui::PAGEPC4_SETVAL1, 10.0);
        rte::SetCtrlVal(s.PAGEPC4[std::size_t(i)], ui::PAGEPC4_SETVAL2, 20.0);
        rte::SetCtrlVal(s.PAGEPC4[std::size_t(i)], ui::PAGEPC4_SETVAL3, 50.0);
    }
    rte::testing::ProcessPending();
    return true;
}

void PutLE(display::RawRecord& raw, std::size_t offset, std::uint32_t v, int bytes) {
    for (int k = 0; k < bytes; ++k)
        raw[offset + std::size_t(k)] = std::uint8_t(v >> (8 * k));
}

// Readings that wander around the set values and leave the tolerance now and then.
const std::vector<display::RawRecord>& Records(int sensor) {
    static std::vector<std::vector<display::RawRecord>> all(kSensors);
    auto& r = all[std::size_t(sensor)];
    if (r.empty()) {
        r.resize(kVariants);
        for (int v = 0; v < kVariants; ++v) {
            const double t = v / 50.0 + sensor;
            const double values[7] = {10.0 + std::sin(t),
                                      20.0 + 1.2 * std::cos(0.7 * t),
                                      50.0 + 0.5 * std::sin(3.1 * t),
                                      1.0,
                                      2.0,
                                      3.0,
                                      99.0};
            for (int j = 0; j < 7; ++j)
                PutLE(r[std::size_t(v)], std::size_t(4 * j),
                      std::uint32_t(std::int32_t(std::lround(values[j] * 65536.0))), 4);
            for (int j = 0; j < 9; ++j)
                PutLE(r[std::size_t(v)], std::size_t(28 + 2 * j),
                      std::uint16_t(std::int16_t(std::lround(1000 * std::sin(t * (j + 1))))), 2);
        }
    }
    return r;
}

void Reading(int sensor, int variant) {
    display::State().rawRecord = Records(sensor)[std::size_t(variant)];
    display::ConvertData();
    display::SetDataSensor(sensor);
}

// One reading of a sensor in view (sensor 1) and of a sensor on a hidden view (sensor 5); the
// event loop does not run inside the timing, as in the receive step of a recording loop.
void BM_SetDataSensor(benchmark::State& state) {
    const int sensor = int(state.range(0));
    for (int v = 0; v < 2 * kVariants; ++v)
        Reading(sensor, v % kVariants); // fill the charts once
    rte::testing::ProcessPending();
    int v = 0;
    long long readings = 0;
    const long long a0 = gAllocations.load();
    for (auto _ : state) {
        Reading(sensor, v);
        if (++v == kVariants) v = 0;
        ++readings;
    }
    const long long allocations = gAllocations.load() - a0;
    state.counters["allocs/reading"] = double(allocations) / double(std::max(1LL, readings));
    rte::testing::ProcessPending();
}
BENCHMARK(BM_SetDataSensor)->Arg(0)->Arg(4)->Repetitions(5)->ReportAggregatesOnly(true);

// ---------------------------------------------------------------------------------------------
// The load run.

double ThreadCpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_THREAD, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           1e-6 * double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
}

quint64 PaintCount(int panel, int control) {
    rte::detail::Ctrl* c = rte::detail::FindCtrl(panel, control);
    return c && c->chart ? c->chart->paintCount() : 0;
}

void LoadRun(double seconds) {
    constexpr double kRate = 1650.0;
    ui::PanelHandles& s = ui::Panels();
    const int charts[3] = {ui::CHARTP_DE_CHART, ui::CHARTP_COL_CHART, ui::CHARTP_INT_CHART};
    quint64 paint0[kSensors][3];
    for (int i = 0; i < kSensors; ++i)
        for (int p = 0; p < 3; ++p)
            paint0[i][p] = PaintCount(s.chartPages[std::size_t(i)][std::size_t(p)], charts[p]);

    long long done[kSensors] = {};
    long long passes = 0;
    double readingSeconds = 0;
    const double cpu0 = ThreadCpuSeconds();
    const double t0 = rte::Timer();
    double now = t0;
    while ((now = rte::Timer()) - t0 < seconds) {
        // Every reading due by now, sensor by sensor in turn, as the polling loop finds them.
        const long long due = static_cast<long long>((now - t0) * kRate);
        const double r0 = rte::Timer();
        bool more = true;
        while (more) {
            more = false;
            for (int i = 0; i < kSensors; ++i)
                if (done[i] < due) {
                    Reading(i, int(done[i] % kVariants));
                    ++done[i];
                    more = more || done[i] < due;
                }
        }
        readingSeconds += rte::Timer() - r0;
        rte::ProcessSystemEvents();
        ++passes;
    }
    const double wall = rte::Timer() - t0;
    const double cpu = ThreadCpuSeconds() - cpu0;
    long long total = 0;
    for (long long d : done)
        total += d;

    std::printf("\nLoad: %d sensors x %.0f readings/s for %.2f s, view of sensors 1-4 in front\n", kSensors,
                kRate, wall);
    std::printf("  readings shown: %lld (%.0f/s), event-loop passes: %lld\n", total, double(total) / wall,
                passes);
    std::printf("  main thread: %.3f s CPU = %.1f %% of one core (readings alone %.1f %%, %.2f us each)\n",
                cpu, 100.0 * cpu / wall, 100.0 * readingSeconds / wall,
                1e6 * readingSeconds / double(std::max(1LL, total)));
    for (int i = 0; i < kSensors; ++i) {
        std::printf("  sensor %d chart repaints/s:", i + 1);
        for (int p = 0; p < 3; ++p)
            std::printf(
                " page %d %5.1f", p,
                double(PaintCount(s.chartPages[std::size_t(i)][std::size_t(p)], charts[p]) - paint0[i][p]) /
                    wall);
        std::printf("\n");
    }
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    double loadSeconds = 3.0;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--load_seconds=", 15) == 0)
            loadSeconds = std::atof(argv[i] + 15);
        else
            args.push_back(argv[i]);
    }
    int n = int(args.size());
    if (!StartProgram(n, args.data())) {
        std::fprintf(stderr, "the program does not start\n");
        return 1;
    }
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (loadSeconds > 0) LoadRun(loadSeconds);
    core::EndProgram();
    std::error_code ec;
    std::filesystem::remove_all(gDir, ec);
    return 0;
}
