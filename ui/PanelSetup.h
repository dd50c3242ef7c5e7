// The first arrangement of the loaded panels.
#pragma once

#include "base/SensorCount.h"

namespace ui {

// Window title, positions of every child panel, the sensor group labels, the light-yellow
// marking of the sensors in the second large view (5-8), and the display of all child panels
// inside their parents.
void InitPanels();

// Where a sensor's panels sit inside their parent, by sensor index (0..kSensorCount - 1). Each
// view is a grid of two columns filled row by row in sensor order.
struct PanelPos {
    int top;
    int left;
};
inline constexpr int kPanelColumns = 2;
inline constexpr int kColumnLeft[kPanelColumns] = {2, 396};
// The large display panels: four to a view, 2 x 2.
inline constexpr int kLargePanelsPerView = 4;
inline constexpr int kLargeViews = (kSensorCount + kLargePanelsPerView - 1) / kLargePanelsPerView;

constexpr PanelPos GridPos(int index, int rowHeight) {
    return {2 + rowHeight * (index / kPanelColumns), kColumnLeft[index % kPanelColumns]};
}
// A sensor group on the sensor configuration panel.
constexpr PanelPos SensorGroupPos(int index) {
    return GridPos(index, 136);
}
// The compact display panel in the view of all sensors.
constexpr PanelPos CompactPanelPos(int index) {
    return GridPos(index, 131);
}
// The large display panel, and which of the large views (0, 1, ...) holds it.
constexpr int LargeViewOf(int index) {
    return index / kLargePanelsPerView;
}
constexpr PanelPos LargePanelPos(int index) {
    return GridPos(index % kLargePanelsPerView, 262);
}
// The sensors of every second large view are marked light yellow wherever they are listed.
constexpr bool MarkedSensor(int index) {
    return LargeViewOf(index) % 2 == 1;
}

} // namespace ui
