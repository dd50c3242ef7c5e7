// The gaps in one sensor's readings during a recording run, for the run report: drop-outs (its
// link went away until it answered the line check again) and silences (a sensor in autosend sent
// no frame). Plain data and arithmetic on clock seconds: no panel, no file, no clock of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sensors {

enum class GapKind { DropOut, Silence };

struct LinkGap {
    GapKind kind = GapKind::DropOut;
    std::uint64_t readingsBefore = 0; // it lies after this many readings of the sensor
    double start = 0.0;               // clock seconds: the drop-out, or the last frame before a silence
    double seconds = 0.0;             // its length: to its end, or to the end of the run
    bool interval = false;            // of an interval run: readings missed are cycles, not periods
    double period = 0.0;              // triggered: the sensor's mean frame period before it; 0: unknown
    std::uint64_t cycles = 0;         // interval: cycles of the run that went by without its reading
    bool open = true;
    bool endedByFrame = false; // a silence that the sensor's next frame ended

    // The readings the sensor would have given meanwhile, or -1 when that is not known. An
    // interval run takes one reading of every sensor per cycle: the cycles without one. A
    // triggered run: the frame periods (the sensor's mean frame period before the gap) that fit
    // into the gap, rounded down; for a silence that a frame ended, which runs from one frame to
    // the next, the periods rounded to the nearest and less the frame that ended it. Not known
    // when the sensor had not sent two frames before.
    std::int64_t Missed() const;
};

// A sensor's gaps of one run. At most one gap is open at a time; beginning one ends the one before.
// The first kKept gaps that have ended are kept one by one (for the report's list and chart); the
// totals count every gap however many there are.
class LinkGaps {
  public:
    static constexpr std::size_t kKept = 1000;

    void Reset();
    // A gap begins at `gap.start` (taken as open).
    void Begin(const LinkGap& gap);
    // The open gap, if any, ends at `now`: at the sensor's next frame (`byFrame`), when it is back,
    // or at the end of the run.
    void End(double now, bool byFrame = false);
    // Interval runs: a cycle went by while the open gap lasted.
    void CycleMissed();

    bool Open() const { return current_.open; }
    const LinkGap& Current() const { return current_; }
    // Counted when they begin.
    std::uint64_t DropOuts() const { return dropouts_; }
    std::uint64_t Silences() const { return silences_; }
    // Seconds of the gaps that have ended.
    double Seconds() const { return seconds_; }
    // Readings missed in the gaps that have ended, -1 when that of any of them is not known.
    std::int64_t Missed() const { return unknown_ ? -1 : std::int64_t(missed_); }
    // The first kKept gaps that have ended, in order.
    const std::vector<LinkGap>& Kept() const { return kept_; }

  private:
    std::vector<LinkGap> kept_;
    LinkGap current_{.open = false};
    std::uint64_t dropouts_ = 0;
    std::uint64_t silences_ = 0;
    double seconds_ = 0.0;
    std::uint64_t missed_ = 0;
    bool unknown_ = false;
};

// The run log's line of a gap that has ended, after "Sensor n (name): ", with every figure the run
// report takes from it, exactly (numbers in their shortest exact form), so that a report made again
// from the run's files gives the same figures: "gap: silence after reading 32, 3 s, frame period
// 0.125 s, ended by a frame: about 23 readings missed" (interval runs: "..., 2 cycles: 2 readings
// missed"; a period not known: "frame period not known: readings missed not known").
std::string GapLogText(const LinkGap& gap);
// The gap of such a text (ended, its start at 0); false when the text is none.
bool GapFromLogText(std::string_view text, LinkGap* gap);

} // namespace sensors
