// Configuration files: the whole configuration of the panels in the INI text format.
#pragma once

namespace config {

// Loads the file named in currentPath into the configuration panels and run-time copies.
void LoadConfigurationFileFromDisk();
// Writes the configuration panels to the file named in currentPath.
void SaveConfigurationFileToDisk();

} // namespace config
