// The strip chart control: traces scrolling from right to left, newest sample on the right.
//
// Engine-internal (includes Qt); the program reaches it through PlotStripChart and friends.
// Plotting only copies samples into per-trace rings and asks for a repaint; painting decimates
// each trace to one min/max extent per pixel column, so its cost depends on the chart's width and
// not on the number of samples, and a hidden chart costs nothing but the copy. On screen the chart
// sets the pixels of its plot area itself and keeps what surrounds it (frame, axis, legend) in a
// picture, so that a repaint is mostly two copies (see setDirectPlot). Repaints are
// coalesced to at most one per minRepaintInterval (the engine's refresh): readings can arrive
// thousands of times a second, and Qt would otherwise repaint on every pass of the event loop.
#pragma once

#include "engine/ChartScale.h"

#include <QBasicTimer>
#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QLine>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QPoint>
#include <QStaticText>
#include <QString>
#include <QWidget>

#include <array>
#include <optional>
#include <vector>

namespace rte::detail {

class StripChartWidget : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kMaxTraces = 32;
    static constexpr int kMaxPointsPerScreen = 100000;

    // numTraces is clamped to 1 .. kMaxTraces, pointsPerScreen to 2 .. kMaxPointsPerScreen.
    StripChartWidget(QWidget* parent, int numTraces, int pointsPerScreen);

    // Appends interleaved points (trace 1, trace 2, ... trace n, trace 1, ...) to the traces; each
    // trace keeps the newest pointsPerScreen samples. A sample split across calls is completed by
    // the next call. Only copies and requests a repaint: no painting, no allocation.
    void plot(const double* data, int numPoints);
    // Removes every sample, including a partly received one.
    void clear();

    // Traces are numbered from 1; calls naming another trace are ignored.
    void setTraceColor(int trace, const QColor& color);
    void setTraceVisible(int trace, bool visible);
    void setTraceLabel(int trace, const QString& label); // shown in the legend when not empty
    void setTraceStyle(int trace, Qt::PenStyle style);   // e.g. Qt::DashLine for a limit line

    // The mark of the plot area (the tolerance mark). The plot gets a light tint of the colour
    // (a quarter of it over the normal background) and a 2-pixel frame in the colour itself, so
    // the chart is unmistakably marked while every trace stays readable. An invalid colour clears.
    void setPlotBackground(const QColor& color);
    void clearPlotBackground();
    bool plotBackgroundMarked() const { return marked_; }

    // A fixed y range switches autoscaling off; setAutoscale(true) switches it back on. Samples off
    // a fixed range are drawn pinned to the plot's top or bottom edge.
    void setYRange(double min, double max);
    void setAutoscale(bool on);
    bool autoscale() const { return autoscale_; }

    // Changing the width of the screen keeps the newest samples that still fit.
    void setPointsPerScreen(int pointsPerScreen);
    int numTraces() const { return numTraces_; }
    int pointsPerScreen() const { return pps_; }

    // Samples held per trace (0 .. pointsPerScreen) and sample i of a trace, oldest first (i = 0);
    // NaN outside the range.
    int sampleCount() const { return count_; }
    double sampleAt(int trace, int index) const;

    // The y axis the next paint shows (autoscaled from the visible traces, or the fixed range).
    chart::AxisTicks yAxis() const;
    // The plot area inside the axes and the frame, in widget coordinates.
    QRect plotArea() const;

    // The shortest time between two repaints asked for by the chart itself (by default the
    // engine's refresh, kScreenRefreshMs).
    void setMinRepaintInterval(int ms);
    int minRepaintInterval() const { return minRepaintMs_; }

    // Paint events handled so far (tests and benchmarks).
    quint64 paintCount() const { return paintCount_; }

    // On screen (no scaling) the plot area is drawn by the chart itself into a picture of its own,
    // pixel by pixel, and shown with one copy: QPainter's line drawing costs far more per segment
    // than the few pixels a decimated trace has. Scaled pictures (a printed panel) and traces that
    // are not solid lines in an opaque colour go through QPainter. Off: always QPainter (tests
    // compare the two).
    void setDirectPlot(bool on) { directPlot_ = on; }

