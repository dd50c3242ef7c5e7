// The alarms in the program: the process watch's rules (process/Watch.h) fed with every reading and
// with the link watch's news, their records (the run log, "<base>_alarms.csv", the MQTT broker)
// and the window's part: a banner that says at all times how many alarms wait for an
// acknowledgement, each sensor panel's own alarm state, the alarm list (not modal: the window and
// the recording go on while it is open) and the alarm settings dialog.
//
// The program sets it up at start-up (StartUp), hands it every reading (NoteReading, from the
// measurement seam) and the run's moments (run hooks), and shows it four times a second with the
// run statistics (Tick). A reading costs the rules only; the window follows the timer.
#pragma once

#include "base/SensorCount.h"
#include "display/Measurement.h"
#include "process/Watch.h"

#include <cstdint>
#include <string>
#include <vector>

namespace alarms {

struct AlarmsState {
    // The rules of each sensor: from AlarmSettings.cfg, or as the dialog left them.
    PerSensor<process::WatchSettings> settings{};
    // What was wrong with AlarmSettings.cfg when it was read (said at start-up and in every run's log).
    std::vector<std::string> settingsProblems;
    bool settingsChanged = false; // changed in the dialog since the file was read or saved

    // The alarms file of the current (or last) run ("" when the run saves no data), and its lines
    // that could not be written.
    std::string alarmsPath;
    std::uint32_t linesLost = 0;

    // Panels of the alarm panel file.
    int ALARMP = 0;
    int ALARMSETP = 0;
    int settingsSensor = 1; // the sensor the settings dialog shows

    // What the window shows already.
    std::uint64_t shownChanges = ~std::uint64_t(0);
    int bannerLevel = -1;
    PerSensor<int> sensorLevel{}; // 0: no alarm (as the panel files start)
    PerSensor<int> panelBack4{};
    PerSensor<int> panelBack8{};
    bool backsKnown = false;
    // Rows of the alarm list: the occurrence id in each row (row 1 first).
    std::vector<std::uint32_t> rowIds;
};

AlarmsState& State();
void ResetState();

// Start-up: reads AlarmSettings.cfg from the settings directory (what is wrong goes to the
// program's log), sets the process watch's sinks and loads the alarm panels. -1 when the panel
// file cannot be loaded (the reason is on stderr).
int StartUp();
// The callbacks of the panel files: registered before the first panel is loaded.
void RegisterCallbacks();

// The run's moments (recording::RunHooks): the run records (its files are named); the loop has
// ended (its log still open: every active alarm clears); the run has ended.
void RunStarted();
void RunStopping();
void RunEnded();

// A reading of sensor n (1..8) as it was shown (delta E in DATA7).
void NoteReading(int n, const display::SensorReading& reading);

// Four times a second while a run exists: the link alarms from the link watch, and the window
// brought up to date when anything changed.
void Tick();
// The banner, the sensor panels and the alarm list as the alarms stand now.
void ShowAlarms();
// Publishes the retained active alarms if a change waits for it (called a few times a second).
void PublishDueAlarms();

// The alarm list (View menu, F9, a click on the banner) and the settings dialog (Configure menu).
void ShowAlarmList();
void ShowSettingsDialog();

// Acknowledges one alarm, or every one, as the system's user; true when anything changed.
bool AcknowledgeOne(std::uint32_t id);
int AcknowledgeEverything();

// The system's name of the user running the program ("" when it cannot be had).
std::string CurrentUser();
// Where the settings and references lie.
std::string SettingsPath();
std::string ReferencePath(int n);

// Saves every point of sensor n's last run as its reference; "" on success, else why not.
std::string SaveReference(int n);
// Writes AlarmSettings.cfg; "" on success, else why not.
std::string SaveSettings();

// Panel and control callbacks.
int CBF_ALARMP(int panel, int event, void* callbackData, int eventData1, int eventData2);
int CBF_ALARMSETP(int panel, int event, void* callbackData, int eventData1, int eventData2);
int CBF_AlarmBanner(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int CBF_TableAlarms(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int CBF_ButtonAckAlarm(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int CBF_ButtonAckAllAlarms(int panel, int control, int event, void* callbackData, int eventData1,
                           int eventData2);
int CBF_ButtonCloseAlarms(int panel, int control, int event, void* callbackData, int eventData1,
                          int eventData2);
int CBF_RingAlarmSensor(int panel, int control, int event, void* callbackData, int eventData1,
                        int eventData2);
int CBF_EditAlarmSetting(int panel, int control, int event, void* callbackData, int eventData1,
                         int eventData2);
int CBF_ButtonSaveReference(int panel, int control, int event, void* callbackData, int eventData1,
                            int eventData2);
int CBF_ButtonSaveAlarmSettings(int panel, int control, int event, void* callbackData, int eventData1,
                                int eventData2);
int CBF_ButtonCloseAlarmSettings(int panel, int control, int event, void* callbackData, int eventData1,
                                 int eventData2);

} // namespace alarms
