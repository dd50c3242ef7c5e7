// The state of the measurement display.
#pragma once

#include "base/SensorCount.h"
#include "display/Measurement.h"
#include "display/RunStatistics.h"

#include <array>

namespace display {

// Before anything is shown: no colour space set up on any sensor's panels.
constexpr PerSensor<int> NoneShown() {
    PerSensor<int> a{};
    for (int& v : a)
        v = -1;
    return a;
}

struct DisplayState {
    // The raw record of the current reading (the first 48 payload bytes of a measurement frame),
    // filled before ConvertData decodes it.
    RawRecord rawRecord{};
    // The current reading, overwritten by every measurement of any sensor.
    SensorReading reading;
    // Per sensor (index n - 1): readings shown since the last recording start.
    PerSensor<double> measurementCount{};
    PerSensor<ChartHistory> history{};
    // Per sensor: the statistics and the delta E history of the current (or last) recording run,
    // from its start on; and whether the panels show the statistics as they stand.
    PerSensor<RunStatistics> runStats{};
    PerSensor<DeltaEHistory> runHistory{};
    PerSensor<bool> runStatsShown{};

    // What the panels show already, so that a reading sets only what changes.
    PerSensor<bool> marked{};
    // The colour space the fields' formats and the colour chart's legend were last set up for.
    PerSensor<int> shownColourSpace = NoneShown();
    // False until the sensor's charts have been given their whole history once; from then on each
    // reading appends its one sample.
    PerSensor<bool> chartsFilled{};

    // While a recording loop runs, a reading's figures wait here and the fields take only the
    // newest of each pass (ShowNewestReadings): the screen shows a few tens of them a second.
    bool fieldsWait = false;
    PerSensor<bool> fieldsDue{};
    PerSensor<std::array<double, 4>> newestFigures{}; // the three values and delta E
};

// The program's display state, and a fresh one (a new program run).
DisplayState& State();
void ResetState();

} // namespace display
