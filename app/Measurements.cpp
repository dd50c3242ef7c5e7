/*
 * Passes a sensor's record through conversion, display, file and alarms in one call, and gives the
 * sensor layer the functions it calls back.
 */
#include "app/Measurements.h"

#include "alarms/Alarms.h"
#include "base/SensorCount.h"
#include "display/Display.h"
#include "display/DisplayState.h"
#include "recording/OutputFiles.h"
#include "recording/OutputState.h"
#include "recording/RecordingState.h"
#include "recording/RunLog.h"
#include "sensors/Supervision.h"

#include <cstddef>
#include <type_traits>

namespace core {

static_assert(std::is_same_v<sensors::MeasurementRecord, display::RawRecord>,
              "the sessions hand over the record the display decodes");

void TakeMeasurement(int n, const sensors::MeasurementRecord& record) {
    // Guards the n - 1 indexing below: sensor 1 uses slot 0.
    if (!IsSensorNumber(n)) return;
    display::State().rawRecord = record;
    display::SensorReading reading = display::ConvertReading(record);
    // Has to come before the file and the alarms, which need the delta E it fills in.
    reading = display::ShowReading(n - 1, reading);
    display::State().reading = reading;
    recording::WriteReadingToFile(recording::Output().outputFilePaths[std::size_t(n - 1)], reading);
    alarms::NoteReading(n, reading);
}

void InstallMeasurementSeam() {
    sensors::SetMeasurementSink(TakeMeasurement);
    sensors::SetEventLog(recording::AppendToRunLog);
    // Reads the flag at each call, so a pause takes effect without installing again.
    sensors::SetPausedQuery([] { return recording::Run().recordingPaused == 1; });
}

} // namespace core
