// The names of the output files: the characters a text that becomes part of a file name may not
// hold, and the rules that build the base name and each sensor's path from it. Plain text work:
// no panel, no dialog, no file system.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace recording {

// Backslash, slash, colon, full stop, asterisk, question mark, double quote, less-than,
// greater-than and vertical bar: a product parameter or sensor name holding one of them could
// leave the output directory or change the file's extension.
inline constexpr std::string_view kForbiddenChars = "\\/:.*?\"<>|";

bool HasForbiddenChar(std::string_view text);

// Control characters (codes 0-31 and 127: line ends, tabs and the like) would break a file name
// and the line layout of the file's header. They can come in through a configuration file's
// escapes.
bool HasControlChar(std::string_view text);

// Manual naming: the chosen path with its file-name part (after the last separator) cut before
// its first '.'. The directory part stays whole; a name without a dot stays as it is.
std::string ManualBaseName(std::string_view chosenPath, char separator);

// Automatic naming: the output directory with a separator appended unless it already ends with
// one, then every non-empty run text whose file-name switch is on, each followed by '_'.
std::string AutomaticBaseName(std::string_view directory, const std::array<bool, 10>& inFileName,
                              const std::array<std::string_view, 10>& runTexts, char separator);

// One sensor's file: the base, '_' unless the base already ends with one, the sensor's name, '.'
// and the extension.
std::string SensorFilePath(std::string_view base, std::string_view sensorName, std::string_view extension);

// The decimal TCP port in a port-number text: its leading digits (after leading blanks); a text
// without them gives 0. Digits beyond any port number clamp rather than wrap.
int PortNumberFromText(std::string_view text);

} // namespace recording
