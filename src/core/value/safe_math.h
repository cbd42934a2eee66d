// Integer conversions and arithmetic with defined answers where the C++ forms are
// undefined: doubles outside the target range, INT_MIN / -1, division by zero,
// shifts by the width or more, signed overflow. Out-of-range conversions answer
// the x86 "integer indefinite" value (the minimum of the type), which a 32-bit
// x86 program's truncating conversion gives and games' stored numbers hold;
// arithmetic wraps.
#pragma once

#include <cstdint>

// Truncation toward zero; NaN and values outside the int32 range give INT32_MIN.
inline int32_t Safe_DoubleToInt32(double d) {
    if (d > -2147483649.0 && d < 2147483648.0) return static_cast<int32_t>(d);
    return INT32_MIN;
}

// Truncation toward zero; NaN and values outside the int64 range give INT64_MIN.
inline int64_t Safe_DoubleToInt64(double d) {
    if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) return static_cast<int64_t>(d);
    return INT64_MIN;
}

// Truncation toward zero to 64 bits, then the low 32 bits (so -1 gives 0xFFFFFFFF).
inline uint32_t Safe_DoubleToUint32(double d) {
    return static_cast<uint32_t>(static_cast<uint64_t>(Safe_DoubleToInt64(d)));
}

// Wrapping two's-complement arithmetic.
inline int32_t Safe_Add32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t Safe_Sub32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t Safe_Mul32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int32_t Safe_Neg32(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }
inline int64_t Safe_Add64(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
inline int64_t Safe_Sub64(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
inline int64_t Safe_Mul64(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
inline int64_t Safe_Neg64(int64_t a) { return static_cast<int64_t>(0ull - static_cast<uint64_t>(a)); }

// Truncating division and remainder: a zero divisor gives 0, and MIN / -1 gives
// MIN (remainder 0) as the wrapped result.
inline int32_t Safe_Div32(int32_t a, int32_t b) {
    if (b == 0) return 0;
    if (b == -1) return Safe_Neg32(a);
    return a / b;
}
inline int32_t Safe_Mod32(int32_t a, int32_t b) {
    if (b == 0 || b == -1) return 0;
    return a % b;
}
inline int64_t Safe_Div64(int64_t a, int64_t b) {
    if (b == 0) return 0;
    if (b == -1) return Safe_Neg64(a);
    return a / b;
}
inline int64_t Safe_Mod64(int64_t a, int64_t b) {
    if (b == 0 || b == -1) return 0;
    return a % b;
}

// Shifts: a count outside 0..width-1 shifts everything out (left and logical right
// give 0, arithmetic right gives the sign fill).
inline int32_t Safe_Shl32(int32_t a, int64_t n) {
    return (n < 0 || n >= 32) ? 0 : static_cast<int32_t>(static_cast<uint32_t>(a) << n);
}
inline int32_t Safe_Shr32(int32_t a, int64_t n) { return (n < 0 || n >= 32) ? (a < 0 ? -1 : 0) : (a >> n); }
inline int64_t Safe_Shl64(int64_t a, int64_t n) {
    return (n < 0 || n >= 64) ? 0 : static_cast<int64_t>(static_cast<uint64_t>(a) << n);
}
inline int64_t Safe_Shr64(int64_t a, int64_t n) { return (n < 0 || n >= 64) ? (a < 0 ? -1 : 0) : (a >> n); }
