// What a recording run tells the plant integration (unattended runs, publishing) and asks of it.
// The program points these at the plant integration at start-up; recording itself knows nothing
// of it. Unset, a run is an attended one and tells no one.
#pragma once

#include "base/SensorCount.h"
#include "display/Measurement.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace recording {

struct RunHooks {
    // An unattended run: no one to ask; existing files are never overwritten.
    bool (*unattended)() = [] { return false; };
    // The answer of product parameter k (6..10) given for an unattended run.
    std::string (*parameterAnswer)(int k) = [](int) { return std::string(); };
    // Gives the run's files names that do not exist yet (data files of the `enabled` sensors,
    // report, statistics, log and alarms); false when none is found.
    bool (*avoidExistingFiles)(PerSensor<std::string>& paths, const PerSensor<bool>& enabled,
                               std::array<std::string, 4>& runFiles, std::size_t maxPath) =
        [](PerSensor<std::string>&, const PerSensor<bool>&, std::array<std::string, 4>&, std::size_t) {
            return true;
        };
    // The sensors are connected, the files not named yet.
    void (*sensorsConnected)() = [] {};
    // Sensor n (1..8) did not answer at the start of the run and is to be tried again.
    bool (*leftOutAtStart)(int n) = [](int) { return false; };
    void (*runStarted)() = [] {};
    void (*runPaused)(bool paused) = [](bool) {};
    // The recording loop has ended; the run's log is still open (the report follows).
    void (*runStopping)() = [] {};
    void (*runEnded)() = [] {};
    // A reading of sensor n has been added to its file's records.
    void (*noteMeasurement)(int n, const display::SensorReading& reading) =
        [](int, const display::SensorReading&) {};
    // The records of sensor n have been written to its file (`written`) or could not be.
    void (*recordsWritten)(int n, bool written) = [](int, bool) {};
    // Trouble with a file of the run begins or ends (a data file not saved, saved again or made
    // anew; the run log that cannot be written; a report file that cannot be written), in one
    // line. The run log lies on the same disk as the data files and may lose the line: it is told
    // elsewhere too (in unattended runs, stderr: the journal of a service).
    void (*fileTrouble)(std::string_view line) = [](std::string_view) {};
};

void SetRunHooks(const RunHooks& hooks);
const RunHooks& Hooks();

} // namespace recording
