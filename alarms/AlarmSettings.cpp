/*
 * Reads and writes two kinds of INI text: the alarm settings of the sensors and the saved
 * reference of one sensor. Settings pass through ReadSettingsBytes, CheckLines and the INI reader,
 * then ReadSection, first for [All sensors] and then for each sensor's section on top of it. A
 * wrong value does not stop that: the earlier value stays in force and a message is added to the
 * result. A reference is taken whole or refused with one error text. Readers and writers share
 * section and key names, so a name has to change on both sides together.
 */
#include "alarms/AlarmSettings.h"

#include "base/TextTools.h"
#include "config/Ini.h"
#include "display/RunStatistics.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace alarms {
namespace {

constexpr std::string_view kAllSensors = "All sensors";
constexpr std::string_view kReferenceSection = "Reference";
// 1048576 bytes. A file of exactly this size is still read.
constexpr long long kMaxFileBytes = 1 << 20;
// Serves twice: CheckLines reports lines longer than this, and ReadSection fetches texts with a
// limit one larger.
constexpr std::size_t kLineLimit = 1024;

// Ties the INI object to its scope, so the many early returns below need no clean-up. unique_ptr
// does not call the deleter for a null pointer, so a failed Ini_New needs nothing here either.
struct IniDeleter {
    void operator()(config::IniObject* ini) const { config::Ini_Dispose(ini); }
};
using Ini = std::unique_ptr<config::IniObject, IniDeleter>;

// The keys of a sensor's section.
constexpr std::string_view kToleranceAlarm = "Tolerance alarm";
constexpr std::string_view kInARow = "Tolerance readings in a row";
constexpr std::string_view kProcessAlarm = "Process alarm";
constexpr std::string_view kSubgroupSeconds = "Subgroup seconds";
constexpr std::string_view kSubgroupReadings = "Subgroup readings";
constexpr std::string_view kReferencePoints = "Reference points";
constexpr std::string_view kReference = "Reference";
constexpr std::string_view kAlpha = "T2 false alarm probability";
constexpr std::string_view kLambda = "MEWMA lambda";
constexpr std::string_view kMewmaLimit = "MEWMA limit";
constexpr std::string_view kLinkAlarm = "Link alarm";
constexpr std::string_view kLinkSeconds = "Link seconds";
// CheckLines knows a key only by this list. A key added to ReadSection but not here would take
// effect and yet be noted as ignored. The order is also the one in which the message lists the
// keys.
constexpr std::string_view kKeys[] = {kToleranceAlarm,  kInARow,           kReferencePoints, kProcessAlarm,
                                      kSubgroupSeconds, kSubgroupReadings, kReference,       kAlpha,
                                      kLambda,          kMewmaLimit,       kLinkAlarm,       kLinkSeconds};

// Used for reading, checking and writing, so the three agree on the spelling. `n` counts from 1.
std::string SensorSection(int n) {
    return "Sensor " + std::to_string(n);
}

// A value as a message shows it: quoted, control characters as \xNN, long ones cut.
std::string Shown(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (std::size_t i = 0; i < value.size() && i < 60; ++i) {
        // The unsigned cast matters: where char is signed, bytes from 0x80 up would be negative
        // and pass for control characters. A tab, 0x09, is shown as \x09.
        const auto c = static_cast<unsigned char>(value[i]);
        if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else {
            out += char(c);
        }
    }
    if (value.size() > 60) out += "...";
    return out + "\"";
}

// Shortens a number for a message: 27.9 becomes "27.900" and then "27.9". A whole number is
// written without decimals and has no dot, so 150 keeps its final zero.
std::string Number(double v) {
    std::string s;
    // Three decimals would turn small numbers such as the probability 1e-12 into 0, so these are
    // written with six significant digits and an exponent where needed.
    if (v != 0 && std::fabs(v) < 0.001) {
        char buf[32];
        const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
        return std::string(buf, r.ptr);
    }
    display::AppendFixed(s, v, v == std::floor(v) ? 0 : 3);
    while (s.find('.') != std::string::npos && (s.back() == '0' || s.back() == '.')) {
        const bool dot = s.back() == '.';
        s.pop_back();
        if (dot) break;
    }
    return s;
}

// Lines the INI reader would take silently but no one meant: bytes that are not text, lines it
// would cut; and keys and sections this file does not have. False when the file is not text.
bool CheckLines(std::string_view bytes, SettingsResult& r) {
    // Runs over all the bytes before any line is looked at, so a binary file gives one error
    // instead of a note for each odd line. Bytes from 0x80 up pass, which lets UTF-8 names
    // through. The byte 0x1B is reported as 0x1B with its offset, counted from 0.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            const std::string hex = {'0', 'x', kHex[c >> 4], kHex[c & 0x0F]};
            r.errors.push_back("the file is not text: it holds the byte " + hex + " at offset " +
                               std::to_string(i) + "; every default is taken");
            return false;
        }
    }
    // The section last seen and whether it belongs to this file; both carry over from line to
    // line. Until the first header `known` is false, so keys above it are not judged.
    std::string section;
    bool known = false;
    int lineNumber = 0;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t end = bytes.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = bytes.size();
        const std::string_view raw = bytes.substr(pos, end - pos);
        // CR LF counts as one line end, a lone CR or LF also as one, so the line numbers in the
        // messages stay right. In "a\r\nb" the end is found at 1 and the next line starts at 3.
        // The size test keeps the look-ahead inside the text when CR is the last byte.
        pos = end + (end + 1 < bytes.size() && bytes[end] == '\r' && bytes[end + 1] == '\n' ? 2 : 1);
        ++lineNumber;
        const std::string_view line = TrimmedText(raw);
        if (line.empty() || line.front() == ';') continue;
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        // Measured on the untrimmed line, so blanks at either end count too. An empty line or a
        // comment was passed over before this and may be of any length.
        if (raw.size() > kLineLimit) {
            r.errors.push_back(where + "the line is longer than " + std::to_string(kLineLimit) +
                               " characters and is not taken");
            continue;
        }
        if (line.front() == '[') {
            const std::size_t close = line.rfind(']');
            // When there is no bracket at all, rfind gives npos, which differs from the last
            // position as well. For "[Sensor 3]" the bracket is at 9, and the 8 characters from
            // position 1 are the name.
            if (close != line.size() - 1) continue;
            section = std::string(TrimmedText(line.substr(1, close - 1)));
            known = SameIgnoringCase(section, kAllSensors);
            for (int n : SensorNumbers())
                known = known || SameIgnoringCase(section, SensorSection(n));
            if (!known)
                r.notes.push_back(
                    where + "[" + section +
                    "] is not a section of this file and is ignored (its sections: [All sensors], "
                    "[Sensor 1] .. [Sensor " +
                    std::to_string(kSensorCount) + "])");
            continue;
        }
        const std::size_t equals = line.find('=');
        // The keys of an unknown section are not reported one by one, since the note on its header
        // already covers them.
        if (!known || equals == std::string_view::npos) continue;
        const std::string_view key = TrimmedText(line.substr(0, equals));
        bool isKey = false;
        for (std::string_view k : kKeys)
            isKey = isKey || SameIgnoringCase(k, key);
        if (!isKey) {
            std::string all;
            for (std::string_view k : kKeys)
                all += (all.empty() ? "" : ", ") + std::string(k);
            r.notes.push_back(where + "[" + section + "] \"" + std::string(key) +
                              "\" is not a key of this file and is ignored (its keys: " + all + ")");
        }
    }
    return true;
}

