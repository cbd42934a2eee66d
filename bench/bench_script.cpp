// The object model's text conversions against the libraries doing the same work:
//   number-text: JS_NumberToText (shortest round-trip digits in the runner's layout)
//                of 10^7 mixed doubles (a third random bit patterns, a third
//                integers, a third decimals of 1 to 6 digits from 1e-10 to 1e22),
//                against std::to_chars' shortest form into the same buffers; before
//                timing, every value's digits are checked to be the same on both
//                sides;
//   utf16:       C_UTF16String made from 1 MB of mixed UTF-8 (ASCII words with
//                Latin, Cyrillic, CJK and emoji among them) and freed, against ICU's
//                u_strFromUTF8 into a buffer made once (built only where ICU is
//                found); the units are checked to be the same first.
//   properties:  JS_Object_GetValue and JS_Object_Put over every name of objects of
//                8 and 64 own properties, GetValue of names found 3 prototypes up, and
//                Put of 8 names inherited from 3 prototypes up onto the leaf (then
//                deleted again), against Duktape's duk_get_prop_string,
//                duk_put_prop_string and duk_del_prop_string on the same shapes.
//   arrays:      10^6 element writes by index into an emptied Array, then 10^6 reads
//                (JS_ArrayPutElement, JS_ArrayGetElement), against Duktape's
//                duk_put_prop_index and duk_get_prop_index on an emptied array; the
//                default sort of 10^5 numbers (JS_QuickSort with the text comparator)
//                against Duktape's Array.prototype.sort on the same numbers; for-in
//                over an object of 1,000 properties (ForInIterator) against
//                duk_enum/duk_next; an object literal of 8 members ("@@NewObject@@")
//                against a compiled Duktape function answering the same literal.
//   strings:     on 1 MB of ASCII text, String.prototype's indexOf of a late needle,
//                split on a one-character separator, replace of the first match
//                and toUpperCase against Duktape's on the same text; charCodeAt over
//                every unit of 10 KB with a String object made per call (no target).
//   array methods: 10^6 calls of Array.prototype.push on an Array made empty,
//                the join of 10^5 numbers, and a splice that takes one element out
//                of the middle of 10^5 and one that puts it back, each called
//                through JS_Call, against the same calls of Duktape's methods
//                (duk_call_method) on the same numbers.
// The program ends with one ratio line per pair (our time / anchor time).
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
#include "script/builtins/json_builtins.h"
#include "script/builtins/string_builtins.h"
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

constexpr int kValues = 10000000;
constexpr int kBuffers = 4096;  // the buffers both sides write into, in turn
constexpr int kBufferSize = 64;
constexpr size_t kTextBytes = 1 << 20;

const std::vector<double>& MixedDoubles() {
    static const std::vector<double> values = [] {
        std::vector<double> out;
        out.reserve(kValues);
        std::mt19937_64 random(83);
        char text[64];
        while (static_cast<int>(out.size()) < kValues) {
            switch (out.size() % 3) {
                case 0: {
                    const uint64_t bits = random();
                    double d;
                    std::memcpy(&d, &bits, sizeof d);
                    if (std::isfinite(d)) out.push_back(d);
                    break;
                }
                case 1:
                    out.push_back(static_cast<double>(static_cast<int64_t>(random() % 2000000001) - 1000000000));
                    break;
                default: {
                    const int digits = 1 + static_cast<int>(random() % 6);
                    uint64_t mantissa = 1 + random() % 9;
                    for (int i = 1; i < digits; ++i) mantissa = mantissa * 10 + random() % 10;
                    const int exponent = -10 - (digits - 1) + static_cast<int>(random() % 33);
                    std::snprintf(text, sizeof text, "%llue%d", static_cast<unsigned long long>(mantissa), exponent);
                    out.push_back(std::strtod(text, nullptr));
                    break;
                }
            }
        }
        return out;
    }();
    return values;
}

