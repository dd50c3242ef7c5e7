// A text with a fixed bound, like the program's character buffers: `Bound` counts the
// terminating zero, so the text holds at most Bound - 1 characters. Every write enforces it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

template <std::size_t Bound> class Text {
    static_assert(Bound >= 1);

  public:
    static constexpr std::size_t kMax = Bound - 1;

    Text() = default;
    Text(std::string_view s) { assign(s); }   // NOLINT: a text converts like a buffer would
    Text(const char* s) { assign(s); }        // NOLINT
    Text(const std::string& s) { assign(s); } // NOLINT

    Text& operator=(std::string_view s) {
        assign(s);
        return *this;
    }
    Text& operator=(const char* s) {
        assign(s);
        return *this;
    }
    Text& operator=(const std::string& s) {
        assign(s);
        return *this;
    }

    void assign(std::string_view s) { s_.assign(s.substr(0, std::min(s.size(), kMax))); }
    void append(std::string_view s) {
        std::size_t room = kMax - s_.size();
        s_.append(s.substr(0, std::min(s.size(), room)));
    }
    void clear() { s_.clear(); }

    const std::string& str() const { return s_; }
    const char* c_str() const { return s_.c_str(); }
    operator std::string_view() const { return s_; } // NOLINT
    bool empty() const { return s_.empty(); }
    std::size_t size() const { return s_.size(); }

    friend bool operator==(const Text& a, std::string_view b) { return std::string_view(a.s_) == b; }

  private:
    std::string s_;
};

// Texts that come from outside (a sensor's answer, names and texts from files) shown where a raw
// control character would do harm: it would break a tab-separated log line or a status box, or
// run as a terminal command when a log is printed with `cat`. Each control character, C0
// (0x00-0x1F), DEL (0x7F) and C1 (0x80-0x9F), stands as "\x" and two upper-case hex digits
// ("\x09" for a tab, "\x1B" for escape). Plain ASCII, so any text viewer and a Latin-1 status box
// show it the same; the other Latin-1 characters (0xA0-0xFF) stay as they are.
inline constexpr bool IsControlChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || (u >= 0x7F && u <= 0x9F);
}

// Appends the visible form of `text` to `out`, at most `max` characters of it; a "\xHH" that
// would not fit whole is left out, so a cut never leaves half of one.
inline void AppendVisible(std::string& out, std::string_view text, std::size_t max = std::string_view::npos) {
    constexpr char kHex[] = "0123456789ABCDEF";
    std::size_t used = 0;
    for (char c : text) {
        const bool control = IsControlChar(c);
        const std::size_t width = control ? 4 : 1;
        if (max - used < width) return;
        used += width;
        if (!control) {
            out += c;
            continue;
        }
        const auto u = static_cast<unsigned char>(c);
        out += '\\';
        out += 'x';
        out += kHex[u >> 4];
        out += kHex[u & 0x0F];
    }
}

inline std::string VisibleText(std::string_view text, std::size_t max = std::string_view::npos) {
    std::string out;
    AppendVisible(out, text, max);
    return out;
}
