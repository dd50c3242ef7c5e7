// What a review keeps of a data file instead of its readings: for each drawn value (delta E and
// the three colour values) the minimum and maximum of every block of readings, at levels of ever
// larger blocks (a min/max pyramid), and where every so many lines of the file start (a sparse line
// index). A chart column of any width takes its minimum and maximum from a few blocks of the
// fitting level, so no spike is ever lost however far the view is zoomed out; a view narrow enough
// to show single readings parses their lines again from the file. Plain computation over memory.
#pragma once

#include "review/DataFile.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace review {

// The range of one value over some readings; both NaN when none of them has the value.
struct MinMax {
    float min;
    float max;
    bool Empty() const { return !(min <= max); }
};

class Pyramid {
  public:
    // Readings per block of level 0, and how many blocks of a level make one of the next.
    static constexpr std::uint64_t kBase = 16;
    static constexpr std::uint64_t kFanOut = 4;

    void Clear();
    // Room for about this many readings, so that growing does not copy.
    void Reserve(std::uint64_t readings);
    // The next reading's values (kSeries of them; NaN where it has none, as a damaged line).
    void Append(const double* values);
    // Brings the upper levels up to date with what has been appended (after a batch of Append).
    void Seal();

    std::uint64_t Count() const { return count_; }
    int Levels() const { return int(levels_.size()); }
    // Readings per block of `level`.
    static std::uint64_t BlockSize(int level);
    // Blocks of `level`, the last perhaps part full.
    std::size_t Blocks(int level) const { return levels_[std::size_t(level)].size(); }
    MinMax At(int level, std::size_t block, int series) const {
        return levels_[std::size_t(level)][block].v[series];
    }
    // The range of `series` over readings [first, last) taken from whole blocks of `level`: every
    // block whose first reading lies in [first, last). Exact when first and last are multiples of
    // the block size.
    MinMax Range(int level, std::uint64_t first, std::uint64_t last, int series) const;

    // The coarsest level whose blocks hold at most `readings` readings each (0 if even level 0's
    // hold more).
    int LevelFor(double readings) const;

    std::size_t BytesHeld() const;

  private:
    struct Block {
        MinMax v[kSeries];
    };
    std::vector<std::vector<Block>> levels_;
    std::uint64_t count_ = 0;
    // Blocks of each level above 0 that are complete and need no refresh.
    std::vector<std::size_t> sealed_;
};

// The start of every kStride-th data line of a file (line 0, kStride, 2 kStride, ...): a reading's
// line is found by stepping over at most kStride - 1 lines from there.
class LineIndex {
  public:
    static constexpr std::uint64_t kStride = 256;

    void Clear() {
        starts_.clear();
        lines_ = 0;
        end_ = 0;
    }
    void Reserve(std::uint64_t lines) { starts_.reserve(std::size_t(lines / kStride + 1)); }
    // The next line starts at `offset`; `end` is where the line after it starts.
    void Append(std::size_t offset, std::size_t end) {
        if (lines_ % kStride == 0) starts_.push_back(offset);
        ++lines_;
        end_ = end;
    }
    std::uint64_t Lines() const { return lines_; }
    // Where the lines indexed so far end: the next line starts here.
    std::size_t End() const { return end_; }
    // The start of line `line` (< Lines()), found in `bytes`.
    std::size_t StartOf(std::uint64_t line, std::string_view bytes) const;
    std::size_t BytesHeld() const { return starts_.capacity() * sizeof(std::size_t); }

  private:
    std::vector<std::size_t> starts_;
    std::uint64_t lines_ = 0;
    std::size_t end_ = 0;
};

} // namespace review
