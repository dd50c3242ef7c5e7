#include "ui/PanelSettings.h"

namespace ui {

void LoadPanelSettings() {}
void StorePanelSettings() {}

} // namespace ui
