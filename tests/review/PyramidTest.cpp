// The min/max pyramid against a direct scan of the readings at every level and block, grown in
// batches as a followed file grows; the chart columns it gives (every reading in exactly one
// column, so no spike is lost); the view's zoom and pan; the parallel scan against one pass.
#include "recording/OutputFormat.h"
#include "review/Pyramid.h"
#include "review/Scan.h"
#include "review/View.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using review::kSeries;
using review::Pyramid;

// Readings with NaNs here and there (damaged lines, columns without a value).
std::vector<double> Readings(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<double> v(n * kSeries);
    for (std::size_t i = 0; i < n; ++i)
        for (int s = 0; s < kSeries; ++s) {
            double x = 10.0 * s + noise(rng);
            if (rng() % 97 == 0) x = std::nan("");
            if (rng() % 5003 == 0) x = 1000.0 + s; // a spike
            v[i * kSeries + std::size_t(s)] = x;
        }
    return v;
}

// The float range of readings [a, b) of series s, directly; empty when none has a value.
review::MinMax Direct(const std::vector<double>& v, std::uint64_t a, std::uint64_t b, int s) {
    review::MinMax m{std::nanf(""), std::nanf("")};
    for (std::uint64_t i = a; i < b && i * kSeries < v.size(); ++i) {
        const double x = v[i * kSeries + std::size_t(s)];
        if (!std::isfinite(x)) continue;
        const float f = float(x);
        if (m.Empty()) m = {f, f};
        m.min = std::min(m.min, f);
        m.max = std::max(m.max, f);
    }
    return m;
}

void ExpectSame(const review::MinMax& got, const review::MinMax& want) {
    EXPECT_EQ(got.Empty(), want.Empty());
    if (!want.Empty()) {
        EXPECT_EQ(got.min, want.min);
        EXPECT_EQ(got.max, want.max);
    }
}

TEST(ReviewPyramid, EveryBlockOfEveryLevelAsADirectScan) {
    // Sizes around the block and fan-out boundaries, grown in uneven batches with a seal after each.
    for (std::size_t n : {0ul, 1ul, 15ul, 16ul, 17ul, 63ul, 64ul, 65ul, 1000ul, 4096ul, 20000ul}) {
        SCOPED_TRACE(n);
        const std::vector<double> v = Readings(n, unsigned(n) + 1);
        Pyramid p;
        p.Clear();
        std::size_t batch = 1;
        for (std::size_t i = 0; i < n;) {
            for (std::size_t k = 0; k < batch && i < n; ++k, ++i)
                p.Append(&v[i * kSeries]);
            p.Seal();
            batch = batch * 3 + 1;
        }
        ASSERT_EQ(p.Count(), n);
        for (int level = 0; level < p.Levels(); ++level) {
            const std::uint64_t size = Pyramid::BlockSize(level);
            ASSERT_EQ(p.Blocks(level), (n + size - 1) / size) << level;
            for (std::size_t b = 0; b < p.Blocks(level); ++b)
                for (int s = 0; s < kSeries; ++s)
                    ExpectSame(p.At(level, b, s), Direct(v, b * size, (b + 1) * size, s));
        }
        if (n > Pyramid::kBase) {
            EXPECT_EQ(p.Blocks(p.Levels() - 1), 1u);
        }
    }
}

