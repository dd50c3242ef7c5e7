// kx_bench_heartbeat: the program exactly as KalorixMonitoring runs (core::WinMain, the same
// options), with a 10 ms heartbeat timer on its event loop. Every gap between two beats while a
// recording loop runs is written, with the moment it ended (steady clock, seconds), to the file
// named by KX_BENCH_HEARTBEAT_OUT when the program ends: a gap above 10 ms is how long the loop
// kept the window's events waiting. kx_bench_program takes the gaps of its measured interval.
#include "app/WinMain.h"
#include "engine/Engine.h"
#include "engine/TestSupport.h"
#include "recording/RecordingState.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    // What WinMain would do for --headless before the engine starts: the engine starts here first,
    // so that the heartbeat exists before the program's own start.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--headless") == 0) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!rte::InitEngine(argc, argv)) return -1;

    using Clock = std::chrono::steady_clock;
    struct Beat {
        double at, gapMs;
    };
    std::vector<Beat> beats;
    beats.reserve(1 << 16);
    Clock::time_point last{};
    bool beating = false;
    rte::testing::Repeat(10, [&] {
        const Clock::time_point now = Clock::now();
        if (recording::Run().loopRunning) {
            if (beating)
                beats.push_back({std::chrono::duration<double>(now.time_since_epoch()).count(),
                                 1000.0 * std::chrono::duration<double>(now - last).count()});
            beating = true;
        } else {
            beating = false;
        }
        last = now;
        return true;
    });
    const int rc = core::WinMain(argc, argv);
    if (const char* out = std::getenv("KX_BENCH_HEARTBEAT_OUT")) {
        if (std::FILE* f = std::fopen(out, "w")) {
            for (const Beat& b : beats)
                std::fprintf(f, "%.6f %.4f\n", b.at, b.gapMs);
            std::fclose(f);
        }
    }
    return rc;
}
