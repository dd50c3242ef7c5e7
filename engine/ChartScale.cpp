/*
 * Prepares what a strip chart needs before painting: a readable value axis and a per-column
 * summary of the samples. For the axis, sample extremes gathered by extendRange pass through
 * autoscaleRange, which adds headroom or widens flat data, and on to niceTicks, which places the
 * ticks. For the curve, decimateMinMax folds samples into pixel columns through the same slot
 * mapping that columnOfSlot uses, so both agree on where a sample lies. State lives in the
 * caller's structs: ranges and columns grow from call to call, so columns must be reset before a
 * new fold.
 */
#include "engine/ChartScale.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace rte::chart {

namespace {

// Values beyond this are clamped before any span is taken, so that hi - lo stays finite.
constexpr double kHuge = 1e300;
// Index arithmetic tolerance: 0.3 / 0.1 must count as 3, not 2.9999999999999996.
constexpr double kIndexEps = 1e-9;
constexpr int kMaxDecimals = 12;

double tenPow(int e) {
    // Dividing by an exact power of ten keeps 0.1, 0.01 ... correctly rounded.
    return e >= 0 ? std::pow(10.0, e) : 1.0 / std::pow(10.0, -e);
}

} // namespace

double AxisTicks::at(int i) const {
    // Ticks are whole multiples of step, so a result under a millionth of a step is zero plus
    // rounding noise; left alone it could be labelled "-0.0".
    const double v = first + static_cast<double>(i) * step;
    return std::fabs(v) < step * 1e-6 ? 0.0 : v;
}

