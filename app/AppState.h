// The one application state: every panel handle, the program's paths, and the state of each
// subsystem. One instance for the program's lifetime, reachable through app().
#pragma once

#include "app/SensorCount.h"
#include "app/Text.h"
#include "com232/Frames.h"
#include "com232/LinkState.h"
#include "config/ConfigModel.h"
#include "display/DisplayState.h"
#include "password/PasswordState.h"
#include "recording/OutputState.h"
#include "recording/RecordingState.h"
#include "sensors/SupervisionState.h"

#include <array>

struct AppState {
    // Panels (handles from LoadPanel), arrays indexed by sensor number - 1.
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

    Text<260> projectDir;
    Text<260> panelSettingsPath;
    Text<260> currentPath;
};

AppState& app();
// A fresh state (tests start every program run from zero, as the program does).
void ResetAppState();
