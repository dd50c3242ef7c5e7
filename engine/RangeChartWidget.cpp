/*
 * Paints stacked lanes of precomputed spans and turns mouse, wheel and key input into events. The
 * setters store what they are given and schedule a repaint; paintEvent then works out layout and
 * value axes anew from that state. Input never moves the view by itself: request() sends the
 * wanted part of the axis to the sink, and the picture changes when new spans, ticks and marks are
 * set. plotRect() is the common base of painting and hit testing, so both agree on where a pixel
 * lies. An input's time is kept until the next paint ends, which gives the delay the user sees.
 */
#include "engine/RangeChartWidget.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace rte::detail {

namespace {

// The column left of the plot that holds the value labels; plotRect starts the plot at this x.
constexpr int kAxisWidth = 66;
constexpr int kRightMargin = 10;
constexpr int kLaneGap = 8;
constexpr int kTickLength = 4;
// The wheel zooms by this factor per notch; the keys by halves and doubles.
constexpr double kWheelFactor = 0.8;
// A drag shorter than this is a click.
constexpr int kDragPixels = 4;

const QColor kPlotColor(0xFF, 0xFF, 0xFF);
const QColor kBorderColor(0x90, 0x90, 0x90);
const QColor kGridColor(0xE2, 0xE2, 0xE2);
const QColor kTextColor(0x30, 0x30, 0x30);
const QColor kLimitColor(0xE0, 0x20, 0x20);
const QColor kSelectColor(0x1F, 0x4E, 0x9C, 0x38);

// From ten million on, six significant digits keep the label short: 12345678 becomes 1.23457e+07.
QString TickText(double v, int decimals) {
    if (std::fabs(v) >= 1e7) return QString::number(v, 'g', 6);
    return QString::number(v, 'f', decimals);
}

} // namespace

// The lane count is forced into 1 to kMaxLanes, so there is at least one lane whatever the caller
// passes.
RangeChartWidget::RangeChartWidget(QWidget* parent, int lanes)
    : QWidget(parent), lanes_(std::size_t(std::clamp(lanes, 1, kMaxLanes))) {
    static const QColor kDefault[] = {QColor(0x1F, 0x4E, 0x9C), QColor(0xE0, 0x60, 0x00),
                                      QColor(0x1E, 0x8C, 0x28), QColor(0xA0, 0x28, 0x9A)};
    for (std::size_t i = 0; i < lanes_.size(); ++i) {
        // The four colours repeat, so lane 4 starts with the colour of lane 0.
        lanes_[i].color = kDefault[i % 4];
        lanes_[i].pen = QPen(lanes_[i].color, 0);
    }
    QFont f = font();
    f.setPointSizeF(8.0);
    setFont(f);
    font_ = f;
    // The layout is computed from this stored height, so a change of font_ must measure it again
    // or labels and lanes would no longer fit each other.
    fontHeight_ = QFontMetrics(font_).height();
    gridPen_ = QPen(kGridColor, 0);
    textPen_ = QPen(kTextColor, 0);
    limitPen_ = QPen(kLimitColor, 1, Qt::DashLine);
    cursorPen_ = QPen(QColor(0x20, 0x20, 0x20), 1, Qt::DotLine);
    redPen_ = QPen(kLimitColor, 0);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt sends moves only while a button is held and hovering would go
    // unnoticed.
    setMouseTracking(true);
    // Qt then no longer clears the background, which obliges paintEvent to fill the whole widget
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // noteInput and paintEvent read this clock, so it has to run before the first event.
    clock_.start();
}

void RangeChartWidget::setLaneLabel(int lane, const QString& label) {
    if (lane < 0 || lane >= lanes()) return;
    lanes_[std::size_t(lane)].label = label;
    update();
}

void RangeChartWidget::setLaneColor(int lane, const QColor& color) {
    if (lane < 0 || lane >= lanes() || !color.isValid()) return;
    Lane& l = lanes_[std::size_t(lane)];
    l.color = color;
    // The pen is kept beside the colour: lines use the pen, while dots and the label use the
    // colour, so both must change together.
    l.pen = QPen(color, 0);
    update();
}

void RangeChartWidget::setLaneVisible(int lane, bool visible) {
    if (lane < 0 || lane >= lanes()) return;
    const int before = plotWidth();
    lanes_[std::size_t(lane)].visible = visible;
    (void)before;
    update();
}

