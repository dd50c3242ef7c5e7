#include "sensors/Sessions.h"

namespace sensors {

void DisconnectSensors(int) {}

} // namespace sensors
