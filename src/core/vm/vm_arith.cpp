// Arithmetic, conversion and comparison instructions in their typed form: each
// operand is narrowed by its type nibble (a full value by its kind), the pair of
// narrowed types picks the rule, and the result replaces the operands.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/format.h"
#include "core/memory_manager.h"
#include "core/value/safe_math.h"
#include "core/value/value_string.h"
#include "core/vm/vm_internal.h"
#include "core/vm/vm_rules.h"

namespace VM {
namespace {

// Error is the starting state of Operand and Result. It survives when no rule matches, and Binary
// turns a surviving Error into a message. Undefined comes only from Take in Compare mode.
enum class Num : uint8_t { Double, Int32, Int64, Bool, String, Undefined, Error };

// `type` tells which payload counts: d for Double, l for the integers and Bool, s for String. `s`
// is copied from the stack slot without an Inc, so it may be used only until that slot is
// released.
struct Operand {
    Num type = Num::Error;
    bool wasValue = false;
    double d = 0.0;
    int64_t l = 0;  // int32, int64 and bool payloads
    SharedString* s = nullptr;
    const char* problem = nullptr;  // narrowing error text
};

// Which narrowing table applies.
enum class Narrow : uint8_t { Arithmetic, ArithmeticWithStrings, Compare };

// Reads one stack item without popping or changing it. The caller checks `problem` first, then
// `type`. A type nibble outside the list returns Error with no problem text: arithmetic then
// reports an execution error, and DoSet lets only not-equal hold.
Operand Take(uint32_t type, const uint8_t* at, Narrow narrow) {
    Operand op;
    switch (type) {
        case VT_DOUBLE:
        // Float operands are read with ReadDouble too, so from this point they follow the Double
        // rules.
        case VT_FLOAT:
            op.type = Num::Double;
            op.d = ReadDouble(at);
            return op;
        case VT_INT32:
            op.type = Num::Int32;
            op.l = ReadInt32(at);
            return op;
        case VT_INT64:
            op.type = Num::Int64;
            op.l = ReadInt64(at);
            return op;
        case VT_BOOL:
            op.type = Num::Bool;
            op.l = ReadInt32(at);
            return op;
        case VT_STRING:
            op.type = Num::String;
            op.s = ReadString(at);
            return op;
        case VT_VALUE:
            break;
        default:
            return op;
    }
    op.wasValue = true;
    const ScriptValue value = Load<ScriptValue>(at);
    // A plain number, read as every form reads it.
    const int cls = Rules::NumberClass(VT_VALUE, value.Kind());
    // The switch further down has no case for KIND_INT32, KIND_REAL or KIND_BOOL. Whatever
    // NumberClass does not claim as int32 or real, and the switch does not list, ends as
    // "Malformed variable".
    if (cls == Rules::kInt32) {
        op.type = Num::Int32;
        op.l = value.v32;
        return op;
    }
    if (cls == Rules::kReal) {
        op.type = Num::Double;
        op.d = value.real;
        return op;
    }
    switch (value.Kind()) {
        case KIND_INT64:
            op.type = Num::Int64;
            op.l = value.v64;
            break;
        case KIND_STRING:
            // Only a string inside a full value is refused at this point. An operand typed
            // VT_STRING has already returned as Num::String, and Binary refuses it after Apply
            // finds no rule.
            if (narrow == Narrow::Arithmetic) {
                op.problem = "Execution Engine - Cannot operate on string type";
            } else {
                op.type = Num::String;
                op.s = value.str;
            }
            break;
        case KIND_ARRAY:
        case KIND_PTR:
        case KIND_OBJECT:
            if (narrow == Narrow::Compare) {
                // The address becomes the number to compare, so two values holding the same
                // pointer differ by 0 and are equal. Being Int64, it also meets plain numbers
                // under the numeric rules of DoSet.
                op.type = Num::Int64;  // identity
                op.l = static_cast<int64_t>(reinterpret_cast<intptr_t>(value.ptr));
            } else {
                op.problem = value.Kind() == KIND_ARRAY ? "illegal array use"
                             : value.Kind() == KIND_PTR ? "illegal pointer use"
                                                        : "Malformed variable";
            }
            break;
        case KIND_UNDEFINED:
            if (narrow == Narrow::Compare) {
                // Undefined is neither numeric nor a string for DoSet, so the comparison falls to
                // its last branch: against 0, for example, not-equal gives 1 and the other tests
                // give 0.
                op.type = Num::Undefined;
            } else {
                op.problem = "undefined value";
            }
            break;
        default:
            op.problem = "Malformed variable";
            break;
    }
    return op;
}

// Releases what the popped items held (strings and values).
void ReleaseOperands(uint8_t* sp, int32_t count) {
    // Frees the contents but does not move the stack pointer; the caller adds the slots itself. It
    // must run after the result is computed, because operands still point at strings held by these
    // slots.
    for (int32_t i = 0; i < count; ++i) ScriptValue_Free(ValueAt(sp + i * kSlotBytes));
}

// Bool is left out on purpose of the arithmetic rules: adding two VT_BOOL operands matches nothing
// in Apply and ends as "DoAdd :: Execution Error". DoSet has its own wider test that includes
// Bool.
bool IsNumber(Num n) { return n == Num::Double || n == Num::Int32 || n == Num::Int64; }
// Anything that is not Double is taken from l, so it gives a meaningful number only for integers
// and Bool. An int64 beyond 2^53 may be rounded.
double AsDouble(const Operand& op) { return op.type == Num::Double ? op.d : static_cast<double>(op.l); }
int64_t AsInt64(const Operand& op) { return op.type == Num::Double ? Safe_DoubleToInt64(op.d) : op.l; }

// Signed overflow is undefined in C++, so the three Wrap helpers compute in unsigned and convert
// back. INT64_MAX + 1 gives INT64_MIN.
int64_t WrapAdd(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t WrapSub(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
int64_t WrapMul(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
// INT64_MIN / -1 does not fit in int64 and can trap, so -1 is handled as a wrapping negation,
// which leaves INT64_MIN as it is. The caller must have ruled out b == 0.
int64_t SafeDiv(int64_t a, int64_t b) { return b == -1 ? WrapSub(0, a) : a / b; }
// Any number divides evenly by -1, so the answer is 0 without running the % that overflows for
// INT64_MIN. Zero must be ruled out by the caller, as for SafeDiv.
int64_t SafeRem(int64_t a, int64_t b) { return b == -1 ? 0 : a % b; }

enum class BinOp : uint8_t { Mul, Div, Rem, Mod, Add, Sub, And, Or, Xor, Shl, Shr };

const char* HandlerName(BinOp op) {
    // Indexed by the numeric value of BinOp, so the names must stay in the same order as the
    // enumerators. A new operation needs an entry at the matching place.
    static constexpr const char* kNames[] = {"DoMul", "DoDiv", "DoRem", "DoMod", "DoAdd", "DoSub",
                                             "DoAnd", "DoOr",  "DoXor", "DoShl", "DoShr"};
    return kNames[static_cast<int>(op)];
}

// The message of a narrowing problem of the operand at `position` (1 top, 2 beneath).
void NarrowError(VMExecState* state, BinOp op, int32_t position, const char* problem) {
    const char* name = HandlerName(op);
    // "Execution Engine" is exactly 16 characters long, so this recognises the string-type text by
    // its prefix.
    const bool stringProblem = std::strncmp(problem, "Execution Engine", 16) == 0;
    if (op == BinOp::Mul) {
        // DoMul reports without its name or the position, and an array is worded by side: the left
        // operand gives "Variable is malformed", the top one "illegal array use".
        if (std::strcmp(problem, "Malformed variable") == 0 ||
            (position == 2 && std::strcmp(problem, "illegal array use") == 0)) {
            VM::Error(state, "Variable is malformed");
        } else {
            VM::Error(state, "%s", problem);
        }
    } else if (stringProblem &&
               (op == BinOp::Sub || (position == 2 && (op == BinOp::Div || op == BinOp::Rem || op == BinOp::Mod)))) {
        // For DoSub both positions use this form. For DoDiv, DoRem and DoMod only the left operand
        // does, so a string on top of a DoDiv gives "DoDiv :1: ..." through the last branch.
        VM::Error(state, "%s :: %s", name, problem);
    } else if (op == BinOp::Shl && position == 1) {
        VM::Error(state, "%s :: %s", name, problem);
    } else {
        // The general form, for example "DoAdd :2: undefined value" when the left operand is
        // undefined.
        VM::Error(state, "%s :%d: %s", name, position, problem);
    }
}

// Result of a binary operation.
struct Result {
    // `type` stays Error unless a rule of Apply sets it, and `failure` is set only together with
    // Error. `s` carries a reference of its own, which PushResult hands to PushString.
    Num type = Num::Error;
    double d = 0.0;
    int64_t l = 0;
    SharedString* s = nullptr;
    const char* failure = nullptr;  // the error that ends the run (divide by zero)
};

// `a` followed by `b`. A result longer than a string may be is refused with the
// non-fatal "DoAdd : the result would be too long" and the answer is `a` itself.
SharedString* Concat(SharedString* a, const SharedString* b) {
    // A null string counts as empty, so joining null and "ab" gives "ab".
    const int32_t la = a != nullptr ? a->length : 0;
    const int32_t lb = b != nullptr ? b->length : 0;
    // The sum is formed in 64 bits, since two int32 lengths added in 32 bits could overflow before
    // the limit is checked.
    if (String_RefuseLength(int64_t{la} + lb, "DoAdd")) {
        if (a == nullptr) return SharedString::New("");
        // Binary releases both operands afterwards. Without this extra reference the returned
        // string could be freed while it is being pushed as the result.
        a->Inc();
        return a;
    }
    // One byte more than the two lengths, for the terminator written below. The block then goes to
    // Adopt and is not freed in this function.
    char* block = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(la) + lb + 1));
    if (la > 0) std::memcpy(block, a->text, static_cast<size_t>(la));
    if (lb > 0) std::memcpy(block + la, b->text, static_cast<size_t>(lb));
    block[la + lb] = '\0';
    return SharedString::Adopt(block, la + lb);
}

// `text` repeated `times` times. The size is checked in 64 bits before anything is
// allocated: a result longer than a string may be is refused with the non-fatal
// "DoMul : the result would be too long" and the answer is the empty string.
SharedString* Repeat(const SharedString* text, int64_t times) {
    const int64_t length = text != nullptr ? text->length : 0;
    // Zero and negative counts give an empty string. This return also keeps a zero length away
    // from the division on the next line.
    if (times <= 0 || length == 0) return SharedString::New("");
    // Dividing first shows whether length * times would overflow. If it would, the total is pinned
    // to INT64_MAX, so the length check sees a huge size instead of a wrapped small one.
    const int64_t total = times > INT64_MAX / length ? INT64_MAX : length * times;
    if (String_RefuseLength(total, "DoMul")) return SharedString::New("");
    char* block = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(total) + 1));
    // Each copy lands one length further on: "ab" repeated 3 times is copied to offsets 0, 2 and
    // 4, and the terminator goes to offset 6.
    for (int64_t i = 0; i < times; ++i) std::memcpy(block + i * length, text->text, static_cast<size_t>(length));
    block[total] = '\0';
    return SharedString::Adopt(block, static_cast<int32_t>(total));
}

// `a` is the left operand and `b` the right one from the top of the stack. For number pairs, a
// Double on either side gives Double, two Int32 give Int32 and other integer pairs give Int64,
// apart from the special cases in the shifts. A pair without a rule leaves the type at Error.
Result Apply(BinOp op, const Operand& a, const Operand& b, uint32_t word) {
    Result r;
    const bool numbers = IsNumber(a.type) && IsNumber(b.type);
    const bool anyDouble = a.type == Num::Double || b.type == Num::Double;
    const bool bothInt32 = a.type == Num::Int32 && b.type == Num::Int32;
    auto integerType = [&] { return bothInt32 ? Num::Int32 : Num::Int64; };
    // Cuts a 64-bit result back to 32 bits when both operands were Int32. It matters for INT32_MIN
    // / -1: the 64-bit quotient 2147483648 becomes -2147483648.
    auto wrap = [&](int64_t v) { return bothInt32 ? static_cast<int64_t>(static_cast<int32_t>(v)) : v; };
    switch (op) {
        case BinOp::Add:
        case BinOp::Sub:
        case BinOp::Mul:
            if (numbers) {
                const uint8_t arith = op == BinOp::Add ? kArithAdd : op == BinOp::Sub ? kArithSub : kArithMul;
                if (anyDouble) {
                    r.type = Num::Double;
                    r.d = Rules::RealArith(arith, AsDouble(a), AsDouble(b));
                } else if (bothInt32) {
                    r.type = Num::Int32;
                    r.l = Rules::Int32Arith(arith, static_cast<int32_t>(a.l), static_cast<int32_t>(b.l));
                } else {
                    // Reached by two Int64 or by an Int64 with an Int32; the narrower one is
                    // already widened in l.
                    r.type = Num::Int64;
                    r.l = op == BinOp::Add   ? WrapAdd(a.l, b.l)
                          : op == BinOp::Sub ? WrapSub(a.l, b.l)
                                             : WrapMul(a.l, b.l);
                }
            } else if (op == BinOp::Add && a.type == Num::String && b.type == Num::String) {
                r.type = Num::String;
                // Both sides must be strings. A string added to a number matches no rule and is
                // reported as an execution error, with no conversion of either side.
                r.s = Concat(a.s, b.s);
            } else if (op == BinOp::Mul && (a.type == Num::Double || a.type == Num::Int32) && b.type == Num::String) {
                r.type = Num::String;
                // The count must be the left operand and the string the top one, and the count
                // must be Double or Int32. With the sides swapped, or with an Int64 count, no rule
                // matches.
                r.s = Repeat(b.s, AsInt64(a));
            }
            break;
        case BinOp::Div:
            if (!numbers) break;
            if (anyDouble) {
                r.type = Num::Double;
                // A zero divisor is no failure once a Double takes part: floating-point division
                // gives an infinity or NaN. Only the integer branch reports divide by zero.
                r.d = AsDouble(a) / AsDouble(b);
            } else if (b.l == 0) {
                r.failure = "DoDiv :: Divide by zero";
            } else {
                r.type = integerType();
                r.l = wrap(SafeDiv(a.l, b.l));
            }
            break;
        case BinOp::Rem:
            if (!numbers) break;
            if (anyDouble) {
                const int64_t y = AsInt64(b);
                if (y == 0) {
                    r.failure = "DoRem :: Divide by zero";
                } else {
                    r.type = Num::Double;
                    r.d = static_cast<double>(SafeDiv(AsInt64(a), y));
                }
            } else if (b.l == 0) {
                r.failure = "DoRem :: Divide by zero";
            } else {
                r.type = integerType();
                r.l = wrap(SafeDiv(a.l, b.l));
            }
            break;
        case BinOp::Mod:
            if (!numbers) break;
            if (anyDouble) {
                const double y = AsDouble(b);
                // A Double divisor closer to zero than 1e-10 counts as zero, so 1e-11 fails while
                // 1e-9 is used. An integer divisor is tested exactly, even when the left operand
                // is a Double.
                if ((b.type == Num::Double && std::fabs(y) < 1e-10) || (b.type != Num::Double && b.l == 0)) {
                    r.failure = "DoMod :: Divide by zero";
                } else {
                    r.type = Num::Double;
                    // fmod takes the sign of the left operand: -7.5 by 2.0 gives -1.5. The integer
                    // branch agrees, since % does the same: -7 by 3 gives -1.
                    r.d = std::fmod(AsDouble(a), y);
                }
            } else if (b.l == 0) {
                r.failure = "DoMod :: Divide by zero";
            } else {
                r.type = integerType();
                r.l = wrap(SafeRem(a.l, b.l));
            }
            break;
        case BinOp::And:
        case BinOp::Or:
        case BinOp::Xor: {
            auto combine = [&](int64_t x, int64_t y) {
                return op == BinOp::And ? (x & y) : op == BinOp::Or ? (x | y) : (x ^ y);
            };
            if (numbers) {
                if (anyDouble) {
                    r.type = Num::Double;
                    // Doubles have no bits to combine, so both sides pass through int64 and the
                    // answer goes back to Double: 6.0 and 3.0 under And give 2.0.
                    r.d = static_cast<double>(combine(AsInt64(a), AsInt64(b)));
                } else {
                    r.type = integerType();
                    r.l = wrap(combine(a.l, b.l));
                }
            } else if (op != BinOp::Xor && ((a.type == Num::Double && b.type == Num::Bool) ||
                                            (a.type == Num::Bool && b.type == Num::Double))) {
                // And and Or also take a Double with a Bool, using the Bool payload as an integer
                // mask. Xor has no such rule, nor has an integer with a Bool, so those stay Error.
                r.type = Num::Double;
                r.d = static_cast<double>(combine(AsInt64(a), AsInt64(b)));
            } else if (a.type == Num::Bool && b.type == Num::Bool) {
                // Two Bools give an Int32 of 0 or 1, not a Bool. And and Or count only a payload
                // of 1 as true, while Xor counts any non-zero payload.
                r.type = Num::Int32;
                if (op == BinOp::And) r.l = a.l == 1 && b.l == 1;
                if (op == BinOp::Or) r.l = a.l == 1 || b.l == 1;
                if (op == BinOp::Xor) r.l = (a.l != 0) != (b.l != 0);
            }
            break;
        }
        case BinOp::Shl:
        case BinOp::Shr: {
            if (!numbers) break;
            const bool right = op == BinOp::Shr;
            // Bit 15 of the instruction word matters only for right shifts; DoShl ignores it.
            const bool clearTop = right && (word & 0x8000u) != 0;
            if (a.type == Num::Int32 && (b.type == Num::Int32 || b.type == Num::Double)) {
                // An Int32 on the left uses the low five bits of the count, so shifting by 33 is
                // the same as shifting by 1, and the C++ shift stays within its range.
                const int32_t count = static_cast<int32_t>(AsInt64(b)) & 31;
                uint32_t bits = static_cast<uint32_t>(static_cast<int32_t>(a.l));
                if (right) {
                    // The shift is done on the signed number, which copies the sign bit down, and
                    // only then is bit 31 cleared if asked: -8 by 1 gives 0xFFFFFFFC, then
                    // 0x7FFFFFFC.
                    bits = static_cast<uint32_t>(static_cast<int32_t>(bits) >> count);
                    if (clearTop) bits &= 0x7FFFFFFFu;
                } else {
                    bits <<= count;
                }
                // A Double count makes the result Double. A right shift is then read as unsigned,
                // so -8 by 1.0 without bit 15 gives 4294967292.0, while a left shift keeps its
                // sign.
                if (b.type == Num::Double) {
                    r.type = Num::Double;
                    r.d = right ? static_cast<double>(bits) : static_cast<double>(static_cast<int32_t>(bits));
                } else {
                    r.type = Num::Int32;
                    r.l = static_cast<int32_t>(bits);
                }
                break;
            }
            const int64_t value = AsInt64(a);
            // The remaining pairs shift in 64 bits with the low eight bits of the count. That
            // allows 0 to 255, so 256 becomes 0 and -1 becomes 255.
            const int32_t count = static_cast<int32_t>(AsInt64(b) & 0xFF);
            int64_t shifted;
            if (right) {
                // C++ leaves shifts by 64 or more undefined, so they are answered directly: a
                // right shift fills with the sign, giving -1 or 0, and a left shift gives 0.
                shifted = count >= 64 ? (value < 0 ? -1 : 0) : (value >> count);
                if (clearTop) shifted &= INT64_MAX;
            } else {
                shifted = count >= 64 ? 0 : static_cast<int64_t>(static_cast<uint64_t>(value) << count);
            }
            if (anyDouble) {
                r.type = Num::Double;
                // As in the 32-bit case, a right shift is read as unsigned when it becomes a
                // Double, so a shifted value of -1 turns into about 1.8e19.
                r.d = right ? static_cast<double>(static_cast<uint64_t>(shifted)) : static_cast<double>(shifted);
            } else {
                r.type = Num::Int64;
                r.l = shifted;
                // An Int64 shifted right by an Int32 keeps only the low 32 bits, without sign:
                // 0x1234567890 by 4 is 0x123456789, which is stored as 0x23456789.
                if (right && a.type == Num::Int64 && b.type == Num::Int32) {
                    r.l = static_cast<int64_t>(static_cast<uint32_t>(shifted));
                    if (clearTop) r.l &= 0x7FFFFFFF;
                }
            }
            break;
        }
    }
    return r;
}

// An Error result still pushes 0.0, so an instruction that failed leaves the same number of items
// on the stack as one that worked.
uint8_t* PushResult(uint8_t* sp, const Result& r) {
    switch (r.type) {
        case Num::Double:
            return PushDouble(sp, r.d);
        case Num::Int32:
            return PushInt32(sp, static_cast<int32_t>(r.l));
        case Num::Int64:
            return PushInt64(sp, r.l);
        case Num::String:
            return PushString(sp, r.s);
        default:
            return PushDouble(sp, 0.0);
    }
}

// The common path of the binary handlers: check the depth, hand object-model forms over, narrow
// both operands, apply the rule, report problems, then release two items and push one. After an
// error the last two steps still run, which keeps the stack balanced.
uint8_t* Binary(BinOp op, uint32_t word, uint8_t* sp, VMExecState* state) {
    if (!CanPop(state, sp, 2 * kSlotBytes)) return Underflow(state, sp);
    // This must come before narrowing, because with a non-zero form in bits 8-11 the whole
    // instruction belongs to ObjectBinary, which also returns the new stack pointer.
    if (((word >> 8) & 0xF) != 0) return ObjectBinary(word, sp, state);
    const Narrow narrow = op == BinOp::Add || op == BinOp::Mul ? Narrow::ArithmeticWithStrings : Narrow::Arithmetic;
    // The stack grows towards lower addresses: the item pushed last, the right operand, is at sp
    // and the left one is a slot above.
    const Operand right = Take(VM_WordType1(word), sp, narrow);
    const Operand left = Take(VM_WordType2(word), sp + kSlotBytes, narrow);
    Result r;
    // The top operand is reported first. If both are bad, only the message for position 1 appears.
    if (right.problem != nullptr) {
        NarrowError(state, op, 1, right.problem);
    } else if (left.problem != nullptr) {
        NarrowError(state, op, 2, left.problem);
    } else {
        r = Apply(op, left, right, word);
        if (r.failure != nullptr) {
            VM::Error(state, "%s", r.failure);
        } else if (r.type == Num::Error) {
            // String operands where only numbers are allowed have their own text.
            if (op != BinOp::Add && op != BinOp::Mul && (right.type == Num::String || left.type == Num::String)) {
                // Reached by operands typed VT_STRING, which Take lets through; strings inside
                // full values were already reported as a narrowing problem.
                NarrowError(state, op, right.type == Num::String ? 1 : 2,
                            "Execution Engine - Cannot operate on string type");
            } else {
                VM::Error(state, op == BinOp::Sub ? "%s:: Execution Error" : "%s :: Execution Error", HandlerName(op));
            }
        }
    }
    // Release comes before the push because the result goes into one of the slots being freed.
    // Pushing first would overwrite an operand that still has to be released.
    ReleaseOperands(sp, 2);
    return PushResult(sp + 2 * kSlotBytes, r);
}

}  // namespace

