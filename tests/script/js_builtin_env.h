// A started object model for the built-in constructor tests: a fresh global
// object, JS_Init with every builder, and the runner's thrower so that native
// errors are Error objects. Helpers call functions and constructors as scripts
// do and read what they threw.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/registry/variable_access.h"
#include "core/registry/variable_registry.h"
#include "core/value/js_to_number.h"
#include "core/value/object_base.h"
#include "core/vm/vm.h"
#include "js_test_values.h"
#include "script/js_array.h"
#include "script/js_call.h"
#include "script/js_convert.h"
#include "script/js_error.h"
#include "script/js_global.h"
#include "script/js_object.h"

namespace jstest {

class BuiltinEnv : public testing::Test {
protected:
    void SetUp() override {
        Variable_SetNewFormat(true);
        Variable_SizeNameTables(0, 4);
        JS.ObjectPrototype = nullptr;
        JS.FunctionPrototype = nullptr;
        Variable.GlobalObject = ZQObjectBase::Alloc(3, KIND_UNSET);
        for (int32_t i = 0; i < 3; ++i) Variable.GlobalObject->slots[i] = ScriptValue::Unset();
        previousHook_ = ScriptException_ThrowHook();
        ScriptException_SetThrowHook(&JS_ThrowHook);
        JS_SetToPrimitiveHook(&JS_ToPrimitiveNumberHook);
        JS_Init();
    }
    void TearDown() override {
        ScriptException_Clear();
        for (ScriptValue& v : made_) ScriptValue_Free(&v);
        made_.clear();
        ScriptException_SetThrowHook(previousHook_);
        JS_SetToPrimitiveHook(nullptr);
        Variable.GlobalObject = nullptr;
        // Every prototype JS_Init made (Array's too): a later test in the same
        // process must not find them.
        JS_ForgetBuiltIns();
        Variable_FreeNameTables();
        Variable_SetNewFormat(false);
    }

    // A string value released at the end of the test.
    ScriptValue Str(const char* text) {
        ScriptValue v = ScriptValue::Undefined();
        ScriptValue_SetString(&v, text);
        made_.push_back(v);
        return v;
    }
    // Keeps a value (a result) to be released at the end of the test.
    ScriptValue Keep(ScriptValue v) {
        made_.push_back(v);
        return v;
    }

    static ZQObjectBase* Global(const char* name) {
        ScriptValue v = ScriptValue::Unset();
        JS_Object_Get(Variable.GlobalObject, &v, name);
        return v.Kind() == KIND_OBJECT ? v.obj : nullptr;
    }
    // The raw value of a property found along the chain (unset when none).
    static ScriptValue Get(ZQObjectBase* object, const char* name) {
        ScriptValue v = ScriptValue::Unset();
        JS_Object_Get(object, &v, name);
        return v;
    }
    static ZQObjectBase* GetObject(ZQObjectBase* object, const char* name) {
        const ScriptValue v = Get(object, name);
        return v.Kind() == KIND_OBJECT ? v.obj : nullptr;
    }
    // The own stored value (unset when none).
    static ScriptValue Own(ZQObjectBase* object, const char* name) {
        const VariableNode* node = object->properties.FindByName(name);
        return node != nullptr ? node->value : ScriptValue::Unset();
    }
    // A constructor's prototype object (value slot 0).
    static ZQObjectBase* PrototypeOf(ZQObjectBase* constructor) {
        const ScriptValue* slot = constructor->Slot(0);
        return slot != nullptr && slot->Kind() == KIND_OBJECT ? slot->obj : nullptr;
    }

    // `function` called with `self` as this; the result is kept.
    ScriptValue Call(ZQObjectBase* function, ZQObjectBase* self, std::vector<ScriptValue> args = {}) {
        ScriptValue result = ScriptValue::Undefined();
        JS_Call(self, &result, function, static_cast<int32_t>(args.size()), args.data());
        return Keep(result);
    }
    // Method `name` of `object` called on it.
    ScriptValue Invoke(ZQObjectBase* object, const char* name, std::vector<ScriptValue> args = {}) {
        return Call(GetObject(object, name), object, std::move(args));
    }
    // A static function of a global constructor (Object.keys ...).
    ScriptValue Static(const char* constructor, const char* name, std::vector<ScriptValue> args = {}) {
        ZQObjectBase* c = Global(constructor);
        return Call(GetObject(c, name), c, std::move(args));
    }
    // `new constructor(args...)` through the interpreter's entry builtin.
    ScriptValue New(ZQObjectBase* constructor, std::vector<ScriptValue> args = {}) {
        args.insert(args.begin(), ObjectValue(constructor));
        ScriptValue result = ScriptValue::Undefined();
        JS_EntryNew(result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
        return Keep(result);
    }

    // What is pending, cleared: "Name: message" for an Error object, a thrown
    // text as it is, "(none)" when nothing was thrown.
    static std::string Thrown() {
        if (!VMRun.ScriptException.pending) return "(none)";
        ScriptValue thrown;
        std::memcpy(static_cast<void*>(&thrown), VMRun.ScriptException.thrown, sizeof thrown);
        std::string text = "(not an error)";
        if (thrown.Kind() == KIND_STRING) {
            text = Text(thrown);
        } else if (thrown.Kind() == KIND_OBJECT && thrown.obj != nullptr && JS_HasClass(thrown.obj, "Error")) {
            text = Text(Get(thrown.obj, "name")) + ": " + Text(Get(thrown.obj, "message"));
        }
        ScriptException_Clear();
        return text;
    }

private:
    std::vector<ScriptValue> made_;
    ScriptThrowHook previousHook_ = nullptr;
};

}  // namespace jstest
