/*
 * Keeps a sensor's gaps and totals during a run, and turns a gap into a log line and back. Begin
 * counts the gap by kind, CycleMissed adds to it while it is open, and End fixes its length and
 * adds its seconds and missed readings to the totals. A gap read back from the log carries the
 * inputs of Missed, so the figure is computed again rather than read.
 */
#include "sensors/LinkGaps.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace sensors {

std::int64_t LinkGap::Missed() const {
    if (interval) return std::int64_t(cycles);
    if (!(period > 0.0)) return -1;
    // Bounded, so that a gap read back from a log of any content stays a number of readings.
    const double periods = std::min(1e15, std::max(0.0, seconds) / period);
    // A gap of 1.1 s at a period of 0.25 s is 4.4 periods, rounded to 4, less the closing frame: 3
    // missed. The lower bound of 0 matters for very short gaps, where -1 would mean not known.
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
    // With no gap open this does nothing, so Begin can call it unconditionally.
    if (!current_.open) return;
    current_.open = false;
    current_.endedByFrame = byFrame;
    current_.seconds = std::max(0.0, now - current_.start);
    seconds_ += current_.seconds;
    // Missed reads `seconds` and `endedByFrame`, so both must be set before this call. One unknown
    // result makes the total unknown until Reset.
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

namespace {

constexpr std::string_view kGapPrefix = "gap: ";

void AppendExact(std::string& out, double v) {
    char buf[40];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// Takes `word` off the front of `text`.
bool Take(std::string_view& text, std::string_view word) {
    // On a mismatch `text` stays as it was, so the caller can try one word after another.
    if (text.substr(0, word.size()) != word) return false;
    text.remove_prefix(word.size());
    return true;
}

template <typename T> bool TakeNumber(std::string_view& text, T* v) {
    const auto r = std::from_chars(text.data(), text.data() + text.size(), *v);
    if (r.ec != std::errc()) return false;
    text.remove_prefix(std::size_t(r.ptr - text.data()));
    return true;
}

} // namespace

std::string GapLogText(const LinkGap& gap) {
    std::string t(kGapPrefix);
    t += gap.kind == GapKind::DropOut ? "drop-out" : "silence";
    t += " after reading " + std::to_string(gap.readingsBefore) + ", ";
    AppendExact(t, gap.seconds);
    t += " s, ";
    if (gap.interval) {
        t += std::to_string(gap.cycles) + " cycles";
    } else if (gap.period > 0.0) {
        t += "frame period ";
        AppendExact(t, gap.period);
        t += " s";
    } else {
        t += "frame period not known";
    }
    if (gap.endedByFrame) t += ", ended by a frame";
    const std::int64_t missed = gap.Missed();
    if (missed < 0)
        t += ": readings missed not known";
    else
        t += std::string(": ") + (gap.interval ? "" : "about ") + std::to_string(missed) + " readings missed";
    return t;
}

bool GapFromLogText(std::string_view text, LinkGap* gap) {
    LinkGap g;
    g.open = false;
    if (!Take(text, kGapPrefix)) return false;
    if (Take(text, "drop-out"))
        g.kind = GapKind::DropOut;
    else if (Take(text, "silence"))
        g.kind = GapKind::Silence;
    else
        return false;
    if (!Take(text, " after reading ") || !TakeNumber(text, &g.readingsBefore) || !Take(text, ", ") ||
        !TakeNumber(text, &g.seconds) || !Take(text, " s, "))
        return false;
    // Must be tried before "frame period ", which is also the start of this text and would then
    // expect a number.
    if (Take(text, "frame period not known")) {
        g.period = 0.0;
    } else if (Take(text, "frame period ")) {
        if (!TakeNumber(text, &g.period) || !Take(text, " s")) return false;
    } else {
        g.interval = true;
        if (!TakeNumber(text, &g.cycles) || !Take(text, " cycles")) return false;
    }
    // from_chars also accepts "inf", "nan" and negative numbers, none of which can be a length or
    // a period.
    if (!std::isfinite(g.seconds) || g.seconds < 0 || !std::isfinite(g.period) || g.period < 0) return false;
    g.endedByFrame = Take(text, ", ended by a frame");
    // What follows the colon is not checked, and `*gap` is written only once everything before it
    // has been read.
    if (!Take(text, ": ")) return false;
    *gap = g;
    return true;
}

} // namespace sensors