uint8_t* DoMul(uint32_t word, uint8_t* sp, const uint8_t*, VMExecState* state) {
    return Binary(BinOp::Mul, word, sp, state);
}
uint8_t* DoDiv(uint32_t word, uint8_t* sp, const uint8_t*, VMExecState* state) {
    return Binary(BinOp::Div, word, sp, state);
}
uint8_t* DoRem(uint32_t word, uint8_t* sp, const uint8_t*, VMExecState* state) {
    return Binary(BinOp::Rem, word, sp, state);
}
uint8_t* DoMod(uint32_t word, uint8_t* sp, const uint8_t*, VMExecState* state) {
    return Binary(BinOp::Mod, word, sp, state);
}
uint8_t* DoAnd(uint32_t word, uint8_t* sp, const uint8_t*, VMExecState* state) {
    return Binary(BinOp::And, word, sp, state);
}
uint8_t* DoOr(uint32_t word, uint8_t* sp, const uint8_t*, VMExecState* state) {
    return Binary(BinOp::Or, word, sp, state);
}
uint8_t* DoXor(uint32_t word, uint8_t* sp, const uint8_t*, VMExecState* state) {
    return Binary(BinOp::Xor, word, sp, state);
}
uint8_t* DoShl(uint32_t word, uint8_t* sp, const uint8_t*, VMExecState* state) {
    return Binary(BinOp::Shl, word, sp, state);
}
uint8_t* DoShr(uint32_t word, uint8_t* sp, const uint8_t*, VMExecState* state) {
    // Bit 15 is the unsigned variant, bits 8-11 the object-model form.
    return Binary(BinOp::Shr, word, sp, state);
}
uint8_t* DoSub(uint32_t word, uint8_t* sp, const uint8_t*, VMExecState* state) {
    return Binary(BinOp::Sub, word, sp, state);
}

