// Statistics of one sensor over a recording run, and the compact delta E history of the whole
// run behind the run report's chart. Plain computation over fixed storage: adding a reading
// allocates nothing and costs a few arithmetic operations, however long the run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace display {

// Count, mean, standard deviation, minimum and maximum of delta E, readings out of tolerance and
// the mean of the three colour values. Mean and spread are kept by Welford's update (never a sum
// of squares), so a large offset or a long run costs no precision.
class RunStatistics {
  public:
    // `hueAngle`: the second colour value is a hue angle in degrees (colour space L*C*h*); its
    // mean is then taken on the circle, so 359 and 1 average to 0, not 180.
    void Add(double deltaE, double tolerance, const double* colour, bool hueAngle) noexcept;
    void Reset() noexcept { *this = RunStatistics(); }

    std::uint64_t Count() const { return count_; }
    // 0 while there is no reading.
    double Mean() const { return count_ == 0 ? 0.0 : shift_ + mean_; }
    // The sample standard deviation (n - 1); 0 while fewer than 2 readings.
    double StdDev() const;
    double Min() const { return min_; }
    double Max() const { return max_; }
    // Readings out of tolerance by the rule of the red mark, each against the tolerance in force
    // at its reading.
    std::uint64_t OutOfTolerance() const { return out_; }
    // Percent of the readings; 0 while there is none.
    double OutOfTolerancePercent() const;
    // The tolerance of the last reading: the upper limit of Cpk.
    double Tolerance() const { return tolerance_; }
    // Mean of colour value k (0..2); a hue angle in [0, 360).
    double ColourMean(int k) const;
    // (tolerance - mean) / (3 sigma). False (no value) while fewer than 2 readings or sigma = 0.
    bool Cpk(double* value) const;

  private:
    std::uint64_t count_ = 0;
    double shift_ = 0.0; // the first reading
    double mean_ = 0.0;  // of the readings less `shift_`
    double m2_ = 0.0;    // sum of squared differences from the running mean
    double min_ = 0.0;
    double max_ = 0.0;
    std::uint64_t out_ = 0;
    double tolerance_ = 0.0;
    std::array<double, 3> colourMean_{};
    // The hue's mean direction as the running means of its cosine and sine.
    double hueCos_ = 0.0, hueSin_ = 0.0;
    bool hueAngle_ = false;
};

// The minimum, maximum and tolerance of delta E over a span of readings.
struct DeltaERange {
    double min = 0.0;
    double max = 0.0;
    double tolerance = 0.0; // of the last reading in the span
};

// Delta E of a whole run, kept as minimum and maximum per block of readings in a fixed number of
// blocks. When the blocks are full, neighbours merge pairwise and blocks hold twice as many
// readings from then on: memory stays the same however long the run, and every reading's value
// stays inside its block's range, so no spike is lost.
class DeltaEHistory {
  public:
    static constexpr int kBlocks = 4096;

    void Add(double deltaE, double tolerance) noexcept;
    void Reset() noexcept;

    std::uint64_t Count() const { return count_; }
    // Readings per full block (a power of two).
    std::uint64_t ReadingsPerBlock() const { return perBlock_; }
    // The bytes the history holds; the same from the first reading to the last.
    std::size_t BytesHeld() const { return sizeof(*this); }

    // The run in at most `columns` columns, in order: each column the range of its share of the
    // readings. Fewer columns when the run has fewer blocks. Returns the number filled.
    int Columns(int columns, DeltaERange* out) const;

  private:
    int Spans() const { return used_ + (partialCount_ > 0 ? 1 : 0); }
    const DeltaERange& Span(int i) const { return i < used_ ? blocks_[std::size_t(i)] : partial_; }

    std::array<DeltaERange, kBlocks> blocks_{};
    int used_ = 0; // full blocks
    DeltaERange partial_{};
    std::uint64_t partialCount_ = 0;
    std::uint64_t perBlock_ = 1;
    std::uint64_t count_ = 0;
};

// A real number with `decimals` digits after a "." whatever the locale.
void AppendFixed(std::string& out, double value, int decimals);

// The figures of a sensor as the report and the panels show them, each as text: "-" where a
// figure has no value yet (no reading; the spread and Cpk below 2 readings or with no spread).
struct StatisticsTexts {
    std::string count, mean, stdDev, min, max, outCount, outPercent, cpk;
    std::array<std::string, 3> colourMeans;
};
// `deltaEDigits` and `colourDigits` as the display shows delta E and the colour values; the
// statistics of delta E get one digit more than a single reading.
StatisticsTexts FormatStatistics(const RunStatistics& s, int deltaEDigits,
                                 const std::array<int, 3>& colourDigits);

} // namespace display
