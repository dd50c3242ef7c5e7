// The run statistics per reading, and the memory of the whole-run delta E history.
//   kx_bench_runstats            cost per reading (ns) and memory of 8 sensors x 24 h at 1650/s
// Build type matters: the figures in the notes come from a Release build.
#include "display/RunStatistics.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Readings as a sensor gives them: delta E around 0.5 with noise, a few out of tolerance.
std::vector<double> Readings(int n) {
    std::vector<double> v(static_cast<std::size_t>(n));
    std::uint32_t x = 12345;
    for (auto& d : v) {
        x = x * 1664525u + 1013904223u;
        d = 0.5 + 0.4 * double(x >> 8) / double(1u << 24) + ((x & 0xFFF) == 0 ? 2.0 : 0.0);
    }
    return v;
}

} // namespace

int main() {
    constexpr int kN = 1 << 20;
    const std::vector<double> de = Readings(kN);
    const double colour[3] = {1.5, -2.25, 52.0};
    volatile double sink = 0;

    for (bool hue : {false, true}) {
        display::RunStatistics stats;
        auto history = std::make_unique<display::DeltaEHistory>();
        constexpr int kRounds = 20;
        const auto t0 = Clock::now();
        for (int r = 0; r < kRounds; ++r)
            for (double d : de) {
                stats.Add(d, 1.0, colour, hue);
                history->Add(d, 1.0);
            }
        const auto t1 = Clock::now();
        sink = sink + stats.Mean();
        std::printf("statistics and history per reading%s: %.1f ns (%d readings)\n",
                    hue ? " (L*C*h*, hue on the circle)" : "", Seconds(t0, t1) * 1e9 / (double(kN) * kRounds),
                    kN * kRounds);
    }
    {
        display::RunStatistics stats;
        const auto t0 = Clock::now();
        for (int r = 0; r < 20; ++r)
            for (double d : de)
                stats.Add(d, 1.0, colour, false);
        const auto t1 = Clock::now();
        sink = sink + stats.Mean();
        std::printf("statistics alone per reading: %.1f ns\n", Seconds(t0, t1) * 1e9 / (double(kN) * 20));
    }

    // One sensor through a whole 24 h triggered run at 1650 readings/s; the other seven hold as much.
    constexpr std::uint64_t kDay = 24ull * 3600 * 1650;
    auto history = std::make_unique<display::DeltaEHistory>();
    const auto t0 = Clock::now();
    for (std::uint64_t i = 0; i < kDay; ++i)
        history->Add(de[i & (kN - 1)], 1.0);
    const auto t1 = Clock::now();
    std::printf(
        "24 h at 1650/s: %llu readings per sensor in %.1f s; history %zu bytes per sensor, %.2f MB for "
        "8 sensors (%llu readings per block)\n",
        (unsigned long long)history->Count(), Seconds(t0, t1), history->BytesHeld(),
        8.0 * double(history->BytesHeld()) / 1e6, (unsigned long long)history->ReadingsPerBlock());
    return sink > 0 ? 0 : 1;
}
