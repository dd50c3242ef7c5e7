// The range chart and list box controls: the program's calls, and the user's actions for tests.
#include "engine/RangeChart.h"

#include "engine/EngineInternal.h"
#include "engine/EngineState.h"
#include "engine/RangeChartWidget.h"
#include "engine/TestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>

namespace rte {
using namespace detail;

namespace {

// A missing control and a control of another kind both give null, so each caller needs one test
// before it answers -1.
RangeChartWidget* ChartOf(int panel, int control) {
    Ctrl* c = FindCtrl(panel, control);
    return c ? c->rangeChart : nullptr;
}

QListWidget* ListOf(int panel, int control) {
    Ctrl* c = FindCtrl(panel, control);
    return c ? c->list : nullptr;
}

QString Utf8(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Changes made by the program raise no event.
struct Programmatic {
    // The mark stands on the list as a dynamic property for as long as the guard lives, so it must
    // be set before the change and the list must outlive the guard. It is a flag and not a count:
    // an inner guard on the same list would lift it while the outer one still runs.
    explicit Programmatic(QListWidget* l) : list(l) { list->setProperty("kx_programmatic", true); }
    ~Programmatic() { list->setProperty("kx_programmatic", false); }
    QListWidget* list;
};

} // namespace

// Replaces the whole lane. A null array is accepted only with count 0, which empties the lane; the
// lane is checked here so that the program gets -1 where the widget would silently return.
int SetRangeChartLane(int panel, int control, int lane, const RangeSpan* spans, int count) {
    RangeChartWidget* ch = ChartOf(panel, control);
    if (!ch || lane < 0 || lane >= ch->lanes() || count < 0 || (count > 0 && !spans)) return -1;
    ch->setSpans(lane, spans, count);
    return 0;
}

// NaN passes through on purpose: the widget takes a limit that is not finite as no limit.
int SetRangeChartLimit(int panel, int control, int lane, double limit) {
    RangeChartWidget* ch = ChartOf(panel, control);
    if (!ch || lane < 0 || lane >= ch->lanes()) return -1;
    ch->setLimit(lane, limit);
    return 0;
}

int SetRangeChartTicks(int panel, int control, const std::vector<RangeTick>& ticks) {
    RangeChartWidget* ch = ChartOf(panel, control);
    if (!ch) return -1;
    ch->setTicks(ticks);
    return 0;
}

int SetRangeChartMarks(int panel, int control, const std::vector<RangeMark>& marks) {
    RangeChartWidget* ch = ChartOf(panel, control);
    if (!ch) return -1;
    ch->setMarks(marks);
    return 0;
}

int SetRangeChartCursor(int panel, int control, double x) {
    RangeChartWidget* ch = ChartOf(panel, control);
    if (!ch) return -1;
    ch->setCursorX(x);
    return 0;
}

// The width is at least 1 even when the window is too narrow for a plot, so the program can divide
// by it.
int GetRangeChartPlotWidth(int panel, int control, int* width) {
    RangeChartWidget* ch = ChartOf(panel, control);
    if (!ch || !width) return -1;
    *width = ch->plotWidth();
    return 0;
}

int InsertListItem(int panel, int control, int index, std::string_view label) {
    QListWidget* l = ListOf(panel, control);
    if (!l) return -1;
    Programmatic quiet(l);
    // An index outside the list appends: with 3 items, -1 and 7 both become 3, and 3 itself is the
    // end already.
    if (index < 0 || index > l->count()) index = l->count();
    l->insertItem(index, Utf8(label));
    return 0;
}

int ClearListCtrl(int panel, int control) {
    QListWidget* l = ListOf(panel, control);
    if (!l) return -1;
    // Clearing can change the current row, so it needs the guard as much as a selection does.
    Programmatic quiet(l);
    l->clear();
    return 0;
}

int GetListItemCount(int panel, int control, int* count) {
    QListWidget* l = ListOf(panel, control);
    if (!l || !count) return -1;
    *count = l->count();
    return 0;
}

int GetListItemLabel(int panel, int control, int index, std::string* label) {
    QListWidget* l = ListOf(panel, control);
    // The index is checked before item() is called, since that returns null for a row that does
    // not exist and the result is dereferenced at once.
    if (!l || !label || index < 0 || index >= l->count()) return -1;
    *label = l->item(index)->text().toStdString();
    return 0;
}

int GetCtrlIndex(int panel, int control, int* index) {
    QListWidget* l = ListOf(panel, control);
    if (!l || !index) return -1;
    *index = l->currentRow();
    return 0;
}

int SetCtrlIndex(int panel, int control, int index) {
    QListWidget* l = ListOf(panel, control);
    // -1 is let through and leaves no row current. The guard starts after the checks, so a refused
    // call never touches the list.
    if (!l || index < -1 || index >= l->count()) return -1;
    Programmatic quiet(l);
    l->setCurrentRow(index);
    // There is no item to scroll to when the selection is cleared.
    if (index >= 0) l->scrollToItem(l->item(index));
    return 0;
}

} // namespace rte

namespace rte::testing {
using namespace rte::detail;

namespace {

// sendEvent hands an event straight to the widget, even one that is hidden, so whether a user
// could reach the chart has to be tested here.
RangeChartWidget* ReachableChart(int panel, int control) {
    Ctrl* c = FindCtrl(panel, control);
    if (!c || !c->rangeChart || !c->widget->isVisible() || !c->widget->isEnabled()) return nullptr;
    return c->rangeChart;
}

// Turns a fraction of the plot's width into widget coordinates: with the plot's left edge at 66
// and a width of 400, 0.25 gives x = 166. A negative lane means half way down the whole plot;
// fractions outside 0 to 1 give points beside it.
QPointF PlotPoint(RangeChartWidget* ch, double at, int lane) {
    const QRect plot = ch->plotRect();
    const QRect r = lane >= 0 ? ch->laneRect(lane) : plot;
    return QPointF(plot.left() + at * ch->plotWidth(), r.center().y());
}

// `b` is the button whose state changes and `held` the buttons down after the event. A move
// therefore passes NoButton for `b`, and a release passes NoButton for `held`.
void SendMouse(QWidget* w, QEvent::Type type, Qt::MouseButton b, QPointF at, Qt::MouseButtons held) {
    QMouseEvent e(type, at, w->mapToGlobal(at), b, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

} // namespace

int UserWheel(int panel, int control, double at, int steps) {
    RangeChartWidget* ch = ReachableChart(panel, control);
    if (!ch) return -1;
    const QPointF pos = PlotPoint(ch, at, -1);
    // Qt counts 120 units of angle to a wheel notch, and the chart divides by the same 120, so
    // `steps` arrives unchanged; negative steps zoom out.
    QWheelEvent e(pos, ch->mapToGlobal(pos), QPoint(), QPoint(0, 120 * steps), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(ch, &e);
    ProcessPending();
    return 0;
}

int UserDragRange(int panel, int control, double from, double to) {
    RangeChartWidget* ch = ReachableChart(panel, control);
    if (!ch) return -1;
    const QPointF a = PlotPoint(ch, from, -1), b = PlotPoint(ch, to, -1);
    SendMouse(ch, QEvent::MouseButtonPress, Qt::LeftButton, a, Qt::LeftButton);
    // The chart measures a drag in its move events, so a press and a release alone would count as
    // a click. With both ends less than 4 pixels apart it is still a click.
    SendMouse(ch, QEvent::MouseMove, Qt::NoButton, (a + b) / 2, Qt::LeftButton);
    SendMouse(ch, QEvent::MouseMove, Qt::NoButton, b, Qt::LeftButton);
    SendMouse(ch, QEvent::MouseButtonRelease, Qt::LeftButton, b, Qt::NoButton);
    ProcessPending();
    return 0;
}

int UserPan(int panel, int control, double by) {
    RangeChartWidget* ch = ReachableChart(panel, control);
    if (!ch) return -1;
    // The start leaves room for the pointer to travel inside the plot: by = 0.5 goes from 0.2 to
    // 0.7, by = -0.5 from 0.8 to 0.3.
    const double start = by >= 0 ? 0.2 : 0.8;
    const QPointF a = PlotPoint(ch, start, -1), b = PlotPoint(ch, start + by, -1);
    SendMouse(ch, QEvent::MouseButtonPress, Qt::RightButton, a, Qt::RightButton);
    SendMouse(ch, QEvent::MouseMove, Qt::NoButton, b, Qt::RightButton);
    SendMouse(ch, QEvent::MouseButtonRelease, Qt::RightButton, b, Qt::NoButton);
    ProcessPending();
    return 0;
}

int UserPointAt(int panel, int control, double at, int lane) {
    RangeChartWidget* ch = ReachableChart(panel, control);
    if (!ch) return -1;
    // No button is held, so the chart takes this as hovering and not as part of a drag.
    SendMouse(ch, QEvent::MouseMove, Qt::NoButton, PlotPoint(ch, at, lane), Qt::NoButton);
    ProcessPending();
    return 0;
}

int UserKey(int panel, int control, std::string_view key) {
    RangeChartWidget* ch = ReachableChart(panel, control);
    if (!ch) return -1;
    static const std::pair<std::string_view, int> kKeys[] = {
        {"+", Qt::Key_Plus},          {"-", Qt::Key_Minus},   {"Left", Qt::Key_Left},
        {"Right", Qt::Key_Right},     {"Home", Qt::Key_Home}, {"PgUp", Qt::Key_PageUp},
        {"PgDown", Qt::Key_PageDown}, {"Up", Qt::Key_Up},     {"Down", Qt::Key_Down}};
    // 0 stands for a name not found in the table; none of the listed keys has that code.
    int code = 0;
    for (const auto& [name, k] : kKeys)
        if (name == key) code = k;
    if (code == 0) return -1;
    ch->setFocus(Qt::OtherFocusReason);
    // The event carries no modifiers, so the wider steps the chart makes with Shift are not
    // reached from here. Its text is the key's name, which does no harm because the chart looks
    // only at the key code.
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier,
                    QString::fromUtf8(key.data(), qsizetype(key.size())));
    QApplication::sendEvent(ch, &press);
    ProcessPending();
    return 0;
}

int UserSelectListItem(int panel, int control, int index) {
    Ctrl* c = FindCtrl(panel, control);
    if (!c || !c->list || !c->widget->isVisible() || index < 0 || index >= c->list->count()) return -1;
    QListWidget* l = c->list;
    // Scrolling comes first: the rectangle is taken from the item's present place, and for a row
    // out of view its centre would lie outside the viewport.
    l->scrollToItem(l->item(index));
    const QRect r = l->visualItemRect(l->item(index));
    // visualItemRect is in the viewport's coordinates and the list's mouse events arrive there, so
    // the click goes to the viewport and not to the list itself.
    QWidget* vp = l->viewport();
    SendMouse(vp, QEvent::MouseButtonPress, Qt::LeftButton, r.center(), Qt::LeftButton);
    SendMouse(vp, QEvent::MouseButtonRelease, Qt::LeftButton, r.center(), Qt::NoButton);
    ProcessPending();
    return 0;
}

RangeChartTimes GetRangeChartTimes(int panel, int control) {
    Ctrl* c = FindCtrl(panel, control);
    // A hidden or disabled chart still reports its times. Without a chart the answer is the
    // struct's defaults: 0 paints and -1 for both times.
    if (!c || !c->rangeChart) return {};
    return {c->rangeChart->paintCount(), c->rangeChart->lastPaintMs(), c->rangeChart->inputToPaintMs()};
}

} // namespace rte::testing
