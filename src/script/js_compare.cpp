/*
 * Compares two script values by first sorting their kinds into a few language types, so that the
 * three number kinds meet as one. Strict equality stops at that step, while loose equality
 * converts one side and calls itself again until both types match or no rule applies. The
 * relational comparison turns both sides into primitives, then compares two strings by bytes and
 * other pairs as numbers. Conversions to a primitive may run script code, so a nonzero answer
 * skips the remaining steps, and the converted temporaries are released on the way out.
 */
#include "script/js_compare.h"

#include <cstring>

#include "core/value/js_to_number.h"
#include "core/vm/vm.h"
#include "script/js_convert.h"

namespace {

// Other takes the kinds that TypeOf does not list; SameTypeEquals answers false for it, so such a
// value is not equal even to itself.
enum class Type { Undefined, Null, Boolean, Number, String, Object, Other };

Type TypeOf(const ScriptValue* v) {
    switch (v->Kind()) {
        case KIND_UNDEFINED:
        // An unset value counts as undefined here, so it is === to undefined and == to null.
        case KIND_UNSET:
            return Type::Undefined;
        case KIND_NULL:
            return Type::Null;
        case KIND_BOOL:
            return Type::Boolean;
        case KIND_REAL:
        case KIND_INT32:
        case KIND_INT64:
            return Type::Number;
        case KIND_STRING:
            return Type::String;
        case KIND_OBJECT:
            return Type::Object;
        default:
            return Type::Other;
    }
}

// Valid only for the three number kinds, since any other kind falls through to the real field. An
// int64 beyond 2^53 may round, so two neighbours of that size can compare equal.
double NumberOf(const ScriptValue* v) {
    switch (v->Kind()) {
        case KIND_INT32:
            return v->v32;
        case KIND_INT64:
            return static_cast<double>(v->v64);
        default:
            return v->real;
    }
}

const char* TextOf(const ScriptValue* v) {
    const char* t = ScriptValue_GetString(v);
    return t != nullptr ? t : "";
}

// Double_ExponentBits gives 0x7FF00001 for the infinities and NaN, and a value with a zero low
// byte for finite numbers. The mask therefore finds the non-finite ones, and x == x drops NaN.
bool IsInfinite(double x) { return (Double_ExponentBits(x) & 0xFF) == 1 && x == x; }

// ToNumber of `value` into `number`; a failure throws the TypeError `message`.
int ToNumberOrThrow(const ScriptValue* value, ScriptValue* number, const char* message) {
    ScriptValue converted = ScriptValue::Undefined();
    const int answer = JS_ToNumber(&converted, value);
    if (answer == 0) {
        *number = ScriptValue::Real(converted.Kind() == KIND_REAL ? converted.real : NumberOf(&converted));
    }
    ScriptValue_Free(&converted);
    // An answer of 2 means an exception is already pending, so only 1 throws here. `number` is
    // written only on 0.
    if (answer == 1) JS_ThrowTypeError(message);
    return answer;
}

// Equality of two values of one type (the first step of ==).
bool SameTypeEquals(Type type, const ScriptValue* x, const ScriptValue* y) {
    switch (type) {
        case Type::Undefined:
        case Type::Null:
            return true;
        case Type::Number:
            return NumberOf(x) == NumberOf(y);  // NaN is unequal to everything
        case Type::Boolean:
            return (x->real != 0.0) == (y->real != 0.0);
        case Type::String:
            return std::strcmp(TextOf(x), TextOf(y)) == 0;
        case Type::Object:
            return x->obj == y->obj;
        default:
            return false;
    }
}

// Each conversion moves one side closer to a number or string, so the recursion ends. `equal` has
// a meaning only when the answer is 0.
int Loose(bool* equal, const ScriptValue* x, const ScriptValue* y) {
    const Type tx = TypeOf(x);
    const Type ty = TypeOf(y);
    if (tx == ty) {
        *equal = SameTypeEquals(tx, x, y);
        return 0;
    }
    ScriptValue converted = ScriptValue::Undefined();
    int answer = 0;
    if (tx == Type::Number && ty == Type::String) {
        answer = ToNumberOrThrow(y, &converted, "Failed to convert right-hand-side of == to a number.");
        if (answer == 0) answer = Loose(equal, x, &converted);
    } else if (tx == Type::String && ty == Type::Number) {
        answer = ToNumberOrThrow(x, &converted, "Failed to convert left-hand-side of == to a number.");
        if (answer == 0) answer = Loose(equal, &converted, y);
    } else if ((tx == Type::Undefined && ty == Type::Null) || (tx == Type::Null && ty == Type::Undefined)) {
        *equal = true;
    } else if (tx == Type::Boolean) {
        // The boolean becomes a number whatever type the other side has: true == "1" turns into 1
        // == "1", then 1 == 1, which is equal.
        answer = ToNumberOrThrow(x, &converted, "Failed to convert left-hand-side of == to a number.");
        if (answer == 0) answer = Loose(equal, &converted, y);
    } else if (ty == Type::Boolean) {
        answer = ToNumberOrThrow(y, &converted, "Failed to convert right-hand-side of == to a number.");
        if (answer == 0) answer = Loose(equal, x, &converted);
    } else if ((tx == Type::Number || tx == Type::String) && ty == Type::Object) {
        // The number hint tries valueOf before toString. The primitive that comes back need not be
        // a number, so it goes through all the rules again.
        answer = F_JS_ToPrimitive(&converted, y, KIND_REAL);
        if (answer == 1) JS_ThrowTypeError("Failed to convert right-hand-side of == to a primitive.");
        if (answer == 0) answer = Loose(equal, x, &converted);
    } else if (tx == Type::Object && (ty == Type::Number || ty == Type::String)) {
        answer = F_JS_ToPrimitive(&converted, x, KIND_REAL);
        if (answer == 1) JS_ThrowTypeError("Failed to convert left-hand-side of == to a primitive.");
        if (answer == 0) answer = Loose(equal, &converted, y);
    } else {
        *equal = false;
    }
    ScriptValue_Free(&converted);
    return answer;
}

// x < y of two texts: a prefix is smaller; otherwise the first differing UTF-8
// byte decides, which for well-formed texts is the order of their code points
// (and never reads past either text when one is malformed).
bool TextLess(const char* x, const char* y) {
    const size_t lx = std::strlen(x);
    const size_t ly = std::strlen(y);
    // This covers equal texts as well: y is a prefix of x, so x cannot be smaller.
    if (ly <= lx && std::memcmp(x, y, ly) == 0) return false;
    if (lx < ly && std::memcmp(x, y, lx) == 0) return true;
    // Both prefix cases are gone, so the texts differ at some byte within the shorter length and
    // the loop needs no bound.
    size_t i = 0;
    while (x[i] == y[i]) ++i;
    // Plain char may be signed, which would sort bytes from 0x80 up below ASCII.
    return static_cast<unsigned char>(x[i]) < static_cast<unsigned char>(y[i]);
}

}  // namespace

