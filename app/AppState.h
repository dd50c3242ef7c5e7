// The program's state, all of it: every subsystem keeps its own and gives it out through its own
// accessor (ui::Panels() and ui::Paths(), com232::Links() and TxFrames(), config::Copies(),
// sensors::Supervision(), display::State(), recording::Run() and Output(), password::State()).
// This header, for the program's top layer, the tests and the tools, brings in all of them and
// makes them fresh together.
#pragma once

#include "com232/LinkState.h"
#include "base/ConfigModel.h"
#include "display/DisplayState.h"
#include "password/PasswordState.h"
#include "recording/OutputState.h"
#include "recording/RecordingState.h"
#include "sensors/SupervisionState.h"
#include "base/Panels.h"
#include "alarms/Alarms.h"
#include "process/Watch.h"

// A fresh state of every subsystem (tests start every program run from zero, as the program does).
void ResetAppState();