void RangeChartWidget::setSpans(int lane, const RangeSpan* spans, int count) {
    if (lane < 0 || lane >= lanes()) return;
    std::vector<RangeSpan>& s = lanes_[std::size_t(lane)].spans;
    // The spans are copied, so the caller's array may go away after the call. A count of 0 or less
    // empties the lane.
    s.assign(spans, spans + std::max(0, count));
    update();
}

void RangeChartWidget::setLimit(int lane, double limit) {
    if (lane < 0 || lane >= lanes()) return;
    Lane& l = lanes_[std::size_t(lane)];
    // An infinite limit counts as none, just like NaN; painting relies on hasLimit before it uses
    // the value.
    l.hasLimit = std::isfinite(limit);
    l.limit = limit;
    update();
}

void RangeChartWidget::setTicks(const std::vector<RangeTick>& ticks) {
    ticks_ = ticks;
    update();
}

void RangeChartWidget::setMarks(const std::vector<RangeMark>& marks) {
    marks_ = marks;
    update();
}

void RangeChartWidget::setCursorX(double x) {
    const bool has = std::isfinite(x);
    // NaN never equals itself, so two calls without a cursor are recognised by the flag alone; x
    // is compared only when both have a value. This spares a repaint when the cursor does not
    // move.
    if (has == hasCursor_ && (!has || x == cursor_)) return;
    hasCursor_ = has;
    cursor_ = x;
    update();
}

// ---------------------------------------------------------------------------------------------
// Layout

QRect RangeChartWidget::plotRect() const {
    // One text line above the plot is for mark labels, two below for tick labels. With a font
    // height of 12 and a widget height of 300 the plot runs from y = 18 to 265, both included, so
    // it is 248 high. In a very low widget the bottom stays below the top.
    const int top = fontHeight_ + 6;
    const int bottom = height() - 1 - (2 * fontHeight_ + kTickLength + 6);
    return QRect(QPoint(kAxisWidth, top), QPoint(width() - 1 - kRightMargin, std::max(top + 1, bottom)));
}

int RangeChartWidget::plotWidth() const {
    // In a widget narrower than the margins the rectangle's width is zero or negative; callers
    // divide by this result, so it never falls below 1.
    return std::max(1, plotRect().width());
}

int RangeChartWidget::visibleLanes() const {
    int n = 0;
    for (const Lane& l : lanes_)
        n += l.visible ? 1 : 0;
    return n;
}

QRect RangeChartWidget::laneRect(int lane) const {
    const QRect plot = plotRect();
    // Shares the height among the visible lanes; the minimum of 1 avoids a division by zero when
    // all are hidden. A plot 248 high with three lanes gives (248 - 16) / 3 = 77 each, 85 apart. A
    // hidden lane gets the place of the next visible one, so painting and hovering test `visible`
    // first.
    const int n = std::max(1, visibleLanes());
    int k = 0;
    for (int i = 0; i < lane && i < lanes(); ++i)
        k += lanes_[std::size_t(i)].visible ? 1 : 0;
    const int h = (plot.height() - (n - 1) * kLaneGap) / n;
    return QRect(plot.left(), plot.top() + k * (h + kLaneGap), plot.width(), std::max(1, h));
}

double RangeChartWidget::plotX(const QPointF& pos) const {
    return pos.x() - plotRect().left();
}

// ---------------------------------------------------------------------------------------------
// Painting

