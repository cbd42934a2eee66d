// Shared by the script object tests: an object as a script value, a value's text,
// and a native method put on an object.
#pragma once

#include <string>

#include "core/registry/builtin_table.h"
#include "core/value/object_base.h"
#include "core/value/value.h"
#include "script/js_object.h"

namespace jstest {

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

// A native function object calling `routine`, put on `object` as `name`.
inline void Method(ZQObjectBase* object, const char* name, BuiltinFunction routine) {
    ZQObjectBase* function = JS_MakeObject();
    function->SetPointer("[[Call_Cpp]]", reinterpret_cast<void*>(routine), 0);
    const ScriptValue value = ObjectValue(function);
    JS_Object_Put(object, &value, name, false);
}

}  // namespace jstest
