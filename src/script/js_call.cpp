#include "script/js_call.h"

#include "core/registry/builtin_table.h"
#include "core/registry/variable_access.h"
#include "core/registry/variable_registry.h"
#include "core/value/object_base.h"
#include "core/value/value.h"
#include "core/vm/vm.h"
#include "script/js_object.h"

namespace {

// The pointer stored under an own internal name, or null.
void* OwnPointer(const ZQObjectBase* object, const char* name) {
    const VariableNode* node = object->properties.FindByName(name);
    return node != nullptr && node->value.Kind() == KIND_PTR ? node->value.ptr : nullptr;
}

int Answer() { return Script_Exception.pending ? 2 : 0; }

// The function object of an accessor holder's slot, or null when the slot is unset.
ZQObjectBase* HolderFunction(const ScriptValue* holder, int32_t slot) {
    if (!JS_IsAccessorHolder(holder) || holder->obj->slotCount <= slot) return nullptr;
    const ScriptValue& entry = holder->obj->slots[slot];
    return entry.Kind() == KIND_ACCESSOR || entry.Kind() == KIND_OBJECT ? entry.obj : nullptr;
}

}  // namespace

bool JS_HasCallProperty(const ZQObjectBase* function) {
    return function != nullptr && (function->properties.FindByName("[[Call_Script]]") != nullptr ||
                                   function->properties.FindByName("[[Call_Cpp]]") != nullptr);
}

int JS_Call(ZQObjectBase* self, ScriptValue* result, ZQObjectBase* function, int32_t argc, ScriptValue* args) {
    if (function == nullptr) return 0;
    if (OwnPointer(function, "[[Call_Script]]") != nullptr) return 0;
    if (auto routine = reinterpret_cast<BuiltinFunction>(OwnPointer(function, "[[Call_Cpp]]"))) {
        CInstance* instance = Variable_InstanceOf(self);
        routine(*result, instance, instance, argc, args);
    }
    return Answer();
}

int JS_CallGetter(ZQObjectBase* self, ScriptValue* out, const ScriptValue* holder) {
    if (!JS_IsAccessorHolder(holder)) return 0;
    ScriptValue_Free(out);
    ZQObjectBase* getter = HolderFunction(holder, 0);
    if (getter == nullptr) return 0;
    if (OwnPointer(getter, "[[Call_Script]]") != nullptr) return 0;
    if (auto routine = reinterpret_cast<BuiltinFunction>(OwnPointer(getter, "[[Call_Cpp]]"))) {
        CInstance* instance = Variable_InstanceOf(self);
        routine(*out, instance, instance, 0, nullptr);
    } else if (auto variable = reinterpret_cast<BuiltinVariableGetter>(OwnPointer(getter, "[[Call_Cpp_Builtin]]"))) {
        variable(Variable_InstanceOf(self), 0, out);
    }
    return Answer();
}

int JS_CallSetter(ZQObjectBase* self, const ScriptValue* value, const ScriptValue* holder) {
    ZQObjectBase* setter = HolderFunction(holder, 1);
    if (setter == nullptr) return 0;
    if (OwnPointer(setter, "[[Call_Script]]") != nullptr) return 0;
    if (auto routine = reinterpret_cast<BuiltinFunction>(OwnPointer(setter, "[[Call_Cpp]]"))) {
        CInstance* instance = Variable_InstanceOf(self);
        ScriptValue discarded = ScriptValue::Undefined();
        ScriptValue argument = *value;
        routine(discarded, instance, instance, 1, &argument);
        ScriptValue_Free(&discarded);
    } else if (auto variable = reinterpret_cast<BuiltinVariableSetter>(OwnPointer(setter, "[[Call_Cpp_Builtin]]"))) {
        variable(Variable_InstanceOf(self), 0, value);
    }
    return Answer();
}

void JS_ThrowHook(const char* message, bool) { ScriptException_ThrowText(message); }

ZQObjectBase* JS_MakeBuiltinAccessor(int32_t) { return nullptr; }
