/*
 * Calls the subsystems' own resets one after another; a new subsystem with state needs a line
 * here.
 */
#include "app/AppState.h"

void ResetAppState() {
    ui::ResetPanels();
    com232::ResetLinks();
    config::ResetCopies();
    display::ResetState();
    password::ResetState();
    recording::ResetOutput();
    recording::ResetRun();
    sensors::ResetSupervision();
    process::ResetWatch();
    alarms::ResetState();
}
