// The measurement itself: decoding of the raw record, delta E, the tolerance rule and the rolling
// chart histories. Plain computation over plain data: no panel, no control, no allocation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace display {

// A measurement record: the first 48 payload bytes of a measurement frame.
inline constexpr int kRawRecordSize = 48;
using RawRecord = std::array<std::uint8_t, kRawRecordSize>;

// DATA1..DATA7 are fixed-point values, DATA8..DATA16 signed 16-bit values.
inline constexpr int kRealFields = 7;
inline constexpr int kIntFields = 9;

// The current reading. real[j - 1] is DATAj for j = 1..7 (DATA7 holds the computed delta E once
// the reading has been shown), integer[j - 8] is DATAj for j = 8..16.
struct SensorReading {
    std::array<double, kRealFields> real{};
    std::array<std::int16_t, kIntFields> integer{};
};

// DATA1..DATA7: signed 32-bit little-endian / 65536.0; DATA8..DATA16: signed 16-bit little-endian.
// Bytes 46 and 47 are not used.
void DecodeRawRecord(const RawRecord& raw, SensorReading* reading);

// The colour difference of present values (p1, p2, p3) against set values (s1, s2, s3).
// The formula is the colour space's (display/ColourSpaces.h): L*C*h* takes (C*, h* in degrees,
// L*); the others, and any unknown value, a straight distance of the three coordinates.
double DeltaE(int colourSpace, double p1, double p2, double p3, double s1, double s2, double s3);

// A reading is out of tolerance when delta E exceeds the tolerance or is negative. Equal counts
// as in tolerance, and a delta E that is not a number never marks.
bool OutOfTolerance(double deltaE, double tolerance);

// The last kHistorySamples samples of Values doubles each, oldest first. A fixed ring: adding a
// sample overwrites the oldest in place, so a reading costs a few stores, whatever the length.
// The history is always full: it starts (and resets) as kHistorySamples samples of zeros.
inline constexpr int kHistorySamples = 1000;

template <int Values> class RollingHistory {
  public:
    static constexpr int kValues = Values;
    static constexpr int kSamples = kHistorySamples;
    static constexpr int kPoints = kSamples * Values;

    // Drops the oldest sample and appends `sample` (Values doubles) as the newest.
    void Push(const double* sample) {
        double* slot = ring_.data() + static_cast<std::ptrdiff_t>(oldest_) * Values;
        for (int v = 0; v < Values; ++v)
            slot[v] = sample[v];
        if (++oldest_ == kSamples) oldest_ = 0;
    }

    // Every sample back to zero.
    void Reset() {
        ring_.fill(0.0);
        oldest_ = 0;
    }

    // Value `value` (0 .. Values-1) of sample `index` in logical order: 0 is the oldest,
    // kSamples - 1 the newest. Out of range gives 0.
    double At(int index, int value) const {
        if (index < 0 || index >= kSamples || value < 0 || value >= Values) return 0.0;
        int slot = oldest_ + index;
        if (slot >= kSamples) slot -= kSamples;
        return ring_[static_cast<std::size_t>(slot) * Values + static_cast<std::size_t>(value)];
    }

    // The newest sample (Values doubles).
    const double* Newest() const {
        const int slot = oldest_ == 0 ? kSamples - 1 : oldest_ - 1;
        return ring_.data() + static_cast<std::ptrdiff_t>(slot) * Values;
    }

    // The whole history in logical order, interleaved value by value: kPoints doubles into `out`,
    // the order a strip chart takes them in.
    void CopyInOrder(double* out) const {
        const std::size_t split = static_cast<std::size_t>(oldest_) * Values;
        std::size_t k = 0;
        for (std::size_t i = split; i < ring_.size(); ++i)
            out[k++] = ring_[i];
        for (std::size_t i = 0; i < split; ++i)
            out[k++] = ring_[i];
    }

  private:
    std::array<double, static_cast<std::size_t>(kPoints)> ring_{};
    int oldest_ = 0; // ring slot of the oldest sample, also where the next one goes
};

// The three histories of one sensor, plotted on its chart pages 0, 1 and 2.
struct ChartHistory {
    RollingHistory<2> deltaE;  // delta E, tolerance
    RollingHistory<3> colour;  // DATA1, DATA2, DATA3
    RollingHistory<3> integer; // DATA8, DATA9, DATA10 as doubles

    void Reset() {
        deltaE.Reset();
        colour.Reset();
        integer.Reset();
    }
};

} // namespace display
