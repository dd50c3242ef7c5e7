// Sensor sessions: connecting, broadcasting to and polling all enabled sensors at once, on top of
// the single-slot links. Each operation keeps the sensor's two display panels informed (status
// text and connection-failure indicator).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace sensors {

// The record of a measurement frame: the first 48 bytes of its payload. A shorter payload is no
// measurement.
inline constexpr int kRecordBytes = 48;
using MeasurementRecord = std::array<std::uint8_t, kRecordBytes>;

// What becomes of a good measurement of sensor n (1..8). The program puts it through conversion,
// display and recording (app/Measurements.h) and installs that here at start-up; until then a
// measurement is taken in and counted, and goes nowhere else.
using MeasurementSink = void (*)(int n, const MeasurementRecord& record);
void SetMeasurementSink(MeasurementSink sink);

// Connects and line-checks every enabled sensor in order. A sensor that does not answer raises a
// question: go on without it (1, the sensor is disabled) or not (0 at once; later sensors are
// not tried).
int EstablishConnectionToSensors();
// The same for a run that no one attends: every enabled sensor is connected and line-checked at
// once, none waiting for another (TCP connections and serial ports are opened together, the line
// checks sent, the answers taken in as they come, one time limit for all), and a failure the
// system reports is counted at once. Then every sensor shows its answer or "CONNECTION FAILURE"
// as EstablishConnectionToSensors would show it, and for each one that failed, in ascending
// order, the same question is asked (No: 0 at once). The wait ends early, without asking, when
// `stopped` says so.
int ConnectSensorsTogether(bool (*stopped)());
// Why sensor n did not answer at the last ConnectSensorsTogether ("" when it answered).
std::string_view StartFailure(int n);
// Switches autosend on for every enabled sensor; a sensor that does not take it is disabled.
void StartAutosend();
// Sends the 8 header bytes in the transmit buffer to every enabled sensor; waits for no reply.
void WriteOrderToSensors();
// Takes in a reply header of sensor n (1..8) if one is there; never waits. Outcome: headerReady.
void ReadHeaderFromSensor(int n);
// Takes in the payload of sensor n if it is all there; never waits. Outcome: dataReady. A good
// measurement goes to the measurement sink (to the display and to the sensor's output file).
void ReadDataFromSensor(int n);
// After an order to all sensors: the bytes that were on their way belong to no frame any more, and
// every sensor looks for a new header next.
void ExpectNewFrames();
// The replies of an interval cycle: a header from every enabled sensor, then the payload of every
// header that announces one. Never waits.
void ReadCycleReplies();
// One round of taking in streamed frames: a header from every enabled sensor between frames, then
// a payload from every sensor whose header is in. Never waits. Returns the frames completed.
int ReadStreamedFrames();
// Pulls in what the devices of the enabled sensors hold beyond what the event loop handed over
// (serial lines; see com232::Line::pull). True when bytes came.
bool PullStreamedInput();
// Closes every link; with stopFlag 1 in triggered mode, switches autosend off first.
void DisconnectSensors(int stopFlag);

} // namespace sensors
