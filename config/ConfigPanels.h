// The behaviour of the configuration panels.
#pragma once

namespace config {

// Brings the configuration panels and the sensors' display panels in line with the values now
// on the panels (after start-up and after every configuration load).
void InitConfigurationPanel();

} // namespace config
