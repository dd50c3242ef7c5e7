// Reading the data lines of a file into what a review keeps of them: the min/max pyramid, the
// sparse line index, the run statistics (the run report's, added reading by reading in the order of
// the file, as the run added them) and the damaged lines. The lines are split into chunks that
// several threads parse at once; the chunks are then taken in order by one thread at a time, so
// every figure is the same as from one pass over the file. Plain C++ over bytes in memory.
#pragma once

#include "display/RunStatistics.h"
#include "review/DataFile.h"
#include "review/Pyramid.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string_view>
#include <vector>

namespace review {

// Where a scan puts what it reads, in the order of the lines. Each pointer may be null.
struct ScanSink {
    Pyramid* pyramid = nullptr;                // every line; a damaged one as a reading without values
    LineIndex* index = nullptr;                // every line
    display::RunStatistics* stats = nullptr;   // the lines with a delta E
    display::DeltaEHistory* history = nullptr; // the same
    // The tolerance against which the statistics count readings out of tolerance (NaN: not known,
    // none is counted), and whether colour value 2 is a hue angle (L*C*h*).
    double tolerance = std::numeric_limits<double>::quiet_NaN();
    bool hueAngle = false;
    // Damaged lines, with the file's line numbers; at most `maxProblems` of them are listed, and
    // every one is counted in *damaged.
    std::vector<Problem>* problems = nullptr;
    std::size_t maxProblems = 200;
    std::uint64_t* damaged = nullptr;
    // The file's line number of the first line scanned.
    std::uint64_t firstLineNumber = 1;
    std::string file; // named in the problems
};

struct ScanOptions {
    int threads = 2; // the calling thread is one of them
    // The lines of about this many bytes are one chunk; the pages of a few chunks at most are in
    // memory at once.
    std::size_t chunkBytes = 1 << 20;
    const std::atomic<bool>* cancel = nullptr;
    std::atomic<std::uint64_t>* progress = nullptr; // bytes taken in so far (added to)
    // Called with each byte range once its lines are taken in (their pages may go), in order.
    std::function<void(std::size_t offset, std::size_t length)> doneWith;
    // Called by every thread the scan starts besides the calling one (to lower its priority, say).
    std::function<void()> onThreadStart;
};

struct ScanResult {
    std::size_t end = 0;     // the lines before this offset are taken in; an incomplete line starts here
    std::uint64_t lines = 0; // lines taken in
    bool cancelled = false;  // stopped early: the lines up to `end` are taken in all the same
};

// Scans the whole lines of bytes[from, end of bytes); `from` must be the start of a line.
ScanResult ScanLines(std::string_view bytes, std::size_t from, const Layout& layout, const ScanSink& sink,
                     const ScanOptions& options);

} // namespace review
