#pragma once
// The program's one time source. Every tick count, high-resolution counter and sleep goes
// through the installed Clock, so tests can run frames without waiting.
#include <cstdint>

namespace plat {

// Counts per second of the high-resolution counter the program reads.
constexpr uint32_t kCounterHz = 1193000;

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start; wraps at 2^32 like a system tick count.
    virtual uint32_t Milliseconds() = 0;
    // The high-resolution counter, kCounterHz counts per second.
    virtual uint64_t Counter() = 0;
    // Wait at least this long.
    virtual void Sleep(uint32_t ms) = 0;
    // Calendar time in seconds since 1970 (as time() counts).
    virtual int64_t WallSeconds() = 0;
};

// The installed clock (the system clock unless a test installed another).
Clock& GetClock();
// Install a clock; null puts the system clock back. The caller keeps ownership.
void SetClock(Clock* clock);
// The installed clock's milliseconds in hundredths of a second (wraps with the millisecond count).
uint32_t CentisecondTicks();

// A clock that only moves when told to, or when slept on.
class FakeClock final : public Clock {
public:
    explicit FakeClock(uint32_t startMs = 0, int64_t wallSeconds = 0) : ms_(startMs), wall_(wallSeconds) {}
    uint32_t Milliseconds() override { return ms_; }
    uint64_t Counter() override { return counter_; }
    void Sleep(uint32_t ms) override { Advance(ms); }
    int64_t WallSeconds() override { return wall_; }
    // Move every reading forward by this many milliseconds.
    void Advance(uint32_t ms) {
        ms_ += ms;
        counter_ += static_cast<uint64_t>(ms) * kCounterHz / 1000;
    }
    void SetCounter(uint64_t c) { counter_ = c; }
    void SetMilliseconds(uint32_t ms) { ms_ = ms; }
    void SetWallSeconds(int64_t s) { wall_ = s; }

private:
    uint32_t ms_;
    uint64_t counter_ = 0;
    int64_t wall_;
};

// Installs a clock for the lifetime of a scope (tests).
class ScopedClock {
public:
    explicit ScopedClock(Clock& c) { SetClock(&c); }
    ~ScopedClock() { SetClock(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

}  // namespace plat
