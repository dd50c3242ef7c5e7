// Small text tools shared by the settings-file readers and the CSV writers: trimming, comparing
// keys without their letters' case, RFC 4180 quoting, counts in digits. Pure: no locale, no engine.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

// The C white-space set, without asking the locale (bytes 128-255 are never white space here).
inline constexpr bool IsAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// `s` without white space at either end.
inline std::string_view TrimmedText(std::string_view s) {
    while (!s.empty() && IsAsciiSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsAsciiSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// Equal when the ASCII letters' case is ignored (keys and words of the settings files).
inline bool SameIgnoringCase(std::string_view a, std::string_view b) {
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return fold(x) == fold(y); });
}

// A CSV field as RFC 4180 quotes it: in double quotes, a quote inside doubled.
inline void AppendCsvQuoted(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

// A count in decimal digits, without the locale.
inline void AppendCount(std::string& out, std::uint64_t n) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, r.ptr);
}
