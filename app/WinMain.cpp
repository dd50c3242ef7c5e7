#include "app/WinMain.h"

#include "alarms/Alarms.h"
#include "app/Measurements.h"
#include "base/SensorCount.h"
#include "engine/Engine.h"
#include "engine/Rs232.h"
#include "engine/Toolbox.h"
#include "com232/LinkState.h"
#include "config/ConfigFiles.h"
#include "base/ConfigModel.h"
#include "config/ConfigPanels.h"
#include "config/Ini.h"
#include "password/Password.h"
#include "plant/Plant.h"
#include "recording/RunHooks.h"
#include "review/ReviewReport.h"
#include "review/ReviewWindow.h"
#include "base/PanelIds.h"
#include "ui/PanelSettings.h"
#include "ui/PanelSetup.h"
#include "base/Panels.h"
#include "base/SettingsFiles.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace core {
namespace {

// Loads one panel; on failure says why on stderr and gives the negative result.
int Load(int parent, const char* file, int resource, int* handle) {
    *handle = rte::LoadPanel(parent, file, resource);
    if (*handle < 0) std::fprintf(stderr, "KALORIX Monitoring: %s\n", rte::LastLoadError().c_str());
    return *handle;
}

std::string Joined(std::string_view dir, std::string_view name) {
    std::string s(dir);
    s += rte::kPathSep;
    s += name;
    return s;
}

// The device that "SerialPorts.cfg" at `path` names for port n (section "Ports", key "COMn"), or "".
std::string SerialPortsDevice(const std::string& path, int port) {
    std::string device;
    config::IniText ini = config::Ini_New(0);
    if (!ini) return {};
    if (config::Ini_ReadFromFile(ini, path) >= 0 &&
        config::Ini_GetStringIntoBuffer(ini, "Ports", "COM" + std::to_string(port), device, 1024) != 1)
        device.clear();
    config::Ini_Dispose(ini);
    return device;
}

// The link layer's status texts on the panels: a sensor's on both its display panels (slot n is
// sensor n), the connection test's in the dialog.
void ShowSensorLinkStatus(int slot, std::string_view text) {
    ui::PanelHandles& a = ui::Panels();
    const auto i = static_cast<std::size_t>(slot - 1);
    rte::SetCtrlVal(a.PAGEPC4[i], ui::PAGEPC4_STATUS, text);
    rte::SetCtrlVal(a.PAGEPC8[i], ui::PAGEPC8_STATUS, text);
}

void ShowDialogLinkStatus(std::string_view text) {
    rte::SetCtrlVal(ui::Panels().COMCONFP, ui::COMCONFP_STATUS, text);
}

// The run's moments for the plant integration and the alarms.
void RunStarted() {
    plant::RunStarted();
    alarms::RunStarted();
}
void RunEnded() {
    alarms::RunEnded();
    plant::RunEnded();
}

// A sensor whose link failed or ended takes no further part: the run-time copy of its enable flag.
void DisableLostSensor(int slot) {
    if (IsSensorNumber(slot)) config::Copies().sensor[static_cast<std::size_t>(slot - 1)].enabled = 0;
}

} // namespace

// One view per group of large display panels, then the view of all sensors.
static_assert(std::tuple_size_v<decltype(ui::PanelHandles::PAGEP)> == ui::kLargeViews + 1,
              "a view for every sensor");

