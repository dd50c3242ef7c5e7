// The alarms of the process watch and their states, as alarm management (ISA-18.2) has them:
// normal; active and unacknowledged; active and acknowledged; cleared (returned to normal) and
// unacknowledged. An alarm becomes active when its condition begins, is cleared when the condition
// ends, and goes back to normal only once it is both cleared and acknowledged. Plain data.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace process {

enum class AlarmKind : std::uint8_t {
    Tolerance, // N readings in a row out of tolerance (the rule of the red mark)
    Process,   // a colour chart (T² or MEWMA) above its limit
    Link,      // the sensor dropped out or fell silent for longer than its time
};
inline constexpr int kAlarmKinds = 3;

enum class AlarmState : std::uint8_t {
    Normal,
    ActiveUnacknowledged,
    ActiveAcknowledged,
    ClearedUnacknowledged,
};

enum class AlarmInput : std::uint8_t {
    ConditionOn,
    ConditionOff,
    Acknowledge,
};

struct AlarmStep {
    AlarmState next;
    bool changed;
};

// The state machine: what `input` makes of `state`. Nothing changes where the table has no entry
// (acknowledging an acknowledged alarm, a condition that begins while the alarm is active, ...).
constexpr AlarmStep NextState(AlarmState state, AlarmInput input) {
    using S = AlarmState;
    using I = AlarmInput;
    switch (state) {
    case S::Normal:
        if (input == I::ConditionOn) return {S::ActiveUnacknowledged, true};
        break;
    case S::ActiveUnacknowledged:
        if (input == I::Acknowledge) return {S::ActiveAcknowledged, true};
        if (input == I::ConditionOff) return {S::ClearedUnacknowledged, true};
        break;
    case S::ActiveAcknowledged:
        if (input == I::ConditionOff) return {S::Normal, true};
        break;
    case S::ClearedUnacknowledged:
        if (input == I::Acknowledge) return {S::Normal, true};
        // Back before anyone saw that it had cleared: active again, still to be acknowledged.
        if (input == I::ConditionOn) return {S::ActiveUnacknowledged, true};
        break;
    }
    return {state, false};
}

constexpr bool IsActive(AlarmState s) {
    return s == AlarmState::ActiveUnacknowledged || s == AlarmState::ActiveAcknowledged;
}
constexpr bool IsUnacknowledged(AlarmState s) {
    return s == AlarmState::ActiveUnacknowledged || s == AlarmState::ClearedUnacknowledged;
}

// What made an alarm change.
enum class AlarmCause : std::uint8_t {
    None,
    OutOfTolerance, // the N-th reading in a row out of tolerance
    InTolerance,    // the N-th reading in a row in tolerance again
    TSquared,       // a point's T² above its limit
    Mewma,          // the MEWMA above its limit
    InControl,      // both charts below their limits for kClearPoints points in a row
    DropOut,        // the link went away
    Silence,        // no frames came
    LinkBack,       // frames come again
    RunStopped,     // the run ended: nothing is watched any more
    Acknowledged,   // by the operator
};

enum class AlarmChange : std::uint8_t {
    Raised,
    Cleared,
    Acknowledged,
};

// When something happened, as the data files give it ("MM-DD-YYYY", "HH:MM:SS") and in UTC.
struct AlarmStamp {
    std::array<char, 11> date{};
    std::array<char, 9> time{};
    long long utcMs = 0;
    bool set = false;

    std::string_view Date() const { return {date.data()}; }
    std::string_view Time() const { return {time.data()}; }
};

// One occurrence of an alarm: from the moment it is raised until it is back to normal.
struct AlarmOccurrence {
    std::uint32_t id = 0;  // from 1, over the program's whole run
    std::uint32_t run = 0; // the recording run it was raised in (process::Watch().run)
    int sensor = 0;        // 1..8
    AlarmKind kind = AlarmKind::Tolerance;
    AlarmState state = AlarmState::Normal;
    AlarmCause cause = AlarmCause::None; // what raised it (last)
    double value = 0.0;                  // and the value and limit at that moment
    double limit = 0.0;
    std::uint64_t reading = 0; // the sensor's readings in the run up to then
    std::uint64_t point = 0;   // and its chart points
    AlarmStamp raised, cleared, acknowledged;
    AlarmCause clearedBy = AlarmCause::None;
    std::array<char, 33> user{};   // who acknowledged it (the system's user name)
    std::uint32_t raisedAgain = 0; // times it became active again before it was acknowledged

    std::string_view User() const { return {user.data()}; }
};

// One change of an alarm's state, handed to the event sink as it happens.
struct AlarmEvent {
    const AlarmOccurrence* occurrence = nullptr; // as it stands after the change
    AlarmChange change = AlarmChange::Raised;
    AlarmCause cause = AlarmCause::None;
    double value = 0.0; // the figure behind the change, and its limit (none: NaN)
    double limit = 0.0;
    std::uint64_t reading = 0; // the sensor's readings in the run up to the change
    AlarmStamp stamp;
};

// Texts: "Tolerance", "Process", "Link"; "Active, unacknowledged", ...; "Raised", ...
std::string_view KindText(AlarmKind kind);
std::string_view StateText(AlarmState state);
std::string_view ChangeText(AlarmChange change);
// The short words of the published messages: "tolerance", "active-unacknowledged", "raised", ...
std::string_view KindWord(AlarmKind kind);
std::string_view StateWord(AlarmState state);
std::string_view ChangeWord(AlarmChange change);
// What the cause says about the value: "3 readings in a row out of tolerance", "T2", "MEWMA",
// "dropped out", ...
std::string_view CauseText(AlarmCause cause);

} // namespace process
