#include "config/ConfigFiles.h"

namespace config {

void LoadConfigurationFileFromDisk() {}
void SaveConfigurationFileToDisk() {}

} // namespace config
