#include "plant/Plant.h"

#include "base/SensorCount.h"
#include "engine/Clock.h"
#include "engine/Dialogs.h"
#include "engine/Engine.h"
#include "base/ConfigModel.h"
#include "display/DisplayState.h"
#include "plant/MqttMessage.h"
#include "plant/MqttPublisher.h"
#include "plant/MqttSettings.h"
#include "recording/OutputState.h"
#include "recording/RecordingState.h"
#include "recording/RunControl.h"
#include "recording/RunLog.h"
#include "base/PanelIds.h"
#include "base/Panels.h"
#include "base/SettingsFiles.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <span>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace plant {
namespace {

// The safe answers of an unattended run start; what would have been shown goes to the run log.
class UnattendedDialogs : public rte::DialogHost {
  public:
    void message(std::string_view title, std::string_view text) override { Log(Flat(title, text)); }
    bool confirm(std::string_view title, std::string_view text) override {
        // The one question an unattended start says yes to: going on without a sensor that does
        // not answer. Every other question (overwriting files, say) gets no.
        const bool yes = text.rfind("Can not establish connection to Sensor", 0) == 0;
        Log(Flat(title, text) + (yes ? " -> yes: the run starts without it and tries it again" : " -> no"));
        return yes;
    }
    std::string prompt(std::string_view title, std::string_view message, int) override {
        Log(Flat(title, message) + " -> empty answer");
        return {};
    }
    int fileSelect(const rte::FileSelectRequest& request, std::string*) override {
        Log(request.title + ": no one to choose a file -> cancelled");
        return rte::VAL_NO_FILE_SELECTED;
    }
    int dirSelect(std::string_view, std::string_view title, bool, std::string*) override {
        Log(std::string(title) + ": no one to choose a directory -> cancelled");
        return 0;
    }
    int printSelect(std::string*) override { return 0; }

  private:
    static std::string Flat(std::string_view title, std::string_view text) {
        std::string s(title);
        s += ' ';
        for (char c : text) {
            if (c == '\r') continue;
            s += c == '\n' ? ' ' : c;
        }
        return s;
    }
};

struct PlantState {
    Options options;
    UnattendedDialogs dialogs;
    bool dialogsInstalled = false;
    bool stopRequested = false;
    bool recorded = false; // the unattended run reached recording

    std::unique_ptr<MqttPublisher> publisher;
    MqttSettings settings;
    std::shared_ptr<RunInfo> run;
    PerSensor<std::uint64_t> sequence{};
    PerSensor<std::vector<Measurement>> noted;
    std::string_view state = "idle";
    PerSensor<bool> connected{};
    PerSensor<bool> leftOut{}; // enabled, but did not answer at the start of the run
    std::uint64_t droppedShown = 0;
    double lastStatusAt = -1e9;
};

PlantState& P() {
    static PlantState p;
    return p;
}

std::mutex gLogMutex;

long long NowMs() {
    return rte::CurrentClock().utcMilliseconds();
}

std::string HostName() {
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0 || !buf[0]) return "station";
    std::string name(buf);
    // Only the first label, and only what may stand in a topic level.
    name = name.substr(0, name.find('.'));
    return ValidTopicLevel(name) ? name : "station";
}

StationState Station(std::string_view state) {
    PlantState& p = P();
    StationState s;
    s.state = std::string(state);
    s.runId = p.run ? p.run->runId : std::string();
    s.sensorsConnected = p.connected;
    return s;
}

// The station's state changed: the publisher sends it with its live counts (and again every
// MqttPublisher::kStatusPeriod on its own).
void PublishStatus() {
    PlantState& p = P();
    if (!p.publisher) return;
    p.droppedShown = p.publisher->counts().dropped;
    p.lastStatusAt = rte::Timer();
    p.publisher->setStatus(Station(p.state));
}

bool ReadWholeFile(const std::string& path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    *out = ss.str();
    return true;
}

// Lines said on other threads (the MQTT network thread) for the run's log, which only the
// program's thread writes: taken over at its next turn.
std::mutex gPendingMutex;
std::vector<std::string> gPending;
std::atomic<bool> gAnyPending{false};

// Lines of other threads said before this run began belong to no run's log.
void DropPendingRunLogLines() {
    std::lock_guard lock(gPendingMutex);
    gPending.clear();
    gAnyPending.store(false, std::memory_order_relaxed);
}