bool JS_StrictEquals(const ScriptValue* x, const ScriptValue* y) {
    const Type tx = TypeOf(x);
    if (tx != TypeOf(y)) return false;
    return SameTypeEquals(tx, x, y);
}

int JS_LooseEquals(ScriptValue* out, const ScriptValue* x, const ScriptValue* y) {
    bool equal = false;
    const int answer = Loose(&equal, x, y);
    // Only the number field is written, so the caller passes a value that is already of real kind,
    // as JS_LooseEqualsHook does.
    if (answer == 0) out->real = equal ? 1.0 : 0.0;
    return answer;
}

int JS_LessThan(ScriptValue* out, const ScriptValue* x, const ScriptValue* y, bool leftFirst) {
    *out = ScriptValue::Real(0.0);
    ScriptValue px = ScriptValue::Undefined();
    ScriptValue py = ScriptValue::Undefined();
    int answer;
    // Converting an object can run its valueOf or toString, so the order is visible to scripts; a
    // caller that swaps the operands can still have them converted in source order.
    if (leftFirst) {
        answer = F_JS_ToPrimitive(&px, x, KIND_REAL);
        if (answer == 0) answer = F_JS_ToPrimitive(&py, y, KIND_REAL);
    } else {
        answer = F_JS_ToPrimitive(&py, y, KIND_REAL);
        if (answer == 0) answer = F_JS_ToPrimitive(&px, x, KIND_REAL);
    }
    if (answer == 1) JS_ThrowTypeError("Comparison failed to convert left argument to primitive value.");
    if (answer == 0) {
        // Text order applies only when both sides are strings: "10" < "9" is true because '1' is
        // below '9', while 10 < "9" compares numbers and is false.
        if (px.Kind() == KIND_STRING && py.Kind() == KIND_STRING) {
            out->real = TextLess(TextOf(&px), TextOf(&py)) ? 1.0 : 0.0;
        } else {
            const double nx = JS_ToNumberValue(&px);
            const double ny = JS_ToNumberValue(&py);
            if (nx != nx || ny != ny) {
                *out = ScriptValue::Undefined();
            } else if (nx == ny) {
                out->real = 0.0;
            } else if (IsInfinite(nx) && nx > 0) {
                // Equal infinities were settled by the nx == ny test, so positive infinity on the
                // left is greater than whatever is on the right.
                out->real = 0.0;
            } else if (IsInfinite(ny) && ny > 0) {
                out->real = 1.0;
            } else if (IsInfinite(ny)) {
                out->real = 0.0;
            } else if (IsInfinite(nx)) {
                out->real = 1.0;
            } else {
                out->real = nx < ny ? 1.0 : 0.0;
            }
        }
    }
    ScriptValue_Free(&px);
    ScriptValue_Free(&py);
    return answer;
}

int JS_LessThanHook(const ScriptValue* x, const ScriptValue* y, bool leftFirst) {
    ScriptValue out = ScriptValue::Undefined();
    const int answer = JS_LessThan(&out, x, y, leftFirst);
    if (answer != 0) return 2;
    return out.Kind() == KIND_UNDEFINED ? 3 : (out.real != 0.0 ? 1 : 0);
}

int JS_LooseEqualsHook(const ScriptValue* x, const ScriptValue* y) {
    ScriptValue out = ScriptValue::Real(0.0);
    const int answer = JS_LooseEquals(&out, x, y);
    if (answer != 0) return 2;
    return out.real != 0.0 ? 1 : 0;
}
