// The first arrangement of the loaded panels.
#pragma once

namespace ui {

// Window title, positions of every child panel, the sensor group labels, the light-yellow
// marking of sensors 5-8, and the display of all child panels inside their parents.
void InitPanels();

} // namespace ui
