#include "alarms/Alarms.h"

#include "alarms/AlarmPanelIds.h"
#include "alarms/AlarmRecords.h"
#include "alarms/AlarmSettings.h"
#include "base/ConfigModel.h"
#include "base/Panels.h"
#include "display/ColourSpaces.h"
#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/Files.h"
#include "plant/Plant.h"
#include "recording/KeptFile.h"
#include "recording/OutputFiles.h"
#include "recording/OutputState.h"
#include "recording/RunHooks.h"
#include "recording/RunLog.h"
#include "sensors/SupervisionState.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

namespace alarms {
namespace {

std::unique_ptr<AlarmsState> gState = std::make_unique<AlarmsState>();

SensorContext Context(int n) {
    const config::SensorCopy& c = config::Copies().sensor[std::size_t(n - 1)];
    SensorContext s;
    s.name = c.name.str();
    s.toleranceInARow = State().settings[std::size_t(n - 1)].toleranceInARow;
    s.deltaEDigits = display::ColourSpaceOf(c.colourSpace).deltaEDigits;
    return s;
}

PerSensor<SensorContext> Contexts() {
    PerSensor<SensorContext> all;
    for (int n : SensorNumbers())
        all[std::size_t(n - 1)] = Context(n);
    return all;
}

// A line about the alarms for the run's log; unattended runs also say it on stderr and in
// RunLog.txt, since no one watches the window there.
void Say(const std::string& line) {
    recording::AppendToRunLog(line);
    if (recording::Hooks().unattended()) plant::LogOutsideRun(line);
}

void AlarmsLinesWritten(bool written, std::size_t lines);

// Kept open while it is the run's alarms file, its lines gathering while the run's loop runs: an
// alarm that comes and goes at line rate writes many lines a second.
recording::KeptFile gAlarmsFile(AlarmsLinesWritten);

void AlarmsLinesWritten(bool written, std::size_t lines) {
    AlarmsState& a = State();
    if (a.alarmsPath.empty()) return;
    if (written) {
        if (a.linesLost > 0)
            recording::Hooks().fileTrouble("the alarms file " + recording::ShownPath(a.alarmsPath) +
                                           " is written again; " + std::to_string(a.linesLost) +
                                           " of its lines could not be written");
        a.linesLost = 0;
        return;
    }
    const bool first = a.linesLost == 0;
    a.linesLost += std::uint32_t(lines);
    if (first)
        recording::Hooks().fileTrouble(
            "the alarms file cannot be written, its lines are lost until it can: " +
            recording::FileProblemText(a.alarmsPath, rte::LastFileError()));
}

// Unattended runs say every alarm event on stderr and in RunLog.txt as well. An alarm that comes
// and goes at line rate would flood both (and a journal that limits a service's lines would then
// drop the lines that matter with them), so at most kOutsideEventsPerSecond event lines of each
// second go there, and one line says how many more that second had. The run's log and its alarms
// file keep every event.
constexpr int kOutsideEventsPerSecond = 10;
struct OutsideEvents {
    long long second = -1;
    std::string time; // of that second
    int said = 0;
    int more = 0;
};
OutsideEvents gOutside;

void SayMoreEvents() {
    if (gOutside.more == 0) return;
    plant::LogOutsideRun(std::to_string(gOutside.more) + " more alarm events at " + gOutside.time +
                         " are not repeated here (at most " + std::to_string(kOutsideEventsPerSecond) +
                         " a second); the run's log and alarms file hold every event");
    gOutside.more = 0;
}

void SayEvent(const std::string& line) {
    recording::AppendToRunLog(line);
    if (!recording::Hooks().unattended()) return;
    const long long second = rte::CurrentClock().secondCount();
    if (second != gOutside.second) {
        SayMoreEvents();
        gOutside.second = second;
        gOutside.time = rte::TimeStr();
        gOutside.said = 0;
    }
    if (gOutside.said < kOutsideEventsPerSecond) {
        ++gOutside.said;
        plant::LogOutsideRun(line);
    } else {
        ++gOutside.more;
    }
}

void WriteAlarmsLine(const std::string& line) {
    AlarmsState& a = State();
    if (a.alarmsPath.empty()) return;
    if (gAlarmsFile.path() != a.alarmsPath) gAlarmsFile.Start(a.alarmsPath, false);
    gAlarmsFile.Append(line);
}

// The retained message holds every alarm that is not normal, a whole list each time: an alarm that
// comes and goes at line rate would send it hundreds of times a second. A change goes out at once
// when the last one is kRetainedEvery old, else with the next look (the run statistics timer, a few
// times a second); the event topic has every change.
constexpr double kRetainedEvery = 0.25;
double gRetainedAt = -1e9;
bool gRetainedDue = false;

void PublishActive() {
    gRetainedDue = false;
    if (!plant::PublishingOn()) return;
    gRetainedAt = rte::Timer();
    plant::PublishActiveAlarms(ActiveAlarmsJson(process::Watch(), Contexts(), plant::StationName(),
                                                plant::RunId(), rte::CurrentClock().utcMilliseconds()));
}

void PublishActiveSoon() {
    const double now = rte::Timer();
    if (now - gRetainedAt >= kRetainedEvery || now < gRetainedAt)
        PublishActive();
    else
        gRetainedDue = true;
}

// Every change of an alarm's state: the run log, the run's alarms file, the broker.
void OnAlarmEvent(const process::AlarmEvent& e) {
    const SensorContext s = Context(e.occurrence->sensor);
    SayEvent(AlarmLogLine(e, s));
    std::string line;
    AppendAlarmsCsvLine(line, e, s);
    WriteAlarmsLine(line);
    if (plant::PublishingOn()) {
        plant::PublishAlarmEvent(AlarmEventJson(e, s, plant::StationName(), plant::RunId()));
        PublishActiveSoon();
    }
}

void OnInfo(std::string_view line) {
    Say(std::string(line));
}

void Stamp(process::AlarmStamp* s) {
    const std::string date = rte::DateStr(), time = rte::TimeStr();
    std::snprintf(s->date.data(), s->date.size(), "%s", date.c_str());
    std::snprintf(s->time.data(), s->time.size(), "%s", time.c_str());
    s->utcMs = rte::CurrentClock().utcMilliseconds();
    s->set = true;
}

// Writes `bytes` to `path` through a new file beside it that replaces it once complete, so that a
// failed write leaves the old file as it was.
std::string WriteWhole(const std::string& path, const std::string& bytes) {
    const std::string temp = path + ".new";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return std::strerror(errno);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            const std::string why = std::strerror(errno);
            ::close(fd);
            ::unlink(temp.c_str());
            return why;
        }
        done += std::size_t(w);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(temp.c_str());
        return why;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(temp.c_str());
        return why;
    }
    return {};
}

} // namespace

