// The process watch: how often its process alarm goes off for a process in control, how soon it
// sees a shift, and what a reading costs. Simulation with a fixed seed (the same figures on every
// run of the same build).
//
//   kx_bench_process arl [REPS]      the table of run lengths of the default rules (README.md)
//   kx_bench_process calibrate       the MEWMA limits h(m) of process/Spc.cpp (slow: minutes)
//   kx_bench_process cost            nanoseconds per reading, and allocations per reading
//
// The model: points (subgroup means) independent and normal with covariance I, which loses nothing
// (T² and the MEWMA are the same in any coordinates). A shift of d moves the mean by d along one
// axis: a Mahalanobis distance of d between the new and the reference mean. Every replication
// learns its own reference from the first m points of its run, as the program does, so the figures
// include the effect of estimating the reference (with m = 60 points that effect is large).
//
// Run lengths are counted in points from the shift (zero state: a shift present from the first
// point after the reference; steady state: after 100 points in control, runs with an earlier false
// alarm being drawn again). "Alarms per shift" is the mean number of process alarms raised in
// 28,800 points of a process in control (8 hours of 1-second points), each run with its own
// reference, the alarm clearing by the program's own rule.
// Build type matters: the figures come from a Release build.
#include "base/SensorCount.h"
#include "process/Spc.h"
#include "process/Watch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

namespace {

// Every allocation of the program is counted, so the cost run can show that a reading makes none.
std::atomic<std::uint64_t> gAllocations{0};

} // namespace

void* operator new(std::size_t n) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kShiftPoints = 28800;

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// The rules of the program for one simulated sensor: points go in one at a time (subgroups of
// one reading), the process alarm's raises are counted by the event sink.
struct Counter {
    std::uint64_t raised = 0;
    std::uint64_t firstRaisedAt = 0; // reading count of the first raise, 0 for none
};
Counter gCounter;

void CountEvent(const process::AlarmEvent& e) {
    if (e.occurrence->kind != process::AlarmKind::Process || e.change != process::AlarmChange::Raised) return;
    ++gCounter.raised;
    if (gCounter.firstRaisedAt == 0) gCounter.firstRaisedAt = e.reading;
}

process::WatchSettings Rules(int m, double h) {
    process::WatchSettings s;
    s.toleranceAlarm = false;
    s.linkAlarm = false;
    s.processAlarm = true;
    s.subgroupReadings = 1;
    s.referencePoints = m;
    s.mewmaLimit = h; // 0: the program's own MewmaLimit(m)
    return s;
}

void Begin(const process::WatchSettings& s) {
    PerSensor<process::SensorSetup> setup{};
    setup[0].inRun = true;
    setup[0].settings = s;
    setup[0].varianceFloor = {1e-12, 1e-12, 1e-12};
    process::BeginRun(setup, "");
    gCounter = Counter();
}

struct Sample {
    std::mt19937_64 rng;
    std::normal_distribution<double> normal;
    explicit Sample(std::uint64_t seed) : rng(seed) {}
    void Next(double shift, double* x) {
        x[0] = normal(rng) + shift;
        x[1] = normal(rng);
        x[2] = normal(rng);
    }
};

struct RunLengths {
    double mean = 0;
    double median = 0;
    double p10 = 0;
    int censored = 0;
};

RunLengths Summarise(std::vector<double> v, double cap) {
    RunLengths r;
    if (v.empty()) return r;
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v) {
        sum += x;
        if (x >= cap) ++r.censored;
    }
    r.mean = sum / double(v.size());
    r.median = v[v.size() / 2];
    r.p10 = v[v.size() / 10];
    return r;
}

// Run lengths through the program's own rules (process::NoteReading).
RunLengths ProgramRunLengths(int m, double h, double shift, int steadyAfter, int reps, std::uint64_t cap,
                             std::uint64_t seed) {
    Sample s(seed);
    std::vector<double> lengths;
    const double zero = 0.0;
    const process::WatchSettings rules = Rules(m, h);
    while (int(lengths.size()) < reps) {
        Begin(rules);
        double x[3];
        for (int i = 0; i < m; ++i) {
            s.Next(0.0, x);
            process::NoteReading(1, x, zero, 1.0, 0.0);
        }
        bool redraw = false;
        for (int i = 0; i < steadyAfter && !redraw; ++i) {
            s.Next(0.0, x);
            process::NoteReading(1, x, zero, 1.0, 0.0);
            redraw = gCounter.raised > 0;
        }
        if (redraw) continue;
        std::uint64_t t = 0;
        while (gCounter.raised == 0 && t < cap) {
            s.Next(shift, x);
            process::NoteReading(1, x, zero, 1.0, 0.0);
            ++t;
        }
        lengths.push_back(double(t));
    }
    process::EndRun();
    return Summarise(std::move(lengths), double(cap));
}

