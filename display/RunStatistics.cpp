#include "display/RunStatistics.h"

#include "display/Measurement.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace display {

namespace {
constexpr double kDegreesPerRadian = 180.0 / 3.14159265358979323846;

std::string Fixed(double value, int decimals) {
    std::string s;
    AppendFixed(s, value, decimals);
    return s;
}

} // namespace

void RunStatistics::Add(double deltaE, double tolerance, const double* colour, bool hueAngle) noexcept {
    // Delta E is a number for every reading a sensor can send; anything else would spoil every
    // figure of the run.
    if (!std::isfinite(deltaE)) return;
    ++count_;
    const double n = double(count_);
    if (count_ == 1) {
        min_ = max_ = deltaE;
        hueAngle_ = hueAngle;
        shift_ = deltaE;
    } else {
        min_ = std::min(min_, deltaE);
        max_ = std::max(max_, deltaE);
    }
    // Welford's update on the readings less the first one: their mean stays near zero, where a
    // double resolves far finer than near a large common offset.
    const double y = deltaE - shift_;
    const double d = y - mean_;
    mean_ += d / n;
    m2_ += d * (y - mean_);
    if (display::OutOfTolerance(deltaE, tolerance)) ++out_;
    tolerance_ = tolerance;
    for (std::size_t k = 0; k < 3; ++k)
        colourMean_[k] += (colour[k] - colourMean_[k]) / n;
    if (hueAngle_) {
        const double h = colour[1] / kDegreesPerRadian;
        hueCos_ += (std::cos(h) - hueCos_) / n;
        hueSin_ += (std::sin(h) - hueSin_) / n;
    }
}

double RunStatistics::StdDev() const {
    return count_ < 2 ? 0.0 : std::sqrt(m2_ / double(count_ - 1));
}

double RunStatistics::OutOfTolerancePercent() const {
    return count_ == 0 ? 0.0 : 100.0 * double(out_) / double(count_);
}

double RunStatistics::ColourMean(int k) const {
    if (k < 0 || k > 2) return 0.0;
    if (k == 1 && hueAngle_ && count_ > 0) {
        double h = std::atan2(hueSin_, hueCos_) * kDegreesPerRadian;
        if (h < 0) h += 360.0;
        return h >= 360.0 ? 0.0 : h;
    }
    return colourMean_[std::size_t(k)];
}

bool RunStatistics::Cpk(double* value) const {
    const double sigma = StdDev();
    if (count_ < 2 || !(sigma > 0)) return false;
    // Both less the first reading: near a large offset the difference keeps its digits.
    *value = ((tolerance_ - shift_) - mean_) / (3.0 * sigma);
    return true;
}

void DeltaEHistory::Add(double deltaE, double tolerance) noexcept {
    if (!std::isfinite(deltaE)) return;
    ++count_;
    if (partialCount_ == 0) {
        partial_ = {deltaE, deltaE, tolerance};
    } else {
        partial_.min = std::min(partial_.min, deltaE);
        partial_.max = std::max(partial_.max, deltaE);
        partial_.tolerance = tolerance;
    }
    if (++partialCount_ < perBlock_) return;
    blocks_[std::size_t(used_++)] = partial_;
    partialCount_ = 0;
    if (used_ < kBlocks) return;
    // Full: pairs of neighbours become one block of twice the readings.
    for (int i = 0; i < kBlocks / 2; ++i) {
        const DeltaERange& a = blocks_[std::size_t(2 * i)];
        const DeltaERange& b = blocks_[std::size_t(2 * i + 1)];
        blocks_[std::size_t(i)] = {std::min(a.min, b.min), std::max(a.max, b.max), b.tolerance};
    }
    used_ = kBlocks / 2;
    perBlock_ *= 2;
}

void DeltaEHistory::Reset() noexcept {
    used_ = 0;
    partialCount_ = 0;
    perBlock_ = 1;
    count_ = 0;
}

int DeltaEHistory::Columns(int columns, DeltaERange* out) const {
    const int spans = Spans();
    if (columns <= 0 || spans == 0) return 0;
    const int n = std::min(columns, spans);
    for (int c = 0; c < n; ++c) {
        // Column c takes spans [first, last): together the columns take every span exactly once.
        const int first = int((long long)c * spans / n);
        const int last = int((long long)(c + 1) * spans / n);
        DeltaERange r = Span(first);
        for (int i = first + 1; i < last; ++i) {
            r.min = std::min(r.min, Span(i).min);
            r.max = std::max(r.max, Span(i).max);
            r.tolerance = Span(i).tolerance;
        }
        out[c] = r;
    }
    return n;
}

void AppendFixed(std::string& out, double value, int decimals) {
    if (!std::isfinite(value)) {
        out += std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
        return;
    }
    // to_chars is exact and ignores the locale, unlike printf under a decimal-comma locale.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    std::string_view text(buf, std::size_t(r.ptr - buf));
    // No "-0.00": a tiny negative value rounds to zero without a sign.
    if (text.front() == '-' && text.find_first_not_of("-0.") == std::string_view::npos) text.remove_prefix(1);
    out += text;
}

StatisticsTexts FormatStatistics(const RunStatistics& s, int deltaEDigits,
                                 const std::array<int, 3>& colourDigits) {
    StatisticsTexts t;
    const std::string none = "-";
    const int d = deltaEDigits + 1;
    t.count = std::to_string(s.Count());
    t.outCount = std::to_string(s.OutOfTolerance());
    if (s.Count() == 0) {
        t.mean = t.stdDev = t.min = t.max = t.outPercent = t.cpk = none;
        t.colourMeans = {none, none, none};
        return t;
    }
    t.mean = Fixed(s.Mean(), d);
    t.stdDev = s.Count() < 2 ? none : Fixed(s.StdDev(), d);
    t.min = Fixed(s.Min(), d);
    t.max = Fixed(s.Max(), d);
    t.outPercent = Fixed(s.OutOfTolerancePercent(), 1) + " %";
    double cpk = 0;
    t.cpk = s.Cpk(&cpk) ? Fixed(cpk, 2) : none;
    for (int k = 0; k < 3; ++k)
        t.colourMeans[std::size_t(k)] = Fixed(s.ColourMean(k), colourDigits[std::size_t(k)]);
    return t;
}

} // namespace display