AlarmsState& State() {
    return *gState;
}

void ResetState() {
    gState = std::make_unique<AlarmsState>();
}

std::string SettingsPath() {
    return std::string(ui::Paths().projectDir.str()) + rte::kPathSep + std::string(kAlarmSettingsFile);
}

std::string ReferencePath(int n) {
    return std::string(ui::Paths().projectDir.str()) + rte::kPathSep + ReferenceFileName(n);
}

std::string CurrentUser() {
    // The account the program runs as: what the system says, not what the environment claims.
    const uid_t uid = ::geteuid();
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(std::size_t(size > 0 ? size : 4096), '\0');
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name &&
        *found->pw_name)
        return found->pw_name;
    for (const char* var : {"USER", "LOGNAME"})
        if (const char* v = std::getenv(var); v && *v) return v;
    return "uid " + std::to_string(uid);
}

int StartUp() {
    AlarmsState& a = State();
    const std::string path = SettingsPath();
    SettingsResult r = ReadAlarmSettingsFile(path);
    a.settings = r.settings;
    a.settingsChanged = false;
    a.settingsProblems.clear();
    for (const std::string& e : r.errors)
        a.settingsProblems.push_back(path + ": " + e);
    for (const std::string& line : a.settingsProblems)
        plant::Log(line);
    for (const std::string& note : r.notes)
        plant::Log(path + ": " + note);
    process::SetEventSink(OnAlarmEvent);
    process::SetStampSource(Stamp);
    process::SetInfoSink(OnInfo);
    a.ALARMP = rte::LoadPanel(0, kAlarmPanelFile, ALARMP_RES);
    if (a.ALARMP > 0) a.ALARMSETP = rte::LoadPanel(0, kAlarmPanelFile, ALARMSETP_RES);
    if (a.ALARMP < 0 || a.ALARMSETP < 0) {
        std::fprintf(stderr, "KALORIX Monitoring: %s\n", rte::LastLoadError().c_str());
        return -1;
    }
    a.shownChanges = ~std::uint64_t(0);
    ShowAlarms();
    return 0;
}

