#include "platform/time/clock.h"

#include <sys/prctl.h>
#include <time.h>

#include <cerrno>

namespace {

class MonotonicClock final : public TimeSource {
public:
    MonotonicClock() {
        // The kernel may delay a timer by its slack (50 us by default); the frame
        // pacing wants the sleep to end as asked.
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    }

    int64_t NowMicroseconds() override {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
    }

    void SleepMicroseconds(int64_t microseconds) override {
        if (microseconds <= 0) return;
        timespec request;
        request.tv_sec = static_cast<time_t>(microseconds / 1000000);
        request.tv_nsec = static_cast<long>((microseconds % 1000000) * 1000);
        // An interrupted sleep simply ends early: the caller's fine wait finishes it.
        clock_nanosleep(CLOCK_MONOTONIC, 0, &request, nullptr);
    }

    void WaitToward(int64_t until) override {
        // A short sleep to an absolute time: the deadline itself, or one slice ahead
        // when it is further, so the caller polls its events between slices without
        // spending the processor on a busy wait.
        int64_t now = NowMicroseconds();
        if (until <= now) return;
        int64_t due = until - now > kWaitSliceMicroseconds ? now + kWaitSliceMicroseconds : until;
        timespec deadline;
        deadline.tv_sec = static_cast<time_t>(due / 1000000);
        deadline.tv_nsec = static_cast<long>((due % 1000000) * 1000);
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
    }

private:
    static constexpr int64_t kWaitSliceMicroseconds = 1000;
};

TimeSource* g_source = nullptr;

}  // namespace

TimeSource& Clock_Monotonic() {
    static MonotonicClock clock;
    return clock;
}

void Clock_SetSource(TimeSource* source) { g_source = source; }

TimeSource& Clock_Source() { return g_source != nullptr ? *g_source : Clock_Monotonic(); }

namespace {

bool g_wallFixed = false;
int64_t g_wallSeconds = 0;

}  // namespace

int64_t Clock_WallSeconds() {
    if (g_wallFixed) return g_wallSeconds;
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec);
}

void Clock_FixWallSeconds(int64_t seconds) {
    g_wallFixed = true;
    g_wallSeconds = seconds;
}

void Clock_ReleaseWallClock() { g_wallFixed = false; }
