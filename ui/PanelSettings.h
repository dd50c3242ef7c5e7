// The panel settings file: main window geometry and the server address history.
#pragma once

namespace ui {

void LoadPanelSettings();
void StorePanelSettings();

} // namespace ui
