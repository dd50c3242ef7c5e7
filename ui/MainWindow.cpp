#include "ui/MainWindow.h"

#include "alarms/Alarms.h"
#include "engine/Engine.h"
#include "config/ConfigFiles.h"
#include "config/ConfigPanels.h"
#include "recording/RecordingState.h"
#include "review/ReviewWindow.h"
#include "sensors/Sessions.h"
#include "base/PanelIds.h"
#include "ui/PanelSettings.h"
#include "base/Panels.h"
#include "base/SettingsFiles.h"

#include <algorithm>
#include <string>

namespace ui {
namespace {

constexpr const char* kSaveReminder =
    "Configuration datas have been recognised. \nDo not forget to save the configurations to file.";

void ShowView(int view) {
    PanelHandles& s = Panels();
    for (int v = 0; v < static_cast<int>(s.PAGEP.size()); ++v)
        if (v != view) rte::HidePanel(s.PAGEP[v]);
    rte::DisplayPanel(s.PAGEP[view]);
}

int RestoreOnRightDoubleClick(int event) {
    if (event == rte::EVENT_RIGHT_DOUBLE_CLICK) RestoreMainWindow();
    return 0;
}

// A configuration dialog reminds the user that nothing has been written to a file yet.
int CloseWithReminder(int panel, int event) {
    if (event != rte::EVENT_CLOSE) return 0;
    rte::MessagePopup("INFO!", kSaveReminder);
    rte::RemovePopup(panel);
    return 0;
}

} // namespace

void RestoreMainWindow() {
    int mainp = Panels().MAINP;
    rte::SetPanelAttribute(mainp, rte::ATTR_WINDOW_ZOOM, rte::VAL_NO_ZOOM);
    rte::SetPanelSize(mainp, kMainHeight, kMainWidth);
    int sw = 0, sh = 0;
    rte::GetPanelAttribute(mainp, rte::ATTR_SCREEN_WIDTH, &sw);
    rte::GetPanelAttribute(mainp, rte::ATTR_SCREEN_HEIGHT, &sh);
    rte::SetPanelPos(mainp, std::max(0, (sh - kMainHeight) / 2), std::max(0, (sw - kMainWidth) / 2));
}

int CBF_MAINP(int, int event, void*, int, int) {
    switch (event) {
    case rte::EVENT_RIGHT_DOUBLE_CLICK:
        RestoreMainWindow();
        break;
    case rte::EVENT_CLOSE:
        // A running recording ends at its next check and cleans up before the loop returns.
        recording::Run().recordingActive = 0;
        StorePanelSettings();
        rte::QuitUserInterface(0);
        break;
    case rte::EVENT_PANEL_SIZE:
        // The charts repaint themselves at their fixed size; nothing to adjust.
        break;
    default:
        break;
    }
    return 0;
}

int CBF_PAGEP(int, int event, void*, int, int) {
    return RestoreOnRightDoubleClick(event);
}
int CBF_PAGEPC4(int, int event, void*, int, int) {
    return RestoreOnRightDoubleClick(event);
}
int CBF_PAGEPC8(int, int event, void*, int, int) {
    return RestoreOnRightDoubleClick(event);
}

int CBF_SENSCONFP(int panel, int event, void*, int, int) {
    return CloseWithReminder(panel, event);
}
int CBF_OUTPUTP(int panel, int event, void*, int, int) {
    return CloseWithReminder(panel, event);
}
int CBF_RECCONFP(int panel, int event, void*, int, int) {
    return CloseWithReminder(panel, event);
}

int CBF_PRODPARAP(int panel, int event, void*, int, int) {
    if (event != rte::EVENT_CLOSE) return 0;
    sensors::DisconnectSensors(0);
    return CloseWithReminder(panel, event);
}

int CBF_COMCONFP(int, int event, void*, int, int) {
    // Only the topmost popup goes: the sensor configuration stays open beneath it.
    if (event == rte::EVENT_CLOSE) rte::RemovePopup(0);
    return 0;
}

int CBF_PASSWORDP(int panel, int event, void*, int, int) {
    if (event == rte::EVENT_CLOSE) rte::RemovePopup(panel);
    return 0;
}

int CBF_CHANGEPWP(int panel, int event, void*, int, int) {
    if (event == rte::EVENT_CLOSE) rte::RemovePopup(panel);
    return 0;
}

namespace {

// The file dialog of loading and saving a configuration. The chosen path goes into currentPath;
// returns the dialog's result (> 0: a file was chosen).
int SelectConfigurationFile(int buttonLabel) {
    ProgramPaths& s = Paths();
    std::string path;
    int result =
        rte::FileSelectPopup(s.currentPath, "config.cfg", "*.cfg", "config", buttonLabel, 0, 1, 1, 1, &path);
    if (result <= 0) return result;
    // The path buffer holds 259 characters; a cut path would name another file.
    if (path.size() > decltype(s.currentPath)::kMax) {
        rte::MessagePopup("ATTENTION!", "The path of the file is too long.");
        return 0;
    }
    if (config::RefuseOwnSettingsFile(path)) return 0;
    s.currentPath = path;
    return result;
}

} // namespace

void CBF_MenuBarFile(int, int menuItem, void*, int) {
    ProgramPaths& s = Paths();
    switch (menuItem) {
    case MENU_FILE_LOADCONF:
        if (SelectConfigurationFile(rte::VAL_LOAD_BUTTON) > 0) {
            config::LoadConfigurationFileFromDisk();
            config::InitConfigurationPanel();
        }
        break;
    case MENU_FILE_SAVECONF:
        if (SelectConfigurationFile(rte::VAL_SAVE_BUTTON) > 0) config::SaveConfigurationFileToDisk();
        break;
    case MENU_FILE_SAVESTARTUP: {
        std::string path(s.projectDir.str());
        path += rte::kPathSep;
        path += ui::kStartupFile;
        s.currentPath = path;
        // Confirmed only once it is on disk; a failure has been told already.
        if (config::SaveConfigurationFileToDisk())
            rte::MessagePopup("INFO!", "File has been saved as \nstartup configuration file.");
        break;
    }
    default:
        break;
    }
}

void CBF_MenuBarConfigure(int, int menuItem, void*, int) {
    PanelHandles& s = Panels();
    switch (menuItem) {
    case MENU_CONFIGURE_SENSORS:
        rte::InstallPopup(s.SENSCONFP);
        break;
    case MENU_CONFIGURE_PRODPARA:
        rte::InstallPopup(s.PRODPARAP);
        break;
    case MENU_CONFIGURE_OUTPUT:
        rte::InstallPopup(s.OUTPUTP);
        break;
    case MENU_CONFIGURE_RECMODE:
        rte::InstallPopup(s.RECCONFP);
        break;
    case MENU_CONFIGURE_ALARMS:
        alarms::ShowSettingsDialog();
        break;
    default:
        break;
    }
}

void CBF_MenuBarViewData(int, int menuItem, void*, int) {
    switch (menuItem) {
    case MENU_VIEW_SENS14:
        ShowView(0);
        break;
    case MENU_VIEW_SENS58:
        ShowView(1);
        break;
    case MENU_VIEW_ALL:
        ShowView(2);
        break;
    case MENU_VIEW_ALARMS:
        alarms::ShowAlarmList();
        break;
    case MENU_VIEW_REVIEW: {
        // Where the runs are: the output directory (a relative one from the working directory).
        std::string dir = rte::CtrlValue<std::string>(Panels().OUTPUTP, OUTPUTP_OUTDIR);
        if (dir.empty()) dir = Paths().projectDir.str();
        review::ChooseRunToReview(rte::PathFromText(dir));
        break;
    }
    default:
        break;
    }
}

} // namespace ui
