// Script function calls and exceptions against Duktape doing the same:
//   call/script:   10^6 JS_Call of a script function object whose code adds its two
//                  arguments (each call a nested interpreter run with its own
//                  locals; the code reads its arguments through argument0 and
//                  argument1, so no arguments object is made), the collector run
//                  after every 1,000 calls as the frame runs it;
//   call/duktape:  10^6 duk_pcall of function (a, b) { return a + b; };
//   throw/script:  10^5 rounds of a try block (the entry builtins' hook, the throw
//                  entry) around a call of a script that throws, caught one call up;
//   throw/duktape: the same loop as a Duktape program:
//                  for (...) { try { f(); } catch (e) { n++; } }.
//   array-map/script, array-filter/script: Array.prototype.map and filter over
//                  10^5 numbers with the script function above as the callback
//                  (element + index), against Duktape's map and filter with
//                  function (a, b) { return a + b; } over the same numbers.
// The program ends with one ratio line per pair (ours / anchor).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <duktape.h>

#include "core/code/code.h"
#include "core/registry/builtin_registry.h"
#include "core/registry/variable_access.h"
#include "core/run_flags.h"
#include "core/value/object_base.h"
#include "core/value/value.h"
#include "core/vm/vm.h"
#include "core/vm/vm_buffer.h"
#include "qasm.h"
#include "runner/world/object/gc.h"
#include "script/builtins/js_builtins.h"
#include "script/js_array.h"
#include "script/js_call.h"
#include "script/js_error.h"
#include "script/js_object.h"

#include "assembled_code.h"
#include "bench_ratio.h"

