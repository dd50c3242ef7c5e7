// How much processor a wait loop of the program costs while nothing happens: the loop waits
// on a flag for 2 s, calling ProcessSystemEvents as every wait loop of the program does.
// Prints the CPU time against the wall time (goal: under 5 % of one core).
#include "engine/Engine.h"

#include <cstdio>
#include <ctime>

int main(int argc, char** argv) {
    if (!rte::InitEngine(argc, argv)) {
        std::fprintf(stderr, "no display (set QT_QPA_PLATFORM=offscreen)\n");
        return 1;
    }
    volatile int flag = 0;
    const double seconds = 2.0;
    std::clock_t c0 = std::clock();
    double t0 = rte::Timer();
    long passes = 0;
    while (!flag && rte::Timer() - t0 < seconds) {
        rte::ProcessSystemEvents();
        ++passes;
    }
    double wall = rte::Timer() - t0;
    double cpu = double(std::clock() - c0) / CLOCKS_PER_SEC;
    std::printf("idle wait: %.3f s wall, %.4f s CPU = %.2f %% of one core, %ld passes (%.2f ms each)\n", wall,
                cpu, 100.0 * cpu / wall, passes, 1000.0 * wall / double(passes));
    return 0;
}
