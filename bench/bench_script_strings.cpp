// The object model's string methods, Object.keys, Object.defineProperty and dates
// against Duktape's (the cases are listed below); registered with bench_script.cpp's
// program, whose ratio lines name them.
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

namespace {

// The text the string cases work on: 1 MB.
constexpr size_t kTextBytes = 1 << 20;

// ---------------------------------------------------------------------------
// String methods on 1 MB of ASCII text (a String object made once, as a script
// keeping `new String(text)` would), against Duktape's methods on the same text
// as a plain string: indexOf of a needle near the end, split on ",", replace of
// the first match (the same late needle, so both sides search most of the text
// and copy all of it), toUpperCase. Then charCodeAt over every unit of 10 KB with
// a String object made (and freed) per call, as the interpreter wraps a primitive
// this; Duktape reads the plain string.

constexpr int kCharCodeBytes = 10 * 1024;

// The seed is fixed, so every run and both sides work on the same text. It is built on the first
// call and shared from then on.
const std::string& StringBenchText() {
    static const std::string text = [] {
        std::string out;
        std::mt19937 random(90);
        // A round adds at most 10 bytes, nine letters and a separator, so the loop ends between 64
        // and 55 bytes short of the full size. That leaves room for the 7-byte needle and at least
        // 48 dots after it.
        while (out.size() < kTextBytes - 64) {
            const int word = 1 + static_cast<int>(random() % 9);
            for (int i = 0; i < word; ++i) out += static_cast<char>('a' + random() % 26);
            // One separator in four is a comma. With words of five letters on average, that makes
            // roughly 44,000 pieces for split.
            out += random() % 4 == 0 ? "," : " ";
        }
        // The words are all lower case, so this is the only place where "NEEDLE" can match, and a
        // search has to run through nearly the whole text.
        out += "NEEDLE!";
        // Pads to exactly kTextBytes, the figure the throughput is worked out from.
        out.resize(kTextBytes, '.');
        return out;
    }();
    return text;
}

// The caller owns the string and has to release it with ScriptValue_Free.
ScriptValue BenchString(const char* text) {
    ScriptValue v = ScriptValue::Undefined();
    ScriptValue_SetString(&v, text);
    return v;
}

// The String object of the 1 MB text, made once.
CInstance* StringBenchObject() {
    // The object is kept for the life of the process and shared by the four string cases, so
    // building it is never part of a timed loop.
    static CInstance* self = [] {
        if (JS.StringPrototype == nullptr) JS_InitString();
        ScriptValue text = BenchString(StringBenchText().c_str());
        ScriptValue object = ScriptValue::Undefined();
        JS_NewStringObject(object, nullptr, nullptr, 1, &text);
        ScriptValue_Free(&text);
        return Variable_InstanceOf(object.obj);
    }();
    return self;
}

// Frees an Array that split made, its elements with it.
void FreeSplitArray(ScriptValue& array) {
    ScriptValue zero = ScriptValue::Real(0);
    ScriptValue ignored = ScriptValue::Undefined();
    // The store is reached through the array, so it is fetched while the array still exists.
    ZQObjectBase* store = JS_ArrayStore(array.obj);
    // Setting the length to 0 drops the elements before the store that holds them is freed.
    JS_ArrayLengthSet(ignored, Variable_InstanceOf(array.obj), nullptr, 1, &zero);
    ZQObjectBase::Free(store);
    ZQObjectBase::Free(array.obj);
    // The caller still runs ScriptValue_Free on this value, so it must no longer point at the
    // freed array.
    array = ScriptValue::Undefined();
}

// The values double as indexes into kFunctions in BM_StringMethodDuk, so the two orders have to
// match.
enum StringCase { kIndexOf, kSplit, kReplace, kUpperCase };

void BM_StringMethod(benchmark::State& state, StringCase which) {
    CInstance* self = StringBenchObject();
    // The second argument matters to replace alone, the one case that passes a count of 2;
    // toUpperCase passes none.
    ScriptValue args[2] = {BenchString(which == kSplit ? "," : "NEEDLE"), BenchString("found")};
    double check = 0;
    for (auto _ : state) {
        ScriptValue result = ScriptValue::Undefined();
        switch (which) {
            case kIndexOf:
                JS_String_Prototype_indexOf(result, self, nullptr, 1, args);
                check += result.real;
                break;
            case kSplit:
                JS_String_Prototype_split(result, self, nullptr, 1, args);
                // The slot count is read before the array goes. Freeing it is part of the timed
                // work, as the pop is on the Duktape side.
                check += JS_ArrayStore(result.obj)->slotCount;
                FreeSplitArray(result);
                break;
            case kReplace:
                JS_String_Prototype_replace(result, self, nullptr, 2, args);
                // Reads the length stored with the string, so no scan over a megabyte of result is
                // added to the time.
                check += result.str->length;
                break;
            case kUpperCase:
                JS_String_Prototype_toUpperCase(result, self, nullptr, 0, args);
                check += result.str->length;
                break;
        }
        // Releases the strings that replace and toUpperCase make. After split the value is already
        // undefined, and after indexOf it is a plain number.
        ScriptValue_Free(&result);
    }
    benchmark::DoNotOptimize(check);
    for (ScriptValue& v : args) ScriptValue_Free(&v);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kTextBytes));
}

