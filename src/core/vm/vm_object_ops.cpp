// The object-model forms of the operators (word bits 8-11 of add .. shr, neg, not,
// conv and set): operands of any type read as values and converted by the object
// model's rules (ToPrimitive, ToNumber, ToString, ToBoolean, ToInt32, ToUint32,
// the relational and equality comparisons). An unset operand throws a
// ReferenceError and a failed conversion a TypeError; the stack is then left as it
// was and the loop delivers the exception.
#include <cmath>
#include <cstring>

#include "core/format.h"
#include "core/memory_manager.h"
#include "core/value/js_to_number.h"
#include "core/value/value_string.h"
#include "core/vm/vm_internal.h"

namespace VM {
namespace {

// Runs the operators whose operands need script conversions. ObjectBinary, ObjectUnary and
// ObjectCompare decode the word, refuse forms they do not serve, read operands without popping
// them, and convert through the installed hooks. Only after the last step that can fail are the
// items freed and the result pushed, so a returned `sp` equal to the one passed in means nothing
// was consumed. Conversion answers share one code, 0 done, 1 failed, 2 already thrown, which
// Failed turns into an exception and an early return. The stack grows downwards: the right operand
// is at `sp`, the left one slot above it.
const VMObjectModelHooks& Model() { return VM_ObjectModelHooks(); }

// An operation whose conversions are not installed (no object model built in).
bool Missing(VMExecState* state, const char* handler, uint32_t form) {
    // toPrimitive stands for the whole table: when it is set, the other hooks are called without a
    // check of their own.
    if (Model().toPrimitive != nullptr) return false;
    VM::Error(state, "%s :: object-model form %u is not available", handler, form);
    return true;
}

// ToNumber as a double: 0 done, else the conversion's answer (1 failed, 2 thrown).
int Number(const ScriptValue* value, double* out) {
    // Starting from a NaN real leaves `number` in a state that can be read and freed even when the
    // conversion writes nothing.
    ScriptValue number = ScriptValue::Real(std::nan(""));
    int answer = JS_ToNumber(&number, value);
    // An answer of 0 with a result that is not a real is turned into a failure, so callers can
    // rely on `out` being a converted number whenever they see 0.
    if (answer == 0 && number.Kind() != KIND_REAL) answer = 1;
    *out = number.Kind() == KIND_REAL ? number.real : std::nan("");
    ScriptValue_Free(&number);
    return answer;
}

// ToInt32 or ToUint32 as a 64-bit integer.
int Integer(const ScriptValue* value, bool isUnsigned, int64_t* out) {
    // Both ranges, -2147483648..2147483647 and 0..4294967295, fit a double and an int64_t exactly,
    // so one signature serves signed and unsigned callers without loss. On failure `out` is 0.
    ScriptValue number = ScriptValue::Real(0.0);
    const int answer = (isUnsigned ? Model().toUint32 : Model().toInt32)(&number, value);
    *out = answer == 0 && number.Kind() == KIND_REAL ? static_cast<int64_t>(number.real) : 0;
    ScriptValue_Free(&number);
    return answer;
}

// Answers true (the caller stops) when the conversion threw or failed; a failure
// throws the TypeError `message`.
bool Failed(int answer, const char* message) {
    if (answer == 0) return false;
    // Only answer 1 throws here. With 2 an exception is already pending, and throwing again would
    // put this generic message in its place.
    if (answer == 1) JS_ThrowTypeError(message);
    return true;
}

// The two fields borrow what the stack items hold and are not freed by the users of the struct.
// They may be used only until the items themselves are freed, which is why conversions come before
// ReplacePair.
struct Pair {
    ScriptValue left;   // the deeper item
    ScriptValue right;  // the top item
};

// Reads both operands (raw copies of the stack items); throws the "before" or
// "after" ReferenceError for an unset one and answers false.
bool ReadPair(uint32_t word, uint8_t* sp, Pair* pair, const char* before, const char* after) {
    // The first type nibble describes the top item and the second the deeper one, so the right
    // operand is read through VM_WordType1.
    VM::ReadOperand(&pair->right, static_cast<int32_t>(VM_WordType1(word)), sp);
    VM::ReadOperand(&pair->left, static_cast<int32_t>(VM_WordType2(word)), sp + kSlotBytes);
    // The left operand is tested first, so when both are unset the "before" message is the one
    // thrown.
    if (pair->left.Kind() == KIND_UNSET) {
        JS_ThrowReferenceError(before);
        return false;
    }
    if (pair->right.Kind() == KIND_UNSET) {
        JS_ThrowReferenceError(after);
        return false;
    }
    return true;
}

// Pops both items and pushes the result value (its reference moves to the stack).
uint8_t* ReplacePair(uint8_t* sp, const ScriptValue& result) {
    // Both items are released before the push because the result takes over their space. The
    // caller must pass a result that does not depend on the operands staying alive.
    ScriptValue_Free(ValueAt(sp));
    ScriptValue_Free(ValueAt(sp + kSlotBytes));
    return PushValue(sp + 2 * kSlotBytes, result);
}

// Form 2 converts both sides straight to numbers; the other forms follow the script rule, where a
// string on either side means joining. With "5" and 3, form 2 gives 8 while form 1 gives "53".
uint8_t* Add(uint32_t form, uint32_t word, uint8_t* sp, VMExecState*) {
    Pair p;
    double x = 0.0;
    double y = 0.0;
    if (form == 2) {
        if (!ReadPair(word, sp, &p, "could not find variable before '+'", "could not find variable after '+'"))
            return sp;
        // The `||` fixes the order: the left side is converted first, and if that stops the
        // operation the right side's conversion, which may run script code, does not happen.
        if (Failed(Number(&p.left, &x), "Could not convert left-hand-side of add operator to a number # 2") ||
            Failed(Number(&p.right, &y), "Could not convert right-hand-side of add operator to a number # 2")) {
            return sp;
        }
        return ReplacePair(sp, ScriptValue::Real(x + y));
    }
    if (!ReadPair(word, sp, &p, "could not find variable before '+' operator",
                  "could not find variable after '+' operator")) {
        return sp;
    }
    // These three start as undefined so that the common release below is valid even for one that
    // was never filled, such as `rp` when the left conversion throws.
    ScriptValue lp = ScriptValue::Undefined();
    ScriptValue rp = ScriptValue::Undefined();
    ScriptValue result = ScriptValue::Undefined();
    if (Failed(Model().toPrimitive(&lp, &p.left, KIND_UNDEFINED),
               "Could not convert left-hand-side of add operator to a primitive") ||
        Failed(Model().toPrimitive(&rp, &p.right, KIND_UNDEFINED),
               "Could not convert right-hand-side of add operator to a primitive")) {
        ScriptValue_Free(&lp);
        ScriptValue_Free(&rp);
        return sp;
    }
    bool done = true;
    // The test looks at the primitives, not at the original operands, so an object whose primitive
    // is a string also joins. One string is enough: 1 and "2" give "12".
    if (lp.Kind() == KIND_STRING || rp.Kind() == KIND_STRING) {
        ScriptValue ls = ScriptValue::Undefined();
        ScriptValue rs = ScriptValue::Undefined();
        if (Model().toString(&ls, &lp) == 0 && Model().toString(&rs, &rp) == 0) {
            const char* a = ScriptValue_GetString(&ls);
            const char* b = ScriptValue_GetString(&rs);
            // A null text counts as empty. The lengths also guard the copies below, since memcpy
            // must not be given a null pointer even for zero bytes.
            const size_t la = a != nullptr ? std::strlen(a) : 0;
            const size_t lb = b != nullptr ? std::strlen(b) : 0;
            // One byte beyond both lengths holds the terminator: "ab" and "c" need 2 + 1 + 1 = 4
            // bytes.
            char* text = static_cast<char*>(MEM_ALLOC(la + lb + 1));
            if (la > 0) std::memcpy(text, a, la);
            if (lb > 0) std::memcpy(text + la, b, lb);
            text[la + lb] = '\0';
            ScriptValue_SetString(&result, text);
            MEM_FREE(text);
        } else {
            done = false;
        }
        ScriptValue_Free(&ls);
        // The numbers are taken from the primitives rather than from `p`, so an object's own
        // conversion code is not run a second time.
        ScriptValue_Free(&rs);
    } else if (Failed(Number(&lp, &x), "Could not convert left-hand-side of add operator to a number") ||
               Failed(Number(&rp, &y), "Could not convert right-hand-side of add operator to a number")) {
        done = false;
    } else {
        result = ScriptValue::Real(x + y);
    }
    // Success and failure both pass through here, so the primitives are released exactly once
    // before `done` decides whether the stack changes.
    ScriptValue_Free(&lp);
    ScriptValue_Free(&rp);
    if (!done) return sp;
    return ReplacePair(sp, result);
}

// sub, mul, div and mod: ToNumber of both and the real operation.
uint8_t* Arithmetic(uint8_t opcode, uint32_t word, uint8_t* sp) {
    const char* before;
    const char* after;
    const char* leftFail;
    const char* rightFail;
    switch (opcode) {
        case OP_SUB:
            before = "could not find variable before '-'";
            after = "could not find variable after '-'";
            leftFail = "Could not convert left-hand-side of subtraction operator to a number";
            rightFail = "Could not convert right-hand-side of subtraction operator to a number";
            break;
        case OP_MOD:
            before = after = "could not find lhs variable on mod";
            leftFail = "Could not convert left-hand-side of '%' operator to a number";
            rightFail = "Could not convert right-hand-side of '%' operator to a number";
            break;
        default:
            before = after =
                opcode == OP_MUL ? "could not find lhs variable on multiply" : "could not find lhs variable on div";
            leftFail = "Could not convert left-hand-side of '*' operator to a number";
            rightFail = "Could not convert right-hand-side of '*' operator to a number";
            break;
    }
    Pair p;
    double x = 0.0;
    double y = 0.0;
    // From here to ReplacePair each early return hands back the untouched `sp`; no local needs
    // releasing because Pair only borrows and the numbers are plain doubles.
    if (!ReadPair(word, sp, &p, before, after)) return sp;
    if (Failed(Number(&p.left, &x), leftFail) || Failed(Number(&p.right, &y), rightFail)) return sp;
    double r;
    switch (opcode) {
        case OP_SUB:
            r = x - y;
            break;
        case OP_MUL:
            r = x * y;
            break;
        case OP_DIV:
            // Division by zero is not an error for reals: 1 / 0 gives Infinity and 0 / 0 gives
            // NaN.
            r = x / y;
            break;
        default:
            // The result takes the sign of the left operand: -5 and 3 give -2, not 1.
            r = std::fmod(x, y);
            break;  // C's fmod follows ECMAScript's % for NaN, infinities and zeros
    }
    return ReplacePair(sp, ScriptValue::Real(r));
}

// and, or, xor, shl, shr: 32-bit integer operations with a real result.
uint8_t* Bitwise(uint8_t opcode, uint32_t word, uint8_t* sp) {
    const char* before;
    const char* after;
    const char* leftFail;
    const char* rightFail;
    // Bit 15 lies outside the form nibble and matters only to shr, where it selects the
    // zero-filling shift over the sign-keeping one.
    const bool shrUnsigned = (word & 0x8000u) != 0;
    switch (opcode) {
        case OP_AND:
            before = "could not find variable before '&'";
            after = "could not find variable after '&'";
            leftFail = "DoAdd - could not convert lhs expr to a number";
            rightFail = "DoAdd - could not convert rhs expr to a number";
            break;
        case OP_OR:
        case OP_SHL:
            before = opcode == OP_OR ? "could not find variable before '|'" : "could not find variable before '<<'";
            after = opcode == OP_OR ? "could not find variable after '|'" : "could not find variable after '<<'";
            leftFail = "DoOr - could not convert lhs expr to a number";
            rightFail = "DoOr - could not convert rhs expr to a number";
            break;
        case OP_XOR:
            before = "could not find variable before '^'";
            after = "could not find variable after '^'";
            leftFail = "DoXor - could not convert lhs expr to a number";
            rightFail = "DoXor - could not convert rhs expr to a number";
            break;
        default:
            before = "could not find variable before '>>'";
            after = "could not find variable after '>>'";
            leftFail = shrUnsigned ? "DoOr - could not convert lhs expr to a number #1"
                                   : "DoOr - could not convert lhs expr to a number #2";
            rightFail = shrUnsigned ? "DoOr - could not convert rhs expr to a number #1"
                                    : "DoOr - could not convert rhs expr to a number #2";
            break;
    }
    Pair p;
    if (!ReadPair(word, sp, &p, before, after)) return sp;
    int64_t a = 0;
    int64_t b = 0;
    const bool leftUnsigned = opcode == OP_SHR && shrUnsigned;
    // Reading the count as unsigned or signed makes no difference to its low five bits: -1 becomes
    // 31 either way, so shl can use the signed conversion.
    const bool rightUnsigned = opcode == OP_SHR;
    if (Failed(Integer(&p.left, leftUnsigned, &a), leftFail) ||
        Failed(Integer(&p.right, rightUnsigned, &b), rightFail)) {
        return sp;
    }
    // Masking follows the script rule, where a shift by 33 shifts by 1, and keeps the count below
    // 32, beyond which a C++ shift of a 32-bit value is undefined.
    const uint32_t count = static_cast<uint32_t>(b) & 31u;
    double r;
    switch (opcode) {
        case OP_AND:
            r = static_cast<int32_t>(a & b);
            break;
        case OP_OR:
            r = static_cast<int32_t>(a | b);
            break;
        case OP_XOR:
            r = static_cast<int32_t>(a ^ b);
            break;
        case OP_SHL:
            // The shift is done unsigned so bits can leave the top freely, then the pattern is
            // read as signed: 1 << 31 gives -2147483648.
            r = static_cast<int32_t>(static_cast<uint32_t>(a) << count);
            break;
        default:
            // For -8 shifted by 1, the unsigned form starts from 4294967288 and gives 2147483644,
            // while the signed one gives -4. The first can exceed the int32 range, which a real
            // result holds exactly.
            r = leftUnsigned ? static_cast<double>(static_cast<uint32_t>(a) >> count)
                             : static_cast<double>(static_cast<int32_t>(a) >> count);
            break;
    }
    return ReplacePair(sp, ScriptValue::Real(r));
}

}  // namespace

// Checks the form and routes the word to Add, Arithmetic or Bitwise. The last switch treats any
// opcode it does not list as bitwise, and Bitwise in turn treats its own unlisted ones as shr, so
// a new operator needs a case in both places or a route of its own.
uint8_t* ObjectBinary(uint32_t word, uint8_t* sp, VMExecState* state) {
    const uint8_t opcode = VM_WordOpcode(word);
    const uint32_t form = (word >> 8) & 0xF;
    // Indexed by opcode byte minus OP_MUL, so the order must match the opcode list: shr is 0x14 -
    // 0x08 = 12, the last entry.
    static const char* const kNames[] = {"DoMul", "DoDiv", "DoRem", "DoMod", "DoAdd", "DoSub", "DoAnd",
                                         "DoOr",  "DoXor", "DoNeg", "DoNot", "DoShl", "DoShr"};
    const char* name = opcode >= OP_MUL && opcode <= OP_SHR ? kNames[opcode - OP_MUL] : "DoSet";
    if (Missing(state, name, form)) return sp;
    // add serves forms 0 to 2, rem none, and the rest form 1 alone.
    const bool known = (opcode == OP_ADD && form <= 2) || (form == 1 && opcode != OP_REM);
    if (!known) {
        VM::Error(state, "%s :: object-model form %u is not available", name, form);
        return sp;
    }
    switch (opcode) {
        case OP_ADD:
            return Add(form, word, sp, state);
        case OP_SUB:
        case OP_MUL:
        case OP_DIV:
        case OP_MOD:
            return Arithmetic(opcode, word, sp);
        default:
            return Bitwise(opcode, word, sp);
    }
}

// For not and conv, form 1 works on truth and pushes an int32; their other forms, and neg in each
// form, work on numbers and push a real.
uint8_t* ObjectUnary(uint32_t word, uint8_t* sp, VMExecState* state) {
    const uint8_t opcode = VM_WordOpcode(word);
    const uint32_t form = (word >> 8) & 0xF;
    const char* name = opcode == OP_NEG ? "DoNeg" : opcode == OP_NOT ? "DoNot" : "DoConv";
    if (Missing(state, name, form)) return sp;
    if (form > 2) {
        VM::Error(state, "%s :: object-model form %u is not available", name, form);
        return sp;
    }
    ScriptValue v;
    VM::ReadOperand(&v, static_cast<int32_t>(VM_WordType1(word)), sp);
    if (v.Kind() == KIND_UNSET) {
        const char* message = opcode == OP_NEG   ? (form == 1 ? "could not find lhs variable in unary-"
                                                              : "could not find lhs variable in unary - #2")
                              : opcode == OP_NOT ? (form == 1 ? "could not find lhs variable in logical not"
                                                              : "could not find lhs variable in binary not")
                                                 : "could not find lhs variable on conv";
        JS_ThrowReferenceError(message);
        return sp;
    }
    // The stack pointer as it is once the operand is popped; the result is pushed from here, into
    // the slot the operand held.
    uint8_t* const base = sp + kSlotBytes;
    if ((opcode == OP_NOT || opcode == OP_CONV) && form == 1) {
        // ToBoolean has no failure answer, so the item can be freed straight away. The truth is
        // taken first because `v` borrows from that item.
        const bool truth = Model().toBoolean(&v);
        ScriptValue_Free(ValueAt(sp));
        return PushInt32(base, opcode == OP_NOT ? (truth ? 0 : 1) : (truth ? 1 : 0));
    }
    if (opcode == OP_NOT) {
        int64_t i = 0;
        if (Failed(Integer(&v, false, &i), "Unary ~ could not convert expr to a number")) return sp;
        ScriptValue_Free(ValueAt(sp));
        // The value is narrowed to 32 bits before inversion, so 5 gives -6.
        return PushValue(base, ScriptValue::Real(static_cast<double>(~static_cast<int32_t>(i))));
    }
    double x = 0.0;
    if (Failed(Number(&v, &x), opcode == OP_NEG ? "Unary - could not convert expr to a number"
                                                : "DoConv - could not convert expr to a number")) {
        return sp;
    }
    ScriptValue_Free(ValueAt(sp));
    // Negating, rather than subtracting from 0, turns 0 into -0 as script semantics require.
    return PushValue(base, ScriptValue::Real(opcode == OP_NEG ? -x : x));
}

// Four families share the kind nibble: relational up to 10, `in` at 11, loose equality at 12 and
// 13, strict at 14 and 15. Each only sets `outcome`; the pop and push are common to all at the
// end.
uint8_t* ObjectCompare(uint32_t word, uint8_t* sp, VMExecState* state) {
    const uint32_t kind = (word >> 8) & 0xF;
    if (Missing(state, "DoSet", kind)) return sp;
    Pair p;
    int32_t outcome = 0;
    if (kind <= 10) {
        if (!ReadPair(word, sp, &p, "could not find lhs variable on assignment",
                      "could not find lhs variable on assignment")) {
            return sp;
        }
        // 7 l < r, 8 r < l, 9 !(r < l), 10 !(l < r); the left operand is converted
        // first in 7 and 10; an undefined comparison gives 0.
        const int answer = kind == 7 || kind == 10 ? Model().lessThan(&p.left, &p.right, true)
                                                   : Model().lessThan(&p.right, &p.left, false);
        if (answer == 2) return sp;
        // An undefined comparison, as with NaN, must be caught before the inversion below: it has
        // to give 0 for the negated kinds too, and 1 - 3 would leave -2.
        if (answer == 3) {
            outcome = 0;
        } else {
            // Kinds 9 and 10 invert the swapped or plain test. For 3 and 3 in kind 10, l < r
            // answers 0, so the outcome is 1.
            outcome = kind <= 8 ? answer : 1 - answer;
        }
    } else if (kind == 11) {
        if (!ReadPair(word, sp, &p, "could not find variable before 'in'", "could not find variable after 'in'"))
            return sp;
        // The right side is checked before the left is converted to a name, so no conversion code
        // runs when the operator cannot apply.
        if (p.right.Kind() != KIND_OBJECT || p.right.obj == nullptr) {
            JS_ThrowTypeError("right-hand side of in operator must be an object");
            return sp;
        }
        ScriptValue name = ScriptValue::Undefined();
        if (Failed(Model().toString(&name, &p.left), "could not convert left-hand side of in operator to a string")) {
            ScriptValue_Free(&name);
            return sp;
        }
        // Unset marks absence, so a property that exists with the value undefined still counts as
        // found.
        ScriptValue found = ScriptValue::Unset();
        const char* text = ScriptValue_GetString(&name);
        Model().get(p.right.obj, &found, text != nullptr ? text : "");
        outcome = found.Kind() != KIND_UNSET ? 1 : 0;
        ScriptValue_Free(&name);
    } else if (kind <= 13) {
        if (!ReadPair(word, sp, &p, "could not find variable before comparison",
                      "could not find variable after comparison")) {
            return sp;
        }
        const int answer = Model().looseEquals(&p.left, &p.right);
        // Loose equality may convert its operands and so may throw; the strict comparison below
        // only answers true or false.
        if (answer == 2) return sp;
        outcome = kind == 12 ? answer : 1 - answer;
    } else {
        if (!ReadPair(word, sp, &p, "could not find variable before '==='/'!=='",
                      "could not find variable after '==='/'!=='")) {
            return sp;
        }
        const bool same = Model().strictEquals(&p.left, &p.right);
        // Kind 14 gives 1 when the values are the same. For kind 15 the left side is false, so the
        // outcome is 1 exactly when `same` is false.
        outcome = (kind == 14) == same ? 1 : 0;
    }
    ScriptValue_Free(ValueAt(sp));
    ScriptValue_Free(ValueAt(sp + kSlotBytes));
    // The outcome is pushed as an int32, the kind that bt and bf test, unlike the reals the
    // arithmetic forms give.
    return PushInt32(sp + 2 * kSlotBytes, outcome);
}

}  // namespace VM
