// The state of the measurement display.
#pragma once

#include "display/Measurement.h"
#include "display/RunStatistics.h"

#include <array>

namespace display {

inline constexpr int kSensors = 8;

struct DisplayState {
    // The raw record of the current reading (the first 48 payload bytes of a measurement frame),
    // filled before ConvertData decodes it.
    RawRecord rawRecord{};
    // The current reading, overwritten by every measurement of any sensor.
    SensorReading reading;
    // Per sensor (index n - 1): readings shown since the last recording start.
    std::array<double, kSensors> measurementCount{};
    std::array<ChartHistory, kSensors> history{};
    // Per sensor: the statistics and the delta E history of the current (or last) recording run,
    // from its start on; and whether the panels show the statistics as they stand.
    std::array<RunStatistics, kSensors> runStats{};
    std::array<DeltaEHistory, kSensors> runHistory{};
    std::array<bool, kSensors> runStatsShown{};

    // What the panels show already, so that a reading sets only what changes.
    std::array<bool, kSensors> marked{};
    // The colour space the fields' formats and the colour chart's legend were last set up for.
    std::array<int, kSensors> shownColourSpace = {-1, -1, -1, -1, -1, -1, -1, -1};
    // False until the sensor's charts have been given their whole history once; from then on each
    // reading appends its one sample.
    std::array<bool, kSensors> chartsFilled{};
};

} // namespace display