int StartUp(int argc, char** argv) {
    using namespace ui;
    ui::PanelHandles& s = ui::Panels();
    if (!rte::InitEngine(argc, argv)) {
        std::fprintf(stderr, "KALORIX Monitoring: the user interface cannot start (no display)\n");
        return -1;
    }
    RegisterCallbacks();
    rte::SetComPortMapReader(SerialPortsDevice);
    com232::Links().statusView = {ShowSensorLinkStatus, ShowDialogLinkStatus, DisableLostSensor};
    InstallMeasurementSeam();
    recording::SetRunHooks({plant::Unattended, plant::ParameterAnswer, plant::AvoidExistingFiles,
                            plant::SensorsConnected, plant::LeftOutAtStart, RunStarted, plant::RunPaused,
                            alarms::RunStopping, RunEnded, plant::NoteMeasurement, plant::RecordsWritten,
                            plant::FileTrouble});

    if (Load(0, kMainPanelFile, MAINP_RES, &s.MAINP) < 0) return -1;
    for (int& view : s.PAGEP)
        if (Load(s.MAINP, kMainPanelFile, PAGEP_RES, &view) < 0) return -1;
    for (int i : SensorIndices())
        if (Load(s.PAGEP[ui::LargeViewOf(i)], kMainPanelFile, PAGEPC4_RES, &s.PAGEPC4[i]) < 0) return -1;
    for (int i : SensorIndices())
        if (Load(s.PAGEP[ui::kLargeViews], kMainPanelFile, PAGEPC8_RES, &s.PAGEPC8[i]) < 0) return -1;
    if (Load(0, kConfPanelFile, SENSCONFP_RES, &s.SENSCONFP) < 0) return -1;
    for (int i : SensorIndices())
        if (Load(s.SENSCONFP, kConfPanelFile, SENSGROUPP_RES, &s.SENSGROUPP[i]) < 0) return -1;
    if (Load(0, kConfPanelFile, PRODPARAP_RES, &s.PRODPARAP) < 0) return -1;
    if (Load(0, kConfPanelFile, OUTPUTP_RES, &s.OUTPUTP) < 0) return -1;
    if (Load(0, kConfPanelFile, RECCONFP_RES, &s.RECCONFP) < 0) return -1;
    if (Load(0, kConfPanelFile, COMCONFP_RES, &s.COMCONFP) < 0) return -1;
    if (Load(0, kPasswordPanelFile, PASSWORDP_RES, &s.PASSWORDP) < 0) return -1;
    if (Load(0, kPasswordPanelFile, CHANGEPWP_RES, &s.CHANGEPWP) < 0) return -1;

    s.menuBar = rte::GetPanelMenuBar(s.MAINP);
    for (int i : SensorIndices())
        for (int p = 0; p < 3; ++p)
            rte::GetPanelHandleFromTabPage(s.PAGEPC4[i], PAGEPC4_TAB, p, &s.chartPages[i][p]);
    for (int i : SensorIndices())
        rte::GetPanelHandleFromTabPage(s.PAGEPC4[i], PAGEPC4_TAB, 3, &s.statsPages[i]);

    ui::InitPanels();
    InitAll();
    if (alarms::StartUp() < 0) return -1;

    rte::DisplayPanel(s.PAGEP[0]);
    rte::DisplayPanel(s.MAINP);
    return 0;
}

void InitAll() {
    ui::PanelHandles& s = ui::Panels();
    ui::ProgramPaths& paths = ui::Paths();
    com232::LinkState& links = com232::Links();
    links.currentSensor = 0;
    links.slots[0].comPort = 1;
    links.slots[0].baudIndex = 4;
    for (auto& slot : links.slots)
        slot.tcpConnected = 0;

    std::string dir;
    rte::GetProjectDir(&dir);
    paths.projectDir = dir;

    password::InitPasswordPanel();

    rte::Combo_NewComboBox(s.COMCONFP, ui::COMCONFP_IPADDRESS);
    rte::Combo_SetComboAttribute(s.COMCONFP, ui::COMCONFP_IPADDRESS, rte::ATTR_COMBO_COLOR, rte::VAL_LT_GRAY);

    paths.panelSettingsPath = Joined(paths.projectDir, ui::kPanelSettingsFile);
    ui::LoadPanelSettings();

    paths.currentPath = Joined(paths.projectDir, ui::kStartupFile);
    long long size = 0;
    if (rte::GetFileInfo(paths.currentPath, &size) > 0) config::LoadConfigurationFileFromDisk();
    config::InitConfigurationPanel();
}

void EndProgram() {
    ui::PanelHandles& s = ui::Panels();
    review::CloseAllReviews();
    rte::Combo_DiscardComboBox(s.COMCONFP, ui::COMCONFP_IPADDRESS);
    rte::DiscardPanel(s.MAINP);
}

