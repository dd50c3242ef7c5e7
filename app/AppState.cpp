#include "app/AppState.h"

#include "com232/LinkState.h"
#include "config/ConfigModel.h"
#include "display/DisplayState.h"
#include "password/PasswordState.h"
#include "recording/OutputState.h"
#include "recording/RecordingState.h"
#include "sensors/SupervisionState.h"

#include <memory>

namespace {
std::unique_ptr<AppState> gState = std::make_unique<AppState>();
}

AppState& app() {
    return *gState;
}

void ResetAppState() {
    gState = std::make_unique<AppState>();
    com232::ResetLinks();
    config::ResetCopies();
    display::ResetState();
    password::ResetState();
    recording::ResetOutput();
    recording::ResetRun();
    sensors::ResetSupervision();
}
