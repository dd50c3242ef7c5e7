// The health of one sensor's link during a recording run: counters of what the receiver saw, and
// the watch that tells a sensor in autosend that has fallen silent. Plain data and arithmetic on
// clock seconds: no panel, no file, no clock of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sensors {

struct LinkHealth {
    std::uint64_t goodFrames = 0;     // frames whose header and payload checked out
    std::uint64_t badHeaderCrcs = 0;  // headers (sync byte and 8 bytes) whose CRC failed
    std::uint64_t badPayloadCrcs = 0; // good headers whose payload failed its CRC
    std::uint64_t bytesSkipped = 0;   // bytes thrown away while finding the next frame start
    std::uint64_t timeouts = 0;       // replies that did not come in time, and silences
    std::uint64_t dropouts = 0;       // the link went away (TCP closed or failed, serial device failed)
    std::uint64_t reconnects = 0;     // the link came back and the sensor took part again
    double lastGoodFrame = -1.0;      // clock seconds of the last good frame; < 0: none yet
};

// The counters in one line: "good frames 12, bad header CRCs 0, ..., last good frame 0.3 s ago"
// (or "no good frame yet"). `now` is the clock's seconds.
std::string HealthLine(const LinkHealth& h, double now);
// The same, one counter per line (for a tool tip).
std::string HealthLines(const LinkHealth& h, double now);
// "0.3 s", "12 s", "4 min 10 s", "2 h 5 min".
std::string Duration(double seconds);

// Silence of a sensor in autosend: it is silent when it has sent frames and then nothing for
// longer than kSilenceSeconds and kSilencePeriods of its recent frame periods.
inline constexpr double kSilenceSeconds = 2.0;
inline constexpr double kSilencePeriods = 10.0;

class SilenceWatch {
  public:
    // Forgets everything: no frame yet, so no silence.
    void Reset();
    // Counts from `now` as if a frame had just come, keeping the period learnt so far (after a
    // pause, or when the sensor is back after a drop-out).
    void Restart(double now);
    // A good frame came at `now`.
    void Frame(double now);
    // True when the sensor is to be taken for silent at `now`.
    bool Silent(double now) const;
    // The mean of the recent frame periods (0 while unknown).
    double Period() const { return period_; }
    // Seconds since the last frame (or restart); 0 before any.
    double Since(double now) const { return last_ < 0 ? 0.0 : now - last_; }

  private:
    double last_ = -1.0;
    double period_ = 0.0;
    int intervals_ = 0;
};

} // namespace sensors
