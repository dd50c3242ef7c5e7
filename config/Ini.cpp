/*
 * Keeps INI text in memory as ordered sections of tagged values and converts it from and to bytes
 * and files. Values are stored raw: the Ini_Put functions render and escape them before the shared
 * Put stores them, and the Ini_Get functions look an item up and convert it only when asked.
 * Reading runs the bytes through Parser, whose finished sections Append adds behind the existing
 * ones. Writing renders the whole object first and then replaces the target file by a rename. The
 * vectors keep the order for writing, the hash maps serve lookup, and each change must keep the
 * two in step.
 */
#include "config/Ini.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <new>
#include <random>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

// The maps hold positions rather than pointers, so they stay valid when a vector grows and moves
// its elements. Anything that removes or shifts elements has to rebuild the map.
struct config::IniObject {
    struct Item {
        std::string tag;
        std::string value; // raw: as in the file, escapes not undone, without the enclosing quotes
        // Kept so that an item read from a file is written back in the same form; lookups and
        // conversions ignore it.
        bool quoted = false;
    };

    struct Section {
        std::string name;
        std::vector<Item> items;
        // Folded tag -> index of its first item, so lookups stay cheap for files of millions of lines.
        std::unordered_map<std::string, std::size_t> firstByTag;
        bool hasDuplicateTags = false; // only files bring duplicates; Put then has to sweep them out
    };

    int sorting = 0;
    std::vector<Section> sections;
    std::unordered_map<std::string, std::size_t> firstByName; // folded section name -> first section
};

namespace config {
namespace {

using Item = IniObject::Item;
using Section = IniObject::Section;

// Limits what the reader takes of a line. The longest item line written with a four-digit piece
// number is far below it: 255 for the tag, 3 for " = ", 2 quotes and 80 of value make 340.
constexpr std::size_t kMaxLineLength = 1024;
// Counts raw characters, after escaping and without the quotes.
constexpr std::size_t kMaxValuePerLine = 80;
constexpr std::size_t kMaxTagOnSingleLine = 255;
// Leaves room for the marker and four digits: 246 + 5 + 4 = 255, the limit for a tag on a single
// line.
constexpr std::size_t kMaxTagBeforeLineNumber = 246;
constexpr std::string_view kLineMarker = " Line";

// The C white-space set, without asking the locale (bytes 128-255 are never white space here).
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Folds ASCII letters only, so bytes above 127 have to match exactly and the result does not
// depend on the locale.
char FoldChar(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Like the other trimming functions, returns a view into the caller's text, which must outlive the
// result.
std::string_view TrimLeft(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && IsSpace(s[i]))
        ++i;
    return s.substr(i);
}

std::string_view TrimRight(std::string_view s) {
    std::size_t n = s.size();
    while (n > 0 && IsSpace(s[n - 1]))
        --n;
    return s.substr(0, n);
}

std::string_view Trim(std::string_view s) {
    return TrimRight(TrimLeft(s));
}

// Makes the keys of both hash maps. A lookup has to fold its name the same way, or it misses the
// entry.
std::string Fold(std::string_view s) {
    std::string folded(s);
    for (char& c : folded)
        c = FoldChar(c);
    return folded;
}

// Gives the same answer as comparing two Fold results, but without allocating, so it cannot throw.
bool EqualsFolded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldChar(a[i]) != FoldChar(b[i])) return false;
    }
    return true;
}

// A tag ending in " Line" and decimal digits is a piece of a value split over several lines. Only
// whether the number is 1 matters, so the digits are never converted (they could be arbitrarily many).
enum class Continuation { None, First, Following };

// "Text Line0001" is First, "Text Line0012" is Following, and "Text Line" or "Line1" is None,
// because both the digits and the space before "Line" are required. The marker is matched with its
// exact case.
Continuation ClassifyTag(std::string_view tag) {
    std::size_t digits = tag.size();
    while (digits > 0 && IsDigit(tag[digits - 1]))
        --digits;
    if (digits == tag.size()) return Continuation::None;
    if (!tag.substr(0, digits).ends_with(kLineMarker)) return Continuation::None;
    std::string_view number = tag.substr(digits);
    // Leading zeros go so that "0001" and "1" count alike; one digit is always left.
    while (number.size() > 1 && number.front() == '0')
        number.remove_prefix(1);
    return number == "1" ? Continuation::First : Continuation::Following;
}

// Turns "Text Line0002" into "Text", dropping white space before the marker too.
std::string_view BaseTag(std::string_view tag) {
    // Text before the first " Line"; the tag has no leading white space, so this is never empty.
    return TrimRight(tag.substr(0, tag.find(kLineMarker)));
}

// NUL ends a line as well. The parser and the name checks share this test, so a name that Put
// accepts cannot break a line apart.
bool IsLineEnd(char c) {
    return c == '\r' || c == '\n' || c == '\0';
}

