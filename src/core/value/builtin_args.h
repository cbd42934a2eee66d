// Argument accessors of builtin functions. Each reads argument `index` of the
// builtin's argument array as the native type it needs; a kind that cannot serve
// is a fatal runtime error naming the builtin, the argument (index + 1) and the
// kind, after which (when the error returns) the accessor answers its default.
// Reals are the common case and are read inline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/value/value.h"

// The current-builtin slot: the name of the builtin being called (the name field
// of its BuiltinFunctionEntry). Builtin_CallByIndex sets it before each call and
// leaves it set afterwards (a store per call, not a save and a restore); null
// before the first. Accessor and conversion messages print it, "<unknown>" when
// null. A builtin's own messages name it however much script code it runs first,
// because every run of script code puts the slot back as it found it: the
// interpreter's run entry and the compiled routines' frame each hold a
// BuiltinNameKeeper. Native code that calls another builtin by index and goes on
// reporting holds one too.
extern const char* Builtin_CurrentName;
inline const char* Builtin_CurrentNameForMessage() {
    return Builtin_CurrentName != nullptr ? Builtin_CurrentName : "<unknown>";
}

// Puts the current-builtin slot back as it was when the keeper was made.
class BuiltinNameKeeper {
public:
    BuiltinNameKeeper() = default;
    BuiltinNameKeeper(const BuiltinNameKeeper&) = delete;
    BuiltinNameKeeper& operator=(const BuiltinNameKeeper&) = delete;
    ~BuiltinNameKeeper() { Builtin_CurrentName = saved_; }

private:
    const char* const saved_ = Builtin_CurrentName;
};

// True when the double is NaN or an infinity (its exponent bits are all ones).
inline bool Double_IsNanOrInf(double d) {
    uint64_t bits;
    __builtin_memcpy(&bits, &d, sizeof bits);
    return (bits & 0x7FF0000000000000ull) == 0x7FF0000000000000ull;
}

// Out-of-line halves for every kind.
int32_t ZQGI32_Slow(const ScriptValue* args, int32_t index);
uint32_t ZQGU32_Slow(const ScriptValue* args, int32_t index);
double ZQGR_Slow(const ScriptValue* args, int32_t index);
float ZQGF_Slow(const ScriptValue* args, int32_t index);

// int32: real and bool truncated toward zero (NaN and infinities 0, out of range
// INT32_MIN); string and object through JS_ToNumber; int32 itself; int64 low 32 bits.
// "%s argument %d incorrect type (%d) expecting a Number (ZQGI32)"
inline int32_t ZQGI32(const ScriptValue* args, int32_t index) {
    const ScriptValue& v = args[index];
    if ((v.kind & KIND_MASK) == KIND_REAL && v.real > -2147483649.0 && v.real < 2147483648.0)
        return static_cast<int32_t>(v.real);
    if ((v.kind & KIND_MASK) == KIND_INT32) return v.v32;  // bytecode constants
    return ZQGI32_Slow(args, index);
}
// uint32: as ZQGI32, reals truncated to 64 bits and taken to their low 32 bits.
// "%s argument %d incorrect type (%d) expecting a Number (ZQGU32)"
inline uint32_t ZQGU32(const ScriptValue* args, int32_t index) {
    const ScriptValue& v = args[index];
    if ((v.kind & KIND_MASK) == KIND_REAL && v.real > -2147483649.0 && v.real < 4294967296.0)
        return static_cast<uint32_t>(static_cast<int64_t>(v.real));
    return ZQGU32_Slow(args, index);
}
// double: real and bool (NaN and infinities 0); string and object through
// JS_ToNumber; int32 and int64 by value.
// "%s argument %d incorrect type (%d) expecting a Number (ZQGR)"
inline double ZQGR(const ScriptValue* args, int32_t index) {
    const ScriptValue& v = args[index];
    if ((v.kind & KIND_MASK) == KIND_REAL && !Double_IsNanOrInf(v.real)) return v.real;
    if ((v.kind & KIND_MASK) == KIND_INT32) return v.v32;  // bytecode constants
    return ZQGR_Slow(args, index);
}
// float: real and bool rounded to single precision (NaN and infinities 0); int32
// and int64 by value; strings are refused.
// "%s argument %d incorrect type (%d) expecting a Number (ZQGF)"
inline float ZQGF(const ScriptValue* args, int32_t index) {
    const ScriptValue& v = args[index];
    if ((v.kind & KIND_MASK) == KIND_REAL && !Double_IsNanOrInf(v.real)) return static_cast<float>(v.real);
    return ZQGF_Slow(args, index);
}
// bool: a real above 0.5; a bool whose payload is not 0; an int32 or int64 above 0.
// "%s argument %d incorrect type (%d) expecting a Number (ZQGB)"
bool ZQGB(const ScriptValue* args, int32_t index);
// Text of a string argument (a string with no text gives null); an object gives
// null without error. The builtin does not own the text.
// "%s argument %d incorrect type (%d) expecting a String (ZQGS)"
const char* ZQGS(const ScriptValue* args, int32_t index);
// int64: reals truncated toward zero; string and object through JS_ToNumber; int32
// sign-extended; int64 itself.
// "%s argument %d incorrect type expecting a Number"
int64_t Arg_GetInt64(const ScriptValue* args, int32_t index);
// Pointer-sized integer: a real truncated; int32 and int64 by value; a pointer
// itself; bools are refused. Default -1.
// "%s argument %d incorrect type (%d) expecting a Number or Pointer"
intptr_t Arg_GetPtrOrNumber(const ScriptValue* args, int32_t index);

