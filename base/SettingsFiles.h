// The names of the program's own files in its settings directory (the program's directory, or the
// per-user or --settings-dir directory of an installed program; ui::Paths().projectDir). Every
// part of the program takes the names from here, so that a new settings file is added in one
// place and the configuration file dialogs know to leave it alone.
#pragma once

#include "base/SensorCount.h"
#include "engine/Rs232.h"

#include <array>
#include <string_view>

namespace ui {

// The startup configuration: a configuration file like any other, which the dialogs may load,
// save and print.
inline constexpr std::string_view kStartupFile = "StartupFile.cfg";

// The program's own files: window geometry and server addresses, the serial device of each COM
// port, the lock's initial password, the lock's password file, the MQTT settings, the alarm
// settings and references, and the run log of unattended runs.
inline constexpr std::string_view kPanelSettingsFile = "PanelSettings.cfg";
inline constexpr std::string_view kSerialPortsFile = rte::kComPortMapFile;
inline constexpr std::string_view kPasswordSettingsFile = "PasswordSettings.cfg";
inline constexpr std::string_view kPasswordFile = "pwprt.zip";
inline constexpr std::string_view kMqttSettingsFile = "MqttSettings.cfg";
inline constexpr std::string_view kAlarmSettingsFile = "AlarmSettings.cfg";
inline constexpr std::string_view kRunLogFile = "RunLog.txt";
// The process watch's reference of each sensor, saved from a good run: AlarmReference<n>.cfg.
inline constexpr std::array<std::string_view, 8> kAlarmReferenceFiles{
    "AlarmReference1.cfg", "AlarmReference2.cfg", "AlarmReference3.cfg", "AlarmReference4.cfg",
    "AlarmReference5.cfg", "AlarmReference6.cfg", "AlarmReference7.cfg", "AlarmReference8.cfg"};

static_assert(kAlarmReferenceFiles.size() == std::size_t(kSensorCount));

// Every file above but the startup configuration. A new settings file is added here too.
inline constexpr std::array kOwnSettingsFiles{kPanelSettingsFile,
                                              kSerialPortsFile,
                                              kPasswordSettingsFile,
                                              kPasswordFile,
                                              kMqttSettingsFile,
                                              kAlarmSettingsFile,
                                              kRunLogFile,
                                              kAlarmReferenceFiles[0],
                                              kAlarmReferenceFiles[1],
                                              kAlarmReferenceFiles[2],
                                              kAlarmReferenceFiles[3],
                                              kAlarmReferenceFiles[4],
                                              kAlarmReferenceFiles[5],
                                              kAlarmReferenceFiles[6],
                                              kAlarmReferenceFiles[7]};

// The name of the program's own file that `path` stands for in the settings directory
// `settingsDir`, or "" when it is none of them. The same file counts however it is named (a link
// to it, a link to the directory, "..", another letter case on a file system that ignores case),
// and so does a file not yet there whose name differs from one of them only in letter case.
std::string_view OwnSettingsFileAt(std::string_view path, std::string_view settingsDir);

} // namespace ui
