// The review's readers on arbitrary bytes: a data file's header and lines (the scan's one-pass parser
// must agree with the line parser on every line, and the scan with several threads and tiny chunks
// with one pass), a run log, a statistics file. Nothing may crash, hang or disagree.
#include "review/DataFile.h"
#include "review/EventLog.h"
#include "review/Pyramid.h"
#include "review/RunFiles.h"
#include "review/Scan.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

bool Same(double a, double b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

// One pass over the lines from `at`, each parsed by both parsers.
void OnePass(std::string_view bytes, std::size_t at, const review::Layout& layout, review::Pyramid* p,
             display::RunStatistics* stats, std::uint64_t* lines, std::size_t* end) {
    double v[review::kSeries], w[review::kSeries];
    for (;;) {
        std::size_t next = 0;
        const int r = review::ParseLineAt(bytes, at, layout, v, &next, nullptr);
        if (r < 0) break;
        bool complete = false;
        std::size_t next2 = 0;
        const std::string_view line = review::LineAt(bytes, at, &next2, &complete);
        Check(complete && next2 == next);
        Check(review::ParseLine(line, layout, w, nullptr) == (r == 1));
        for (int s = 0; s < review::kSeries; ++s)
            Check(Same(v[s], w[s]));
        p->Append(v);
        if (r == 1 && std::isfinite(v[0])) stats->Add(v[0], 1.0, v + 1, false);
        ++*lines;
        at = next;
    }
    p->Seal();
    *end = at;
}

void Scan(std::string_view bytes, std::size_t from, const review::Layout& layout) {
    review::Pyramid p1;
    p1.Clear();
    display::RunStatistics s1;
    std::uint64_t lines = 0;
    std::size_t end = 0;
    OnePass(bytes, from, layout, &p1, &s1, &lines, &end);

    review::Pyramid p;
    p.Clear();
    review::LineIndex index;
    display::RunStatistics stats;
    std::vector<review::Problem> problems;
    std::uint64_t damaged = 0;
    review::ScanSink sink;
    sink.pyramid = &p;
    sink.index = &index;
    sink.stats = &stats;
    sink.tolerance = 1.0;
    sink.problems = &problems;
    sink.damaged = &damaged;
    review::ScanOptions o;
    o.threads = 2;
    o.chunkBytes = 64; // many chunks, the figures all the same
    const review::ScanResult r = review::ScanLines(bytes, from, layout, sink, o);
    Check(r.lines == lines && r.end == end && index.Lines() == lines);
    Check(stats.Count() == s1.Count() && Same(stats.Mean(), s1.Mean()) && Same(stats.StdDev(), s1.StdDev()));
    Check(p.Levels() == p1.Levels());
    for (int level = 0; level < p.Levels(); ++level)
        for (std::size_t b = 0; b < p.Blocks(level); ++b)
            for (int s = 0; s < review::kSeries; ++s) {
                const review::MinMax a = p.At(level, b, s), c = p1.At(level, b, s);
                Check(a.Empty() == c.Empty() && (a.Empty() || (a.min == c.min && a.max == c.max)));
            }
    for (std::uint64_t line = 0; line < lines; line += 97) {
        const std::size_t start = index.StartOf(line, bytes);
        Check(start == from || bytes[start - 1] == '\n');
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    review::Header h;
    review::Problem problem;
    std::vector<review::Problem> notes;
    if (review::ReadHeader(bytes, &h, &problem, &notes) == review::HeaderResult::Ok) {
        Check(h.dataOffset <= bytes.size());
        Scan(bytes, h.dataOffset, h.layout);
    }
    // The same bytes as data lines of a file with every column, and of one with a few.
    Scan(bytes, 0, review::Layout::Of({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    Scan(bytes, 0, review::Layout::Of({1, 7, 10}));
    const review::RunLogContents log = review::ReadRunLog(bytes, "fuzz");
    Check(log.events.size() + log.problems.size() <= size);
    for (const review::LogSensor& s : log.sensors)
        Check(s.gaps.Seconds() >= 0 || std::isnan(s.gaps.Seconds()));
    review::ReadStatisticsCsv(bytes);
    return 0;
}