void TakePendingRunLogLines() {
    if (!gAnyPending.load(std::memory_order_relaxed)) return;
    std::vector<std::string> lines;
    {
        std::lock_guard lock(gPendingMutex);
        lines.swap(gPending);
        gAnyPending.store(false, std::memory_order_relaxed);
    }
    for (const std::string& line : lines)
        recording::AppendToRunLog(line);
}

void OnStopSignal() {
    PlantState& p = P();
    Log("stop signal: the run ends the normal way");
    p.stopRequested = true;
    // As closing the main window: the run's loop ends at its next check and cleans up (autosend
    // off, records written, links closed) before the event loop returns.
    recording::Run().recordingPaused = 0;
    recording::Run().recordingActive = 0;
    rte::QuitUserInterface(0);
}

} // namespace

void Configure(const Options& options) {
    P().options = options;
}

const Options& CurrentOptions() {
    return P().options;
}

// The thread the program starts on (static objects are made on it, before main).
const std::thread::id gProgramThread = std::this_thread::get_id();

void Log(std::string_view line) {
    // What is said during a run with saved data goes to that run's log as well; the program's own
    // thread writes it (lines of other threads wait for its next turn).
    if (std::this_thread::get_id() == gProgramThread) {
        TakePendingRunLogLines();
        recording::AppendToRunLog(line);
    } else {
        std::lock_guard lock(gPendingMutex);
        // Bounded: a run that never takes them (no records coming) does not grow without end.
        if (gPending.size() < 1000) gPending.emplace_back(line);
        gAnyPending.store(true, std::memory_order_relaxed);
    }
    LogOutsideRun(line);
}

void LogOutsideRun(std::string_view line) {
    const std::string stamped = IsoUtc(NowMs()) + " " + std::string(line);
    std::lock_guard lock(gLogMutex);
    std::fprintf(stderr, "KalorixMonitoring: %s\n", stamped.c_str());
    std::fflush(stderr);
    const std::string dir(ui::Paths().projectDir.str());
    if (dir.empty()) return;
    // Kept open, since alarms that come and go at line rate write a line each; opened again at its
    // path once a second, so that a log someone deleted or moved away is made anew.
    static std::FILE* log = nullptr;
    static std::string logPath;
    static std::chrono::steady_clock::time_point openedAt;
    const std::string path = dir + rte::kPathSep + std::string(ui::kRunLogFile);
    const auto now = std::chrono::steady_clock::now();
    if (log && (path != logPath || now - openedAt >= std::chrono::seconds(1))) {
        std::fclose(log);
        log = nullptr;
    }
    if (!log) {
        log = std::fopen(path.c_str(), "ab");
        logPath = path;
        openedAt = now;
    }
    if (!log) return;
    std::fprintf(log, "%s\n", stamped.c_str());
    if (std::fflush(log) != 0) {
        std::fclose(log);
        log = nullptr;
    }
}

void InstallStopHandler() {
    if (rte::InstallStopSignalHandler(&OnStopSignal) != 0) Log("SIGTERM/SIGINT cannot be caught");
}

void StartPublishing() {
    PlantState& p = P();
    const std::string path =
        std::string(ui::Paths().projectDir.str()) + rte::kPathSep + std::string(kMqttSettingsFile);
    MqttSettingsResult r = ReadMqttSettingsFile(path, HostName());
    if (r.missing) return; // no file: publishing is off
    for (const std::string& note : r.notes)
        Log(path + ": " + note);
    if (!r.errors.empty()) {
        for (const std::string& e : r.errors)
            Log(path + ": " + e);
        Log("MQTT publishing is off until " + path + " is corrected");
        return;
    }
    if (!r.settings.enabled) {
        Log("MQTT publishing is off: " + path + " does not say Enabled = 1");
        return;
    }
    std::string password;
    if (!r.settings.passwordFile.empty()) {
        std::string text;
        if (!ReadWholeFile(r.settings.passwordFile, &text)) {
            Log("MQTT: the password file \"" + r.settings.passwordFile +
                "\" cannot be read; MQTT publishing is off");
            return;
        }
        password = PasswordFromFileText(text);
        std::fill(text.begin(), text.end(), '\0');
    }
    p.settings = r.settings;
    PublisherClock clock{[] { return rte::Timer(); }, [] { return NowMs(); }};
    p.publisher = std::make_unique<MqttPublisher>(
        r.settings, std::move(password), [](const std::string& line) { Log(line); }, std::move(clock));
    std::string error;
    if (!p.publisher->start(&error)) {
        Log("MQTT publishing is off: " + error);
        p.publisher.reset();
        return;
    }
    Log("MQTT: publishing to " + r.settings.host + ":" + std::to_string(r.settings.effectivePort()) + " as " +
        r.settings.topicPrefix + "/" + r.settings.station + (r.settings.tls ? " over TLS" : "") +
        (r.settings.batchMs > 0 ? ", in batches of " + std::to_string(r.settings.batchMs) + " ms" : ""));
    for (auto& v : p.noted)
        v.reserve(64);
    PublishStatus();
}