void RangeChartWidget::paintLane(QPainter& p, Lane& lane, const QRect& r) {
    // The value axis: the spans' range and the limit, with a little room.
    chart::DataRange range;
    // The axis is scaled anew at each paint from the spans now in the lane, so it follows the view
    // when the user zooms.
    for (const RangeSpan& s : lane.spans) {
        const double v[2] = {s.min, s.max};
        chart::extendRange(range, v, 2);
    }
    // The limit widens an axis that has data but does not make one: a lane without spans is not
    // scaled to its limit alone.
    if (lane.hasLimit && !range.empty) chart::extendRange(range, &lane.limit, 1);
    // Allows one tick per two text heights, so labels do not crowd: a lane 77 high with a font
    // height of 12 gives 1 + 77 / 24 = 4.
    const int maxTicks = std::max(2, 1 + r.height() / std::max(1, 2 * fontHeight_));
    lane.axis = chart::autoscaleAxis(range, maxTicks);
    const chart::AxisTicks& ax = lane.axis;
    const double span = ax.max - ax.min;
    // r.bottom() is the last row inside the lane, hence height - 1: the axis maximum lands exactly
    // on the top row. An axis without extent gets scale 0, which puts everything on the bottom
    // row.
    const double scale = span > 0 ? (r.height() - 1) / span : 0.0;
    const double bottom = r.bottom(), top = r.top();
    auto yOf = [&](double v) { return std::clamp(bottom - (v - ax.min) * scale, top, bottom); };

    // The border is a fill one pixel larger on each side; the plot colour laid over it leaves just
    // the frame.
    p.fillRect(r.adjusted(-1, -1, 1, 1), kBorderColor);
    p.fillRect(r, kPlotColor);
    p.setPen(gridPen_);
    for (int i = 0; i < ax.count; ++i) {
        const double y = yOf(ax.at(i));
        p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
    }
    p.setPen(textPen_);
    for (int i = 0; i < ax.count; ++i) {
        const double y = yOf(ax.at(i));
        p.drawLine(QPointF(r.left() - kTickLength - 1, y), QPointF(r.left() - 2, y));
        p.drawText(QRectF(0, y - fontHeight_ / 2.0, r.left() - kTickLength - 3, fontHeight_),
                   Qt::AlignRight | Qt::AlignVCenter, TickText(ax.at(i), ax.decimals));
    }

    // The marks behind the line.
    p.save();
    // Spans and marks may reach past the plot, and the clip cuts them off. The restore at the end
    // also brings back pen, brush and antialiasing.
    p.setClipRect(r);
    for (const RangeMark& m : marks_) {
        // fromRgb ignores the alpha byte, so a plain 0xE07000 does not come out transparent; the
        // alpha is set below.
        QColor c = QColor::fromRgb(QRgb(m.color));
        if (m.x1 > m.x0 + 1) {
            c.setAlpha(0x50);
            p.fillRect(QRectF(r.left() + m.x0, top, m.x1 - m.x0, r.height()), c);
        } else {
            c.setAlpha(0xB0);
            p.setPen(QPen(c, 1));
            p.drawLine(QPointF(r.left() + m.x0 + 0.5, top), QPointF(r.left() + m.x0 + 0.5, bottom));
        }
    }

    // The line: a bar per span where spans are a pixel or less (joined to the span before, so the
    // line stays whole), a polyline through the spans' middles with a dot at each where they are wide.
    const double limit = lane.hasLimit ? lane.limit : std::numeric_limits<double>::infinity();
    // These buffers serve all lanes in turn, so each lane has to start by emptying them.
    lines_.clear();
    redLines_.clear();
    points_.clear();
    redPoints_.clear();
    const std::vector<RangeSpan>& spans = lane.spans;
    double widthSum = 0;
    for (const RangeSpan& s : spans)
        widthSum += s.x1 - s.x0;
    // The average width decides for the whole lane: 400 spans over 400 pixels give 1 and are drawn
    // as bars, 50 spans give 8 and are drawn as a polyline.
    const bool wide = !spans.empty() && widthSum / double(spans.size()) > 1.5;
    const double left = r.left();
    if (!wide) {
        for (std::size_t i = 0; i < spans.size(); ++i) {
            const RangeSpan& s = spans[i];
            double lo = s.min, hi = s.max;
            // Only a span that ended within half a pixel is joined; a larger gap stays open. After
            // a span of 10 to 12, one of 15 to 16 is drawn from 12 to 16, so the two bars touch.
            if (i > 0 && spans[i - 1].x1 >= s.x0 - 0.5) {
                // Reach the span before, so a step between columns is drawn.
                lo = std::min(lo, spans[i - 1].max);
                hi = std::max(hi, spans[i - 1].min);
            }
            const double x = left + std::floor(s.x0) + 0.5;
            double y0 = yOf(lo), y1 = yOf(hi);
            // y grows downwards, so y0 is the lower end. A span with equal minimum and maximum
            // would have no height and is drawn one pixel high.
            if (y0 - y1 < 1.0) y1 = y0 - 1.0;
            (s.max > limit ? redLines_ : lines_).emplace_back(QPointF(x, y0), QPointF(x, y1));
        }
        p.setPen(lane.pen);
        if (!lines_.empty()) p.drawLines(lines_.data(), int(lines_.size()));
        p.setPen(redPen_);
        if (!redLines_.empty()) p.drawLines(redLines_.data(), int(redLines_.size()));
    } else {
        p.setRenderHint(QPainter::Antialiasing, true);
        // Draws the points gathered so far and starts a new run. A single point makes no line and
        // shows only through its dot, if dots are drawn.
        auto flush = [&] {
            p.setPen(lane.pen);
            if (points_.size() > 1) p.drawPolyline(points_.data(), int(points_.size()));
            points_.clear();
        };
        const double dotWidth = spans.empty() ? 0 : widthSum / double(spans.size());
        for (std::size_t i = 0; i < spans.size(); ++i) {
            const RangeSpan& s = spans[i];
            // A reading missing between two spans breaks the line.
            if (i > 0 && s.x0 > spans[i - 1].x1 + 0.5) flush();
            const double x = left + (s.x0 + s.x1) / 2;
            const double v = (s.min + s.max) / 2;
            points_.emplace_back(x, yOf(v));
            // Without a limit the comparison is with infinity, so nothing turns red.
            if (s.max > limit) redPoints_.emplace_back(x, yOf(v));
            // A wide span that still covers several values gets an upright line over its range, as
            // the polyline passes only through its middle.
            if (s.max > s.min) lines_.emplace_back(QPointF(x, yOf(s.min)), QPointF(x, yOf(s.max)));
        }
        flush();
        p.setPen(lane.pen);
        if (!lines_.empty()) p.drawLines(lines_.data(), int(lines_.size()));
        // Closer than 5 pixels the dots would hide the line. The radius is a quarter of the
        // average width up to 3: 8 pixels give 2, and 12 or more give 3.
        if (dotWidth >= 5) {
            p.setBrush(lane.color);
            const double d = std::min(3.0, dotWidth / 4);
            for (std::size_t i = 0; i < spans.size(); ++i) {
                const RangeSpan& s = spans[i];
                p.drawEllipse(QPointF(left + (s.x0 + s.x1) / 2, yOf((s.min + s.max) / 2)), d, d);
            }
        }
        p.setPen(redPen_);
        p.setBrush(kLimitColor);
        // Red dots are drawn last to cover the lane's own, and they appear even when the spans are
        // too narrow for ordinary dots.
        for (const QPointF& pt : redPoints_)
            p.drawEllipse(pt, 2.5, 2.5);
        p.setBrush(Qt::NoBrush);
        p.setRenderHint(QPainter::Antialiasing, false);
    }
    // Without data the axis was not fitted to the limit, so a line would stand at a meaningless
    // height.
    if (lane.hasLimit && !range.empty) {
        p.setPen(limitPen_);
        const double y = yOf(lane.limit);
        p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
    }
    p.restore();

    // The lane's name in its top left corner.
    if (!lane.label.isEmpty()) {
        const QFontMetrics fm(font_);
        const QRect box(r.left() + 4, r.top() + 2, fm.horizontalAdvance(lane.label) + 6, fontHeight_);
        p.fillRect(box, QColor(0xFF, 0xFF, 0xFF, 0xD0));
        p.setPen(lane.color);
        p.drawText(box, Qt::AlignCenter, lane.label);
    }
}

