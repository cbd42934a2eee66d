#include "core/timing.h"

#include "core/run_flags.h"
#include "platform/time/clock.h"
#include "platform/window/window.h"

int32_t SleepMargin = 10;

namespace {
constexpr int64_t kMaxSleepMicroseconds = 3'000'000;
int64_t g_start = 0;
}  // namespace

void Timing_Init() { g_start = Clock_Source().NowMicroseconds(); }

int64_t Timing_GetMicroseconds() { return Clock_Source().NowMicroseconds() - g_start; }

int64_t Timing_CoarseSleepMilliseconds(int64_t microseconds, int32_t margin) {
    int64_t ms = (microseconds - static_cast<int64_t>(margin) * 1000) / 1000;
    return ms < 0 ? 0 : ms;
}

int64_t Timing_FrameSleep(int32_t speed, int64_t elapsed) {
    double sleep = 1000000.0 / static_cast<double>(speed) - static_cast<double>(elapsed);
    if (sleep < 0.0) sleep = 0.0;
    // Held at the slot's limit before any conversion, so a speed near 0 cannot
    // overflow the integer; below it, the value passes through single precision.
    if (sleep > 1000000.0) sleep = 1000000.0;
    float slot = static_cast<float>(static_cast<int64_t>(sleep));
    if (slot > 1000000.0f) slot = 1000000.0f;
    return static_cast<int64_t>(slot);
}

void Timing_Sleep(int64_t microseconds) {
    if (microseconds <= 0) return;
    if (microseconds > kMaxSleepMicroseconds) microseconds = kMaxSleepMicroseconds;
    TimeSource& clock = Clock_Source();
    int64_t start = Timing_GetMicroseconds();
    int64_t end = start + microseconds;
    int64_t ms = Timing_CoarseSleepMilliseconds(microseconds, SleepMargin);
    if (ms > 0) clock.SleepMicroseconds(ms * 1000);
    for (;;) {
        // The window events keep flowing while the frame waits; a quit ends the run.
        if (!PlatformEvents_Pump()) RunFlags.Running = false;
        int64_t t = Timing_GetMicroseconds();
        if (t >= end || t < start) break;
        clock.WaitToward(end + g_start);
    }
}