void BM_StringMethodDuk(benchmark::State& state, StringCase which) {
    // Indexed by StringCase, so kSplit, which is 1, picks the second. All take three parameters
    // whether they use them or not, which lets one calling sequence serve the four. Apart from
    // indexOf they return a length, so a number always comes back.
    static const char* const kFunctions[] = {
        "(function (s, a, b) { return s.indexOf(a); })",
        "(function (s, a, b) { return s.split(a).length; })",
        "(function (s, a, b) { return s.replace(a, b).length; })",
        "(function (s, a, b) { return s.toUpperCase().length; })",
    };
    duk_context* ctx = duk_create_heap_default();
    duk_eval_string(ctx, kFunctions[which]);
    const std::string& text = StringBenchText();
    duk_push_lstring(ctx, text.data(), text.size());
    duk_push_string(ctx, which == kSplit ? "," : "NEEDLE");
    duk_push_string(ctx, "found");
    double check = 0;
    for (auto _ : state) {
        // The function, the text and the two strings sit at -4 to -1. Each copy pushes the stack
        // up by one, so the same -4 names the function, then the text, then the first string, then
        // the second, just the order duk_call needs.
        duk_dup(ctx, -4);
        duk_dup(ctx, -4);
        duk_dup(ctx, -4);
        duk_dup(ctx, -4);
        duk_call(ctx, 3);
        check += duk_get_number(ctx, -1);
        duk_pop(ctx);
    }
    benchmark::DoNotOptimize(check);
    duk_destroy_heap(ctx);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kTextBytes));
}

void BM_CharCodeAt(benchmark::State& state) {
    if (JS.StringPrototype == nullptr) JS_InitString();
    // The first 10,240 bytes hold only words and separators, one byte to a character, so each
    // index up to kCharCodeBytes is a valid position.
    ScriptValue text = BenchString(StringBenchText().substr(0, kCharCodeBytes).c_str());
    double sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < kCharCodeBytes; ++i) {
            ScriptValue object = ScriptValue::Undefined();
            JS_NewStringObject(object, nullptr, nullptr, 1, &text);
            ScriptValue position = ScriptValue::Real(i);
            ScriptValue result = ScriptValue::Undefined();
            JS_String_Prototype_charCodeAt(result, Variable_InstanceOf(object.obj), nullptr, 1, &position);
            // The result is a plain number, so only the String object has to be freed.
            sum += result.real;
            ZQObjectBase::Free(object.obj);
        }
    }
    benchmark::DoNotOptimize(sum);
    ScriptValue_Free(&text);
    state.SetItemsProcessed(state.iterations() * kCharCodeBytes);
}

