// Configuration files: the whole configuration of the panels in the INI text format.
#pragma once

#include "config/Ini.h"

#include <string_view>
#include <system_error>

namespace config {

// Loads the file named in currentPath into the configuration panels and run-time copies. A file
// that is missing, unreadable or lacks values gives every missing value its default; the caller
// runs InitConfigurationPanel afterwards. Nothing is reported.
void LoadConfigurationFileFromDisk();
// Writes the configuration panels to the file named in currentPath and refreshes the run-time
// copies. The old file is replaced only by a complete new one. A failed write is told to the user
// (ReportFailedSave) and gives false.
bool SaveConfigurationFileToDisk();

// The configuration file dialogs (load, save, print) leave the program's own settings files
// alone: true, after a message saying so, when `path` (a chosen file, in the file system's
// encoding) is one of them in the settings directory.
bool RefuseOwnSettingsFile(std::string_view path);

// The "ATTENTION!" message of a file that could not be written: what it holds, its path and the
// system's reason.
void ReportFailedSave(std::string_view what, std::string_view path, const std::error_code& why);

// One section each, on the INI object the file operation has open.
void ReadProdParaFromIniFile(IniText ini);
void WriteProdParaToIniFile(IniText ini);
void ReadOutputFileConfFromIniFile(IniText ini);
void WriteOutputFileConfToIniFile(IniText ini);
void ReadRecModeConfFromIniFile(IniText ini);
void WriteRecModeConfToIniFile(IniText ini);

} // namespace config
