/*
 * Turns a password and a state word into the text of a password file and back again. Composing and
 * parsing share the keys and line numbers of the header, so changing one of these makes files
 * already written unreadable. Composing checks nothing itself: the password must already satisfy
 * IsStorablePassword, since longer text would be cut on reading.
 */
#include "password/Scramble.h"

#include <algorithm>

namespace password {
namespace {

unsigned char Offset(ScrambleKey key, std::size_t i) {
    return static_cast<unsigned char>(key.a + key.b * i);
}

// A draw cut to an integer, as the program has always done: [low, high) gives low..high-1.
int Draw(const RandomSource& random, int low, int high) {
    int v = static_cast<int>(random(low, high));
    // Truncation already gives low..high-1; the clamp also holds when a source returns exactly
    // high, so a filler length stays within 0..18.
    return std::clamp(v, low, high - 1);
}

std::string FillerLine(const RandomSource& random) {
    std::string line(static_cast<std::size_t>(Draw(random, 0, 19)), ' ');
    for (char& c : line)
        c = static_cast<char>(Draw(random, 33, 126));
    return line;
}

} // namespace

std::string Scramble(std::string_view plain, ScrambleKey key) {
    std::string out(plain);
    // With the password key the offsets run 23, 28, 33, so "AA" is stored as the codes 88 and 93.
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char>(static_cast<unsigned char>(out[i]) + Offset(key, i));
    return out;
}

std::string Unscramble(std::string_view stored, ScrambleKey key) {
    std::string out(stored);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char>(static_cast<unsigned char>(out[i]) - Offset(key, i));
    return out;
}

bool IsStorablePassword(std::string_view password) {
    if (password.empty() || password.size() > std::size_t(kPasswordMaxLength)) return false;
    return std::all_of(password.begin(), password.end(), [](char c) { return c >= 32 && c <= 126; });
}

std::string ComposePasswordFile(std::string_view password, std::string_view state,
                                const RandomSource& random) {
    std::string out;
    out.reserve(kPasswordFileLines * 21);
    for (int line = 1; line <= kPasswordFileLines; ++line) {
        if (line == kPasswordLine || line == kPasswordCopyLine)
            out += Scramble(password, kPasswordKey);
        else if (line == kStateLine)
            out += Scramble(state, kStateKey);
        else
            out += FillerLine(random);
        out += "\r\n";
    }
    return out;
}

StoredProtection ParsePasswordFile(std::string_view bytes) {
    StoredProtection s;
    while (!bytes.empty()) {
        std::size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        // Without a final LF the rest counts as one last line; after a final LF no empty line is
        // added.
        bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        ++s.lines;
        if (s.lines == kPasswordLine) {
            s.password = Unscramble(line.substr(0, kPasswordMaxLength), kPasswordKey);
            s.hasPassword = !s.password.empty();
        } else if (s.lines == kStateLine) {
            s.state = Unscramble(line.substr(0, kStateMaxLength), kStateKey);
            s.hasState = true;
        }
    }
    return s;
}

} // namespace password