void RunStarted() {
    AlarmsState& a = State();
    const config::RunCopies& cfg = config::Copies();
    PerSensor<process::SensorSetup> setup{};
    PerSensor<process::Reference> saved{};
    for (const std::string& line : a.settingsProblems)
        Say("Alarm settings: " + line);
    for (int n : SensorNumbers()) {
        const std::size_t i = std::size_t(n - 1);
        process::SensorSetup& u = setup[i];
        u.inRun = cfg.sensor[i].enabled == 1;
        u.settings = a.settings[i];
        u.colourSpace = cfg.sensor[i].colourSpace;
        const display::ColourSpaceInfo& space = display::ColourSpaceOf(u.colourSpace);
        u.chromaHue = space.formula == display::DeltaEFormula::ChromaHue;
        for (std::size_t k = 0; k < 3; ++k)
            u.varianceFloor[k] = process::VarianceFloor(space.digits[u.chromaHue ? 0 : k]);
        if (!u.inRun || !u.settings.processAlarm || !u.settings.savedReference) continue;
        // A saved reference fits only the colour space and subgroups it was made with.
        ReferenceResult ref = ReadReferenceFile(ReferencePath(n), n);
        std::string why = ref.error;
        if (why.empty() && ref.reference.colourSpace != u.colourSpace)
            why = "it was saved in another colour space";
        if (why.empty() && (ref.reference.subgroupReadings != u.settings.subgroupReadings ||
                            (u.settings.subgroupReadings == 0 &&
                             std::fabs(ref.reference.subgroupSeconds - u.settings.subgroupSeconds) > 1e-9)))
            why = "it was saved with other subgroups";
        if (!why.empty()) {
            Say("Sensor " + std::to_string(n) + ": the saved reference " + ReferencePath(n) +
                " cannot be used (" + why + "); the reference is learnt from the start of this run");
            continue;
        }
        saved[i] = ref.reference;
        u.saved = &saved[i];
    }
    process::BeginRun(setup, rte::DateStr() + " " + rte::TimeStr());
    gAlarmsFile.End();
    a.alarmsPath.clear();
    a.linesLost = 0;
    if (cfg.saveDataToFile == 1 && !recording::Output().runAlarmsPath.empty()) {
        const std::string path = recording::Output().runAlarmsPath;
        const int file = rte::OpenFile(path, rte::VAL_WRITE_ONLY, rte::VAL_TRUNCATE, rte::VAL_BINARY);
        bool ok = file >= 0 && rte::WriteFile(file, kAlarmsCsvHeader) == int(kAlarmsCsvHeader.size());
        if (file >= 0 && rte::CloseFile(file) < 0) ok = false;
        if (ok) {
            a.alarmsPath = path;
        } else {
            const std::string why = recording::FileProblemText(path, rte::LastFileError());
            Say("the alarms file cannot be made, this run has none: " + why);
            recording::Hooks().fileTrouble("the alarms file cannot be made, this run has none: " + why);
        }
    }
    PublishActive();
    ShowAlarms();
}

void PublishDueAlarms() {
    if (gRetainedDue) PublishActiveSoon();
}

void RunStopping() {
    process::EndRun();
    SayMoreEvents();
    PublishActive();
}

void RunEnded() {
    // A run that never reached its loop has not begun the watch.
    process::EndRun();
    ShowAlarms();
}

void NoteReading(int n, const display::SensorReading& r) {
    if (!IsSensorNumber(n)) return;
    const sensors::SupervisionState& sup = sensors::Supervision();
    // The time of the loop's pass, read once for every reading it takes in.
    const double now = sup.active ? sup.now : rte::Timer();
    process::NoteReading(n, r.real.data(), r.real[6], config::Copies().sensor[std::size_t(n - 1)].tolerance,
                         now);
}

void Tick() {
    const sensors::SupervisionState& sup = sensors::Supervision();
    if (sup.active && process::Watch().runActive) {
        const double now = rte::Timer();
        for (int n : SensorNumbers()) {
            const sensors::SensorWatch& w = sup.sensor[std::size_t(n - 1)];
            if (!w.inRun) continue;
            const bool dropped = w.phase == sensors::LinkPhase::Waiting ||
                                 w.phase == sensors::LinkPhase::Connecting ||
                                 w.phase == sensors::LinkPhase::CheckingLine;
            if (dropped)
                process::NoteLink(n, true, process::AlarmCause::DropOut, now - w.droppedAt);
            else if (w.silent)
                process::NoteLink(n, true, process::AlarmCause::Silence, now - w.silentSince);
            else
                process::NoteLink(n, false, process::AlarmCause::None, 0.0);
        }
    }
    ShowAlarms();
}

bool AcknowledgeOne(std::uint32_t id) {
    const bool done = process::Acknowledge(id, CurrentUser());
    ShowAlarms();
    return done;
}

int AcknowledgeEverything() {
    const int done = process::AcknowledgeAll(CurrentUser());
    ShowAlarms();
    return done;
}

std::string SaveReference(int n) {
    process::Reference r;
    if (!process::RunReference(n, &r))
        return "the last run of Sensor " + std::to_string(n) + " has fewer than " +
               std::to_string(process::kMinReferencePoints) + " points of its process alarm";
    const std::string runStart = process::Watch().runStarted;
    r.saved = rte::DateStr() + " " + rte::TimeStr() + ", from the run of " + runStart;
    const std::string text = ReferenceText(r, n);
    if (text.empty()) return "out of memory";
    const std::string path = ReferencePath(n);
    if (std::string why = WriteWhole(path, text); !why.empty()) return path + ": " + why;
    return {};
}

std::string SaveSettings() {
    const std::string text = AlarmSettingsText(State().settings);
    if (text.empty()) return "out of memory";
    const std::string path = SettingsPath();
    if (std::string why = WriteWhole(path, text); !why.empty()) return path + ": " + why;
    State().settingsChanged = false;
    State().settingsProblems.clear();
    return {};
}

} // namespace alarms
