// Strip chart maths: axis ticks, autoscaling and per-column decimation.
//
// Pure functions over plain structs, kept out of the paint code so that they can be tested without
// a window. Nothing here allocates: results are small structs or go into buffers the caller owns.
#pragma once

namespace rte::chart {

// The most ticks an axis ever gets, whatever the height of the chart.
constexpr int kMaxTicks = 11;

// A value axis: the range mapped onto the plot (min at the bottom, max at the top) and its ticks.
// The ticks are `first`, `first + step`, ... (`count` of them), all inside [min, max]; `decimals`
// is the number of fractional digits that shows every tick exactly.
struct AxisTicks {
    double min = -1.0;
    double max = 1.0;
    double step = 0.5;
    double first = -1.0;
    int count = 5;
    int decimals = 1;

    // Tick i (0 .. count-1), with the rounding noise of first + i * step taken out near zero.
    double at(int i) const;
    bool operator==(const AxisTicks&) const = default;
};

// The finite samples' extent; empty until a finite sample is seen.
struct DataRange {
    double min = 0.0;
    double max = 0.0;
    bool empty = true;
};

// Widens `range` by the finite values of data[0 .. count-1]; NaN and infinities are ignored
// (a reading that could not be computed must not flatten the rest of the chart).
void extendRange(DataRange& range, const double* data, int count);

// The axis [lo, hi] with ticks inside it, at a step of 1, 2 or 5 times a power of ten: the
// smallest such step that gives at most maxTicks ticks (maxTicks is clamped to 2 .. kMaxTicks).
// lo > hi is swapped; a non-finite range becomes -1 .. 1 and an empty one gets the flat-data span
// of autoscaleRange, so that the axis is always readable.
AxisTicks niceTicks(double lo, double hi, int maxTicks);

// The range autoscaling shows for `data`:
// - no finite sample: -1 .. 1;
// - (nearly) flat data, a span below 1e-4 of the values' magnitude (at least 1e-4): centred on
//   the data, +-1 or +-1 % of the value, whichever is wider (0 gives -1 .. 1, 50 gives 49 .. 51),
//   so that noise in the last digits does not fill the chart;
// - otherwise the data plus 5 % headroom on each side.
struct YRange {
    double min;
    double max;
};
YRange autoscaleRange(const DataRange& data);

// autoscaleRange followed by niceTicks.
AxisTicks autoscaleAxis(const DataRange& data, int maxTicks);

// Per-pixel-column extent of the samples that fall into one column of the plot.
// `samples` counts every sample mapped there, `finite` only those that can be drawn; first/last
// are the first and last finite samples in order, min/max their extremes. Drawing
// first -> min/max -> last at each column and joining columns gives the same pixels as the full
// polyline, at a cost that depends on the width, not on the number of samples.
struct ColumnExtent {
    double first;
    double min;
    double max;
    double last;
    int samples;
    int finite;
};

// The column of sample slot `slot` when `slotCount` slots span `columns` columns. With at least
// as many slots as columns each column takes an even share (slot * columns / slotCount); with
// fewer, the slots spread over the whole width, the first on the first column and the last on
// the last. Clamped to 0 .. columns-1.
int columnOfSlot(int slot, int slotCount, int columns);

// Empties cols[0 .. columns-1].
void resetColumns(ColumnExtent* cols, int columns);

// Folds data[0 .. count-1], which occupy slots firstSlot .. firstSlot+count-1 of `slotCount`,
// into cols[0 .. columns-1] (min/max decimation, columns as columnOfSlot). Calls may be chained
// over consecutive pieces of one series, e.g. the two halves of a ring buffer; the result equals
// a single call. Samples beyond the last slot are ignored. Returns the number of columns in use
// so far (one past the last column touched), 0 if nothing was folded.
int decimateMinMax(const double* data, int count, int firstSlot, int slotCount, ColumnExtent* cols,
                   int columns);

} // namespace rte::chart
