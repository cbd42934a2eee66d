// Array.prototype's methods of the object model against Duktape's (the cases are
// listed below); registered with bench_script.cpp's program, whose ratio lines
// name them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#ifdef VELMOR_BENCH_ICU
#include <unicode/ustring.h>
#endif

#include <duktape.h>

#include "core/registry/variable_access.h"
#include "core/value/object_base.h"
#include "script/builtins/js_builtins.h"
#include "script/builtins/json_object.h"
#include "script/builtins/string_prototype.h"
#include "script/js_array.h"
#include "script/js_call.h"
#include "script/js_convert.h"
#include "script/js_error.h"
#include "script/js_forin.h"
#include "script/js_global.h"
#include "script/js_object.h"
#include "script/number_text.h"
#include "script/utf16_text.h"

#include "bench_ratio.h"

// Array.prototype's methods

namespace {

// Times push, join and splice on large arrays, running the same workload through JS_Call and
// through Duktape's value stack. On the script side, ArrayMethod fetches the method object before
// timing starts and the benchmark then calls it with the array as its this value. Join and splice
// build their input once, outside the timed loop, so splice has to put back the length it changes.
// Push starts from a new empty array in every iteration, so creating and releasing that array is
// part of its time.
constexpr int kPushes = 1000000;
constexpr int kMethodElements = 100000;

// Array.prototype's method `name` (the Array built-ins made once).
ZQObjectBase* ArrayMethod(const char* name) {
    if (JS.ArrayPrototype == nullptr) JS_InitArray();
    ScriptValue method;
    JS_Object_Get(JS.ArrayPrototype, &method, name);
    // The kind is not checked, so name must be a property that the prototype holds as an object.
    return method.obj;
}

// An Array of the numbers 0.5, 1.5, ... (10^5 of them).
ScriptValue MethodNumbers() {
    ScriptValue array = ScriptValue::Undefined();
    JS_NewArrayObject(array, nullptr, nullptr, 0, nullptr);
    for (int i = 0; i < kMethodElements; ++i) {
        const ScriptValue value = ScriptValue::Real(i + 0.5);
        // Elements go straight into the array's store by index, so the setup does not run the push
        // being measured. Index 0 holds 0.5 and index 99999 holds 99999.5.
        JS_ArrayPutIndex(JS_ArrayStore(array.obj), i, &value);
    }
    return array;
}
// The same numbers in a Duktape array left on the stack; answers its index.
duk_idx_t DukNumbers(duk_context* ctx) {
    const duk_idx_t array = duk_push_array(ctx);
    for (int i = 0; i < kMethodElements; ++i) {
        duk_push_number(ctx, i + 0.5);
        // The put pops the number, leaving the array on top again for the next round. The returned
        // index counts from the bottom of the stack, so it stays valid while callers push above
        // it.
        duk_put_prop_index(ctx, array, static_cast<duk_uarridx_t>(i));
    }
    return array;
}

void BM_ArrayPush(benchmark::State& state) {
    ZQObjectBase* push = ArrayMethod("push");
    for (auto _ : state) {
        ScriptValue array = ScriptValue::Undefined();
        JS_NewArrayObject(array, nullptr, nullptr, 0, nullptr);
        ScriptValue length = ScriptValue::Undefined();
        for (int i = 0; i < kPushes; ++i) {
            ScriptValue value = ScriptValue::Real(i);
            // Each call overwrites length with the array's new length, so after the loop it holds
            // the last one, 1000000.
            JS_Call(array.obj, &length, push, 1, &value);
        }
        if (length.real != kPushes) state.SkipWithError("push gave the wrong length");
        // The store goes first because it is reached through the array object.
        ZQObjectBase::Free(JS_ArrayStore(array.obj));
        ZQObjectBase::Free(array.obj);
    }
    state.SetItemsProcessed(state.iterations() * kPushes);
}

void BM_ArrayPushDuk(benchmark::State& state) {
    duk_context* ctx = duk_create_heap_default();
    for (auto _ : state) {
        const duk_idx_t array = duk_push_array(ctx);
        duk_get_prop_string(ctx, array, "push");
        const duk_idx_t push = duk_get_top_index(ctx);
        for (int i = 0; i < kPushes; ++i) {
            // duk_call_method expects the function, then the this value, then the arguments, and
            // replaces them with one result. Popping that result keeps the stack level over the
            // million calls.
            duk_dup(ctx, push);
            duk_dup(ctx, array);
            duk_push_number(ctx, i);
            duk_call_method(ctx, 1);
            duk_pop(ctx);
        }
        if (duk_get_length(ctx, array) != static_cast<duk_size_t>(kPushes)) state.SkipWithError("wrong length");
        // Drops the method and the array, so the next iteration starts from an empty stack.
        duk_pop_2(ctx);
    }
    duk_destroy_heap(ctx);
    state.SetItemsProcessed(state.iterations() * kPushes);
}

void BM_ArrayJoin(benchmark::State& state) {
    ZQObjectBase* join = ArrayMethod("join");
    ScriptValue array = MethodNumbers();
    size_t bytes = 0;
    for (auto _ : state) {
        ScriptValue text = ScriptValue::Undefined();
        JS_Call(array.obj, &text, join, 0, nullptr);
        const char* t = ScriptValue_GetString(&text);
        // A null text adds nothing to the sum. The running total goes to DoNotOptimize, which
        // keeps the result in use.
        bytes += t != nullptr ? std::strlen(t) : 0;
        ScriptValue_Free(&text);
    }
    benchmark::DoNotOptimize(bytes);
    state.SetItemsProcessed(state.iterations() * kMethodElements);
}

void BM_ArrayJoinDuk(benchmark::State& state) {
    duk_context* ctx = duk_create_heap_default();
    const duk_idx_t array = DukNumbers(ctx);
    size_t bytes = 0;
    for (auto _ : state) {
        // The lookup of join is inside the timed loop here, while the script side does it once
        // beforehand.
        duk_get_prop_string(ctx, array, "join");
        duk_dup(ctx, array);
        duk_call_method(ctx, 0);
        bytes += duk_get_length(ctx, -1);
        duk_pop(ctx);
    }
    benchmark::DoNotOptimize(bytes);
    duk_destroy_heap(ctx);
    state.SetItemsProcessed(state.iterations() * kMethodElements);
}

void BM_ArraySplice(benchmark::State& state) {
    ZQObjectBase* splice = ArrayMethod("splice");
    ScriptValue array = MethodNumbers();
    for (auto _ : state) {
        ScriptValue out = ScriptValue::Undefined();
        // Start 50000, delete count 1: the length drops from 100000 to 99999 and the tail moves
        // down one place.
        ScriptValue take[2] = {ScriptValue::Real(kMethodElements / 2), ScriptValue::Real(1)};
        JS_Call(array.obj, &out, splice, 2, take);
        // Delete count 0 with one new item puts a 7 at index 50000 and brings the length back to
        // 100000. From the second iteration on, the element removed above is this 7.
        ScriptValue put[3] = {ScriptValue::Real(kMethodElements / 2), ScriptValue::Real(0), ScriptValue::Real(7)};
        JS_Call(array.obj, &out, splice, 3, put);
    }
    if (JS_ArrayStore(array.obj)->slotCount != kMethodElements) state.SkipWithError("splice changed the length");
    // Items here are splice calls, two per iteration, not elements.
    state.SetItemsProcessed(state.iterations() * 2);
}

void BM_ArraySpliceDuk(benchmark::State& state) {
    duk_context* ctx = duk_create_heap_default();
    const duk_idx_t array = DukNumbers(ctx);
    // Fetched once and kept at a fixed index above the array, so the loop copies it instead of
    // looking it up.
    duk_get_prop_string(ctx, array, "splice");
    const duk_idx_t splice = duk_get_top_index(ctx);
    for (auto _ : state) {
        duk_dup(ctx, splice);
        duk_dup(ctx, array);
        duk_push_number(ctx, kMethodElements / 2);
        duk_push_number(ctx, 1);
        duk_call_method(ctx, 2);
        // Pops the array of removed elements that splice returns.
        duk_pop(ctx);
        duk_dup(ctx, splice);
        duk_dup(ctx, array);
        duk_push_number(ctx, kMethodElements / 2);
        duk_push_number(ctx, 0);
        duk_push_number(ctx, 7);
        duk_call_method(ctx, 3);
        duk_pop(ctx);
    }
    if (duk_get_length(ctx, array) != static_cast<duk_size_t>(kMethodElements)) state.SkipWithError("wrong length");
    duk_destroy_heap(ctx);
    state.SetItemsProcessed(state.iterations() * 2);
}

// These macros register at static initialization, so nothing here has to be called. The two halves
// of a pair share the name before the slash, and a renamed case must still match its ratio line.
BENCHMARK(BM_ArrayPush)->Name("array-push/script")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);
BENCHMARK(BM_ArrayPushDuk)->Name("array-push/duktape")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);
BENCHMARK(BM_ArrayJoin)->Name("array-join/script")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);
BENCHMARK(BM_ArrayJoinDuk)->Name("array-join/duktape")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);
BENCHMARK(BM_ArraySplice)->Name("array-splice/script")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);
BENCHMARK(BM_ArraySpliceDuk)->Name("array-splice/duktape")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);

}  // namespace