void RangeChartWidget::paintEvent(QPaintEvent*) {
    QElapsedTimer t;
    t.start();
    ++paintCount_;
    QPainter p(this);
    p.setFont(font_);
    p.fillRect(rect(), palette().color(QPalette::Window));
    const QRect plot = plotRect();
    for (int i = 0; i < lanes(); ++i) {
        Lane& lane = lanes_[std::size_t(i)];
        if (lane.visible) paintLane(p, lane, laneRect(i));
    }

    // The marks' labels above the top lane, each only where it does not run into the one before.
    const QFontMetrics fm(font_);
    // Labels are placed in the order of the list and the earlier one wins. If one ends at 148, the
    // next must start at 150 or later. Marks should thus come from left to right: a label further
    // left than one already drawn is dropped.
    double freeFrom = -1e9;
    for (const RangeMark& m : marks_) {
        if (m.label.empty()) continue;
        const QString text = QString::fromUtf8(m.label.data(), qsizetype(m.label.size()));
        const double w = fm.horizontalAdvance(text) + 4;
        const double x = plot.left() + (m.x1 > m.x0 + 1 ? (m.x0 + m.x1) / 2 : m.x0);
        // A mark whose middle is outside the plot gets no label, though part of its band may still
        // show.
        if (x < plot.left() - 1 || x > plot.right() + 1) continue;
        const double l = std::clamp(x - w / 2, 0.0, double(width()) - w);
        if (l < freeFrom) continue;
        p.setPen(QColor::fromRgb(QRgb(m.color)).darker(130));
        p.drawText(QRectF(l, 1, w, fontHeight_ + 2), Qt::AlignCenter, text);
        freeFrom = l + w + 2;
    }

    // The axis ticks under the lanes.
    p.setPen(textPen_);
    const double axisY = plot.bottom() + 1;
    freeFrom = -1e9;
    for (const RangeTick& tick : ticks_) {
        const double x = plot.left() + tick.x;
        if (x < plot.left() - 0.5 || x > plot.right() + 0.5) continue;
        // The tick line is drawn before the label is tested, so a tick whose label finds no room
        // is still marked.
        p.drawLine(QPointF(x, axisY), QPointF(x, axisY + kTickLength));
        const QString text = QString::fromUtf8(tick.label.data(), qsizetype(tick.label.size()));
        // Measured as a block, because a label may have two lines: the width is that of the longer
        // one, where horizontalAdvance would treat the text as a single line.
        const double w = fm.boundingRect(QRect(0, 0, 1000, 100), Qt::AlignHCenter, text).width() + 8;
        const double l = std::clamp(x - w / 2, 0.0, double(width()) - w);
        if (l < freeFrom) continue;
        p.drawText(QRectF(l, axisY + kTickLength + 1, w, 2 * fontHeight_ + 2),
                   Qt::AlignHCenter | Qt::AlignTop, text);
        freeFrom = l + w;
    }

    // The selection being dragged, and the cursor.
    if (drag_ == Drag::Select && dragMoved_) {
        // The user may drag either way, so the ends are put in order first.
        const double a = std::min(dragStart_, dragNow_), b = std::max(dragStart_, dragNow_);
        p.fillRect(QRectF(plot.left() + a, plot.top(), b - a, plot.height()), kSelectColor);
    }
    if (hasCursor_ && cursor_ >= 0 && cursor_ <= plot.width()) {
        p.setPen(cursorPen_);
        p.drawLine(QPointF(plot.left() + cursor_, plot.top()), QPointF(plot.left() + cursor_, plot.bottom()));
    }
    if (hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    lastPaintMs_ = double(t.nsecsElapsed()) / 1e6;
    // The first paint after an input takes the time and clears the mark. Later paints without
    // input leave the last measurement as it is.
    if (inputAt_ >= 0) {
        inputToPaintMs_ = double(clock_.nsecsElapsed() - inputAt_) / 1e6;
        inputAt_ = -1;
    }
}

// ---------------------------------------------------------------------------------------------
// Input

void RangeChartWidget::send(int event, int d1, int d2) {
    if (sink_) sink_(event, d1, d2);
}

void RangeChartWidget::noteInput() {
    inputAt_ = clock_.nsecsElapsed();
}

// `from` and `to` are fractions of the present plot width, 0 to 1 being the view as it is. Values
// that are not finite are dropped, since they have no integer form.
void RangeChartWidget::request(double from, double to) {
    if (!std::isfinite(from) || !std::isfinite(to)) return;
    noteInput();
    // The clamp keeps the result inside an int: 2000 times a million is 2,000,000,000, just below
    // the 32-bit maximum of 2,147,483,647.
    auto micro = [](double f) { return int(std::lround(std::clamp(f, -2000.0, 2000.0) * 1e6)); };
    send(EVENT_RANGE_REQUEST, micro(from), micro(to));
}

void RangeChartWidget::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Goes out for a change of height as well, with the width then unchanged.
    send(EVENT_RANGE_RESIZE, plotWidth(), 0);
}

