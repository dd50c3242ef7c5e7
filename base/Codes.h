// The codes that the configuration files and panels store as plain numbers and that travel
// between the subsystems: colour space, link protocol, recording mode. Pure: no engine, no state.
// The stored fields keep their integer types (the panels' controls and the files hold numbers);
// code compares them against these names through Code().
#pragma once

#include <cstdint>
#include <type_traits>

// A sensor's colour space: "Color Space" in the configuration files, SENSGROUPP_COLORSPACE on the
// panels. What each one shows and computes is in display/ColourSpaces.h; a stored value outside
// these is kept as it is and counts as CIELAB wherever it is read.
enum class ColourSpace : std::int32_t {
    XyY = 0, // CIE 1931 x, y with luminance Y
    Lab = 1, // CIELAB
    Luv = 2, // CIELUV
    LCh = 3, // CIE LCh (chroma, hue angle in degrees, lightness)
};

// A sensor's link: "Communication Protocol" in the files, SENSGROUPP_PROTOCOL and
// COMCONFP_PROTOCOL on the panels.
enum class Protocol : std::uint16_t {
    Rs232 = 0,
    TcpIp = 1,
};

// "Select data recording mode" in the files, RECCONFP_MODE on the panel.
enum class RecordMode : std::uint16_t {
    IntervalCounted = 0,      // every interval, until the count is reached
    IntervalUntilStopped = 1, // every interval, until the user stops
    Triggered = 2,            // whenever a sensor sends on its own
};

// The number a file or a control holds for a code.
template <class E> constexpr std::underlying_type_t<E> Code(E e) {
    return static_cast<std::underlying_type_t<E>>(e);
}
