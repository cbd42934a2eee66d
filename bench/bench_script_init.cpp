// The object model's start-up with the runner's whole registries, against making
// the same objects and properties through ZQObjectBase directly:
//   js-init/script: JS_Init on a fresh global object (the global values and
//     functions, the builtins object with a function object per builtin function,
//     every constant and an accessor per global builtin variable);
//   js-init/direct: the same objects with the same properties, set one by one.
// The objects are collected between runs, outside the timing.
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/registry/builtin_registry.h"
#include "core/registry/constants.h"
#include "core/registry/variable_access.h"
#include "core/registry/variable_registry.h"
#include "core/run_flags.h"
#include "core/static_tables.h"
#include "core/value/object_base.h"
#include "core/value/value.h"
#include "runner/builtin_families.h"
#include "runner/variables/builtin_variables.h"
#include "runner/world/instance/instance.h"
#include "runner/world/object/gc.h"
#include "script/js_call.h"
#include "script/js_global.h"
#include "script/js_object.h"

#include "bench_ratio.h"

namespace {

// Start-up is timed in two ways over the same registry tables, which are filled once per process
// by whichever case runs first. Each pass then goes through FreshGlobal, the build under test and
// Collect, with the timer paused around the first and the last, so that only the build counts.
// BuildDirectly relies on FreshGlobal having run just before it, because it fills in whatever
// Variable_GlobalObject points at. main hands the names of the two cases to the ratio runner.
void* Pointer(BuiltinFunction f) { return reinterpret_cast<void*>(f); }

// The function-local static runs the lambda on the first call only, so both cases may call this
// and either one can run alone under a filter.
void Registries() {
    static bool done = [] {
        StaticTables_Build();
        Runner_InstallBuiltinFamilies();
        InitQSLFunctions();
        InitBuiltinVariables();
        ObjectModel_Enabled = true;
        return true;
    }();
    (void)done;
}

void FreshGlobal() {
    Instance_PrepareSlots(16, 16);
    JS_ObjectPrototype = nullptr;
    JS_FunctionPrototype = nullptr;
}

// The slots and the builtins root are let go before GC_Collect, so that they no longer hold the
// last pass's objects when it runs.
void Collect() {
    Instance_FreeSlots();
    JS_BuiltinsObject = nullptr;
    GC_Collect();
}

// The prototype is null and the flags are 0, so these internal properties are neither enumerable,
// writable nor configurable. The local value only carries the new pointer out; the object outlives
// it.
ZQObjectBase* NewPlainObject() {
    ScriptValue value = ScriptValue::Undefined();
    ScriptValue_SetNewObject(&value);
    ZQObjectBase* object = value.obj;
    object->SetNull("[[Prototype]]", 0);
    object->SetString("[[Class]]", "Object", 0);
    object->SetBool("[[Extensible]]", true, 0);
    object->SetPointer("[[GetOwnProperty]]", reinterpret_cast<void*>(&JS_GetOwnPropertyDefault), 0);
    object->SetPointer("[[Delete]]", reinterpret_cast<void*>(&JS_Object_Delete), 0);
    object->SetPointer("[[DefineOwnProperty]]", reinterpret_cast<void*>(&JS_DefineOwnPropertyDefault), 0);
    return object;
}

// The routine is stored as a bare pointer that says nothing of its signature, so callName has to
// tell the two sorts apart: "[[Call_Cpp]]" for builtin functions, "[[Call_Cpp_Builtin]]" for
// variable getters and setters.
ZQObjectBase* NewFunctionObject(void* routine, const char* callName, int32_t length) {
    ScriptValue value = ScriptValue::Undefined();
    ScriptValue_SetNewObject(&value);
    ZQObjectBase* function = value.obj;
    function->SetObject("[[Prototype]]", nullptr, 0);
    function->SetString("[[Class]]", "Function", 0);
    function->SetBool("[[Extensible]]", true, 0);
    function->SetPointer(callName, routine, 0);
    function->SetPointer("[[HasInstance]]", reinterpret_cast<void*>(&JS_HasInstance), 0);
    function->SetReal("length", length, 0);
    return function;
}

// The objects JS_Init makes, made here property by property.
void BuildDirectly() {
    ZQObjectBase* global = Variable_GlobalObject;
    const ScriptValue undefined = ScriptValue::Undefined();
    global->SetValue("undefined", &undefined, 0);
    // Floating-point division yields the values directly: 0/0 is NaN and 1/0 is positive infinity.
    global->SetReal("NaN", 0.0 / 0.0, 0);
    global->SetReal("Infinity", 1.0 / 0.0, 0);
    for (const char* name : {"isNaN", "isFinite", "parseInt", "parseFloat", "decodeURI", "decodeURIComponent",
                             "encodeURI", "encodeURIComponent"}) {
        // One routine pointer serves all eight names, since nothing here calls it; the cost being
        // timed is that of a separate function object and property per name.
        global->SetObject(name, NewFunctionObject(Pointer(&JS_parseInt), "[[Call_Cpp]]", 0),
                          PROP_CONFIGURABLE | PROP_WRITABLE);
    }
    // The global object already exists, so it gets NewPlainObject's six internal properties in
    // place.
    global->SetObject("[[Prototype]]", nullptr, 0);
    global->SetString("[[Class]]", "Object", 0);
    global->SetBool("[[Extensible]]", true, 0);
    global->SetPointer("[[GetOwnProperty]]", reinterpret_cast<void*>(&JS_GetOwnPropertyDefault), 0);
    global->SetPointer("[[Delete]]", reinterpret_cast<void*>(&JS_Object_Delete), 0);
    global->SetPointer("[[DefineOwnProperty]]", reinterpret_cast<void*>(&JS_DefineOwnPropertyDefault), 0);

    ZQObjectBase* builtins = NewPlainObject();
    for (int32_t i = 0; i < Builtin_Count; ++i) {
        const BuiltinFunctionEntry& entry = Builtin_Functions[i];
        builtins->SetObject(entry.name, NewFunctionObject(Pointer(entry.function), "[[Call_Cpp]]", entry.argumentCount),
                            PROP_ENUMERABLE);
    }
    for (int32_t i = 0; i < Constant_Count; ++i) {
        // This name is kept off the builtins object; the global object gets its own "global"
        // property below, which points back at itself.
        if (std::strcmp(Constant_Names[i], "global") == 0) continue;
        builtins->SetValue(Constant_Names[i], &Constant_Values[i], PROP_ENUMERABLE);
    }
    for (int32_t i = 0; i < BuiltinVariable_Count; ++i) {
        const BuiltinVariableEntry& entry = BuiltinVariable_Table[i];
        if (!Variable_IsBuiltinGlobalName(entry.name)) continue;
        // An accessor is a two-slot object marked by its type: slot 0 holds the getter and slot 1
        // the setter. A side the table lacks stays unset, so an entry with no setter fills slot 0
        // only.
        ZQObjectBase* holder = ZQObjectBase::Alloc(2, KIND_UNSET);
        holder->type = OBJECT_TYPE_ACCESSOR;
        holder->slots[0] = ScriptValue::Unset();
        holder->slots[1] = ScriptValue::Unset();
        if (entry.getter != nullptr) {
            holder->slots[0].obj = NewFunctionObject(reinterpret_cast<void*>(entry.getter), "[[Call_Cpp_Builtin]]", 0);
            holder->slots[0].kind = KIND_ACCESSOR;
        }
        if (entry.setter != nullptr) {
            // A setter's length is 1 for the value it takes, where a getter's is 0.
            holder->slots[1].obj = NewFunctionObject(reinterpret_cast<void*>(entry.setter), "[[Call_Cpp_Builtin]]", 1);
            holder->slots[1].kind = KIND_ACCESSOR;
        }
        builtins->SetObject(entry.name, holder, PROP_ENUMERABLE);
    }
    global->SetObject("qx", builtins, PROP_ENUMERABLE);
    global->SetObject("global", global, PROP_ENUMERABLE);
    // The builtins object hangs from the global object twice, as the property "qx" and as its
    // outer scope.
    global->outerScope = builtins;
}

void BM_JsInit(benchmark::State& state) {
    Registries();
    for (auto _ : state) {
        state.PauseTiming();
        FreshGlobal();
        state.ResumeTiming();
        JS_Init();
        state.PauseTiming();
        Collect();
        state.ResumeTiming();
    }
}

void BM_Direct(benchmark::State& state) {
    Registries();
    for (auto _ : state) {
        state.PauseTiming();
        FreshGlobal();
        state.ResumeTiming();
        BuildDirectly();
        state.PauseTiming();
        Collect();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_JsInit)->Name("js-init/script")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);
BENCHMARK(BM_Direct)->Name("js-init/direct")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    // These strings have to stay equal to the names registered above.
    return bench::RunWithRatios(argc, argv, {{"js-init/script", "js-init/direct", "(target <= 1.5)"}});
}
