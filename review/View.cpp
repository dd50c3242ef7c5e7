/*
 * Turns view requests into ranges of readings, and ranges into pixel spans and ticks, without
 * keeping any state. Panned and Zoomed only restate their request as fractions for Requested,
 * which ends in Clamped, so the limits of a view are kept in one place. For drawing, PyramidSpans
 * takes its column borders from ColumnStart, while ReadingSpans places single readings by their
 * own pixel position.
 */
#include "review/View.h"

#include <algorithm>
#include <cmath>

namespace review {

namespace {

// The width is settled first and the start then moved to fit, so a pan past an edge keeps its
// width: 80 to 120 of 100 readings becomes 60 to 100. `total` is never below kMinViewReadings,
// which keeps both clamps' bounds in order.
ViewRange Clamped(double first, double last, std::uint64_t count) {
    const double total = std::max(double(count), kMinViewReadings);
    double width = std::clamp(last - first, kMinViewReadings, total);
    first = std::clamp(first, 0.0, total - width);
    return {first, first + width};
}

} // namespace

ViewRange WholeRun(std::uint64_t count) {
    return {0.0, std::max(double(count), kMinViewReadings)};
}

ViewRange Requested(const ViewRange& now, double from, double to, std::uint64_t count) {
    if (!std::isfinite(from) || !std::isfinite(to)) return now;
    if (to < from) std::swap(from, to);
    const double w = now.Width();
    double first = now.first + from * w, last = now.first + to * w;
    // Too narrow: widened around its middle.
    if (last - first < kMinViewReadings) {
        // From 50 to 52, the middle 51 gives 47 to 55.
        const double mid = (first + last) / 2;
        first = mid - kMinViewReadings / 2;
        last = mid + kMinViewReadings / 2;
    }
    return Clamped(first, last, count);
}

ViewRange Panned(const ViewRange& now, double fraction, std::uint64_t count) {
    return Requested(now, fraction, 1.0 + fraction, count);
}

ViewRange Zoomed(const ViewRange& now, double factor, double at, std::uint64_t count) {
    if (!(factor > 0)) return now;
    // Keeps the reading at fraction `at` where it is on the screen. With 0 to 100 in view, factor
    // 0.5 and `at` 0.25, the new view is 12.5 to 62.5, and reading 25 is again a quarter of the
    // way in.
    return Requested(now, at - at * factor, at + (1.0 - at) * factor, count);
}

bool ShowsSingleReadings(const ViewRange& v, int width) {
    return ReadingsPerColumn(v, width) < double(Pyramid::kBase);
}

void ReadingsInView(const ViewRange& v, std::uint64_t count, std::uint64_t* from, std::uint64_t* to) {
    // Rounded outwards, so readings cut by either edge are included: 2.3 to 9.1 gives [2, 10).
    // Negative values are raised to 0 before the cast, which is undefined for them.
    const double f = std::max(0.0, std::floor(v.first));
    const double t = std::max(0.0, std::ceil(v.last));
    *from = std::min<std::uint64_t>(std::uint64_t(f), count);
    *to = std::min<std::uint64_t>(std::uint64_t(t), count);
}

std::uint64_t ColumnStart(const ViewRange& v, int width, int column, std::uint64_t count) {
    // One column's end is computed as the next one's start, so no reading is lost or shared
    // between them. A view of 0.5 to 10.5 over 4 columns has the borders 0, 3, 5, 8 and 11.
    if (width <= 0) return 0;
    // The last column ends after the last reading that shows at all.
    const double r =
        column >= width ? std::ceil(v.last) : std::floor(v.first + double(column) * v.Width() / width);
    return std::min<std::uint64_t>(std::uint64_t(std::max(0.0, r)), count);
}

std::vector<Span> PyramidSpans(const Pyramid& p, const ViewRange& v, int width, int series) {
    std::vector<Span> spans;
    if (width <= 0) return spans;
    const std::uint64_t count = p.Count();
    const int level = p.LevelFor(ReadingsPerColumn(v, width));
    if (level < 0) return spans;
    spans.reserve(std::size_t(width));
    const std::uint64_t size = Pyramid::BlockSize(level);
    // Rounded down to a block border below: with blocks of 64, a view from reading 100 starts at
    // 64, or the block cut by the left edge would fall into no column.
    std::uint64_t start = ColumnStart(v, width, 0, count);
    // The block the view starts in belongs to the first column.
    start = start / size * size;
    for (int c = 0; c < width; ++c) {
        const std::uint64_t end = ColumnStart(v, width, c + 1, count);
        const MinMax m = p.Range(level, start, end, series);
        start = std::max(start, end);
        if (m.Empty()) continue;
        spans.push_back({double(c), double(c + 1), double(m.min), double(m.max)});
    }
    return spans;
}

std::vector<Span> ReadingSpans(const ViewRange& v, int width, std::uint64_t firstReading,
                               const double* values, std::size_t readings, int series) {
    std::vector<Span> spans;
    if (width <= 0 || v.Width() <= 0) return spans;
    const double scale = width / v.Width();
    const std::size_t n = readings;
    // Readings narrower than a pixel share their pixel column's span (its smallest and largest
    // value): the chart gets no more spans than it has columns to draw.
    const bool perColumn = scale < 1.0;
    spans.reserve(perColumn ? std::size_t(width) : n);
    for (std::size_t i = 0; i < n; ++i) {
        const double value = values[i * kSeries + std::size_t(series)];
        if (!std::isfinite(value)) continue;
        const double r = double(firstReading + i);
        const double x0 = (r - v.first) * scale, x1 = (r + 1 - v.first) * scale;
        if (x1 < 0 || x0 > width) continue;
        if (!perColumn) {
            spans.push_back({x0, x1, value, value});
            continue;
        }
        // A reading cut by the left edge has a negative x0 and goes to column 0; one starting
        // exactly at `width` goes to the last column.
        const double column = std::clamp(std::floor(x0), 0.0, double(width - 1));
        // Looking at the last span is enough because readings come in ascending order. At half a
        // pixel each, from a view starting at 0, readings 6 and 7 both land in column 3.
        if (!spans.empty() && spans.back().x0 == column) {
            spans.back().min = std::min(spans.back().min, value);
            spans.back().max = std::max(spans.back().max, value);
        } else {
            spans.push_back({column, column + 1, value, value});
        }
    }
    return spans;
}

double PixelOf(const ViewRange& v, int width, double reading) {
    if (v.Width() <= 0) return 0.0;
    return (reading + 0.5 - v.first) * width / v.Width();
}

std::int64_t ReadingAt(const ViewRange& v, int width, double x, std::uint64_t count) {
    if (width <= 0 || count == 0) return -1;
    const double r = std::floor(v.first + x * v.Width() / width);
    if (r < 0 || r >= double(count)) return -1;
    return std::int64_t(r);
}

std::vector<std::uint64_t> TickReadings(const ViewRange& v, int maxTicks) {
    std::vector<std::uint64_t> ticks;
    if (maxTicks < 1 || v.Width() <= 0) return ticks;
    // Readings counted from 1: reading n's middle is at n - 0.5 on the axis.
    const double lo = v.first + 0.5, hi = v.last + 0.5;
    const double raw = (hi - lo) / maxTicks;
    // Tries 1, 2, 5, 10, 20 and so on until the step is at least `raw`. For readings 1 to 100 and
    // 5 ticks, `raw` is 20, so the ticks are 20, 40, 60, 80 and 100.
    double step = 1.0;
    while (step < raw) {
        if (step * 2 >= raw) {
            step *= 2;
            break;
        }
        if (step * 5 >= raw) {
            step *= 5;
            break;
        }
        step *= 10;
    }
    for (double t = std::ceil(std::max(1.0, lo) / step) * step;
         t < hi && ticks.size() < std::size_t(maxTicks) + 1; t += step)
        ticks.push_back(std::uint64_t(t));
    return ticks;
}

} // namespace review