// The longest name is 1022 characters. A "]" inside is allowed, because the reader looks for the
// last one: "[a]b]" gives "a]b" again.
bool IsUsableSectionName(std::string_view name) {
    // "[" + name + "]" must fit one file line, or the reader would cut off the "]".
    return !name.empty() && name.size() + 2 <= kMaxLineLength &&
           std::none_of(name.begin(), name.end(), IsLineEnd);
}

// Refuses tags that would read back as something else: "[" starts a section, ";" a comment, and
// "=" would end the tag early. The length is that of the escaped value, the same measure by which
// AppendItem decides to split.
bool IsUsableTag(std::string_view tag, std::size_t renderedLength) {
    if (tag.empty() || tag.front() == '[' || tag.front() == ';') return false;
    if (std::any_of(tag.begin(), tag.end(), [](char c) { return IsLineEnd(c) || c == '='; })) return false;
    // Such a tag would lose its ending on reading, since JoinContinuations stores "Text Line0001"
    // as "Text".
    if (ClassifyTag(tag) != Continuation::None) return false;
    // A split value gets " LineNNNN" tags whose base is the text before the first " Line".
    if (renderedLength > kMaxValuePerLine && tag.find(kLineMarker) != std::string_view::npos) return false;
    return true;
}

// Always writes two digits, as Unescape takes exactly two; a letter or digit following in the text
// is thus not drawn into the code.
void AppendHexByte(std::string& out, unsigned char byte) {
    constexpr char kHex[] = "0123456789abcdef";
    out += '\\';
    out += 'x';
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0f];
}

// The result holds no line end, NUL or other control character below 32, so a value cannot break
// its line. Quotes are escaped too, and bytes from 128 up pass unchanged.
std::string Escape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8 + 2);
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            // This covers NUL, which becomes \x00; written raw it would end the line for the
            // parser.
            if (byte < 32 || byte == 127) {
                AppendHexByte(out, byte);
            } else {
                out += c;
            }
        }
    }
    return out;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The reverse of Escape, and lenient with text edited by hand: an unknown escape loses its
// backslash, so \q gives "q", and an incomplete \x4 at the end gives "x4".
std::string Unescape(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\' || i + 1 == raw.size()) {
            out += raw[i]; // a lone backslash at the very end stays as it is
            continue;
        }
        // Stepping over the escaped character keeps it from starting another escape: two
        // backslashes and an "n" give one backslash and "n", not a line feed.
        const char next = raw[++i];
        if (next == 'n') {
            out += '\n';
        } else if (next == 'r') {
            out += '\r';
        } else if (next == 't') {
            out += '\t';
        } else if (next == 'x' && i + 2 < raw.size() && HexValue(raw[i + 1]) >= 0 &&
                   HexValue(raw[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(raw[i + 1]) * 16 + HexValue(raw[i + 2]));
            // Skips the two hex digits; the loop itself then steps past the last of them.
            i += 2;
        } else {
            out += next;
        }
    }
    return out;
}

// Has to run after any step that moves items. The new index is built aside and swapped in at the
// end, so an exception leaves the old one in place.
void RebuildIndex(Section& section) {
    const std::vector<Item>& items = section.items;
    std::unordered_map<std::string, std::size_t> index;
    index.reserve(items.size());
    bool duplicates = false;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // try_emplace leaves an existing entry alone, so the first of several equal tags is the
        // one that lookups find.
        if (!index.try_emplace(Fold(items[i].tag), i).second) duplicates = true;
    }
    section.firstByTag.swap(index);
    section.hasDuplicateTags = duplicates;
}

// Turns bytes into sections, fed in chunks so a file need not be held in memory at once.
class Parser {
  public:
    // A line ends at CR, LF or NUL. A CR LF or LF CR pair leaves an empty line between its two bytes,
    // which is skipped like every empty line, so the pair ends one line.
    void Feed(std::string_view bytes) {
        // Chunks may be cut anywhere, even inside a line; call Finish once after the last one.
        std::size_t pos = 0;
        while (pos < bytes.size()) {
            std::size_t end = pos;
            while (end < bytes.size() && !IsLineEnd(bytes[end]))
                ++end;
            const std::string_view piece = bytes.substr(pos, end - pos);
            if (end == bytes.size()) { // the line goes on in the next chunk
                // The piece is never empty here, so an empty line_ always means that no line is
                // pending.
                Keep(piece);
                return;
            }
            // A line that lies wholly in one chunk is parsed in place without copying. Only a line
            // begun in an earlier chunk goes through line_.
            if (line_.empty()) {
                if (!piece.empty()) ParseLine(piece.substr(0, kMaxLineLength));
            } else {
                Keep(piece);
                ParseLine(line_);
                line_.clear();
            }
            pos = end + 1;
        }
    }

