#include "engine/StripChartWidget.h"

#include "engine/Widgets.h"

#include <QEvent>
#include <QImage>
#include <QFontMetrics>
#include <QLine>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QRegion>
#include <QResizeEvent>
#include <QTabWidget>
#include <QTimerEvent>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace rte::detail {

namespace {

// Width of the band around the plot area: a 1-pixel grey border normally, 2 pixels of the mark
// colour when marked.
constexpr int kFrame = 2;
constexpr int kTickLength = 3;
constexpr int kRightMargin = 6;
constexpr int kVerticalDivisions = 10;

const QColor kPlotColor(0xFF, 0xFF, 0xFF);
const QColor kGridColor(0xDD, 0xDD, 0xDD);
const QColor kBorderColor(0x80, 0x80, 0x80);
const QColor kAxisTextColor(0x30, 0x30, 0x30);

// Dark and saturated enough to read on white and on a light red tint, and told apart easily.
const QColor kDefaultColors[] = {
    QColor(0x1F, 0x4E, 0x9C), // dark blue
    QColor(0xE0, 0x60, 0x00), // orange
    QColor(0x1E, 0x8C, 0x28), // green
    QColor(0xA0, 0x28, 0x9A), // magenta
    QColor(0x00, 0x8C, 0xA0), // teal
    QColor(0x8C, 0x5A, 0x1E), // brown
    QColor(0x50, 0x50, 0x50), // dark grey
    QColor(0xB8, 0x98, 0x00), // ochre
};
constexpr int kNumDefaultColors = static_cast<int>(sizeof(kDefaultColors) / sizeof(kDefaultColors[0]));

QColor tint(const QColor& mark, const QColor& base) {
    // A quarter of the mark over the background: clearly coloured, still light behind traces.
    auto mix = [](int m, int b) { return (m + 3 * b) / 4; };
    return QColor(mix(mark.red(), base.red()), mix(mark.green(), base.green()),
                  mix(mark.blue(), base.blue()));
}

// One-pixel lines of one opaque colour into a 32-bit picture, for the plot area on screen. Pixels
// outside the picture are left alone.
class PixelLines {
  public:
    PixelLines(QImage& image, QRgb rgb)
        : bits_(image.bits()), bpl_(image.bytesPerLine()), w_(image.width()), h_(image.height()), rgb_(rgb) {}

    // Both ends included, as QPainter draws a one-pixel line with the default square cap.
    void line(int x0, int y0, int x1, int y1) {
        if (x0 == x1) {
            vertical(x0, std::min(y0, y1), std::max(y0, y1));
            return;
        }
        if (y0 == y1) {
            horizontal(std::min(x0, x1), std::max(x0, x1), y0);
            return;
        }
        // Along the longer axis, the other coordinate rounded down, as QPainter places the pixels
        // of a one-pixel line between whole-pixel ends (it differs only in a pixel here and there
        // where lines meet).
        int dx = x1 - x0, dy = y1 - y0;
        if (std::abs(dx) >= std::abs(dy)) {
            if (dx < 0) {
                std::swap(x0, x1);
                std::swap(y0, y1);
                dx = -dx;
                dy = -dy;
            }
            for (int i = 0; i <= dx; ++i)
                set(x0 + i, y0 + floorDiv(i * dy, dx));
        } else {
            if (dy < 0) {
                std::swap(x0, x1);
                std::swap(y0, y1);
                dx = -dx;
                dy = -dy;
            }
            for (int i = 0; i <= dy; ++i)
                set(x0 + floorDiv(i * dx, dy), y0 + i);
        }
    }
    void point(int x, int y) { set(x, y); }
    // A level line from x0 to x1 in QPainter's dashes of a one-pixel pen: 4 pixels on, 2 off.
    void dashed(int x0, int x1, int y) {
        for (int i = 0; i <= x1 - x0; ++i)
            if (i % 6 < 4) set(x0 + i, y);
    }