void EndPublishing() {
    PlantState& p = P();
    if (!p.publisher) return;
    // The final status keeps the counts: what the broker took, what was dropped, what it never
    // confirmed.
    const MqttPublisher::Counts c = p.publisher->stop(5.0, Station("offline"));
    Log("MQTT: " + std::to_string(c.published) + " measurements published, " + std::to_string(c.dropped) +
        " dropped because the queue was full");
    p.publisher.reset();
}

bool Unattended() {
    return P().options.record;
}

std::string ParameterAnswer(int k) {
    if (k < 6 || k > 10) return {};
    return P().options.param[std::size_t(k - 6)].value_or("");
}

bool AvoidExistingFiles(PerSensor<std::string>& paths, const PerSensor<bool>& enabled,
                        std::array<std::string, 4>& runFiles, std::size_t maxPath) {
    auto exists = [](const std::string& path) {
        long long size = 0;
        return rte::GetFileInfo(path, &size) == 1;
    };
    auto numbered = [](const std::string& path, int n) {
        const std::size_t slash = path.rfind(rte::kPathSep);
        const std::size_t dot = path.rfind('.');
        const std::size_t cut =
            dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : path.size();
        return path.substr(0, cut) + "_" + std::to_string(n) + path.substr(cut);
    };
    // Every file of the run: the enabled sensors' data files, then its report, statistics, log and
    // alarms.
    std::vector<std::string*> files;
    for (std::size_t i = 0; i < paths.size(); ++i)
        if (enabled[i]) files.push_back(&paths[i]);
    for (std::string& f : runFiles)
        files.push_back(&f);
    bool any = false;
    for (const std::string* f : files)
        any = any || exists(*f);
    if (!any) return true;
    for (int n = 2; n < 10000; ++n) {
        bool free = true;
        for (std::size_t i = 0; i < files.size() && free; ++i) {
            const std::string candidate = numbered(*files[i], n);
            free = candidate.size() <= maxPath && !exists(candidate);
        }
        if (!free) continue;
        for (std::string* f : files)
            *f = numbered(*f, n);
        Log("existing files are kept: this run's files end in _" + std::to_string(n));
        return true;
    }
    Log("no free name for this run's files was found");
    return false;
}

bool StopRequested() {
    return P().stopRequested;
}

namespace {
void StartUnattendedRun(void*) {
    PlantState& p = P();
    rte::SetDialogHost(&p.dialogs);
    p.dialogsInstalled = true;
    Log("unattended start: recording with the startup configuration");
    // The same path as the menu item Start: the run lives inside this call.
    recording::CBF_MenuBarRunDataRec(ui::Panels().menuBar, ui::MENU_DATAREC_START, nullptr,
                                     ui::Panels().MAINP);
}
} // namespace

void ScheduleUnattendedRun() {
    rte::PostDeferredCall(&StartUnattendedRun, nullptr);
}

void SensorsConnected() {
    PlantState& p = P();
    ui::PanelHandles& a = ui::Panels();
    config::RunCopies& cfg = config::Copies();
    p.leftOut = {};
    if (!Unattended()) return;
    // No one is there to fix a sensor that does not answer: it stays in the run, gets its file,
    // and the link watch tries it again in the background from the start of the loop.
    for (std::size_t i : SensorIndices<std::size_t>()) {
        if (rte::CtrlValue<int>(a.SENSGROUPP[i], ui::SENSGROUPP_ENABLE) != 1 || cfg.sensor[i].enabled == 1)
            continue;
        p.leftOut[i] = true;
        cfg.sensor[i].enabled = 1;
        Log("Sensor " + std::to_string(i + 1) + " (" + cfg.sensor[i].name.str() +
            ") did not answer: it is tried again during the run");
    }
}

bool LeftOutAtStart(int n) {
    return IsSensorNumber(n) && P().leftOut[std::size_t(n - 1)];
}

