#include "ui/PanelSetup.h"

#include "base/SensorCount.h"
#include "engine/Engine.h"
#include "base/PanelIds.h"
#include "base/Panels.h"

#include <string>

namespace ui {

void InitPanels() {
    PanelHandles& s = Panels();
    rte::SetPanelAttribute(s.MAINP, rte::ATTR_TITLE, kProgramTitle);

    // Sensor groups: four rows of two, in sensor order row by row.
    for (int i : SensorIndices()) {
        const PanelPos p = SensorGroupPos(i);
        rte::SetPanelPos(s.SENSGROUPP[i], p.top, p.left);
    }
    for (int i : SensorIndices())
        rte::SetCtrlVal(s.SENSGROUPP[i], SENSGROUPP_LABEL, "Sensor " + std::to_string(i + 1));
    // Without a startup file each sensor is named like its label: equal names would give two
    // sensors one output file, and a first run would be refused.
    for (int i : SensorIndices())
        rte::SetCtrlVal(s.SENSGROUPP[i], SENSGROUPP_NAME, "Sensor " + std::to_string(i + 1));
    for (int i : SensorIndices())
        if (MarkedSensor(i))
            rte::SetCtrlAttribute(s.SENSGROUPP[i], SENSGROUPP_LABEL, rte::ATTR_TEXT_BGCOLOR,
                                  rte::VAL_LT_YELLOW);
    for (int i : SensorIndices())
        rte::DisplayPanel(s.SENSGROUPP[i]);

    for (int v : s.PAGEP)
        rte::SetPanelPos(v, 22, 0);

    // Large display panels: 2 x 2 in each of the first two views.
    for (int i : SensorIndices()) {
        const PanelPos p = LargePanelPos(i);
        rte::SetPanelPos(s.PAGEPC4[i], p.top, p.left);
    }
    for (int i : SensorIndices())
        if (MarkedSensor(i))
            rte::SetCtrlAttribute(s.PAGEPC4[i], PAGEPC4_NAME, rte::ATTR_TEXT_BGCOLOR, rte::VAL_LT_YELLOW);

    // Compact display panels: 4 rows of two in the view of all sensors.
    for (int i : SensorIndices()) {
        const PanelPos p = CompactPanelPos(i);
        rte::SetPanelPos(s.PAGEPC8[i], p.top, p.left);
    }
    for (int i : SensorIndices())
        if (MarkedSensor(i))
            rte::SetCtrlAttribute(s.PAGEPC8[i], PAGEPC8_NAME, rte::ATTR_TEXT_BGCOLOR, rte::VAL_LT_YELLOW);

    for (int i : SensorIndices()) {
        rte::DisplayPanel(s.PAGEPC4[i]);
        rte::DisplayPanel(s.PAGEPC8[i]);
    }
}

} // namespace ui
