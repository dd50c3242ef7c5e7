/*
 * Holds the hooks runs call.
 */
#include "recording/RunHooks.h"

namespace recording {
namespace {

RunHooks gHooks;

} // namespace

// Unset members bring defaults, not earlier hooks.
void SetRunHooks(const RunHooks& hooks) {
    gHooks = hooks;
}

const RunHooks& Hooks() {
    return gHooks;
}

} // namespace recording
