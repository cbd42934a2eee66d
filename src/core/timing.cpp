#include "core/timing.h"

#include <cerrno>
#include <ctime>

namespace {
constexpr int64_t kMaxSleepMicroseconds = 3'000'000;
}

void Timing_Sleep(int64_t microseconds) {
    if (microseconds <= 0) return;
    if (microseconds > kMaxSleepMicroseconds) microseconds = kMaxSleepMicroseconds;
    timespec left{static_cast<time_t>(microseconds / 1'000'000), static_cast<long>(microseconds % 1'000'000) * 1000};
    // A signal ends the sleep early: sleep on for what is left.
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
    }
}
