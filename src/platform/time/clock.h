// Time for the runner: a monotonic microsecond clock and a relative sleep. The
// real source reads CLOCK_MONOTONIC and sleeps with clock_nanosleep; the virtual
// source never sleeps and only moves when a wait asks it to, so a run paced by it
// advances exactly one frame period per frame whatever the machine does.
#pragma once

#include <cstdint>

class TimeSource {
public:
    virtual ~TimeSource() = default;
    // Microseconds on a clock that never goes backwards by itself (a test source may).
    virtual int64_t NowMicroseconds() = 0;
    // A coarse relative sleep: may end early, never on purpose late.
    virtual void SleepMicroseconds(int64_t microseconds) = 0;
    // One turn of a wait that is heading for `until` (the clock's own microseconds):
    // the real clock sleeps to it or for at most a millisecond toward it, so the
    // caller's polling between turns goes on; a virtual clock jumps there.
    virtual void WaitToward(int64_t until) = 0;
};

// The process's monotonic clock.
TimeSource& Clock_Monotonic();

// A clock that stands still until a wait moves it.
class VirtualClock final : public TimeSource {
public:
    explicit VirtualClock(int64_t start = 0) : now_(start) {}
    int64_t NowMicroseconds() override { return now_; }
    void SleepMicroseconds(int64_t microseconds) override {
        if (microseconds > 0) now_ += microseconds;
    }
    void WaitToward(int64_t until) override {
        if (until > now_) now_ = until;
    }
    void Set(int64_t now) { now_ = now; }

private:
    int64_t now_;
};

// The source every timing reader of the runner uses; the monotonic clock unless a
// run or a test installs another. Null restores the monotonic clock.
void Clock_SetSource(TimeSource* source);
TimeSource& Clock_Source();

// The calendar time in seconds since 1 January 1970 UTC: the system's real-time
// clock, or a time fixed by a test or an unattended run.
int64_t Clock_WallSeconds();
void Clock_FixWallSeconds(int64_t seconds);
// Back to the system's clock.
void Clock_ReleaseWallClock();