// The keys of one section into `s`, each checked; a wrong one is said and left as it was.
void ReadSection(config::IniObject* ini, std::string_view section, process::WatchSettings& s,
                 std::vector<std::string>& errors) {
    // A fresh set of defaults, used only to word the messages. A kept value equal to the default
    // is called the default, whichever section it came from.
    const process::WatchSettings d;
    // What a wrong value leaves in force: the default, or what [All sensors] gave.
    auto kept = [](bool isDefault, const std::string& value) {
        return isDefault ? "; the default " + value + " is kept"
                         : "; " + value + " from [All sensors] is kept";
    };
    // Shared by `shown` and the Reference key below, so it has to be cleared when a fetch fails;
    // otherwise a message would quote the text of an earlier key.
    std::string raw;
    auto shown = [&](std::string_view key) {
        if (config::Ini_GetStringIntoBuffer(ini, section, key, raw, int(kLineLimit) + 1) != 1) raw.clear();
        return "[" + std::string(section) + "] " + std::string(key) + " = " + Shown(raw);
    };
    // Accepts only 0 and 1. With 2 in the file `out` keeps its value and an error quotes the text
    // as it was written.
    auto flag = [&](std::string_view key, bool def, bool* out) {
        std::int32_t v = 0;
        const int got = config::Ini_GetInt(ini, section, key, v);
        if (got == 0) return;
        if (got == 1 && (v == 0 || v == 1)) {
            *out = v == 1;
            return;
        }
        errors.push_back(shown(key) + ": 0 (off) or 1 (on) is expected" +
                         kept(*out == def, *out ? "1" : "0"));
    };
    auto whole = [&](std::string_view key, int lo, int hi, int def, int* out) {
        std::int32_t v = 0;
        const int got = config::Ini_GetInt(ini, section, key, v);
        if (got == 0) return;
        if (got == 1 && v >= lo && v <= hi) {
            *out = v;
            return;
        }
        errors.push_back(shown(key) + ": a whole number " + std::to_string(lo) + ".." + std::to_string(hi) +
                         " is expected" + kept(*out == def, std::to_string(*out)));
    };
    // `zeroToo` lets 0 through although it lies below `lo`. The MEWMA limit needs this: 0 asks for
    // the automatic limit, 1 to 1000 is a limit, and 0.5 is refused.
    auto real = [&](std::string_view key, double lo, double hi, bool zeroToo, std::string_view expected,
                    double def, double* out) {
        double v = 0;
        const int got = config::Ini_GetDouble(ini, section, key, v);
        if (got == 0) return;
        if (got == 1 && std::isfinite(v) && ((v >= lo && v <= hi) || (zeroToo && v == 0))) {
            *out = v;
            return;
        }
        errors.push_back(shown(key) + ": " + std::string(expected) + " is expected" +
                         kept(*out == def, Number(*out)));
    };
    flag(kToleranceAlarm, d.toleranceAlarm, &s.toleranceAlarm);
    whole(kInARow, 1, 1000, d.toleranceInARow, &s.toleranceInARow);
    flag(kProcessAlarm, d.processAlarm, &s.processAlarm);
    real(kSubgroupSeconds, 0.1, 3600, false, "a number of seconds 0.1..3600", d.subgroupSeconds,
         &s.subgroupSeconds);
    whole(kSubgroupReadings, 0, 100000, d.subgroupReadings, &s.subgroupReadings);
    whole(kReferencePoints, process::kMinReferencePoints, process::kMaxReferencePoints, d.referencePoints,
          &s.referencePoints);
    // Case and surrounding blanks do not matter. `raw` already holds the text here, so the message
    // is built from it without another fetch.
    if (config::Ini_GetStringIntoBuffer(ini, section, kReference, raw, int(kLineLimit) + 1) == 1) {
        const std::string_view v = TrimmedText(raw);
        if (SameIgnoringCase(v, "run"))
            s.savedReference = false;
        else if (SameIgnoringCase(v, "saved"))
            s.savedReference = true;
        else
            errors.push_back(
                "[" + std::string(section) + "] " + std::string(kReference) + " = " + Shown(raw) +
                ": \"run\" (learnt from the start of each run) or \"saved\" (the reference saved "
                "for the sensor) is expected" +
                kept(s.savedReference == d.savedReference, s.savedReference ? "\"saved\"" : "\"run\""));
    }
    real(kAlpha, 1e-12, 0.1, false, "a probability 1e-12..0.1", d.tSquaredAlpha, &s.tSquaredAlpha);
    real(kLambda, 0.01, 1.0, false, "a number 0.01..1", d.mewmaLambda, &s.mewmaLambda);
    real(kMewmaLimit, 1.0, 1000.0, true, "0 (automatic) or a limit 1..1000", d.mewmaLimit, &s.mewmaLimit);
    flag(kLinkAlarm, d.linkAlarm, &s.linkAlarm);
    real(kLinkSeconds, 1.0, 3600.0, false, "a number of seconds 1..3600", d.linkSeconds, &s.linkSeconds);
}

