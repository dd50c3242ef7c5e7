#include "ui/PanelSetup.h"

#include "app/AppState.h"
#include "app/engine/Engine.h"
#include "ui/PanelIds.h"

#include <string>

namespace ui {

void InitPanels() {
    AppState& s = app();
    rte::SetPanelAttribute(s.MAINP, rte::ATTR_TITLE, kProgramTitle);

    // Sensor groups: four rows of two, in sensor order row by row.
    for (int i = 0; i < 8; ++i) rte::SetPanelPos(s.SENSGROUPP[i], 2 + 136 * (i / 2), i % 2 ? 396 : 2);
    for (int i = 0; i < 8; ++i) rte::SetCtrlVal(s.SENSGROUPP[i], SENSGROUPP_LABEL, "Sensor " + std::to_string(i + 1));
    // Without a startup file each sensor is named like its label: equal names would give two
    // sensors one output file, and a first run would be refused.
    for (int i = 0; i < 8; ++i)
        rte::SetCtrlVal(s.SENSGROUPP[i], SENSGROUPP_NAME, "Sensor " + std::to_string(i + 1));
    for (int i = 4; i < 8; ++i)
        rte::SetCtrlAttribute(s.SENSGROUPP[i], SENSGROUPP_LABEL, rte::ATTR_TEXT_BGCOLOR, rte::VAL_LT_YELLOW);
    for (int i = 0; i < 8; ++i) rte::DisplayPanel(s.SENSGROUPP[i]);

    for (int v = 0; v < 3; ++v) rte::SetPanelPos(s.PAGEP[v], 22, 0);

    // Large display panels: 2 x 2 in each of the first two views.
    for (int i = 0; i < 8; ++i) {
        int cell = i % 4;
        rte::SetPanelPos(s.PAGEPC4[i], cell < 2 ? 2 : 264, cell % 2 ? 396 : 2);
    }
    for (int i = 4; i < 8; ++i)
        rte::SetCtrlAttribute(s.PAGEPC4[i], PAGEPC4_NAME, rte::ATTR_TEXT_BGCOLOR, rte::VAL_LT_YELLOW);

    // Compact display panels: 4 rows of two in the view of all sensors.
    for (int i = 0; i < 8; ++i) rte::SetPanelPos(s.PAGEPC8[i], 2 + 131 * (i / 2), i % 2 ? 396 : 2);
    for (int i = 4; i < 8; ++i)
        rte::SetCtrlAttribute(s.PAGEPC8[i], PAGEPC8_NAME, rte::ATTR_TEXT_BGCOLOR, rte::VAL_LT_YELLOW);

    for (int i = 0; i < 8; ++i) {
        rte::DisplayPanel(s.PAGEPC4[i]);
        rte::DisplayPanel(s.PAGEPC8[i]);
    }
}

} // namespace ui
