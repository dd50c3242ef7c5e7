// The password file: scrambling of its lines, its layout and its reading.
#include "password/Scramble.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace password;

// These tests check that scrambled text survives storage in a line-based file, and that the file
// is composed and parsed consistently. A composed file is split by Lines, so single lines can be
// compared with Scramble's output, and then goes whole through ParsePasswordFile to get the plain
// values back. Seeded supplies repeatable randomness for the filler, while another test swaps in a
// source fixed at the ends of its range. The last test builds its files by hand to cover short,
// empty and overlong input.
std::vector<std::string> Lines(const std::string& bytes) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t end = bytes.find("\r\n", at);
        // An unterminated tail still counts as a line, and the step of 2 past the end then stops
        // the loop. A final CR LF adds no empty entry: "a\r\n" gives one line, while "a\r\n\r\n"
        // gives two.
        if (end == std::string::npos) end = bytes.size();
        out.push_back(bytes.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

// The engine sits behind a shared pointer so that copies of the returned function advance one
// common sequence instead of each replaying it. Values lie in [lo, hi), and the same seed repeats
// them.
RandomSource Seeded(unsigned seed) {
    auto g = std::make_shared<std::mt19937>(seed);
    return [g](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(*g); };
}

// Every printable character at every position a password can have, and the characters of both
// states, must come out as neither NUL, CR nor LF, and must read back unchanged.
TEST(Scramble, EveryPrintableCharacterAtEveryPositionRoundTripsWithoutLineBreakingBytes) {
    struct Case {
        const char* name;
        ScrambleKey key;
    } keys[] = {{"password key", kPasswordKey}, {"state key", kStateKey}};
    for (const auto& k : keys) {
        for (int pos = 0; pos < kPasswordMaxLength; ++pos) {
            for (int c = 32; c <= 126; ++c) {
                // The tested character is always the last one, behind a run of 'a': pos 2 with 'Z'
                // gives "aaZ".
                std::string plain(std::size_t(pos + 1), 'a');
                plain[std::size_t(pos)] = char(c);
                std::string stored = Scramble(plain, k.key);
                ASSERT_EQ(stored.size(), plain.size());
                unsigned char s = static_cast<unsigned char>(stored[std::size_t(pos)]);
                // The file is read line by line, and a bare LF also ends a line there, so such a
                // byte inside a scrambled password would cut it short.
                ASSERT_TRUE(s != 0 && s != '\r' && s != '\n') << k.name << ", char " << c << " at " << pos;
                ASSERT_EQ(Unscramble(stored, k.key), plain) << k.name << ", char " << c << " at " << pos;
            }
        }
    }
    for (const char* state : {"ON", "OFF"})
        EXPECT_EQ(Unscramble(Scramble(state, kStateKey), kStateKey), state);
    // Scrambling hides the text.
    EXPECT_NE(Scramble("7315926480", kPasswordKey), "7315926480");
}

TEST(Scramble, StorablePasswordsArePrintableAndOneToTwentyCharacters) {
    for (std::string ok :
         {std::string("7315926480"), std::string("a"), std::string(" ~!{}"), std::string(20, 'x')})
        EXPECT_TRUE(IsStorablePassword(ok)) << ok;
    // Each string breaks one limit: length 0, length 21, or a character outside 32..126 (tab,
    // 0xE9, LF).
    for (std::string bad : {std::string(), std::string(21, 'x'), std::string("tab\there"),
                            std::string("caf\xE9"), std::string("line\n")})
        EXPECT_FALSE(IsStorablePassword(bad)) << bad;
}

TEST(PasswordFile, LayoutHas101LinesWithFillerAroundTheScrambledLines) {
    const std::string bytes = ComposePasswordFile("Geheim 42", "ON", Seeded(7));
    std::vector<std::string> lines = Lines(bytes);
    ASSERT_EQ(lines.size(), 101u);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    EXPECT_EQ(lines[36], Scramble("Geheim 42", kPasswordKey));
    EXPECT_EQ(lines[79], Scramble("ON", kStateKey));
    EXPECT_EQ(lines[80], lines[36]);
    std::size_t longest = 0, shortest = 99;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Scrambled lines are left out because only filler is bound to 33..125 and to 18
        // characters.
        if (i == 36 || i == 79 || i == 80) continue;
        longest = std::max(longest, lines[i].size());
        shortest = std::min(shortest, lines[i].size());
        for (char c : lines[i])
            ASSERT_TRUE(c >= 33 && c <= 125) << "line " << i + 1;
    }
    EXPECT_LE(longest, 18u);
    EXPECT_GT(longest, shortest); // lengths are drawn, not fixed

    StoredProtection s = ParsePasswordFile(bytes);
    EXPECT_EQ(s.lines, 101);
    EXPECT_TRUE(s.hasPassword);
    EXPECT_EQ(s.password, "Geheim 42");
    EXPECT_TRUE(s.hasState);
    EXPECT_EQ(s.state, "ON");
}

