// The password file "pwprt.zip": scrambling of its two meaningful lines, its 101-line layout and
// its reading. Pure: no user interface, no file access.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace password {

inline constexpr int kPasswordMaxLength = 20;
inline constexpr int kStateMaxLength = 3;
inline constexpr int kPasswordFileLines = 101;
inline constexpr int kPasswordLine = 37;     // the scrambled password
inline constexpr int kStateLine = 80;        // the scrambled "ON" / "OFF"
inline constexpr int kPasswordCopyLine = 81; // the password again, written but never read

// Character i of a line is stored as (code + a + b * i) mod 256. For every printable character
// (32..126) and i < 20, a + b * i stays within 0..129, so the stored code lies in 32..255 and can
// never be NUL, CR or LF: a scrambled line always reads back as exactly one line.
struct ScrambleKey {
    unsigned a;
    unsigned b;
};
inline constexpr ScrambleKey kPasswordKey{23, 5};
inline constexpr ScrambleKey kStateKey{7, 3};

std::string Scramble(std::string_view plain, ScrambleKey key);
std::string Unscramble(std::string_view stored, ScrambleKey key);

// A password the file can hold: 1 to 20 printable ASCII characters (space included).
bool IsStorablePassword(std::string_view password);

// A number drawn uniformly from [low, high), like the toolbox's Random.
using RandomSource = std::function<double(double low, double high)>;

// The whole file: filler lines of 0..18 characters from the codes 33..125, the scrambled password
// on lines 37 and 81, the scrambled state on line 80; every line ends in CR LF.
std::string ComposePasswordFile(std::string_view password, std::string_view state,
                                const RandomSource& random);

// What a password file holds. Lines end in LF or CR LF; the reader takes at most 20 characters of
// the password line and 3 of the state line, as the program always has.
struct StoredProtection {
    int lines = 0;            // number of lines in the file
    bool hasPassword = false; // line 37 exists and is not empty
    std::string password;     // unscrambled
    bool hasState = false;    // line 80 exists
    std::string state;        // unscrambled
};
StoredProtection ParsePasswordFile(std::string_view bytes);

} // namespace password
