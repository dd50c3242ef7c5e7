// The path of a measurement through the program: a sensor's good frame, handed over by the
// sessions (sensors/Sessions.h), is converted, shown and recorded, in this order, the reading
// going from step to step as a value.
#pragma once

#include "sensors/Sessions.h"

namespace core {

// Sensor n's (1..8) measurement record: converted into a reading, shown on its panels and charts
// (which puts the delta E into the reading) and added to its output file's records, the same
// reading with the delta E that was shown. The record and the reading are kept as the current
// ones (display::State().rawRecord, display::State().reading).
void TakeMeasurement(int n, const sensors::MeasurementRecord& record);

// Hands the measurement path, the run log and whether the run is paused down to the sensor layer.
// Part of start-up.
void InstallMeasurementSeam();

} // namespace core
