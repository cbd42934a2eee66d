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
        // An interrupted sleep simply ends early: the caller's busy wait finishes it.
        clock_nanosleep(CLOCK_MONOTONIC, 0, &request, nullptr);
    }

    void SpinToward(int64_t) override {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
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
