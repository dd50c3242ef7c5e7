#include "recording/OutputState.h"

#include <memory>

namespace recording {
namespace {
std::unique_ptr<OutputState> gOutput = std::make_unique<OutputState>();
}

OutputState& Output() {
    return *gOutput;
}

void ResetOutput() {
    gOutput = std::make_unique<OutputState>();
}

} // namespace recording