  private:
    static int floorDiv(int a, int b) { // b > 0
        const int q = a / b;
        return (a % b != 0 && a < 0) ? q - 1 : q;
    }
    void set(int x, int y) {
        if (static_cast<unsigned>(x) < static_cast<unsigned>(w_) &&
            static_cast<unsigned>(y) < static_cast<unsigned>(h_))
            reinterpret_cast<QRgb*>(bits_ + y * bpl_)[x] = rgb_;
    }
    void vertical(int x, int y0, int y1) {
        if (static_cast<unsigned>(x) >= static_cast<unsigned>(w_)) return;
        y0 = std::max(y0, 0);
        y1 = std::min(y1, h_ - 1);
        for (int y = y0; y <= y1; ++y)
            reinterpret_cast<QRgb*>(bits_ + y * bpl_)[x] = rgb_;
    }
    void horizontal(int x0, int x1, int y) {
        if (static_cast<unsigned>(y) >= static_cast<unsigned>(h_)) return;
        x0 = std::max(x0, 0);
        x1 = std::min(x1, w_ - 1);
        QRgb* row = reinterpret_cast<QRgb*>(bits_ + y * bpl_);
        for (int x = x0; x <= x1; ++x)
            row[x] = rgb_;
    }

    uchar* bits_;
    qsizetype bpl_;
    int w_, h_;
    QRgb rgb_;
};

QString tickText(double v, int decimals) {
    if (std::fabs(v) >= 1e7) return QString::number(v, 'g', 6);
    return QString::number(v, 'f', decimals);
}

} // namespace

StripChartWidget::StripChartWidget(QWidget* parent, int numTraces, int pointsPerScreen)
    : QWidget(parent), numTraces_(std::clamp(numTraces, 1, kMaxTraces)),
      pps_(std::clamp(pointsPerScreen, 2, kMaxPointsPerScreen)),
      ring_(static_cast<size_t>(numTraces_) * static_cast<size_t>(pps_), 0.0),
      traces_(static_cast<size_t>(numTraces_)), minRepaintMs_(kScreenRefreshMs) {
    for (int t = 0; t < numTraces_; ++t) {
        Trace& tr = traces_[static_cast<size_t>(t)];
        tr.color = kDefaultColors[t % kNumDefaultColors];
        tr.pen = QPen(tr.color, 1, tr.style);
    }
    // Pens are made once: a QPen made in paintEvent costs an allocation every time. They are one
    // screen pixel wide, also in a picture taken at more pixels (a printed panel), as on screen.
    gridPen_ = QPen(kGridColor, 1);
    textPen_ = QPen(kAxisTextColor, 1);
    QFont f = font();
    f.setPointSizeF(8.0);
    setFont(f);
    chartFont_ = font();
    fontHeight_ = QFontMetrics(chartFont_).height();
}

// ---------------------------------------------------------------------------------------------
// Data

void StripChartWidget::pushSample(const double* values) {
    double* slot = ring_.data() + head_;
    for (int t = 0; t < numTraces_; ++t)
        slot[static_cast<ptrdiff_t>(t) * pps_] = values[t];
    if (++head_ == pps_) head_ = 0;
    if (count_ < pps_) ++count_;
}

void StripChartWidget::plot(const double* data, int numPoints) {
    if (!data || numPoints <= 0) return;
    const int nt = numTraces_;
    int i = 0;
    bool added = false;
    if (pendingCount_ > 0) {
        while (pendingCount_ < nt && i < numPoints)
            pending_[static_cast<size_t>(pendingCount_++)] = data[i++];
        if (pendingCount_ == nt) {
            pushSample(pending_.data());
            pendingCount_ = 0;
            added = true;
        }
    }
    int full = (numPoints - i) / nt;
    if (full > pps_) {
        // Only the newest screenful can stay; skip what would fall out at once.
        i += (full - pps_) * nt;
        full = pps_;
    }
    if (full == pps_) {
        // A whole screen (the usual replot of a full history): fill each trace's ring in order.
        const double* src = data + i;
        for (int t = 0; t < nt; ++t) {
            double* dst = ring_.data() + static_cast<ptrdiff_t>(t) * pps_;
            for (int s = 0; s < full; ++s)
                dst[s] = src[static_cast<ptrdiff_t>(s) * nt + t];
        }
        head_ = 0;
        count_ = pps_;
        i += full * nt;
    } else {
        for (int s = 0; s < full; ++s, i += nt)
            pushSample(data + i);
    }
    added = added || full > 0;
    while (i < numPoints)
        pending_[static_cast<size_t>(pendingCount_++)] = data[i++];
    if (added) requestRepaint();
}

