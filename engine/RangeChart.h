// The range chart control (kind=rangechart in a panel file): lanes stacked one above the other on a
// shared horizontal axis, each drawn from spans the program computes (the range of a value over some
// pixels: one span per pixel column when zoomed out, one per reading when zoomed in), with its own
// value axis, an optional limit line, marks across all lanes, a cursor and axis ticks the program
// labels. The chart knows nothing of what it shows: zooming and panning (wheel, dragging a range,
// dragging with the right button or Shift, keys) and the pointer reach the program as events, and
// the program hands the chart new spans. Like Engine.h this header includes no Qt header.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rte {

// Events of a range chart, to its control callback.
// The user asked to see another part of the axis: from eventData1 to eventData2, in millionths of
// the plot's width as it is now (0 .. 1000000 is the present view; beyond it zooms out or pans).
inline constexpr int EVENT_RANGE_REQUEST = 40;
// The user asked for the whole range (Home, or a double click).
inline constexpr int EVENT_RANGE_RESET = 41;
// The pointer is over pixel eventData1 of the plot (from its left edge), in lane eventData2; -1 when
// it has left the chart.
inline constexpr int EVENT_RANGE_HOVER = 42;
// The plot's width in pixels changed: its spans must be computed again.
inline constexpr int EVENT_RANGE_RESIZE = 43;
// A click (without dragging) at pixel eventData1 of the plot.
inline constexpr int EVENT_RANGE_CLICK = 44;

// A piece of a lane's line: pixels [x0, x1) from the plot's left edge, the value from min to max.
struct RangeSpan {
    double x0 = 0, x1 = 0;
    double min = 0, max = 0;
};
// A label under the axis at pixel x ("\n" starts a second line).
struct RangeTick {
    double x = 0;
    std::string label;
};
// A mark across all lanes: a line at x0, or a shaded band from x0 to x1 when x1 > x0 + 1; its label
// (short) stands above the top lane.
struct RangeMark {
    double x0 = 0, x1 = 0;
    std::string label;
    int color = 0xE07000;
};

// Lanes are numbered from 0. Texts are UTF-8. The lane's label and colour are set with
// SetTraceAttribute (lane + 1 as the trace), as for a strip chart.
int SetRangeChartLane(int panel, int control, int lane, const RangeSpan* spans, int count);
// A limit line across the lane (NaN: none); spans above it are drawn in red.
int SetRangeChartLimit(int panel, int control, int lane, double limit);
int SetRangeChartTicks(int panel, int control, const std::vector<RangeTick>& ticks);
int SetRangeChartMarks(int panel, int control, const std::vector<RangeMark>& marks);
// The cursor line at pixel x (NaN: none).
int SetRangeChartCursor(int panel, int control, double x);
// The width of the plot in pixels: the columns the program computes spans for.
int GetRangeChartPlotWidth(int panel, int control, int* width);

// List boxes (kind=listbox): lines of text (UTF-8), one of them current. The user's choice of a line
// (a click, the arrow keys, Enter) reaches the control callback as EVENT_COMMIT with the line's index
// in eventData1.
int InsertListItem(int panel, int control, int index, std::string_view label); // index -1: at the end
int ClearListCtrl(int panel, int control);
int GetListItemCount(int panel, int control, int* count);
int GetListItemLabel(int panel, int control, int index, std::string* label);
int GetCtrlIndex(int panel, int control, int* index); // -1: none
int SetCtrlIndex(int panel, int control, int index);  // shown, without an event

} // namespace rte

namespace rte::testing {

// The user's actions on a range chart, through its widget: the wheel turned `steps` notches (up:
// zoom in) with the pointer at `at` of the plot's width; a range dragged from `from` to `to`; the
// plot dragged with the right button by `by` of its width; the pointer resting at `at`; a key
// ("+", "-", "Left", "Right", "Home", "PgUp", "PgDown").
int UserWheel(int panel, int control, double at, int steps);
int UserDragRange(int panel, int control, double from, double to);
int UserPan(int panel, int control, double by);
int UserPointAt(int panel, int control, double at, int lane);
int UserKey(int panel, int control, std::string_view key);
// The user picks line `index` of a list box.
int UserSelectListItem(int panel, int control, int index);

// What a range chart has painted: how often, and how long its last paint took and how long from the
// last user input to the end of the paint that showed it (milliseconds, -1 before any).
struct RangeChartTimes {
    unsigned long long paints = 0;
    double lastPaintMs = -1;
    double inputToPaintMs = -1;
};
RangeChartTimes GetRangeChartTimes(int panel, int control);

} // namespace rte::testing
