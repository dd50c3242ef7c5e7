/*
 * Builds the topics and JSON texts for the broker. A single measurement and a batch go through the
 * same steps: AppendHead up to the time, the time, AppendSpace up to the values, the values, then
 * the remaining fields; the batch writes an array where the single message writes one value. The
 * helpers leave the JSON open between steps, so their order must stay. The topic builders join
 * what they get without checking it; the two Valid functions are there for that.
 */
#include "plant/MqttMessage.h"

#include "base/SensorCount.h"
#include "display/ColourSpaces.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace plant {
namespace {

void AppendNumber(std::string& out, double v) {
    // JSON has no NaN or infinity, and a bare "nan" would make the whole message unreadable to a
    // parser.
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void AppendUnsigned(std::string& out, std::uint64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

} // namespace

void AppendIsoUtc(std::string& out, long long utcMs) {
    // Rounds down also before 1970, where plain division would round towards zero: -1 ms gives
    // second -1 and 999 ms, that is 23:59:59.999 of the day before.
    long long secs = utcMs >= 0 ? utcMs / 1000 : (utcMs - 999) / 1000;
    const int ms = int(utcMs - secs * 1000);
    long long days = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
    const int sod = int(secs - days * 86400);
    // Civil date from days since 1970-01-01 (proleptic Gregorian).
    days += 719468;
    // Days now count from 1 March of year 0, in eras of 400 years or 146097 days. With years
    // starting in March, the leap day comes last and needs no special case.
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    // The corrections take out the leap days before dividing by 365. For 1970-01-01, doe is 135080
    // and yoe 369, and doy is 306.
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // March is month 0 here: doy 306 gives mp 10, so day 1 and month 1. January and February
    // belong to the next calendar year, giving 369 + 1600 + 1 = 1970.
    const long long mp = (5 * doy + 2) / 153;
    const int day = int(doy - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    // The digit writer below has room for four year digits and no sign, so other years take the
    // slower way.
    if (year < 0 || year > 9999) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%04lld-%02d-%02dT%02d:%02d:%02d.%03dZ", year, month, day, sod / 3600,
                      sod / 60 % 60, sod % 60, ms);
        out += buf;
        return;
    }
    // Written digit by digit: this is done for every measurement sent.
    char b[24] = "0000-00-00T00:00:00.000";
    auto put = [&b](int at, int value, int digits) {
        for (int k = digits - 1; k >= 0; --k, value /= 10)
            b[at + k] = char('0' + value % 10);
    };
    put(0, int(year), 4);
    put(5, month, 2);
    put(8, day, 2);
    put(11, sod / 3600, 2);
    put(14, sod / 60 % 60, 2);
    put(17, sod % 60, 2);
    put(20, ms, 3);
    out.append(b, 23);
    out += 'Z';
}

std::string IsoUtc(long long utcMs) {
    std::string s;
    AppendIsoUtc(s, utcMs);
    return s;
}

bool ValidTopicLevel(std::string_view level) {
    if (level.empty()) return false;
    // Where char is signed, bytes above 0x7F are negative and fail the first test; where it is
    // unsigned they fail the second.
    for (char c : level)
        if (c < 0x20 || c > 0x7E || c == '/' || c == '+' || c == '#') return false;
    return true;
}

bool ValidTopicPrefix(std::string_view prefix) {
    if (prefix.empty()) return false;
    std::size_t at = 0;
    for (;;) {
        const std::size_t slash = prefix.find('/', at);
        // An empty level fails, so "/a", "a//b" and "a/" are refused; after a trailing slash, at
        // equals the size, which substr still accepts.
        if (!ValidTopicLevel(prefix.substr(at, slash == std::string_view::npos ? slash : slash - at)))
            return false;
        if (slash == std::string_view::npos) return true;
        at = slash + 1;
    }
}

std::string MeasurementTopic(std::string_view prefix, std::string_view station, int sensor) {
    std::string t;
    t.reserve(prefix.size() + station.size() + 24);
    t.append(prefix).append("/").append(station).append("/sensor/");
    t += std::to_string(sensor);
    t += "/measurement";
    return t;
}

std::string BatchTopic(std::string_view prefix, std::string_view station, int sensor) {
    return MeasurementTopic(prefix, station, sensor) + "s";
}

std::string StatusTopic(std::string_view prefix, std::string_view station) {
    std::string t(prefix);
    t.append("/").append(station).append("/status");
    return t;
}

std::string AlarmsTopic(std::string_view prefix, std::string_view station) {
    return std::string(prefix) + "/" + std::string(station) + "/alarms";
}

std::string AlarmEventTopic(std::string_view prefix, std::string_view station) {
    return std::string(prefix) + "/" + std::string(station) + "/alarm/event";
}

void AppendJsonString(std::string& out, std::string_view latin1) {
    out += '"';
    for (char ch : latin1) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else if (c < 0x80) {
            out += char(c);
        } else {
            // Latin-1 codes equal the Unicode ones, so two bytes suffice: 0xE9 becomes C3 A9.
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    out += '"';
}

namespace {

// {"station":..,"sensor":..,"name":..,"time": -- the fields before the first of a measurement's own.
void AppendHead(std::string& out, const RunInfo& run, int sensor) {
    // A number that is no sensor number borrows the name of the first entry to keep the index
    // valid; the number itself is written as given.
    const std::size_t i = std::size_t(IsSensorNumber(sensor) ? sensor - 1 : 0);
    out += "{\"station\":";
    AppendJsonString(out, run.station);
    out += ",\"sensor\":";
    AppendUnsigned(out, std::uint64_t(sensor));
    out += ",\"name\":";
    AppendJsonString(out, run.sensorNames[i]);
    out += ",\"time\":";
}

// ,"colourSpace":..,"coordinates":[..],"values":
void AppendSpace(std::string& out, const RunInfo& run, int sensor) {
    const std::size_t i = std::size_t(IsSensorNumber(sensor) ? sensor - 1 : 0);
    const display::ColourSpaceInfo& space = display::ColourSpaceOf(run.colourSpace[i]);
    out += ",\"colourSpace\":\"";
    // Name and labels go out unescaped, so they must hold nothing that a JSON string has to
    // escape.
    out += space.jsonName;
    out += "\",\"coordinates\":[\"";
    out += space.labels[0];
    out += "\",\"";
    out += space.labels[1];
    out += "\",\"";
    out += space.labels[2];
    out += "\"],\"values\":";
}

void AppendTime(std::string& out, long long utcMs) {
    out += '"';
    AppendIsoUtc(out, utcMs);
    out += '"';
}

void AppendValues(std::string& out, const Measurement& m) {
    out += '[';
    for (std::size_t k = 0; k < 3; ++k) {
        if (k) out += ',';
        AppendNumber(out, m.values[k]);
    }
    out += ']';
}

const RunInfo& RunOf(const Measurement& m) {
    // Stands in for a missing run, so its texts come out empty instead of a null pointer being
    // followed.
    static const RunInfo empty;
    return m.run ? *m.run : empty;
}

} // namespace

void AppendMeasurementJson(std::string& out, const Measurement& m) {
    const RunInfo& run = RunOf(m);
    AppendHead(out, run, m.sensor);
    AppendTime(out, m.utcMs);
    AppendSpace(out, run, m.sensor);
    AppendValues(out, m);
    out += ",\"deltaE\":";
    AppendNumber(out, m.deltaE);
    out += ",\"inTolerance\":";
    out += m.inTolerance ? "true" : "false";
    out += ",\"run\":";
    AppendJsonString(out, run.runId);
    out += ",\"seq\":";
    AppendUnsigned(out, m.sequence);
    out += '}';
}

void AppendBatchJson(std::string& out, std::span<const Measurement* const> ms) {
    // Without measurements out stays untouched, since the head needs a first one.
    if (ms.empty()) return;
    const Measurement& first = *ms.front();
    const RunInfo& run = RunOf(first);
    // Each array in turn, its items in the measurements' order.
    auto array = [&](auto&& item) {
        out += '[';
        for (std::size_t k = 0; k < ms.size(); ++k) {
            if (k) out += ',';
            item(*ms[k]);
        }
        out += ']';
    };
    // Sensor and run are taken from the first measurement alone, so the caller must not mix
    // sensors or runs in one batch.
    AppendHead(out, run, first.sensor);
    array([&](const Measurement& m) { AppendTime(out, m.utcMs); });
    AppendSpace(out, run, first.sensor);
    array([&](const Measurement& m) { AppendValues(out, m); });
    out += ",\"deltaE\":";
    array([&](const Measurement& m) { AppendNumber(out, m.deltaE); });
    out += ",\"inTolerance\":";
    array([&](const Measurement& m) { out += m.inTolerance ? "true" : "false"; });
    out += ",\"run\":";
    AppendJsonString(out, run.runId);
    out += ",\"seq\":";
    array([&](const Measurement& m) { AppendUnsigned(out, m.sequence); });
    out += '}';
}

std::string StatusJson(const Status& s) {
    std::string out = "{\"state\":";
    AppendJsonString(out, s.state);
    out += ",\"time\":\"";
    out += IsoUtc(s.utcMs);
    out += "\",\"run\":";
    AppendJsonString(out, s.runId);
    out += ",\"sensorsConnected\":[";
    bool first = true;
    for (std::size_t i = 0; i < s.sensorsConnected.size(); ++i) {
        if (!s.sensorsConnected[i]) continue;
        if (!first) out += ',';
        first = false;
        // Sensors are numbered from 1: entries 0 and 2 set give [1,3].
        AppendUnsigned(out, i + 1);
    }
    out += "],\"published\":";
    AppendUnsigned(out, s.published);
    out += ",\"dropped\":";
    AppendUnsigned(out, s.dropped);
    out += ",\"queued\":";
    AppendUnsigned(out, s.queued);
    out += ",\"error\":";
    AppendJsonString(out, s.error);
    if (!s.error.empty()) {
        out += ",\"errorTime\":\"";
        out += IsoUtc(s.errorUtcMs);
        out += '"';
    }
    out += '}';
    return out;
}

std::string LastWillJson() {
    // Written by hand without AppendJsonString, so a changed text must stay valid JSON, with state
    // and error named as in StatusJson.
    return "{\"state\":\"offline\",\"error\":\"the broker lost the connection without a goodbye from the "
           "program (it ended abnormally, or the network or the computer failed)\"}";
}

} // namespace plant