// Clears `ok` on failure but never sets it, so one flag can collect a whole series of calls. `why`
// keeps the first reason only. The number returned after a failure must not be used, which is why
// ParseReference tests `ok` before it goes on.
double IniDouble(config::IniObject* ini, std::string_view key, bool* ok, std::string* why) {
    double v = 0;
    const int got = config::Ini_GetDouble(ini, kReferenceSection, key, v);
    if (got != 1 || !std::isfinite(v)) {
        *ok = false;
        if (why->empty()) *why = std::string(key) + (got == 0 ? " is missing" : " is not a number");
    }
    return v;
}

} // namespace

std::vector<std::string> OwnSettingsFileNames() {
    std::vector<std::string> names{std::string(kAlarmSettingsFile)};
    for (int n : SensorNumbers())
        names.push_back(ReferenceFileName(n));
    return names;
}

// `n` counts from 1. at() checks the index, so 0 or a number past the last file throws
// std::out_of_range instead of reading outside the table.
std::string ReferenceFileName(int n) {
    return std::string(ui::kAlarmReferenceFiles.at(std::size_t(n - 1)));
}

// Concerns two settings that are each in range but do not go together: limit 0, the automatic one,
// with a lambda other than the default. The comparison allows 1e-12 for rounding. With the process
// alarm off the pair is not used, so it is not reported. An empty string means no problem.
std::string SettingsProblem(const process::WatchSettings& s) {
    if (s.processAlarm && s.mewmaLimit == 0 && std::fabs(s.mewmaLambda - process::kDefaultLambda) > 1e-12)
        return "the automatic MEWMA limit holds for MEWMA lambda = " + Number(process::kDefaultLambda) +
               " only: give a MEWMA limit for lambda " + Number(s.mewmaLambda);
    return {};
}