void StripChartWidget::clear() {
    // Slots beyond count_ are never read, so the old values may stay where they are.
    head_ = 0;
    count_ = 0;
    pendingCount_ = 0;
    requestRepaint();
}

void StripChartWidget::requestRepaint() {
    // A hidden chart has nothing to do: showing it paints it anyway.
    if (!isVisible() || repaintTimer_.isActive()) return;
    // At the usual rate the chart repaints with the rest of the window, at the engine's refresh.
    if (minRepaintMs_ == kScreenRefreshMs) {
        ScheduleChartRepaint(this);
        return;
    }
    const qint64 since = lastPaint_.isValid() ? lastPaint_.elapsed() : minRepaintMs_;
    if (since >= minRepaintMs_)
        update();
    else
        repaintTimer_.start(static_cast<int>(minRepaintMs_ - since), Qt::PreciseTimer, this);
}

void StripChartWidget::timerEvent(QTimerEvent* event) {
    if (event->timerId() != repaintTimer_.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    repaintTimer_.stop();
    update();
}

void StripChartWidget::setMinRepaintInterval(int ms) {
    minRepaintMs_ = std::max(0, ms);
}

int StripChartWidget::ringIndex(int index) const {
    return (head_ - count_ + index + pps_) % pps_;
}

double StripChartWidget::sampleAt(int trace, int index) const {
    if (trace < 1 || trace > numTraces_ || index < 0 || index >= count_)
        return std::numeric_limits<double>::quiet_NaN();
    return ring_[static_cast<size_t>((trace - 1) * pps_ + ringIndex(index))];
}

void StripChartWidget::setPointsPerScreen(int pointsPerScreen) {
    const int n = std::clamp(pointsPerScreen, 2, kMaxPointsPerScreen);
    if (n == pps_) return;
    const int keep = std::min(count_, n);
    std::vector<double> ring(static_cast<size_t>(numTraces_) * static_cast<size_t>(n), 0.0);
    for (int t = 0; t < numTraces_; ++t)
        for (int k = 0; k < keep; ++k)
            ring[static_cast<size_t>(t * n + k)] = sampleAt(t + 1, count_ - keep + k);
    ring_.swap(ring);
    pps_ = n;
    count_ = keep;
    head_ = keep % n;
    requestRepaint();
}

// ---------------------------------------------------------------------------------------------
// Appearance

void StripChartWidget::setTraceColor(int trace, const QColor& color) {
    if (trace < 1 || trace > numTraces_ || !color.isValid()) return;
    Trace& t = traces_[static_cast<size_t>(trace - 1)];
    t.color = color;
    t.pen = QPen(t.color, 1, t.style);
    chromeValid_ = false; // the legend
    requestRepaint();
}

void StripChartWidget::setTraceVisible(int trace, bool visible) {
    if (trace < 1 || trace > numTraces_) return;
    traces_[static_cast<size_t>(trace - 1)].visible = visible;
    layoutLegend();
    requestRepaint();
}

void StripChartWidget::setTraceLabel(int trace, const QString& label) {
    if (trace < 1 || trace > numTraces_) return;
    traces_[static_cast<size_t>(trace - 1)].label = label;
    layoutLegend();
    requestRepaint();
}

void StripChartWidget::setTraceStyle(int trace, Qt::PenStyle style) {
    if (trace < 1 || trace > numTraces_) return;
    Trace& t = traces_[static_cast<size_t>(trace - 1)];
    t.style = style == Qt::NoPen ? Qt::SolidLine : style;
    t.pen = QPen(t.color, 1, t.style);
    chromeValid_ = false;
    requestRepaint();
}

void StripChartWidget::setPlotBackground(const QColor& color) {
    if (!color.isValid()) {
        clearPlotBackground();
        return;
    }
    if (marked_ && markColor_ == color) return; // set on every reading: no needless repaint
    markColor_ = color;
    marked_ = true;
    requestRepaint();
}

void StripChartWidget::clearPlotBackground() {
    if (!marked_) return;
    marked_ = false;
    requestRepaint();
}

void StripChartWidget::setYRange(double min, double max) {
    fixedMin_ = min;
    fixedMax_ = max;
    autoscale_ = false;
    requestRepaint();
}

void StripChartWidget::setAutoscale(bool on) {
    autoscale_ = on;
    requestRepaint();
}

void StripChartWidget::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange ||
        event->type() == QEvent::ParentChange)
        backdropTried_ = false;
    if (event->type() == QEvent::FontChange) {
        chartFont_ = font();
        fontHeight_ = QFontMetrics(chartFont_).height();
        axisValid_ = false;
        axisWidth_ = 0;
        layoutLegend();
    }
    QWidget::changeEvent(event);
}

