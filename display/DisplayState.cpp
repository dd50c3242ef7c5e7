/*
 * Owns the one display state; ResetState destroys it, so fetch State() again afterwards.
 */
#include "display/DisplayState.h"

#include <memory>

namespace display {
namespace {
std::unique_ptr<DisplayState> gState = std::make_unique<DisplayState>();
}

DisplayState& State() {
    return *gState;
}

void ResetState() {
    gState = std::make_unique<DisplayState>();
}

} // namespace display
