/*
 * Reads a settings file from disk and turns its text into checked MQTT settings. The file reader
 * refuses what is not a plain file of moderate size and gives the bytes to the parser. The parser
 * first goes through the raw lines for mistakes that need a line number, then takes the values
 * through the INI reader, fills in defaults and checks what the topics need. Errors and notes
 * gather in one result, so the user sees several mistakes at once; a caller must look at the
 * errors before using the settings, which are filled in even when some were refused. The
 * password's text is handled apart from all this, and no state outlives a call.
 */
#include "plant/MqttSettings.h"

#include "base/TextTools.h"
#include "config/Ini.h"
#include "plant/MqttMessage.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plant {
namespace {

constexpr std::string_view kSection = "MQTT";
// Read whole, so that a value is never cut: longer ones are refused with a message.
constexpr int kReadBound = 1 << 16;
// What the INI reader reads of a line.
constexpr std::size_t kLineLimit = 1024;
// A settings file is a few hundred bytes; anything this large is something else.
constexpr long long kMaxFileBytes = 1 << 20;

// The line check compares against this list, while the parser asks for each key by name: a key
// added in only one of the two places is either reported as ignored although it is read, or
// accepted and never read.
constexpr std::array<std::string_view, 13> kKeys = {
    "Enabled",       "Host", "Port",    "Client id",   "Topic prefix", "Station", "User name",
    "Password file", "TLS",  "CA file", "Queue limit", "Keep alive",   "Batch"};

// Lets a unique_ptr own the INI object, so that every return from the parser disposes of it.
struct IniDeleter {
    void operator()(config::IniObject* ini) const { config::Ini_Dispose(ini); }
};

// "Topic prefix" from "Topic prefix Line0002": the pieces of a long value name their key so.
std::string_view BaseKey(std::string_view tag) {
    // For "Topic prefix Line0002" (21 characters) this steps back over four digits to 17; the five
    // characters before that are " Line", so the first 12 remain.
    std::size_t digits = tag.size();
    while (digits > 0 && tag[digits - 1] >= '0' && tag[digits - 1] <= '9')
        --digits;
    // Without digits at the end it cannot be a piece. A tag such as "Batch2" has digits but no "
    // Line" before them and also comes back whole, so it is reported as unknown.
    if (digits == tag.size()) return tag;
    constexpr std::string_view kLine = " Line";
    if (digits < kLine.size() || tag.substr(digits - kLine.size(), kLine.size()) != kLine) return tag;
    return TrimmedText(tag.substr(0, digits - kLine.size()));
}

bool KnownKey(std::string_view key) {
    for (std::string_view k : kKeys)
        if (SameIgnoringCase(k, key)) return true;
    return false;
}

// A value as the user sees it in a message: quoted, control characters as \xNN, long ones cut.
std::string Shown(std::string_view value) {
    constexpr std::size_t kShown = 60;
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (std::size_t i = 0; i < value.size() && i < kShown; ++i) {
        // Unsigned, because a byte from 0x80 up would be negative in a signed char and be taken
        // for a control character. A tab (0x09) becomes \x09; UTF-8 bytes pass unchanged.
        const auto c = static_cast<unsigned char>(value[i]);
        if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else {
            out += char(c);
        }
    }
    if (value.size() > kShown) out += "...";
    out += '"';
    return out;
}

// For values the INI reader has already freed of their quote signs: Shown puts quotes around them
// again. Written leaves the text as it stands in the file, so that a missing quote sign can be
// seen.
std::string KeyValue(std::string_view key, std::string_view value) {
    return std::string(key) + " = " + Shown(value);
}

// A line's key and value as written, the value cut when long.
std::string Written(std::string_view key, std::string_view value) {
    constexpr std::size_t kShown = 60;
    return std::string(key) + " = " + std::string(value.substr(0, kShown)) +
           (value.size() > kShown ? "..." : "");
}

// What the INI reader would take silently but the user cannot have meant: bytes that are not
// text, lines it cuts, quote signs that would stay in the value, keys this file does not have.
// Returns false when the file is not text at all (nothing else is said then).
bool CheckLines(std::string_view bytes, MqttSettingsResult& r, bool* hasSection) {
    // The whole file is scanned before any line is looked at, and the first bad byte ends the
    // check. Text saved as UTF-16 little-endian with a byte order mark fails at offset 3, the zero
    // byte after "[". Bytes from 0x80 up are accepted.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            r.errors.push_back(
                std::string("the file is not text: it holds the byte 0x") + kHex[c >> 4] + kHex[c & 0x0F] +
                " at offset " + std::to_string(i) +
                " (a settings file holds lines of text: [MQTT], then one \"Key = value\" a line)");
            return false;
        }
    }
    *hasSection = false;
    bool inSection = false;
    int lineNumber = 0;
    std::vector<std::pair<std::string, int>> seen; // key, line
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        // A CR alone ends a line too. At the end of the bytes without a line end, pos becomes size
        // + 1, which ends the loop.
        std::size_t end = bytes.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = bytes.size();
        const std::string_view raw = bytes.substr(pos, end - pos);
        // CR LF is one line end.
        pos = end + (end + 1 < bytes.size() && bytes[end] == '\r' && bytes[end + 1] == '\n' ? 2 : 1);
        // Counted before blank lines and comments are skipped, so the number in a message matches
        // the line in an editor.
        ++lineNumber;
        const std::string_view line = TrimmedText(raw);
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            // As the INI reader: a section line is "[name]" with nothing after the bracket.
            const std::size_t close = line.rfind(']');
            // Without a "]" rfind gives npos, which never equals the last index. Such a line, like
            // "[MQTT] x", leaves the current section as it was.
            if (close == line.size() - 1) {
                inSection = SameIgnoringCase(TrimmedText(line.substr(1, close - 1)), kSection);
                *hasSection = *hasSection || inSection;
            }
            continue;
        }
        const std::size_t equals = line.find('=');
        // Keys of other sections and lines without "=" are passed over without a note.
        if (!inSection || equals == std::string_view::npos) continue;
        const std::string_view tag = TrimmedText(line.substr(0, equals));
        const std::string_view value = TrimmedText(line.substr(equals + 1));
        if (tag.empty()) continue;
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        // Measured on the untrimmed line, since spaces at the ends count too. Exactly 1024
        // characters still pass.
        if (raw.size() > kLineLimit) {
            r.errors.push_back(
                where + Written(tag, value) + ": the line is longer than " + std::to_string(kLineLimit) +
                " characters and would be cut; split a long value over lines \"" + std::string(tag) +
                " Line0001 = ...\", \"" + std::string(tag) + " Line0002 = ...\"");
            continue;
        }
        const bool opens = !value.empty() && value.front() == '"';
        // The size check keeps a single quote sign from being both the opening and the closing
        // one; it is reported as lacking its closing sign.
        const bool closes = value.size() >= 2 && value.back() == '"';
        const bool lone = value.size() == 1 && value.front() == '"';
        if (opens && !closes)
            r.errors.push_back(where + Written(tag, value) +
                               ": the closing quote sign is missing (a text is written \"like this\")");
        else if (!opens && !lone && !value.empty() && value.back() == '"')
            r.errors.push_back(where + Written(tag, value) +
                               ": the opening quote sign is missing (a text is written \"like this\")");
        const std::string_view key = BaseKey(tag);
        if (!KnownKey(key)) {
            std::string all;
            for (std::string_view k : kKeys)
                all += (all.empty() ? "" : ", ") + std::string(k);
            r.notes.push_back(where + "\"" + std::string(key) +
                              "\" is not a key of this file and is ignored (its keys: " + all + ")");
            continue;
        }
        // BaseKey returns the tag itself unless it is a piece, so a difference means a piece;
        // without this, Line0002 would be reported as repeating Line0001.
        if (key != tag) continue; // the pieces of one long value
        for (const auto& [k, at] : seen)
            if (SameIgnoringCase(k, key))
                r.notes.push_back(where + std::string(key) + " is given again; the one on line " +
                                  std::to_string(at) + " is taken");
        seen.emplace_back(std::string(key), lineNumber);
    }
    return true;
}

} // namespace