void extendRange(DataRange& range, const double* data, int count) {
    if (!data) return;
    double lo = range.min;
    double hi = range.max;
    bool empty = range.empty;
    for (int i = 0; i < count; ++i) {
        const double v = data[i];
        if (!std::isfinite(v)) continue;
        // The first finite value replaces both ends, so the 0.0 defaults of an empty range do not
        // leak in: NaN, 49, 51 gives 49 .. 51, not 0 .. 51.
        if (empty) {
            lo = hi = v;
            empty = false;
        } else {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    range.min = lo;
    range.max = hi;
    range.empty = empty;
}

AxisTicks niceTicks(double lo, double hi, int maxTicks) {
    maxTicks = std::clamp(maxTicks, 2, kMaxTicks);
    if (!std::isfinite(lo) || !std::isfinite(hi)) {
        lo = -1.0;
        hi = 1.0;
    }
    if (lo > hi) std::swap(lo, hi);
    lo = std::clamp(lo, -kHuge, kHuge);
    hi = std::clamp(hi, -kHuge, kHuge);
    // Too narrow to divide into steps at double precision. Equal ends of 50 become 49 .. 51 here,
    // so rough below is above zero and its logarithm finite.
    if (!(hi - lo > 1e-12 * std::max(1.0, std::max(std::fabs(lo), std::fabs(hi))))) {
        const YRange r = autoscaleRange(DataRange{lo, hi, false});
        lo = r.min;
        hi = r.max;
    }

    // maxTicks ticks enclose maxTicks - 1 gaps. For 0 .. 10 with 6 ticks rough is 2 and the search
    // starts at step 1: 11 ticks, too many; step 2 gives 0, 2 ... 10, which fits.
    const double rough = (hi - lo) / (maxTicks - 1);
    int exponent = static_cast<int>(std::floor(std::log10(rough)));
    static constexpr int kMantissas[] = {1, 2, 5};
    int m = 0;
    AxisTicks t;
    // The first step of the 1-2-5 series that keeps the count within maxTicks; rough is a lower
    // bound, so this ends after a few rounds. The bound on rounds only guards against surprises.
    for (int round = 0; round < 64; ++round) {
        const double step = kMantissas[m] * tenPow(exponent);
        const double firstIdx = std::ceil(lo / step - kIndexEps);
        const double lastIdx = std::floor(hi / step + kIndexEps);
        const double count = lastIdx - firstIdx + 1;
        if (count <= maxTicks || round == 63) {
            t.step = step;
            t.first = firstIdx * step;
            t.count = static_cast<int>(std::clamp(count, 0.0, static_cast<double>(kMaxTicks)));
            t.min = lo;
            t.max = hi;
            // A step of 0.05 has exponent -2 and needs 2 decimals; a step of 20 has exponent 1 and
            // needs none.
            t.decimals = std::clamp(-exponent, 0, kMaxDecimals);
            break;
        }
        if (++m == 3) {
            m = 0;
            ++exponent;
        }
    }
    return t;
}

YRange autoscaleRange(const DataRange& data) {
    if (data.empty) return {-1.0, 1.0};
    const double lo = std::clamp(data.min, -kHuge, kHuge);
    const double hi = std::clamp(data.max, -kHuge, kHuge);
    const double magnitude = std::max(std::fabs(lo), std::fabs(hi));
    const double span = hi - lo;
    // 2000 .. 2000.1 counts as flat, since 0.1 is below 2000.1 * 1e-4; it is shown as about 1980
    // .. 2020. A span of 0 .. 10 goes on to -0.5 .. 10.5.
    if (span < 1e-4 * std::max(1.0, magnitude)) {
        const double centre = lo + span / 2;
        const double half = std::max(1.0, std::fabs(centre) * 0.01);
        return {centre - half, centre + half};
    }
    return {lo - span * 0.05, hi + span * 0.05};
}

AxisTicks autoscaleAxis(const DataRange& data, int maxTicks) {
    const YRange r = autoscaleRange(data);
    return niceTicks(r.min, r.max, maxTicks);
}

namespace {

// Slot s goes to column s * num / den.
struct SlotScale {
    std::int64_t num;
    std::int64_t den;
};

// 10 slots on 4 columns give 4 / 10, so slots 0 .. 9 land on 0 0 0 1 1 2 2 2 3 3. 3 slots on 5
// columns give 4 / 2, so they land on 0, 2 and 4. A single slot or column maps to column 0.
SlotScale slotScale(int slotCount, int columns) {
    if (slotCount <= 1 || columns <= 1) return {0, 1};
    if (slotCount >= columns) return {columns, slotCount};
    return {columns - 1, slotCount - 1};
}

} // namespace

int columnOfSlot(int slot, int slotCount, int columns) {
    const SlotScale k = slotScale(slotCount, columns);
    const std::int64_t c =
        static_cast<std::int64_t>(std::clamp(slot, 0, std::max(0, slotCount - 1))) * k.num / k.den;
    return static_cast<int>(std::clamp<std::int64_t>(c, 0, std::max(0, columns - 1)));
}

void resetColumns(ColumnExtent* cols, int columns) {
    if (!cols) return;
    for (int c = 0; c < columns; ++c)
        cols[c] = ColumnExtent{0.0, 0.0, 0.0, 0.0, 0, 0};
}

int decimateMinMax(const double* data, int count, int firstSlot, int slotCount, ColumnExtent* cols,
                   int columns) {
    if (!data || !cols || count <= 0 || columns <= 0 || slotCount <= 0 || firstSlot < 0 ||
        firstSlot >= slotCount)
        return 0;
    count = std::min(count, slotCount - firstSlot);

    // Step through the columns with an integer remainder instead of a division per sample.
    const SlotScale k = slotScale(slotCount, columns);
    const std::int64_t num = k.num;
    const std::int64_t den = k.den;
    // Starting from the exact quotient and remainder of firstSlot is what lets a second piece
    // continue where the first ended, without drift.
    std::int64_t acc = static_cast<std::int64_t>(firstSlot) * num;
    int col = static_cast<int>(acc / den);
    std::int64_t rem = acc % den;

    for (int i = 0; i < count; ++i) {
        ColumnExtent& e = cols[std::min(col, columns - 1)];
        ++e.samples;
        const double v = data[i];
        if (std::isfinite(v)) {
            if (e.finite == 0) {
                e.first = e.min = e.max = v;
            } else {
                e.min = std::min(e.min, v);
                e.max = std::max(e.max, v);
            }
            e.last = v;
            ++e.finite;
        }
        if (i + 1 < count) {
            rem += num;
            // With fewer slots than columns one sample can advance several columns; those passed
            // over stay empty.
            while (rem >= den) {
                rem -= den;
                ++col;
            }
        }
    }
    return std::min(col, columns - 1) + 1;
}

} // namespace rte::chart
