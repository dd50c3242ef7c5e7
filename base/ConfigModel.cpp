/*
 * Owns the single set of run-time configuration copies, hands it out by reference and replaces it
 * whole on a reset.
 */
#include "base/ConfigModel.h"

#include <memory>

namespace config {
namespace {
// Created during static initialisation with the defaults of RunCopies, so Copies() has an object
// to return without any set-up call.
std::unique_ptr<RunCopies> gCopies = std::make_unique<RunCopies>();
}

RunCopies& Copies() {
    return *gCopies;
}

// The old object is destroyed, so a reference obtained from Copies() before this call must not be
// used afterwards; fetch it again.
void ResetCopies() {
    gCopies = std::make_unique<RunCopies>();
}

} // namespace config
