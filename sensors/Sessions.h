// Sensor sessions: all enabled sensors at once.
#pragma once

namespace sensors {

// Closes every sensor link; with stopFlag 1 in triggered mode, switches autosend off first.
void DisconnectSensors(int stopFlag);

} // namespace sensors
