#include "stdlib/variable_builtins.h"

#include "core/code/runtime_error.h"
#include "core/registry/variable_access.h"
#include "core/registry/variable_registry.h"
#include "core/value/builtin_args.h"
#include "core/value/object_base.h"
#include "core/value/value.h"
#include "core/value/value_array.h"

namespace {

using Args = ScriptValue*;

// Where a name lives for one builtin call.
struct NamedVariable {
    CInstance* self = nullptr;
    ZQObjectBase* holder = nullptr;  // the global object or self
    const char* name = nullptr;
    bool global = false;
    int32_t builtin = -1;  // a builtin variable's index
    int32_t id = -1;       // the variable id of the holder's slot, or -1
};

NamedVariable Resolve(CInstance* self, bool global, const char* name) {
    NamedVariable v;
    v.self = self;
    v.global = global;
    v.name = name;
    v.holder = global ? Variable.GlobalObject : (self != nullptr ? Variable_ObjectOf(self) : nullptr);
    if (name == nullptr) return v;
    v.builtin = BuiltinVariable_Find(name);
    if (v.builtin >= 0 || v.holder == nullptr) return v;
    const int32_t slot = global ? Variable_FindGlobalName(name) : Variable_FindInstanceName(name);
    // An object without slots keeps every variable in its property list by id.
    if (slot >= 0 && (v.holder->slots == nullptr || slot < v.holder->slotCount)) v.id = slot + VARIABLE_ID_SLOT_BASE;
    return v;
}

// Reads into out; false when the name names nothing that holds a value.
bool Read(const NamedVariable& v, int32_t arrayIndex, ScriptValue* out) {
    if (v.name == nullptr) return false;
    if (v.builtin >= 0) {
        const BuiltinVariableEntry& entry = BuiltinVariable.Table[v.builtin];
        // Builtin variables read through the calling instance.
        if (entry.getter == nullptr || v.self == nullptr) return false;
        return entry.getter(v.self, arrayIndex, out);
    }
    if (v.holder == nullptr) return false;
    bool found = false;
    if (v.id >= 0) {
        found = v.global ? Variable_GetGlobal(v.id, arrayIndex, out) : Variable_GetValue(v.self, v.id, arrayIndex, out);
    } else {
        const VariableNode* node = v.holder->properties.FindByName(v.name);
        if (node == nullptr) return false;
        found = ScriptValue_ArrayGet(out, &node->value, arrayIndex);
    }
    return found && out->Kind() != KIND_UNSET;
}

void Write(const NamedVariable& v, int32_t arrayIndex, const ScriptValue* value) {
    if (v.name == nullptr) return;
    if (v.builtin >= 0) {
        const BuiltinVariableEntry& entry = BuiltinVariable.Table[v.builtin];
        if (entry.settable && entry.setter != nullptr && v.self != nullptr) entry.setter(v.self, arrayIndex, value);
        return;
    }
    if (v.holder == nullptr) return;
    if (v.id >= 0) {
        if (v.global)
            Variable_SetGlobal(v.id, arrayIndex, value);
        else
            Variable_SetValue(v.self, v.id, arrayIndex, value);
        return;
    }
    if (!v.holder->IsExtensible()) return;
    ScriptValue_ArraySet(v.holder->FindOrAddProperty(v.name), value, arrayIndex);
}

constexpr int32_t kIndexLimit = ARRAY_ROW_STRIDE;

// The array index of the call: the whole value without indexes, else i or
// i x 32000 + j from the arguments after the name. An index of 32000 or more is
// the non-fatal error "Array index >= 32000" (false); a negative one names no
// element (reads report it, writes store nothing).
template <int32_t kIndexes>
bool ArrayIndexOf(const Args args, int32_t* arrayIndex) {
    if (kIndexes == 0) {
        *arrayIndex = ARRAY_INDEX_NONE;
        return true;
    }
    int64_t combined = 0;
    bool negative = false;
    for (int32_t k = 0; k < kIndexes; ++k) {
        const int32_t index = ZQGI32(args, 1 + k);
        if (index >= kIndexLimit) {
            ReportRuntimeError("Array index >= 32000", false);
            return false;
        }
        negative = negative || index < 0;
        combined = combined * ARRAY_ROW_STRIDE + index;
    }
    *arrayIndex = negative ? -1 : static_cast<int32_t>(combined);
    return true;
}

template <bool kGlobal, int32_t kIndexes>
void F_VariableGet(ScriptValue& result, CInstance* self, CInstance*, int32_t argc, Args args) {
    if (argc < 1 + kIndexes) return;
    const NamedVariable v = Resolve(self, kGlobal, ZQGS(args, 0));
    int32_t arrayIndex = 0;
    if (!ArrayIndexOf<kIndexes>(args, &arrayIndex)) return;
    Read(v, arrayIndex, &result);
    // A variable never set reads as undefined.
    if (result.Kind() == KIND_UNSET) result = ScriptValue::Undefined();
}

template <bool kGlobal, int32_t kIndexes>
void F_VariableSet(ScriptValue&, CInstance* self, CInstance*, int32_t argc, Args args) {
    if (argc < 2 + kIndexes) return;
    const NamedVariable v = Resolve(self, kGlobal, ZQGS(args, 0));
    int32_t arrayIndex = 0;
    if (!ArrayIndexOf<kIndexes>(args, &arrayIndex)) return;
    Write(v, arrayIndex, &args[1 + kIndexes]);
}

template <bool kGlobal>
void F_VariableExists(ScriptValue& result, CInstance* self, CInstance*, int32_t argc, Args args) {
    if (argc < 1) return;
    const NamedVariable v = Resolve(self, kGlobal, ZQGS(args, 0));
    ScriptValue value = ScriptValue::Undefined();
    const bool found = Read(v, ARRAY_INDEX_NONE, &value);
    ScriptValue_Free(&value);
    ScriptValue_SetReal(&result, found ? 1.0 : 0.0);
}

}  // namespace

const BuiltinFunctionDef kVariableFunctions[] = {
    {"variable_global_exists", F_VariableExists<true>, 1},
    {"variable_global_get", F_VariableGet<true, 0>, 1},
    {"variable_global_array_get", F_VariableGet<true, 1>, 2},
    {"variable_global_array2_get", F_VariableGet<true, 2>, 3},
    {"variable_global_set", F_VariableSet<true, 0>, 2},
    {"variable_global_array_set", F_VariableSet<true, 1>, 3},
    {"variable_global_array2_set", F_VariableSet<true, 2>, 4},
    {"variable_local_exists", F_VariableExists<false>, 1},
    {"variable_local_get", F_VariableGet<false, 0>, 1},
    {"variable_local_array_get", F_VariableGet<false, 1>, 2},
    {"variable_local_array2_get", F_VariableGet<false, 2>, 3},
    {"variable_local_set", F_VariableSet<false, 0>, 2},
    {"variable_local_array_set", F_VariableSet<false, 1>, 3},
    {"variable_local_array2_set", F_VariableSet<false, 2>, 4},
};
const int32_t kVariableFunctionCount = static_cast<int32_t>(sizeof kVariableFunctions / sizeof kVariableFunctions[0]);
