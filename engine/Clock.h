// The engine's clock: Timer(), DateStr() and TimeStr() read it, so tests can replace it and
// never wait real seconds for a time-out.
#pragma once

namespace rte {

struct CivilTime {
    int year = 2000, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

class Clock {
  public:
    virtual ~Clock() = default;
    // Seconds since an arbitrary start; only differences matter.
    virtual double seconds() = 0;
    // The local date and time.
    virtual CivilTime now() = 0;
    // A count of whole seconds that steps exactly when now() does, cheap enough to read for every
    // record: texts built from now() can be kept until it changes.
    virtual long long secondCount();
    // Milliseconds since 1970-01-01 00:00 UTC, for time stamps that leave the program.
    virtual long long utcMilliseconds();
};

// Installs a clock (nullptr restores the system clock). The caller keeps ownership.
void SetClock(Clock* clock);
Clock& CurrentClock();

// A clock for tests. Time moves only when told to, or by `autoAdvance` seconds on every reading
// of seconds(), so a wait loop that polls Timer() runs out after a bounded number of passes.
class FakeClock : public Clock {
  public:
    double t = 1000.0;
    double autoAdvance = 0.0;
    CivilTime civil{2014, 3, 25, 14, 7, 9};

    double seconds() override {
        double v = t;
        t += autoAdvance;
        return v;
    }
    CivilTime now() override { return civil; }
    long long utcMilliseconds() override { return 1395756429000LL + static_cast<long long>(t * 1000.0); }
    void advance(double s) { t += s; }
};

class ScopedClock {
  public:
    explicit ScopedClock(Clock& c) { SetClock(&c); }
    ~ScopedClock() { SetClock(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

} // namespace rte
