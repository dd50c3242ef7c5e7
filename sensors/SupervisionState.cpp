/*
 * Holds the program's single watch state; a reset destroys the old object, so references obtained
 * earlier become invalid.
 */
#include "sensors/SupervisionState.h"

#include <memory>

namespace sensors {
namespace {
std::unique_ptr<SupervisionState> gSupervision = std::make_unique<SupervisionState>();
}

SupervisionState& Supervision() {
    return *gSupervision;
}

void ResetSupervision() {
    gSupervision = std::make_unique<SupervisionState>();
}

} // namespace sensors
