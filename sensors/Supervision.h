// The watch over the sensors' links while a recording loop runs.
//
// A sensor whose link goes away (its TCP conversation ends or fails, its serial device fails, or
// it stops taking orders) stays in the run: it is left out of the polling while the program
// tries again in the background, after pauses of 1, 2, 4 ... at most 30 seconds. Nothing here
// waits: a TCP connection is made, and the line check's answer taken in, a little at every look,
// so neither the triggered loop nor an interval cycle stalls and Stop, Pause and closing the
// window act at once. When the sensor answers the line check it takes part again (in triggered
// mode with autosend on again), and its readings go on into the same file.
//
// In triggered mode a sensor that sent frames and then falls silent for longer than 2 s and ten
// of its recent frame periods shows its connection-failure indicator and "SILENT"; its next
// measurement hides them again. A sensor that lost power comes back with autosend off: a silent
// sensor therefore gets, on its open link, the line check and autosend on again, after the same
// pauses as a drop-out, until frames come; one that does not answer the line check has dropped out.
//
// Every sensor's link health (good frames, bad CRCs, bytes skipped, time-outs, drop-outs,
// reconnects, time since the last good frame) is counted from the start of each run, shown in
// the tool tip of its status boxes and written to the run log at the end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sensors {

// Where the watch's events of a run go (a sensor dropping out, coming back, falling silent, its
// counters at the end): the program installs the run log here at start-up; until then they go
// nowhere.
using EventLog = void (*)(std::string_view line);
void SetEventLog(EventLog log);
// Whether the recording run is paused (silence is not counted then, and a sensor that comes back
// gets autosend on only when the run continues): the program installs the recording's answer
// here at start-up; until then the run counts as going on.
using PausedQuery = bool (*)();
void SetPausedQuery(PausedQuery query);

// The recording loop starts: every enabled sensor is taken into the run and its counters start
// at 0.
void BeginSupervision();
// Sensor n, taken into the run, counts as dropped out now (`why` goes to the run log): it is left
// out of the polling and tried again in the background.
void DropOut(int n, std::string_view why);
// A look at the links, from every pass of the recording loops and their waits: drop-outs are
// noticed, reconnections move on, silences are found. Cheap when there is nothing to do.
void SuperviseLinks();
// Interval runs, right before a cycle's broadcast: sensors that are back take part from this
// cycle on.
void AdmitReconnectedSensors();
// The run is paused, or goes on: silence is not counted while paused.
void SupervisionPaused();
void SupervisionContinued();
// The loop has ended: reconnections are abandoned, every sensor of the run counts as enabled
// again (for the report and the printout), and the counters go to the run log.
void EndSupervision();

// Hooks of the receiver, sensor n (1..8). A good frame is a measurement or another reply (the
// answer to an autosend order).
void CountGoodFrame(int n, bool measurement);
// A line-check answer came in while sensor n is polled (the answer to a silent sensor's try).
void LineCheckAnswered(int n, std::string_view text);
void CountBadHeader(int n);
void CountBadPayload(int n);
void CountSkipped(int n, int bytes);
void CountTimeout(int n);
// A reading of sensor n has been handed on (to be shown and recorded).
void CountReading(int n);

// Sensor n's link health as a tool tip and as one line; the tool tips of every sensor's status
// boxes are brought up to date.
std::string HealthToolTip(int n);
std::string HealthSummary(int n);
void ShowLinkHealth();

// The pause before try `attempt` (1, 2, ...) after a drop-out: 1, 2, 4 ... at most 30 seconds.
double RetryPause(int attempt);

} // namespace sensors