void RangeChartWidget::wheelEvent(QWheelEvent* e) {
    const double steps = e->angleDelta().y() / 120.0;
    // A purely horizontal wheel movement has no y part; ignoring it lets the parent widget have
    // it.
    if (steps == 0) {
        e->ignore();
        return;
    }
    const double at = std::clamp(plotX(e->position()) / plotWidth(), 0.0, 1.0);
    const double factor = std::pow(kWheelFactor, steps);
    // The point under the pointer keeps its place. At 0.25, one notch up asks for 0.05 to 0.85,
    // and (0.25 - 0.05) / 0.8 is 0.25 again.
    request(at - at * factor, at + (1.0 - at) * factor);
    e->accept();
}

void RangeChartWidget::mousePressEvent(QMouseEvent* e) {
    setFocus(Qt::MouseFocusReason);
    // The kind of drag is settled at the press and kept until a release, so letting go of Shift on
    // the way does not turn a pan into a selection.
    const bool pan = e->button() == Qt::RightButton || e->button() == Qt::MiddleButton ||
                     (e->button() == Qt::LeftButton && (e->modifiers() & Qt::ShiftModifier));
    if (pan)
        drag_ = Drag::Pan;
    else if (e->button() == Qt::LeftButton)
        drag_ = Drag::Select;
    else
        return;
    dragStart_ = dragNow_ = plotX(e->position());
    dragMoved_ = false;
    e->accept();
}

