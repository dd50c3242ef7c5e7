// What the program publishes to an MQTT broker: one JSON message per good measurement (or per
// sensor and batch time, with that time's measurements as arrays), and the station's status. Plain text work:
// no network, no clock, no panel.
#pragma once

#include "base/SensorCount.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace plant {

// What every measurement of one recording run shares.
struct RunInfo {
    std::string station;
    std::string runId;
    PerSensor<std::string> sensorNames; // 8-bit text, as in the data files
    PerSensor<int> colourSpace{};       // as stored: display::ColourSpaceOf reads it
};

// One good measurement, as kept in the queue while the broker cannot take it.
struct Measurement {
    std::shared_ptr<const RunInfo> run;
    int sensor = 0;                 // 1..8
    std::uint64_t sequence = 0;     // per sensor and run, from 1
    long long utcMs = 0;            // milliseconds since 1970-01-01 UTC
    std::array<double, 3> values{}; // the three colour coordinates, as the display shows them
    double deltaE = 0.0;
    bool inTolerance = true;
    // The batch it goes out in (0: a message of its own). The measurements of one batch are of one
    // sensor and stand together in the publisher's queue.
    std::uint64_t batch = 0;
};

// "2014-03-25T14:07:09.123Z".
std::string IsoUtc(long long utcMs);
void AppendIsoUtc(std::string& out, long long utcMs);

// A topic level from a setting: printable ASCII without '/', '+' and '#' (which would change which
// topics it names), not empty.
bool ValidTopicLevel(std::string_view level);
// A topic prefix: one or more such levels separated by '/'.
bool ValidTopicPrefix(std::string_view prefix);

// "<prefix>/<station>/sensor/<n>/measurement", "<prefix>/<station>/sensor/<n>/measurements" (the
// batches) and "<prefix>/<station>/status".
std::string MeasurementTopic(std::string_view prefix, std::string_view station, int sensor);
std::string BatchTopic(std::string_view prefix, std::string_view station, int sensor);
std::string StatusTopic(std::string_view prefix, std::string_view station);
// The alarms: "<prefix>/<station>/alarms" (the active ones, retained) and
// "<prefix>/<station>/alarm/event" (every change).
std::string AlarmsTopic(std::string_view prefix, std::string_view station);
std::string AlarmEventTopic(std::string_view prefix, std::string_view station);

// {"station":..,"sensor":1,"name":..,"time":..,"colourSpace":"L*a*b*","coordinates":["a*","b*","L*"],
//  "values":[..],"deltaE":..,"inTolerance":true,"run":..,"seq":1}. Numbers in shortest
// round-trip form with a '.', whatever the locale; a value that is not a number is null.
void AppendMeasurementJson(std::string& out, const Measurement& m);
// The same shape for measurements of one sensor and run, oldest first, with each measurement's
// own fields as arrays in that order: "time":[..],"values":[[..],[..]],"deltaE":[..],
// "inTolerance":[..],"seq":[..]. The shared fields are those of the first.
void AppendBatchJson(std::string& out, std::span<const Measurement* const> ms);

// The station's state: "idle", "recording", "paused" or "offline".
struct Status {
    std::string_view state = "idle";
    std::string_view runId;
    PerSensor<bool> sensorsConnected{};
    long long utcMs = 0;
    std::uint64_t published = 0; // measurements the broker has taken
    std::uint64_t dropped = 0;   // measurements dropped because the queue was full
    std::uint64_t queued = 0;    // measurements waiting for the broker
    // The last trouble publishing met (a certificate that failed verification, a refused login, a
    // broker out of reach), kept after it is over so that the broker learns why measurements came
    // late; "" when there was none.
    std::string_view error;
    long long errorUtcMs = 0;
};
// {"state":..,"time":..,"run":..,"sensorsConnected":[..],"published":..,"dropped":..,"queued":..,
//  "error":..} and "errorTime" when there is an error.
std::string StatusJson(const Status& s);

// The last will: what the broker says for the station when the connection ends without the
// program saying goodbye. It is fixed when the connection is made, so it carries no time (the
// moment it is sent is the broker's) and no counts (they would be those of that moment).
std::string LastWillJson();

// 8-bit text (ISO 8859-1) as a JSON string literal in UTF-8, with its quotes.
void AppendJsonString(std::string& out, std::string_view latin1);

} // namespace plant
