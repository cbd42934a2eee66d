// The runner's clock and frame pacing: microseconds since start-up, and a sleep
// whose last `SleepMargin` milliseconds are a fine wait in short slices that keeps
// pumping window events. The time source is the platform clock layer's current
// one (monotonic, or virtual for unattended runs and tests).
#pragma once

#include <cstdint>

// How long before the end of a sleep the coarse wait hands over to the fine wait;
// 10 at start, "-sleepmargin" or "options.ini" change it. A setting of the command
// line, which the start-up writes again at every start: a chained game carries it
// over as it carries the command line's other settings (RunCarried).
extern int32_t SleepMargin;

// Records the start of the runner's clock on the current time source.
void Timing_Init();
// Microseconds since Timing_Init.
int64_t Timing_GetMicroseconds();

// Sleeps for the given time in millionths of a second (at most 3,000,000; zero
// or less returns at once). The coarse part may end early, never late; the fine
// wait finishes the time and stops early when the clock goes back or a quit
// arrives through the window events.
void Timing_Sleep(int64_t microseconds);

// The coarse part of a sleep of `microseconds`: whole milliseconds, `margin`
// milliseconds short of the end, never negative (computed in 64 bits).
int64_t Timing_CoarseSleepMilliseconds(int64_t microseconds, int32_t margin);
// A frame's sleep: the slot of a room at `speed` steps a second less the time
// `elapsed` since the last frame was due, clamped to 0..1,000,000.
int64_t Timing_FrameSleep(int32_t speed, int64_t elapsed);
