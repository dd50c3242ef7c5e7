// Decoding of the raw record, delta E, the tolerance rule and the rolling histories.
#include "display/Measurement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace display;

namespace {

// NaN compares false with everything, so the tests below check separately how the calculations and
// the tolerance rule treat it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Builds a record from pairs of offset and bytes. All other bytes are 0, so a decoder that reads
// from the wrong place gives a visibly wrong field.
RawRecord Record(std::initializer_list<std::pair<int, std::vector<std::uint8_t>>> fields) {
    RawRecord raw{};
    for (const auto& [offset, bytes] : fields)
        for (std::size_t k = 0; k < bytes.size(); ++k)
            raw.at(static_cast<std::size_t>(offset) + k) = bytes[k];
    return raw;
}

} // namespace

TEST(RawRecord, FixedPointFieldsAreSignedLittleEndianOver65536) {
    // The bytes 00 80 32 00 are 0x00328000, or 3309568, and divided by 65536 give 50.5. All bits
    // set is -1, the smallest step below zero, and the last two patterns with 80 and 7F on top are
    // the ends of the range.
    struct Case {
        std::vector<std::uint8_t> bytes;
        double value;
    } cases[] = {
        {{0x00, 0x00, 0x01, 0x00}, 1.0},      {{0xFF, 0xFF, 0xFF, 0xFF}, -0.0000152587890625},
        {{0x00, 0x00, 0x00, 0x80}, -32768.0}, {{0xFF, 0xFF, 0xFF, 0x7F}, 32767.9999847412109375},
        {{0x00, 0x80, 0x32, 0x00}, 50.5},
    };
    for (const Case& c : cases) {
        // Each pattern is tried in each field, four bytes apart from offset 0, while all other
        // fields must stay 0. This catches wrong offsets and overlapping reads.
        for (int field = 0; field < kRealFields; ++field) {
            SensorReading r;
            DecodeRawRecord(Record({{4 * field, c.bytes}}), &r);
            for (int j = 0; j < kRealFields; ++j)
                EXPECT_EQ(r.real[std::size_t(j)], j == field ? c.value : 0.0) << "field DATA" << field + 1;
        }
    }
}

TEST(RawRecord, IntegerFieldsAreSigned16BitAndTheLastTwoBytesUnused) {
    // The pair 34 12 has two different bytes, so it only gives 0x1234 if the low byte comes first.
    struct Case {
        std::uint8_t lo, hi;
        std::int16_t value;
    } cases[] = {{0xFF, 0xFF, -1}, {0x00, 0x80, -32768}, {0xFF, 0x7F, 32767}, {0x34, 0x12, 0x1234}};
    for (const Case& c : cases) {
        for (int field = 0; field < kIntFields; ++field) {
            SensorReading r;
            // The integer fields start at offset 28, two bytes apart. Bytes 46 and 47 are filled
            // every time and must not appear in any field.
            DecodeRawRecord(Record({{28 + 2 * field, {c.lo, c.hi}}, {46, {0xAA, 0xBB}}}), &r);
            for (int j = 0; j < kIntFields; ++j)
                EXPECT_EQ(r.integer[std::size_t(j)], j == field ? c.value : 0) << "field DATA" << field + 8;
            for (double v : r.real)
                EXPECT_EQ(v, 0.0);
        }
    }
}

