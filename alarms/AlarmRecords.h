// The records of the alarms: the lines of "<base>_alarms.csv", the run log's lines and the MQTT
// messages. Text work only: no panel, no file, no network.
//
// <base>_alarms.csv: one line per change of an alarm's state, comma-separated, CR LF line ends,
// RFC 4180 quoting (every text field in double quotes, a quote inside doubled), "." as decimal
// sign whatever the locale, times as in the data files. Columns:
//   Date       MM-DD-YYYY
//   Time       HH:MM:SS
//   Sensor     1..8
//   Name       the sensor's name
//   Alarm      "Tolerance", "Process" or "Link"
//   Event      "Raised", "Cleared" or "Acknowledged"
//   State      after the change: "Active, unacknowledged", "Active, acknowledged",
//              "Cleared, unacknowledged" or "Normal"
//   Value      the figure behind the change (delta E; T2 or MEWMA; seconds away), empty if none
//   Limit      its limit (tolerance; the chart's limit; the link alarm's seconds), empty if none
//   Detail     in words: "3 readings in a row out of tolerance", "MEWMA above its limit", ...
//   Reading    the sensor's readings in the run up to the change
//   Alarm id   the occurrence (the same number on the lines of its raise, clear and acknowledgement)
//   User       who acknowledged (the system's user name), empty otherwise
#pragma once

#include "process/Alarms.h"
#include "process/Watch.h"

#include <string>
#include <string_view>

namespace alarms {

inline constexpr std::string_view kAlarmsCsvHeader =
    "Date,Time,Sensor,Name,Alarm,Event,State,Value,Limit,Detail,Reading,Alarm id,User\r\n";

// What the records need to know about a sensor beside the event.
struct SensorContext {
    std::string_view name;
    int toleranceInARow = 3;
    int deltaEDigits = 2; // decimals of delta E in its colour space
};

// "3 readings in a row out of tolerance", "MEWMA above its limit", "back in control", ...
std::string DetailText(const process::AlarmEvent& e, const SensorContext& sensor);
// The value and limit as the records write them ("" when there is none).
std::string ValueText(const process::AlarmEvent& e, const SensorContext& sensor, double v);

void AppendAlarmsCsvLine(std::string& out, const process::AlarmEvent& e, const SensorContext& sensor);

// The run log's line: "Alarm raised: Sensor 3 (Line 3), process alarm, MEWMA above its limit:
// 31.20 (limit 27.90), reading 1234".
std::string AlarmLogLine(const process::AlarmEvent& e, const SensorContext& sensor);

// <prefix>/<station>/alarm/event: {"station":..,"run":..,"time":..,"id":..,"sensor":..,"name":..,
// "alarm":"process","event":"raised","state":"active-unacknowledged","value":..,"limit":..,
// "detail":..,"reading":..,"user":..}
std::string AlarmEventJson(const process::AlarmEvent& e, const SensorContext& sensor,
                           std::string_view station, std::string_view runId);
// <prefix>/<station>/alarms (retained): every alarm that is not back to normal, {"station":..,
// "time":..,"run":..,"unacknowledged":N,"active":N,"alarms":[{"id":..,"sensor":..,"name":..,
// "alarm":..,"state":..,"raised":..,"value":..,"limit":..,"detail":..}, ...]}.
std::string ActiveAlarmsJson(const process::WatchState& w, const PerSensor<SensorContext>& sensors,
                             std::string_view station, std::string_view runId, long long utcMs);

} // namespace alarms
