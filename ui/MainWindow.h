// The main window: its menus, views, window restore and close; the close handling of dialogs.
#pragma once

namespace ui {

inline constexpr int kMainHeight = 548;
inline constexpr int kMainWidth = 790;

// Sets the main window to 790 x 548, centred on the screen (also when it was maximised).
void RestoreMainWindow();

int CBF_MAINP(int panel, int event, void* callbackData, int eventData1, int eventData2);
int CBF_PAGEP(int panel, int event, void* callbackData, int eventData1, int eventData2);
int CBF_PAGEPC4(int panel, int event, void* callbackData, int eventData1, int eventData2);
int CBF_PAGEPC8(int panel, int event, void* callbackData, int eventData1, int eventData2);

int CBF_SENSCONFP(int panel, int event, void* callbackData, int eventData1, int eventData2);
int CBF_PRODPARAP(int panel, int event, void* callbackData, int eventData1, int eventData2);
int CBF_OUTPUTP(int panel, int event, void* callbackData, int eventData1, int eventData2);
int CBF_RECCONFP(int panel, int event, void* callbackData, int eventData1, int eventData2);
int CBF_COMCONFP(int panel, int event, void* callbackData, int eventData1, int eventData2);
int CBF_PASSWORDP(int panel, int event, void* callbackData, int eventData1, int eventData2);
int CBF_CHANGEPWP(int panel, int event, void* callbackData, int eventData1, int eventData2);

void CBF_MenuBarFile(int menuBar, int menuItem, void* callbackData, int panel);
void CBF_MenuBarConfigure(int menuBar, int menuItem, void* callbackData, int panel);
void CBF_MenuBarViewData(int menuBar, int menuItem, void* callbackData, int panel);

} // namespace ui