uint8_t* DoAdd(uint32_t word, uint8_t* sp, const uint8_t*, VMExecState* state) {
    // The common case of loops and counters: two plain numbers of the same kind.
    if ((word & 0x00FF0F00u) == ((VT_INT32 << 20) | (VT_INT32 << 16)) && CanPop(state, sp, 2 * kSlotBytes) &&
        SlotKind(sp) == KIND_INT32 && SlotKind(sp + kSlotBytes) == KIND_INT32) {
        // The mask has checked that both type nibbles are int32 and that bits 8-11 are zero, and
        // the slot kinds agree, so there is nothing to release. If any test fails, including the
        // depth check, Binary does the work and the reporting.
        return PushInt32(sp + 2 * kSlotBytes, Rules::Int32AddSub(true, ReadInt32(sp + kSlotBytes), ReadInt32(sp)));
    }
    return Binary(BinOp::Add, word, sp, state);
}

// ---------------------------------------------------------------------------
// set

uint8_t* DoSet(uint32_t word, uint8_t* sp, const uint8_t*, VMExecState* state) {
    if (!CanPop(state, sp, 2 * kSlotBytes)) return Underflow(state, sp);
    const uint32_t kind = (word >> 8) & 0xF;
    // Codes above CMP_GT are object-model comparisons. Codes below CMP_LT are refused with both
    // operands left on the stack.
    if (kind < CMP_LT || kind > CMP_GT) {
        if (kind > CMP_GT) return ObjectCompare(word, sp, state);
        VM::Error(state, "DoSet :: object-model comparison %u is not available", kind);
        return sp;
    }
    const Operand right = Take(VM_WordType1(word), sp, Narrow::Compare);
    const Operand left = Take(VM_WordType2(word), sp + kSlotBytes, Narrow::Compare);
    // Most branches only set d, a difference or sign of left against right, and the comparison
    // kind is applied to it once at the end. Branches that clear `tested` fix the outcome
    // themselves.
    int32_t outcome = 0;
    bool tested = true;
    double d = 0.0;
    const auto numeric = [](Num n) { return n == Num::Double || n == Num::Int32 || n == Num::Int64 || n == Num::Bool; };
    if (left.problem != nullptr || right.problem != nullptr) {
        VM::Error(state, "DoSet :: Execution Error");
        tested = false;
    } else if (numeric(left.type) && numeric(right.type) &&
               !((left.type == Num::Int64 && right.type == Num::Bool) ||
                 (left.type == Num::Bool && right.type == Num::Int64))) {
        if (left.type == Num::Double || right.type == Num::Double) {
            d = AsDouble(left) - AsDouble(right);
            // With a Bool involved the fraction of the difference is dropped: 0.5 against true
            // gives -0.5, which becomes zero, so the two compare as equal.
            if (left.type == Num::Bool || right.type == Num::Bool) d = std::trunc(d);
        } else if (left.type == Num::Int32 && right.type == Num::Int32) {
            d = Rules::Int32Difference(static_cast<int32_t>(left.l), static_cast<int32_t>(right.l));
        } else {
            // Left for this branch are Int64 with Int64 or Int32, and Bool with Bool or Int32.
            // Int64 with Bool was excluded above and falls to the last branch.
            d = static_cast<double>(WrapSub(left.l, right.l));
        }
    } else if (left.type == Num::String && right.type == Num::String) {
        const SharedString* a = left.s;
        const SharedString* b = right.s;
        if (a == nullptr && b == nullptr) {
            d = 0;
        } else if (a == nullptr || b == nullptr) {
            const SharedString* other = a != nullptr ? a : b;
            // A null string equals an empty one. Against text that is not empty the answer is 1,
            // whichever side is null.
            d = other->length == 0 || other->text == nullptr || other->text[0] == '\0' ? 0 : 1;
        } else {
            // Order is by bytes and stops at the first terminator. Only the sign of strcmp is
            // defined, so it is reduced to -1, 0 or 1: "apple" against "banana" gives -1.
            const int c = std::strcmp(a->text != nullptr ? a->text : "", b->text != nullptr ? b->text : "");
            d = c < 0 ? -1 : c > 0 ? 1 : 0;
        }
    } else if ((left.type == Num::String && right.type == Num::Bool) ||
               (left.type == Num::Bool && right.type == Num::String)) {
        // Against a Bool, a string counts as 1 when its pointer is set, whatever its text, and as
        // 0 when it is null.
        const int64_t l = left.type == Num::String ? (left.s != nullptr ? 1 : 0) : left.l;
        const int64_t r = right.type == Num::String ? (right.s != nullptr ? 1 : 0) : right.l;
        d = static_cast<double>(l - r);
    } else {
        tested = false;
        // Pairs that cannot be compared, such as a string and a number, are simply different:
        // not-equal gives 1, and every other test gives 0.
        outcome = kind == CMP_NE ? 1 : 0;
    }
    // After a narrowing error `tested` is false and the outcome stays 0, so an int32 is still
    // pushed in place of the two operands.
    if (tested) outcome = Rules::Holds(VM_CompareHolds(kind), d);
    ReleaseOperands(sp, 2);
    return PushInt32(sp + 2 * kSlotBytes, outcome);
}

