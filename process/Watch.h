// The process watch: per sensor, the alarm rules over its readings of a recording run.
//
// - Tolerance alarm: raised at the N-th reading in a row out of tolerance (the rule of the red
//   mark), cleared at the N-th reading in a row in tolerance again.
// - Process alarm (colour SPC): the readings of each subgroup (a time span, or a number of
//   readings) are averaged into one point on the three coordinates (L*C*h* as a*, b*, L*). The
//   first m points of the run make the reference (or a reference saved from a good run is taken);
//   each later point is charted by Hotelling's T² and by a MEWMA (process/Spc.h). The alarm is
//   raised when either is above its limit and cleared when both have stayed below for
//   kClearPoints points in a row.
// - Link alarm: raised when the sensor has been away (dropped out, or silent) for longer than its
//   time, cleared when it is back.
//
// Every change of an alarm's state is an event, handed at once to the event sink the program sets
// at start-up (the run log, the alarms file, the broker, the window). A reading costs a few
// comparisons and additions; the charts are evaluated once per subgroup; nothing is allocated.
#pragma once

#include "base/SensorCount.h"
#include "display/RunStatistics.h"
#include "process/Alarms.h"
#include "process/Spc.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace process {

// A process alarm clears after this many points in a row with both charts below their limits, so
// that a process at the edge of its limits does not raise and clear an alarm with every point.
inline constexpr int kClearPoints = 5;

// The alarm rules of one sensor (AlarmSettings.cfg).
struct WatchSettings {
    bool toleranceAlarm = true;
    int toleranceInARow = 3;
    bool processAlarm = true;
    double subgroupSeconds = 1.0; // a point per this many seconds ...
    int subgroupReadings = 0;     // ... or, when above 0, per this many readings
    int referencePoints = kDefaultReferencePoints;
    bool savedReference = false; // chart against the reference saved for the sensor, if it fits
    double tSquaredAlpha = kDefaultAlpha;
    double mewmaLambda = kDefaultLambda;
    double mewmaLimit = 0.0; // 0: MewmaLimit(m)
    bool linkAlarm = true;
    double linkSeconds = 10.0;
};

// A reference: the mean and covariance of the points of a process in control.
struct Reference {
    Vec3 mean{};
    Sym3 covariance{};
    std::uint64_t points = 0;
    double readingsPerPoint = 0.0;
    int colourSpace = 0;          // as stored in the configuration
    double subgroupSeconds = 1.0; // the subgroups it was made with
    int subgroupReadings = 0;
    std::string saved; // when and from which run: "03-25-2014 14:07:09, run of 03-25-2014 13:00:02"
};

// How a sensor takes part in a run.
struct SensorSetup {
    bool inRun = false;
    WatchSettings settings;
    int colourSpace = 0; // as stored
    bool chromaHue = false;
    Vec3 varianceFloor{};
    const Reference* saved = nullptr; // a usable saved reference, when the settings ask for one
};

enum class ReferencePhase : std::uint8_t {
    Off,      // no process alarm
    Learning, // the first points of the run make the reference
    Ready,    // points are charted
    Unusable, // the reference's covariance could not be used
};

// The watch over one sensor in the current (or last) run.
struct SensorWatch {
    bool inRun = false;
    WatchSettings settings;
    int colourSpace = 0;
    bool chromaHue = false;
    Vec3 varianceFloor{};
    std::uint64_t readings = 0;

    // Tolerance alarm.
    int outInARow = 0;
    int inInARow = 0;

    // The subgroup being gathered.
    Vec3 sum{};
    int inSubgroup = 0;
    double subgroupStart = 0.0;
    bool subgroupStarted = false;

