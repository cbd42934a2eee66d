// The object model's number texts and JSON against Duktape's (the cases are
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

// ---------------------------------------------------------------------------
// Number texts and JSON
//   number-methods: 10^6 calls each of toString(16) and toFixed(2) on Number
//                   objects made for the call (as the interpreter wraps a
//                   primitive), against Duktape calling the same methods on
//                   primitive numbers through duk_call_method;
//   json-parse:     JSON.parse of a 1 MB object of numbers and strings (the
//                   object freed each time), against Duktape's duk_json_decode of
//                   the same text;
//   json-stringify: JSON.stringify of that object, against duk_json_encode.
namespace numjson {

// Both sides of a pair draw on the same inputs, from CallValue or JsonText, so their times can be
// compared. The script side calls the object model's routines with ScriptValues and releases each
// result by hand inside the loop. The Duktape side makes a heap of its own before the loop, keeps
// what it reuses at the bottom of the value stack and pops each result. Text lengths are added up
// and given to DoNotOptimize, except in the parse cases, so that the results count as used.
constexpr int kNumberCalls = 1000000;

double CallValue(int i) { return (i % 3 == 0) ? i : i * 0.37 - 1000.0; }

// {"k0": 0.0, "k1": "text 1 ...", ...} of about 1 MB: numbers and strings in turn.
const std::string& JsonText() {
    static const std::string text = [] {
        std::string out = "{";
        char member[96];
        // The size is tested before a member is added, so the text ends past 1,048,576 bytes by
        // less than one member, plus the closing brace.
        for (int i = 0; out.size() < (1u << 20); ++i) {
            if (i % 2 == 0) {
                // The separator goes in front of each member but the first, so no comma trails
                // before the brace. Member 0 is "k0": -5000.000000 and member 2 is "k2":
                // -4997.250000.
                std::snprintf(member, sizeof member, "%s\"k%d\": %.6f", i > 0 ? ", " : "", i, i * 1.375 - 5000.0);
            } else {
                std::snprintf(member, sizeof member, "%s\"k%d\": \"member text number %d\"", i > 0 ? ", " : "", i, i);
            }
            out += member;
        }
        return out + "}";
    }();
    return text;
}

// Finds the method once, through a wrapper around 0, so the timed loop holds the wrapping, the
// call and the frees but not the lookup.
void NumberMethod(benchmark::State& state, const char* name, double argument) {
    // Another case may have set the prototype up already; it has to exist before a number is
    // wrapped.
    if (JS.NumberPrototype == nullptr) JS_InitNumber();
    ScriptValue zero = ScriptValue::Real(0);
    ScriptValue wrapper = ScriptValue::Undefined();
    F_JS_ToObject(&wrapper, &zero);
    ScriptValue method = ScriptValue::Unset();
    JS_Object_Get(wrapper.obj, &method, name);
    size_t length = 0;
    for (auto _ : state) {
        for (int i = 0; i < kNumberCalls; ++i) {
            ScriptValue primitive = ScriptValue::Real(CallValue(i));
            ScriptValue object = ScriptValue::Undefined();
            F_JS_ToObject(&object, &primitive);
            ScriptValue args[1] = {ScriptValue::Real(argument)};
            ScriptValue result = ScriptValue::Undefined();
            JS_Call(object.obj, &result, method.obj, 1, args);
            length += std::strlen(ScriptValue_GetString(&result));
            // Text and wrapper are both released in every call, so a million calls don't pile up
            // memory.
            ScriptValue_Free(&result);
            ZQObjectBase::Free(object.obj);
        }
    }
    benchmark::DoNotOptimize(length);
    state.SetItemsProcessed(state.iterations() * kNumberCalls);
}

void NumberMethodDuk(benchmark::State& state, const char* name, double argument) {
    duk_context* ctx = duk_create_heap_default();
    // The number is pushed only to reach the method through it. The function then stays on top of
    // the stack for the whole run.
    duk_push_number(ctx, 0);
    duk_get_prop_string(ctx, -1, name);
    size_t length = 0;
    for (auto _ : state) {
        for (int i = 0; i < kNumberCalls; ++i) {
            // duk_call_method wants the function, then this, then the arguments, and leaves one
            // result in their place. Popping that result brings the function back to the top,
            // where the next duk_dup expects it.
            duk_dup(ctx, -1);
            duk_push_number(ctx, CallValue(i));
            duk_push_number(ctx, argument);
            duk_call_method(ctx, 1);
            length += duk_get_length(ctx, -1);
            duk_pop(ctx);
        }
    }
    benchmark::DoNotOptimize(length);
    duk_destroy_heap(ctx);
    state.SetItemsProcessed(state.iterations() * kNumberCalls);
}

// The argument is the radix for toString and the number of decimals for toFixed: call 255 passes
// 255, which gives "ff" here and "255.00" in the toFixed case.
void BM_ToString16(benchmark::State& state) { NumberMethod(state, "toString", 16); }
void BM_ToString16Duk(benchmark::State& state) { NumberMethodDuk(state, "toString", 16); }
void BM_ToFixed2(benchmark::State& state) { NumberMethod(state, "toFixed", 2); }
void BM_ToFixed2Duk(benchmark::State& state) { NumberMethodDuk(state, "toFixed", 2); }

void BM_JsonParse(benchmark::State& state) {
    ScriptValue text = ScriptValue::Undefined();
    ScriptValue_SetString(&text, JsonText().c_str());
    for (auto _ : state) {
        ScriptValue result = ScriptValue::Undefined();
        // The routine is called directly, with no instance, and writes the parsed object into
        // result.
        JS_JSONParse(result, nullptr, nullptr, 1, &text);
        ZQObjectBase::Free(result.obj);
    }
    ScriptValue_Free(&text);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(JsonText().size()));
}