void BM_CharCodeAtDuk(benchmark::State& state) {
    duk_context* ctx = duk_create_heap_default();
    // The loop over the characters runs inside the script, so one call from C++ covers all 10,240
    // of them.
    duk_eval_string(ctx,
                    "(function (s) { var sum = 0; for (var i = 0; i < s.length; i++) sum += s.charCodeAt(i); "
                    "return sum; })");
    const std::string text = StringBenchText().substr(0, kCharCodeBytes);
    duk_push_lstring(ctx, text.data(), text.size());
    double sum = 0;
    for (auto _ : state) {
        // With the function at -2 and the text at -1, the first copy moves the text to -2, so the
        // second copy picks up the text.
        duk_dup(ctx, -2);
        duk_dup(ctx, -2);
        duk_call(ctx, 1);
        sum += duk_get_number(ctx, -1);
        duk_pop(ctx);
    }
    benchmark::DoNotOptimize(sum);
    duk_destroy_heap(ctx);
    // An item is one character read, on both sides.
    state.SetItemsProcessed(state.iterations() * kCharCodeBytes);
}

}  // namespace

// Stands outside the unnamed namespace so that another source file can call it. That has to happen
// before the benchmarks are run, as these cases are not registered by the BENCHMARK macro.
void RegisterStringBenchmarks() {
    const struct {
        const char* name;
        StringCase which;
    } cases[] = {{"string-indexof", kIndexOf},
                 {"string-split", kSplit},
                 {"string-replace", kReplace},
                 {"string-upper", kUpperCase}};
    for (const auto& c : cases) {
        const std::string name = c.name;
        // The case is captured by value, because the benchmark runs after this function has
        // returned and its local array is gone.
        benchmark::RegisterBenchmark((name + "/script").c_str(),
                                     [which = c.which](benchmark::State& state) { BM_StringMethod(state, which); })
            ->Unit(benchmark::kMillisecond)
            ->Apply(bench::Repeated);
        benchmark::RegisterBenchmark((name + "/duktape").c_str(),
                                     [which = c.which](benchmark::State& state) { BM_StringMethodDuk(state, which); })
            ->Unit(benchmark::kMillisecond)
            ->Apply(bench::Repeated);
    }
    benchmark::RegisterBenchmark("string-charcodeat/script", &BM_CharCodeAt)
        ->Unit(benchmark::kMillisecond)
        ->Apply(bench::Repeated);
    benchmark::RegisterBenchmark("string-charcodeat/duktape", &BM_CharCodeAtDuk)
        ->Unit(benchmark::kMillisecond)
        ->Apply(bench::Repeated);
}

