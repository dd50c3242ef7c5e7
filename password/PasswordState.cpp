/*
 * Keeps one shared protection state; references from State() must not outlive the next
 * ResetState().
 */
#include "password/PasswordState.h"

#include <memory>

namespace password {
namespace {
std::unique_ptr<PasswordState> gState = std::make_unique<PasswordState>();
}

PasswordState& State() {
    return *gState;
}

void ResetState() {
    gState = std::make_unique<PasswordState>();
}

} // namespace password
