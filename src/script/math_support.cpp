/*
 * Random draws advance one shared state that seeding or resetting replaces; the sign test is
 * stateless.
 */
#include "script/math_support.h"

#include <cstring>

namespace {

// The generator of Math.random.
struct MathRandom {
    uint32_t state = 1;
};
MathRandom g_random;

}  // namespace

double JS_MathRandom() {
    g_random.state = g_random.state * 214013u + 2531011u;
    // From state 1 the new state is 2745024, giving 41 / 32767.
    return static_cast<double>((g_random.state >> 16) & 0x7FFFu) / 32767.0;
}

void JS_MathRandomSeed(uint32_t seed) { g_random.state = seed; }

void JS_MathRandomReset() { g_random = MathRandom{}; }

bool Double_SignBitClear(double value) {
    uint64_t bits;
    // Reads the raw bits because comparing with zero cannot tell -0 from +0.
    std::memcpy(&bits, &value, sizeof bits);
    return (bits >> 63) == 0;
}