namespace {

// The settings files (StartupFile.cfg, PanelSettings.cfg, pwprt.zip, MqttSettings.cfg, ...) live
// beside the program when it has a directory of its own (its panel files beside it) that it may
// write to. An installed program (/usr/bin, panel files in /usr/share/kalorix-monitoring) keeps
// them in --settings-dir, or in $XDG_CONFIG_HOME/kalorix-monitoring (~/.config/kalorix-monitoring). False
// (with a line on stderr) when no directory can be had.
bool ChooseSettingsDir(const std::string& configured) {
    namespace fs = std::filesystem;
    std::string exe;
    rte::GetExecutableDir(&exe);
    std::string dir = configured;
    long long size = 0;
    const bool selfContained = rte::GetFileInfo(exe + rte::kPathSep + ui::kMainPanelFile, &size) == 1;
    if (dir.empty()) {
        // A program directory of its own (the build tree, a copied program): as always.
        if (selfContained && ::access(exe.c_str(), W_OK) == 0) return true;
        const char* xdg = std::getenv("XDG_CONFIG_HOME");
        const char* home = std::getenv("HOME");
        if (xdg && *xdg)
            dir = std::string(xdg) + "/kalorix-monitoring";
        else if (home && *home)
            dir = std::string(home) + "/.config/kalorix-monitoring";
        else {
            std::fprintf(stderr,
                         "KalorixMonitoring: %s is not writable and HOME is not set: give --settings-dir\n",
                         exe.c_str());
            return false;
        }
    }
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir) || ::access(dir.c_str(), W_OK) != 0) {
        std::fprintf(stderr, "KalorixMonitoring: the settings directory %s cannot be used\n", dir.c_str());
        return false;
    }
    const std::string panels = selfContained ? exe : rte::InstalledDataDir();
    // The installation's initial password comes with the program: a new settings directory gets it.
    const std::string pwSettings = Joined(dir, ui::kPasswordSettingsFile);
    if (rte::GetFileInfo(pwSettings, &size) != 1)
        fs::copy_file(Joined(panels, ui::kPasswordSettingsFile), pwSettings, ec);
    rte::SetProjectDir(dir);
    rte::SetPanelFileDir(panels);
    return true;
}

} // namespace

int WinMain(int argc, char** argv) {
    const plant::ParseResult parsed =
        plant::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "KalorixMonitoring: %s\n", parsed.error.c_str());
        return 2;
    }
    const plant::Options& o = parsed.options;
    if (o.help) {
        std::fputs(plant::UsageText().c_str(), stdout);
        return 0;
    }
    plant::Configure(o);
    // Qt's offscreen platform: the panels exist, nothing needs a display.
    if (o.headless || !o.report.empty()) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!o.report.empty()) {
        // The report layer only: no panel, no settings, no window.
        if (!rte::InitEngine(argc, argv)) return -1;
        std::string out;
        const int code = review::WriteReportAgain(o.report, &out);
        std::fputs(out.c_str(), code == 0 ? stdout : stderr);
        return code;
    }
    if (!rte::InitEngine(argc, argv)) {
        std::fprintf(
            stderr,
            "KalorixMonitoring: the user interface cannot start (no display; --headless runs without)\n");
        return -1;
    }
    if (!ChooseSettingsDir(o.settingsDir)) return 1;
    if (!o.review.empty()) {
        // Only the review window: the recording program (its settings, its ports) is left alone.
        review::RegisterReviewCallbacks();
        if (review::OpenReview(o.review, true) < 0) return -1;
        const int code = rte::RunUserInterface();
        review::CloseAllReviews();
        return code;
    }
    if (StartUp(argc, argv) != 0) return -1;
    // Without a display nobody sees the window: it is not shown, so that nothing is drawn for it.
    if (o.headless) rte::HidePanel(ui::Panels().MAINP);
    // An unattended run that cannot record ends at once, saying why, so that a service manager
    // sees the failure (exit status 1) instead of a run that idles until it is stopped.
    if (o.record) {
        if (const std::string problem = plant::StartupConfigurationProblem(); !problem.empty()) {
            plant::Log(problem);
            EndProgram();
            return 1;
        }
    }
    plant::InstallStopHandler();
    plant::StartPublishing();
    if (o.record) plant::ScheduleUnattendedRun();
    const int code = rte::RunUserInterface();
    EndProgram();
    plant::EndPublishing();
    return code;
}

} // namespace core