// Process alarms raised in kShiftPoints points of a process in control, on average over `reps`
// runs, each with its own reference.
double ProgramAlarmsPerShift(int m, double h, int reps, std::uint64_t seed) {
    Sample s(seed);
    const process::WatchSettings rules = Rules(m, h);
    std::uint64_t alarms = 0;
    const double zero = 0.0;
    for (int r = 0; r < reps; ++r) {
        Begin(rules);
        double x[3];
        for (int i = 0; i < m + kShiftPoints; ++i) {
            s.Next(0.0, x);
            process::NoteReading(1, x, zero, 1.0, 0.0);
        }
        alarms += gCounter.raised;
    }
    process::EndRun();
    return double(alarms) / double(reps);
}

// The same count by a direct loop over the chart primitives (the rules of ChartPoint written out),
// fast enough to search for h: m known (0) means the true covariance.
double FastAlarmsPerShift(int m, double h, int reps, std::uint64_t seed) {
    Sample s(seed);
    std::uint64_t alarms = 0;
    for (int r = 0; r < reps; ++r) {
        process::MeanCov ref;
        double x[3];
        process::Vec3 mean{};
        process::Sym3 cov{1, 0, 0, 1, 0, 1};
        if (m > 0) {
            for (int i = 0; i < m; ++i) {
                s.Next(0.0, x);
                ref.Add({x[0], x[1], x[2]});
            }
            mean = ref.Mean();
            cov = ref.Covariance();
        }
        process::InverseForm inv;
        if (!inv.Set(cov)) continue;
        const double ucl = m > 0 ? process::TSquaredPhase2Limit(std::uint64_t(m), process::kDefaultAlpha)
                                 : process::TSquaredKnownLimit(process::kDefaultAlpha);
        process::Mewma mewma(process::kDefaultLambda);
        bool active = false;
        int calm = 0;
        for (int i = 0; i < kShiftPoints; ++i) {
            s.Next(0.0, x);
            const process::Vec3 d = {x[0] - mean[0], x[1] - mean[1], x[2] - mean[2]};
            const bool out = inv.Of(d) > ucl || mewma.Add(d, inv) > h;
            if (out) {
                calm = 0;
                if (!active) {
                    active = true;
                    ++alarms;
                }
            } else if (active && ++calm >= process::kClearPoints) {
                active = false;
            }
        }
    }
    return double(alarms) / double(reps);
}