// ---------------------------------------------------------------------------
// Reading several number arguments at once:
//   const auto [id, gain, time] = Args_Read<int32_t, float, int32_t>(args);
// reads arguments 0, 1, 2 as ZQGI32, ZQGF and ZQGI32 would (int32_t, uint32_t,
// float and double take those of their type). When every argument is a finite
// real in range, which is nearly always, the values are taken inline with one
// test; otherwise one out-of-line call reads them in order through the accessors,
// with their conversions and messages. The builtin's own frame thus stays free of
// accessor calls, and the common case pays for no saved registers.
namespace builtin_args_detail {

// The values' own tests; the kinds are tested together by ReadFast.
inline bool Fast(const ScriptValue& v, int32_t& out) {
#if defined(__SSE2__)
    // The truncating conversion answers INT32_MIN for anything out of range (NaN
    // too); that one value goes the slow way, which gives INT32_MIN itself for it.
    out = _mm_cvttsd_si32(_mm_set_sd(v.real));
    return out != INT32_MIN;
#else
    if (!(v.real > -2147483649.0 && v.real < 2147483648.0)) return false;
    out = static_cast<int32_t>(v.real);
    return true;
#endif
}
inline bool Fast(const ScriptValue& v, uint32_t& out) {
    if (!(v.real > -2147483649.0 && v.real < 4294967296.0)) return false;
    out = static_cast<uint32_t>(static_cast<int64_t>(v.real));
    return true;
}
// Tested after rounding: a NaN or infinity stays one, and a real too large for a
// float, which becomes an infinity, takes the accessor's way to the same answer.
inline bool Fast(const ScriptValue& v, float& out) {
    out = static_cast<float>(v.real);
    uint32_t bits;
    __builtin_memcpy(&bits, &out, sizeof bits);
    return (bits & 0x7F800000u) != 0x7F800000u;
}
inline bool Fast(const ScriptValue& v, double& out) {
    if (Double_IsNanOrInf(v.real)) return false;
    out = v.real;
    return true;
}

template <class T>
T Read(const ScriptValue* args, int32_t index);
template <>
inline int32_t Read<int32_t>(const ScriptValue* args, int32_t index) {
    return ZQGI32(args, index);
}
template <>
inline uint32_t Read<uint32_t>(const ScriptValue* args, int32_t index) {
    return ZQGU32(args, index);
}
template <>
inline float Read<float>(const ScriptValue* args, int32_t index) {
    return ZQGF(args, index);
}
template <>
inline double Read<double>(const ScriptValue* args, int32_t index) {
    return ZQGR(args, index);
}

// Every argument a real (one test of their kinds together), each in range.
static_assert(KIND_REAL == 0);
template <class... T, size_t... I>
inline bool ReadFast(const ScriptValue* args, std::tuple<T...>& out, std::index_sequence<I...>) {
    if (((args[I].kind | ...) & KIND_MASK) != KIND_REAL) return false;
    return (Fast(args[I], std::get<I>(out)) && ...);
}
// Braced initialisation reads the arguments in order.
template <class... T, size_t... I>
[[gnu::noinline]] std::tuple<T...> ReadSlow(const ScriptValue* args, std::index_sequence<I...>) {
    return std::tuple<T...>{Read<T>(args, static_cast<int32_t>(I))...};
}

}  // namespace builtin_args_detail

template <class... T>
inline std::tuple<T...> Args_Read(const ScriptValue* args) {
    std::tuple<T...> out;
    if (builtin_args_detail::ReadFast(args, out, std::index_sequence_for<T...>{})) [[likely]]
        return out;
    return builtin_args_detail::ReadSlow<T...>(args, std::index_sequence_for<T...>{});
}

// Reads as Args_Read does and hands the values to `body`, which is the rest of the
// builtin:
//   Args_Apply<float, float>(args, [self](float x, float y) { self->SetPosition(x, y); });
// In the common case the body runs inline; otherwise one out-of-line copy of it
// runs behind the accessors. Both are the builtin's last step, so the builtin
// keeps no frame for the rare case and ends in a jump to the operation it calls.
// The body should capture little (a pointer or two) and by value.
namespace builtin_args_detail {
template <class... T, class Body>
[[gnu::noinline]] void ApplySlow(const ScriptValue* args, Body body) {
    std::apply(body, ReadSlow<T...>(args, std::index_sequence_for<T...>{}));
}
}  // namespace builtin_args_detail

template <class... T, class Body>
inline void Args_Apply(const ScriptValue* args, Body body) {
    std::tuple<T...> out;
    if (builtin_args_detail::ReadFast(args, out, std::index_sequence_for<T...>{})) [[likely]] {
        std::apply(body, out);
        return;
    }
    builtin_args_detail::ApplySlow<T...>(args, body);
}
