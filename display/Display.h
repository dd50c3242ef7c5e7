// Measurement conversion and display: each good measurement of a sensor is decoded, compared with
// the sensor's set values, shown on its two display panels and appended to its three charts.
#pragma once

#include "display/Measurement.h"

namespace display {

// Decodes the raw record (State().rawRecord) into the current reading.
void ConvertData();
// Shows the current reading on the panels and charts of sensor index + 1 (index 0..7) and puts
// the computed delta E into DATA7 of the reading.
void SetDataSensor(int index);

// The same two steps on a reading passed along, for the measurement path (app/Measurements.h):
// the reading of a raw record, and the reading shown on sensor index + 1's panels and charts,
// returned with the delta E that was shown in DATA7 (unchanged when index is out of range).
SensorReading ConvertReading(const RawRecord& raw);
SensorReading ShowReading(int index, SensorReading reading);

// While a recording loop runs (`wait`), ShowReading leaves the count, value and delta E fields to
// ShowNewestReadings, which the loop calls after each pass: a field shows the newest reading of the
// pass instead of taking every one. Everything else (charts, statistics, marks) takes every
// reading as before. Ending the wait shows what is due.
void WaitWithFields(bool wait);
void ShowNewestReadings();

// Sets up the number formats of sensor index + 1's value fields and the legend of its colour
// chart for its colour space (display/ColourSpaces.h: x, y need four decimals where a*, b*, L*
// need two). A reading does
// this by itself whenever the colour space has changed since the last one.
void ShowColourSpace(int index);

// Sets the three chart histories of sensor index + 1 to zero and shows them (flat zero curves).
// The measurement count, the delta E fields and the tolerance mark stay as they are.
void ResetSensorCharts(int index);
// At every recording start: all eight measurement counts to 0 (shown on both display panels of
// each sensor), then every sensor's charts reset.
void ResetAllForRecordingStart();

// The statistics of the current run on the panels of every sensor whose figures have changed
// since they were last shown: the statistics page of PAGEPC4 and the two statistics lines of
// PAGEPC8. Readings only count; showing them is left to the timer below, so a reading costs no
// field update.
void ShowRunStatistics();
// The timer that shows the run statistics a few times a second while a run exists.
int CBF_TimerRunStatistics(int panel, int control, int event, void* callbackData, int eventData1,
                           int eventData2);

// Control callback of the set-value fields of a PAGEPC4 panel: a right click teaches the present
// values as set values (after a question), unless the sensor's set values are fixed.
int CBF_DispSetValues(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
// Control callback of the reset button on each chart page: a left-button press resets that
// sensor's charts.
int CBF_ButtonResetGraph(int panel, int control, int event, void* callbackData, int eventData1,
                         int eventData2);

} // namespace display
