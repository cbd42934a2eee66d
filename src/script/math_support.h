// What the Math built-ins need beyond the C library: the generator of Math.random
// and the sign test of Math.pow.
#pragma once

#include <cstdint>

// Math.random: the next value of the object model's own generator, state x =
// x * 214013 + 2531011 (32-bit), value ((x >> 16) & 0x7FFF) / 32767, so both 0 and 1
// can occur. The state starts at 1.
double JS_MathRandom();
// Restarts the generator from a state.
void JS_MathRandomSeed(uint32_t seed);
// Back to the state a process starts with (1).
void JS_MathRandomReset();

// The sign bit is clear: true for +0, positive numbers and NaNs without the sign bit.
bool Double_SignBitClear(double value);