    // Takes in a last line that has no line end and hands the sections over, which uses the parser
    // up. Joining comes before indexing, because it renames tags and moves items.
    std::vector<Section> Finish() {
        EndLine();
        for (Section& section : sections_) {
            JoinContinuations(section);
            RebuildIndex(section);
        }
        return std::move(sections_);
    }

  private:
    void EndLine() {
        if (!line_.empty()) ParseLine(line_);
        line_.clear();
    }

    // Only the first 1024 characters of a line count; the rest is dropped.
    void Keep(std::string_view piece) {
        // The size check also keeps the subtraction from wrapping around.
        if (line_.size() < kMaxLineLength) line_.append(piece.substr(0, kMaxLineLength - line_.size()));
    }

    // Lines that are neither a section header nor "tag = value" are skipped without an error, so
    // damaged or foreign text costs only its own lines.
    void ParseLine(std::string_view line) {
        line = TrimLeft(line);
        if (line.empty() || line.front() == ';') return;
        if (line.front() == '[') {
            const std::string_view rest = TrimLeft(line.substr(1));
            // The last "]" closes the name, so a name may itself hold one.
            const std::size_t close = rest.rfind(']');
            if (close == std::string_view::npos) return;
            // Only white space may follow the "]". If the header is dropped, the items after it go
            // to the section before.
            if (!TrimLeft(rest.substr(close + 1)).empty()) return;
            const std::string_view name = TrimRight(rest.substr(0, close));
            if (name.empty()) return;
            sections_.push_back(Section{std::string(name), {}, {}, false});
            return;
        }
        // The first "=" divides the line and later ones belong to the value: "a = b=c" gives tag
        // "a" and value "b=c".
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) return;
        const std::string_view tag = TrimRight(line.substr(0, equals));
        std::string_view value = Trim(line.substr(equals + 1));
        // An item with nothing after the "=" counts as missing, while one with "" is kept, since
        // its quotes are still there at this point. Items ahead of the first section are dropped.
        if (tag.empty() || value.empty() || sections_.empty()) return;
        bool quoted = false;
        // The size check keeps a single quote character from counting as both the opening and the
        // closing one. White space inside the quotes survives, because trimming was done before.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
            quoted = true;
        }
        sections_.back().items.push_back(Item{std::string(tag), std::string(value), quoted});
    }

    // Joins "<tag> Line0001", "<tag> Line0002", ... back into one item, in one pass over the section.
    static void JoinContinuations(Section& section) {
        std::vector<Item>& items = section.items;
        // Never passes i, so the items can be packed together within the same vector.
        std::size_t out = 0;
        for (std::size_t i = 0; i < items.size();) {
            // A following piece without a first one before it stays an item of its own, under its
            // full tag.
            if (ClassifyTag(items[i].tag) != Continuation::First) {
                // The check avoids moving an item onto itself, which could empty its strings.
                if (out != i) items[out] = std::move(items[i]);
                ++out;
                ++i;
                continue;
            }
            Item joined = std::move(items[i]);
            // The explicit copy is needed because BaseTag returns a view into the very string
            // being assigned.
            joined.tag = std::string(BaseTag(joined.tag));
            // Pieces are joined in the order of the file, not by number: "T Line0001" with "ab"
            // followed by "T Line0002" with "cd" becomes "T" with "abcd". The quoted flag is that
            // of the first piece.
            for (++i; i < items.size() && ClassifyTag(items[i].tag) == Continuation::Following; ++i) {
                joined.value += items[i].value;
            }
            items[out++] = std::move(joined);
        }
        items.resize(out);
    }

    std::string line_; // start of a line cut by a chunk boundary
    std::vector<Section> sections_;
};

// The sections are added even if their names exist already. Everything that allocates for the
// index happens on copies, and the swap at the end puts the new index in force.
int Append(IniObject& ini, std::vector<Section> parsed) {
    // Reserve first so that appending cannot fail half-way and leave the object changed.
    ini.sections.reserve(ini.sections.size() + parsed.size());
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(parsed.size());
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        // The position the section will have once it is appended: with 3 sections present, the
        // first new one gets 3.
        keys.emplace_back(Fold(parsed[i].name), ini.sections.size() + i);
    }
    // Works on a copy, so running out of memory leaves the real index untouched. try_emplace keeps
    // earlier entries, so a section already in the object stays the one found by its name.
    auto index = ini.firstByName;
    for (auto& [key, position] : keys)
        index.try_emplace(std::move(key), position);
    for (Section& section : parsed)
        ini.sections.push_back(std::move(section));
    ini.firstByName.swap(index);
    return 0;
}

// The pointer leads into the section vector and is good only until sections are added.
const Section* FindSection(const IniObject& ini, std::string_view name) {
    const auto it = ini.firstByName.find(Fold(Trim(name)));
    return it == ini.firstByName.end() ? nullptr : &ini.sections[it->second];
}