TEST(ReviewPyramid, ColumnsHoldEveryReadingOnceSoNoSpikeIsLost) {
    const std::size_t n = 100000;
    const std::vector<double> v = Readings(n, 5);
    Pyramid p;
    p.Clear();
    for (std::size_t i = 0; i < n; ++i)
        p.Append(&v[i * kSeries]);
    p.Seal();
    for (const review::ViewRange view :
         {review::WholeRun(n), review::ViewRange{1234.5, 71234.25}, review::ViewRange{50000, 53000},
          review::ViewRange{99000.7, 100000}}) {
        for (int width : {97, 640, 1500}) {
            if (review::ShowsSingleReadings(view, width)) continue;
            SCOPED_TRACE(std::to_string(view.first) + " " + std::to_string(width));
            for (int s = 0; s < kSeries; ++s) {
                const std::vector<review::Span> spans = review::PyramidSpans(p, view, width, s);
                // Each column's range is that of the readings in its blocks: within the readings the
                // column spans, widened by at most a block at either end.
                const int level = p.LevelFor(review::ReadingsPerColumn(view, width));
                const std::uint64_t block = Pyramid::BlockSize(level);
                float top = -1e30f, bottom = 1e30f;
                for (const review::Span& sp : spans) {
                    const int c = int(sp.x0);
                    const std::uint64_t a = review::ColumnStart(view, width, c, n),
                                        b = review::ColumnStart(view, width, c + 1, n);
                    const review::MinMax wide =
                        Direct(v, a >= block ? (a - block) / block * block : 0, b + block, s);
                    EXPECT_GE(sp.min, wide.min);
                    EXPECT_LE(sp.max, wide.max);
                    top = std::max(top, float(sp.max));
                    bottom = std::min(bottom, float(sp.min));
                }
                // Together the columns show exactly the range of the view's readings (the blocks at
                // the view's edges belong to it).
                std::uint64_t from = 0, to = 0;
                review::ReadingsInView(view, n, &from, &to);
                const review::MinMax all =
                    Direct(v, from / block * block, (to + block - 1) / block * block, s);
                const review::MinMax inner = Direct(v, from, to, s);
                EXPECT_LE(top, all.max);
                EXPECT_GE(top, inner.max);
                EXPECT_GE(bottom, all.min);
                EXPECT_LE(bottom, inner.min);
            }
        }
    }
}

TEST(ReviewView, ZoomAndPanStayInsideTheRun) {
    const std::uint64_t n = 10000;
    const review::ViewRange whole = review::WholeRun(n);
    EXPECT_EQ(whole, (review::ViewRange{0, 10000}));
    // A range asked for by dragging: taken as it is.
    EXPECT_EQ(review::Requested(whole, 0.25, 0.5, n), (review::ViewRange{2500, 5000}));
    // Zooming in around the pointer keeps the reading under it in its place.
    const review::ViewRange z = review::Zoomed(whole, 0.5, 0.3, n);
    EXPECT_DOUBLE_EQ(z.first + 0.3 * z.Width(), 3000.0);
    EXPECT_DOUBLE_EQ(z.Width(), 5000.0);
    // Panning beyond the end stops at the end; zooming out stops at the whole run.
    EXPECT_EQ(review::Panned(review::ViewRange{9000, 9500}, 3.0, n), (review::ViewRange{9500, 10000}));
    EXPECT_EQ(review::Panned(review::ViewRange{100, 600}, -1.0, n), (review::ViewRange{0, 500}));
    EXPECT_EQ(review::Zoomed(review::ViewRange{100, 600}, 1000.0, 0.5, n), whole);
    // Never narrower than a few readings.
    const review::ViewRange narrow = review::Requested(review::ViewRange{100, 110}, 0.5, 0.50001, n);
    EXPECT_DOUBLE_EQ(narrow.Width(), review::kMinViewReadings);
    // A short run is not stretched over the whole width.
    EXPECT_EQ(review::WholeRun(3), (review::ViewRange{0, review::kMinViewReadings}));
    EXPECT_EQ(review::Requested(whole, std::nan(""), 1.0, n), whole);
}

