#include "sensors/LinkGaps.h"

#include <algorithm>
#include <cmath>

namespace sensors {

std::int64_t LinkGap::Missed() const {
    if (interval) return std::int64_t(cycles);
    if (!(period > 0.0)) return -1;
    const double periods = std::max(0.0, seconds) / period;
    if (endedByFrame) return std::max<std::int64_t>(0, std::int64_t(std::llround(periods)) - 1);
    return std::int64_t(std::floor(periods));
}

void LinkGaps::Reset() {
    *this = LinkGaps();
}

void LinkGaps::Begin(const LinkGap& gap) {
    End(gap.start);
    current_ = gap;
    current_.open = true;
    current_.endedByFrame = false;
    current_.seconds = 0.0;
    ++(gap.kind == GapKind::DropOut ? dropouts_ : silences_);
}

void LinkGaps::End(double now, bool byFrame) {
    if (!current_.open) return;
    current_.open = false;
    current_.endedByFrame = byFrame;
    current_.seconds = std::max(0.0, now - current_.start);
    seconds_ += current_.seconds;
    const std::int64_t missed = current_.Missed();
    if (missed < 0)
        unknown_ = true;
    else
        missed_ += std::uint64_t(missed);
    // Gaps are rare events, not frames: growing the list here costs the measurement path nothing.
    if (kept_.size() < kKept) kept_.push_back(current_);
}

void LinkGaps::CycleMissed() {
    if (current_.open) ++current_.cycles;
}

} // namespace sensors
