// The alarm settings file "AlarmSettings.cfg" and the saved references "AlarmReference<n>.cfg",
// both in the settings directory beside the other settings files, in the INI format of the
// program's other settings files (read with the same INI reader). Text work only: no panel.
//
// AlarmSettings.cfg holds a section per sensor, "[Sensor 1]" .. "[Sensor 8]", and optionally
// "[All sensors]", whose keys apply to every sensor whose own section does not give them. A key
// that is not there takes its default. A value that is wrong is named in a message with the file,
// the section, the key, the value and what is expected; that key keeps its default and every other
// key of the file is taken as written. The file is written only by the dialog's Save.
#pragma once

#include "base/SensorCount.h"
#include "base/SettingsFiles.h"
#include "process/Watch.h"

#include <string>
#include <string_view>
#include <vector>

namespace alarms {

inline constexpr std::string_view kAlarmSettingsFile = ui::kAlarmSettingsFile;
// The settings directory's files of the process watch, for the list of the program's own settings
// files: AlarmSettings.cfg and the eight reference files.
std::vector<std::string> OwnSettingsFileNames();

// "AlarmReference3.cfg" for sensor 3.
std::string ReferenceFileName(int n);

struct SettingsResult {
    PerSensor<process::WatchSettings> settings{};
    std::vector<std::string> errors; // one line each: section, key, value, what is expected
    std::vector<std::string> notes;  // odd but harmless: a key or section the file does not have
    bool missing = false;            // no file: every default
};

SettingsResult ParseAlarmSettings(std::string_view bytes);
// No file is `missing`; one that cannot be read says why (an error) and leaves every default.
SettingsResult ReadAlarmSettingsFile(const std::string& path);

// What is wrong with one sensor's settings as a whole ("" when nothing): an automatic MEWMA limit
// exists for the default lambda only.
std::string SettingsProblem(const process::WatchSettings& s);

// The file's text for these settings (CR LF lines, a section per sensor).
std::string AlarmSettingsText(const PerSensor<process::WatchSettings>& settings);

struct ReferenceResult {
    process::Reference reference;
    std::string error; // why it cannot be used ("" when it can)
    bool missing = false;
};
ReferenceResult ParseReference(std::string_view bytes, int n);
ReferenceResult ReadReferenceFile(const std::string& path, int n);
// The reference file's text: the reference of sensor n and where it came from.
std::string ReferenceText(const process::Reference& r, int n);

// Reads a settings file whole: false and why when it cannot be read (a directory, too large, no
// permission); `*missing` when there is no file at all.
bool ReadSettingsBytes(const std::string& path, std::string* bytes, bool* missing, std::string* why);

} // namespace alarms
