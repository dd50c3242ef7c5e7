// The maths of a review's chart, apart from any painting: which readings a view shows, which of
// them fall into which pixel column, which level of the pyramid serves a column, where a reading
// lies on the axis, how a zoom or pan request moves the view, and the ticks of the axis. The chart
// control draws what this computes. Plain computation.
#pragma once

#include "review/Pyramid.h"

#include <cstdint>
#include <vector>

namespace review {

// The readings in view: [first, last), as real numbers so that zooming and panning move smoothly;
// reading k (counted from 0) spans [k, k + 1) of the axis.
struct ViewRange {
    double first = 0.0;
    double last = 0.0;
    double Width() const { return last - first; }
    bool operator==(const ViewRange&) const = default;
};

// The fewest readings a view shows, however far it is zoomed in.
inline constexpr double kMinViewReadings = 8.0;

// The whole run of `count` readings (at least kMinViewReadings wide, so that a short run is not
// stretched over the whole width).
ViewRange WholeRun(std::uint64_t count);

// The view the user asked for: from `from` to `to` as fractions of the present view's width (0 its
// left edge, 1 its right; beyond them to zoom out or pan), kept inside the run and at least
// kMinViewReadings wide.
ViewRange Requested(const ViewRange& now, double from, double to, std::uint64_t count);

// The view moved by `fraction` of its width (negative: to the left), inside the run.
ViewRange Panned(const ViewRange& now, double fraction, std::uint64_t count);

// A view `factor` times as wide (< 1 zooms in) around the fraction `at` of its width.
ViewRange Zoomed(const ViewRange& now, double factor, double at, std::uint64_t count);

// A piece of a chart line: the pixels [x0, x1) from the plot's left edge and the value's range
// over them.
struct Span {
    double x0, x1;
    double min, max;
};

// Readings per pixel column.
inline double ReadingsPerColumn(const ViewRange& v, int width) {
    return width > 0 ? v.Width() / width : 0.0;
}

// Whether the view is narrow enough that its readings are shown one by one (from their lines),
// not from the pyramid.
bool ShowsSingleReadings(const ViewRange& v, int width);

// The readings a view shows one by one: [*from, *to) of `count`.
void ReadingsInView(const ViewRange& v, std::uint64_t count, std::uint64_t* from, std::uint64_t* to);

// The column c (0 .. width-1) of a view takes readings [ColumnStart(c), ColumnStart(c + 1)): the
// columns share the readings out, each reading in exactly one column.
std::uint64_t ColumnStart(const ViewRange& v, int width, int column, std::uint64_t count);

// One span per pixel column of `series` from the pyramid, for a view of at least Pyramid::kBase
// readings per column: every block whose first reading lies in a column counts in that column (the
// first column also takes the block the view starts in), so every reading's value is in exactly
// one column, at most a block from its place. Empty columns are left out. Returns the spans.
std::vector<Span> PyramidSpans(const Pyramid& p, const ViewRange& v, int width, int series);

// One span per reading of `series`, for a view of single readings: `values` holds kSeries values for
// each of `readings` readings, from reading `firstReading` on. Readings without the value are left
// out. Where readings are narrower than a pixel, one span per pixel column instead (x0 the column,
// x1 the next), from the smallest to the largest value of the readings that start in it.
std::vector<Span> ReadingSpans(const ViewRange& v, int width, std::uint64_t firstReading,
                               const double* values, std::size_t readings, int series);

// The x of the middle of reading r (fractional readings allowed) from the plot's left edge.
double PixelOf(const ViewRange& v, int width, double reading);
// The reading under pixel x: the one whose span holds it.
std::int64_t ReadingAt(const ViewRange& v, int width, double x, std::uint64_t count);

// Reading numbers for the ticks of the axis: round numbers (1, 2 or 5 times a power of ten
// apart), at most `maxTicks` of them, inside the view. Readings are counted from 1 here, as users
// count them: tick n stands at the middle of reading n (index n - 1).
std::vector<std::uint64_t> TickReadings(const ViewRange& v, int maxTicks);

} // namespace review