namespace {

constexpr int kCalls = 1000000;
constexpr int kCallsPerFrame = 1000;  // the collector runs once a frame, as in a game
constexpr int kThrows = 100000;

CCode* Make(const std::string& text, const char* name, uint16_t locals) {
    return bench::AssembleCode(text, name, locals);
}

std::vector<CCode*>& Scripts() {
    static std::vector<CCode*> scripts;
    return scripts;
}
CCode* ScriptOf(int32_t index) {
    return index >= 0 && index < static_cast<int32_t>(Scripts().size()) ? Scripts()[static_cast<size_t>(index)]
                                                                        : nullptr;
}

bool ReadArgument(int32_t n, ScriptValue* out) {
    if (VMRun.ArgCount <= n) return false;
    ScriptValue_CopyNew(out, &VMRun.Args[n]);
    return true;
}
bool ReadArgument0(CInstance*, int32_t, ScriptValue* out) { return ReadArgument(0, out); }
bool ReadArgument1(CInstance*, int32_t, ScriptValue* out) { return ReadArgument(1, out); }

std::string Call(int32_t index, int32_t argc) {
    return "call.i " + std::to_string(index) + "(" + std::to_string(argc) + ")\n";
}

struct Interpreter {
    ZQObjectBase global{4, KIND_UNSET};
    ZQObjectBase self{4, KIND_UNSET};
    ScriptValue add = ScriptValue::Undefined();  // the function object of scr_add
    CCode* throwLoop = nullptr;
};

Interpreter& Setup() {
    static Interpreter* interpreter = [] {
        auto* in = new Interpreter;
        RunFlags.Chained = true;  // a fatal error ends only the run
        RunFlags.HeadlessNoDialogs = true;
        VM_Init();
        BuiltinVariable_Add("argument0", &ReadArgument0, nullptr);
        BuiltinVariable_MarkArgument(BuiltinVariable_Find("argument0"), 0);
        BuiltinVariable_Add("argument1", &ReadArgument1, nullptr);
        BuiltinVariable_MarkArgument(BuiltinVariable_Find("argument1"), 1);
        const int32_t tryHook = Function_Add("@@try_hook@@", &JS_TryHook, 2) - 1;
        const int32_t tryUnhook = Function_Add("@@try_unhook@@", &JS_TryUnhook, 0) - 1;
        const int32_t finishCatch = Function_Add("@@finish_catch@@", &JS_FinishCatch, 0) - 1;
        const int32_t throwEntry = Function_Add("@@throw@@", &JS_Throw, 1) - 1;
        const int32_t scriptRef = Function_Add("@@script_ref@@", &JS_MakeScriptFunction, 0) - 1;

        Variable.ObjectModelEnabled = true;
        JS.ObjectPrototype = JS_MakeObject();
        JS.ObjectPrototype->SetNull("[[Prototype]]", 0);
        VM_SetObjectModelHooks(JS_InterpreterHooks());
        ScriptException_SetThrowHook(&JS_ThrowHook);
        Variable.GlobalObject = &in->global;

        Scripts().push_back(Make("push.b.v argument0\npush.b.v argument1\nadd.v.v\nret.v", "scr_add", 0));  // 100000
        Scripts().push_back(
            Make("push.d 1\nconv.d.v\n" + Call(throwEntry, 1) + "popz.v\npush.i 0\nret.i", "scr_throw", 0));  // 100001
        VMServiceHooks hooks;
        hooks.scriptCode = &ScriptOf;
        VM_SetServiceHooks(hooks);
        VMGameTables tables;
        tables.localSlotCount = 3;
        tables.scriptCount = static_cast<int32_t>(Scripts().size());
        VM_SetGameTables(tables);

        CCode* makeAdd = Make("push.i 100000\nconv.i.v\n" + Call(scriptRef, 1) + "ret.v", "bench_make_add", 3);
        VM::Exec(makeAdd, Variable_InstanceOf(&in->self), nullptr, &in->add, nullptr, 0, nullptr, 0, nullptr);
        if (in->add.Kind() != KIND_OBJECT) {
            std::fprintf(stderr, "bench_script_calls: no function object\n");
            std::exit(1);
        }
        in->global.SetValue("bench_add", &in->add, 0);  // reachable, so the collector keeps it
        // local v1 counts the rounds down; the catch drops the hook and the value.
        in->throwLoop = Make("push.i " + std::to_string(kThrows) +
                                 "\nconv.i.v\npop.v.v local.v1\nloop:\npush.i -1\npush.i @caught\n" + Call(tryHook, 2) +
                                 "popz.v\ncall.i 100001(0)\npopz.v\n" + Call(tryUnhook, 0) + "popz.v\ncaught:\n" +
                                 Call(tryUnhook, 0) + "popz.v\npopz.v\n" + Call(finishCatch, 0) +
                                 "popz.v\npush.v local.v1\npush.i.e 1\nsub.i.v\ndup.v 0\npop.v.v local.v1\n"
                                 "push.i.e 0\nset.i.v gt\nbt loop\npush.v local.v1\nret.v",
                             "bench_throw_loop", 3);
        return in;
    }();
    return *interpreter;
}

void BM_CallScript(benchmark::State& state) {
    Interpreter& in = Setup();
    for (auto _ : state) {
        double sum = 0;
        for (int i = 0; i < kCalls; ++i) {
            ScriptValue args[2] = {ScriptValue::Real(i), ScriptValue::Real(1)};
            ScriptValue result = ScriptValue::Undefined();
            if (JS_Call(&in.self, &result, in.add.obj, 2, args) != 0 || result.Kind() != KIND_REAL) {
                state.SkipWithError("the call failed");
                return;
            }
            sum += result.real;
            if (i % kCallsPerFrame == kCallsPerFrame - 1) GC_Collect();
        }
        benchmark::DoNotOptimize(sum);
    }
}

void BM_CallDuktape(benchmark::State& state) {
    duk_context* ctx = duk_create_heap_default();
    duk_eval_string(ctx, "(function (a, b) { return a + b; })");
    const duk_idx_t function = duk_get_top_index(ctx);
    for (auto _ : state) {
        double sum = 0;
        for (int i = 0; i < kCalls; ++i) {
            duk_dup(ctx, function);
            duk_push_number(ctx, i);
            duk_push_number(ctx, 1);
            if (duk_pcall(ctx, 2) != DUK_EXEC_SUCCESS) {
                state.SkipWithError("the call failed");
                break;
            }
            sum += duk_get_number(ctx, -1);
            duk_pop(ctx);
        }
        benchmark::DoNotOptimize(sum);
    }
    duk_destroy_heap(ctx);
}

void BM_ThrowScript(benchmark::State& state) {
    Interpreter& in = Setup();
    for (auto _ : state) {
        ScriptValue result = ScriptValue::Undefined();
        VM::Exec(in.throwLoop, Variable_InstanceOf(&in.self), nullptr, &result, nullptr, 0, nullptr, 0, nullptr);
        if (result.Kind() != KIND_REAL || result.real != 0) {
            state.SkipWithError("the loop did not finish");
            break;
        }
    }
}

void BM_ThrowDuktape(benchmark::State& state) {
    duk_context* ctx = duk_create_heap_default();
    const std::string program = "(function () { function f() { throw 1; } var n = 0; for (var i = 0; i < " +
                                std::to_string(kThrows) + "; i++) { try { f(); } catch (e) { n++; } } return n; })";
    duk_eval_string(ctx, program.c_str());
    const duk_idx_t function = duk_get_top_index(ctx);
    for (auto _ : state) {
        duk_dup(ctx, function);
        if (duk_pcall(ctx, 0) != DUK_EXEC_SUCCESS || duk_get_int(ctx, -1) != kThrows) {
            state.SkipWithError("the loop did not finish");
            break;
        }
        duk_pop(ctx);
    }
    duk_destroy_heap(ctx);
}

BENCHMARK(BM_CallScript)->Name("call/script")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);
BENCHMARK(BM_CallDuktape)->Name("call/duktape")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);
BENCHMARK(BM_ThrowScript)->Name("throw/script")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);
BENCHMARK(BM_ThrowDuktape)->Name("throw/duktape")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(argc, argv,
                                {{"call/script", "call/duktape", "(target <= 2)"},
                                 {"throw/script", "throw/duktape", "(target <= 2)"},
                                 {"array-map/script", "array-map/duktape", "(target <= 2)"},
                                 {"array-filter/script", "array-filter/duktape", "(target <= 2)"}});
}