// The raw value of the first item, or nullptr when missing. May throw std::bad_alloc.
const Item* FindItem(const IniObject& ini, std::string_view section, std::string_view tag) {
    // Only the first section of that name is searched, even when a later one holds the tag.
    const Section* found = FindSection(ini, section);
    if (found == nullptr) return nullptr;
    const auto it = found->firstByTag.find(Fold(Trim(tag)));
    return it == found->firstByTag.end() ? nullptr : &found->items[it->second];
}

// Expects the value already rendered and escaped. Replaces an existing item or adds a new one at
// the end of its section, creating the section if needed.
int Put(IniText ini, std::string_view section, std::string_view tag, std::string rendered, bool quoted) {
    if (ini == nullptr) return kIniErrInvalidArgument;
    const std::string_view name = Trim(section);
    const std::string_view trimmedTag = Trim(tag);
    if (!IsUsableSectionName(name) || !IsUsableTag(trimmedTag, rendered.size()))
        return kIniErrInvalidArgument;
    try {
        // Keys and item are made before anything is stored, so the allocations they need cannot
        // fail half-way through a change.
        std::string nameKey = Fold(name);
        std::string tagKey = Fold(trimmedTag);
        Item item{std::string(trimmedTag), std::move(rendered), quoted};

        Section* target = nullptr;
        if (const auto it = ini->firstByName.find(nameKey); it != ini->firstByName.end()) {
            target = &ini->sections[it->second];
        } else {
            ini->sections.push_back(Section{std::string(name), {}, {}, false});
            // Without its index entry the section would be written to files but never found, so it
            // is taken back when the entry cannot be made.
            try {
                ini->firstByName.emplace(std::move(nameKey), ini->sections.size() - 1);
            } catch (...) {
                ini->sections.pop_back();
                throw;
            }
            target = &ini->sections.back();
        }

        const auto found = target->firstByTag.find(tagKey);
        if (found == target->firstByTag.end()) {
            target->items.push_back(std::move(item));
            // The same pairing as for sections: an item without an index entry must not stay
            // behind.
            try {
                target->firstByTag.emplace(std::move(tagKey), target->items.size() - 1);
            } catch (...) {
                target->items.pop_back();
                throw;
            }
            return 0;
        }
        const std::size_t first = found->second;
        auto& items = target->items;
        if (!target->hasDuplicateTags) {
            // The new item takes the old place, so the order in the file and the index stay right.
            // The tag takes on the caller's spelling.
            items[first] = std::move(item);
            return 0;
        }
        // Later items of the same tag (read from a file) go; the first keeps its place. The index for
        // the new layout is built before anything changes, so running out of memory changes nothing.
        std::unordered_map<std::string, std::size_t> index;
        index.reserve(items.size());
        bool duplicates = false;
        // Counts the surviving items only. With the tags A, B, A, C and a new value for A, the
        // second A is skipped and the index gets A 0, B 1 and C 2.
        std::size_t position = 0;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i > first && EqualsFolded(items[i].tag, tagKey)) continue;
            // Another tag may have duplicates of its own, so the flag can remain set after this
            // one is cleaned up.
            if (!index.try_emplace(Fold(items[i].tag), position).second) duplicates = true;
            ++position;
        }
        items[first] = std::move(item);
        // remove_if keeps the order of the items that stay, which is what the positions counted
        // above rely on.
        const auto later = std::remove_if(items.begin() + static_cast<std::ptrdiff_t>(first) + 1, items.end(),
                                          [&](const Item& other) { return EqualsFolded(other.tag, tagKey); });
        items.erase(later, items.end());
        target->firstByTag.swap(index);
        target->hasDuplicateTags = duplicates;
        return 0;
    } catch (const std::bad_alloc&) {
        return kIniErrOutOfMemory;
    }
}

void AppendItemLine(std::string& out, std::string_view tag, std::string_view value, bool quoted) {
    out += tag;
    out += " = ";
    if (quoted) out += '"';
    out += value;
    if (quoted) out += '"';
    out += "\r\n";
}

// A value of exactly 80 characters still fits one line; a longer one becomes numbered pieces that
// JoinContinuations puts together again.
void AppendItem(std::string& out, const Item& item) {
    if (item.value.size() <= kMaxValuePerLine) {
        AppendItemLine(out, TrimRight(std::string_view(item.tag).substr(0, kMaxTagOnSingleLine)), item.value,
                       item.quoted);
        return;
    }
    // Trimmed after the cut, which may fall right behind a space inside the tag.
    const std::string_view base = TrimRight(std::string_view(item.tag).substr(0, kMaxTagBeforeLineNumber));
    const std::string_view value = item.value;
    std::string tag;
    std::size_t piece = 1;
    // A value of 200 characters gives pieces of 80, 80 and 40, tagged Line0001 to Line0003.
    for (std::size_t start = 0; start < value.size(); start += kMaxValuePerLine, ++piece) {
        char number[16];
        const auto [end, ec] = std::to_chars(number, number + sizeof number, piece);
        const std::string_view digits(number, static_cast<std::size_t>(end - number));
        tag.assign(base);
        tag += kLineMarker;
        // Piece numbers from 10000 on have five or more digits and are written without padding.
        if (digits.size() < 4) tag.append(4 - digits.size(), '0'); // "%04d"
        tag += digits;
        // A cut may fall inside an escape such as \n. That does no harm, because the raw pieces
        // are joined before Unescape sees them.
        AppendItemLine(out, tag, value.substr(start, kMaxValuePerLine), item.quoted);
    }
}

