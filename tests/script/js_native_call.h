// A fixture for the built-in constructors and prototypes: JS_Init over a fresh
// global object (with the object model's throw and ToPrimitive hooks), the
// global's properties, method calls through the function objects JS_Init made,
// and the thrown error as "Name: message".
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
#include "script/js_call.h"
#include "script/js_convert.h"
#include "script/js_error.h"
#include "script/js_global.h"
#include "script/js_object.h"

namespace jstest {

class NativeCallTest : public testing::Test {
protected:
    void SetUp() override {
        Variable_SetNewFormat(true);
        Variable_SizeNameTables(0, 4);
        previousToPrimitive_ = JS_ToPrimitiveHook();
        JS_SetToPrimitiveHook(&JS_ToPrimitiveNumberHook);
        ScriptException_SetThrowHook(&JS_ThrowHook);
        Variable.GlobalObject = ZQObjectBase::Alloc(3, KIND_UNSET);
        for (int32_t i = 0; i < 3; ++i) Variable.GlobalObject->slots[i] = ScriptValue::Unset();
        JS_Init();
    }
    void TearDown() override {
        ScriptException_Clear();
        ScriptException_SetThrowHook(nullptr);
        JS_SetToPrimitiveHook(previousToPrimitive_);
        Variable.GlobalObject = nullptr;
        // Every prototype JS_Init made (Array's too): a later test in the same
        // process must not find them.
        JS_ForgetBuiltIns();
        Variable_FreeNameTables();
        Variable_SetNewFormat(false);
    }

    // An own property (raw copy), unset when missing.
    static ScriptValue Own(ZQObjectBase* object, const char* name) {
        const VariableNode* node = object->properties.FindByName(name);
        return node != nullptr ? node->value : ScriptValue::Unset();
    }
    static ZQObjectBase* Global(const char* name) {
        const ScriptValue v = Own(Variable.GlobalObject, name);
        return v.Kind() == KIND_OBJECT ? v.obj : nullptr;
    }
    static ScriptValue String(const char* text) {
        ScriptValue v = ScriptValue::Undefined();
        ScriptValue_SetString(&v, text);
        return v;
    }

    // Calls property `name` of `holder` (found along its chain) with `self` as
    // this; the result, or unset when the property is not a function.
    static ScriptValue CallOn(ZQObjectBase* self, ZQObjectBase* holder, const char* name,
                              std::vector<ScriptValue> args = {}) {
        ScriptValue function = ScriptValue::Unset();
        JS_Object_Get(holder, &function, name);
        ScriptValue result = ScriptValue::Undefined();
        if (function.Kind() != KIND_OBJECT || !JS_HasCallProperty(function.obj)) return ScriptValue::Unset();
        JS_Call(self, &result, function.obj, static_cast<int32_t>(args.size()), args.data());
        return result;
    }
    static ScriptValue Call(ZQObjectBase* self, const char* name, std::vector<ScriptValue> args = {}) {
        return CallOn(self, self, name, std::move(args));
    }
    // The text of a call's string result, or the thrown error ("Name: message").
    static std::string TextOf(ScriptValue result) {
        if (VMRun.ScriptException.pending) return Thrown();
        std::string text = Text(result);
        ScriptValue_Free(&result);
        return text;
    }
    // The pending exception as "Name: message" (cleared), or "(none)".
    static std::string Thrown() {
        if (!VMRun.ScriptException.pending) return "(none)";
        ScriptValue thrown;
        std::memcpy(&thrown, VMRun.ScriptException.thrown, sizeof thrown);
        std::string text = "(not an error)";
        if (thrown.Kind() == KIND_OBJECT && thrown.obj != nullptr) {
            ScriptValue name = ScriptValue::Unset(), message = ScriptValue::Unset();
            JS_Object_Get(thrown.obj, &name, "name");
            JS_Object_Get(thrown.obj, &message, "message");
            text = Text(name) + ": " + Text(message);
        }
        ScriptException_Clear();
        return text;
    }

private:
    JSToPrimitiveHook previousToPrimitive_ = nullptr;
};

}  // namespace jstest
