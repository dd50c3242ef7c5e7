/*
 * Compares the bytes of a configuration file with a table of the sections and keys that a save
 * writes, and returns the first problem as a phrase. ConfigurationFileProblem looks at the path
 * and reads the file, then hands the bytes to ConfigurationTextProblem, which parses them into a
 * temporary INI object. The broad tests run before the narrow ones, so that the message names the
 * cause and not a side effect. The table has to stay in step with the writing functions in
 * ConfigFiles.cpp, or good files would be refused.
 */
#include "config/ConfigFileCheck.h"

#include "base/SensorCount.h"
#include "config/Ini.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

namespace config {
namespace {

// Text need only be present; Integer and Number must also convert, through Ini_GetInt and
// Ini_GetDouble.
enum class Kind { Text, Integer, Number };

struct Key {
    std::string tag;
    Kind kind;
};

struct Section {
    std::string name;
    std::vector<Key> keys;
};

std::string Numbered(std::string_view prefix, int k, std::string_view suffix = {}) {
    std::string s(prefix);
    s += std::to_string(k);
    s += suffix;
    return s;
}

// Every section and key that saving a configuration writes, in the file's order ("GENERAL INFO"
// is left out: loading never reads it).
std::vector<Section> Expected() {
    std::vector<Section> all;
    for (int n : SensorNumbers())
        all.push_back({Numbered("Sensor ", n),
                       {{"Sensorname", Kind::Text},
                        {"Sensor Enable", Kind::Integer},
                        {"Communication Protocol", Kind::Integer},
                        {"Communication Port", Kind::Integer},
                        {"Baudrate", Kind::Integer},
                        {"IP Address", Kind::Text},
                        {"Port Number", Kind::Text},
                        {"Color Space", Kind::Integer},
                        {"Fixed Setvalue", Kind::Integer},
                        {"Setvalue CSX", Kind::Number},
                        {"Setvalue CSY", Kind::Number},
                        {"Setvalue CSI", Kind::Number},
                        {"delta E Tolerance", Kind::Number}}});
    Section para{"Product Parameters", {}};
    // The literal 10 here and below, and the 16 for DATA, do not follow kNumProdParas and
    // kNumSaveData, to which the writer loops. They must agree: too high a number refuses saved
    // files, too low a one leaves keys unchecked.
    for (int k = 1; k <= 10; ++k) {
        para.keys.push_back({Numbered("Enable Parameter ", k), Kind::Integer});
        para.keys.push_back({Numbered("Parameter ", k), Kind::Text});
    }
    all.push_back(para);
    Section output{"Output File Configuration",
                   {{"Save data to file", Kind::Integer},
                    {"Output Directory", Kind::Text},
                    {"File Extension", Kind::Text},
                    {"Filename Manually", Kind::Integer},
                    {"Filename Automatically", Kind::Integer}}};
    for (int k = 1; k <= 10; ++k)
        output.keys.push_back({Numbered("Enable Product Parameter ", k), Kind::Integer});
    for (int j = 1; j <= 16; ++j)
        output.keys.push_back({Numbered("Save DATA", j, " to file"), Kind::Integer});
    all.push_back(output);
    all.push_back({"Record Mode Configuration",
                   {{"Select data recording mode", Kind::Integer},
                    {"Select record time interval", Kind::Integer},
                    {"Select values to be recorded", Kind::Integer}}});
    return all;
}

// A text from the file as it may stand in a line of the run log (and the journal, which takes
// only UTF-8): control characters and 8-bit bytes as \xNN, at most 40 characters.
std::string Visible(std::string_view raw) {
    constexpr std::size_t kMax = 40;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string s;
    // The limit counts bytes read, not characters written: an escaped byte takes four, so the
    // result can reach 163 with the dots.
    for (std::size_t i = 0; i < raw.size() && i < kMax; ++i) {
        // Unsigned, because a plain char above 0x7F may be negative and would spoil the index into
        // kHex. 0xE9 gives the digits 14 and 9, hence \xe9.
        const auto b = static_cast<std::uint8_t>(raw[i]);
        if (b < 0x20 || b >= 0x7F) {
            s += "\\x";
            s += kHex[b >> 4];
            s += kHex[b & 15];
        } else {
            s += char(b);
        }
    }
    if (raw.size() > kMax) s += "...";
    return s;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

// The text after the file's last line end, when it holds more than white space: a file cut off
// in the middle of a line (the program ends every line it writes).
std::string_view CutOffLine(std::string_view bytes) {
    // The explicit length 3 keeps the NUL in the set; a view built from the bare literal would
    // stop before it. If the bytes end in a line end, the rest is empty and nothing counts as cut
    // off.
    const std::size_t end = bytes.find_last_of(std::string_view("\r\n\0", 3));
    const std::string_view last = end == std::string_view::npos ? bytes : bytes.substr(end + 1);
    for (char c : last)
        if (!IsBlank(c)) return last;
    return {};
}

// Frees the INI object on each of the early returns in ConfigurationTextProblem. A copy would
// dispose of the same object twice.
struct IniScope {
    IniText ini = Ini_New(0);
    ~IniScope() { Ini_Dispose(ini); }
};

bool HasSection(IniText ini, std::string_view name, const std::vector<Key>& keys) {
    // A section without any item reads like a missing one, so any of its keys tells.
    std::string v;
    // Only the return code matters, so a bound of 2 is enough and v is thrown away.
    for (const Key& k : keys)
        if (Ini_GetStringIntoBuffer(ini, name, k.tag, v, 2) == 1) return true;
    return false;
}

} // namespace

std::string ConfigurationTextProblem(std::string_view bytes) {
    // Stays true for zero bytes as well, so an empty file and one of only blanks and line ends get
    // the same answer.
    bool blank = true;
    for (char c : bytes)
        blank = blank && (IsBlank(c) || c == '\r' || c == '\n');
    if (blank) return "is empty";

    IniScope scope;
    if (!scope.ini || Ini_ReadFromBytes(scope.ini, bytes) < 0) return "cannot be read: out of memory";
    const std::vector<Section> expected = Expected();
    bool any = false;
    for (const Section& s : expected)
        any = any || HasSection(scope.ini, s.name, s.keys);
    if (!any)
        return "is not a configuration file: it holds none of the sections [Sensor 1] to [Sensor " +
               std::to_string(kSensorCount) +
               "], [Product Parameters], [Output File Configuration] and [Record Mode Configuration]";
    // Comes before the key checks because a cut file may lack later sections too, and the cut
    // explains that better. If a last value of 120 lost its final digit, 12 would still convert,
    // and only this test would notice.
    if (const std::string_view cut = CutOffLine(bytes); !cut.empty())
        return "ends in the middle of a line (\"" + Visible(cut) + "\"): the file is cut off";
    for (const Section& s : expected) {
        if (!HasSection(scope.ini, s.name, s.keys))
            return "lacks the section [" + s.name + "]: the file is incomplete";
        for (const Key& k : s.keys) {
            std::string raw;
            // Presence is settled first, so a failed conversion below points to a bad value. The
            // raw text is kept to quote it in that message.
            if (Ini_GetStringIntoBuffer(scope.ini, s.name, k.tag, raw, 1 << 20) != 1)
                return "lacks \"" + k.tag + "\" in [" + s.name + "]: the file is incomplete";
            std::int32_t i = 0;
            double d = 0.0;
            if (k.kind == Kind::Integer && Ini_GetInt(scope.ini, s.name, k.tag, i) != 1)
                return "has \"" + k.tag + " = " + Visible(raw) + "\" in [" + s.name + "]: not a whole number";
            if (k.kind == Kind::Number && Ini_GetDouble(scope.ini, s.name, k.tag, d) != 1)
                return "has \"" + k.tag + " = " + Visible(raw) + "\" in [" + s.name + "]: not a number";
        }
    }
    return {};
}

std::string ConfigurationFileProblem(std::string_view path) {
    namespace fs = std::filesystem;
    const fs::path p{std::string(path)};
    std::error_code ec;
    // With an error code the call does not throw. Failures other than the two below are left to
    // fopen, whose errno gives the reason.
    const fs::file_status st = fs::status(p, ec);
    if (st.type() == fs::file_type::not_found) return "does not exist";
    if (st.type() == fs::file_type::directory) return "is a directory, not a file";
    // The program's configuration files are a few kilobytes; reading stops a little beyond what
    // the INI reader would take of a huge one.
    constexpr std::size_t kMaxBytes = std::size_t(16) << 20;
    std::FILE* f = std::fopen(p.c_str(), "rb");
    if (!f) return "cannot be read: " + std::generic_category().message(errno);
    std::string bytes;
    char chunk[64 * 1024];
    bool failed = false;
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, f);
        bytes.append(chunk, got);
        // A short count means the end or an error, and ferror tells which. A file of exactly 64
        // KiB takes a second read that returns 0.
        if (got < sizeof chunk) {
            failed = std::ferror(f) != 0;
            break;
        }
        if (bytes.size() > kMaxBytes) break;
    }
    // Saved before fclose, which may change errno.
    const int readError = errno;
    std::fclose(f);
    if (failed) return "cannot be read: " + std::generic_category().message(readError);
    return ConfigurationTextProblem(bytes);
}

} // namespace config
