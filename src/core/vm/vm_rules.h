// The rules of the instructions on numbers, stated once. Every form that runs an
// instruction computes through these: the handlers (vm_arith.cpp, vm_stack.cpp),
// the word loop's inline forms and the execution form's entries (vm_forms.h,
// vm_operands.h), and the decoder that picks the entries (vm_decode.cpp). A fast
// form may take fewer cases than its handler (it hands the others on), but the
// cases it takes it computes with the same function, so the forms cannot drift
// apart.
#pragma once

#include <cstdint>

#include "core/value/value.h"
#include "core/value/value_compare.h"
#include "core/vm/vm_opcodes.h"

namespace VM {

// add, sub and mul, as the entries keep them (`aux`); the fused add/sub forms
// keep 1 for add and 0 for sub.
constexpr uint8_t kArithSub = 0;
constexpr uint8_t kArithAdd = 1;
constexpr uint8_t kArithMul = 2;

namespace Rules {

// ---------------------------------------------------------------------------
// Operands: what a type nibble reads from a slot of a given kind as a plain
// number. 0: not a plain number (the handler decides), 1: an int32, 2: a real.
// A typed operand takes only its own kind; a value takes int32, real and bool (a
// bool value holds a real).
constexpr int kNotNumber = 0;
constexpr int kInt32 = 1;
constexpr int kReal = 2;

constexpr uint32_t ClassBits(uint32_t type) {
    if (type == VT_INT32) return uint32_t{kInt32} << (KIND_INT32 * 2);
    if (type == VT_DOUBLE) return uint32_t{kReal} << (KIND_REAL * 2);
    if (type == VT_VALUE) {
        return (uint32_t{kInt32} << (KIND_INT32 * 2)) | (uint32_t{kReal} << (KIND_REAL * 2)) |
               (uint32_t{kReal} << (KIND_BOOL * 2));
    }
    return 0;
}
// Two bits per kind (the kinds below 16) for each type nibble.
inline constexpr uint32_t kClassBits[16] = {ClassBits(0),  ClassBits(1),  ClassBits(2),  ClassBits(3),
                                            ClassBits(4),  ClassBits(5),  ClassBits(6),  ClassBits(7),
                                            ClassBits(8),  ClassBits(9),  ClassBits(10), ClassBits(11),
                                            ClassBits(12), ClassBits(13), ClassBits(14), ClassBits(15)};
constexpr int NumberClass(uint32_t type, uint32_t kind) {
    return kind < 16 ? static_cast<int>((kClassBits[type & 15u] >> (kind * 2)) & 3u) : kNotNumber;
}
// A type nibble that reads a slot holding a real as that real.
constexpr bool TakesReal(uint32_t type) { return NumberClass(type, KIND_REAL) == kReal; }

// ---------------------------------------------------------------------------
// add, sub, mul: two int32 numbers give an int32 that wraps; any other pair of
// plain numbers gives a real. (Add is tested first: it is the common one.)
constexpr int32_t Int32AddSub(bool add, int32_t left, int32_t right) {
    const uint32_t a = static_cast<uint32_t>(left);
    const uint32_t b = static_cast<uint32_t>(right);
    return static_cast<int32_t>(add ? a + b : a - b);
}
constexpr int32_t Int32Arith(uint8_t arith, int32_t left, int32_t right) {
    const uint32_t a = static_cast<uint32_t>(left);
    const uint32_t b = static_cast<uint32_t>(right);
    return static_cast<int32_t>(arith == kArithAdd ? a + b : arith == kArithSub ? a - b : a * b);
}
constexpr double RealAddSub(bool add, double left, double right) { return add ? left + right : left - right; }
// A loop's step: RealAddSub laid out for a step up, the common one.
constexpr double RealStep(bool add, double left, double right) {
#if defined(__GNUC__)
    return __builtin_expect(add, 1) ? RealAddSub(true, left, right) : RealAddSub(false, left, right);
#else
    return RealAddSub(add, left, right);
#endif
}
constexpr double RealArith(uint8_t arith, double left, double right) {
    return arith == kArithAdd ? left + right : arith == kArithSub ? left - right : left * right;
}

// ---------------------------------------------------------------------------
// set: two numbers compare through their difference, taken in double precision
// (two int32 numbers' difference is exact), against the epsilon's closed band.
constexpr double Int32Difference(int32_t left, int32_t right) {
    return static_cast<double>(static_cast<int64_t>(left) - right);
}
// Whether a comparison (its COMPARE_HOLDS_* mask) holds for the difference.
inline bool Holds(uint8_t holds, double difference) {
    return Compare_Holds(holds, Compare_OrderClosed(difference, ValueSettings.MathEpsilon));
}

// ---------------------------------------------------------------------------
// pop: a pop of second type VT_INT32 or VT_DOUBLE stores its number as a real, a
// pop of a value stores the value as it is; these are the pops the fast forms
// make (any other type takes the handler).
constexpr bool PlainStore(uint32_t second) { return second == VT_VALUE || second == VT_DOUBLE || second == VT_INT32; }
// The kind such a pop stores for an item of `kind`, or -1 when the item is not
// the number its type reads (the handler decides).
constexpr int32_t StoredKind(uint32_t second, uint32_t kind) {
    if (second == VT_VALUE) return static_cast<int32_t>(kind);
    constexpr int32_t kStoredReal = KIND_REAL;
    if (second == VT_INT32) return kind == KIND_INT32 ? kStoredReal : -1;
    if (second == VT_DOUBLE) return kind == KIND_REAL ? kStoredReal : -1;
    return -1;
}

// ---------------------------------------------------------------------------
// The words the fast forms run together with their neighbours.

// The comparison of a `set` of two numbers (CMP_LT..CMP_GT); 0 for any other word
// (the object model's comparisons take the handler).
constexpr uint32_t PlainCompareOf(uint32_t word) {
    const uint32_t kind = (word >> 8) & 0xFu;
    return VM_WordOpcode(word) == OP_SET && kind >= CMP_LT && kind <= CMP_GT ? kind : 0;
}
// bt or bf.
constexpr bool IsConditionalBranch(uint32_t word) {
    return VM_WordOpcode(word) == OP_BT || VM_WordOpcode(word) == OP_BF;
}
// The kArith* of an add, sub or mul word of the plain (not object-model) form; -1
// for any other word.
constexpr int8_t ArithOf(uint32_t word) {
    if ((word & 0x0F00u) != 0) return -1;
    const uint8_t opcode = VM_WordOpcode(word);
    return opcode == OP_ADD ? kArithAdd : opcode == OP_SUB ? kArithSub : opcode == OP_MUL ? kArithMul : -1;
}
// A ret whose top item's type a value can be made of.
constexpr bool ReturnsValue(uint32_t word) {
    return VM_WordOpcode(word) == OP_RET && VM_WordTypeByte(word) <= VT_STRING;
}

}  // namespace Rules
}  // namespace VM