// ---------------------------------------------------------------------------
// neg, not

uint8_t* DoNeg(uint32_t word, uint8_t* sp, const uint8_t*, VMExecState* state) {
    const uint32_t type = VM_WordType1(word);
    // Types above VT_STRING leave the stack untouched, and this is decided before the depth check.
    if (type > VT_STRING) return sp;
    if (!CanPop(state, sp, kSlotBytes)) return Underflow(state, sp);
    if (((word >> 8) & 0xF) != 0) return ObjectUnary(word, sp, state);
    // Typed items are dropped and pushed again, while a full value is changed through this pointer
    // in its slot, so its kind and the stack pointer stay as they are.
    ScriptValue* v = ValueAt(sp);
    switch (type) {
        case VT_DOUBLE:
        case VT_FLOAT: {
            // The number must be read before DropItem releases the slot; the cases below keep the
            // same order.
            const double d = -ReadDouble(sp);
            DropItem(sp);
            return PushDouble(sp + kSlotBytes, d);
        }
        case VT_INT32:
        case VT_BOOL: {
            // Negating in unsigned avoids signed overflow, so INT32_MIN stays INT32_MIN. A Bool
            // comes back as an int32: true, held as 1, gives -1.
            const int32_t i = static_cast<int32_t>(0u - static_cast<uint32_t>(ReadInt32(sp)));
            DropItem(sp);
            return PushInt32(sp + kSlotBytes, i);
        }
        case VT_INT64: {
            const int64_t l = WrapSub(0, ReadInt64(sp));
            DropItem(sp);
            return PushInt64(sp + kSlotBytes, l);
        }
        case VT_STRING:
            VM::Error(state, "DoNeg :: Execution Engine - Cannot operate on string type");
            // The string stays on the stack, neither released nor replaced.
            return sp;
        default:
            break;
    }
    switch (v->Kind()) {
        case KIND_REAL:
        case KIND_BOOL:
            v->real = -v->real;
            break;
        case KIND_INT32:
            v->v32 = static_cast<int32_t>(0u - static_cast<uint32_t>(v->v32));
            break;
        case KIND_INT64:
            v->v64 = WrapSub(0, v->v64);
            break;
        case KIND_STRING:
            VM::Error(state, "DoNeg :1: Execution Engine - Cannot operate on string type");
            break;
        case KIND_ARRAY:
            VM::Error(state, "DoNeg :1: illegal array use");
            break;
        case KIND_PTR:
            VM::Error(state, "DoNeg :1: illegal pointer use");
            break;
        case KIND_UNDEFINED:
            VM::Error(state, "DoNeg :1: undefined value");
            break;
        default:
            VM::Error(state, "DoNeg :1: Malformed variable");
            break;
    }
    return sp;
}

