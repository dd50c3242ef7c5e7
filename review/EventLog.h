// Reading a run's log ("<base>_events.log") back: its events, for the review's list and the marks on
// its time axis, and what the run report takes from it (start and stop, the product parameters,
// each sensor's data file and settings, each sensor's gaps with their figures). One line per event,
// "MM-DD-YYYY HH:MM:SS<TAB>text", CR LF. Plain text work.
#pragma once

#include "recording/RunReportFormat.h"
#include "review/DataFile.h"
#include "sensors/LinkGaps.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace review {

enum class EventKind {
    RunStarted,
    Parameter,
    SensorLink, // a sensor's link, line-check answer and data file at the start
    Settings,   // a sensor's colour space, set values and tolerance (start and stop)
    Paused,
    Continued,
    RunStopped,
    DropOut,
    TryFailed,
    Reconnected,
    NotReconnected,
    Silent,
    SilentTry,
    FramesAgain,
    Gap, // the figures of a gap that has ended
    FileTrouble,
    LinkHealth,
    LinesLost,
    Other,
};

// How each kind of line is told and shown. A new kind of event (alarms, say) is a row here.
struct EventKindInfo {
    EventKind kind;
    std::string_view match; // the text starts with it (after "Sensor n (name): " for a sensor's)
    bool sensor;            // a sensor's event
    bool marked;            // marked on the review's time axis
    std::string_view label; // short, on the mark
};
const EventKindInfo& InfoOf(EventKind kind);

struct Event {
    std::uint64_t line = 0; // of the log
    std::string stamp;      // "MM-DD-YYYY HH:MM:SS"
    long long seconds = 0;  // the stamp as seconds (StampSeconds)
    int sensor = 0;         // 1..8, 0 for the run's own events
    EventKind kind = EventKind::Other;
    std::string text;          // as the log has it, after the stamp
    std::int64_t reading = -1; // a gap: the reading of the sensor it lies after
};

// A sensor as the log names it.
struct LogSensor {
    int number = 0;
    std::string name;
    std::string file; // its data file as the run named it ("" when the log does not say)
    bool settingsKnown = false;
    recording::SensorSettings settings; // at the stop if the log has them, else at the start
    bool settingsAtStop = false;
    sensors::LinkGaps gaps; // rebuilt from the gap lines
    bool gapsKnown = false; // the log has a line for every gap (older logs do not)
};

struct RunLogContents {
    bool started = false;                    // a "Run started" line
    bool stopped = false;                    // a "Run stopped" line: the run has ended
    std::string start, stop;                 // the stamps of those lines
    std::string lastStamp;                   // of the last line
    std::vector<std::string> parameterLines; // "Parameter 1:<TAB>B17", as the report prints them
    std::array<LogSensor, 8> sensors{};      // index n - 1; number 0 when the log does not name it
    std::vector<Event> events;
    std::vector<Problem> problems; // lines that are not "stamp<TAB>text"
};

// Reads the lines of a run log; `file` names it in the problems. Whole lines only (a last line
// without its end is being written).
RunLogContents ReadRunLog(std::string_view bytes, const std::string& file);

} // namespace review
