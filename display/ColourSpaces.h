// One table of the colour spaces: what the panels, the display, the maths, the run statistics,
// the report and the published measurements take from a sensor's colour space. Pure: plain data.
//
// The rule for a stored value that is none of the codes (a configuration file written by hand):
// the value is kept as it is (saved back unchanged), and everything that reads it takes the
// CIELAB row: labels, decimals, delta E, names.
#pragma once

#include "base/Codes.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace display {

enum class DeltaEFormula {
    Distance,  // the straight distance of the three coordinates
    ChromaHue, // CIE 1976 written with chroma and hue differences: (C*, h* in degrees, L*)
};

struct ColourSpaceInfo {
    ColourSpace code;
    std::string_view option;                // the colour-space selector's option (SENSGROUPP_COLORSPACE)
    std::string_view reportName;            // the run report, its CSV and the printouts
    std::string_view jsonName;              // the published measurements (MQTT)
    std::array<std::string_view, 3> labels; // CSX, CSY, CSI: set and present values, legends
    std::array<int, 3> digits;              // decimals of the three values
    int deltaEDigits;                       // decimals of delta E and its tolerance
    DeltaEFormula formula;
};

// Indexed by code.
inline constexpr std::array<ColourSpaceInfo, 4> kColourSpaces = {{
    {ColourSpace::XyY, "x, y, Y", "x y Y", "xyY", {"x", "y", "Y"}, {4, 4, 2}, 3, DeltaEFormula::Distance},
    {ColourSpace::Lab,
     "L*a*b*",
     "L*a*b*",
     "L*a*b*",
     {"a*", "b*", "L*"},
     {2, 2, 2},
     2,
     DeltaEFormula::Distance},
    {ColourSpace::Luv,
     "L*u*v*",
     "L*u*v*",
     "L*u*v*",
     {"u*", "v*", "L*"},
     {2, 2, 2},
     2,
     DeltaEFormula::Distance},
    {ColourSpace::LCh,
     "L*C*h*",
     "L*C*h*",
     "L*C*h*",
     {"C*", "h*", "L*"},
     {2, 2, 2},
     2,
     DeltaEFormula::ChromaHue},
}};

// A stored value is one of the codes.
constexpr bool KnownColourSpace(int stored) {
    return stored >= 0 && stored < int(kColourSpaces.size());
}

// The row of a stored value; any other value takes CIELAB's.
constexpr const ColourSpaceInfo& ColourSpaceOf(int stored) {
    return kColourSpaces[KnownColourSpace(stored) ? std::size_t(stored)
                                                  : std::size_t(Code(ColourSpace::Lab))];
}

// The rows are in code order.
static_assert([] {
    for (std::size_t i = 0; i < kColourSpaces.size(); ++i)
        if (std::size_t(Code(kColourSpaces[i].code)) != i) return false;
    return true;
}());

} // namespace display