    // The reference.
    ReferencePhase phase = ReferencePhase::Off;
    bool fromSaved = false;
    std::string savedText; // the saved reference's own description
    MeanCov learning;
    std::uint64_t learningReadings = 0;
    int referenceStored = 0;
    Vec3 mean{};
    Sym3 covariance{};
    bool covarianceAdjusted = false;
    InverseForm inverse;
    std::uint64_t m = 0;
    double readingsPerPoint = 0.0;
    double tSquaredLimit = 0.0; // Phase II
    double phase1Limit = 0.0;   // the points of the reference itself
    double mewmaLimit = 0.0;
    int beyondPhase1 = 0;           // points of the reference above their limit
    std::uint64_t referenceEnd = 0; // points of the run that made the reference

    // The charts.
    Mewma mewma;
    double lastTSquared = 0.0;
    double lastMewma = 0.0;
    int calm = 0;
    std::uint64_t points = 0;  // points of the run, the reference's included
    std::uint64_t skipped = 0; // subgroups too small to chart (a sensor that was away)
    MeanCov runPoints;         // every point of the run: "Save as reference"
    std::uint64_t runPointReadings = 0;
    display::DeltaEHistory tSquared; // T² of every point with its limit, for the report

    // The alarms: whether each kind's condition holds, and its occurrence (id, 0 for none).
    std::array<bool, kAlarmKinds> condition{};
    std::array<std::uint32_t, kAlarmKinds> current{};
};

inline constexpr int kMaxOccurrences = 500;

struct WatchState {
    std::uint32_t run = 0;  // recording runs begun
    bool runActive = false; // between BeginRun and EndRun
    std::string runStarted; // "MM-DD-YYYY HH:MM:SS" of the run's start
    PerSensor<SensorWatch> sensor;
    // The reference points of each sensor, kept one by one for the report's chart.
    PerSensor<std::array<Vec3, kMaxReferencePoints>> referencePoints{};
    // The alarm list: every occurrence not back to normal, and the ones of the current run, oldest
    // first. Fixed room; when full, the oldest that is back to normal makes way.
    std::array<AlarmOccurrence, kMaxOccurrences> occurrences{};
    int occurrenceCount = 0;
    std::uint32_t nextId = 1;
    std::uint32_t notListed = 0; // occurrences that had to leave the list while not normal
    // Bumped at every change of an alarm, so that the window knows when to show the list anew.
    std::uint64_t changes = 0;
};

WatchState& Watch();
void ResetWatch();

// Where events go, and where their time comes from (the program sets both at start-up; until then
// events go nowhere and carry no time). `InfoSink` takes lines about the watch that are no alarm
// (a reference learnt, a saved one that does not fit) for the run log.
using EventSink = void (*)(const AlarmEvent& event);
using StampSource = void (*)(AlarmStamp* stamp);
using InfoSink = void (*)(std::string_view line);
void SetEventSink(EventSink sink);
void SetStampSource(StampSource source);
void SetInfoSink(InfoSink sink);

// A recording run starts: each sensor's rules, colour space and reference. The alarm list keeps
// what is not back to normal and forgets the rest.
void BeginRun(const PerSensor<SensorSetup>& setup, std::string_view started);
// A reading of sensor n (1..8): its colour values as shown (three), its delta E and tolerance,
// and the clock's seconds.
void NoteReading(int n, const double* colour, double deltaE, double tolerance, double now);
// Sensor n's link: away (dropped out or silent, by `cause`) for `awaySeconds`, or not.
void NoteLink(int n, bool away, AlarmCause cause, double awaySeconds);
// The run has ended: every active alarm is cleared (nothing is watched any more).
void EndRun();

// The operator acknowledges one occurrence, or every one not acknowledged yet. `user` is who.
bool Acknowledge(std::uint32_t id, std::string_view user);
int AcknowledgeAll(std::string_view user);

const AlarmOccurrence* FindOccurrence(std::uint32_t id);
// Occurrences waiting for an acknowledgement, and the ones active.
int UnacknowledgedCount();
int ActiveCount();
// The worst state of sensor n's alarms (unacknowledged before active before cleared), Normal
// when there is none, and how many are not normal.
AlarmState SensorState(int n, int* notNormal = nullptr);

// The reference of sensor n to keep: the mean and covariance of every point of the last run.
// False when it has too few points.
bool RunReference(int n, Reference* out);

} // namespace process
