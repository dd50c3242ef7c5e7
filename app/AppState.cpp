#include "app/AppState.h"

#include <memory>

namespace {
std::unique_ptr<AppState> gState = std::make_unique<AppState>();
}

AppState& app() { return *gState; }

void ResetAppState() { gState = std::make_unique<AppState>(); }