void RunStarted() {
    DropPendingRunLogLines();
    PlantState& p = P();
    config::RunCopies& cfg = config::Copies();
    p.recorded = true;
    p.state = "recording";
    for (std::size_t i : SensorIndices<std::size_t>()) {
        p.connected[i] = cfg.sensor[i].enabled == 1 && !p.leftOut[i];
        p.sequence[i] = 0;
        p.noted[i].clear();
    }
    if (Unattended()) {
        if (std::none_of(p.connected.begin(), p.connected.end(), [](bool c) { return c; }))
            Log("no sensor is in this run (none enabled, or none answered): it records nothing");
        std::string files;
        for (std::size_t i : SensorIndices<std::size_t>())
            if (p.connected[i]) files += "\n  " + std::string(recording::Output().outputFilePaths[i].str());
        Log("recording to:" + files);
        // With a window, the user answers the dialogs again from here on.
        if (!p.options.headless && p.dialogsInstalled) {
            rte::SetDialogHost(nullptr);
            p.dialogsInstalled = false;
        }
    }
    if (!p.publisher) return;
    auto run = std::make_shared<RunInfo>();
    run->station = p.settings.station;
    run->runId = IsoUtc(NowMs());
    for (std::size_t i : SensorIndices<std::size_t>()) {
        run->sensorNames[i] = cfg.sensor[i].name.str();
        run->colourSpace[i] = cfg.sensor[i].colourSpace;
    }
    p.run = std::move(run);
    PublishStatus();
    // Trouble that began before the run (said then) goes into this run's log too.
    if (const std::string trouble = p.publisher->trouble(); !trouble.empty())
        recording::AppendToRunLog("MQTT: not connected to the broker: " + trouble +
                                  ". Measurements wait in the queue");
}

void RunPaused(bool paused) {
    PlantState& p = P();
    p.state = paused ? "paused" : "recording";
    PublishStatus();
}

void RunEnded() {
    PlantState& p = P();
    p.state = "idle";
    p.connected = {};
    if (p.publisher) {
        PublishStatus();
        const MqttPublisher::Counts c = p.publisher->counts();
        if (c.dropped > 0)
            Log("MQTT: " + std::to_string(c.dropped) + " measurements dropped so far (queue full)");
    }
    if (p.dialogsInstalled && !p.options.headless) {
        rte::SetDialogHost(nullptr);
        p.dialogsInstalled = false;
    }
    if (Unattended() && p.options.headless) {
        if (!p.recorded && !p.stopRequested) Log("the run could not start; see the lines above");
        rte::QuitUserInterface(p.recorded || p.stopRequested ? 0 : 1);
    }
}

void NoteMeasurement(int n, const display::SensorReading& r) {
    PlantState& p = P();
    if (!p.publisher || !p.run || !IsSensorNumber(n)) return;
    const std::size_t i = std::size_t(n - 1);
    Measurement m;
    m.run = p.run;
    m.sensor = n;
    m.sequence = ++p.sequence[i];
    m.utcMs = NowMs();
    m.values = {r.real[0], r.real[1], r.real[2]};
    m.deltaE = r.real[6];
    m.inTolerance = !display::State().marked[i];
    p.noted[i].push_back(std::move(m));
}

void RecordsWritten(int n, bool written) {
    PlantState& p = P();
    if (!p.publisher || !IsSensorNumber(n)) return;
    TakePendingRunLogLines();
    auto& noted = p.noted[std::size_t(n - 1)];
    if (written) p.publisher->publish(std::span<Measurement>(noted));
    noted.clear();
    // Drops show in the status, once a second at most.
    if (rte::Timer() - p.lastStatusAt >= 1.0 && p.publisher->counts().dropped != p.droppedShown)
        PublishStatus();
}

void FileTrouble(std::string_view line) {
    if (Unattended()) LogOutsideRun(line);
}

bool PublishingOn() {
    return P().publisher != nullptr;
}

std::string StationName() {
    return P().settings.station;
}

std::string RunId() {
    return P().run ? P().run->runId : std::string();
}

void PublishAlarmEvent(std::string payload) {
    PlantState& p = P();
    if (!p.publisher) return;
    p.publisher->publishEvent(AlarmEventTopic(p.settings.topicPrefix, p.settings.station),
                              std::move(payload));
}

void PublishActiveAlarms(std::string payload) {
    PlantState& p = P();
    if (!p.publisher) return;
    p.publisher->setRetained(AlarmsTopic(p.settings.topicPrefix, p.settings.station), std::move(payload));
}

} // namespace plant
