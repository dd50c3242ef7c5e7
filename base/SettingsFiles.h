// The names of the program's own files in its settings directory (the program's directory, or the
// per-user or --settings-dir directory of an installed program; ui::Paths().projectDir). Every
// part of the program takes the names from here, so that a new settings file is added in one
// place and the configuration file dialogs know to leave it alone.
#pragma once

#include "engine/Rs232.h"

#include <array>
#include <string_view>

namespace ui {

// The startup configuration: a configuration file like any other, which the dialogs may load,
// save and print.
inline constexpr std::string_view kStartupFile = "StartupFile.cfg";

// The program's own files: window geometry and server addresses, the serial device of each COM
// port, the lock's initial password, the lock's password file, the MQTT settings, the alarm
// settings, and the run log of unattended runs.
inline constexpr std::string_view kPanelSettingsFile = "PanelSettings.cfg";
inline constexpr std::string_view kSerialPortsFile = rte::kComPortMapFile;
inline constexpr std::string_view kPasswordSettingsFile = "PasswordSettings.cfg";
inline constexpr std::string_view kPasswordFile = "pwprt.zip";
inline constexpr std::string_view kMqttSettingsFile = "MqttSettings.cfg";
inline constexpr std::string_view kAlarmSettingsFile = "AlarmSettings.cfg";
inline constexpr std::string_view kRunLogFile = "RunLog.txt";

// Every file above but the startup configuration. A new settings file is added here too.
inline constexpr std::array kOwnSettingsFiles{kPanelSettingsFile, kSerialPortsFile,  kPasswordSettingsFile,
                                              kPasswordFile,      kMqttSettingsFile, kAlarmSettingsFile,
                                              kRunLogFile};

// The name of the program's own file that `path` stands for in the settings directory
// `settingsDir`, or "" when it is none of them. The same file counts however it is named (a link
// to it, a link to the directory, "..", another letter case on a file system that ignores case),
// and so does a file not yet there whose name differs from one of them only in letter case.
std::string_view OwnSettingsFileAt(std::string_view path, std::string_view settingsDir);

} // namespace ui
