#include "display/Measurement.h"

#include "display/ColourSpaces.h"

#include <cmath>

namespace display {

namespace {

std::int32_t Int32At(const RawRecord& raw, std::size_t offset) {
    const std::uint32_t u = static_cast<std::uint32_t>(raw[offset]) |
                            (static_cast<std::uint32_t>(raw[offset + 1]) << 8) |
                            (static_cast<std::uint32_t>(raw[offset + 2]) << 16) |
                            (static_cast<std::uint32_t>(raw[offset + 3]) << 24);
    return static_cast<std::int32_t>(u);
}

std::int16_t Int16At(const RawRecord& raw, std::size_t offset) {
    const auto u = static_cast<std::uint16_t>(raw[offset] | (raw[offset + 1] << 8));
    return static_cast<std::int16_t>(u);
}

// x raised to the power 2, correctly rounded. Not std::pow: the C library's pow(x, 2.0) is off by
// one unit in the last place for about one value in a thousand, and the compiler replaces it by
// x * x only when optimising, so debug and release builds would disagree in the last digit.
double Sq(double x) {
    return x * x;
}

// Deliberately this value and not 2 pi to full precision: delta E figures of colour space 3 must
// not change in their last digits against those recorded before.
constexpr double kTwoPi = 6.28318530718;

} // namespace

void DecodeRawRecord(const RawRecord& raw, SensorReading* reading) {
    for (std::size_t j = 0; j < kRealFields; ++j)
        reading->real[j] = Int32At(raw, 4 * j) / 65536.0;
    for (std::size_t j = 0; j < kIntFields; ++j)
        reading->integer[j] = Int16At(raw, 28 + 2 * j);
}

double DeltaE(int colourSpace, double p1, double p2, double p3, double s1, double s2, double s3) {
    if (ColourSpaceOf(colourSpace).formula == DeltaEFormula::Distance) {
        const double d1 = p1 - s1;
        const double d2 = p2 - s2;
        const double d3 = p3 - s3;
        return std::sqrt((Sq(d1) + Sq(d2)) + Sq(d3));
    }
    // C*, h*, L*: the CIE 1976 difference written with chroma and hue differences. Working with
    // cos/sin of the hue angles makes 359 deg against 1 deg a difference of 2 deg.
    const double hs = s2 * kTwoPi / 360;
    const double hp = p2 * kTwoPi / 360;
    const double da = p1 * std::cos(hp) - s1 * std::cos(hs);
    const double db = p1 * std::sin(hp) - s1 * std::sin(hs);
    const double dC = p1 - s1;
    // With equal hues the hue difference is 0 exactly, but rounding can leave the radicand a hair
    // below zero, and the square root would then give no number at all.
    double radicand = Sq(da) + Sq(db) - Sq(dC);
    if (radicand < 0) radicand = 0;
    const double dH = std::sqrt(radicand);
    const double dL = p3 - s3;
    return std::sqrt(Sq(dC) + (Sq(dH) + Sq(dL)));
}

bool OutOfTolerance(double deltaE, double tolerance) {
    return deltaE > tolerance || deltaE < 0;
}

} // namespace display