// A random source at its extremes still gives filler of 0..18 characters from 33..125.
TEST(PasswordFile, FillerStaysInItsBoundsAtTheRandomSourcesExtremes) {
    for (bool top : {false, true}) {
        // The upper bound is exclusive, so the top extreme is the largest double below hi, not hi
        // itself.
        RandomSource edge = [top](double lo, double hi) { return top ? std::nextafter(hi, lo) : lo; };
        std::vector<std::string> lines = Lines(ComposePasswordFile("pw", "OFF", edge));
        ASSERT_EQ(lines.size(), 101u);
        // The low end draws length 0, the high end length 18 and character 125, which is '}'.
        EXPECT_EQ(lines[0], top ? std::string(18, '}') : std::string());
    }
}

TEST(PasswordFile, ReaderCutsTheLinesAndCountsShortFiles) {
    std::string head;
    // Stops one line short, so whatever a case appends to head lands on the password line.
    for (int i = 1; i < kPasswordLine; ++i)
        head += "filler\r\n";
    // An empty password line still counts towards lines (37) but leaves hasPassword false.
    struct Case {
        const char* name;
        std::string bytes;
        int lines;
        bool hasPassword;
        std::string password;
        bool hasState;
        std::string state;
    } cases[] = {
        {"empty", "", 0, false, "", false, ""},
        {"ten lines",
         [] {
             std::string b;
             for (int i = 0; i < 10; ++i)
                 b += "filler\r\n";
             return b;
         }(),
         10, false, "", false, ""},
        {"password, no state line", head + Scramble("abc", kPasswordKey) + "\r\nrest\r\n", 38, true, "abc",
         false, ""},
        {"empty password line", head + "\r\n", 37, false, "", false, ""},
        {"LF line ends, long lines cut",
         [&] {
             std::string b;
             for (int i = 1; i < kPasswordLine; ++i)
                 b += "f\n";
             b += Scramble(std::string(25, 'p'), kPasswordKey) + "\n";
             for (int i = kPasswordLine + 1; i < kStateLine; ++i)
                 b += "f\n";
             // Five characters are stored but "OFF" is expected back: the state is cut to 3
             // characters, as the 25-character password is cut to 20.
             b += Scramble("OFFEN", kStateKey) + "\n";
             return b;
         }(),
         80, true, std::string(20, 'p'), true, "OFF"},
    };
    for (const auto& c : cases) {
        StoredProtection s = ParsePasswordFile(c.bytes);
        EXPECT_EQ(s.lines, c.lines) << c.name;
        EXPECT_EQ(s.hasPassword, c.hasPassword) << c.name;
        EXPECT_EQ(s.password, c.password) << c.name;
        EXPECT_EQ(s.hasState, c.hasState) << c.name;
        EXPECT_EQ(s.state, c.state) << c.name;
    }
}

} // namespace
