// Plant integration: unattended recording (started from the command line, questions answered the
// safe way, ended by SIGTERM/SIGINT) and publishing to an MQTT broker. The recording and start-up
// code calls the hooks below at the points named; each does nothing while its feature is off.
#pragma once

#include "base/SensorCount.h"
#include "display/Measurement.h"
#include "plant/CommandLine.h"

#include <array>
#include <string>
#include <string_view>

namespace plant {

// --- Start-up and end (app/WinMain) ---

// The options of this program run.
void Configure(const Options& options);
const Options& CurrentOptions();
// Reads MqttSettings.cfg in the program's (settings) directory and starts publishing if it says
// so. Problems are logged; the program runs on without publishing.
void StartPublishing();
// Publishes the final status and disconnects; waits a few seconds at most for what is queued.
void EndPublishing();
// A line for the run log: stderr (the journal, under systemd) and RunLog.txt in the settings
// directory, with the UTC time. Safe from any thread.
void Log(std::string_view line);
// The same on stderr and in RunLog.txt only, for a line the run's own log has taken already.
void LogOutsideRun(std::string_view line);

// --- Unattended start (--record) ---

// Why the startup configuration cannot serve an unattended run, in one line that names the file
// ("" when it can): the file is missing, unreadable, empty, no configuration, cut off or damaged
// (a section or key missing, a number that is none), or it enables no sensor; without a window,
// also when it does not save data (nothing would be kept). Run after the start-up has loaded it.
std::string StartupConfigurationProblem();

bool Unattended();
// Starts the recording run from the event loop, as the menu item Start does, with the safe answers.
void ScheduleUnattendedRun();
// SIGTERM and SIGINT end a run the normal way and then the program (exit status 0).
void InstallStopHandler();
// The answer of product parameter k (6..10) from --param; empty when not given.
std::string ParameterAnswer(int k);
// Existing files are never overwritten: when any of the enabled sensors' `paths` exists, the
// smallest number N >= 2 for which none of "<stem>_N.<ext>" exists is appended to every path.
// False when no such name is found (the paths are left as they were).
// Paths longer than `maxPath` are not taken.
// The run's report, statistics, log and alarms (`runFiles`) take the same number as the data files.
bool AvoidExistingFiles(PerSensor<std::string>& paths, const PerSensor<bool>& enabled,
                        std::array<std::string, 4>& runFiles, std::size_t maxPath);
// After SIGTERM/SIGINT: the program ends once the run has ended.
bool StopRequested();

// --- Recording run (recording/) ---

// Unattended runs: the sensors connected, the files not named yet. A sensor that is enabled but
// did not answer is taken back into the run (so it gets its file) and marked as left out.
void SensorsConnected();
// True when sensor n (1..8) did not answer at the start of this unattended run: the recording
// loop hands it to the link watch at once, which tries it again in the background.
bool LeftOutAtStart(int n);
// The run is about to record (files created): new run id, sequence numbers, status "recording".
void RunStarted();
void RunPaused(bool paused);
// The run has ended (links closed): status "idle"; ends the program after a stop signal or in
// headless mode.
void RunEnded();
// `reading` of sensor n (1..8) has been added to its file's records.
void NoteMeasurement(int n, const display::SensorReading& reading);
// The records of sensor n have been written to its file (`written`) or could not be: only what
// is in the file is published, so the broker never holds the only copy.
void RecordsWritten(int n, bool written);
// Trouble with a file of the run begins or ends (recording's hook): in unattended runs also on
// stderr and in RunLog.txt, which do not lie on the disk of the data files.
void FileTrouble(std::string_view line);

// --- Alarms (alarms/) ---

// Publishing is on; the station's name and the id of the current (or last) run, as the
// measurements carry them.
bool PublishingOn();
std::string StationName();
std::string RunId();
// A change of an alarm, on <prefix>/<station>/alarm/event (QoS 1, in order), and the alarms that
// are active or not yet acknowledged, retained on <prefix>/<station>/alarms. Nothing while
// publishing is off.
void PublishAlarmEvent(std::string payload);
void PublishActiveAlarms(std::string payload);

} // namespace plant