void RangeChartWidget::mouseMoveEvent(QMouseEvent* e) {
    const double x = plotX(e->position());
    if (drag_ == Drag::None) {
        int lane = -1;
        for (int i = 0; i < lanes(); ++i)
            if (lanes_[std::size_t(i)].visible && laneRect(i).contains(e->position().toPoint())) lane = i;
        // Pixel and lane are found separately: in the gap between two lanes the pixel is valid and
        // the lane is -1.
        send(EVENT_RANGE_HOVER, x >= 0 && x <= plotWidth() ? int(std::floor(x)) : -1, lane);
        return;
    }
    // Once set, this stays set for the whole drag, even if the pointer comes back to its start.
    if (std::fabs(x - dragStart_) >= kDragPixels) dragMoved_ = true;
    if (drag_ == Drag::Select) {
        dragNow_ = std::clamp(x, 0.0, double(plotWidth()));
        update();
        return;
    }
    // Each move asks only for the step since the last one, because the fractions refer to the view
    // as it is by then. On a plot 400 wide, 40 pixels to the right ask for -0.1 to 0.9, so the
    // content follows the pointer.
    const double dx = x - dragNow_;
    dragNow_ = x;
    if (dx != 0) request(-dx / plotWidth(), 1.0 - dx / plotWidth());
}

void RangeChartWidget::mouseReleaseEvent(QMouseEvent* e) {
    const Drag was = drag_;
    drag_ = Drag::None;
    if (was == Drag::Select) {
        const double w = plotWidth();
        // The distance is tested again at the end: dragging out and back to the start counts as a
        // click, not as a request for a tiny range.
        if (dragMoved_ && std::fabs(dragNow_ - dragStart_) >= kDragPixels)
            request(std::min(dragStart_, dragNow_) / w, std::max(dragStart_, dragNow_) / w);
        else
            send(EVENT_RANGE_CLICK, int(std::floor(dragStart_)), 0);
        update();
    }
    e->accept();
}

void RangeChartWidget::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    // Qt delivers the first press and release before this, so an EVENT_RANGE_CLICK has already
    // gone out. No drag is started here, and the second release sends nothing.
    noteInput();
    send(EVENT_RANGE_RESET, 0, 0);
    e->accept();
}

void RangeChartWidget::leaveEvent(QEvent* e) {
    QWidget::leaveEvent(e);
    send(EVENT_RANGE_HOVER, -1, -1);
}

void RangeChartWidget::keyPressEvent(QKeyEvent* e) {
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    // The keys zoom about the cursor, or about the middle without one; a cursor outside the plot
    // counts as the nearer edge.
    const double at = hasCursor_ ? std::clamp(cursor_ / plotWidth(), 0.0, 1.0) : 0.5;
    switch (e->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
    case Qt::Key_Up:
        // Around 0.5 this asks for 0.25 to 0.75; the minus key asks for -0.5 to 1.5, which undoes
        // it.
        request(at - at * 0.5, at + (1.0 - at) * 0.5);
        break;
    case Qt::Key_Minus:
    case Qt::Key_Down:
        request(at - at * 2.0, at + (1.0 - at) * 2.0);
        break;
    case Qt::Key_Left:
        // Moves by a tenth of the view, or by half of it with Shift.
        request(shift ? -0.5 : -0.1, shift ? 0.5 : 0.9);
        break;
    case Qt::Key_Right:
        request(shift ? 0.5 : 0.1, shift ? 1.5 : 1.1);
        break;
    case Qt::Key_PageUp:
        request(-1.0, 0.0);
        break;
    case Qt::Key_PageDown:
        request(1.0, 2.0);
        break;
    case Qt::Key_Home:
        // A reset does not pass through request(), so the input time has to be noted here.
        noteInput();
        send(EVENT_RANGE_RESET, 0, 0);
        break;
    default:
        // Keys not used here go to the base class and are not accepted, so a parent can still act
        // on them.
        QWidget::keyPressEvent(e);
        return;
    }
    e->accept();
}

} // namespace rte::detail
