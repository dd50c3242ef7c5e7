/*
 * Keeps one run state, replaced whole on reset.
 */
#include "recording/RecordingState.h"

#include <memory>

namespace recording {
namespace {
std::unique_ptr<RunState> gRun = std::make_unique<RunState>();
}

RunState& Run() {
    return *gRun;
}

// Invalidates references Run() gave earlier.
void ResetRun() {
    gRun = std::make_unique<RunState>();
}

} // namespace recording