namespace {

// Object.keys and Object.defineProperty: the Object constructor's statics,
// reached through a global object of their own built by JS_Init (the prototypes
// the other cases see are put back afterwards).
//   object-keys:    Object.keys of an object of 1,000 properties (the result
//                   array freed each time) against Duktape's Object.keys called on
//                   the same object;
//   define-property: 10^5 Object.defineProperty calls with a data descriptor over
//                   1,000 names against Duktape's Object.defineProperty.
constexpr int kKeysNames = 1000;
// Each iteration goes over the 1,000 names 100 times. The first round of the first iteration adds
// the properties; all later calls define ones that already exist.
constexpr int kDefineCalls = 100000;

// A global constructor of that object ("Object", "Date").
ZQObjectBase* PrivateConstructor(const char* name) {
    // Built on the first call and kept, so "Object" and "Date" come from the same global object.
    // JS_Init works on the shared roots, so these are saved, a new global object is swapped in,
    // and the old values are put back once it has run.
    static ZQObjectBase* global = [] {
        // Every root JS_Init sets, put back afterwards.
        ZQObjectBase** const roots[] = {&Variable.GlobalObject, &JS.ObjectPrototype, &JS.FunctionPrototype,
                                        &JS.ArrayPrototype,     &JS.StringPrototype, &JS.NumberPrototype,
                                        &JS.BooleanPrototype,   &JS.BuiltinsObject};
        ZQObjectBase* saved[std::size(roots)];
        for (size_t i = 0; i < std::size(roots); ++i) saved[i] = *roots[i];
        ZQObjectBase* savedErrors[JS_ERROR_KIND_COUNT];
        // The error prototypes form an array, one per error kind, so they are saved apart from the
        // single pointers.
        std::copy(std::begin(JS.ErrorPrototypes), std::end(JS.ErrorPrototypes), savedErrors);
        Variable.GlobalObject = ZQObjectBase::Alloc(0, KIND_UNSET);
        JS_Init();
        // Read before the restoring loop, which overwrites Variable.GlobalObject with the old
        // pointer.
        ZQObjectBase* const made = Variable.GlobalObject;
        for (size_t i = 0; i < std::size(roots); ++i) *roots[i] = saved[i];
        std::copy(std::begin(savedErrors), std::end(savedErrors), JS.ErrorPrototypes);
        return made;
    }();
    ScriptValue found = ScriptValue::Unset();
    // The name has to be one that JS_Init defines on the global object, since the result is used
    // without a check.
    JS_Object_Get(global, &found, name);
    return found.obj;
}

ZQObjectBase* ObjectConstructor() {
    static ZQObjectBase* constructor = PrivateConstructor("Object");
    return constructor;
}

// Counts on the constructor keeping its prototype object in slot 0, and doesn't check the slot's
// kind.
ZQObjectBase* PrototypeSlot(ZQObjectBase* constructor) { return constructor->slots[0].obj; }

ZQObjectBase* ObjectStatic(const char* name) {
    ScriptValue found = ScriptValue::Unset();
    JS_Object_Get(ObjectConstructor(), &found, name);
    return found.obj;
}

// Only wraps the pointer. Ownership stays with whoever made the object, so these values are not
// freed on their own.
ScriptValue AsObject(ZQObjectBase* object) {
    ScriptValue v = ScriptValue::Undefined();
    v.obj = object;
    v.kind = KIND_OBJECT;
    return v;
}

// Frees an Array made by JS_NewArrayObject with what it alone holds: its
// element store, its constructor holder and its "length" accessor.
void FreeArray(ZQObjectBase* array) {
    // Everything the array leads to is collected first, because none of it can be reached once the
    // array is freed.
    ZQObjectBase* store = JS_ArrayStore(array);
    // The kind is checked before the pointer is used; a slot of another kind counts as having no
    // holder.
    ZQObjectBase* holder = array->slots[0].Kind() == KIND_OBJECT ? array->slots[0].obj : nullptr;
    const VariableNode* length = array->properties.FindByName("length");
    // "length" is stored as an accessor object, which is freed below along with its functions.
    ZQObjectBase* accessor = length != nullptr && length->value.Kind() == KIND_OBJECT ? length->value.obj : nullptr;
    ZQObjectBase::Free(array);
    if (accessor != nullptr) {
        // The accessor's getter and setter are function objects of their own. An empty side is
        // skipped, and the accessor goes last because its slots are being read here.
        for (int32_t i = 0; i < accessor->slotCount; ++i) {
            if (accessor->slots[i].obj != nullptr && accessor->slots[i].Kind() == KIND_ACCESSOR)
                ZQObjectBase::Free(accessor->slots[i].obj);
        }
        ZQObjectBase::Free(accessor);
    }
    if (holder != nullptr) ZQObjectBase::Free(holder);
    if (store != nullptr) ZQObjectBase::Free(store);
}

void BM_ObjectKeys(benchmark::State& state) {
    // The function is looked up once, outside the timed loop.
    ZQObjectBase* keys = ObjectStatic("keys");
    ZQObjectBase* object = JS_MakeObject();
    char name[32];
    for (int i = 0; i < kKeysNames; ++i) {
        std::snprintf(name, sizeof name, "p%d", i);
        // Object.keys lists only enumerable properties, so without that flag the result would be
        // empty.
        object->SetReal(name, i, PROP_ENUMERABLE | PROP_CONFIGURABLE | PROP_WRITABLE);
    }
    ScriptValue argument = AsObject(object);
    for (auto _ : state) {
        ScriptValue result = ScriptValue::Undefined();
        // The constructor is passed as this, as in a script's Object.keys(o).
        JS_Call(ObjectConstructor(), &result, keys, 1, &argument);
        FreeArray(result.obj);
    }
    ZQObjectBase::Free(object);
    state.SetItemsProcessed(state.iterations() * kKeysNames);
}

void BM_ObjectKeysDuk(benchmark::State& state) {
    duk_context* ctx = duk_create_heap_default();
    duk_eval_string(ctx, "Object.keys");
    // The returned index counts from the bottom of the stack, so it stays right while the loop
    // pushes more. The function lies directly beneath, at object - 1.
    const duk_idx_t object = duk_push_object(ctx);
    char name[32];
    for (int i = 0; i < kKeysNames; ++i) {
        std::snprintf(name, sizeof name, "p%d", i);
        duk_push_number(ctx, i);
        // Takes the number off the stack, so the object is on top again for the next property.
        duk_put_prop_string(ctx, object, name);
    }
    for (auto _ : state) {
        duk_dup(ctx, object - 1);
        duk_dup(ctx, object);
        duk_call(ctx, 1);
        duk_pop(ctx);
    }
    duk_destroy_heap(ctx);
    state.SetItemsProcessed(state.iterations() * kKeysNames);
}

void BM_DefineProperty(benchmark::State& state) {
    ZQObjectBase* define = ObjectStatic("defineProperty");
    ZQObjectBase* target = JS_MakeObject();
    ZQObjectBase* descriptor = JS_MakeObject();
    descriptor->SetReal("value", 1, PROP_ENUMERABLE | PROP_CONFIGURABLE | PROP_WRITABLE);
    // With the three attributes true, every property made stays configurable, so the later rounds
    // may define it again.
    for (const char* bit : {"writable", "enumerable", "configurable"})
        descriptor->SetBool(bit, true, PROP_ENUMERABLE | PROP_CONFIGURABLE | PROP_WRITABLE);
    // The name strings are made ahead of the loop, so formatting them is not timed.
    std::vector<ScriptValue> names(kKeysNames);
    char name[32];
    for (int i = 0; i < kKeysNames; ++i) {
        std::snprintf(name, sizeof name, "p%d", i);
        names[static_cast<size_t>(i)] = ScriptValue::Undefined();
        ScriptValue_SetString(&names[static_cast<size_t>(i)], name);
    }
    for (auto _ : state) {
        for (int i = 0; i < kDefineCalls; ++i) {
            // args only borrows: the names belong to the vector and the two objects to this
            // function, and all are freed after the loop. Call 1000 is back at name 0.
            ScriptValue args[3] = {AsObject(target), names[static_cast<size_t>(i % kKeysNames)], AsObject(descriptor)};
            ScriptValue result = ScriptValue::Undefined();
            // Object.defineProperty returns its target, so result is not freed here; that would
            // destroy the object the next call needs.
            JS_Call(ObjectConstructor(), &result, define, 3, args);
        }
    }
    for (ScriptValue& v : names) ScriptValue_Free(&v);
    ZQObjectBase::Free(descriptor);
    ZQObjectBase::Free(target);
    state.SetItemsProcessed(state.iterations() * kDefineCalls);
}

void BM_DefinePropertyDuk(benchmark::State& state) {
    duk_context* ctx = duk_create_heap_default();
    duk_eval_string(ctx, "Object.defineProperty");
    // Kept as an index from the bottom, like the other three: function 0, target 1, descriptor 2
    // and names 3. They stay valid while the loop pushes copies on top.
    const duk_idx_t function = duk_get_top_index(ctx);
    duk_push_object(ctx);
    const duk_idx_t target = duk_get_top_index(ctx);
    // The parentheses make the braces an object literal; without them the text would be read as a
    // block.
    duk_eval_string(ctx, "({value: 1, writable: true, enumerable: true, configurable: true})");
    const duk_idx_t descriptor = duk_get_top_index(ctx);
    const duk_idx_t names = duk_push_array(ctx);
    char name[32];
    for (int i = 0; i < kKeysNames; ++i) {
        std::snprintf(name, sizeof name, "p%d", i);
        duk_push_string(ctx, name);
        duk_put_prop_index(ctx, names, static_cast<duk_uarridx_t>(i));
    }
    for (auto _ : state) {
        for (int i = 0; i < kDefineCalls; ++i) {
            duk_dup(ctx, function);
            duk_dup(ctx, target);
            // Pushes the name as the second argument, so it has to come between the target and the
            // descriptor.
            duk_get_prop_index(ctx, names, static_cast<duk_uarridx_t>(i % kKeysNames));
            duk_dup(ctx, descriptor);
            duk_call(ctx, 3);
            duk_pop(ctx);
        }
    }
    duk_destroy_heap(ctx);
    state.SetItemsProcessed(state.iterations() * kDefineCalls);
}

// Date.UTC and toISOString through the Date constructor of the same private
// global object:
//   date-utc: 10^6 Date.UTC calls with seven fields (1,024 random sets of valid
//             dates in turn) against Duktape's Date.UTC;
//   date-iso: 10^6 new Date(t).toISOString() over 1,024 random valid times (the
//             Date and the text freed each time) against Duktape's.
constexpr int kDateCalls = 1000000;
// A million calls go through the sets about 977 times.
constexpr int kDateSets = 1024;

// The fields lie flat, seven to a set, so set n starts at index 7n. The fixed seed gives both
// sides the same dates.
std::vector<double> DateFields() {
    std::mt19937_64 random(92);
    std::vector<double> fields;
    // Exclusive upper limits for year, month, day, hour, minute, second and millisecond, in the
    // order Date.UTC takes them.
    const int64_t limits[7] = {400000, 12, 28, 24, 60, 60, 1000};
    for (int i = 0; i < kDateSets; ++i) {
        for (int k = 0; k < 7; ++k) {
            const auto value = static_cast<int64_t>(random() % static_cast<uint64_t>(limits[k]));
            // The year is moved to -200000 to 199999 and the day to 1 to 28, which exists in every
            // month. The month stays 0 to 11, as Date.UTC counts it. A raw day of 0 becomes 1 and
            // a raw year of 0 becomes -200000.
            fields.push_back(static_cast<double>(k == 0 ? value - 200000 : k == 2 ? value + 1 : value));
        }
    }
    return fields;
}

std::vector<double> DateTimes() {
    std::mt19937_64 random(93);
    // JavaScript's time range is 8.64e15 milliseconds either side of 1970. Rounding down to whole
    // milliseconds can't leave it, since the lower bound is itself whole.
    std::uniform_real_distribution<double> t(-8.64e15, 8.64e15);
    std::vector<double> times;
    for (int i = 0; i < kDateSets; ++i) times.push_back(std::floor(t(random)));
    return times;
}

void BM_DateUTC(benchmark::State& state) {
    ZQObjectBase* date = PrivateConstructor("Date");
    ScriptValue found = ScriptValue::Unset();
    JS_Object_Get(date, &found, "UTC");
    ZQObjectBase* utc = found.obj;
    const std::vector<double> fields = DateFields();
    std::vector<ScriptValue> args;
    // The numbers are turned into script values ahead of the loop, in the same flat order, so a
    // call can pass a pointer straight into the vector.
    for (double f : fields) args.push_back(ScriptValue::Real(f));
    double sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < kDateCalls; ++i) {
            ScriptValue result = ScriptValue::Undefined();
            // Hands over seven neighbouring values: call 2 starts at element 14, and call 1024 is
            // back at element 0.
            JS_Call(date, &result, utc, 7, &args[static_cast<size_t>(i % kDateSets) * 7]);
            // Years within 200,000 of zero are inside the range a Date can hold, so no result is
            // NaN and the sum stays a number.
            sum += result.real;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kDateCalls);
}

