#include "review/EventLog.h"

#include <charconv>

namespace review {

namespace {

// In the order they are tried: a text that fits several kinds takes the first.
constexpr EventKindInfo kKinds[] = {
    {EventKind::RunStarted, "Run started", false, true, "Start"},
    {EventKind::RunStopped, "Run stopped", false, true, "Stop"},
    {EventKind::Paused, "Run paused", false, true, "Pause"},
    {EventKind::Continued, "Run continued", false, true, "Continue"},
    {EventKind::Parameter, "Parameter ", false, false, ""},
    {EventKind::Settings, "settings", true, false, ""},
    {EventKind::Gap, "gap: ", true, false, ""},
    {EventKind::DropOut, "drop-out: ", true, true, "Drop-out"},
    {EventKind::TryFailed, "try ", true, false, ""},
    {EventKind::Reconnected, "reconnected after ", true, true, "Back"},
    {EventKind::NotReconnected, "not reconnected by the end of the run", true, true, "Away"},
    {EventKind::Silent, "silent: ", true, true, "Silent"},
    {EventKind::SilentTry, "silent, try ", true, false, ""},
    {EventKind::FramesAgain, "frames again after ", true, true, "Frames"},
    {EventKind::FileTrouble, "records ", true, true, "File"},
    {EventKind::FileTrouble, "its data file ", true, true, "File"},
    {EventKind::LinkHealth, "good frames ", true, false, ""},
    // The link and data file of a sensor at the start: told by what it holds, below.
    {EventKind::SensorLink, "", true, false, ""},
    {EventKind::LinesLost, "", false, true, "Log"},
    {EventKind::Other, "", false, false, ""},
};

constexpr std::string_view kLinesLost = " lines of this log could not be written";

bool Starts(std::string_view text, std::string_view word) {
    return text.substr(0, word.size()) == word;
}

// "Sensor n (name): rest" -> n, name and rest; false for a line of the run.
bool SplitSensor(std::string_view text, int* n, std::string_view* name, std::string_view* rest) {
    if (!Starts(text, "Sensor ")) return false;
    std::string_view t = text.substr(7);
    int number = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), number);
    if (r.ec != std::errc() || number < 1 || number > 8) return false;
    t.remove_prefix(std::size_t(r.ptr - t.data()));
    if (!Starts(t, " (")) return false;
    t.remove_prefix(2);
    // A name holds no colon (it is part of file names), so the first "): " ends it.
    const std::size_t close = t.find("): ");
    if (close == std::string_view::npos) return false;
    *n = number;
    *name = t.substr(0, close);
    *rest = t.substr(close + 3);
    return true;
}

EventKind KindOf(std::string_view text, bool sensor) {
    if (!sensor && text.find(kLinesLost) != std::string_view::npos) return EventKind::LinesLost;
    for (const EventKindInfo& k : kKinds) {
        if (k.match.empty() || k.sensor != sensor) continue;
        if (Starts(text, k.match)) return k.kind;
    }
    if (sensor && text.find(", line check \"") != std::string_view::npos &&
        text.find("\", file ") != std::string_view::npos)
        return EventKind::SensorLink;
    return EventKind::Other;
}

} // namespace

const EventKindInfo& InfoOf(EventKind kind) {
    for (const EventKindInfo& k : kKinds)
        if (k.kind == kind) return k;
    return kKinds[std::size(kKinds) - 1];
}