MqttSettingsResult ParseMqttSettings(std::string_view iniBytes, std::string_view defaultStation) {
    MqttSettingsResult r;
    MqttSettings& s = r.settings;
    bool hasSection = false;
    // Must come first: the INI reader would take these bytes without complaint. Only text that is
    // not text at all, or has no section, stops here; quote and length errors stay in r while
    // parsing goes on.
    if (!CheckLines(iniBytes, r, &hasSection)) return r;
    if (!hasSection) {
        r.errors.push_back("there is no [MQTT] section (the file starts with a line [MQTT], then one "
                           "\"Key = value\" a line)");
        return r;
    }
    std::unique_ptr<config::IniObject, IniDeleter> ini(config::Ini_New(0));
    if (!ini || config::Ini_ReadFromBytes(ini.get(), iniBytes) < 0) {
        r.errors.push_back("the file cannot be read as INI text");
        return r;
    }
    // The value as written (without its quote signs), or nullptr when the key is not there.
    std::string raw;
    // The pointer leads to the shared buffer raw, so it holds only until the next call; users copy
    // the value at once.
    auto get = [&](std::string_view tag) -> const std::string* {
        if (config::Ini_GetStringIntoBuffer(ini.get(), kSection, tag, raw, kReadBound) != 1) return nullptr;
        return &raw;
    };
    // A missing or overlong value leaves *out as it was; only the overlong one is an error.
    auto text = [&](std::string_view tag, std::string* out) {
        const std::string* v = get(tag);
        if (!v) return;
        if (v->size() > kMaxMqttText)
            r.errors.push_back(KeyValue(tag, *v) + ": at most " + std::to_string(kMaxMqttText) +
                               " characters are expected");
        else
            *out = *v;
    };
    // True with *out set when the key holds a whole number in [lo, hi]; otherwise says what it
    // expected (a key that is not there is no error).
    auto number = [&](std::string_view tag, std::int32_t lo, std::int32_t hi, std::string_view expected,
                      std::int32_t* out) {
        std::int32_t v = 0;
        // 0 means the key is absent. Any other result but 1, or a number out of range, is an
        // error: "Port = 70000" exceeds 65535, so the message quotes it and the port keeps its
        // earlier value.
        const int got = config::Ini_GetInt(ini.get(), kSection, tag, v);
        if (got == 0) return false;
        if (got == 1 && v >= lo && v <= hi) {
            *out = v;
            return true;
        }
        const std::string* shown = get(tag);
        r.errors.push_back(KeyValue(tag, shown ? *shown : std::string()) + ": " + std::string(expected) +
                           " is expected");
        return false;
    };

    // Shared by the number keys below; each reads it only after number() returned true and has set
    // it.
    std::int32_t v = 0;
    if (number("Enabled", 0, 1, "0 (off) or 1 (on)", &v)) s.enabled = v == 1;
    text("Host", &s.host);
    if (number("Port", 1, 65535, "a port number 1..65535", &v)) s.port = v;
    text("Client id", &s.clientId);
    text("Topic prefix", &s.topicPrefix);
    text("Station", &s.station);
    text("User name", &s.userName);
    text("Password file", &s.passwordFile);
    if (number("TLS", 0, 1, "0 (off) or 1 (on)", &v)) s.tls = v == 1;
    text("CA file", &s.caFile);
    if (number("Queue limit", kMinQueueLimit, INT32_MAX,
               "a whole number of at least " + std::to_string(kMinQueueLimit), &v))
        s.queueLimit = v;
    if (number("Keep alive", 5, 3600, "a number of seconds 5..3600", &v)) s.keepAliveSeconds = v;
    if (number("Batch", 0, kMaxBatchMs,
               "0 (one message per measurement) or milliseconds 1.." + std::to_string(kMaxBatchMs), &v))
        s.batchMs = v;

    // Noted before the default goes in, so that a bad default station is shown as an empty value,
    // not as something the user wrote.
    const bool stationGiven = !s.station.empty();
    if (!stationGiven) s.station = std::string(defaultStation);
    // After the station is settled, because the client id is built from it when none is given.
    if (s.clientId.empty()) s.clientId = "kalorix-" + s.station;
    // This and the topic checks run even when Enabled is 0.
    if (s.host.empty())
        r.errors.push_back(KeyValue("Host", "") + ": the broker's host name or address is expected");
    if (!ValidTopicPrefix(s.topicPrefix))
        r.errors.push_back(KeyValue("Topic prefix", s.topicPrefix) +
                           ": one or more topic levels of printable ASCII separated by '/', without '+' and "
                           "'#', are expected");
    if (!ValidTopicLevel(s.station))
        r.errors.push_back(KeyValue("Station", stationGiven ? s.station : std::string()) +
                           ": one topic level of printable ASCII without '/', '+' and '#' is expected");
    return r;
}

