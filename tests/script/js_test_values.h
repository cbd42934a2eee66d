// Shared by the script object tests: an object as a script value, a value's text,
// a string value, a native method put on an object, a native routine that throws,
// the pending exception's text, a double's bits, and the non-finite doubles.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "core/registry/builtin_table.h"
#include "core/value/object_base.h"
#include "core/value/value.h"
#include "core/vm/vm.h"
#include "script/js_object.h"

namespace jstest {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

// A data property's flags: enumerable, configurable and writable.
inline constexpr uint32_t kAll = PROP_ENUMERABLE | PROP_CONFIGURABLE | PROP_WRITABLE;

inline uint64_t Bits(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

inline ScriptValue ObjectValue(ZQObjectBase* object) {
    ScriptValue v = ScriptValue::Undefined();
    v.obj = object;
    v.kind = KIND_OBJECT;
    return v;
}

inline std::string Text(const ScriptValue& v) {
    const char* text = ScriptValue_GetString(&v);
    return text != nullptr ? text : "(not a string)";
}

// A new string value (the caller frees it, or it lives for the test).
inline ScriptValue StringValue(const std::string& text) {
    ScriptValue v = ScriptValue::Undefined();
    ScriptValue_SetString(&v, text.c_str());
    return v;
}

// The pending exception's value as text (cleared), or "(none)".
inline std::string TakeException() {
    if (!VMRun.ScriptException.pending) return "(none)";
    ScriptValue thrown;
    std::memcpy(&thrown, VMRun.ScriptException.thrown, sizeof thrown);
    std::string text = Text(thrown);
    ScriptException_Clear();
    return text;
}

// A native routine that throws the real 13.
inline void Throws(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue*) {
    const ScriptValue thrown = ScriptValue::Real(13);
    ScriptException_Throw(&thrown);
}

// A native function object calling `routine`, put on `object` as `name`.
inline void Method(ZQObjectBase* object, const char* name, BuiltinFunction routine) {
    ZQObjectBase* function = JS_MakeObject();
    function->SetPointer("[[Call_Cpp]]", reinterpret_cast<void*>(routine), 0);
    const ScriptValue value = ObjectValue(function);
    JS_Object_Put(object, &value, name, false);
}

}  // namespace jstest
