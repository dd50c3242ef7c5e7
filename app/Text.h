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
    Text(std::string_view s) { assign(s); } // NOLINT: a text converts like a buffer would
    Text(const char* s) { assign(s); }      // NOLINT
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
