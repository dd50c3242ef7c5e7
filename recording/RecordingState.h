// The state of a recording run.
#pragma once

#include <array>
#include <cstdint>

namespace recording {

struct RunState {
    std::uint16_t recordingActive = 0;
    std::uint16_t recordingPaused = 0;
    std::uint16_t cycleCounter = 0;
    std::int32_t waitForTick = 0;
    // Dimmed states of the File, Configure, Password and Print menus at Start.
    std::array<int, 4> savedMenuDimmed{};
};

} // namespace recording