uint8_t* DoNot(uint32_t word, uint8_t* sp, const uint8_t*, VMExecState* state) {
    const uint32_t type = VM_WordType1(word);
    if (type > VT_STRING) return sp;
    if (!CanPop(state, sp, kSlotBytes)) return Underflow(state, sp);
    if (((word >> 8) & 0xF) != 0) return ObjectUnary(word, sp, state);
    ScriptValue* v = ValueAt(sp);
    switch (type) {
        case VT_DOUBLE: {
            // The number is turned into an int64, its bits are flipped, and it goes back to
            // Double: 5.0 gives -6.0.
            const double d = static_cast<double>(~Safe_DoubleToInt64(ReadDouble(sp)));
            DropItem(sp);
            return PushDouble(sp + kSlotBytes, d);
        }
        case VT_FLOAT: {
            // Unlike doubles, floats are flipped in 32 bits and pushed back as a float.
            const float f = static_cast<float>(~Safe_DoubleToInt32(ReadFloat(sp)));
            DropItem(sp);
            return PushFloat(sp + kSlotBytes, f);
        }
        case VT_INT32:
        case VT_BOOL: {
            // A Bool gets a logical not, an int32 a bitwise one: for 0 the first gives 1 and the
            // second -1.
            const int32_t i = type == VT_BOOL ? (ReadInt32(sp) == 0 ? 1 : 0) : ~ReadInt32(sp);
            DropItem(sp);
            return PushInt32(sp + kSlotBytes, i);
        }
        case VT_INT64: {
            const int64_t l = ~ReadInt64(sp);
            DropItem(sp);
            return PushInt64(sp + kSlotBytes, l);
        }
        case VT_STRING:
            VM::Error(state, "DoNot :: Execution Engine - Cannot operate on string type");
            return sp;
        default:
            break;
    }
    switch (v->Kind()) {
        case KIND_REAL:
        case KIND_BOOL:
            v->real = static_cast<double>(~Safe_DoubleToInt64(v->real));
            break;
        case KIND_INT32:
            v->v32 = ~v->v32;
            break;
        case KIND_INT64:
            v->v64 = ~v->v64;
            break;
        case KIND_STRING:
            VM::Error(state, "DoNot :: Execution Engine - Cannot operate on string type");
            break;
        case KIND_ARRAY:
            VM::Error(state, "DoNot :: illegal array use");
            break;
        // Undefined values and pointers have no text of their own for this instruction, unlike in
        // DoNeg, and are reported as malformed.
        default:
            VM::Error(state, "DoNot :: Malformed variable");
            break;
    }
    return sp;
}