void BM_DateUTCDuk(benchmark::State& state) {
    duk_context* ctx = duk_create_heap_default();
    duk_eval_string(ctx, "Date.UTC");
    const std::vector<double> fields = DateFields();
    double sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < kDateCalls; ++i) {
            duk_dup(ctx, -1);
            const double* set = &fields[static_cast<size_t>(i % kDateSets) * 7];
            // Duktape takes its arguments from the stack, so the seven fields are pushed one by
            // one in every call.
            for (int k = 0; k < 7; ++k) duk_push_number(ctx, set[k]);
            duk_call(ctx, 7);
            sum += duk_get_number(ctx, -1);
            duk_pop(ctx);
        }
    }
    benchmark::DoNotOptimize(sum);
    duk_destroy_heap(ctx);
    state.SetItemsProcessed(state.iterations() * kDateCalls);
}

void BM_DateISO(benchmark::State& state) {
    ZQObjectBase* date = PrivateConstructor("Date");
    // The constructor's routine is stored as an untyped pointer and cast back to BuiltinFunction,
    // so it has to have been stored from a function of that type. The property has to exist, as
    // the node is used without a check.
    const VariableNode* construct = date->properties.FindByName("[[Construct]]");
    const auto newDate = reinterpret_cast<BuiltinFunction>(construct->value.ptr);
    ScriptValue found = ScriptValue::Unset();
    // toISOString lives on Date.prototype, so it is looked up there and not on the constructor.
    JS_Object_Get(PrototypeSlot(date), &found, "toISOString");
    ZQObjectBase* toISO = found.obj;
    const std::vector<double> times = DateTimes();
    size_t length = 0;
    for (auto _ : state) {
        for (int i = 0; i < kDateCalls; ++i) {
            ScriptValue t = ScriptValue::Real(times[static_cast<size_t>(i % kDateSets)]);
            ScriptValue made = ScriptValue::Undefined();
            // Calls the construct routine directly with no instance; the new Date arrives in made
            // and serves as this in the call below.
            newDate(made, nullptr, nullptr, 1, &t);
            ScriptValue text = ScriptValue::Undefined();
            JS_Call(made.obj, &text, toISO, 0, nullptr);
            length += std::strlen(ScriptValue_GetString(&text));
            // The text and the Date are both released in each call, which is part of the timed
            // work.
            ScriptValue_Free(&text);
            ZQObjectBase::Free(made.obj);
        }
    }
    benchmark::DoNotOptimize(length);
    state.SetItemsProcessed(state.iterations() * kDateCalls);
}

