// Builtin argument accessors: the conversions of every kind and their errors.
// The inline forms in the header take reals in range; everything else lands here.
#include "core/value/builtin_args.h"

#include <cmath>

#include "core/code/runtime_error.h"
#include "core/value/js_to_number.h"
#include "core/value/safe_math.h"

// Holds the out-of-line side of argument reading: one slot naming the running builtin and a set of
// accessors that switch on an argument's masked kind. The `_Slow` functions take over when the
// header's inline tests decline a value, so they must give the same answer for any value that
// either side could handle. Integer accessors turn strings and objects into a double first and
// then share the path of reals. An unusable kind is reported under the slot's name, so the slot
// must be set before an accessor runs.
const char* Builtin_CurrentName = nullptr;

namespace {

// Masking drops any bits outside the kind, so messages print the bare kind number.
int KindNumber(const ScriptValue& v) { return static_cast<int>(v.kind & KIND_MASK); }

// The number of a string or object argument; NaN when it cannot be had.
double ArgumentAsNumber(const ScriptValue& v) {
    // Both locals start as "no number": a failed conversion, or one that yields a kind other than
    // real, leaves `d` NaN. The temporary is freed on every path.
    ScriptValue number = ScriptValue::Undefined();
    double d = std::nan("");
    if (JS_ToNumber(&number, &v) == 0 && number.Kind() == KIND_REAL) d = number.real;
    ScriptValue_Free(&number);
    return d;
}

inline bool IsStringOrObject(uint32_t kind) { return kind == KIND_STRING || kind == KIND_OBJECT; }

}  // namespace

// Nothing here checks `index` against an argument count; the caller must know that `args[index]`
// exists.
int32_t ZQGI32_Slow(const ScriptValue* args, int32_t index) {
    const ScriptValue& v = args[index];
    const uint32_t kind = v.kind & KIND_MASK;
    if (kind == KIND_REAL || kind == KIND_BOOL || IsStringOrObject(kind)) {
        const double d = IsStringOrObject(kind) ? ArgumentAsNumber(v) : v.real;
        // NaN is settled before the conversion, so text that gives no number reads as 0, while a
        // finite real such as 3e9 goes on and gives INT32_MIN.
        return Double_IsNanOrInf(d) ? 0 : Safe_DoubleToInt32(d);
    }
    if (kind == KIND_INT32) return v.v32;
    // Keeps the low 32 bits: 4294967297 gives 1.
    if (kind == KIND_INT64) return static_cast<int32_t>(static_cast<uint32_t>(v.v64));
    Error_Fatal("%s argument %d incorrect type (%d) expecting a Number (ZQGI32)", Builtin_CurrentNameForMessage(),
                index + 1, KindNumber(v));
    return 0;
}

uint32_t ZQGU32_Slow(const ScriptValue* args, int32_t index) {
    const ScriptValue& v = args[index];
    const uint32_t kind = v.kind & KIND_MASK;
    if (kind == KIND_REAL || kind == KIND_BOOL || IsStringOrObject(kind)) {
        const double d = IsStringOrObject(kind) ? ArgumentAsNumber(v) : v.real;
        // Wraps where the signed accessor saturates: 5000000000 gives 705032704, which is
        // 5000000000 - 4294967296.
        return Double_IsNanOrInf(d) ? 0u : Safe_DoubleToUint32(d);
    }
    if (kind == KIND_INT32) return static_cast<uint32_t>(v.v32);
    if (kind == KIND_INT64) return static_cast<uint32_t>(v.v64);
    Error_Fatal("%s argument %d incorrect type (%d) expecting a Number (ZQGU32)", Builtin_CurrentNameForMessage(),
                index + 1, KindNumber(v));
    return 0;
}

double ZQGR_Slow(const ScriptValue* args, int32_t index) {
    const ScriptValue& v = args[index];
    const uint32_t kind = v.kind & KIND_MASK;
    if (kind == KIND_REAL || kind == KIND_BOOL) return Double_IsNanOrInf(v.real) ? 0.0 : v.real;
    // Returned unfiltered, unlike the reals above: a string that gives no number comes back as
    // NaN, not 0.
    if (IsStringOrObject(kind)) return ArgumentAsNumber(v);
    if (kind == KIND_INT32) return v.v32;
    // Magnitudes above 2^53 may be rounded, since a double has 53 significant bits.
    if (kind == KIND_INT64) return static_cast<double>(v.v64);
    Error_Fatal("%s argument %d incorrect type (%d) expecting a Number (ZQGR)", Builtin_CurrentNameForMessage(),
                index + 1, KindNumber(v));
    return 0.0;
}