int Arl(int reps) {
    struct Row {
        const char* what;
        int m;
    };
    const Row rows[] = {
        {"default reference (m = 200)", process::kDefaultReferencePoints},
        {"reference of m = 60 points", 60},
        {"reference of m = 120 points", 120},
        {"saved reference of m = 3600 points", 3600},
    };
    std::printf("Process alarm of the default rules: T2 (alpha %.0e per point) and MEWMA (lambda %.2f, h = "
                "MewmaLimit(m)),\nclearing after %d points in control. Points are 1-second subgroup means.\n"
                "%d replications each (in-control run lengths: %d), fixed seed.\n\n",
                process::kDefaultAlpha, process::kDefaultLambda, process::kClearPoints, reps, reps / 2);
    const auto t0 = Clock::now();
    for (const Row& row : rows) {
        const double h = process::MewmaLimit(std::uint64_t(row.m));
        const double ucl = process::TSquaredPhase2Limit(std::uint64_t(row.m), process::kDefaultAlpha);
        std::printf("%s: T2 limit %.2f, MEWMA limit %.2f\n", row.what, ucl, h);
        const double perShift = ProgramAlarmsPerShift(row.m, 0.0, reps, 11);
        constexpr std::uint64_t kCap = 3000000;
        const RunLengths in = ProgramRunLengths(row.m, 0.0, 0.0, 0, reps / 2, kCap, 12);
        std::printf("  in control: %.3f false alarms per 28,800 points; ARL %.0f (median %.0f, 10%% below "
                    "%.0f; %d of %d runs stopped at %llu)\n",
                    perShift, in.mean, in.median, in.p10, in.censored, reps / 2,
                    static_cast<unsigned long long>(kCap));
        std::printf("  %-10s %14s %14s\n", "shift", "ARL zero-state", "ARL steady");
        for (double shift : {0.5, 1.0, 2.0, 3.0}) {
            const RunLengths zs = ProgramRunLengths(row.m, 0.0, shift, 0, reps, 1000000, 13);
            const RunLengths ss = ProgramRunLengths(row.m, 0.0, shift, 100, reps, 1000000, 14);
            std::printf("  %-10.1f %14.1f %14.1f\n", shift, zs.mean, ss.mean);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    std::printf("(%.0f s)\n", Seconds(t0, Clock::now()));
    return 0;
}

// h for each m of the table in process/Spc.cpp: 0.5 false alarms per 28,800 points.
int Calibrate() {
    constexpr double kTarget = 0.5;
    constexpr int kReps = 2000;
    for (int m : {60, 100, 150, 200, 300, 500, 1000, 3000, 0}) {
        double lo = 15, hi = 80;
        for (int i = 0; i < 14; ++i) {
            const double mid = 0.5 * (lo + hi);
            (FastAlarmsPerShift(m, mid, kReps, 21) > kTarget ? lo : hi) = mid;
        }
        const double h = 0.5 * (lo + hi);
        std::printf("m = %-5d h = %.2f  (alarms per shift at h: %.3f)\n", m, h,
                    FastAlarmsPerShift(m, h, kReps, 22));
        std::fflush(stdout);
    }
    return 0;
}

// The cost of a reading through the rules, 1-second subgroups of 100 readings, and whether a
// reading allocates.
int Cost() {
    for (bool hue : {false, true}) {
        process::WatchSettings s;
        s.referencePoints = 60;
        PerSensor<process::SensorSetup> setup{};
        for (auto& u : setup) {
            u.inRun = true;
            u.settings = s;
            u.chromaHue = hue;
            u.varianceFloor = {1e-8, 1e-8, 1e-8};
        }
        process::BeginRun(setup, "");
        std::mt19937_64 rng(5);
        std::normal_distribution<double> normal;
        constexpr int kReadings = 1 << 16;
        std::vector<double> colour(kReadings * 3), deltaE(kReadings);
        for (int i = 0; i < kReadings; ++i) {
            colour[std::size_t(3 * i)] = 20 + 0.1 * normal(rng);
            colour[std::size_t(3 * i + 1)] = hue ? 40 + 0.5 * normal(rng) : 10 + 0.1 * normal(rng);
            colour[std::size_t(3 * i + 2)] = 50 + 0.1 * normal(rng);
            deltaE[std::size_t(i)] = std::fabs(0.5 + 0.3 * normal(rng));
        }
        // Warm up: the references are learnt (60 s of 100 readings a second).
        double now = 0;
        for (int i = 0; i < 6100 * 8; ++i) {
            const int k = i % kReadings;
            process::NoteReading(1 + i % 8, &colour[std::size_t(3 * k)], deltaE[std::size_t(k)], 1.0, now);
            if (i % 8 == 7) now += 0.01;
        }
        constexpr int kRounds = 100;
        const std::uint64_t allocBefore = gAllocations.load();
        const auto t0 = Clock::now();
        for (int r = 0; r < kRounds; ++r)
            for (int i = 0; i < kReadings; ++i) {
                process::NoteReading(1 + i % 8, &colour[std::size_t(3 * i)], deltaE[std::size_t(i)], 1.0,
                                     now);
                if (i % 8 == 7) now += 0.01;
            }
        const auto t1 = Clock::now();
        const std::uint64_t allocs = gAllocations.load() - allocBefore;
        const double n = double(kReadings) * kRounds;
        std::printf(
            "rules per reading%s: %.1f ns (%.0f readings, 8 sensors at 100 readings/s, 1-s subgroups); "
            "allocations: %llu (alarm events: %llu)\n",
            hue ? " (L*C*h*)" : "", Seconds(t0, t1) * 1e9 / n, n, static_cast<unsigned long long>(allocs),
            static_cast<unsigned long long>(process::Watch().changes));
        process::EndRun();
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    process::SetEventSink(CountEvent);
    const std::string mode = argc > 1 ? argv[1] : "arl";
    if (mode == "calibrate") return Calibrate();
    if (mode == "cost") return Cost();
    if (mode == "arl") return Arl(argc > 2 ? std::max(20, std::atoi(argv[2])) : 1000);
    std::fprintf(stderr, "usage: kx_bench_process [arl [REPS] | calibrate | cost]\n");
    return 2;
}
