// The program's command-line options: an unattended recording start (--record, --headless, the
// answers of product parameters 6..10) and the directory of the settings files. Plain text work.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace plant {

struct Options {
    bool help = false;
    // Start a recording run at once with the startup configuration; questions get safe answers.
    bool record = false;
    // No window at all (a system service): needs --record; the program ends with its run.
    bool headless = false;
    // The answers to the prompts of product parameters 6..10 (index k - 6), as 8-bit text.
    std::array<std::optional<std::string>, 5> param{};
    // Settings files in this directory instead of beside the program ("" = the usual choice).
    std::string settingsDir;
    // A recorded run to look at (any of its files): only its review window opens.
    std::string review;
    // A recorded run whose report is made again from its files, without a window.
    std::string report;
};

struct ParseResult {
    Options options;
    // Empty when the command line is good; otherwise one line saying what is wrong.
    std::string error;
};

// Parses argv[1..]; the texts of --param come in UTF-8 (the terminal's) and are checked as typed
// answers are: at most 99 characters, none of / \ : . * ? " < > | and no control character.
ParseResult ParseCommandLine(const std::vector<std::string>& args);

// The text --help prints.
std::string UsageText();

// UTF-8 to 8-bit text (ISO 8859-1). False for bytes that are no UTF-8, or a character beyond it.
bool Latin1FromUtf8(std::string_view utf8, std::string* out);

} // namespace plant