SettingsResult ParseAlarmSettings(std::string_view bytes) {
    SettingsResult r;
    // The result still holds its initial settings here, so a file that is not text leaves them as
    // they are and adds only the error.
    if (!CheckLines(bytes, r)) return r;
    Ini ini(config::Ini_New(0));
    if (!ini || config::Ini_ReadFromBytes(ini.get(), bytes) < 0) {
        r.errors.push_back("the file cannot be read as INI text; every default is taken");
        return r;
    }
    process::WatchSettings all;
    ReadSection(ini.get(), kAllSensors, all, r.errors);
    for (int n : SensorNumbers()) {
        process::WatchSettings& s = r.settings[std::size_t(n - 1)];
        // The order gives the precedence: defaults, then [All sensors], then the sensor's own
        // section. With Link seconds 10 in [All sensors] and 5 in [Sensor 3], sensor 3 gets 5 and
        // the others 10. Copying after ReadSection would wipe out the sensor's own values.
        s = all;
        const std::string section = SensorSection(n);
        ReadSection(ini.get(), section, s, r.errors);
        // Checked only after both layers, because lambda may come from one section and the limit
        // from the other. A lambda in [All sensors] is fine for a sensor that gives its own limit.
        // The repair changes lambda, not the limit, so the automatic limit fits again.
        if (const std::string problem = SettingsProblem(s); !problem.empty()) {
            r.errors.push_back("[" + section + "] " + problem + "; the default lambda " +
                               Number(process::kDefaultLambda) + " is taken");
            s.mewmaLambda = process::kDefaultLambda;
        }
    }
    return r;
}

