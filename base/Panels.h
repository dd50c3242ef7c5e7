// The handles of the program's panels and the program's paths. Pure data, filled at start-up; the
// sensors, the display, the recording and the configuration set controls on these panels.
#pragma once

#include "base/SensorCount.h"
#include "base/Text.h"

#include <array>

namespace ui {

// Panels (handles from LoadPanel), arrays indexed by sensor number - 1.
struct PanelHandles {
    int MAINP = 0;
    std::array<int, 3> PAGEP{}; // 0: sensors 1-4, 1: sensors 5-8, 2: all eight
    PerSensor<int> PAGEPC4{};
    PerSensor<int> PAGEPC8{};
    int SENSCONFP = 0;
    PerSensor<int> SENSGROUPP{};
    int PRODPARAP = 0;
    int OUTPUTP = 0;
    int RECCONFP = 0;
    int COMCONFP = 0;
    int PASSWORDP = 0;
    int CHANGEPWP = 0;
    int menuBar = 0;
    // chartPages[i][p]: tab page p (0..2) of the tab control on PAGEPC4[i].
    PerSensor<std::array<int, 3>> chartPages{};
    // The statistics page (tab page 3) of the tab control on PAGEPC4[i].
    PerSensor<int> statsPages{};
};

struct ProgramPaths {
    Text<260> projectDir;
    Text<260> panelSettingsPath;
    // The configuration file loaded or saved last.
    Text<260> currentPath;
};

// The program's panels and paths, and fresh ones of both (a new program run).
PanelHandles& Panels();
ProgramPaths& Paths();
void ResetPanels();

} // namespace ui
