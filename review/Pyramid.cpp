/*
 * Keeps minima and maxima of blocks of readings in levels, and finds a file's line from sparse
 * line starts. Append fills level 0 only; Seal derives the upper levels from the level below, so
 * Range sees new readings above level 0 only after a Seal. NaN at both ends stands for a range
 * without a value.
 */
#include "review/Pyramid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace review {

namespace {

constexpr float kNone = std::numeric_limits<float>::quiet_NaN();

// Widens `m` by `v` (an empty range takes it as it is).
void Widen(MinMax& m, float v) {
    // Both tests are negated because a comparison with NaN is false: an empty range, NaN at both
    // ends, takes v as minimum and maximum.
    if (!(v >= m.min)) m.min = v;
    if (!(v <= m.max)) m.max = v;
}

void Merge(MinMax& m, const MinMax& o) {
    if (o.Empty()) return;
    if (m.Empty()) {
        m = o;
        return;
    }
    m.min = std::min(m.min, o.min);
    m.max = std::max(m.max, o.max);
}

} // namespace

void Pyramid::Clear() {
    levels_.assign(1, {});
    sealed_.assign(1, 0);
    count_ = 0;
}

void Pyramid::Reserve(std::uint64_t readings) {
    if (levels_.empty()) Clear();
    std::uint64_t blocks = readings / kBase + 1;
    levels_[0].reserve(std::size_t(blocks));
}

void Pyramid::Append(const double* values) {
    if (levels_.empty()) Clear();
    std::vector<Block>& base = levels_[0];
    if (count_ % kBase == 0) {
        Block b;
        for (MinMax& m : b.v)
            m = {kNone, kNone};
        base.push_back(b);
    }
    Block& b = base.back();
    for (int s = 0; s < kSeries; ++s) {
        const double v = values[s];
        // NaN and infinite values leave the block as it is; the reading still counts, so block
        // borders keep to reading numbers.
        if (std::isfinite(v)) Widen(b.v[s], float(v));
    }
    ++count_;
}

void Pyramid::Seal() {
    if (levels_.empty()) Clear();
    // Blocks of the level below that are complete: at level 0 those with kBase readings.
    std::size_t completeBelow = std::size_t(count_ / kBase);
    // Up to the level of a single block; blocks only ever grow in number, so no level goes away.
    for (std::size_t level = 1; levels_[level - 1].size() > 1; ++level) {
        if (level == levels_.size()) {
            levels_.emplace_back();
            sealed_.push_back(0);
        }
        // Taken after emplace_back, which may move the levels and leave earlier references
        // dangling.
        const std::vector<Block>& below = levels_[level - 1];
        std::vector<Block>& here = levels_[level];
        const std::size_t need = (below.size() + kFanOut - 1) / kFanOut;
        here.resize(need);
        // The blocks not complete at the last seal, and the new ones.
        for (std::size_t b = sealed_[level]; b < need; ++b) {
            Block m;
            for (MinMax& v : m.v)
                v = {kNone, kNone};
            const std::size_t end = std::min(below.size(), (b + 1) * kFanOut);
            for (std::size_t c = b * kFanOut; c < end; ++c)
                for (int s = 0; s < kSeries; ++s)
                    Merge(m.v[s], below[c].v[s]);
            here[b] = m;
        }
        // After 100 readings level 0 has 7 blocks, 6 of them full. Level 1 gets 2 blocks, 6 / 4 =
        // 1 complete, so the next Seal starts there at block 1.
        completeBelow /= kFanOut;
        sealed_[level] = completeBelow;
    }
}

std::uint64_t Pyramid::BlockSize(int level) {
    std::uint64_t size = kBase;
    for (int l = 0; l < level; ++l)
        size *= kFanOut;
    return size;
}

MinMax Pyramid::Range(int level, std::uint64_t first, std::uint64_t last, int series) const {
    MinMax m{kNone, kNone};
    if (level < 0 || level >= Levels() || last <= first) return m;
    const std::uint64_t size = BlockSize(level);
    const std::vector<Block>& blocks = levels_[std::size_t(level)];
    // Both ends round up: with blocks of 64, [100, 200) takes blocks 2 and 3, which are readings
    // 128 to 255.
    const std::size_t from = std::size_t((first + size - 1) / size);
    const std::size_t to = std::min(blocks.size(), std::size_t((last + size - 1) / size));
    for (std::size_t b = from; b < to; ++b)
        Merge(m, blocks[b].v[series]);
    return m;
}

int Pyramid::LevelFor(double readings) const {
    // Below 16 readings, or for NaN, the answer is -1, so callers clamp it before using it as a
    // level. 100 readings give level 1 (blocks of 64).
    if (!(readings >= double(kBase))) return -1;
    int level = 0;
    while (level + 1 < Levels() && double(BlockSize(level + 1)) <= readings)
        ++level;
    return level;
}

std::size_t Pyramid::BytesHeld() const {
    std::size_t bytes = sizeof(*this);
    for (const auto& l : levels_)
        bytes += l.capacity() * sizeof(Block);
    return bytes + sealed_.capacity() * sizeof(std::size_t);
}

std::size_t LineIndex::StartOf(std::uint64_t line, std::string_view bytes) const {
    if (line >= lines_) return end_;
    std::size_t at = starts_[std::size_t(line / kStride)];
    for (std::uint64_t k = line % kStride; k > 0; --k) {
        const void* nl = std::memchr(bytes.data() + at, '\n', bytes.size() - at);
        if (!nl) return bytes.size();
        at = std::size_t(static_cast<const char*>(nl) - bytes.data()) + 1;
    }
    return at;
}

} // namespace review
