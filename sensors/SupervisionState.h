// The state of the watch over the sensors' links during a recording run: link health, silence
// and the reconnection of sensors whose link went away.
#pragma once

#include "base/SensorCount.h"
#include "sensors/LinkGaps.h"
#include "sensors/LinkHealth.h"

#include <array>
#include <cstdint>
#include <string>

namespace sensors {

enum class LinkPhase {
    Up,           // polled by the recording loop
    Waiting,      // dropped out: waiting for the next try
    Connecting,   // a TCP connection is being made
    CheckingLine, // autosend off and the line check sent: waiting for the answer
    Ready,        // back, and waits for the next interval cycle to take part again
};

struct SensorWatch {
    bool inRun = false; // took part in the run when its loop started; stays so until it ends
    LinkPhase phase = LinkPhase::Up;
    int attempt = 0;                 // tries since the drop-out
    double pause = 0.0;              // seconds before the next try
    double nextTry = 0.0;            // clock seconds of the next try
    double phaseStart = 0.0;         // clock seconds the current connection or line check began
    double droppedAt = 0.0;          // clock seconds of the drop-out
    std::uint32_t pendingHandle = 0; // the TCP connection being made
    bool silent = false;
    double silentSince = 0.0;
    // A silent sensor's line check is under way (since `rearmStart`), on its open link and while
    // it stays in the polling: a sensor that restarted is armed again so. Its tries since the
    // silence began (`pause` and `nextTry` then time them).
    bool rearming = false;
    double rearmStart = 0.0;
    int rearmAttempt = 0;
    SilenceWatch watch;
    LinkHealth health;
    std::string lineText;              // the sensor's line-check answer, shown again after a silence
    std::string lastFailure;           // why it dropped out, or why its last try failed (tool tip)
    LinkGaps gaps;                     // its drop-outs and silences, for the run report
    std::uint64_t readings = 0;        // readings handed on since the run started
    std::uint64_t readingsAtCycle = 0; // interval runs: `readings` when the latest cycle began
};

struct SupervisionState {
    bool active = false; // a recording loop runs and its sensors are watched
    PerSensor<SensorWatch> sensor;
    // Why each sensor that did not answer when the sensors were connected together (an unattended
    // start) failed: the link's error told for people, or "no answer to the line check"; empty
    // otherwise.
    PerSensor<std::string> startFailure;
    double now = 0.0;        // clock seconds of the latest look
    double lastSweep = -1.0; // clock seconds of the latest look at device failures and silences
    bool anyReconnecting = false;
    std::uint64_t cycles = 0; // interval runs: cycles begun
};

// The program's watch over the links, and a fresh one (a new program run).
SupervisionState& Supervision();
void ResetSupervision();

} // namespace sensors