void BM_JsonParseDuk(benchmark::State& state) {
    duk_context* ctx = duk_create_heap_default();
    for (auto _ : state) {
        // duk_json_decode replaces the string with the decoded value in the same stack slot, so
        // the text has to be pushed anew in each pass and one pop clears up.
        duk_push_lstring(ctx, JsonText().data(), JsonText().size());
        duk_json_decode(ctx, -1);
        duk_pop(ctx);
    }
    duk_destroy_heap(ctx);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(JsonText().size()));
}

void BM_JsonStringify(benchmark::State& state) {
    ScriptValue text = ScriptValue::Undefined();
    ScriptValue_SetString(&text, JsonText().c_str());
    ScriptValue object = ScriptValue::Undefined();
    // Parsing happens once, ahead of the loop, and the source text can go as soon as the object
    // stands.
    JS_JSONParse(object, nullptr, nullptr, 1, &text);
    ScriptValue_Free(&text);
    size_t length = 0;
    for (auto _ : state) {
        ScriptValue result = ScriptValue::Undefined();
        JS_JSONStringify(result, nullptr, nullptr, 1, &object);
        length += std::strlen(ScriptValue_GetString(&result));
        ScriptValue_Free(&result);
    }
    benchmark::DoNotOptimize(length);
    ZQObjectBase::Free(object.obj);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(JsonText().size()));
}

void BM_JsonStringifyDuk(benchmark::State& state) {
    duk_context* ctx = duk_create_heap_default();
    duk_push_lstring(ctx, JsonText().data(), JsonText().size());
    duk_json_decode(ctx, -1);
    size_t length = 0;
    for (auto _ : state) {
        // duk_json_encode overwrites its stack slot with the text, so it works on a second
        // reference; the object beneath is kept for the next pass.
        duk_dup(ctx, -1);
        // The returned pointer belongs to the string on the stack, so its length is taken before
        // the pop.
        length += std::strlen(duk_json_encode(ctx, -1));
        duk_pop(ctx);
    }
    benchmark::DoNotOptimize(length);
    duk_destroy_heap(ctx);
    // The rate counts the bytes of the source text, not of the text produced, the same as on the
    // script side.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(JsonText().size()));
}

BENCHMARK(BM_ToString16)->Name("tostring16/script")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);
BENCHMARK(BM_ToString16Duk)->Name("tostring16/duktape")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);
BENCHMARK(BM_ToFixed2)->Name("tofixed2/script")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);
BENCHMARK(BM_ToFixed2Duk)->Name("tofixed2/duktape")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);
BENCHMARK(BM_JsonParse)->Name("json-parse/script")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);
BENCHMARK(BM_JsonParseDuk)->Name("json-parse/duktape")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);
BENCHMARK(BM_JsonStringify)->Name("json-stringify/script")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);
BENCHMARK(BM_JsonStringifyDuk)->Name("json-stringify/duktape")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);

}  // namespace numjson
