#include "script/math_support.h"

#include <cstring>

namespace {

uint32_t g_randomState = 1;

}  // namespace

double JS_MathRandom() {
    g_randomState = g_randomState * 214013u + 2531011u;
    return static_cast<double>((g_randomState >> 16) & 0x7FFFu) / 32767.0;
}

void JS_MathRandomSeed(uint32_t seed) { g_randomState = seed; }

bool Double_SignBitClear(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return (bits >> 63) == 0;
}
