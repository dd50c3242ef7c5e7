// Password protection of the File and Configure menus: the password file, unlocking, locking and
// changing the password, and the menu dimming by protection state.
#pragma once

#include <string>
#include <string_view>

namespace password {

// Prepares the four password entries, reads the password file and dims the menus accordingly.
void InitPasswordPanel();

// Menu and control callbacks.
void CBF_MenuBarPassword(int menuBar, int menuItem, void* callbackData, int panel);
int CBF_StringEnterPW(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int CBF_StringEnterChgPW(int panel, int control, int event, void* callbackData, int eventData1,
                         int eventData2);
int CBF_CheckBoxEnaPwProtecion(int panel, int control, int event, void* callbackData, int eventData1,
                               int eventData2);
int CBF_SringNewPW(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int CBF_SringConfirmPW(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int CBF_ButtonSavePwChange(int panel, int control, int event, void* callbackData, int eventData1,
                           int eventData2);

// Checks the old password of the change dialog and opens the rest of it.
void CheckPassword();
// Checks and stores the change of the change dialog.
void SavePwChange();

// The initial password from the installation's settings file in `dir`; "" when the file or the
// value is missing or the value is no usable password.
std::string ReadInitialPassword(std::string_view dir);

} // namespace password