void BM_DateISODuk(benchmark::State& state) {
    duk_context* ctx = duk_create_heap_default();
    duk_eval_string(ctx, "Date");
    const std::vector<double> times = DateTimes();
    size_t length = 0;
    for (auto _ : state) {
        for (int i = 0; i < kDateCalls; ++i) {
            duk_dup(ctx, -1);
            duk_push_number(ctx, times[static_cast<size_t>(i % kDateSets)]);
            // Replaces the constructor's copy and the time with the new Date, leaving the original
            // constructor beneath for the next round.
            duk_new(ctx, 1);
            duk_push_string(ctx, "toISOString");
            // Takes the method name off the stack and puts the text in its place above the Date,
            // so two values are left to pop. The text is measured before that, while the stack
            // still holds it.
            duk_call_prop(ctx, -2, 0);
            length += std::strlen(duk_get_string(ctx, -1));
            duk_pop_2(ctx);
        }
    }
    benchmark::DoNotOptimize(length);
    duk_destroy_heap(ctx);
    state.SetItemsProcessed(state.iterations() * kDateCalls);
}

// With no unit given, these two report in nanoseconds, the library's default, while the cases
// below use milliseconds.
BENCHMARK(BM_ObjectKeys)->Name("object-keys/script")->Apply(bench::Repeated);
BENCHMARK(BM_ObjectKeysDuk)->Name("object-keys/duktape")->Apply(bench::Repeated);
BENCHMARK(BM_DefineProperty)->Name("define-property/script")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);
BENCHMARK(BM_DefinePropertyDuk)->Name("define-property/duktape")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);
BENCHMARK(BM_DateUTC)->Name("date-utc/script")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);
BENCHMARK(BM_DateUTCDuk)->Name("date-utc/duktape")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);
BENCHMARK(BM_DateISO)->Name("date-iso/script")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);
BENCHMARK(BM_DateISODuk)->Name("date-iso/duktape")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);

}  // namespace