RunLogContents ReadRunLog(std::string_view bytes, const std::string& file) {
    RunLogContents log;
    // Per sensor: a drop-out or silence has begun whose gap line has not come yet.
    std::array<bool, 8> open{};
    std::array<sensors::LinkGap, 8> opened{};
    std::size_t at = 0;
    std::uint64_t lineNo = 0;
    while (at < bytes.size()) {
        std::size_t next = 0;
        bool complete = false;
        const std::string_view line = LineAt(bytes, at, &next, &complete);
        if (!complete) break;
        at = next;
        ++lineNo;
        Event e;
        e.line = lineNo;
        if (line.size() < 20 || line[10] != ' ' || line[19] != '\t' ||
            !StampSeconds(line.substr(0, 10), line.substr(11, 8), &e.seconds)) {
            if (!line.empty())
                log.problems.push_back(
                    {file, lineNo,
                     "no date and time (MM-DD-YYYY HH:MM:SS and a tab) at its start: the line is left out"});
            continue;
        }
        e.stamp = std::string(line.substr(0, 19));
        e.text = std::string(line.substr(20));
        log.lastStamp = e.stamp;
        std::string_view name, rest;
        const bool sensor = SplitSensor(e.text, &e.sensor, &name, &rest);
        if (!sensor) {
            e.sensor = 0;
            rest = e.text;
        }
        e.kind = KindOf(rest, sensor);
        LogSensor* s = sensor ? &log.sensors[std::size_t(e.sensor - 1)] : nullptr;
        if (s) {
            s->number = e.sensor;
            if (s->name.empty()) s->name = std::string(name);
        }
        switch (e.kind) {
        case EventKind::RunStarted:
            if (!log.started) log.start = e.stamp;
            log.started = true;
            break;
        case EventKind::RunStopped:
            log.stopped = true;
            log.stop = e.stamp;
            break;
        case EventKind::Parameter: {
            // "Parameter 1: B17" in the log; the report's line has a tab after the colon.
            const std::size_t colon = rest.find(": ");
            if (colon != std::string_view::npos)
                log.parameterLines.push_back(std::string(rest.substr(0, colon)) + ":\t" +
                                             std::string(rest.substr(colon + 2)));
            break;
        }
        case EventKind::SensorLink: {
            const std::size_t f = rest.rfind("\", file ");
            s->file = std::string(rest.substr(f + 8));
            break;
        }
        case EventKind::Settings: {
            recording::SensorSettings settings;
            bool atStop = false;
            if (!recording::SettingsFromLogText(rest, &settings, &atStop)) {
                e.kind = EventKind::Other;
                break;
            }
            // The settings at the stop are those the report shows; those at the start stand in
            // while there are none.
            if (atStop || !s->settingsAtStop) {
                s->settings = settings;
                s->settingsKnown = true;
                s->settingsAtStop = atStop;
            }
            break;
        }
        case EventKind::DropOut:
        case EventKind::Silent:
            open[std::size_t(e.sensor - 1)] = true;
            opened[std::size_t(e.sensor - 1)].kind =
                e.kind == EventKind::DropOut ? sensors::GapKind::DropOut : sensors::GapKind::Silence;
            break;
        case EventKind::Gap: {
            sensors::LinkGap g;
            if (!sensors::GapFromLogText(rest, &g)) {
                e.kind = EventKind::Other;
                break;
            }
            // Rebuilt as the run kept it: begun and ended, its length the logged one exactly.
            g.start = 0.0;
            const double seconds = g.seconds;
            const bool byFrame = g.endedByFrame;
            s->gaps.Begin(g);
            s->gaps.End(seconds, byFrame);
            e.reading = std::int64_t(g.readingsBefore);
            open[std::size_t(e.sensor - 1)] = false;
            break;
        }
        default:
            break;
        }
        log.events.push_back(std::move(e));
    }
    for (std::size_t i = 0; i < open.size(); ++i) {
        LogSensor& s = log.sensors[i];
        // A log with the sensors' settings has a line for every gap that ended (older logs have
        // neither).
        s.gapsKnown = s.settingsKnown;
        // A drop-out or silence without its gap line: the run ended without a stop (a power cut,
        // say). It counts, as the run counted it when it began; its length is not known.
        if (open[i] && s.gapsKnown) s.gaps.Begin(opened[i]);
    }
    return log;
}

} // namespace review