MqttSettingsResult ReadMqttSettingsFile(const std::string& path, std::string_view defaultStation) {
    MqttSettingsResult r;
    // Returns a copy of r with missing still false, so a file that is there but unreadable differs
    // from one that is not there.
    auto fail = [&](const std::string& why) {
        r.errors.push_back("the file cannot be read: " + why);
        return r;
    };
    struct stat st {};
    // lstat looks at the link itself: a symbolic link whose target is gone is not "missing" but
    // fails at open with an error.
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) {
            r.missing = true;
            return r;
        }
        return fail(std::strerror(errno));
    }
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; the type check
    // below then refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fail(std::strerror(errno));
    std::string bytes;
    std::string why;
    // Asks the open descriptor, so type and size belong to the file that is read even if the path
    // has been replaced since lstat. Failures are kept in why, so that one close serves all
    // outcomes and cannot change errno before its text is taken.
    if (::fstat(fd, &st) != 0)
        why = std::strerror(errno);
    else if (S_ISDIR(st.st_mode))
        why = "it is a directory, not a file";
    else if (!S_ISREG(st.st_mode))
        why = "it is not a plain file";
    else if (st.st_size > kMaxFileBytes)
        why = "it is larger than " + std::to_string(kMaxFileBytes) + " bytes, far more than a settings file";
    while (why.empty()) {
        char buf[4096];
        const ssize_t got = ::read(fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) why = std::strerror(errno);
        if (got <= 0) break;
        bytes.append(buf, std::size_t(got));
        // Checked again while reading, as the file may grow or report a size smaller than its
        // content; at most one buffer goes beyond the limit.
        if (bytes.size() > std::size_t(kMaxFileBytes)) why = "it is far larger than a settings file";
    }
    ::close(fd);
    if (!why.empty()) return fail(why);
    return ParseMqttSettings(bytes, defaultStation);
}

std::string PasswordFromFileText(std::string_view text) {
    // Only the first line counts, and its spaces are kept: "abc \r\n" gives "abc ". Without a line
    // end, find gives npos and substr takes the whole text; an empty first line gives an empty
    // password.
    const std::size_t end = text.find_first_of("\r\n");
    return std::string(text.substr(0, end));
}

} // namespace plant
