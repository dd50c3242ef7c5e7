// The range chart control's widget (engine-internal; the program reaches it through RangeChart.h).
// Paints lanes of spans the program computed; turns the user's wheel, drags, keys and pointer into
// requests that it hands on (the control posts them as events). Painting costs one pass over the
// spans (one per pixel column, or one per reading when zoomed in): no allocation while painting.
#pragma once

#include "engine/ChartScale.h"
#include "engine/RangeChart.h"

#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QLineF>
#include <QPen>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace rte::detail {

class RangeChartWidget : public QWidget {
  public:
    static constexpr int kMaxLanes = 8;

    RangeChartWidget(QWidget* parent, int lanes);

    // (event, eventData1, eventData2) for each user request, to be posted to the control.
    void setEventSink(std::function<void(int, int, int)> sink) { sink_ = std::move(sink); }

    int lanes() const { return int(lanes_.size()); }
    void setLaneLabel(int lane, const QString& label);
    void setLaneColor(int lane, const QColor& color);
    void setLaneVisible(int lane, bool visible);
    void setSpans(int lane, const RangeSpan* spans, int count);
    void setLimit(int lane, double limit);
    void setTicks(const std::vector<RangeTick>& ticks);
    void setMarks(const std::vector<RangeMark>& marks);
    void setCursorX(double x);

    // The plot's width in pixels (the columns of spans), and where the plot lies in the widget.
    int plotWidth() const;
    QRect plotRect() const;
    QRect laneRect(int lane) const;

    quint64 paintCount() const { return paintCount_; }
    double lastPaintMs() const { return lastPaintMs_; }
    double inputToPaintMs() const { return inputToPaintMs_; }

    QSize sizeHint() const override { return {600, 400}; }
    QSize minimumSizeHint() const override { return {200, 120}; }

  protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

  private:
    struct Lane {
        QString label;
        QColor color;
        QPen pen;
        bool visible = true;
        std::vector<RangeSpan> spans;
        double limit = 0;
        bool hasLimit = false;
        chart::AxisTicks axis;
    };

    void request(double from, double to);
    void send(int event, int d1, int d2);
    void noteInput();
    int visibleLanes() const;
    void layoutAxes();
    void paintLane(QPainter& p, Lane& lane, const QRect& r);
    double plotX(const QPointF& pos) const;

    std::vector<Lane> lanes_;
    std::vector<RangeTick> ticks_;
    std::vector<RangeMark> marks_;
    double cursor_ = -1;
    bool hasCursor_ = false;
    std::function<void(int, int, int)> sink_;

    // Dragging: a range selected with the left button, or the plot moved with the right one.
    enum class Drag { None, Select, Pan } drag_ = Drag::None;
    double dragStart_ = 0, dragNow_ = 0;
    bool dragMoved_ = false;

    // Paint caches.
    QFont font_;
    int fontHeight_ = 0;
    std::vector<QLineF> lines_;
    std::vector<QLineF> redLines_;
    std::vector<QPointF> points_;
    std::vector<QPointF> redPoints_;
    QPen gridPen_, textPen_, limitPen_, cursorPen_, redPen_;

    QElapsedTimer clock_;
    qint64 inputAt_ = -1; // when the last input came that has not been painted yet (ns of clock_)
    quint64 paintCount_ = 0;
    double lastPaintMs_ = -1;
    double inputToPaintMs_ = -1;
};

} // namespace rte::detail