// On false either `missing` is true and `why` is left alone, or `why` holds the reason. The
// callers need the difference, since a file that does not exist is a normal case for them. `bytes`
// may hold part of the file after a failed read.
bool ReadSettingsBytes(const std::string& path, std::string* bytes, bool* missing, std::string* why) {
    *missing = false;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) {
            *missing = true;
            return false;
        }
        *why = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        *why = "it is a directory, not a file";
        return false;
    }
    // Tested before the open, because opening a named pipe for reading would wait until something
    // opens it for writing.
    if (!S_ISREG(st.st_mode)) {
        *why = "it is not a plain file";
        return false;
    }
    if (st.st_size > kMaxFileBytes) {
        *why = "it is larger than " + std::to_string(kMaxFileBytes) + " bytes, far more than a settings file";
        return false;
    }
    // O_CLOEXEC keeps the descriptor from being passed on to a program started meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *why = std::strerror(errno);
        return false;
    }
    bytes->clear();
    for (;;) {
        char buf[4096];
        const ssize_t got = ::read(fd, buf, sizeof buf);
        // A signal can interrupt the read before any data came; that is not an error and the read
        // is tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *why = std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (got == 0) break;
        bytes->append(buf, std::size_t(got));
        // The size is tested again while reading, as the file may have grown since stat. In these
        // error paths the reason is taken before close, which could change errno.
        if (bytes->size() > std::size_t(kMaxFileBytes)) {
            *why = "it is far larger than a settings file";
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    return true;
}

// A missing file gives the default settings with `missing` set and no error. Any other failure
// also gives the defaults, but with an error that says why.
SettingsResult ReadAlarmSettingsFile(const std::string& path) {
    std::string bytes, why;
    bool missing = false;
    if (!ReadSettingsBytes(path, &bytes, &missing, &why)) {
        SettingsResult r;
        r.missing = missing;
        if (!missing) r.errors.push_back("the file cannot be read: " + why + "; every default is taken");
        return r;
    }
    return ParseAlarmSettings(bytes);
}

// Writes a complete section for each sensor and no [All sensors]. When the text is read back each
// sensor's own values therefore apply, even those that first came from [All sensors]. An empty
// result means that the text could not be made, so it must not be written over an existing file.
std::string AlarmSettingsText(const PerSensor<process::WatchSettings>& settings) {
    Ini ini(config::Ini_New(0));
    if (!ini) return {};
    for (int n : SensorNumbers()) {
        const process::WatchSettings& s = settings[std::size_t(n - 1)];
        const std::string section = SensorSection(n);
        config::Ini_PutInt(ini.get(), section, kToleranceAlarm, s.toleranceAlarm ? 1 : 0);
        config::Ini_PutInt(ini.get(), section, kInARow, s.toleranceInARow);
        config::Ini_PutInt(ini.get(), section, kProcessAlarm, s.processAlarm ? 1 : 0);
        config::Ini_PutDouble(ini.get(), section, kSubgroupSeconds, s.subgroupSeconds);
        config::Ini_PutInt(ini.get(), section, kSubgroupReadings, s.subgroupReadings);
        config::Ini_PutInt(ini.get(), section, kReferencePoints, s.referencePoints);
        config::Ini_PutString(ini.get(), section, kReference, s.savedReference ? "saved" : "run");
        config::Ini_PutDouble(ini.get(), section, kAlpha, s.tSquaredAlpha);
        config::Ini_PutDouble(ini.get(), section, kLambda, s.mewmaLambda);
        config::Ini_PutDouble(ini.get(), section, kMewmaLimit, s.mewmaLimit);
        config::Ini_PutInt(ini.get(), section, kLinkAlarm, s.linkAlarm ? 1 : 0);
        config::Ini_PutDouble(ini.get(), section, kLinkSeconds, s.linkSeconds);
    }
    try {
        return config::Ini_WriteToBytes(ini.get());
    } catch (const std::bad_alloc&) {
        return {};
    }
}

// The caller has to look at `error` first: after a failure `reference` may be partly filled.
ReferenceResult ParseReference(std::string_view bytes, int n) {
    ReferenceResult r;
    Ini ini(config::Ini_New(0));
    if (!ini || config::Ini_ReadFromBytes(ini.get(), bytes) < 0) {
        r.error = "it cannot be read as INI text";
        return r;
    }
    process::Reference& ref = r.reference;
    bool ok = true;
    std::string why;
    std::int32_t sensor = 0, colourSpace = 0, subgroupReadings = 0;
    // Tested before the figures, so that a file copied from another sensor is refused for that
    // reason and not for some detail in it.
    if (config::Ini_GetInt(ini.get(), kReferenceSection, "Sensor", sensor) != 1 || sensor != n) {
        r.error = "it is not the reference of Sensor " + std::to_string(n);
        return r;
    }
    if (config::Ini_GetInt(ini.get(), kReferenceSection, "Colour space", colourSpace) != 1) {
        ok = false;
        why = "Colour space is missing or no number";
    }
    const double points = IniDouble(ini.get(), "Points", &ok, &why);
    ref.readingsPerPoint = IniDouble(ini.get(), "Readings per point", &ok, &why);
    ref.subgroupSeconds = IniDouble(ini.get(), "Subgroup seconds", &ok, &why);
    if (config::Ini_GetInt(ini.get(), kReferenceSection, "Subgroup readings", subgroupReadings) != 1) {
        ok = false;
        if (why.empty()) why = "Subgroup readings is missing or no number";
    }
    ref.mean[0] = IniDouble(ini.get(), "Mean 1", &ok, &why);
    ref.mean[1] = IniDouble(ini.get(), "Mean 2", &ok, &why);
    ref.mean[2] = IniDouble(ini.get(), "Mean 3", &ok, &why);
    // A covariance matrix is symmetric, so the six figures on and above the diagonal are enough;
    // 21, 31 and 32 are not stored.
    ref.covariance.xx = IniDouble(ini.get(), "Covariance 11", &ok, &why);
    ref.covariance.xy = IniDouble(ini.get(), "Covariance 12", &ok, &why);
    ref.covariance.xz = IniDouble(ini.get(), "Covariance 13", &ok, &why);
    ref.covariance.yy = IniDouble(ini.get(), "Covariance 22", &ok, &why);
    ref.covariance.yz = IniDouble(ini.get(), "Covariance 23", &ok, &why);
    ref.covariance.zz = IniDouble(ini.get(), "Covariance 33", &ok, &why);
    // The result is not tested: a reference without this text is still accepted.
    config::Ini_GetStringIntoBuffer(ini.get(), kReferenceSection, "Saved", ref.saved, 200);
    if (!ok) {
        r.error = why;
        return r;
    }
    // The count is read as a double, so 30.5 has to be refused by the comparison with floor. The
    // upper bound of 1e12 keeps the conversion to an integer below well within range.
    if (!(points >= process::kMinReferencePoints) || points > 1e12 || points != std::floor(points)) {
        r.error = "Points = " + Number(points) + ": a whole number of at least " +
                  std::to_string(process::kMinReferencePoints) + " is expected";
        return r;
    }
    ref.points = std::uint64_t(points);
    ref.colourSpace = colourSpace;
    ref.subgroupReadings = subgroupReadings;
    return r;
}

// Unlike with the settings, a missing file also sets `error`, because there is no default
// reference to fall back on. `missing` still tells the two cases apart.
ReferenceResult ReadReferenceFile(const std::string& path, int n) {
    std::string bytes, why;
    bool missing = false;
    if (!ReadSettingsBytes(path, &bytes, &missing, &why)) {
        ReferenceResult r;
        r.missing = missing;
        r.error = missing ? "no reference has been saved for the sensor" : "the file cannot be read: " + why;
        return r;
    }
    return ParseReference(bytes, n);
}

// The counterpart of ParseReference: apart from "Saved", leaving out a key written here makes the
// reader refuse the file. `n` is stored so that the reader can tell whose reference it is. An
// empty result means failure.
std::string ReferenceText(const process::Reference& r, int n) {
    Ini ini(config::Ini_New(0));
    if (!ini) return {};
    config::IniObject* i = ini.get();
    config::Ini_PutInt(i, kReferenceSection, "Sensor", n);
    config::Ini_PutInt(i, kReferenceSection, "Colour space", r.colourSpace);
    // A double holds whole numbers exactly up to 2^53, far above the 1e12 the reader accepts.
    config::Ini_PutDouble(i, kReferenceSection, "Points", double(r.points));
    config::Ini_PutDouble(i, kReferenceSection, "Readings per point", r.readingsPerPoint);
    config::Ini_PutDouble(i, kReferenceSection, "Subgroup seconds", r.subgroupSeconds);
    config::Ini_PutInt(i, kReferenceSection, "Subgroup readings", r.subgroupReadings);
    config::Ini_PutDouble(i, kReferenceSection, "Mean 1", r.mean[0]);
    config::Ini_PutDouble(i, kReferenceSection, "Mean 2", r.mean[1]);
    config::Ini_PutDouble(i, kReferenceSection, "Mean 3", r.mean[2]);
    config::Ini_PutDouble(i, kReferenceSection, "Covariance 11", r.covariance.xx);
    config::Ini_PutDouble(i, kReferenceSection, "Covariance 12", r.covariance.xy);
    config::Ini_PutDouble(i, kReferenceSection, "Covariance 13", r.covariance.xz);
    config::Ini_PutDouble(i, kReferenceSection, "Covariance 22", r.covariance.yy);
    config::Ini_PutDouble(i, kReferenceSection, "Covariance 23", r.covariance.yz);
    config::Ini_PutDouble(i, kReferenceSection, "Covariance 33", r.covariance.zz);
    config::Ini_PutString(i, kReferenceSection, "Saved", r.saved);
    try {
        return config::Ini_WriteToBytes(i);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

} // namespace alarms