// Decimal floating-point text as C writes it: [sign] digits [. digits] [e [sign] digits], or with the
// digits only after the point. This is what "converts as a C floating-point number" means here: the
// hexadecimal form and "nan"/"infinity" that strtod also takes are refused (the program never writes
// them, and a NaN set value would poison every comparison). "Inf" is handled before this.
struct DecimalSyntax {
    bool valid = false;
    // Power of ten of the leading significant digit, to tell overflow from underflow.
    long long leadingExponent = 0;
    // A zero such as "0.00e5" has no significant digit, so its leadingExponent says nothing about
    // its size.
    bool allZero = true;
};

// Checks the whole text and finds its size without computing the value. "5." and ".5" are valid,
// while "." and "1e" are not.
DecimalSyntax CheckDecimal(std::string_view s) {
    DecimalSyntax result;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    bool significant = false;
    long long leading = 0;
    const std::size_t intStart = i;
    while (i < s.size() && IsDigit(s[i]))
        ++i;
    const std::size_t intEnd = i;
    for (std::size_t k = intStart; k < intEnd && !significant; ++k) {
        if (s[k] != '0') {
            significant = true;
            // For "0450" the first non-zero digit has two more digits after it, so the result is
            // 2, as in 4.5e2.
            leading = static_cast<long long>(intEnd - k) - 1;
        }
    }
    std::size_t fractionDigits = 0;
    if (i < s.size() && s[i] == '.') {
        const std::size_t fractionStart = ++i;
        while (i < s.size() && IsDigit(s[i]))
            ++i;
        fractionDigits = i - fractionStart;
        for (std::size_t k = fractionStart; k < i && !significant; ++k) {
            if (s[k] != '0') {
                significant = true;
                // For "0.0012" the third fraction digit is the first non-zero one, so the result
                // is -3, as in 1.2e-3.
                leading = -static_cast<long long>(k - fractionStart + 1);
            }
        }
    }
    if (intEnd == intStart && fractionDigits == 0) return result;
    long long exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
        const std::size_t exponentStart = i;
        for (; i < s.size() && IsDigit(s[i]); ++i) {
            // The cap is far beyond the exponents of a double and keeps an endless row of digits
            // from overflowing the sum.
            exponent = std::min<long long>(exponent * 10 + (s[i] - '0'), 1'000'000'000LL);
        }
        if (i == exponentStart) return result;
        if (negative) exponent = -exponent;
    }
    // Anything left over makes the text invalid, so "1.5abc" is refused rather than read as 1.5.
    if (i != s.size()) return result;
    result.valid = true;
    result.allZero = !significant;
    // "0.5e3" gives -1 + 3 = 2, as in 5e2.
    result.leadingExponent = leading + exponent;
    return result;
}

#if defined(_WIN32)
using NativeFile = int;

// _O_EXCL makes the call fail when the name is taken, instead of writing into a file that exists.
// _O_BINARY keeps the CR LF of the text from becoming CR CR LF.
bool CreateExclusive(const fs::path& path, NativeFile& file) {
    return _wsopen_s(&file, path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _SH_DENYNO,
                     _S_IREAD | _S_IWRITE) == 0;
}

