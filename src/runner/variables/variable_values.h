// The conversions every builtin variable uses between script values and the
// runner's fields, and the getters' way of answering.
//
// A setter reads the assigned value as a number: reals and booleans as they are,
// 32- and 64-bit integers by value, anything else (strings, undefined, arrays,
// pointers) as 0. From that number:
//   rounded            - to the nearest integer, halves to even;
//   rounded via float  - first to a 32-bit float, then rounded;
//   stored as float    - the 32-bit float nearest to it (beyond the float range:
//                        an infinity of its sign);
//   true when non-zero - rounded via float, not 0.
// Whole numbers beyond the int32 range become INT32_MIN (the processor's answer).
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "core/registry/variable_registry.h"
#include "core/value/object_base.h"
#include "core/value/safe_math.h"
#include "core/value/value.h"
#include "core/value/value_array.h"

namespace builtin_vars {

inline double Number(const ScriptValue* value) { return ScriptValue_NumberOf(value); }

inline float ToFloat(double d) {
    if (d > FLT_MAX) return HUGE_VALF;
    if (d < -FLT_MAX) return -HUGE_VALF;
    return static_cast<float>(d);
}

inline int32_t RoundDouble(double d) { return Safe_DoubleToInt32(std::nearbyint(d)); }

inline int32_t Rounded(const ScriptValue* value) { return RoundDouble(Number(value)); }
inline int32_t RoundedViaFloat(const ScriptValue* value) {
    return RoundDouble(static_cast<double>(ToFloat(Number(value))));
}
inline float StoredAsFloat(const ScriptValue* value) { return ToFloat(Number(value)); }
inline bool NonZero(const ScriptValue* value) { return RoundedViaFloat(value) != 0; }
// "true when the rounded value is greater than 0.5"
inline bool RoundedAboveHalf(const ScriptValue* value) { return Rounded(value) > 0; }

// Index i of a fixed family of n entries: an index outside 0..n-1 (the whole-value
// index among them) counts as 0.
inline int32_t FamilyIndex(int32_t arrayIndex, int32_t n) { return arrayIndex >= 0 && arrayIndex < n ? arrayIndex : 0; }

// Getter answers.
inline bool AnswerReal(ScriptValue* out, double d) {
    ScriptValue_SetReal(out, d);
    return true;
}
inline bool AnswerValue(ScriptValue* out, ScriptValue value) {
    ScriptValue_Free(out);
    *out = value;
    return true;
}
inline bool AnswerString(ScriptValue* out, const char* text) {
    ScriptValue_SetString(out, text != nullptr ? text : "");
    return true;
}

// The calling instance as the instance variables see it: null for a call with no
// instance (a builtin read with no self) or with a script object that is not an
// instance, which instance variables cannot answer.
inline CInstance* InstanceOf(CInstance* self) {
    if (self == nullptr) return nullptr;
    const ZQObjectBase* object = reinterpret_cast<const ZQObjectBase*>(self);
    return object->type == OBJECT_TYPE_INSTANCE ? self : nullptr;
}

}  // namespace builtin_vars