// ---------------------------------------------------------------------------------------------
// Layout

QRect StripChartWidget::plotAreaFor(int axisWidth) const {
    // A legend gets a row of its own above the plot, so that it never hides the newest samples.
    const int top = (legendWidth_ > 0 ? fontHeight_ + 3 : fontHeight_ / 2 + 2) + kFrame;
    const int bottom = height() - 1 - (fontHeight_ / 2 + 2) - kFrame;
    const int left = axisWidth + kFrame;
    const int right = width() - 1 - kRightMargin - kFrame;
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

QRect StripChartWidget::plotArea() const {
    if (axisValid_) return plotAreaFor(axisWidth_);
    // Before the first paint: lay the labels out on a copy of the state the paint would see.
    const QRect probe = plotAreaFor(0);
    const chart::AxisTicks ax = computeAxis(probe.height());
    const QFontMetrics fm(chartFont_);
    int widest = 0;
    for (int i = 0; i < ax.count; ++i)
        widest = std::max(widest, fm.horizontalAdvance(tickText(ax.at(i), ax.decimals)));
    return plotAreaFor(widest + kTickLength + 4);
}

int StripChartWidget::maxTicksFor(int plotHeight) const {
    // Labels at least two text lines apart stay legible.
    return 1 + plotHeight / std::max(1, 2 * fontHeight_);
}

chart::AxisTicks StripChartWidget::computeAxis(int plotHeight) const {
    const int maxTicks = maxTicksFor(plotHeight);
    if (!autoscale_) return chart::niceTicks(fixedMin_, fixedMax_, maxTicks);
    chart::DataRange range;
    const int start = ringIndex(0);
    const int n1 = std::min(count_, pps_ - start);
    for (int t = 0; t < numTraces_; ++t) {
        if (!traces_[static_cast<size_t>(t)].visible) continue;
        const double* base = ring_.data() + static_cast<ptrdiff_t>(t) * pps_;
        chart::extendRange(range, base + start, n1);
        chart::extendRange(range, base, count_ - n1);
    }
    return chart::autoscaleAxis(range, maxTicks);
}

chart::AxisTicks StripChartWidget::yAxis() const {
    return computeAxis(plotAreaFor(0).height());
}

void StripChartWidget::layoutAxis(const chart::AxisTicks& ticks) {
    axisTicks_ = ticks;
    axisValid_ = true;
    const QFontMetrics fm(chartFont_);
    int widest = 0;
    for (int i = 0; i < ticks.count; ++i) {
        const QString text = tickText(ticks.at(i), ticks.decimals);
        QStaticText& label = tickLabels_[static_cast<size_t>(i)];
        label.setTextFormat(Qt::PlainText);
        label.setText(text);
        label.prepare(QTransform(), chartFont_);
        const int w = fm.horizontalAdvance(text);
        tickLabelWidths_[static_cast<size_t>(i)] = w;
        widest = std::max(widest, w);
    }
    // Keep the plot's left edge still while the labels change by a digit or so; a live chart
    // whose plot jumps sideways is hard to read.
    const int width = widest + kTickLength + 4;
    if (width > axisWidth_ || width < axisWidth_ - 2 * fm.averageCharWidth()) axisWidth_ = width;
}

void StripChartWidget::layoutLegend() {
    chromeValid_ = false;
    legendWidth_ = 0;
    const QFontMetrics fm(chartFont_);
    for (Trace& t : traces_) {
        if (t.label.isEmpty()) continue;
        t.labelText.setTextFormat(Qt::PlainText);
        t.labelText.setText(t.label);
        t.labelText.prepare(QTransform(), chartFont_);
        if (t.visible) legendWidth_ += 14 + fm.horizontalAdvance(t.label) + 8;
    }
}

void StripChartWidget::resizeEvent(QResizeEvent* event) {
    backdropTried_ = false;
    QWidget::resizeEvent(event);
}

bool StripChartWidget::makeBackdrop() {
    backdropTried_ = true;
    backdrop_ = QPixmap();
    chromeValid_ = false;
    // Only a chart on a page of its own that a tab widget paints: the pane is the tab widget's, and
    // the page and the stack between them paint nothing.
    QWidget* page = parentWidget();
    QWidget* stack = page ? page->parentWidget() : nullptr;
    auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
    if (!tabs || page->autoFillBackground() || stack->autoFillBackground() || size().isEmpty()) {
        setAttribute(Qt::WA_OpaquePaintEvent, false);
        return false;
    }
    const qreal ratio = devicePixelRatioF();
    backdrop_ = QPixmap(size() * ratio);
    backdrop_.setDevicePixelRatio(ratio);
    backdrop_.fill(palette().color(QPalette::Window));
    tabs->render(&backdrop_, QPoint(), QRegion(QRect(mapTo(tabs, QPoint(0, 0)), size())),
                 QWidget::DrawWindowBackground);
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Painting

void StripChartWidget::paintEvent(QPaintEvent*) {
    ++paintCount_;
    lastPaint_.start();
    if (!backdropTried_) makeBackdrop();
    QPainter p(this);

    const chart::AxisTicks ax = computeAxis(plotAreaFor(0).height());
    // The range follows the data; the labels (and the text layout behind them) only change with
    // the ticks themselves.
    if (!axisValid_ || ax.first != axisTicks_.first || ax.step != axisTicks_.step ||
        ax.count != axisTicks_.count || ax.decimals != axisTicks_.decimals)
        layoutAxis(ax);
    const QRect area = plotAreaFor(axisWidth_);
    if (area.width() < 2 || area.height() < 2) {
        if (!backdrop_.isNull()) p.drawPixmap(0, 0, backdrop_);
        return;
    }

    // Only at the screen's own pixels: a scaled picture gets the lines QPainter draws at its scale.
    const QTransform& dt = p.deviceTransform();
    const bool direct = directPlot_ && dt.type() <= QTransform::TxTranslate &&
                        dt.dx() == std::floor(dt.dx()) && dt.dy() == std::floor(dt.dy()) && p.device() &&
                        p.device()->devicePixelRatio() == 1.0;
    std::array<QLine, chart::kMaxTicks + kVerticalDivisions> grid;
    const int nGrid = gridLines(ax, area, grid.data());
    const QColor plotColor = marked_ ? tint(markColor_, kPlotColor) : kPlotColor;

    if (!direct) {
        drawChrome(p, ax, area);
        p.fillRect(area, plotColor);
        p.setPen(gridPen_);
        p.drawLines(grid.data(), nGrid);
        for (int t = 0; t < numTraces_; ++t) {
            const Trace& tr = traces_[static_cast<size_t>(t)];
            if (tr.visible && count_ > 0) drawTrace(&p, nullptr, tr, t, area, ax);
        }
        return;
    }

    if (backdrop_.isNull()) {
        drawChrome(p, ax, area);
    } else {
        // Opaque: everything around the plot area but its frame is kept in a picture, made again
        // only when it changes (the axis, the legend, the size), and copied around the plot.
        if (!chromeValid_ || chrome_.size() != size() || chromeArea_ != area || ax.min != chromeAxis_.min ||
            ax.max != chromeAxis_.max || ax.first != chromeAxis_.first || ax.step != chromeAxis_.step ||
            ax.count != chromeAxis_.count || ax.decimals != chromeAxis_.decimals) {
            if (chrome_.size() != size()) chrome_ = QPixmap(size()); // the backdrop covers all of it
            QPainter cp(&chrome_);
            cp.setRenderHints(p.renderHints());
            drawChrome(cp, ax, area, false);
            chromeValid_ = true;
            chromeArea_ = area;
            chromeAxis_ = ax;
        }
        const QRect r = rect();
        const QRect strips[] = {
            QRect(QPoint(0, 0), QPoint(r.right(), area.top() - 1)),
            QRect(QPoint(0, area.bottom() + 1), r.bottomRight()),
            QRect(QPoint(0, area.top()), QPoint(area.left() - 1, area.bottom())),
            QRect(QPoint(area.right() + 1, area.top()), QPoint(r.right(), area.bottom()))};
        for (const QRect& s : strips)
            if (s.isValid()) p.drawPixmap(s, chrome_, s);
        drawFrame(p, area);
    }
    drawPlotDirect(p, area, plotColor, grid.data(), nGrid, ax);
}

int StripChartWidget::gridLines(const chart::AxisTicks& ax, const QRect& area, QLine* grid) const {
    // A line per tick and ten vertical divisions.
    int n = 0;
    for (int i = 0; i < ax.count; ++i) {
        const int y = rowOf(ax, area, ax.at(i));
        if (y > area.top() && y < area.bottom()) grid[n++] = QLine(area.left(), y, area.right(), y);
    }
    for (int d = 1; d < kVerticalDivisions; ++d) {
        const int x = area.left() + (area.width() - 1) * d / kVerticalDivisions;
        grid[n++] = QLine(x, area.top(), x, area.bottom());
    }
    return n;
}

int StripChartWidget::rowOf(const chart::AxisTicks& ax, const QRect& area, double v) {
    const double span = ax.max - ax.min;
    const double yScale = span > 0 ? (area.height() - 1) / span : 0.0;
    const double y = area.bottom() - (v - ax.min) * yScale;
    return static_cast<int>(std::lround(std::clamp(y, double(area.top()), double(area.bottom()))));
}

void StripChartWidget::drawFrame(QPainter& p, const QRect& area) {
    // The ring between `outside` and `inside`, leaving the plot area as it is.
    auto ring = [&p](const QRect& outside, const QRect& inside, const QColor& color) {
        p.fillRect(QRect(outside.topLeft(), QPoint(outside.right(), inside.top() - 1)), color);
        p.fillRect(QRect(QPoint(outside.left(), inside.bottom() + 1), outside.bottomRight()), color);
        p.fillRect(QRect(QPoint(outside.left(), inside.top()), QPoint(inside.left() - 1, inside.bottom())),
                   color);
        p.fillRect(QRect(QPoint(inside.right() + 1, inside.top()), QPoint(outside.right(), inside.bottom())),
                   color);
    };
    const QRect outer = area.adjusted(-kFrame, -kFrame, kFrame, kFrame);
    if (marked_) {
        ring(outer, area, markColor_);
    } else {
        const QRect inner = area.adjusted(-1, -1, 1, 1);
        ring(outer, inner, kBorderColor);
        ring(inner, area, kPlotColor);
    }
}

void StripChartWidget::drawChrome(QPainter& p, const chart::AxisTicks& ax, const QRect& area, bool frame) {
    if (!backdrop_.isNull()) p.drawPixmap(0, 0, backdrop_);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setFont(chartFont_);

    // The border of the plot area (or the mark).
    const QRect outer = area.adjusted(-kFrame, -kFrame, kFrame, kFrame);
    if (frame) drawFrame(p, area);

    // Tick marks and labels, right-aligned against the frame.
    std::array<QLine, chart::kMaxTicks> marks;
    p.setPen(textPen_);
    const int markRight = outer.left() - 1;
    for (int i = 0; i < ax.count; ++i) {
        const int y = rowOf(ax, area, ax.at(i));
        marks[static_cast<size_t>(i)] = QLine(markRight - kTickLength + 1, y, markRight, y);
        const int labelX = markRight - kTickLength - 1 - tickLabelWidths_[static_cast<size_t>(i)];
        p.drawStaticText(QPoint(labelX, y - fontHeight_ / 2), tickLabels_[static_cast<size_t>(i)]);
    }
    p.drawLines(marks.data(), ax.count);

    if (legendWidth_ > 0) drawLegend(p, area);
}

void StripChartWidget::drawPlotDirect(QPainter& p, const QRect& area, const QColor& plotColor,
                                      const QLine* grid, int nGrid, const chart::AxisTicks& ax) {
    if (plotImage_.size() != area.size()) plotImage_ = QImage(area.size(), QImage::Format_RGB32);
    plotImage_.fill(plotColor);
    {
        PixelLines lines(plotImage_, kGridColor.rgb());
        for (int i = 0; i < nGrid; ++i) {
            const QLine l = grid[i].translated(-area.topLeft());
            lines.line(l.x1(), l.y1(), l.x2(), l.y2());
        }
    }
    // Traces in order, so that later ones lie on top as before. What the chart does not draw itself
    // goes through a painter on the picture, made when first needed.
    std::optional<QPainter> painter;
    for (int t = 0; t < numTraces_; ++t) {
        const Trace& tr = traces_[static_cast<size_t>(t)];
        if (tr.visible && count_ > 0) drawTrace(nullptr, &painter, tr, t, area, ax);
    }
    if (painter) painter->end();
    p.drawImage(area.topLeft(), plotImage_);
}

void StripChartWidget::drawTrace(QPainter* p, std::optional<QPainter>* imagePainter, const Trace& tr,
                                 int trace, const QRect& area, const chart::AxisTicks& ax) {
    const int w = area.width();
    if (columns_.size() < static_cast<size_t>(w)) {
        // Grows only when the chart gets wider than ever before.
        columns_.resize(static_cast<size_t>(w));
        points_.reserve(4 * static_cast<size_t>(w) + 4);
    }
    chart::ColumnExtent* cols = columns_.data();
    chart::resetColumns(cols, w);
    const double* base = ring_.data() + static_cast<ptrdiff_t>(trace) * pps_;
    const int start = ringIndex(0);
    const int n1 = std::min(count_, pps_ - start);
    int used = chart::decimateMinMax(base + start, n1, 0, pps_, cols, w);
    if (count_ > n1) used = chart::decimateMinMax(base, count_ - n1, n1, pps_, cols, w);

    const double span = ax.max - ax.min;
    const double yScale = span > 0 ? (area.height() - 1) / span : 0.0;
    const double bottom = area.bottom();
    const double top = area.top();
    // Samples off a fixed scale are pinned to the plot's edge, as on a pen recorder: they stay
    // visible as off-scale, and no clip region is needed (setting one allocates on every paint).
    auto yOf = [&](double v) {
        // Rounded as lround does: the values are finite (the columns hold finite ones only) and the
        // row is never negative, so adding a half and truncating is the same, and far cheaper
        // (this runs for four values of every column).
        return static_cast<int>(std::clamp(bottom - (v - ax.min) * yScale, top, bottom) + 0.5);
    };

    if (imagePainter && tr.style == Qt::SolidLine && tr.color.alpha() == 255) {
        // The pixels of the polyline below, set once each: the line from the last value of one
        // column to the first of the next, and the column's extent (the polyline goes first, min,
        // max, last, over those pixels three times).
        PixelLines lines(plotImage_, tr.color.rgb());
        bool joined = false;
        int lastX = 0, lastY = 0;
        for (int c = 0; c < used; ++c) {
            const chart::ColumnExtent& e = cols[c];
            if (e.samples == 0) continue; // fewer samples than columns: the line bridges the gap
            if (e.finite == 0) {          // only unplottable values here: break the line
                joined = false;
                continue;
            }
            const int x = c; // in the picture
            const int yFirst = yOf(e.first) - area.top();
            if (joined) lines.line(lastX, lastY, x, yFirst);
            lines.line(x, yOf(e.max) - area.top(), x, yOf(e.min) - area.top());
            joined = true;
            lastX = x;
            lastY = yOf(e.last) - area.top();
        }
        return;
    }

    if (p) p->setPen(tr.pen);
    points_.clear();
    auto add = [this](int x, int y) {
        const size_t n = points_.size();
        if (n > 0 && points_[n - 1].x() == x && points_[n - 1].y() == y) return;
        // A flat run needs only its two ends.
        if (n > 1 && points_[n - 1].y() == y && points_[n - 2].y() == y) {
            points_[n - 1].setX(x);
            return;
        }
        points_.emplace_back(x, y);
    };
    auto flush = [&] {
        if (points_.empty()) return;
        QPainter* painter = p;
        if (imagePainter) {
            // A solid line, or a dashed level line (a limit), in an opaque colour: drawn here.
            const bool level = points_.size() == 2 && points_[0].y() == points_[1].y();
            if (tr.color.alpha() == 255 &&
                (tr.style == Qt::SolidLine || (tr.style == Qt::DashLine && level))) {
                PixelLines lines(plotImage_, tr.color.rgb());
                const int dx = area.left(), dy = area.top();
                if (tr.style == Qt::DashLine)
                    lines.dashed(points_[0].x() - dx, points_[1].x() - dx, points_[0].y() - dy);
                else if (points_.size() == 1)
                    lines.point(points_[0].x() - dx, points_[0].y() - dy);
                for (size_t i = 1; tr.style == Qt::SolidLine && i < points_.size(); ++i)
                    lines.line(points_[i - 1].x() - dx, points_[i - 1].y() - dy, points_[i].x() - dx,
                               points_[i].y() - dy);
                points_.clear();
                return;
            }
            if (!*imagePainter) {
                imagePainter->emplace(&plotImage_);
                (*imagePainter)->setRenderHint(QPainter::Antialiasing, false);
                (*imagePainter)->translate(-area.left(), -area.top());
            }
            painter = &**imagePainter;
            painter->setPen(tr.pen);
        }
        if (points_.size() == 1)
            painter->drawPoint(points_[0]);
        else
            painter->drawPolyline(points_.data(), static_cast<int>(points_.size()));
        points_.clear();
    };
    for (int c = 0; c < used; ++c) {
        const chart::ColumnExtent& e = cols[c];
        if (e.samples == 0) continue; // fewer samples than columns: the line bridges the gap
        if (e.finite == 0) {          // only unplottable values here: break the line
            flush();
            continue;
        }
        const int x = area.left() + c;
        add(x, yOf(e.first));
        if (e.last >= e.first) {
            add(x, yOf(e.min));
            add(x, yOf(e.max));
        } else {
            add(x, yOf(e.max));
            add(x, yOf(e.min));
        }
        add(x, yOf(e.last));
    }
    flush();
}

void StripChartWidget::drawLegend(QPainter& p, const QRect& area) {
    // Right-aligned over the plot, in the row kept free for it.
    int x = std::max(0, area.right() + kFrame - legendWidth_ + 8);
    const int top = std::max(0, area.top() - kFrame - fontHeight_ - 2);
    const int midY = top + fontHeight_ / 2;
    for (const Trace& t : traces_) {
        if (!t.visible || t.label.isEmpty()) continue;
        p.setPen(t.pen);
        p.drawLine(x, midY, x + 10, midY);
        p.drawLine(x, midY + 1, x + 10, midY + 1);
        x += 14;
        p.setPen(textPen_);
        p.drawStaticText(QPoint(x, top), t.labelText);
        x += static_cast<int>(std::ceil(t.labelText.size().width())) + 8;
    }
}

} // namespace rte::detail