// ---------------------------------------------------------------------------
// conv

namespace {

// The format must take exactly one double. Output is bounded by the 64-byte buffer before it is
// copied into a new string.
SharedString* NumberText(const char* format, double d) {
    char text[64];
    Format_Bounded(text, sizeof text, format, d);
    return SharedString::New(text);
}

}  // namespace

uint8_t* DoConv(uint32_t word, uint8_t* sp, const uint8_t*, VMExecState* state) {
    const uint32_t from = VM_WordType1(word);
    const uint32_t to = VM_WordType2(word);
    if (((word >> 8) & 0xF) != 0) {
        if (!CanPop(state, sp, kSlotBytes)) return Underflow(state, sp);
        return ObjectUnary(word, sp, state);
    }
    // Refused before the depth check, with the stack unchanged. Value to value is refused as well,
    // so the code below can rely on at least one side being a plain type.
    if (from > VT_STRING || to > VT_STRING || (from == VT_VALUE && to == VT_VALUE)) {
        VM::Error(state, "DoConv :: Execution Error");
        return sp;
    }
    if (!CanPop(state, sp, kSlotBytes)) return Underflow(state, sp);

    // Narrow the source.
    Num source;
    double d = 0.0;
    int64_t l = 0;
    SharedString* s = nullptr;
    bool sourceIsBool = false;
    switch (from) {
        case VT_DOUBLE:
            source = Num::Double;
            d = ReadDouble(sp);
            break;
        case VT_FLOAT:
            source = Num::Double;
            // A float loses its fraction before it becomes a number or text, so 2.9 converts to
            // "2".
            d = std::trunc(ReadDouble(sp));
            break;
        case VT_INT32:
            source = Num::Int32;
            l = ReadInt32(sp);
            break;
        case VT_INT64:
            source = Num::Int64;
            l = ReadInt64(sp);
            break;
        case VT_BOOL:
            source = Num::Bool;
            // Reduced to 0 or 1, so later steps can use it directly as a number.
            l = ReadInt32(sp) != 0;
            sourceIsBool = true;
            break;
        case VT_STRING:
            source = Num::String;
            s = ReadString(sp);
            break;
        default: {
            const ScriptValue* v = ValueAt(sp);
            switch (v->Kind()) {
                case KIND_REAL:
                case KIND_BOOL:
                    source = Num::Double;
                    // A Bool inside a full value is narrowed as a Double and `sourceIsBool` stays
                    // false. Converted to a string, true therefore gives "1", while a VT_BOOL item
                    // gives "true".
                    d = v->real;
                    break;
                case KIND_INT32:
                    source = Num::Int32;
                    l = v->v32;
                    break;
                case KIND_INT64:
                    source = Num::Int64;
                    l = v->v64;
                    break;
                case KIND_STRING:
                    source = Num::String;
                    s = v->str;
                    break;
                case KIND_UNDEFINED:
                case KIND_NULL:
                    // Undefined and null convert as false: 0 for the numeric types and "false" for
                    // a string.
                    source = Num::Bool;
                    l = 0;
                    sourceIsBool = true;
                    break;
                case KIND_ARRAY:
                    VM::Error(state, "DoConv :1: illegal array use");
                    // The sources that cannot be converted return at once, leaving the item where
                    // it was.
                    return sp;
                case KIND_PTR:
                    VM::Error(state, "DoConv :1: illegal pointer use");
                    return sp;
                case KIND_UNSET:
                    JS_ThrowReferenceError("DoConv :1: Could not find variable");
                    return sp;
                default:
                    VM::Error(state, "DoConv :1: Malformed variable");
                    return sp;
            }
            break;
        }
    }
    // A float source keeps its exact value when it becomes a value.
    if (from == VT_FLOAT && to == VT_VALUE) d = ReadDouble(sp);

    // Never null, so the number parsers and strcmp below can take it as it is. It points into the
    // source string and is valid only until the item is released.
    const char* text = s != nullptr && s->text != nullptr ? s->text : "";
    // The stack pointer with the source popped; each successful conversion pushes its single
    // result from this position.
    uint8_t* const base = sp + kSlotBytes;
    if (to == VT_VALUE) {
        if (source == Num::String) {
            if (from == VT_STRING && SlotKind(sp) != KIND_STRING) DropItem(sp);  // mistyped: no string there
            ScriptValue v = ScriptValue::Undefined();
            v.str = s;
            v.kind = KIND_STRING;
            return PushValue(base, v);  // takes over the item's reference
        }
        if (from != VT_VALUE) DropItem(sp);
        // Integers become a real number in the value, so an int64 beyond 2^53 may lose its low
        // digits. Only sources marked as Bool stay Bool.
        return PushValue(base, sourceIsBool ? ScriptValue::Bool(l != 0)
                                            : ScriptValue::Real(source == Num::Double ? d : static_cast<double>(l)));
    }
    if (to == VT_STRING) {
        SharedString* result;
        if (source == Num::String) {
            result = s;
            // String to string shares the same object. The Inc balances the release of the item
            // below, which would otherwise drop the reference being pushed.
            if (result != nullptr) result->Inc();
        } else if (sourceIsBool) {
            result = SharedString::New(l != 0 ? "true" : "false");
        } else if (source == Num::Double) {
            // %g keeps six significant digits, so 1234567.0 becomes "1.23457e+06". Integers take
            // the %lld branch and keep all their digits.
            result = NumberText("%g", d);
        } else {
            char number[64];
            Format_Bounded(number, sizeof number, "%lld", static_cast<long long>(l));
            result = SharedString::New(number);
        }
        ScriptValue_Free(ValueAt(sp));
        return PushString(base, result);
    }

    // Numbers: computed before the source (and its text) is released.
    double real = 0.0;
    int64_t integer = 0;
    switch (to) {
        case VT_DOUBLE:
        case VT_FLOAT:
            // strtod reads the number at the start of the text and gives 0 when there is none:
            // "12abc" becomes 12.
            real = source == Num::Double   ? d
                   : source == Num::String ? std::strtod(text, nullptr)
                                           : static_cast<double>(l);
            // Passing through float drops the precision a float cannot hold, though the result is
            // still pushed as a double.
            if (to == VT_FLOAT) real = static_cast<double>(static_cast<float>(real));
            break;
        case VT_INT32:
            // Strings are read as base 10 up to the first character that does not fit, so "3.7"
            // gives 3. An int64 source keeps its low 32 bits: 4294967297 becomes 1.
            integer = source == Num::Double   ? Safe_DoubleToInt32(d)
                      : source == Num::String ? static_cast<int32_t>(std::strtol(text, nullptr, 10))
                                              : static_cast<int32_t>(l);
            break;
        case VT_INT64:
            integer = source == Num::Double ? Safe_DoubleToInt64(d)
                      : source == Num::String
                          ? static_cast<int64_t>(static_cast<int32_t>(std::strtol(text, nullptr, 10)))
                          : l;
            break;
        default:  // bool
            // The test for true depends on the source: a Double must exceed 0.5, an integer must
            // be above zero, so -1 is false, and a string must be exactly "true", so "1" is false.
            if (source == Num::Double)
                integer = d > 0.5;
            else if (source == Num::String)
                integer = std::strcmp(text, "true") == 0;
            else if (sourceIsBool)
                integer = l != 0;
            else
                integer = l > 0;
            break;
    }
    // This release may free the source string, so it has to come after the last use of `text`.
    ScriptValue_Free(ValueAt(sp));
    if (to == VT_DOUBLE || to == VT_FLOAT) return PushDouble(base, real);
    if (to == VT_INT64) return PushInt64(base, integer);
    // Int32 and Bool targets both land here, as a Bool is pushed as an int32 of 0 or 1.
    return PushInt32(base, static_cast<int32_t>(integer));
}

}  // namespace VM