float ZQGF_Slow(const ScriptValue* args, int32_t index) {
    const ScriptValue& v = args[index];
    const uint32_t kind = v.kind & KIND_MASK;
    if (kind == KIND_REAL || kind == KIND_BOOL) {
        // Has to precede the magnitude test, which an infinity would also pass. An infinite
        // argument therefore gives 0, yet a finite 1e39 gives infinity.
        if (Double_IsNanOrInf(v.real)) return 0.0f;
        // From FLT_MAX plus half its unit in the last place on, rounding gives an
        // infinity; written out so that the conversion stays defined.
        if (std::fabs(v.real) >= 0x1.ffffffp127) return v.real > 0 ? HUGE_VALF : -HUGE_VALF;
        return static_cast<float>(v.real);
    }
    // Rounds beyond 24 significant bits: 16777217 becomes 16777216.
    if (kind == KIND_INT32) return static_cast<float>(v.v32);
    if (kind == KIND_INT64) return static_cast<float>(v.v64);
    Error_Fatal("%s argument %d incorrect type (%d) expecting a Number (ZQGF)", Builtin_CurrentNameForMessage(),
                index + 1, KindNumber(v));
    return 0.0f;
}

bool ZQGB(const ScriptValue* args, int32_t index) {
    const ScriptValue& v = args[index];
    switch (v.kind & KIND_MASK) {
        case KIND_REAL:
            // Strictly above, so 0.5 itself, negative numbers and NaN are all false.
            return v.real > 0.5;
        case KIND_BOOL:
            return v.v64 != 0;
        case KIND_INT32:
            return v.v32 > 0;
        case KIND_INT64:
            return v.v64 > 0;
        default:
            Error_Fatal("%s argument %d incorrect type (%d) expecting a Number (ZQGB)", Builtin_CurrentNameForMessage(),
                        index + 1, KindNumber(v));
            return false;
    }
}

const char* ZQGS(const ScriptValue* args, int32_t index) {
    const ScriptValue& v = args[index];
    switch (v.kind & KIND_MASK) {
        case KIND_STRING:
            // The pointer leads into the argument's own string, so it must not be used after that
            // string is released.
            return v.str != nullptr ? v.str->text : nullptr;
        case KIND_OBJECT:
            return nullptr;
        default:
            Error_Fatal("%s argument %d incorrect type (%d) expecting a String (ZQGS)", Builtin_CurrentNameForMessage(),
                        index + 1, KindNumber(v));
            return nullptr;
    }
}

int64_t Arg_GetInt64(const ScriptValue* args, int32_t index) {
    const ScriptValue& v = args[index];
    const uint32_t kind = v.kind & KIND_MASK;
    if (kind == KIND_REAL || kind == KIND_BOOL || IsStringOrObject(kind)) {
        const double d = IsStringOrObject(kind) ? ArgumentAsNumber(v) : v.real;
        return Double_IsNanOrInf(d) ? 0 : Safe_DoubleToInt64(d);
    }
    if (kind == KIND_INT32) return v.v32;
    // Returned without passing through a double, so 9007199254740993 stays exact; the same number
    // given as a string would lose its last digit.
    if (kind == KIND_INT64) return v.v64;
    Error_Fatal("%s argument %d incorrect type expecting a Number", Builtin_CurrentNameForMessage(), index + 1);
    return 0;
}

intptr_t Arg_GetPtrOrNumber(const ScriptValue* args, int32_t index) {
    const ScriptValue& v = args[index];
    switch (v.kind & KIND_MASK) {
        case KIND_REAL:
            return static_cast<intptr_t>(Safe_DoubleToInt64(v.real));
        case KIND_INT32:
            return v.v32;
        case KIND_INT64:
        // A pointer is read through the same 64-bit field as an int64.
        case KIND_PTR:
            return static_cast<intptr_t>(v.v64);
        default:
            Error_Fatal("%s argument %d incorrect type (%d) expecting a Number or Pointer",
                        Builtin_CurrentNameForMessage(), index + 1, KindNumber(v));
            return -1;
    }
}