    QSize sizeHint() const override { return {330, 140}; }
    QSize minimumSizeHint() const override { return {120, 60}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

  private:
    struct Trace {
        QColor color;
        Qt::PenStyle style = Qt::SolidLine;
        QPen pen;
        bool visible = true;
        QString label;
        QStaticText labelText;
    };

    void pushSample(const double* values);
    void requestRepaint();
    int ringIndex(int index) const; // index 0 = oldest held sample
    chart::AxisTicks computeAxis(int plotHeight) const;
    int maxTicksFor(int plotHeight) const;
    void layoutAxis(const chart::AxisTicks& ticks); // tick labels and axis width
    void layoutLegend();
    QRect plotAreaFor(int axisWidth) const;
    // Fills points_ with the trace's polyline (one min/max extent per pixel column) and draws it
    // with `p`, or, when imagePainter is given, into plotImage_ (`area` at its top left): by the
    // chart itself where it can, else with *imagePainter (a painter on plotImage_, made when needed).
    void drawTrace(QPainter* p, std::optional<QPainter>* imagePainter, const Trace& t, int trace,
                   const QRect& area, const chart::AxisTicks& ax);
    void drawPlotDirect(QPainter& p, const QRect& area, const QColor& plotColor, const QLine* grid, int nGrid,
                        const chart::AxisTicks& ax);
    // What surrounds the plot area: the backdrop, the frame or mark (unless `frame` is false), the
    // axis and the legend.
    void drawChrome(QPainter& p, const chart::AxisTicks& ax, const QRect& area, bool frame = true);
    // The frame around the plot area, or the mark in its place.
    void drawFrame(QPainter& p, const QRect& area);
    int gridLines(const chart::AxisTicks& ax, const QRect& area, QLine* grid) const; // returns the count
    static int rowOf(const chart::AxisTicks& ax, const QRect& area, double v);
    void drawLegend(QPainter& p, const QRect& area);

    int numTraces_;
    int pps_;
    // Trace-major rings: trace t holds its samples in ring_[t * pps_ .. (t + 1) * pps_).
    std::vector<double> ring_;
    int head_ = 0;  // next slot written
    int count_ = 0; // samples held per trace
    std::array<double, kMaxTraces> pending_{};
    int pendingCount_ = 0;

    std::vector<Trace> traces_;
    bool autoscale_ = true;
    double fixedMin_ = -1.0;
    double fixedMax_ = 1.0;
    QColor markColor_;
    bool marked_ = false;

    // Paint caches, rebuilt only when their inputs change.
    QPen gridPen_;
    QPen textPen_;
    QFont chartFont_;
    int fontHeight_ = 0;
    int axisWidth_ = 0;
    bool axisValid_ = false;
    chart::AxisTicks axisTicks_;
    std::array<QStaticText, chart::kMaxTicks> tickLabels_;
    std::array<int, chart::kMaxTicks> tickLabelWidths_{};
    int legendWidth_ = 0;
    std::vector<chart::ColumnExtent> columns_;
    std::vector<QPoint> points_;
    bool directPlot_ = true;
    QImage plotImage_; // the plot area, drawn directly (made again only when its size changes)
    // The chrome (drawChrome) of an opaque chart on screen without its frame, drawn once; invalid
    // after a change of the legend, the font or the backdrop, and made again for a new axis or
    // size. The frame is drawn on every paint: the mark in its place comes and goes with readings.
    QPixmap chrome_;
    bool chromeValid_ = false;
    QRect chromeArea_;
    chart::AxisTicks chromeAxis_;

    // Repaint coalescing.
    // What the tab widget the chart sits on shows behind it (its pane), drawn once: the chart paints
    // it first and is opaque, so that a repaint of the chart does not repaint the tab widget too.
    // Made again after a resize or a change of palette or style.
    bool makeBackdrop();
    QPixmap backdrop_;
    bool backdropTried_ = false;
    int minRepaintMs_; // kScreenRefreshMs unless set
    QElapsedTimer lastPaint_;
    QBasicTimer repaintTimer_;

    quint64 paintCount_ = 0;
};

} // namespace rte::detail
