#include "recording/RunControl.h"

#include "base/Codes.h"
#include "base/SensorCount.h"
#include "engine/Engine.h"
#include "engine/Files.h"
#include "com232/LinkState.h"
#include "com232/Links.h"
#include "com232/Transport.h"
#include "base/ConfigModel.h"
#include "display/Display.h"
#include "recording/KeptFile.h"
#include "recording/OutputFiles.h"
#include "recording/OutputFormatPaths.h"
#include "recording/OutputState.h"
#include "recording/RecordingState.h"
#include "recording/RunLog.h"
#include "recording/RunReport.h"
#include "recording/RunReportFormat.h"
#include "recording/RunHooks.h"
#include "sensors/Sessions.h"
#include "sensors/Supervision.h"
#include "base/PanelIds.h"
#include "base/Panels.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <string>

namespace recording {
namespace {

using std::size_t;

// The menus a run dims, in the order of RunState::savedMenuDimmed.
constexpr std::array<int, 4> kRunDimmedMenus = {ui::MENU_FILE, ui::MENU_CONFIGURE, ui::MENU_PASSWORD,
                                                ui::MENU_PRINT};

// The time from one pass of the triggered loop to the next while frames stream in: the frames of
// that time are taken in by one pass (at line rate some 80 of each sensor) and written at its end,
// many records in one write. Every pass costs reads, wake-ups, a turn of the event loop and a write
// for each sensor whatever it takes in, so the fewer passes the better, as long as a record still
// reaches its file well within 100 ms: it waits up to one gathering time for its pass.
constexpr std::chrono::milliseconds kGatherInterval{50};
static_assert(kWriteAfterGathering * 1000 < double(kGatherInterval.count()),
              "records of passes that follow each other at once gather for less than a pass's wait");
// Rounds of the triggered loop (a frame of each sensor per round) in one pass before it lets
// events through again: about twice the frames of a gathering time at line rate, so that a pass
// takes them all, and still only a millisecond or two of work.
constexpr int kMaxRoundsPerPass = 160;
// How long the triggered loop waits for frames (or anything else) when none came, before it looks
// at the links again.
constexpr int kIdleWaitMs = 20;

RunState& Rec() {
    return Run();
}

void Dim(int item, int dimmed) {
    rte::SetMenuBarAttribute(ui::Panels().menuBar, item, rte::ATTR_DIMMED, dimmed);
}

bool Enabled(int n) {
    return config::Copies().sensor[size_t(n - 1)].enabled == 1;
}

com232::SensorLink& Slot(int n) {
    return com232::Links().slots[size_t(n)];
}

void SetTimer(int enabled) {
    ui::PanelHandles& s = ui::Panels();
    if (enabled) {
        // Whole seconds; an interval of 0 (from an edited file) would mean no pace at all.
        double seconds = std::max<int>(1, config::Copies().recordInterval);
        rte::SetCtrlAttribute(s.MAINP, ui::MAINP_TIMER, rte::ATTR_INTERVAL, seconds);
    }
    rte::SetCtrlAttribute(s.MAINP, ui::MAINP_TIMER, rte::ATTR_ENABLED, enabled);
}

// Autosend off or on for every enabled sensor.
void BroadcastAutosend(int on) {
    com232::FillTxBuf(com232::ORDER_AUTOSEND, on, 0);
    sensors::WriteOrderToSensors();
    sensors::ExpectNewFrames();
}

// Rounds of the triggered loop, repeated while frames complete, so that frames already received
// together are all taken in before events are processed again. When they run out, what the serial
// devices hold beyond what the event loop handed over is pulled in: a serial device hands over
// only 4 KiB at a time, less than a gathering time brings at 921600 baud. True when the pass ended
// with frames still completing (more may be waiting). `frames`, when given, counts the frames taken.
bool PollTriggeredSensors(int* frames = nullptr) {
    for (int round = 0; round < kMaxRoundsPerPass; ++round) {
        const int completed = sensors::ReadStreamedFrames();
        if (frames) *frames += completed;
        if (completed == 0 && !sensors::PullStreamedInput()) return false;
    }
    return true;
}

// The sensors are connected: the output files are named (an unattended run first takes back the
// sensors that did not answer, so that they get their files too).
int NameOutputFiles() {
    Hooks().sensorsConnected();
    return InitOutputPath();
}

// Sensors that did not answer at the start of an unattended run are in the run from its first
// pass on, as dropped out: the link watch tries them again.
void DropLeftOutSensors() {
    for (int n : SensorNumbers()) {
        if (!Hooks().leftOutAtStart(n)) continue;
        std::string why = "no answer at the start of the run";
        if (const std::string_view failure = sensors::StartFailure(n); !failure.empty())
            why += ": " + std::string(failure);
        sensors::DropOut(n, why);
    }
}

// Stop, or the main window closed, while the sensors are being connected.
bool StoppedWhilePreparing() {
    return Rec().recordingActive != 1;
}

// A person at the window answers for each sensor that does not answer, one after another; no one
// is there in an unattended run, so no sensor waits for another there.
int ConnectSensors() {
    if (Hooks().unattended()) return sensors::ConnectSensorsTogether(&StoppedWhilePreparing);
    return sensors::EstablishConnectionToSensors();
}

// Serves the window and the timers until kGatherInterval has passed since `passStart` (or the run
// is stopped), while the sensors' data gathers in the system's buffers; then lets the event loop take
// in what came. The loop wakes for a click or a timer at once, never for a frame; the link watch
// looks at the clock whenever it wakes.
void GatherFrames(std::chrono::steady_clock::time_point passStart) {
    using namespace std::chrono;
    const auto until = passStart + kGatherInterval;
    rte::HoldIncomingData(true);
    for (;;) {
        const auto left = duration_cast<milliseconds>(until - steady_clock::now()).count();
        if (left <= 0 || Rec().recordingActive != 1) break;
        rte::ProcessSystemEventsFor(int(left) + 1);
        sensors::SuperviseLinks();
    }
    rte::HoldIncomingData(false);
    rte::ProcessWaitingEvents();
}

// No frame came: waits for the next data (or anything else), but not past the time the output files
// have work.
void WaitForFrames() {
    const double fileWorkMs = std::min(SecondsToNextFileWork() * 1000.0, double(kIdleWaitMs));
    rte::ProcessSystemEventsFor(std::max(1, int(fileWorkMs) + 1));
}

// The run statistics are shown a few times a second while a run exists, and once more at its end
// with the last readings.
void ShowStatisticsWhileRunning(int on) {
    rte::SetCtrlAttribute(ui::Panels().MAINP, ui::MAINP_STATSTIMER, rte::ATTR_ENABLED, on);
    if (!on) display::ShowRunStatistics();
}

void MarkLoop(bool starts) {
    RunState& r = Rec();
    (starts ? r.runStart : r.runStop) = rte::DateStr() + " " + rte::TimeStr();
    if (starts) r.loopRan = true;
}

std::string ModeText() {
    const config::RunCopies& cfg = config::Copies();
    if (cfg.recordMode == Code(RecordMode::Triggered)) return "triggered mode";
    std::string t = "interval mode, every " + std::to_string(std::max<int>(1, cfg.recordInterval)) + " s";
    if (cfg.recordMode == Code(RecordMode::IntervalCounted))
        t += ", " + std::to_string(cfg.recordCount) + " readings";
    return t;
}

// Each sensor's colour space, set values and tolerance in the run log, at the start and at the
// stop of the run: what its report shows, so that the report can be made again from the files.
void LogSensorSettings(bool atStop) {
    constexpr int kSet[3] = {ui::PAGEPC4_SETVAL1, ui::PAGEPC4_SETVAL2, ui::PAGEPC4_SETVAL3};
    for (int n : SensorNumbers()) {
        if (!Enabled(n)) continue;
        const size_t i = size_t(n - 1);
        const config::SensorCopy& c = config::Copies().sensor[i];
        SensorSettings settings;
        settings.colourSpace = c.colourSpace;
        settings.tolerance = c.tolerance;
        for (size_t k = 0; k < 3; ++k)
            rte::GetCtrlVal(ui::Panels().PAGEPC4[i], kSet[k], &settings.setValues[k]);
        AppendToRunLog("Sensor " + std::to_string(n) + " (" + c.name.str() +
                       "): " + SettingsLogText(settings, atStop));
    }
}

// The run log's first lines: the run, its product parameters and its sensors.
void StartRunLogOfRun() {
    ui::PanelHandles& s = ui::Panels();
    OutputState& output = Output();
    config::RunCopies& cfg = config::Copies();
    if (cfg.saveDataToFile != 1) return;
    if (!StartRunLog(output.runLogFile, "Run started (" + ModeText() + ")")) {
        // The run goes on without its log.
        Hooks().fileTrouble("the run log cannot be made, this run has none: " +
                            FileProblemText(output.runLogFile, rte::LastFileError()));
        return;
    }
    for (int k = 1; k <= 10; ++k) {
        const size_t i = size_t(k - 1);
        if (cfg.prodParaEnabled[i] != 1) continue;
        std::string line = "Parameter " + std::to_string(k) + ": ";
        if (k >= 6) line += output.parameterNames[size_t(k - 6)].str() + " = ";
        line += cfg.prodParaText[i].str();
        AppendToRunLog(line);
    }
    for (int n : SensorNumbers()) {
        if (!Enabled(n)) continue;
        const com232::SensorLink& l = Slot(n);
        const size_t i = size_t(n - 1);
        std::string line = "Sensor " + std::to_string(n) + " (" + cfg.sensor[i].name.str() + "): ";
        line += com232::LineOf(l).name(l);
        line += ", line check \"" + rte::CtrlValue<std::string>(s.PAGEPC4[i], ui::PAGEPC4_STATUS) +
                "\", file " + output.outputFilePaths[i].str();
        AppendToRunLog(line);
    }
    LogSensorSettings(false);
}

void StartRun() {
    ui::PanelHandles& s = ui::Panels();
    RunState& r = Rec();
    if (r.runExists) return;
    r.runExists = true;
    r.loopRan = false;

    Dim(ui::MENU_DATAREC_START, 1);
    Dim(ui::MENU_DATAREC_CONTINUE, 1);
    Dim(ui::MENU_DATAREC_PAUSE, 0);
    Dim(ui::MENU_DATAREC_STOP, 0);
    for (size_t i = 0; i < kRunDimmedMenus.size(); ++i) {
        int dimmed = 0;
        rte::GetMenuBarAttribute(s.menuBar, kRunDimmedMenus[i], rte::ATTR_DIMMED, &dimmed);
        r.savedMenuDimmed[i] = dimmed;
        Dim(kRunDimmedMenus[i], 1);
    }
    r.recordingPaused = 0;
    // Armed now, so that Stop, or closing the main window, while the run is being prepared keeps
    // its loop from starting.
    r.recordingActive = 1;

    GetDataRecVariables();
    InitDataRecVariables();
    ShowStatisticsWhileRunning(1);
    if (InitProductParameters() == 1) {
        if (ConnectSensors() != 1) {
            rte::MessagePopup("INFO!", "Recording aborted.");
        } else if (r.recordingActive != 1) {
            // Stopped, or the main window closed, while the sensors were being connected.
        } else if (int named = NameOutputFiles(); named != 1) {
            // -1: refused with its own message.
            if (named == 0)
                rte::MessagePopup(
                    "ATTENTION!",
                    "No file name or an existing file name was selected. \nRecording will not be done.");
        } else if (WriteFileHeaders() != 1) {
            // With no one to look at the folder, the message names the file and the reason.
            rte::MessagePopup("ATTENTION!", Hooks().unattended()
                                                ? "Can not create Output File.\n" + Output().headerFailure
                                                : std::string("Can not create Output File."));
        } else {
            StartRunLogOfRun();
            Hooks().runStarted();
            if (config::Copies().recordMode == Code(RecordMode::Triggered))
                StartTriggeredRecording();
            else
                StartIntervalRecording();
        }
    }

    // The clean-up runs whatever happened before: every record in its file, on its way to the disk.
    CloseOutputFiles();
    if (r.loopRan)
        AppendToRunLog(config::Copies().recordMode == Code(RecordMode::Triggered)
                           ? std::string("Run stopped")
                           : "Run stopped after " + std::to_string(r.cycleCounter) + " cycles");
    if (r.loopRan) Hooks().runStopping();
    // Sensors still away are given up; the counters and the settings at the stop close the run log.
    sensors::EndSupervision();
    if (r.loopRan) LogSensorSettings(true);
    EndRunLog();
    sensors::DisconnectSensors(1);
    ShowStatisticsWhileRunning(0);
    // The data files are complete; the report of the run follows them.
    WriteRunReport();
    r.recordingActive = 0;
    r.recordingPaused = 0;
    Dim(ui::MENU_DATAREC_START, 0);
    Dim(ui::MENU_DATAREC_PAUSE, 1);
    Dim(ui::MENU_DATAREC_CONTINUE, 1);
    Dim(ui::MENU_DATAREC_STOP, 1);
    for (size_t i = 0; i < kRunDimmedMenus.size(); ++i)
        Dim(kRunDimmedMenus[i], r.savedMenuDimmed[i]);
    r.runExists = false;
    Hooks().runEnded();
}

void PauseRun() {
    RunState& r = Rec();
    // Before the loop runs there is nothing to pause, and a broadcast would cut into the
    // connection exchanges.
    if (!r.loopRunning || r.recordingPaused == 1) return;
    Dim(ui::MENU_DATAREC_PAUSE, 1);
    Dim(ui::MENU_DATAREC_CONTINUE, 0);
    Dim(ui::MENU_DATAREC_STOP, 0);
    Dim(ui::MENU_PRINT, 0);
    if (config::Copies().recordMode == Code(RecordMode::Triggered)) BroadcastAutosend(0);
    r.recordingPaused = 1;
    AppendToRunLog("Run paused");
    Hooks().runPaused(true);
}

void ContinueRun() {
    RunState& r = Rec();
    if (!r.loopRunning || r.recordingPaused != 1) return;
    Dim(ui::MENU_DATAREC_PAUSE, 0);
    Dim(ui::MENU_DATAREC_STOP, 0);
    Dim(ui::MENU_DATAREC_CONTINUE, 1);
    Dim(ui::MENU_PRINT, 1);
    if (config::Copies().recordMode == Code(RecordMode::Triggered)) BroadcastAutosend(1);
    r.recordingPaused = 0;
    sensors::SupervisionContinued();
    AppendToRunLog("Run continued");
    Hooks().runPaused(false);
}

void StopRun() {
    RunState& r = Rec();
    r.recordingPaused = 0;
    r.recordingActive = 0;
}

} // namespace

void CBF_MenuBarRunDataRec(int, int menuItem, void*, int) {
    switch (menuItem) {
    case ui::MENU_DATAREC_START:
        StartRun();
        break;
    case ui::MENU_DATAREC_PAUSE:
        PauseRun();
        break;
    case ui::MENU_DATAREC_CONTINUE:
        ContinueRun();
        break;
    case ui::MENU_DATAREC_STOP:
        StopRun();
        break;
    default:
        break;
    }
}

int CBF_TimerSlowDown(int, int, int event, void*, int, int) {
    if (event == rte::EVENT_TIMER_TICK) Rec().waitForTick = 0;
    return 0;
}

void GetDataRecVariables() {
    ui::PanelHandles& s = ui::Panels();
    config::RunCopies& cfg = config::Copies();
    rte::GetCtrlVal(s.RECCONFP, ui::RECCONFP_MODE, &cfg.recordMode);
    rte::GetCtrlVal(s.RECCONFP, ui::RECCONFP_INTERVAL, &cfg.recordInterval);
    rte::GetCtrlVal(s.RECCONFP, ui::RECCONFP_COUNT, &cfg.recordCount);
    for (int n : SensorNumbers()) {
        int group = s.SENSGROUPP[size_t(n - 1)];
        com232::SensorLink& link = Slot(n);
        rte::GetCtrlVal(group, ui::SENSGROUPP_ENABLE, &cfg.sensor[size_t(n - 1)].enabled);
        rte::GetCtrlVal(group, ui::SENSGROUPP_PROTOCOL, &link.protocol);
        rte::GetCtrlVal(group, ui::SENSGROUPP_COMPORT, &link.comPort);
        rte::GetCtrlVal(group, ui::SENSGROUPP_BAUDRATE, &link.baudIndex);
        std::string text;
        rte::GetCtrlVal(group, ui::SENSGROUPP_IPADDRESS, &text);
        link.ipAddress = text;
        rte::GetCtrlVal(group, ui::SENSGROUPP_PORTNUMBER, &text);
        link.tcpPort = PortNumberFromText(text);
    }
}

void InitDataRecVariables() {
    ui::PanelHandles& s = ui::Panels();
    display::ResetAllForRecordingStart();
    rte::GetCtrlVal(s.OUTPUTP, ui::OUTPUTP_SAVEDATA, &config::Copies().saveDataToFile);
    for (size_t j = 0; j < std::size(ui::kSaveDataIds); ++j)
        rte::GetCtrlVal(s.OUTPUTP, ui::kSaveDataIds[j], &config::Copies().saveData[j]);
}

void StartIntervalRecording() {
    RunState& r = Rec();
    r.cycleCounter = 0;
    if (r.recordingActive != 1) return; // stopped while it was being prepared
    r.loopRunning = true;
    KeptFile::Gather(true);
    MarkLoop(true);
    sensors::BeginSupervision();
    DropLeftOutSensors();
    com232::FillTxBuf(com232::ORDER_READ_DATA, 0, 0);
    SetTimer(1);
    while (r.recordingActive == 1) {
        r.waitForTick = 1;
        sensors::SuperviseLinks();
        sensors::AdmitReconnectedSensors();
        sensors::WriteOrderToSensors();
        SlowDown();
        sensors::ReadCycleReplies();
        WritePendingRecords();
        ++r.cycleCounter;
        if (config::Copies().recordMode == Code(RecordMode::IntervalCounted) &&
            r.cycleCounter == config::Copies().recordCount)
            r.recordingActive = 0;
    }
    SetTimer(0);
    MarkLoop(false);
    KeptFile::Gather(false);
    r.loopRunning = false;
}

void StartTriggeredRecording() {
    RunState& r = Rec();
    r.cycleCounter = 0;
    if (r.recordingActive != 1) return; // stopped while it was being prepared
    r.loopRunning = true;
    KeptFile::Gather(true);
    MarkLoop(true);
    // Sensors that do not take the autosend order stay in the run and are tried again.
    sensors::BeginSupervision();
    DropLeftOutSensors();
    sensors::StartAutosend();
    display::WaitWithFields(true);
    // The link watch reads the clock before every pass, the first one too: the frames that came
    // behind the answers to the autosend order are stamped with the time they are taken in, not
    // with the time before the order went out.
    sensors::SuperviseLinks();
    while (r.recordingActive == 1) {
        const auto passStart = std::chrono::steady_clock::now();
        int frames = 0;
        const bool moreWaiting = PollTriggeredSensors(&frames);
        display::ShowNewestReadings();
        // What the pass took in goes to the files now, many records in one write, as the next pass
        // is a gathering time away. Passes that follow each other at once (frames still waiting)
        // let the records gather for kWriteAfterGathering instead, or until a write's worth came.
        if (moreWaiting)
            WriteDueRecords();
        else
            WritePendingRecords();
        if (r.recordingPaused == 1) {
            // The records of before the pause go to their files now.
            WritePendingRecords();
            while (r.recordingPaused == 1) {
                rte::ProcessSystemEvents();
                sensors::SuperviseLinks();
                WriteDueRecords();
                if (r.recordingActive == 0) break;
            }
        }
        // Sensors that stream send a frame every fraction of a millisecond between them: a pass for
        // every frame would cost a turn of the event loop per frame. A pass that took frames is
        // followed by a gathering time, in which the event loop serves the window but does not wake
        // for data, so that the next pass takes in all the frames of that time at once. Passes
        // that leave frames waiting in the program (high rates) follow each other at once; when
        // nothing came, the loop waits for data.
        if (moreWaiting)
            rte::ProcessWaitingEvents();
        else if (frames > 0)
            GatherFrames(passStart);
        else
            WaitForFrames();
        sensors::SuperviseLinks();
    }
    // What the sensors sent before the run was stopped has been received: it is still taken in.
    // Only what the program already holds is read here, so this ends however fast they send.
    while (PollTriggeredSensors()) {
    }
    display::WaitWithFields(false);
    MarkLoop(false);
    KeptFile::Gather(false);
    r.loopRunning = false;
}

void SlowDown() {
    RunState& r = Rec();
    while (r.waitForTick == 1) {
        rte::ProcessSystemEvents();
        sensors::SuperviseLinks();
        WriteDueRecords();
        if (r.recordingActive == 0) return;
    }
    while (r.recordingPaused == 1) {
        rte::ProcessSystemEvents();
        sensors::SuperviseLinks();
        WriteDueRecords();
        if (r.recordingActive == 0) break;
    }
}

} // namespace recording
