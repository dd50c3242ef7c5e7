// libFuzzer target for the INI text module.
//
// Each input is used twice:
//  1. as the bytes of a file: reading must not crash, leak or misbehave, and what is written back must
//     be well-formed (CR LF lines of at most 1024 characters, an empty line after every section);
//  2. as a script of Put operations, checked against a simple model: every value put must come back
//     from the object and from the written and re-read bytes, writing must be stable, and the number
//     conversions must agree with strtod/strtoll in the C locale.

#include "config/Ini.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

using namespace config;

namespace {

// Aborts instead of returning an error, because libFuzzer reports an abort as a crash and keeps
// the input that led to it. Unlike assert, it also works in builds with NDEBUG.
void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "INI fuzz check failed: %s\n", what);
        std::abort();
    }
}

// Lets unique_ptr free the object through the module's own dispose function, on every way out of a
// scope.
struct IniDeleter {
    void operator()(IniText ini) const { Ini_Dispose(ini); }
};
using Ini = std::unique_ptr<IniObject, IniDeleter>;

Ini NewIni() {
    Ini ini(Ini_New(0));
    Check(ini != nullptr, "Ini_New");
    return ini;
}

// The six white space characters of the C locale, written out so that neither the locale nor a
// negative char value can change the answer.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The result is a view into the caller's characters, so these must outlive it. Text made of white
// space alone gives an empty view.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// The form in which two names count as the same: trimmed, with ASCII letters in lower case.
// "Sensor 1" and " sensor 1 " both become "sensor 1" and so share one model entry.
std::string Key(std::string_view name) {
    std::string key(Trim(name));
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

// The raw value the writer stores for a text, from the escape table.
std::string Escape(std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (char c : text) {
        // As unsigned, bytes from 128 up are not mistaken for control characters and pass through
        // unchanged; the shifts below also stay within kHex.
        const auto b = static_cast<unsigned char>(c);
        if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 32 || b == 127) {
            // Two hex digits, high half first: byte 31 becomes \x1f and byte 127 becomes \x7f.
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// Output of the writer: every line ends in CR LF, holds no other line end, and is at most 1024 bytes.
void CheckWellFormed(const std::string& bytes) {
    if (bytes.empty()) return;
    // Four bytes are the line end of the last line followed by an empty line, the least that
    // non-empty output can hold.
    Check(bytes.size() >= 4 && bytes.compare(bytes.size() - 4, 4, "\r\n\r\n") == 0,
          "ends with an empty line");
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find("\r\n", start);
        Check(end != std::string::npos, "CR LF line end");
        const std::string_view line(bytes.data() + start, end - start);
        Check(line.size() <= 1024, "line length");
        // The explicit length 3 keeps the NUL in the search set; without it the literal would end
        // there and a stray NUL would go unnoticed.
        Check(line.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos, "stray line end");
        start = end + 2;
    }
}

// Independent reading of an integer: C white space, sign, digits, C white space, within int32.
int ReferenceInt(std::string_view raw, std::int32_t& value) {
    // Returns 1 for a number, 0 for blank text and -1 for refused text; value is written only in
    // the first case.
    const std::string_view t = Trim(raw);
    if (t.empty()) return 0;
    std::size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
    // A sign alone is refused. This also ensures that digits below is not empty, so size() - 1
    // cannot wrap around.
    if (i == t.size()) return -1;
    for (std::size_t k = i; k < t.size(); ++k) {
        if (t[k] < '0' || t[k] > '9') return -1;
    }
    std::string digits(t.substr(i));
    // Drops leading zeros but keeps the last digit: "007" becomes "7", and "000" becomes "0"
    // because the npos of the search is capped at 2.
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    // Without leading zeros, more than 10 digits always exceeds int32, and stopping here keeps
    // strtoll far from its own overflow.
    if (digits.size() > 10) return -1;
    long long v = std::strtoll(digits.c_str(), nullptr, 10);
    // The sign is applied in long long before the range test, so "-2147483648" is accepted while
    // "2147483648" is refused.
    if (t[0] == '-') v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return -1;
    value = static_cast<std::int32_t>(v);
    return 1;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return Key(a) == Key(b);
}

// Independent reading of a double with strtod (the fuzzer runs in the C locale). Decimal only.
enum class RefDouble { Missing, Refused, Value, Tiny };
RefDouble ReferenceDouble(std::string_view raw, double& value) {
    const std::string_view t = Trim(raw);
    if (t.empty()) return RefDouble::Missing;
    // Infinity is handled before the character filter, which would refuse its letters.
    if (EqualsNoCase(t, "inf") || EqualsNoCase(t, "+inf")) {
        value = HUGE_VAL;
        return RefDouble::Value;
    }
    if (EqualsNoCase(t, "-inf")) {
        value = -HUGE_VAL;
        return RefDouble::Value;
    }
    // Keeps out forms that strtod itself would accept, such as "0x10", "nan" and "infinity".
    if (t.find_first_not_of("0123456789+-.eE") != std::string_view::npos) return RefDouble::Refused;
    const std::string text(t);
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    // The whole text must be used up: for "1.5e" strtod stops after "1.5", so the text is refused.
    if (end != text.c_str() + text.size()) return RefDouble::Refused;
    // ERANGE covers both ends of the range. "1e-999" comes back as zero or nearly so and is Tiny;
    // "1e999" comes back as infinity and is Refused.
    if (errno == ERANGE) return std::fabs(value) <= DBL_MIN ? RefDouble::Tiny : RefDouble::Refused;
    return RefDouble::Value;
}

// Compares the module's number conversions with the reference readers above. raw must be the
// stored value with its escapes not undone, and the item must be found under section and tag.
void CheckConversions(IniText ini, const std::string& section, const std::string& tag, std::string_view raw) {
    std::int32_t refInt = 0;
    const int refIntResult = ReferenceInt(raw, refInt);
    // A marker value: unless the call returns 1, it must still be there afterwards, which shows
    // that the output was left alone.
    std::int32_t gotInt = 0x5a5a5a5a;
    const int intResult = Ini_GetInt(ini, section, tag, gotInt);
    // Only the sign of the results is compared, so the module may use any negative code where the
    // reference gives -1.
    Check((intResult > 0) == (refIntResult > 0) && (intResult == 0) == (refIntResult == 0), "GetInt result");
    Check(intResult == 1 ? gotInt == refInt : gotInt == 0x5a5a5a5a, "GetInt value");

    double refDouble = 0;
    const RefDouble ref = ReferenceDouble(raw, refDouble);
    double gotDouble = 12345.5;
    const int doubleResult = Ini_GetDouble(ini, section, tag, gotDouble);
    switch (ref) {
    case RefDouble::Missing:
        Check(doubleResult == 0 && gotDouble == 12345.5, "GetDouble missing");
        break;
    case RefDouble::Refused:
        Check(doubleResult < 0 && gotDouble == 12345.5, "GetDouble refused");
        break;
    case RefDouble::Tiny:
        // Near zero only the result and the magnitude are checked, so the module may give zero or
        // a tiny value.
        Check(doubleResult == 1 && std::fabs(gotDouble) <= DBL_MIN, "GetDouble tiny");
        break;
    case RefDouble::Value:
        Check(doubleResult == 1 && gotDouble == refDouble, "GetDouble value");
        break;
    }
}

// The size limit of 1 << 30 is far beyond any value here, so nothing is cut. The starting text
// "junk" makes an output that was not replaced show up in the comparisons of the callers.
std::string Get(IniText ini, const std::string& section, const std::string& tag, int& result) {
    std::string out = "junk";
    result = Ini_GetStringIntoBuffer(ini, section, tag, out, 1 << 30);
    return out;
}

void FuzzFileBytes(std::string_view bytes) {
    const Ini ini = NewIni();
    Check(Ini_ReadFromBytes(ini.get(), bytes) == 0, "read arbitrary bytes");

    // Query names taken from the input itself, so that lookups and conversions meet real items.
    const bool noBackslash = bytes.find('\\') == std::string_view::npos;
    // Used for items that come before the first section line; the lookup may then simply find
    // nothing.
    std::string section = "S";
    std::size_t start = 0;
    for (int line = 0; line < 16 && start < bytes.size(); ++line) {
        // CR, LF and NUL each end a line here, so a CR LF pair yields an extra empty line, which
        // also counts towards the 16.
        std::size_t end = bytes.find_first_of(std::string_view("\r\n\0", 3), start);
        if (end == std::string_view::npos) end = bytes.size();
        const std::string_view text = bytes.substr(start, std::min<std::size_t>(end - start, 1024));
        start = end + 1;
        const std::string_view trimmed = Trim(text);
        if (!trimmed.empty() && trimmed.front() == '[') {
            // Drops the first and last characters without looking whether the last is a bracket:
            // "[ab]" gives "ab", and a lone "[" gives an empty name. A wrong guess only costs a
            // lookup that misses.
            section.assign(trimmed.substr(1, trimmed.size() > 1 ? trimmed.size() - 2 : 0));
            continue;
        }
        const std::size_t equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string tag(text.substr(0, equals));
        int result = 0;
        const std::string full = Get(ini.get(), section, tag, result);
        Check(result == 0 || result == 1, "GetString result");
        std::string cut = "junk";
        // Sizes run from 1 to 5 and count one place beyond the text, so size 3 must cut "hello" to
        // "he" and size 1 must give an empty string.
        const int size = static_cast<int>(line % 5) + 1;
        Check(Ini_GetStringIntoBuffer(ini.get(), section, tag, cut, size) == result, "cut result");
        Check(cut == full.substr(0, static_cast<std::size_t>(size - 1)), "cut text");
        if (result == 1 && noBackslash) {
            CheckConversions(ini.get(), section, tag, full); // without escapes the raw value is the text
        } else {
            // With a backslash in the input, the text may differ from the raw value, so there is
            // no reference to compare with. The conversions are still called, to catch crashes and
            // memory errors.
            std::int32_t i = 0;
            double d = 0;
            Ini_GetInt(ini.get(), section, tag, i);
            Ini_GetDouble(ini.get(), section, tag, d);
        }
    }

    const std::string written = Ini_WriteToBytes(ini.get());
    CheckWellFormed(written);
    const Ini again = NewIni();
    Check(Ini_ReadFromBytes(again.get(), written) == 0, "re-read written bytes");
    // Here only the form of the second writing is checked; FuzzPuts requires it to equal the
    // first.
    CheckWellFormed(Ini_WriteToBytes(again.get()));
}

// What the last accepted put under a key must give back. section and tag keep the spelling of that
// put, and lookups use it, while the map key holds the normalized names. raw is filled for Text
// only.
struct Expected {
    std::string section;
    std::string tag;
    std::string text; // what Ini_GetStringIntoBuffer must give
    std::string raw;  // as stored and written, escapes not undone
    enum Kind { Text, Int, Double } kind = Text;
    std::int32_t intValue = 0;
    double doubleValue = 0;
};

// Run on the object that took the puts and again on one read from its written bytes, so both must
// answer alike.
void CheckModel(IniText ini, const std::map<std::pair<std::string, std::string>, Expected>& model) {
    for (const auto& [key, e] : model) {
        int result = 0;
        const std::string text = Get(ini, e.section, e.tag, result);
        Check(result == 1, "put value found");
        Check(text == e.text, "put value text");
        if (e.kind == Expected::Text) {
            CheckConversions(ini, e.section, e.tag, e.raw);
        } else if (e.kind == Expected::Int) {
            std::int32_t value = 0;
            Check(Ini_GetInt(ini, e.section, e.tag, value) == 1 && value == e.intValue, "int back");
        } else {
            double value = 0;
            const int r = Ini_GetDouble(ini, e.section, e.tag, value);
            // A NaN can be put and comes back as the text "NaN", but reading it as a number must
            // fail.
            if (std::isnan(e.doubleValue)) {
                Check(r < 0, "NaN refused");
            } else {
                char* end = nullptr;
                errno = 0;
                // The expectation is the stored text read by strtod, not the double that was put,
                // because 16 digits do not always identify a double: 0.1 + 0.2 is stored as 0.3
                // and reads back as 0.3.
                const double expected =
                    std::isinf(e.doubleValue) ? e.doubleValue : std::strtod(e.text.c_str(), &end);
                // Rounding to 16 digits can leave the range: DBL_MAX is stored as
                // 1.797693134862316e+308, which strtod turns into infinity. The module must refuse
                // such text.
                if (!std::isinf(e.doubleValue) && std::isinf(expected)) {
                    Check(r < 0, "rounded past the range refused");
                } else {
                    Check(r == 1 && value == expected, "double back");
                }
            }
        }
    }
}

void FuzzPuts(FuzzedDataProvider& data) {
    // Some names differ only in case or outer blanks, so that puts under different spellings meet
    // in one item. "a]b" puts a closing bracket inside a section name.
    static const char* const kSections[] = {"GENERAL INFO",       "Sensor 1", " sensor 1 ",
                                            "Product Parameters", "a]b",      "S"};
    static const char* const kTags[] = {"Sensorname",   "SENSORNAME", "IP ADDR 1",     "IP ADDR 10",
                                        "Setvalue CSX", "x",          " Port Number ", "My Line"};
    const Ini ini = NewIni();
    std::map<std::pair<std::string, std::string>, Expected> model;
    const int operations = data.ConsumeIntegralInRange(0, 48);
    for (int op = 0; op < operations && data.remaining_bytes() > 0; ++op) {
        const bool knownSection = data.ConsumeBool();
        const std::string section = knownSection ? kSections[data.ConsumeIntegralInRange<std::size_t>(0, 5)]
                                                 : data.ConsumeRandomLengthString(40);
        const bool knownTag = data.ConsumeBool();
        const std::string tag = knownTag ? kTags[data.ConsumeIntegralInRange<std::size_t>(0, 7)]
                                         : data.ConsumeRandomLengthString(40);
        Expected e{section, tag, {}, {}, Expected::Text, 0, 0};
        int result = 0;
        std::size_t renderedLength = 0;
        switch (data.ConsumeIntegralInRange(0, 2)) {
        case 0:
            e.text = data.ConsumeRandomLengthString(600);
            e.raw = Escape(e.text);
            renderedLength = e.raw.size();
            result = Ini_PutString(ini.get(), section, tag, e.text);
            break;
        case 1:
            e.kind = Expected::Int;
            e.intValue = data.ConsumeIntegral<std::int32_t>();
            e.text = std::to_string(e.intValue);
            result = Ini_PutInt(ini.get(), section, tag, e.intValue);
            break;
        default: {
            e.kind = Expected::Double;
            const std::uint64_t bits = data.ConsumeIntegral<std::uint64_t>();
            // Any bit pattern can occur, so NaN, infinities, negative zero and subnormal numbers
            // are put as well.
            std::memcpy(&e.doubleValue, &bits, sizeof bits);
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%.16g", e.doubleValue);
            e.text = std::isnan(e.doubleValue)   ? "NaN"
                     : std::isinf(e.doubleValue) ? (e.doubleValue > 0 ? "Inf" : "-Inf")
                                                 : buffer;
            result = Ini_PutDouble(ini.get(), section, tag, e.doubleValue);
            break;
        }
        }
        // Fixed names must be accepted whatever the value, except that text of more than 80
        // characters after escaping may be refused under "My Line". Random names may be refused
        // too, as they can hold anything.
        if (knownSection && knownTag && !(renderedLength > 80 && tag == "My Line")) {
            Check(result == 0, "ordinary put accepted");
        }
        Check(result == 0 || result < 0, "put result");
        // A later put under the same key replaces the expectation. A refused put leaves the
        // earlier one in place, so CheckModel also finds out if a refusal changed the stored
        // value.
        if (result == 0) model[{Key(section), Key(tag)}] = std::move(e);
    }

    CheckModel(ini.get(), model);
    const std::string written = Ini_WriteToBytes(ini.get());
    CheckWellFormed(written);
    const Ini back = NewIni();
    Check(Ini_ReadFromBytes(back.get(), written) == 0, "read written");
    CheckModel(back.get(), model);
    // Byte for byte, so order, spelling and escapes must all survive a round of writing and
    // reading.
    Check(Ini_WriteToBytes(back.get()) == written, "writing is stable");
}

} // namespace

// Both uses start from the first byte: the provider is built afresh over the same input, so
// FuzzFileBytes takes nothing away from the script of puts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzFileBytes(std::string_view(reinterpret_cast<const char*>(bytes), size));
    FuzzedDataProvider data(bytes, size);
    FuzzPuts(data);
    return 0;
}
