// Start-up, main loop and the orderly end.
#pragma once

namespace core {

// The whole program: start-up, event loop, end. 0 after a normal end, -1 when start-up fails.
int WinMain(int argc, char** argv);

// Start-up alone (tests drive the loop themselves): engine, panels, InitPanels, InitAll, the
// first view and the main window. 0 on success, -1 when the engine or a panel cannot be loaded
// (one line on stderr names the file and the reason).
int StartUp(int argc, char** argv);

// After the event loop: releases the combo box and the main panel.
void EndProgram();

// The initial link values, the program's directory, password state, combo box, panel settings,
// the startup configuration and the configuration panels, in this order.
void InitAll();

// Makes every callback that the panel files name known to the engine.
void RegisterCallbacks();

} // namespace core