TEST(DeltaE, Cases) {
    // p is the present colour and s the set colour, with lightness as the third value: a*, b*, L*
    // for Lab and C*, h*, L* for LCh. The pair with dE 3 differs by 2, 2 and 1, the root of 9.
    struct Case {
        const char* what;
        int colourSpace;
        double p1, p2, p3, s1, s2, s3;
        double expected;
        double tolerance; // 0: exactly
    } cases[] = {
        {"equal values, xyY", 0, 0.31, 0.33, 80.0, 0.31, 0.33, 80.0, 0.0, 0},
        {"equal values, Lab", 1, 12.5, -3.25, 50.0, 12.5, -3.25, 50.0, 0.0, 0},
        {"equal values, Luv", 2, -7.0, 20.0, 65.0, -7.0, 20.0, 65.0, 0.0, 0},
        {"equal values, LCh", 3, 30.0, 123.4, 60.0, 30.0, 123.4, 60.0, 0.0, 0},
        {"equal values, unknown space", 7, 1.0, 2.0, 3.0, 1.0, 2.0, 3.0, 0.0, 0},
        {"(3, 4, 50) against (0, 0, 50)", 1, 3.0, 4.0, 50.0, 0.0, 0.0, 50.0, 5.0, 0},
        // CIE 1976 reference pairs: L*a*b* (50, 0, 0) against (51, 2, 2) and (52, 10, 11).
        {"CIE 1976 pair, dE 3", 1, 2.0, 2.0, 51.0, 0.0, 0.0, 50.0, 3.0, 0},
        {"CIE 1976 pair, dE 15", 1, 10.0, 11.0, 52.0, 0.0, 0.0, 50.0, 15.0, 0},
        {"xyY is a straight distance too", 0, 3.0, 0.0, 4.0, 0.0, 0.0, 0.0, 5.0, 0},
        {"Luv is a straight distance too", 2, 0.0, -6.0, 8.0, 0.0, 0.0, 0.0, 10.0, 0},
        {"any other stored value too", -1, 0.0, 3.0, 4.0, 0.0, 0.0, 0.0, 5.0, 0},
        {"any other stored value, above LCh", 7, 0.0, 3.0, 4.0, 0.0, 0.0, 0.0, 5.0, 0},
        {"hue 359 against 1 is 2 degrees", 3, 10.0, 359.0, 50.0, 10.0, 1.0, 50.0, 0.34904812874567026, 1e-9},
        {"hue 1 against 359", 3, 10.0, 1.0, 50.0, 10.0, 359.0, 50.0, 0.34904812874567026, 1e-9},
        {"LCh lightness only", 3, 20.0, 45.0, 53.0, 20.0, 45.0, 50.0, 3.0, 1e-12},
        // Equal hues, different chromas: rounding leaves the hue radicand just below zero
        // (-1.2e-15 here); unclamped the result would be not a number.
        {"LCh radicand below zero by rounding", 3, 10.0, 10.0, 50.0, 11.0, 10.0, 50.0, 1.0, 0},
        // 95.97 squared: the C library's pow gives one unit in the last place more than the
        // exact square, which would change delta E in its last bit between builds.
        {"squares are exact", 1, 95.97, 6.36, 0.0, 0.0, 0.0, 0.0, 0x1.80b8d79bb1a7fp+6, 0},
    };
    for (const Case& c : cases) {
        const double d = DeltaE(c.colourSpace, c.p1, c.p2, c.p3, c.s1, c.s2, c.s3);
        // With tolerance 0 the result must match to the last bit. The hue rows go through
        // trigonometric functions and get a margin.
        if (c.tolerance == 0)
            EXPECT_EQ(d, c.expected) << c.what;
        else
            EXPECT_NEAR(d, c.expected, c.tolerance) << c.what;
    }
}

// Checks the LCh formula against the plain Lab distance, which needs no handling of hue. The pairs
// include hues on both sides of 0 (350 and 10), equal hues, identical colours and a chroma of 0,
// where the hue must not matter.
TEST(DeltaE, LChAgreesWithLabForTheSameColours) {
    // (L*, C*, h*) pairs; Lab coordinates follow from a* = C* cos h, b* = C* sin h.
    struct Lch {
        double L, C, h;
    };
    const std::pair<Lch, Lch> pairs[] = {
        {{50, 10, 0}, {52, 12, 5}},         {{70, 40, 90}, {68, 35, 100}}, {{30, 25, 180}, {31, 25, 181}},
        {{60, 5, 350}, {60, 6, 10}},        {{45, 60, 270}, {40, 20, 45}}, {{80, 0, 0}, {81, 3, 200}},
        {{50, 33, 123.4}, {50, 33, 123.4}}, {{20, 15, 30}, {20, 30, 30}},
    };
    const double rad = std::acos(-1.0) / 180.0;
    for (const auto& [p, s] : pairs) {
        // The struct is in the order L, C, h, but DeltaE takes chroma, hue and then lightness.
        const double lch = DeltaE(3, p.C, p.h, p.L, s.C, s.h, s.L);
        const double lab = DeltaE(1, p.C * std::cos(p.h * rad), p.C * std::sin(p.h * rad), p.L,
                                  s.C * std::cos(s.h * rad), s.C * std::sin(s.h * rad), s.L);
        ASSERT_FALSE(std::isnan(lch));
        EXPECT_NEAR(lch, lab, 1e-9) << "C* " << p.C << " h* " << p.h << " against C* " << s.C << " h* "
                                    << s.h;
    }
}

