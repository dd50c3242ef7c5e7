// Whether a configuration file is whole: the check an unattended start makes before it records
// with the startup configuration. Loading itself stays lenient (a missing value takes its default);
// with no one there to notice a default in the wrong place, a run must not start on a file that is
// missing, damaged or cut off. Pure: reads the file, opens no dialog.
#pragma once

#include <string>
#include <string_view>

namespace config {

// What keeps the file at `path` from being a whole configuration, worded to follow the file's
// path in a message ("does not exist", "lacks the section [Sensor 3]: ...", ...); "" when the file
// holds every section and key that saving a configuration writes, each number readable, and ends
// with a whole line.
std::string ConfigurationFileProblem(std::string_view path);

// The same for the bytes of a file.
std::string ConfigurationTextProblem(std::string_view bytes);

} // namespace config
