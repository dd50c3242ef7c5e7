#include "config/ConfigPanels.h"

namespace config {

void InitConfigurationPanel() {}

} // namespace config
