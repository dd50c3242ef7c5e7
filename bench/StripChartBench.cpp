// Strip chart speed: what one reading costs a chart, what painting it costs, and the same work
// done by QtCharts (three 1000-point QLineSeries in a QChartView) for comparison.
//
// Every reading empties each chart of a sensor and plots its whole history of 1000 samples, so
// the plot path must be a plain copy, and painting must not depend on the number of samples.
// Run with QT_QPA_PLATFORM=offscreen (the default here when it is not set).

#include "StripChartWidget.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QImage>
#include <QLineSeries>
#include <QPainter>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

using rte::detail::StripChartWidget;

namespace {

constexpr int kSamples = 1000;
constexpr int kWidth = 332; // the chart on its page in the panel file
constexpr int kHeight = 138;
// Histories prepared in advance, one per iteration in turn, so that each iteration paints new
// data without spending time on making it.
constexpr int kVariants = 32;

double value(int trace, int sample) {
    const double t = sample / 40.0;
    switch (trace) {
    case 0:
        return 52.0 + 2.0 * std::sin(t) + 0.3 * std::sin(t * 13.0);
    case 1:
        return 3.0 + 1.5 * std::cos(t * 0.7);
    default:
        return -1.0 + 0.8 * std::sin(t * 2.3);
    }
}

// Interleaved histories of `traces` x kSamples, variant v shifted by v samples.
const std::vector<std::vector<double>>& interleaved(int traces) {
    static std::map<int, std::vector<std::vector<double>>> cache;
    auto& h = cache[traces];
    if (h.empty()) {
        h.resize(kVariants);
        for (int v = 0; v < kVariants; ++v) {
            h[v].reserve(static_cast<size_t>(traces) * kSamples);
            for (int s = 0; s < kSamples; ++s)
                for (int t = 0; t < traces; ++t)
                    h[v].push_back(value(t, s + v * 7));
        }
    }
    return h;
}

QImage& target() {
    static QImage img(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    return img;
}

// One reading as the display does it: three charts (2, 3 and 3 traces), each emptied and given
// its whole history. The charts are hidden, as on every sensor's panel but the one in view.
void BM_StripChart_Reading_3ChartsHidden(benchmark::State& state) {
    StripChartWidget c0(nullptr, 2, kSamples), c1(nullptr, 3, kSamples), c2(nullptr, 3, kSamples);
    const auto& h2 = interleaved(2);
    const auto& h3 = interleaved(3);
    int v = 0;
    for (auto _ : state) {
        c0.clear();
        c0.plot(h2[v].data(), 2 * kSamples);
        c1.clear();
        c1.plot(h3[v].data(), 3 * kSamples);
        c2.clear();
        c2.plot(h3[v].data(), 3 * kSamples);
        benchmark::DoNotOptimize(c2.sampleCount());
        v = (v + 1) % kVariants;
    }
    if (c0.paintCount() + c1.paintCount() + c2.paintCount() != 0) state.SkipWithError("hidden chart painted");
}
BENCHMARK(BM_StripChart_Reading_3ChartsHidden);

// Painting alone, 3 x 1000 samples at the panel size.
void BM_StripChart_Paint(benchmark::State& state) {
    StripChartWidget w(nullptr, 3, kSamples);
    w.resize(kWidth, kHeight);
    w.setAttribute(Qt::WA_DontShowOnScreen);
    w.show();
    w.plot(interleaved(3)[0].data(), 3 * kSamples);
    for (auto _ : state) {
        w.render(&target());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StripChart_Paint)->Unit(benchmark::kMicrosecond);

// Painting the delta E chart as the window shows it at line rate: a noisy trace with narrow
// spikes (every column holds a few samples and spans several pixels) and the dashed tolerance.
void BM_StripChart_Paint_DeltaE(benchmark::State& state) {
    StripChartWidget w(nullptr, 2, kSamples);
    w.resize(kWidth, kHeight);
    w.setTraceStyle(2, Qt::DashLine);
    w.setTraceLabel(1, QStringLiteral("dE"));
    w.setTraceLabel(2, QStringLiteral("Tolerance"));
    w.setAttribute(Qt::WA_DontShowOnScreen);
    w.show();
    std::vector<double> h;
    unsigned seed = 12345;
    auto noise = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<double>((seed >> 16) & 0x7FFF) / 32768.0 - 0.5;
    };
    for (int s = 0; s < kSamples; ++s) {
        h.push_back(s % 97 == 0 ? 2.6 : 0.4 + 0.1 * std::sin(s / 60.0) + 0.2 * noise());
        h.push_back(1.0);
    }
    w.plot(h.data(), 2 * kSamples);
    for (auto _ : state) {
        w.render(&target());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StripChart_Paint_DeltaE)->Unit(benchmark::kMicrosecond);

// The side-by-side pair: replace three 1000-sample traces and paint them into an image.
void BM_StripChart_ReplaceAndPaint(benchmark::State& state) {
    StripChartWidget w(nullptr, 3, kSamples);
    w.resize(kWidth, kHeight);
    w.setAttribute(Qt::WA_DontShowOnScreen);
    w.show();
    const auto& h3 = interleaved(3);
    int v = 0;
    for (auto _ : state) {
        w.clear();
        w.plot(h3[v].data(), 3 * kSamples);
        w.render(&target());
        benchmark::ClobberMemory();
        v = (v + 1) % kVariants;
    }
}
BENCHMARK(BM_StripChart_ReplaceAndPaint)->Unit(benchmark::kMicrosecond);

void BM_QtCharts_ReplaceAndPaint(benchmark::State& state) {
    // Same data, same size, antialiasing off as in the strip chart; the y axis follows the data
    // as the strip chart's autoscale does.
    std::vector<std::vector<QList<QPointF>>> points(kVariants, std::vector<QList<QPointF>>(3));
    std::vector<std::pair<double, double>> ranges(kVariants);
    const auto& h3 = interleaved(3);
    for (int v = 0; v < kVariants; ++v) {
        double lo = h3[v][0], hi = h3[v][0];
        for (int t = 0; t < 3; ++t) {
            points[v][t].reserve(kSamples);
            for (int s = 0; s < kSamples; ++s) {
                const double y = h3[v][static_cast<size_t>(s * 3 + t)];
                points[v][t].append(QPointF(s, y));
                lo = std::min(lo, y);
                hi = std::max(hi, y);
            }
        }
        ranges[v] = {lo, hi};
    }

    auto* chart = new QChart;
    chart->legend()->hide();
    chart->setAnimationOptions(QChart::NoAnimation);
    QLineSeries* series[3];
    for (auto*& s : series) {
        s = new QLineSeries;
        chart->addSeries(s);
    }
    auto* ax = new QValueAxis;
    auto* ay = new QValueAxis;
    ax->setRange(0, kSamples - 1);
    chart->addAxis(ax, Qt::AlignBottom);
    chart->addAxis(ay, Qt::AlignLeft);
    for (auto* s : series) {
        s->attachAxis(ax);
        s->attachAxis(ay);
    }
    QChartView view(chart);
    view.setRenderHint(QPainter::Antialiasing, false);
    view.resize(kWidth, kHeight);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    QApplication::processEvents();

    int v = 0;
    for (auto _ : state) {
        for (int t = 0; t < 3; ++t)
            series[t]->replace(points[v][t]);
        ay->setRange(ranges[v].first, ranges[v].second);
        view.QWidget::render(&target()); // the paint a repaint would do, frame and viewport
        benchmark::ClobberMemory();
        v = (v + 1) % kVariants;
    }
}
BENCHMARK(BM_QtCharts_ReplaceAndPaint)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's real time per iteration (the median when repeated) for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred || r.iterations <= 0) continue;
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            const std::string& name = r.run_name.function_name;
            if (median || (r.run_type == Run::RT_Iteration && !medians.count(name))) {
                seconds[name] = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
                if (median) medians.insert(name);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
    std::set<std::string> medians;
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto ours = reporter.seconds.find("BM_StripChart_ReplaceAndPaint");
    const auto theirs = reporter.seconds.find("BM_QtCharts_ReplaceAndPaint");
    if (ours != reporter.seconds.end() && theirs != reporter.seconds.end() && ours->second > 0) {
        std::printf("\nReplace 3 x %d samples and paint %dx%d: strip chart %.3f ms, QtCharts %.3f ms, "
                    "QtCharts / strip chart = %.1f\n",
                    kSamples, kWidth, kHeight, ours->second * 1e3, theirs->second * 1e3,
                    theirs->second / ours->second);
    }
    return 0;
}
