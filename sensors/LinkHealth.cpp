/*
 * Turns a link's counters into text and decides from frame times when a sensor has fallen silent.
 * Both health texts come from one template and differ only in the separator. The silence watch
 * learns the frame period as frames arrive, and its limit grows with that period.
 */
#include "sensors/LinkHealth.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace sensors {
namespace {

struct Item {
    const char* name;
    std::uint64_t value;
};

template <class Sep> std::string Join(const LinkHealth& h, double now, Sep sep) {
    const Item items[] = {{"good frames", h.goodFrames},
                          {"bad header CRCs", h.badHeaderCrcs},
                          {"bad payload CRCs", h.badPayloadCrcs},
                          {"bytes skipped", h.bytesSkipped},
                          {"time-outs", h.timeouts},
                          {"drop-outs", h.dropouts},
                          {"reconnects", h.reconnects}};
    std::string out;
    for (const Item& i : items) {
        if (!out.empty()) out += sep;
        out += i.name;
        out += ' ';
        out += std::to_string(i.value);
    }
    out += sep;
    if (h.lastGoodFrame < 0)
        out += "no good frame yet";
    else
        out += "last good frame " + Duration(std::max(0.0, now - h.lastGoodFrame)) + " ago";
    return out;
}

} // namespace

std::string Duration(double seconds) {
    // Written as a negation so that NaN ends up as 0 too, not just negative values.
    if (!(seconds >= 0)) seconds = 0;
    char buf[48];
    if (seconds < 10) {
        std::snprintf(buf, sizeof buf, "%.1f s", seconds);
    } else if (seconds < 60) {
        // Rounded down, since "%.0f" alone would show 59.7 as "60 s".
        std::snprintf(buf, sizeof buf, "%.0f s", std::floor(seconds));
    } else if (seconds < 3600) {
        const long s = long(seconds);
        std::snprintf(buf, sizeof buf, "%ld min %ld s", s / 60, s % 60);
    } else {
        const long m = long(seconds / 60);
        std::snprintf(buf, sizeof buf, "%ld h %ld min", m / 60, m % 60);
    }
    return buf;
}

std::string HealthLine(const LinkHealth& h, double now) {
    return Join(h, now, ", ");
}

std::string HealthLines(const LinkHealth& h, double now) {
    return Join(h, now, "\n");
}

void SilenceWatch::Reset() {
    *this = SilenceWatch();
}

// This arms the watch even before any frame: with period_ still 0, silence is reported once more
// than 2 s pass.
void SilenceWatch::Restart(double now) {
    last_ = now;
}

void SilenceWatch::Frame(double now) {
    if (last_ >= 0 && !Silent(now)) {
        // A running mean over about the last eight periods; frames taken in together count with
        // a period of 0, so the mean still comes out right. The gap of a silence is left out.
        const double interval = std::max(0.0, now - last_);
        ++intervals_;
        // The weights run 1, 1/2, 1/3 down to 1/8 and stay there: intervals of 1.0 s and 0.5 s
        // give 1.0, then 0.75.
        const double weight = 1.0 / std::min(intervals_, 8);
        period_ += (interval - period_) * weight;
    }
    last_ = now;
}

bool SilenceWatch::Silent(double now) const {
    if (last_ < 0) return false;
    const double since = now - last_;
    // At a period of 0.1 s the 2 s floor decides; at 0.5 s it takes 5 s.
    return since > kSilenceSeconds && since >= kSilencePeriods * period_;
}

} // namespace sensors