bool WriteAll(NativeFile file, std::string_view bytes) {
    while (!bytes.empty()) {
        // _write returns its count as an int, so each call gets at most 1 GiB. It may also write
        // less than asked, hence the loop.
        const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(bytes.size(), 1u << 30));
        const int written = _write(file, bytes.data(), chunk);
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// The file is closed even when flushing failed, so the descriptor is not lost; success needs both.
bool SyncAndClose(NativeFile file) {
    const bool synced = _commit(file) == 0;
    return (_close(file) == 0) && synced;
}

// Does nothing on Windows, but lets Ini_WriteToFile make the same calls on every platform.
void SyncDirectory(const fs::path&) {}
#else
using NativeFile = int;

// O_EXCL refuses a name that exists, and a call interrupted by a signal is repeated. On failure
// errno is left for the caller to inspect.
bool CreateExclusive(const fs::path& path, NativeFile& file) {
    do {
        file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (file < 0 && errno == EINTR);
    return file >= 0;
}

bool WriteAll(NativeFile file, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(file, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        // Treating 0 as a failure keeps the loop from spinning without progress.
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool SyncAndClose(NativeFile file) {
    const bool synced = ::fsync(file) == 0;
    return (::close(file) == 0) && synced;
}

// Makes the rename itself durable; a failure here does not undo a completed write.
void SyncDirectory(const fs::path& directory) {
    // The parent of a bare file name is an empty path, which here means the current directory.
    const int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}
#endif

// Binary mode, so the parser sees the bytes as they are in the file. On Windows the path's own
// characters are wide, hence the other function.
std::FILE* OpenForReading(const fs::path& path) {
#if defined(_WIN32)
    return _wfopen(path.c_str(), L"rb");
#else
    return std::fopen(path.c_str(), "rb");
#endif
}

// Mixes the clock with random bits where there are any. The counter is atomic and keeps two calls
// in the same clock tick apart even when random_device throws.
unsigned long long TempNameSeed() {
    static std::atomic<unsigned long long> counter{0};
    unsigned long long seed =
        static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    try {
        std::random_device device;
        seed ^= (static_cast<unsigned long long>(device()) << 32) ^ device();
    } catch (...) {
        // the clock and the counter will do; creation is exclusive anyway
    }
    return seed + 0x9e3779b97f4a7c15ULL * ++counter;
}

} // namespace

// Returns null when memory runs out. The caller owns the object and gives it back with
// Ini_Dispose.
IniText Ini_New(int sorting) {
    IniText ini = new (std::nothrow) IniObject;
    if (ini != nullptr) ini->sorting = sorting;
    return ini;
}

// Null is allowed, as delete ignores it.
void Ini_Dispose(IniText ini) {
    delete ini;
}

// Strings are always quoted, so empty text and white space at either end survive a write and a
// read. Escape can throw before Put is entered, which is why there is a handler here too.
int Ini_PutString(IniText ini, std::string_view section, std::string_view tag, std::string_view text) {
    try {
        return Put(ini, section, tag, Escape(text), true);
    } catch (const std::bad_alloc&) {
        return kIniErrOutOfMemory;
    }
}

int Ini_PutInt(IniText ini, std::string_view section, std::string_view tag, std::int32_t value) {
    // The longest text, "-2147483648", has 11 characters, so the conversion cannot run out of
    // room.
    char buffer[16];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    try {
        return Put(ini, section, tag, std::string(buffer, end), false);
    } catch (const std::bad_alloc&) {
        return kIniErrOutOfMemory;
    }
}

int Ini_PutDouble(IniText ini, std::string_view section, std::string_view tag, double value) {
    std::string_view text;
    char buffer[64];
    if (std::isnan(value)) {
        // Unlike "Inf", this does not read back as a number: Ini_GetDouble answers
        // kIniErrNotConvertible.
        text = "NaN";
    } else if (std::isinf(value)) {
        text = value > 0 ? "Inf" : "-Inf"; // what Ini_GetDouble reads back
    } else {
        // to_chars with a precision is printf's "%.16g" in the "C" locale, whatever locale is set.
        const auto [end, ec] =
            std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 16);
        if (ec != std::errc()) return kIniErrInvalidArgument;
        // Sixteen significant digits keep common decimals short: 0.1 is stored as "0.1", where
        // seventeen would give 0.10000000000000001.
        text = std::string_view(buffer, static_cast<std::size_t>(end - buffer));
    }
    try {
        return Put(ini, section, tag, std::string(text), false);
    } catch (const std::bad_alloc&) {
        return kIniErrOutOfMemory;
    }
}

// Gives an empty string for a null object. Sections and items come out in vector order, duplicates
// included.
std::string Ini_WriteToBytes(IniText ini) {
    std::string out;
    if (ini == nullptr) return out;
    std::size_t estimate = 0;
    for (const Section& section : ini->sections) {
        // The 6 covers the brackets, the CR LF after them and the blank line's CR LF; the 8 per
        // item covers " = ", two quotes, CR LF and one spare. Split values need more, for which an
        // eighth is added below.
        estimate += section.name.size() + 6;
        for (const Item& item : section.items)
            estimate += item.tag.size() + item.value.size() + 8;
    }
    out.reserve(estimate + estimate / 8);
    for (const Section& section : ini->sections) {
        out += '[';
        out += section.name;
        out += "]\r\n";
        for (const Item& item : section.items)
            AppendItem(out, item);
        out += "\r\n";
    }
    return out;
}

int Ini_WriteToFile(IniText ini, std::string_view path) {
    return Ini_WriteToFile(ini, path, nullptr);
}

// The new content goes to a temporary file beside the target, is flushed, and then takes the
// target's name. Until that rename the old file is untouched, so a failure on the way does not
// leave a half-written target.
int Ini_WriteToFile(IniText ini, std::string_view path, std::error_code* error) {
    std::error_code ignored;
    std::error_code& why = error ? *error : ignored;
    why.clear();
    if (ini == nullptr || path.empty()) {
        why = std::make_error_code(std::errc::invalid_argument);
        return kIniErrInvalidArgument;
    }
    try {
        const std::string bytes = Ini_WriteToBytes(ini);
        fs::path target{std::string(path)};
        std::error_code ec;
        // Replace the file a link points to, not the link.
        if (fs::is_symlink(target, ec)) {
            // If the link cannot be resolved, the path stays as given.
            fs::path resolved = fs::weakly_canonical(target, ec);
            if (!ec) target = std::move(resolved);
        }
        const fs::path directory = target.parent_path();

        NativeFile file{};
        fs::path temp;
        bool created = false;
        unsigned long long seed = TempNameSeed();
        // Only a name that is already taken leads to another attempt with a new seed. Any other
        // error, such as a missing directory, would just repeat and ends the loop.
        for (int attempt = 0; attempt < 100 && !created;
             ++attempt, seed = seed * 6364136223846793005ULL + 1) {
            // The mask leaves 40 bits, at most 10 hex digits, so the buffer is ample.
            char hex[17];
            const auto [end, convEc] = std::to_chars(hex, hex + 16, seed & 0xffffffffffULL, 16);
            // Appended piece by piece: "." + std::string(...) inserts at the front of a
            // temporary, which GCC's optimiser takes for an overlapping copy (-Wrestrict).
            temp = target;
            temp += ".";
            temp += std::string_view(hex, std::size_t(end - hex));
            temp += ".tmp";
            created = CreateExclusive(temp, file);
            if (!created) why = std::error_code(errno, std::generic_category());
            if (!created && errno != EEXIST) break;
        }
        if (!created) return kIniErrWrite;

        const bool written = WriteAll(file, bytes);
        if (!written) why = std::error_code(errno, std::generic_category());
        // Closed after a failed write too, since the temporary file has to be removed below. The
        // error of the write is kept as the reason in that case.
        const bool closed = SyncAndClose(file);
        if (written && !closed) why = std::error_code(errno, std::generic_category());
        if (written && closed) {
            // Comes only after the flush: renaming first could, after a power failure, leave the
            // target's name on incomplete content. The temporary name extends the target's own
            // path, so both are in one directory.
            fs::rename(temp, target, ec);
            if (!ec) {
                SyncDirectory(directory);
                return 0;
            }
            why = ec;
        }
        // Reached only on failure. The outcome of the removal goes to ec, so the reason already in
        // `why` is kept.
        fs::remove(temp, ec);
        return kIniErrWrite;
    } catch (const std::bad_alloc&) {
        why = std::make_error_code(std::errc::not_enough_memory);
        return kIniErrOutOfMemory;
    } catch (const std::exception&) {
        why = std::make_error_code(std::errc::invalid_argument);
        return kIniErrWrite; // path conversion and the like
    }
}

// Adds to what the object holds rather than replacing it. Parsing is finished before the object is
// touched, so running out of memory there leaves it as it was.
int Ini_ReadFromBytes(IniText ini, std::string_view bytes) {
    if (ini == nullptr) return kIniErrInvalidArgument;
    try {
        Parser parser;
        parser.Feed(bytes);
        return Append(*ini, parser.Finish());
    } catch (const std::bad_alloc&) {
        return kIniErrOutOfMemory;
    }
}

int Ini_ReadFromFile(IniText ini, std::string_view path) {
    // This is 16 MiB, or 256 full chunks of 64 KiB.
    constexpr std::size_t kMaxFileBytes = std::size_t(16) << 20;
    if (ini == nullptr) return kIniErrInvalidArgument;
    try {
        std::FILE* file = OpenForReading(fs::path{std::string(path)});
        if (file == nullptr) return kIniErrCannotOpen;
        Parser parser;
        std::vector<char> chunk(64 * 1024);
        bool failed = false;
        std::size_t total = 0;
        try {
            for (;;) {
                const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file);
                // The parser keeps an unfinished line between chunks, so the chunk size has no
                // effect on the result.
                parser.Feed(std::string_view(chunk.data(), got));
                total += got;
                // The program's files are a few kilobytes. Whatever stands beyond the first
                // kMaxFileBytes of a huge file is not read, so memory stays bounded.
                if (total >= kMaxFileBytes) break;
                // A short read means either the end of the file or an error, and only ferror tells
                // the two apart.
                if (got < chunk.size()) {
                    failed = std::ferror(file) != 0;
                    break;
                }
            }
        } catch (...) {
            // The FILE pointer has no owner that would close it when Feed throws, so it is closed
            // here before the exception goes on.
            std::fclose(file);
            throw;
        }
        std::fclose(file);
        if (failed) return kIniErrRead; // a directory, an I/O error: keep the object as it was
        return Append(*ini, parser.Finish());
    } catch (const std::bad_alloc&) {
        return kIniErrOutOfMemory;
    } catch (const std::exception&) {
        return kIniErrCannotOpen;
    }
}

// The size counts a terminating NUL as a C buffer would: with 5, "abcdef" comes back as "abcd".
// Returns 1 when the item is found and 0 when it is missing; in the latter case `out` is empty.
int Ini_GetStringIntoBuffer(IniText ini, std::string_view section, std::string_view tag, std::string& out,
                            int bufferSize) {
    out.clear();
    if (ini == nullptr || bufferSize < 1) return kIniErrInvalidArgument;
    try {
        const Item* item = FindItem(*ini, section, tag);
        if (item == nullptr) return 0;
        // Unescaped before shortening, so the limit applies to the real text and a cut cannot
        // split an escape.
        out = Unescape(item->value);
        if (out.size() > static_cast<std::size_t>(bufferSize) - 1)
            out.resize(static_cast<std::size_t>(bufferSize) - 1);
        return 1;
    } catch (const std::bad_alloc&) {
        out.clear();
        return kIniErrOutOfMemory;
    }
}

// Returns 1 and sets `out`, or 0 for a missing or blank item, or an error code; `out` changes only
// with 1. The quoted flag is not looked at, so "12" in quotes converts as well.
int Ini_GetInt(IniText ini, std::string_view section, std::string_view tag, std::int32_t& out) {
    if (ini == nullptr) return kIniErrInvalidArgument;
    const Item* item = nullptr;
    try {
        item = FindItem(*ini, section, tag);
    } catch (const std::bad_alloc&) {
        return kIniErrOutOfMemory;
    }
    if (item == nullptr) return 0;

    const std::string_view raw = item->value;
    std::size_t i = 0;
    while (i < raw.size() && IsSpace(raw[i]))
        ++i;
    if (i == raw.size()) return 0; // white space only counts as missing
    bool negative = false;
    if (raw[i] == '+' || raw[i] == '-') negative = raw[i++] == '-';
    constexpr long long kLimit = 2147483648LL; // magnitude of INT32_MIN
    long long magnitude = 0;
    const std::size_t digitsStart = i;
    for (; i < raw.size() && IsDigit(raw[i]); ++i) {
        // Sticks at 2147483649, one more than any accepted magnitude, so long rows of digits
        // cannot overflow and still fail the range check.
        magnitude = std::min(magnitude * 10 + (raw[i] - '0'), kLimit + 1);
    }
    // A sign with no digit directly after it, as in "-" or "+ 5", is refused.
    if (i == digitsStart) return kIniErrNotConvertible;
    while (i < raw.size() && IsSpace(raw[i]))
        ++i;
    if (i != raw.size()) return kIniErrNotConvertible;
    // Accepts -2147483648 but refuses 2147483648, as the negative side reaches one further.
    if (magnitude > (negative ? kLimit : kLimit - 1)) return kIniErrNotConvertible;
    out = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    return 1;
}

// Follows Ini_GetInt in its return values, and `out` is set only together with a 1.
int Ini_GetDouble(IniText ini, std::string_view section, std::string_view tag, double& out) {
    if (ini == nullptr) return kIniErrInvalidArgument;
    const Item* item = nullptr;
    try {
        item = FindItem(*ini, section, tag);
    } catch (const std::bad_alloc&) {
        return kIniErrOutOfMemory;
    }
    if (item == nullptr) return 0;

    // Surrounding white space is allowed, as for integers.
    const std::string_view text = Trim(item->value);
    if (text.empty()) return 0;
    if (EqualsFolded(text, "inf") || EqualsFolded(text, "+inf")) {
        out = std::numeric_limits<double>::infinity();
        return 1;
    }
    if (EqualsFolded(text, "-inf")) {
        out = -std::numeric_limits<double>::infinity();
        return 1;
    }
    // Has to come before from_chars, which would also take "nan" and would stop quietly at the
    // first character it cannot use.
    const DecimalSyntax syntax = CheckDecimal(text);
    if (!syntax.valid) return kIniErrNotConvertible;
    const bool negative = text.front() == '-';
    const std::string_view digits = text.front() == '+' ? text.substr(1) : text; // from_chars takes no '+'
    double value = 0.0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars reports overflow and underflow with the same code, and the leading exponent tells
    // them apart: "1e-400" becomes zero, while "1e400" falls through and is refused.
    if (ec == std::errc::result_out_of_range && !syntax.allZero && syntax.leadingExponent < 0) {
        // Too small for a double: it is as good as zero. Only overflow counts as out of range.
        value = negative ? -0.0 : 0.0;
    } else if (ec != std::errc() || end != digits.data() + digits.size()) {
        return kIniErrNotConvertible;
    }
    out = value;
    return 1;
}

} // namespace config
