// The rule of comparisons within an epsilon, in one place. Two numbers compare
// through their difference d = left - right: inside the band of the epsilon e they
// are equal, below it the left is less, above it greater; a NaN difference (or a
// NaN epsilon) is unordered. Every comparison of numbers asks these functions:
//  - the interpreter's `set` and compare-branch forms (core/vm), on a difference
//    taken in double precision, with the closed band: -e <= d <= e is equal;
//  - CompareValues (value.h), the three-way comparison of compiled code and of the
//    containers, on a difference taken in single precision, with the open band:
//    only |d| < e is equal, so with an epsilon of 0 no two reals are equal (a
//    container's precision of 0 relies on it);
//  - key equality (ScriptValue_Equal), with the closed band.
// The epsilon is never negative: math_set_epsilon keeps it in [0, 1).
#pragma once

#include <cstdint>

// Where a difference lies against the band; the values are the bits of an order mask.
enum CompareOrder : uint8_t {
    COMPARE_BELOW = 0,      // the left is less
    COMPARE_EQUAL = 1,      // within the band
    COMPARE_ABOVE = 2,      // the left is greater
    COMPARE_UNORDERED = 3,  // a NaN difference or epsilon: no relation holds
};

// The orders for which a relation holds, one bit per CompareOrder.
constexpr uint8_t COMPARE_HOLDS_LT = 1u << COMPARE_BELOW;
constexpr uint8_t COMPARE_HOLDS_LE = (1u << COMPARE_BELOW) | (1u << COMPARE_EQUAL);
constexpr uint8_t COMPARE_HOLDS_EQ = 1u << COMPARE_EQUAL;
constexpr uint8_t COMPARE_HOLDS_NE = (1u << COMPARE_BELOW) | (1u << COMPARE_ABOVE);
constexpr uint8_t COMPARE_HOLDS_GE = (1u << COMPARE_EQUAL) | (1u << COMPARE_ABOVE);
constexpr uint8_t COMPARE_HOLDS_GT = 1u << COMPARE_ABOVE;

// The closed band: equal when -e <= d <= e.
constexpr CompareOrder Compare_OrderClosed(double d, double e) {
    return d < -e ? COMPARE_BELOW : d > e ? COMPARE_ABOVE : d <= e ? COMPARE_EQUAL : COMPARE_UNORDERED;
}

// The open band: equal when |d| < e; a difference on an edge is outside it, below
// at -e and above at e (above at 0 when e is 0).
constexpr CompareOrder Compare_OrderOpen(double d, double e) {
    const double magnitude = d < 0.0 ? -d : d;
    return e > magnitude ? COMPARE_EQUAL : d < 0.0 ? COMPARE_BELOW : d == d ? COMPARE_ABOVE : COMPARE_UNORDERED;
}

// Whether a relation (its COMPARE_HOLDS_* mask) holds for an order.
constexpr bool Compare_Holds(uint8_t holds, CompareOrder order) { return ((holds >> order) & 1u) != 0; }

// The three-way answer of CompareValues for an order: 0 equal, -1 less, 1 greater
// (and 1 when unordered: every pair that is neither less nor equal answers 1).
constexpr int32_t Compare_ThreeWay(CompareOrder order) {
    return order == COMPARE_EQUAL ? 0 : order == COMPARE_BELOW ? -1 : 1;
}
