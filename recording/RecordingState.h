// The state of a recording run.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace recording {

struct RunState {
    // 1 while a run is under way: from Start until Stop, the last cycle of mode 0 or closing the
    // main window. A run stopped while it is still being prepared never starts its loop.
    std::uint16_t recordingActive = 0;
    std::uint16_t recordingPaused = 0;
    // Interval cycles completed in this run (wraps from 65535 to 0).
    std::uint16_t cycleCounter = 0;
    // Set before each interval cycle's broadcast, cleared by the recording timer's tick.
    std::int32_t waitForTick = 0;
    // Dimmed states of the File, Configure, Password and Print menus at Start.
    std::array<int, 4> savedMenuDimmed{};
    // A run exists, from Start until its clean-up has ended: a second Start is refused.
    bool runExists = false;
    // The recording loop itself runs: Pause and Continue act only then.
    bool loopRunning = false;
    // The recording loop of the last run started (its data and run report are worth keeping), and
    // the date and time it started and ended.
    bool loopRan = false;
    std::string runStart, runStop;
};

// The program's recording run, and a fresh one (a new program run).
RunState& Run();
void ResetRun();

} // namespace recording
