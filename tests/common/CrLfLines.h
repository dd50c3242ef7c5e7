// The lines of the program's text files (CR LF line ends), for the tests that read them back.
#pragma once

#include <string>
#include <vector>

namespace kxtest {

// The lines of a file, each without its CR LF; a last piece without CR LF is kept as it is.
inline std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

} // namespace kxtest
