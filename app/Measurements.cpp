#include "app/Measurements.h"

#include "app/AppState.h"
#include "app/SensorCount.h"
#include "display/Display.h"
#include "display/DisplayState.h"
#include "recording/OutputFiles.h"
#include "recording/RunLog.h"
#include "sensors/Supervision.h"

#include <cstddef>
#include <type_traits>

namespace core {

static_assert(std::is_same_v<sensors::MeasurementRecord, display::RawRecord>,
              "the sessions hand over the record the display decodes");

void TakeMeasurement(int n, const sensors::MeasurementRecord& record) {
    if (!IsSensorNumber(n)) return;
    AppState& a = app();
    display::State().rawRecord = record;
    display::SensorReading reading = display::ConvertReading(record);
    reading = display::ShowReading(n - 1, reading);
    display::State().reading = reading;
    recording::WriteReadingToFile(a.output.outputFilePaths[std::size_t(n - 1)], reading);
}

void InstallMeasurementSeam() {
    sensors::SetMeasurementSink(TakeMeasurement);
    sensors::SetEventLog(recording::AppendToRunLog);
    sensors::SetPausedQuery([] { return app().rec.recordingPaused == 1; });
}

} // namespace core