TEST(ReviewView, SingleReadingsAndThePointer) {
    const review::ViewRange v{100, 110};
    const int width = 500;
    ASSERT_TRUE(review::ShowsSingleReadings(v, width));
    std::uint64_t from = 0, to = 0;
    review::ReadingsInView({99.5, 110.2}, 1000, &from, &to);
    EXPECT_EQ(from, 99u);
    EXPECT_EQ(to, 111u);
    // Reading 104 spans pixels 200..250; its middle is at 225.
    EXPECT_DOUBLE_EQ(review::PixelOf(v, width, 104), 225.0);
    EXPECT_EQ(review::ReadingAt(v, width, 200.0, 1000), 104);
    EXPECT_EQ(review::ReadingAt(v, width, 249.9, 1000), 104);
    EXPECT_EQ(review::ReadingAt(v, width, 200.0, 103), -1); // beyond the run
    std::vector<double> values(10 * kSeries, 1.0);
    values[3 * kSeries] = std::nan(""); // reading 103 has no delta E
    const std::vector<review::Span> spans = review::ReadingSpans(v, width, 100, values.data(), 10, 0);
    ASSERT_EQ(spans.size(), 9u);
    EXPECT_DOUBLE_EQ(spans[3].x0, 200.0);
    EXPECT_DOUBLE_EQ(spans[3].x1, 250.0);
    // Ten readings a pixel (a view just inside single readings): one span per column, from the
    // smallest to the largest of its readings (a slow chart drew every reading as a line of its own).
    {
        const review::ViewRange many{0.5, 1000.5};
        std::vector<double> vals(1001 * kSeries, 0.0);
        for (std::size_t i = 0; i <= 1000; ++i)
            vals[i * kSeries] = double((i * 7) % 23);
        vals[55 * kSeries] = std::nan("");
        const std::vector<review::Span> cols = review::ReadingSpans(many, 100, 0, vals.data(), 1001, 0);
        ASSERT_EQ(cols.size(), 100u);
        for (int c = 0; c < 100; ++c) {
            // Column c takes the readings whose left edge lies in it; reading 0 starts left of the
            // view and counts in column 0, reading 1000 in column 99.
            const std::size_t a = c == 0 ? 0 : std::size_t(10 * c) + 1, b = std::size_t(10 * c) + 11;
            double lo = 1e9, hi = -1e9;
            for (std::size_t i = a; i < b; ++i)
                if (i != 55) {
                    lo = std::min(lo, vals[i * kSeries]);
                    hi = std::max(hi, vals[i * kSeries]);
                }
            SCOPED_TRACE(c);
            EXPECT_EQ(cols[std::size_t(c)].x0, double(c));
            EXPECT_EQ(cols[std::size_t(c)].x1, double(c + 1));
            EXPECT_EQ(cols[std::size_t(c)].min, lo);
            EXPECT_EQ(cols[std::size_t(c)].max, hi);
        }
    }
    // Ticks: round reading numbers (counted from 1) inside the view.
    EXPECT_EQ(review::TickReadings({0, 10000}, 6),
              (std::vector<std::uint64_t>{2000, 4000, 6000, 8000, 10000}));
    EXPECT_EQ(review::TickReadings({100, 110}, 5), (std::vector<std::uint64_t>{102, 104, 106, 108, 110}));
}

// A data file's lines: good ones as the program writes them, some damaged, and a last line cut.
std::string Lines(std::size_t n, std::vector<std::size_t>* damaged, bool cutAtTheEnd) {
    std::string out;
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0.0, 0.3);
    std::array<bool, 16> save{};
    for (int j : {1, 2, 3, 7, 10})
        save[std::size_t(j - 1)] = true;
    for (std::size_t i = 0; i < n; ++i) {
        if (i % 1013 == 7) {
            damaged->push_back(i);
            out += "03-25-2014\t14:07:09\t1.0\tbad\t\r\n";
            continue;
        }
        const double reals[7] = {20 + noise(rng),      10 + noise(rng), 50 + noise(rng), 0, 0, 0,
                                 std::fabs(noise(rng))};
        const std::int16_t ints[9] = {0, 0, std::int16_t(i & 0x7fff)};
        recording::AppendDataLine(out, "03-25-2014", "14:07:09", save, reals, ints);
    }
    if (cutAtTheEnd) out += "03-25-2014\t14:07:10\t20.0";
    return out;
}

