/*
 * Turns alarm events and the current watch state into text: a CSV line, a log line, a JSON message
 * for one change and a JSON list of the alarms still open. The event writers reach the alarm's
 * identity and state through the event's occurrence pointer, so it has to be set, and the state
 * written is the one at the time of the call. DetailText supplies the wording to all of them,
 * while ValueText rounds the figures for the CSV and the log only. Nothing is kept between calls.
 */
#include "alarms/AlarmRecords.h"

#include "base/TextTools.h"
#include "display/RunStatistics.h"
#include "plant/MqttMessage.h"

#include <charconv>
#include <cmath>

namespace alarms {
namespace {

using process::AlarmCause;
using process::AlarmChange;
using process::AlarmKind;

// The kind of the alarm decides the digits, not its cause, so a value and its limit come out
// alike. Only delta E depends on the sensor.
int Decimals(const process::AlarmEvent& e, const SensorContext& sensor) {
    switch (e.occurrence->kind) {
    case AlarmKind::Tolerance:
        return sensor.deltaEDigits;
    case AlarmKind::Process:
        return 2;
    case AlarmKind::Link:
        return 1;
    }
    return 2;
}

// Anything but TSquared comes out as "MEWMA", so this may be called only for the two chart causes,
// as DetailText does.
std::string ChartName(AlarmCause c) {
    return c == AlarmCause::TSquared ? "T2" : "MEWMA";
}

// JSON has no NaN or infinity, so those become null and the key keeps a valid value. to_chars
// writes the shortest text that reads back as the same double, with "." in any locale; 32
// characters are enough for that.
void AppendJsonNumber(std::string& out, double v) {
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

} // namespace

// Reads only the cause from the event, never the occurrence. The count in the tolerance texts is
// the sensor's setting, not a tally: 3 gives "3 readings in a row out of tolerance", 1 gives "1
// reading out of tolerance". The cause None gives an empty string.
std::string DetailText(const process::AlarmEvent& e, const SensorContext& sensor) {
    const std::string inARow = std::to_string(sensor.toleranceInARow);
    switch (e.cause) {
    case AlarmCause::OutOfTolerance:
        return inARow + (sensor.toleranceInARow == 1 ? " reading" : " readings in a row") +
               " out of tolerance";
    case AlarmCause::InTolerance:
        return inARow + (sensor.toleranceInARow == 1 ? " reading" : " readings in a row") +
               " in tolerance again";
    case AlarmCause::TSquared:
    case AlarmCause::Mewma:
        return ChartName(e.cause) + " above its limit";
    case AlarmCause::InControl:
        return "back in control: both charts below their limits for " +
               std::to_string(process::kClearPoints) + " points";
    case AlarmCause::DropOut:
        return "the link dropped out";
    case AlarmCause::Silence:
        return "no frames (silent)";
    case AlarmCause::LinkBack:
        return "the sensor is back";
    case AlarmCause::RunStopped:
        return "the run stopped";
    case AlarmCause::Acknowledged:
        return "acknowledged";
    case AlarmCause::None:
        break;
    }
    return {};
}

// A non-finite number stands for "no figure" and gives an empty string, which the callers use to
// leave a column empty or a phrase out. For a process alarm 31.2 becomes "31.20", for a link alarm
// 5 becomes "5.0".
std::string ValueText(const process::AlarmEvent& e, const SensorContext& sensor, double v) {
    if (!std::isfinite(v)) return {};
    std::string s;
    display::AppendFixed(s, v, Decimals(e, sensor));
    return s;
}

// The order of the fields has to stay that of kAlarmsCsvHeader. A missing value or limit still
// gets its comma, so the later columns do not shift. The line is added to whatever `out` already
// holds.
void AppendAlarmsCsvLine(std::string& out, const process::AlarmEvent& e, const SensorContext& sensor) {
    const process::AlarmOccurrence& o = *e.occurrence;
    out += e.stamp.Date();
    out += ',';
    out += e.stamp.Time();
    out += ',';
    AppendCount(out, std::uint64_t(o.sensor));
    out += ',';
    AppendCsvQuoted(out, sensor.name);
    out += ',';
    AppendCsvQuoted(out, process::KindText(o.kind));
    out += ',';
    AppendCsvQuoted(out, process::ChangeText(e.change));
    out += ',';
    AppendCsvQuoted(out, process::StateText(o.state));
    out += ',';
    out += ValueText(e, sensor, e.value);
    out += ',';
    out += ValueText(e, sensor, e.limit);
    out += ',';
    AppendCsvQuoted(out, DetailText(e, sensor));
    out += ',';
    AppendCount(out, e.reading);
    out += ',';
    AppendCount(out, o.id);
    out += ',';
    // The user is written only on the acknowledgement's own line; other changes pass an empty
    // text, which keeps the column in place.
    AppendCsvQuoted(out, e.change == AlarmChange::Acknowledged ? o.User() : std::string_view());
    out += "\r\n";
}

std::string AlarmLogLine(const process::AlarmEvent& e, const SensorContext& sensor) {
    const process::AlarmOccurrence& o = *e.occurrence;
    std::string kind(process::KindWord(o.kind));
    std::string line = "Alarm " + std::string(process::ChangeWord(e.change));
    if (e.change == AlarmChange::Acknowledged) line += " by " + std::string(o.User());
    line +=
        ": Sensor " + std::to_string(o.sensor) + " (" + std::string(sensor.name) + "), " + kind + " alarm";
    // An acknowledgement has no figures of its own to report, so the line names the time of the
    // raise instead, which leads back to the earlier line. Other changes give detail, value, limit
    // and reading.
    if (e.change == AlarmChange::Acknowledged) {
        line += " raised " + std::string(o.raised.Date()) + " " + std::string(o.raised.Time());
    } else {
        line += ", " + DetailText(e, sensor);
        const std::string value = ValueText(e, sensor, e.value);
        const std::string limit = ValueText(e, sensor, e.limit);
        if (!value.empty()) line += ": " + value;
        if (!limit.empty()) line += (value.empty() ? " (limit " : " (limit ") + limit + ")";
        line += ", reading " + std::to_string(e.reading);
    }
    line += "; now " + std::string(process::StateText(o.state));
    return line;
}

// The keys are written for every event, whatever its change: a figure that does not exist is null,
// and the user is an empty text unless the change is an acknowledgement. Value and limit keep
// their full precision, unlike in the CSV line.
std::string AlarmEventJson(const process::AlarmEvent& e, const SensorContext& sensor,
                           std::string_view station, std::string_view runId) {
    const process::AlarmOccurrence& o = *e.occurrence;
    std::string out = "{\"station\":";
    plant::AppendJsonString(out, station);
    out += ",\"run\":";
    plant::AppendJsonString(out, runId);
    out += ",\"time\":";
    plant::AppendJsonString(out, plant::IsoUtc(e.stamp.utcMs));
    out += ",\"id\":";
    AppendCount(out, o.id);
    out += ",\"sensor\":";
    AppendCount(out, std::uint64_t(o.sensor));
    out += ",\"name\":";
    plant::AppendJsonString(out, sensor.name);
    out += ",\"alarm\":";
    plant::AppendJsonString(out, process::KindWord(o.kind));
    out += ",\"event\":";
    plant::AppendJsonString(out, process::ChangeWord(e.change));
    out += ",\"state\":";
    plant::AppendJsonString(out, process::StateWord(o.state));
    out += ",\"value\":";
    AppendJsonNumber(out, e.value);
    out += ",\"limit\":";
    AppendJsonNumber(out, e.limit);
    out += ",\"detail\":";
    plant::AppendJsonString(out, DetailText(e, sensor));
    out += ",\"reading\":";
    AppendCount(out, e.reading);
    out += ",\"user\":";
    plant::AppendJsonString(out, e.change == AlarmChange::Acknowledged ? o.User() : std::string_view());
    out += '}';
    return out;
}

std::string ActiveAlarmsJson(const process::WatchState& w, const PerSensor<SensorContext>& sensors,
                             std::string_view station, std::string_view runId, long long utcMs) {
    std::string out = "{\"station\":";
    plant::AppendJsonString(out, station);
    out += ",\"time\":";
    plant::AppendJsonString(out, plant::IsoUtc(utcMs));
    out += ",\"run\":";
    plant::AppendJsonString(out, runId);
    int unacknowledged = 0, active = 0;
    // The entries are gathered apart from `out` because both counts stand before the array and are
    // known only after the loop.
    std::string list;
    for (int i = 0; i < w.occurrenceCount; ++i) {
        const process::AlarmOccurrence& o = w.occurrences[std::size_t(i)];
        if (o.state == process::AlarmState::Normal) continue;
        // The two tests are independent, so one alarm can add to both counts; their sum is not the
        // number of entries.
        if (process::IsUnacknowledged(o.state)) ++unacknowledged;
        if (process::IsActive(o.state)) ++active;
        // Sensors are numbered from 1 and the array from 0: sensor 3 is sensors[2].
        const SensorContext& s = sensors[std::size_t(o.sensor - 1)];
        // DetailText wants an event but there is none here, so one is made up with just the
        // occurrence and the cause it stored. The value and limit below come from the occurrence,
        // not from this event.
        process::AlarmEvent raised;
        raised.occurrence = &o;
        raised.cause = o.cause;
        list += list.empty() ? "{" : ",{";
        list += "\"id\":";
        AppendCount(list, o.id);
        list += ",\"sensor\":";
        AppendCount(list, std::uint64_t(o.sensor));
        list += ",\"name\":";
        plant::AppendJsonString(list, s.name);
        list += ",\"alarm\":";
        plant::AppendJsonString(list, process::KindWord(o.kind));
        list += ",\"state\":";
        plant::AppendJsonString(list, process::StateWord(o.state));
        list += ",\"raised\":";
        plant::AppendJsonString(list, plant::IsoUtc(o.raised.utcMs));
        list += ",\"value\":";
        AppendJsonNumber(list, o.value);
        list += ",\"limit\":";
        AppendJsonNumber(list, o.limit);
        list += ",\"detail\":";
        plant::AppendJsonString(list, DetailText(raised, s));
        list += '}';
    }
    out += ",\"unacknowledged\":";
    AppendCount(out, std::uint64_t(unacknowledged));
    out += ",\"active\":";
    AppendCount(out, std::uint64_t(active));
    out += ",\"alarms\":[" + list + "]}";
    return out;
}

} // namespace alarms
