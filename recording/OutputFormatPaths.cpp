/*
 * Turns texts into output paths in two stages: ManualBaseName or AutomaticBaseName makes the base,
 * then SensorFilePath completes it for one sensor. The builders do not call the character checks,
 * so a caller has to apply those to the texts first. PortNumberFromText stands apart from this.
 */
#include "recording/OutputFormatPaths.h"

#include <cstddef>

namespace recording {

bool HasForbiddenChar(std::string_view text) {
    return text.find_first_of(kForbiddenChars) != std::string_view::npos;
}

bool HasControlChar(std::string_view text) {
    for (char c : text) {
        // Where plain char is signed, bytes from 128 up are negative and would pass as codes below
        // 32 without this cast.
        const auto code = static_cast<unsigned char>(c);
        if (code < 32 || code == 127) return true;
    }
    return false;
}

std::string ManualBaseName(std::string_view chosenPath, char separator) {
    std::size_t nameStart = chosenPath.rfind(separator);
    nameStart = nameStart == std::string_view::npos ? 0 : nameStart + 1;
    // Searching from nameStart spares dots in folders: "/a.b/run.1.txt" gives "/a.b/run". Without
    // a dot, npos makes substr keep everything.
    std::size_t dot = chosenPath.find('.', nameStart);
    return std::string(chosenPath.substr(0, dot));
}

std::string AutomaticBaseName(std::string_view directory, const std::array<bool, 10>& inFileName,
                              const std::array<std::string_view, 10>& runTexts, char separator) {
    std::string base(directory);
    if (base.empty() || base.back() != separator) base += separator;
    for (std::size_t k = 0; k < runTexts.size(); ++k) {
        if (!inFileName[k] || runTexts[k].empty()) continue;
        base += runTexts[k];
        base += '_';
    }
    return base;
}

std::string SensorFilePath(std::string_view base, std::string_view sensorName, std::string_view extension) {
    std::string path(base);
    // An automatic base with no run texts ends in the separator, so "out/" and "S1" give "out/_S1"
    // before the extension.
    if (path.empty() || path.back() != '_') path += '_';
    path += sensorName;
    path += '.';
    path += extension;
    return path;
}

int PortNumberFromText(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > 0x7FFFFFFF) return 0x7FFFFFFF;
    }
    return int(value);
}

} // namespace recording
