#include "recording/OutputState.h"

#include "engine/Files.h"

#include <memory>
#include <utility>

namespace recording {
namespace {
std::unique_ptr<OutputState> gOutput = std::make_unique<OutputState>();
}

OutputState& Output() {
    return *gOutput;
}

void ResetOutput() {
    // Files a run left open (it was cut short) go with it.
    for (int& f : gOutput->file)
        if (f >= 0) rte::CloseFile(std::exchange(f, -1));
    gOutput = std::make_unique<OutputState>();
}

} // namespace recording