TEST(ReviewScan, ThreadsAndChunksGiveWhatOnePassGives) {
    std::vector<std::size_t> damaged;
    const std::string bytes = "HEADER\r\n" + Lines(30000, &damaged, true);
    const review::Layout layout = review::Layout::Of({1, 2, 3, 7, 10});
    // One pass, line by line, with the program's own statistics.
    review::Pyramid p1;
    p1.Clear();
    display::RunStatistics s1;
    display::DeltaEHistory h1;
    std::size_t at = 8;
    std::uint64_t lines = 0;
    double v[kSeries];
    while (true) {
        std::size_t next = 0;
        const int r = review::ParseLineAt(bytes, at, layout, v, &next, nullptr);
        if (r < 0) break;
        p1.Append(v);
        if (r == 1 && std::isfinite(v[0])) {
            s1.Add(v[0], 0.5, v + 1, false);
            h1.Add(v[0], 0.5);
        }
        ++lines;
        at = next;
    }
    p1.Seal();
    ASSERT_EQ(lines, 30000u);
    for (int threads : {1, 2, 3}) {
        for (std::size_t chunk : {std::size_t(4096), std::size_t(100000), std::size_t(1) << 22}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, chunks of " + std::to_string(chunk));
            review::Pyramid p;
            p.Clear();
            review::LineIndex index;
            display::RunStatistics stats;
            display::DeltaEHistory history;
            std::vector<review::Problem> problems;
            std::uint64_t bad = 0;
            review::ScanSink sink;
            sink.pyramid = &p;
            sink.index = &index;
            sink.stats = &stats;
            sink.history = &history;
            sink.tolerance = 0.5;
            sink.problems = &problems;
            sink.maxProblems = 10;
            sink.damaged = &bad;
            sink.firstLineNumber = 2;
            sink.file = "f.dat";
            review::ScanOptions o;
            o.threads = threads;
            o.chunkBytes = chunk;
            std::vector<std::pair<std::size_t, std::size_t>> done;
            o.doneWith = [&done](std::size_t a, std::size_t n) { done.emplace_back(a, n); };
            const review::ScanResult r = review::ScanLines(bytes, 8, layout, sink, o);
            EXPECT_EQ(r.lines, 30000u);
            EXPECT_EQ(r.end, at) << "the cut last line is left for later";
            EXPECT_EQ(index.Lines(), 30000u);
            EXPECT_EQ(index.End(), at);
            // The same figures to the last bit: the readings were added in the file's order.
            EXPECT_EQ(stats.Count(), s1.Count());
            EXPECT_EQ(stats.Mean(), s1.Mean());
            EXPECT_EQ(stats.StdDev(), s1.StdDev());
            EXPECT_EQ(stats.OutOfTolerance(), s1.OutOfTolerance());
            EXPECT_EQ(stats.ColourMean(2), s1.ColourMean(2));
            EXPECT_EQ(history.Count(), h1.Count());
            ASSERT_EQ(p.Levels(), p1.Levels());
            for (int level = 0; level < p.Levels(); ++level)
                for (std::size_t b = 0; b < p.Blocks(level); ++b)
                    for (int s = 0; s < kSeries; ++s)
                        ExpectSame(p.At(level, b, s), p1.At(level, b, s));
            // Damaged lines: every one counted, the first listed with the file's line numbers.
            EXPECT_EQ(bad, damaged.size());
            ASSERT_EQ(problems.size(), 10u);
            for (std::size_t k = 0; k < problems.size(); ++k)
                EXPECT_EQ(problems[k].line, damaged[k] + 2);
            // Every line found where it starts.
            for (std::uint64_t line : {0ull, 1ull, 255ull, 256ull, 257ull, 29999ull}) {
                const std::size_t start = index.StartOf(line, bytes);
                EXPECT_TRUE(start == 8 || bytes[start - 1] == '\n');
            }
            // The ranges handed back cover what was read, in order.
            std::size_t expect = 8;
            for (auto [a, n] : done) {
                EXPECT_EQ(a, expect);
                expect = a + n;
            }
            EXPECT_EQ(expect, at);
        }
    }
}

TEST(ReviewScan, AStopAskedForEndsTheScanAtAWholeLine) {
    std::vector<std::size_t> damaged;
    const std::string bytes = Lines(50000, &damaged, false);
    const review::Layout layout = review::Layout::Of({1, 2, 3, 7, 10});
    std::atomic<bool> cancel{false};
    review::LineIndex index;
    review::ScanSink sink;
    sink.index = &index;
    review::ScanOptions o;
    o.threads = 2;
    o.chunkBytes = 8192;
    o.cancel = &cancel;
    o.doneWith = [&cancel](std::size_t a, std::size_t) {
        if (a > 100000) cancel = true;
    };
    const review::ScanResult r = review::ScanLines(bytes, 0, layout, sink, o);
    EXPECT_TRUE(r.cancelled);
    EXPECT_LT(r.end, bytes.size());
    EXPECT_EQ(r.end, index.End());
    EXPECT_TRUE(r.end == 0 || bytes[r.end - 1] == '\n');
}

} // namespace