// map and filter with a script callback

namespace {

constexpr int kMapElements = 100000;

// An Array of 0.5, 1.5, ... (10^5 numbers), kept on the global object so the
// collector leaves it alone; made once.
ZQObjectBase* MapNumbers(Interpreter& in) {
    static ZQObjectBase* array = [&in] {
        if (JS.ArrayPrototype == nullptr) JS_InitArray();
        ScriptValue value = ScriptValue::Undefined();
        JS_NewArrayObject(value, nullptr, nullptr, 0, nullptr);
        for (int i = 0; i < kMapElements; ++i) {
            const ScriptValue element = ScriptValue::Real(i + 0.5);
            JS_ArrayPutIndex(JS_ArrayStore(value.obj), i, &element);
        }
        in.global.SetValue("bench_map_numbers", &value, 0);
        return value.obj;
    }();
    return array;
}

void BM_ArrayMethodScript(benchmark::State& state, const char* name) {
    Interpreter& in = Setup();
    ZQObjectBase* array = MapNumbers(in);
    ScriptValue method;
    JS_Object_Get(JS.ArrayPrototype, &method, name);
    for (auto _ : state) {
        ScriptValue result = ScriptValue::Undefined();
        ScriptValue callback = in.add;
        if (JS_Call(array, &result, method.obj, 1, &callback) != 0 || result.Kind() != KIND_OBJECT) {
            state.SkipWithError("the call failed");
            return;
        }
        ZQObjectBase* store = JS_ArrayStore(result.obj);
        // Every element + index is above 0, so filter keeps them all too.
        if (store->slotCount != kMapElements) state.SkipWithError("wrong element count");
        ZQObjectBase::Free(store);
        ZQObjectBase::Free(result.obj);
    }
    state.SetItemsProcessed(state.iterations() * kMapElements);
}

void BM_ArrayMethodDuktape(benchmark::State& state, const char* name) {
    duk_context* ctx = duk_create_heap_default();
    const duk_idx_t array = duk_push_array(ctx);
    for (int i = 0; i < kMapElements; ++i) {
        duk_push_number(ctx, i + 0.5);
        duk_put_prop_index(ctx, array, static_cast<duk_uarridx_t>(i));
    }
    duk_eval_string(ctx, "(function (a, b) { return a + b; })");
    const duk_idx_t function = duk_get_top_index(ctx);
    duk_get_prop_string(ctx, array, name);
    const duk_idx_t method = duk_get_top_index(ctx);
    for (auto _ : state) {
        duk_dup(ctx, method);
        duk_dup(ctx, array);
        duk_dup(ctx, function);
        duk_call_method(ctx, 1);
        if (duk_get_length(ctx, -1) != static_cast<duk_size_t>(kMapElements)) state.SkipWithError("wrong length");
        duk_pop(ctx);
    }
    duk_destroy_heap(ctx);
    state.SetItemsProcessed(state.iterations() * kMapElements);
}

BENCHMARK_CAPTURE(BM_ArrayMethodScript, map, "map")
    ->Name("array-map/script")
    ->Unit(benchmark::kMillisecond)
    ->Apply(bench::Repeated);
BENCHMARK_CAPTURE(BM_ArrayMethodDuktape, map, "map")
    ->Name("array-map/duktape")
    ->Unit(benchmark::kMillisecond)
    ->Apply(bench::Repeated);
BENCHMARK_CAPTURE(BM_ArrayMethodScript, filter, "filter")
    ->Name("array-filter/script")
    ->Unit(benchmark::kMillisecond)
    ->Apply(bench::Repeated);
BENCHMARK_CAPTURE(BM_ArrayMethodDuktape, filter, "filter")
    ->Name("array-filter/duktape")
    ->Unit(benchmark::kMillisecond)
    ->Apply(bench::Repeated);

}  // namespace