// The significant digits a number text shows.
std::string Digits(const char* text, const char* end) {
    std::string digits;
    for (const char* p = text; p < end && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') digits += *p;
    const size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return "0";
    return digits.substr(first, digits.find_last_not_of('0') - first + 1);
}

// Every value's digits are the same on both sides; answers the count that differ.
int CheckDigits() {
    int differ = 0;
    char ours[kBufferSize], anchor[kBufferSize];
    for (double d : MixedDoubles()) {
        char* end = JS_NumberToText(ours, d, 0, kBufferSize);
        // The exponent form: the fixed form of a large integer shows all its digits,
        // not the shortest ones.
        const std::to_chars_result r = std::to_chars(anchor, anchor + kBufferSize, d, std::chars_format::scientific);
        if (end == nullptr || Digits(ours, end) != Digits(anchor, r.ptr)) {
            if (differ++ < 5)
                std::fprintf(stderr, "digits differ: %s against %.*s\n", ours, static_cast<int>(r.ptr - anchor),
                             anchor);
        }
    }
    return differ;
}

char g_buffers[kBuffers][kBufferSize];

void BM_NumberText(benchmark::State& state) {
    const std::vector<double>& values = MixedDoubles();
    for (auto _ : state) {
        for (int i = 0; i < kValues; ++i) {
            char* end = JS_NumberToText(g_buffers[i % kBuffers], values[i], 0, kBufferSize);
            benchmark::DoNotOptimize(end);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

void BM_NumberTextAnchor(benchmark::State& state) {
    const std::vector<double>& values = MixedDoubles();
    for (auto _ : state) {
        for (int i = 0; i < kValues; ++i) {
            char* buffer = g_buffers[i % kBuffers];
            const std::to_chars_result r = std::to_chars(buffer, buffer + kBufferSize - 1, values[i]);
            *r.ptr = '\0';
            benchmark::DoNotOptimize(r.ptr);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

const std::string& MixedText() {
    static const std::string text = [] {
        const char* words[] = {
            "the ",
            "quick ",
            "brown ",
            "fox ",
            "jumps ",
            "over ",
            "lazy ",
            "dogs, ",
            "caf\xC3\xA9 ",
            "na\xC3\xAFve ",
            "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 ",
            "\xE4\xB8\xAD\xE6\x96\x87 ",
            "\xF0\x9F\x98\x80 ",
            "score: 1200 ",
            "level ",
            "\u20AC5 ",
        };
        std::string out;
        std::mt19937 random(16);
        while (out.size() < kTextBytes) out += words[random() % (sizeof words / sizeof words[0])];
        return out;
    }();
    return text;
}

void BM_Utf16(benchmark::State& state) {
    const std::string& text = MixedText();
    for (auto _ : state) {
        C_UTF16String copy(text.c_str());
        benchmark::DoNotOptimize(copy.units);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

#ifdef VELMOR_BENCH_ICU
void BM_Utf16Anchor(benchmark::State& state) {
    const std::string& text = MixedText();
    std::vector<UChar> units(text.size() + 1);
    for (auto _ : state) {
        int32_t length = 0;
        UErrorCode error = U_ZERO_ERROR;
        u_strFromUTF8(units.data(), static_cast<int32_t>(units.size()), &length, text.data(),
                      static_cast<int32_t>(text.size()), &error);
        benchmark::DoNotOptimize(length);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

bool SameUnits() {
    const std::string& text = MixedText();
    std::vector<UChar> units(text.size() + 1);
    int32_t length = 0;
    UErrorCode error = U_ZERO_ERROR;
    u_strFromUTF8(units.data(), static_cast<int32_t>(units.size()), &length, text.data(),
                  static_cast<int32_t>(text.size()), &error);
    const C_UTF16String copy(text.c_str());
    return U_SUCCESS(error) && length == copy.length &&
           std::memcmp(units.data(), copy.units, static_cast<size_t>(length) * 2) == 0;
}
#endif

// ---------------------------------------------------------------------------
// Properties

constexpr int kChainDepth = 3;
constexpr int kInheritedNames = 8;

const std::vector<std::string>& PropertyNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (int i = 0; i < 64; ++i) out.push_back("prop" + std::to_string(i * 7919 % 1000));
        return out;
    }();
    return names;
}

// An object of `count` own properties "prop..." holding reals, and a leaf whose
// chain reaches it 3 prototypes up.
struct OurShapes {
    ZQObjectBase* owner[2] = {};  // 8 and 64 properties
    ZQObjectBase* leaf = nullptr;
    OurShapes() {
        JS_ObjectPrototype = JS_MakeObject();
        JS_ObjectPrototype->SetNull("[[Prototype]]", 0);
        const int counts[2] = {8, 64};
        for (int k = 0; k < 2; ++k) {
            owner[k] = JS_MakeObject();
            for (int i = 0; i < counts[k]; ++i) {
                const ScriptValue v = ScriptValue::Real(i);
                JS_Object_Put(owner[k], &v, PropertyNames()[i].c_str(), false);
            }
        }
        ZQObjectBase* below = owner[0];
        for (int i = 0; i < kChainDepth; ++i) {
            leaf = JS_MakeObject();
            leaf->SetObject("[[Prototype]]", below, 0);
            below = leaf;
        }
    }
};
OurShapes& Ours() {
    static OurShapes shapes;
    return shapes;
}

struct DukShapes {
    duk_context* ctx = duk_create_heap_default();
    duk_idx_t owner[2] = {};
    duk_idx_t leaf = 0;
    DukShapes() {
        const int counts[2] = {8, 64};
        for (int k = 0; k < 2; ++k) {
            owner[k] = duk_push_object(ctx);
            for (int i = 0; i < counts[k]; ++i) {
                duk_push_number(ctx, i);
                duk_put_prop_string(ctx, owner[k], PropertyNames()[i].c_str());
            }
        }
        duk_idx_t below = owner[0];
        for (int i = 0; i < kChainDepth; ++i) {
            leaf = duk_push_object(ctx);
            duk_dup(ctx, below);
            duk_set_prototype(ctx, leaf);
            below = leaf;
        }
    }
};
DukShapes& Duk() {
    static DukShapes shapes;
    return shapes;
}

void BM_Get(benchmark::State& state, int shape) {  // 0: 8 own, 1: 64 own, 2: 3 up
    ZQObjectBase* object = shape == 2 ? Ours().leaf : Ours().owner[shape];
    const int count = shape == 1 ? 64 : 8;
    const std::vector<std::string>& names = PropertyNames();
    double sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < count; ++i) {
            ScriptValue out;
            JS_Object_GetValue(object, &out, names[i].c_str());
            sum += out.real;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_GetDuk(benchmark::State& state, int shape) {
    duk_context* ctx = Duk().ctx;
    const duk_idx_t object = shape == 2 ? Duk().leaf : Duk().owner[shape];
    const int count = shape == 1 ? 64 : 8;
    const std::vector<std::string>& names = PropertyNames();
    double sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < count; ++i) {
            duk_get_prop_string(ctx, object, names[i].c_str());
            sum += duk_get_number(ctx, -1);
            duk_pop(ctx);
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_Put(benchmark::State& state, int shape) {
    const std::vector<std::string>& names = PropertyNames();
    if (shape == 2) {
        ZQObjectBase* leaf = Ours().leaf;
        for (auto _ : state) {
            for (int i = 0; i < kInheritedNames; ++i) {
                const ScriptValue v = ScriptValue::Real(i);
                JS_Object_Put(leaf, &v, names[i].c_str(), false);
            }
            for (int i = 0; i < kInheritedNames; ++i) {
                ScriptValue out;
                JS_Object_Delete(leaf, &out, names[i].c_str(), false);
            }
        }
        state.SetItemsProcessed(state.iterations() * kInheritedNames);
        return;
    }
    ZQObjectBase* object = Ours().owner[shape];
    const int count = shape == 1 ? 64 : 8;
    for (auto _ : state) {
        for (int i = 0; i < count; ++i) {
            const ScriptValue v = ScriptValue::Real(i);
            JS_Object_Put(object, &v, names[i].c_str(), false);
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_PutDuk(benchmark::State& state, int shape) {
    duk_context* ctx = Duk().ctx;
    const std::vector<std::string>& names = PropertyNames();
    if (shape == 2) {
        const duk_idx_t leaf = Duk().leaf;
        for (auto _ : state) {
            for (int i = 0; i < kInheritedNames; ++i) {
                duk_push_number(ctx, i);
                duk_put_prop_string(ctx, leaf, names[i].c_str());
            }
            for (int i = 0; i < kInheritedNames; ++i) duk_del_prop_string(ctx, leaf, names[i].c_str());
        }
        state.SetItemsProcessed(state.iterations() * kInheritedNames);
        return;
    }
    const duk_idx_t object = Duk().owner[shape];
    const int count = shape == 1 ? 64 : 8;
    for (auto _ : state) {
        for (int i = 0; i < count; ++i) {
            duk_push_number(ctx, i);
            duk_put_prop_string(ctx, object, names[i].c_str());
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
}

const char* const kShapeNames[3] = {"own8", "own64", "chain3"};

void RegisterPropertyBenchmarks() {
    for (int shape = 0; shape < 3; ++shape) {
        const struct {
            const char* name;
            void (*run)(benchmark::State&, int);
        } cases[] = {{"get-%s/script", BM_Get},
                     {"get-%s/duktape", BM_GetDuk},
                     {"put-%s/script", BM_Put},
                     {"put-%s/duktape", BM_PutDuk}};
        for (const auto& c : cases) {
            char name[64];
            std::snprintf(name, sizeof name, c.name, kShapeNames[shape]);
            benchmark::RegisterBenchmark(name, [run = c.run, shape](benchmark::State& state) {
                run(state, shape);
            })->Apply(bench::Repeated);
        }
    }
}

// ---------------------------------------------------------------------------
// Arrays, sort, for-in and object literals

constexpr int kElements = 1000000;
constexpr int kSortCount = 100000;
constexpr int kForInNames = 1000;

const std::vector<double>& SortNumbers() {
    static const std::vector<double> numbers = [] {
        std::vector<double> out(kSortCount);
        std::mt19937 random(5);
        for (double& x : out) x = static_cast<double>(random() % 1000000);
        return out;
    }();
    return numbers;
}

void BM_ArrayIndex(benchmark::State& state) {
    ScriptValue array = ScriptValue::Undefined();
    JS_NewArrayObject(array, nullptr, nullptr, 0, nullptr);
    ZQObjectBase* store = JS_ArrayStore(array.obj);
    double sum = 0;
    for (auto _ : state) {
        ScriptValue zero = ScriptValue::Real(0);
        ScriptValue ignored = ScriptValue::Undefined();
        JS_ArrayLengthSet(ignored, Variable_InstanceOf(array.obj), nullptr, 1, &zero);
        for (int i = 0; i < kElements; ++i) {
            const ScriptValue index = ScriptValue::Real(i), value = ScriptValue::Real(i);
            JS_ArrayPutElement(&array, &index, &value);
        }
        for (int i = 0; i < kElements; ++i) {
            const ScriptValue index = ScriptValue::Real(i);
            ScriptValue out = ScriptValue::Undefined();
            JS_ArrayGetElement(&array, &index, &out);
            sum += out.real;
        }
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(store);
    state.SetItemsProcessed(state.iterations() * 2 * kElements);
}

void BM_ArrayIndexDuk(benchmark::State& state) {
    duk_context* ctx = duk_create_heap_default();
    const duk_idx_t array = duk_push_array(ctx);
    double sum = 0;
    for (auto _ : state) {
        duk_set_length(ctx, array, 0);
        for (int i = 0; i < kElements; ++i) {
            duk_push_number(ctx, i);
            duk_put_prop_index(ctx, array, static_cast<duk_uarridx_t>(i));
        }
        for (int i = 0; i < kElements; ++i) {
            duk_get_prop_index(ctx, array, static_cast<duk_uarridx_t>(i));
            sum += duk_get_number(ctx, -1);
            duk_pop(ctx);
        }
    }
    benchmark::DoNotOptimize(sum);
    duk_destroy_heap(ctx);
    state.SetItemsProcessed(state.iterations() * 2 * kElements);
}

void BM_Sort(benchmark::State& state) {
    const std::vector<double>& numbers = SortNumbers();
    std::vector<ScriptValue> elements(numbers.size());
    for (auto _ : state) {
        for (size_t i = 0; i < numbers.size(); ++i) elements[i] = ScriptValue::Real(numbers[i]);
        JS_QuickSort(elements.data(), 0, kSortCount - 1, nullptr, &JS_SortCompareDefault);
    }
    benchmark::DoNotOptimize(elements.data());
    state.SetItemsProcessed(state.iterations() * kSortCount);
}

void BM_SortDuk(benchmark::State& state) {
    const std::vector<double>& numbers = SortNumbers();
    duk_context* ctx = duk_create_heap_default();
    for (auto _ : state) {
        const duk_idx_t array = duk_push_array(ctx);
        for (int i = 0; i < kSortCount; ++i) {
            duk_push_number(ctx, numbers[static_cast<size_t>(i)]);
            duk_put_prop_index(ctx, array, static_cast<duk_uarridx_t>(i));
        }
        duk_get_prop_string(ctx, array, "sort");
        duk_dup(ctx, array);
        duk_call_method(ctx, 0);
        duk_pop_2(ctx);
    }
    duk_destroy_heap(ctx);
    state.SetItemsProcessed(state.iterations() * kSortCount);
}

void BM_ForIn(benchmark::State& state) {
    ZQObjectBase* object = JS_MakeObject();
    char name[32];
    for (int i = 0; i < kForInNames; ++i) {
        std::snprintf(name, sizeof name, "p%d", i);
        object->SetReal(name, i, PROP_ENUMERABLE | PROP_CONFIGURABLE | PROP_WRITABLE);
    }
    size_t listed = 0;
    for (auto _ : state) {
        ForInIterator it(object, PROP_ENUMERABLE);
        it.walkPrototypes = true;
        ScriptValue key = ScriptValue::Undefined();
        while (it.Next(&key)) ++listed;
        ScriptValue_Free(&key);
    }
    benchmark::DoNotOptimize(listed);
    state.SetItemsProcessed(state.iterations() * kForInNames);
}

void BM_ForInDuk(benchmark::State& state) {
    duk_context* ctx = duk_create_heap_default();
    const duk_idx_t object = duk_push_object(ctx);
    char name[32];
    for (int i = 0; i < kForInNames; ++i) {
        std::snprintf(name, sizeof name, "p%d", i);
        duk_push_number(ctx, i);
        duk_put_prop_string(ctx, object, name);
    }
    size_t listed = 0;
    for (auto _ : state) {
        duk_enum(ctx, object, 0);
        while (duk_next(ctx, -1, 0)) {
            ++listed;
            duk_pop(ctx);
        }
        duk_pop(ctx);
    }
    benchmark::DoNotOptimize(listed);
    duk_destroy_heap(ctx);
    state.SetItemsProcessed(state.iterations() * kForInNames);
}

void BM_ObjectLiteral(benchmark::State& state) {
    std::vector<ScriptValue> pairs;
    for (const char* name : {"a", "b", "c", "d", "e", "f", "g", "h"}) {
        ScriptValue key = ScriptValue::Undefined();
        ScriptValue_SetString(&key, name);
        pairs.push_back(key);
        pairs.push_back(ScriptValue::Real(static_cast<double>(pairs.size())));
    }
    for (auto _ : state) {
        ScriptValue result = ScriptValue::Undefined();
        JS_EntryNewObject(result, nullptr, nullptr, static_cast<int32_t>(pairs.size()), pairs.data());
        ZQObjectBase::Free(result.obj);
    }
    for (ScriptValue& v : pairs) ScriptValue_Free(&v);
    state.SetItemsProcessed(state.iterations());
}

void BM_ObjectLiteralDuk(benchmark::State& state) {
    duk_context* ctx = duk_create_heap_default();
    duk_eval_string(ctx, "(function () { return {a: 1, b: 3, c: 5, d: 7, e: 9, f: 11, g: 13, h: 15}; })");
    for (auto _ : state) {
        duk_dup(ctx, -1);
        duk_call(ctx, 0);
        duk_pop(ctx);
    }
    duk_destroy_heap(ctx);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ArrayIndex)->Name("array-index/script")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);
BENCHMARK(BM_ArrayIndexDuk)->Name("array-index/duktape")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);
BENCHMARK(BM_Sort)->Name("sort/script")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);
BENCHMARK(BM_SortDuk)->Name("sort/duktape")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);
BENCHMARK(BM_ForIn)->Name("for-in/script")->Apply(bench::Repeated);
BENCHMARK(BM_ForInDuk)->Name("for-in/duktape")->Apply(bench::Repeated);
BENCHMARK(BM_ObjectLiteral)->Name("object-literal/script")->Apply(bench::Repeated);
BENCHMARK(BM_ObjectLiteralDuk)->Name("object-literal/duktape")->Apply(bench::Repeated);

BENCHMARK(BM_NumberText)->Name("number-text/script")->Iterations(1)->Apply(bench::Repeated);
BENCHMARK(BM_NumberTextAnchor)->Name("number-text/to_chars")->Iterations(1)->Apply(bench::Repeated);
BENCHMARK(BM_Utf16)->Name("utf16/script")->Apply(bench::Repeated);
#ifdef VELMOR_BENCH_ICU
BENCHMARK(BM_Utf16Anchor)->Name("utf16/icu")->Apply(bench::Repeated);
#endif

// ---------------------------------------------------------------------------
// String methods on 1 MB of ASCII text (a String object made once, as a script
// keeping `new String(text)` would), against Duktape's methods on the same text
// as a plain string: indexOf of a needle near the end, split on ",", replace of
// the first match (the same late needle, so both sides search most of the text
// and copy all of it), toUpperCase. Then charCodeAt over every unit of 10 KB with
// a String object made (and freed) per call, as the interpreter wraps a primitive
// this; Duktape reads the plain string.

constexpr int kCharCodeBytes = 10 * 1024;

const std::string& StringBenchText() {
    static const std::string text = [] {
        std::string out;
        std::mt19937 random(90);
        while (out.size() < kTextBytes - 64) {
            const int word = 1 + static_cast<int>(random() % 9);
            for (int i = 0; i < word; ++i) out += static_cast<char>('a' + random() % 26);
            out += random() % 4 == 0 ? "," : " ";
        }
        out += "NEEDLE!";
        out.resize(kTextBytes, '.');
        return out;
    }();
    return text;
}

ScriptValue BenchString(const char* text) {
    ScriptValue v = ScriptValue::Undefined();
    ScriptValue_SetString(&v, text);
    return v;
}

// The String object of the 1 MB text, made once.
CInstance* StringBenchObject() {
    static CInstance* self = [] {
        if (JS_StringPrototype == nullptr) JS_InitString();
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
    ZQObjectBase* store = JS_ArrayStore(array.obj);
    JS_ArrayLengthSet(ignored, Variable_InstanceOf(array.obj), nullptr, 1, &zero);
    ZQObjectBase::Free(store);
    ZQObjectBase::Free(array.obj);
    array = ScriptValue::Undefined();
}

enum StringCase { kIndexOf, kSplit, kReplace, kUpperCase };

void BM_StringMethod(benchmark::State& state, StringCase which) {
    CInstance* self = StringBenchObject();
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
                check += JS_ArrayStore(result.obj)->slotCount;
                FreeSplitArray(result);
                break;
            case kReplace:
                JS_String_Prototype_replace(result, self, nullptr, 2, args);
                check += result.str->length;
                break;
            case kUpperCase:
                JS_String_Prototype_toUpperCase(result, self, nullptr, 0, args);
                check += result.str->length;
                break;
        }
        ScriptValue_Free(&result);
    }
    benchmark::DoNotOptimize(check);
    for (ScriptValue& v : args) ScriptValue_Free(&v);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kTextBytes));
}

void BM_StringMethodDuk(benchmark::State& state, StringCase which) {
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
    if (JS_StringPrototype == nullptr) JS_InitString();
    ScriptValue text = BenchString(StringBenchText().substr(0, kCharCodeBytes).c_str());
    double sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < kCharCodeBytes; ++i) {
            ScriptValue object = ScriptValue::Undefined();
            JS_NewStringObject(object, nullptr, nullptr, 1, &text);
            ScriptValue position = ScriptValue::Real(i);
            ScriptValue result = ScriptValue::Undefined();
            JS_String_Prototype_charCodeAt(result, Variable_InstanceOf(object.obj), nullptr, 1, &position);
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
    duk_eval_string(ctx,
                    "(function (s) { var sum = 0; for (var i = 0; i < s.length; i++) sum += s.charCodeAt(i); "
                    "return sum; })");
    const std::string text = StringBenchText().substr(0, kCharCodeBytes);
    duk_push_lstring(ctx, text.data(), text.size());
    double sum = 0;
    for (auto _ : state) {
        duk_dup(ctx, -2);
        duk_dup(ctx, -2);
        duk_call(ctx, 1);
        sum += duk_get_number(ctx, -1);
        duk_pop(ctx);
    }
    benchmark::DoNotOptimize(sum);
    duk_destroy_heap(ctx);
    state.SetItemsProcessed(state.iterations() * kCharCodeBytes);
}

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

// Object.keys and Object.defineProperty: the Object constructor's statics,
// reached through a global object of their own built by JS_Init (the prototypes
// the other cases see are put back afterwards).
//   object-keys:    Object.keys of an object of 1,000 properties (the result
//                   array freed each time) against Duktape's Object.keys called on
//                   the same object;
//   define-property: 10^5 Object.defineProperty calls with a data descriptor over
//                   1,000 names against Duktape's Object.defineProperty.
constexpr int kKeysNames = 1000;
constexpr int kDefineCalls = 100000;

// A global constructor of that object ("Object", "Date").
ZQObjectBase* PrivateConstructor(const char* name) {
    static ZQObjectBase* global = [] {
        // Every root JS_Init sets, put back afterwards.
        ZQObjectBase** const roots[] = {&Variable_GlobalObject, &JS_ObjectPrototype, &JS_FunctionPrototype,
                                        &JS_ArrayPrototype,     &JS_StringPrototype, &JS_NumberPrototype,
                                        &JS_BooleanPrototype,   &JS_BuiltinsObject};
        ZQObjectBase* saved[std::size(roots)];
        for (size_t i = 0; i < std::size(roots); ++i) saved[i] = *roots[i];
        ZQObjectBase* savedErrors[JS_ERROR_KIND_COUNT];
        std::copy(std::begin(JS_ErrorPrototypes), std::end(JS_ErrorPrototypes), savedErrors);
        Variable_GlobalObject = ZQObjectBase::Alloc(0, KIND_UNSET);
        JS_Init();
        ZQObjectBase* const made = Variable_GlobalObject;
        for (size_t i = 0; i < std::size(roots); ++i) *roots[i] = saved[i];
        std::copy(std::begin(savedErrors), std::end(savedErrors), JS_ErrorPrototypes);
        return made;
    }();
    ScriptValue found = ScriptValue::Unset();
    JS_Object_Get(global, &found, name);
    return found.obj;
}

ZQObjectBase* ObjectConstructor() {
    static ZQObjectBase* constructor = PrivateConstructor("Object");
    return constructor;
}

ZQObjectBase* PrototypeSlot(ZQObjectBase* constructor) { return constructor->slots[0].obj; }

ZQObjectBase* ObjectStatic(const char* name) {
    ScriptValue found = ScriptValue::Unset();
    JS_Object_Get(ObjectConstructor(), &found, name);
    return found.obj;
}

ScriptValue AsObject(ZQObjectBase* object) {
    ScriptValue v = ScriptValue::Undefined();
    v.obj = object;
    v.kind = KIND_OBJECT;
    return v;
}

// Frees an Array made by JS_NewArrayObject with what it alone holds: its
// element store, its constructor holder and its "length" accessor.
void FreeArray(ZQObjectBase* array) {
    ZQObjectBase* store = JS_ArrayStore(array);
    ZQObjectBase* holder = array->slots[0].Kind() == KIND_OBJECT ? array->slots[0].obj : nullptr;
    const VariableNode* length = array->properties.FindByName("length");
    ZQObjectBase* accessor = length != nullptr && length->value.Kind() == KIND_OBJECT ? length->value.obj : nullptr;
    ZQObjectBase::Free(array);
    if (accessor != nullptr) {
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
    ZQObjectBase* keys = ObjectStatic("keys");
    ZQObjectBase* object = JS_MakeObject();
    char name[32];
    for (int i = 0; i < kKeysNames; ++i) {
        std::snprintf(name, sizeof name, "p%d", i);
        object->SetReal(name, i, PROP_ENUMERABLE | PROP_CONFIGURABLE | PROP_WRITABLE);
    }
    ScriptValue argument = AsObject(object);
    for (auto _ : state) {
        ScriptValue result = ScriptValue::Undefined();
        JS_Call(ObjectConstructor(), &result, keys, 1, &argument);
        FreeArray(result.obj);
    }
    ZQObjectBase::Free(object);
    state.SetItemsProcessed(state.iterations() * kKeysNames);
}

void BM_ObjectKeysDuk(benchmark::State& state) {
    duk_context* ctx = duk_create_heap_default();
    duk_eval_string(ctx, "Object.keys");
    const duk_idx_t object = duk_push_object(ctx);
    char name[32];
    for (int i = 0; i < kKeysNames; ++i) {
        std::snprintf(name, sizeof name, "p%d", i);
        duk_push_number(ctx, i);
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
    for (const char* bit : {"writable", "enumerable", "configurable"})
        descriptor->SetBool(bit, true, PROP_ENUMERABLE | PROP_CONFIGURABLE | PROP_WRITABLE);
    std::vector<ScriptValue> names(kKeysNames);
    char name[32];
    for (int i = 0; i < kKeysNames; ++i) {
        std::snprintf(name, sizeof name, "p%d", i);
        names[static_cast<size_t>(i)] = ScriptValue::Undefined();
        ScriptValue_SetString(&names[static_cast<size_t>(i)], name);
    }
    for (auto _ : state) {
        for (int i = 0; i < kDefineCalls; ++i) {
            ScriptValue args[3] = {AsObject(target), names[static_cast<size_t>(i % kKeysNames)], AsObject(descriptor)};
            ScriptValue result = ScriptValue::Undefined();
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
    const duk_idx_t function = duk_get_top_index(ctx);
    duk_push_object(ctx);
    const duk_idx_t target = duk_get_top_index(ctx);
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
constexpr int kDateSets = 1024;

std::vector<double> DateFields() {
    std::mt19937_64 random(92);
    std::vector<double> fields;
    const int64_t limits[7] = {400000, 12, 28, 24, 60, 60, 1000};
    for (int i = 0; i < kDateSets; ++i) {
        for (int k = 0; k < 7; ++k) {
            const auto value = static_cast<int64_t>(random() % static_cast<uint64_t>(limits[k]));
            fields.push_back(static_cast<double>(k == 0 ? value - 200000 : k == 2 ? value + 1 : value));
        }
    }
    return fields;
}

std::vector<double> DateTimes() {
    std::mt19937_64 random(93);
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
    for (double f : fields) args.push_back(ScriptValue::Real(f));
    double sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < kDateCalls; ++i) {
            ScriptValue result = ScriptValue::Undefined();
            JS_Call(date, &result, utc, 7, &args[static_cast<size_t>(i % kDateSets) * 7]);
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
    const VariableNode* construct = date->properties.FindByName("[[Construct]]");
    const auto newDate = reinterpret_cast<BuiltinFunction>(construct->value.ptr);
    ScriptValue found = ScriptValue::Unset();
    JS_Object_Get(PrototypeSlot(date), &found, "toISOString");
    ZQObjectBase* toISO = found.obj;
    const std::vector<double> times = DateTimes();
    size_t length = 0;
    for (auto _ : state) {
        for (int i = 0; i < kDateCalls; ++i) {
            ScriptValue t = ScriptValue::Real(times[static_cast<size_t>(i % kDateSets)]);
            ScriptValue made = ScriptValue::Undefined();
            newDate(made, nullptr, nullptr, 1, &t);
            ScriptValue text = ScriptValue::Undefined();
            JS_Call(made.obj, &text, toISO, 0, nullptr);
            length += std::strlen(ScriptValue_GetString(&text));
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
            duk_new(ctx, 1);
            duk_push_string(ctx, "toISOString");
            duk_call_prop(ctx, -2, 0);
            length += std::strlen(duk_get_string(ctx, -1));
            duk_pop_2(ctx);
        }
    }
    benchmark::DoNotOptimize(length);
    duk_destroy_heap(ctx);
    state.SetItemsProcessed(state.iterations() * kDateCalls);
}

BENCHMARK(BM_ObjectKeys)->Name("object-keys/script")->Apply(bench::Repeated);
BENCHMARK(BM_ObjectKeysDuk)->Name("object-keys/duktape")->Apply(bench::Repeated);
BENCHMARK(BM_DefineProperty)->Name("define-property/script")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);
BENCHMARK(BM_DefinePropertyDuk)->Name("define-property/duktape")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);
BENCHMARK(BM_DateUTC)->Name("date-utc/script")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);
BENCHMARK(BM_DateUTCDuk)->Name("date-utc/duktape")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);
BENCHMARK(BM_DateISO)->Name("date-iso/script")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);
BENCHMARK(BM_DateISODuk)->Name("date-iso/duktape")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    const int differ = CheckDigits();
    std::printf("number-text digits: %d of %d values differ from std::to_chars\n", differ, kValues);
#ifdef VELMOR_BENCH_ICU
    std::printf("utf16 units: %s ICU's\n", SameUnits() ? "the same as" : "DIFFERENT from");
#endif
    RegisterPropertyBenchmarks();
    RegisterStringBenchmarks();
    return bench::RunWithRatios(argc, argv,
                                {{"number-text/script", "number-text/to_chars", "(target <= 1.3)"},
                                 {"utf16/script", "utf16/icu", "(target <= 1.5)"},
                                 {"get-own8/script", "get-own8/duktape", "(target <= 2)"},
                                 {"get-own64/script", "get-own64/duktape", "(target <= 2)"},
                                 {"get-chain3/script", "get-chain3/duktape", "(target <= 2)"},
                                 {"put-own8/script", "put-own8/duktape", "(target <= 2)"},
                                 {"put-own64/script", "put-own64/duktape", "(target <= 2)"},
                                 {"put-chain3/script", "put-chain3/duktape", "(target <= 2)"},
                                 {"array-index/script", "array-index/duktape", "(target <= 2)"},
                                 {"sort/script", "sort/duktape", "(target <= 2)"},
                                 {"for-in/script", "for-in/duktape", "(target <= 2)"},
                                 {"object-literal/script", "object-literal/duktape", "(target <= 2)"},
                                 {"tostring16/script", "tostring16/duktape", "(target <= 2)"},
                                 {"tofixed2/script", "tofixed2/duktape", "(target <= 2)"},
                                 {"json-parse/script", "json-parse/duktape", "(target <= 2)"},
                                 {"json-stringify/script", "json-stringify/duktape", "(target <= 2)"},
                                 {"string-indexof/script", "string-indexof/duktape", "(target <= 2)"},
                                 {"string-split/script", "string-split/duktape", "(target <= 2)"},
                                 {"string-replace/script", "string-replace/duktape", "(target <= 2)"},
                                 {"string-upper/script", "string-upper/duktape", "(target <= 2)"},
                                 {"string-charcodeat/script", "string-charcodeat/duktape", "(no target)"},
                                 {"object-keys/script", "object-keys/duktape", "(target <= 2)"},
                                 {"define-property/script", "define-property/duktape", "(target <= 2)"},
                                 {"date-utc/script", "date-utc/duktape", "(target <= 2)"},
                                 {"date-iso/script", "date-iso/duktape", "(target <= 2)"},
                                 {"array-push/script", "array-push/duktape", "(target <= 2)"},
                                 {"array-join/script", "array-join/duktape", "(target <= 2)"},
                                 {"array-splice/script", "array-splice/duktape", "(target <= 2)"}});
}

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

constexpr int kNumberCalls = 1000000;

double CallValue(int i) { return (i % 3 == 0) ? i : i * 0.37 - 1000.0; }

// {"k0": 0.0, "k1": "text 1 ...", ...} of about 1 MB: numbers and strings in turn.
const std::string& JsonText() {
    static const std::string text = [] {
        std::string out = "{";
        char member[96];
        for (int i = 0; out.size() < (1u << 20); ++i) {
            if (i % 2 == 0) {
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

void NumberMethod(benchmark::State& state, const char* name, double argument) {
    if (JS_NumberPrototype == nullptr) JS_InitNumber();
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
            ScriptValue_Free(&result);
            ZQObjectBase::Free(object.obj);
        }
    }
    benchmark::DoNotOptimize(length);
    state.SetItemsProcessed(state.iterations() * kNumberCalls);
}

void NumberMethodDuk(benchmark::State& state, const char* name, double argument) {
    duk_context* ctx = duk_create_heap_default();
    duk_push_number(ctx, 0);
    duk_get_prop_string(ctx, -1, name);
    size_t length = 0;
    for (auto _ : state) {
        for (int i = 0; i < kNumberCalls; ++i) {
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

void BM_ToString16(benchmark::State& state) { NumberMethod(state, "toString", 16); }
void BM_ToString16Duk(benchmark::State& state) { NumberMethodDuk(state, "toString", 16); }
void BM_ToFixed2(benchmark::State& state) { NumberMethod(state, "toFixed", 2); }
void BM_ToFixed2Duk(benchmark::State& state) { NumberMethodDuk(state, "toFixed", 2); }

void BM_JsonParse(benchmark::State& state) {
    ScriptValue text = ScriptValue::Undefined();
    ScriptValue_SetString(&text, JsonText().c_str());
    for (auto _ : state) {
        ScriptValue result = ScriptValue::Undefined();
        JS_JSONParse(result, nullptr, nullptr, 1, &text);
        ZQObjectBase::Free(result.obj);
    }
    ScriptValue_Free(&text);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(JsonText().size()));
}

void BM_JsonParseDuk(benchmark::State& state) {
    duk_context* ctx = duk_create_heap_default();
    for (auto _ : state) {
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
        duk_dup(ctx, -1);
        length += std::strlen(duk_json_encode(ctx, -1));
        duk_pop(ctx);
    }
    benchmark::DoNotOptimize(length);
    duk_destroy_heap(ctx);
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

// Array.prototype's methods

namespace {

constexpr int kPushes = 1000000;
constexpr int kMethodElements = 100000;

// Array.prototype's method `name` (the Array built-ins made once).
ZQObjectBase* ArrayMethod(const char* name) {
    if (JS_ArrayPrototype == nullptr) JS_InitArray();
    ScriptValue method;
    JS_Object_Get(JS_ArrayPrototype, &method, name);
    return method.obj;
}

// An Array of the numbers 0.5, 1.5, ... (10^5 of them).
ScriptValue MethodNumbers() {
    ScriptValue array = ScriptValue::Undefined();
    JS_NewArrayObject(array, nullptr, nullptr, 0, nullptr);
    for (int i = 0; i < kMethodElements; ++i) {
        const ScriptValue value = ScriptValue::Real(i + 0.5);
        JS_ArrayPutIndex(JS_ArrayStore(array.obj), i, &value);
    }
    return array;
}
// The same numbers in a Duktape array left on the stack; answers its index.
duk_idx_t DukNumbers(duk_context* ctx) {
    const duk_idx_t array = duk_push_array(ctx);
    for (int i = 0; i < kMethodElements; ++i) {
        duk_push_number(ctx, i + 0.5);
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
            JS_Call(array.obj, &length, push, 1, &value);
        }
        if (length.real != kPushes) state.SkipWithError("push gave the wrong length");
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
            duk_dup(ctx, push);
            duk_dup(ctx, array);
            duk_push_number(ctx, i);
            duk_call_method(ctx, 1);
            duk_pop(ctx);
        }
        if (duk_get_length(ctx, array) != static_cast<duk_size_t>(kPushes)) state.SkipWithError("wrong length");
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
        ScriptValue take[2] = {ScriptValue::Real(kMethodElements / 2), ScriptValue::Real(1)};
        JS_Call(array.obj, &out, splice, 2, take);
        ScriptValue put[3] = {ScriptValue::Real(kMethodElements / 2), ScriptValue::Real(0), ScriptValue::Real(7)};
        JS_Call(array.obj, &out, splice, 3, put);
    }
    if (JS_ArrayStore(array.obj)->slotCount != kMethodElements) state.SkipWithError("splice changed the length");
    state.SetItemsProcessed(state.iterations() * 2);
}

void BM_ArraySpliceDuk(benchmark::State& state) {
    duk_context* ctx = duk_create_heap_default();
    const duk_idx_t array = DukNumbers(ctx);
    duk_get_prop_string(ctx, array, "splice");
    const duk_idx_t splice = duk_get_top_index(ctx);
    for (auto _ : state) {
        duk_dup(ctx, splice);
        duk_dup(ctx, array);
        duk_push_number(ctx, kMethodElements / 2);
        duk_push_number(ctx, 1);
        duk_call_method(ctx, 2);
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

BENCHMARK(BM_ArrayPush)->Name("array-push/script")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);
BENCHMARK(BM_ArrayPushDuk)->Name("array-push/duktape")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);
BENCHMARK(BM_ArrayJoin)->Name("array-join/script")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);
BENCHMARK(BM_ArrayJoinDuk)->Name("array-join/duktape")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);
BENCHMARK(BM_ArraySplice)->Name("array-splice/script")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);
BENCHMARK(BM_ArraySpliceDuk)->Name("array-splice/duktape")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);

}  // namespace
