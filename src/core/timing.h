// Frame timing services of the runner.
#pragma once

#include <cstdint>

// Sleeps for the given time in millionths of a second (at most 3,000,000; zero
// or less returns at once).
void Timing_Sleep(int64_t microseconds);