// A clamp can hide NaN: std::max(0.0, x) returns 0.0 when x is NaN, because the comparison is
// false. The first case covers LCh, the second the straight distance.
TEST(DeltaE, NotANumberInGivesNotANumberOut) {
    // A NaN set value must not be clamped into a plausible figure.
    EXPECT_TRUE(std::isnan(DeltaE(3, 10.0, 10.0, 50.0, kNaN, 10.0, 50.0)));
    EXPECT_TRUE(std::isnan(DeltaE(1, 1.0, 2.0, 3.0, kNaN, 0.0, 0.0)));
}

TEST(Tolerance, Rule) {
    // Equal is still inside, and std::nextafter gives the very next double above 1.0, which is
    // already out. A negative delta E counts as out although it is below the tolerance, while NaN
    // does not.
    struct Case {
        double deltaE, tolerance;
        bool out;
    } cases[] = {
        {1.0, 1.0, false},  {std::nextafter(1.0, 2.0), 1.0, true},
        {0.5, 1.0, false},  {2.0, 1.0, true},
        {0.0, 0.0, false},  {1e-12, 0.0, true},
        {-0.1, 1.0, true},  {kNaN, 1.0, false},
        {kNaN, 0.0, false}, {std::numeric_limits<double>::infinity(), 1e300, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OutOfTolerance(c.deltaE, c.tolerance), c.out) << c.deltaE << " against " << c.tolerance;
}

TEST(History, StartsAsZerosAndKeepsTheLast1000SamplesOldestFirst) {
    RollingHistory<2> h;
    for (int i = 0; i < kHistorySamples; ++i) {
        EXPECT_EQ(h.At(i, 0), 0.0);
        EXPECT_EQ(h.At(i, 1), 0.0);
    }
    for (int k = 1; k <= kHistorySamples; ++k) {
        // The second column is the first plus 1000, so swapped columns or samples cannot go
        // unnoticed.
        const double sample[2] = {double(k), 1000.0 + k};
        h.Push(sample);
    }
    // After 1000 readings the first is the oldest, the last the newest.
    EXPECT_EQ(h.At(0, 0), 1.0);
    EXPECT_EQ(h.At(0, 1), 1001.0);
    EXPECT_EQ(h.At(kHistorySamples - 1, 0), 1000.0);
    EXPECT_EQ(h.Newest()[0], 1000.0);

    // The 1001st drops exactly the first.
    const double next[2] = {1001.0, 2001.0};
    h.Push(next);
    for (int i = 0; i < kHistorySamples; ++i) {
        // After 1001 pushes index 0 holds sample 2 and index 999 holds sample 1001.
        ASSERT_EQ(h.At(i, 0), i + 2.0) << i;
        ASSERT_EQ(h.At(i, 1), 1002.0 + i) << i;
    }

    // The copy for the chart is the same order, interleaved.
    std::vector<double> all(RollingHistory<2>::kPoints, -1.0);
    h.CopyInOrder(all.data());
    for (int i = 0; i < kHistorySamples; ++i) {
        // Column c of sample i is at 2 * i + c.
        ASSERT_EQ(all[std::size_t(2 * i)], h.At(i, 0));
        ASSERT_EQ(all[std::size_t(2 * i + 1)], h.At(i, 1));
    }
}

TEST(History, ResetFlattensAllThree) {
    ChartHistory h;
    // 1234 readings are more than the history holds, so the reset is tested after old samples have
    // been overwritten.
    for (int k = 0; k < 1234; ++k) {
        const double v[3] = {k + 0.5, -k - 0.5, 7.0};
        h.deltaE.Push(v);
        h.colour.Push(v);
        h.integer.Push(v);
    }
    h.Reset();
    // Sized for three columns, so it also has room for the two of deltaE. That copy fills only the
    // first part, and the loop after it stops there.
    std::vector<double> all(RollingHistory<3>::kPoints, -1.0);
    h.deltaE.CopyInOrder(all.data());
    for (int i = 0; i < RollingHistory<2>::kPoints; ++i)
        ASSERT_EQ(all[std::size_t(i)], 0.0);
    h.colour.CopyInOrder(all.data());
    for (double v : all)
        ASSERT_EQ(v, 0.0);
    h.integer.CopyInOrder(all.data());
    for (double v : all)
        ASSERT_EQ(v, 0.0);
    // And it rolls on normally after a reset.
    const double v[3] = {1.0, 2.0, 3.0};
    h.colour.Push(v);
    // Only the newest place holds the new sample; the one before it is still a zero from the
    // reset.
    EXPECT_EQ(h.colour.At(kHistorySamples - 1, 2), 3.0);
    EXPECT_EQ(h.colour.At(kHistorySamples - 2, 2), 0.0);
}
