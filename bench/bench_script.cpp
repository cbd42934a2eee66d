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

// At 64 bits a value, the 10^7 doubles take 80 MB. MixedDoubles builds them once and both
// number-text cases read the same vector.
constexpr int kValues = 10000000;
constexpr int kBuffers = 4096;  // the buffers both sides write into, in turn
// Both sides get 64 bytes a text; the shortest form of a double needs at most 24 characters, as in
// -2.2250738585072014e-308. With 4,096 buffers the written area is 256 KB.
constexpr int kBufferSize = 64;
constexpr size_t kTextBytes = 1 << 20;

// The list is built on the first call and shared by reference from then on. The fixed seed gives
// the same values in each run. main reaches it first through CheckDigits, so building it falls
// outside the timed loops.
const std::vector<double>& MixedDoubles() {
    static const std::vector<double> values = [] {
        std::vector<double> out;
        out.reserve(kValues);
        std::mt19937_64 random(83);
        char text[64];
        while (static_cast<int>(out.size()) < kValues) {
            // The kind follows from the position to be filled: index 0, 3, 6 and so on hold bit
            // patterns, 1, 4, 7 integers, 2, 5, 8 decimals. Values of very different cost are so
            // interleaved evenly rather than timed in blocks.
            switch (out.size() % 3) {
                case 0: {
                    const uint64_t bits = random();
                    double d;
                    // The bits are copied, not read through a cast pointer, which would break the
                    // language's aliasing rules.
                    std::memcpy(&d, &bits, sizeof d);
                    // About one pattern in 2,048 has the exponent of an infinity or a NaN and is
                    // dropped. The size then stays as it was, so the next round comes back to this
                    // case and the order of the three kinds holds.
                    if (std::isfinite(d)) out.push_back(d);
                    break;
                }
                case 1:
                    // The remainder is 0 to 2,000,000,000, so the value lies from -10^9 to 10^9.
                    // The cast to a signed type has to come before the subtraction, or small
                    // remainders would wrap to huge unsigned numbers.
                    out.push_back(static_cast<double>(static_cast<int64_t>(random() % 2000000001) - 1000000000));
                    break;
                default: {
                    const int digits = 1 + static_cast<int>(random() % 6);
                    // The first digit is 1 to 9, so the mantissa has exactly the drawn number of
                    // digits, with no leading zero.
                    uint64_t mantissa = 1 + random() % 9;
                    for (int i = 1; i < digits; ++i) mantissa = mantissa * 10 + random() % 10;
                    // Taking off digits - 1 makes the range independent of the mantissa's length:
                    // the leading digit's power of ten is -10 plus a draw of 0 to 32, so -10 to
                    // 22. With mantissa 472 and a draw of 12 the exponent is -10 - 2 + 12 = 0, and
                    // 472e0 has its leading digit at 10^2.
                    const int exponent = -10 - (digits - 1) + static_cast<int>(random() % 33);
                    // The decimal goes through text so that strtod rounds once, to the double
                    // nearest to it. Scaling the mantissa by a power of ten could round twice and
                    // land on a neighbour whose shortest form is some 17 digits long. The text has
                    // no decimal point, so the locale's separator plays no part.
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
    // Signs, the point and the exponent are skipped and the zeros at both ends cut, so that
    // different layouts of one number compare equal. "0.00120" collects "000120", the first
    // nonzero digit is at 3 and the last at 4, which leaves "12"; "1.2e-03" gives "12" too. The
    // sign and the magnitude are therefore not part of the comparison.
    std::string digits;
    for (const char* p = text; p < end && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') digits += *p;
    const size_t first = digits.find_first_not_of('0');
    // A text of zeros has no nonzero digit to start from, so zero is answered as a single "0".
    if (first == std::string::npos) return "0";
    return digits.substr(first, digits.find_last_not_of('0') - first + 1);
}

// Every value's digits are the same on both sides; answers the count that differ.
int CheckDigits() {
    // Runs over the same vector the timed cases use, so what is compared here is exactly what is
    // timed later.
    int differ = 0;
    char ours[kBufferSize], anchor[kBufferSize];
    for (double d : MixedDoubles()) {
        char* end = JS_NumberToText(ours, d, 0, kBufferSize);
        // The exponent form: the fixed form of a large integer shows all its digits,
        // not the shortest ones.
        const std::to_chars_result r = std::to_chars(anchor, anchor + kBufferSize, d, std::chars_format::scientific);
        // A null end counts as a difference and is tested first, because Digits needs a valid end
        // to stop at.
        if (end == nullptr || Digits(ours, end) != Digits(anchor, r.ptr)) {
            // The count goes on for the whole list, but just the first five differences are
            // printed, so a systematic one does not flood the terminal.
            if (differ++ < 5)
                std::fprintf(stderr, "digits differ: %s against %.*s\n", ours, static_cast<int>(r.ptr - anchor),
                             anchor);
        }
    }
    return differ;
}

// Shared by both number-text cases, so they pay the same cost for the memory they write. Value i
// goes to buffer i % 4096: value 4,096 overwrites the text of value 0.
char g_buffers[kBuffers][kBufferSize];

// One iteration converts the whole list, which is why the case is registered with a single
// iteration. Fetching the list before the loop keeps it out of the time.
void BM_NumberText(benchmark::State& state) {
    const std::vector<double>& values = MixedDoubles();
    for (auto _ : state) {
        for (int i = 0; i < kValues; ++i) {
            char* end = JS_NumberToText(g_buffers[i % kBuffers], values[i], 0, kBufferSize);
            benchmark::DoNotOptimize(end);
        }
        // Makes the compiler treat the buffers as read by someone, so the texts written to them
        // cannot be dropped as dead stores.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

void BM_NumberTextAnchor(benchmark::State& state) {
    const std::vector<double>& values = MixedDoubles();
    for (auto _ : state) {
        for (int i = 0; i < kValues; ++i) {
            char* buffer = g_buffers[i % kBuffers];
            // std::to_chars writes no terminator. The capacity is given one byte short so that the
            // zero written next stays inside the buffer even if the text filled it. Without a
            // format argument it picks the shorter of the fixed and exponent forms.
            const std::to_chars_result r = std::to_chars(buffer, buffer + kBufferSize - 1, values[i]);
            *r.ptr = '\0';
            benchmark::DoNotOptimize(r.ptr);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

// Built once with a fixed seed, so both converters and SameUnits see identical bytes. No word
// holds a zero byte, which matters because our side gets the text as a C string.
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
        // Whole words are added until the size reaches 2^20 bytes, so no sequence is cut in the
        // middle. The longest word has 13 bytes, so the text runs at most 12 bytes over.
        std::mt19937 random(16);
        while (out.size() < kTextBytes) out += words[random() % (sizeof words / sizeof words[0])];
        return out;
    }();
    return text;
}

void BM_Utf16(benchmark::State& state) {
    const std::string& text = MixedText();
    for (auto _ : state) {
        // The string lives for one pass of the loop body, so the time takes in its construction
        // from the C string and its destruction.
        C_UTF16String copy(text.c_str());
        benchmark::DoNotOptimize(copy.units);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

#ifdef VELMOR_BENCH_ICU
void BM_Utf16Anchor(benchmark::State& state) {
    const std::string& text = MixedText();
    // A UTF-8 sequence never yields more UTF-16 units than it has bytes (four bytes give two
    // units), so the byte count plus one is enough room for the units and a terminator.
    std::vector<UChar> units(text.size() + 1);
    for (auto _ : state) {
        int32_t length = 0;
        // Set anew in each round, because ICU functions return at once when they are handed an
        // error code that already holds a failure.
        UErrorCode error = U_ZERO_ERROR;
        u_strFromUTF8(units.data(), static_cast<int32_t>(units.size()), &length, text.data(),
                      static_cast<int32_t>(text.size()), &error);
        benchmark::DoNotOptimize(length);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

// Converts the same text both ways outside the timing. The lengths are compared before memcmp, so
// it reads no further than both arrays reach; the factor 2 is the size of a unit in bytes.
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
// Equal to the number of properties on the 8-property object at the top of the chain, so each name
// put on the leaf also exists three prototypes up.
constexpr int kInheritedNames = 8;

// 7919 shares no factor with 1000, so the remainders of the 64 multiples are distinct and no name
// repeats. The order is scattered: prop0, prop919, prop838, prop757 and so on. The 8-property
// shapes take the first eight names, and both engines use the same list.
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
        // The global prototype object is put in place before the shapes are made, and its own
        // prototype is set to null, so a lookup that climbs to it ends there.
        JS.ObjectPrototype = JS_MakeObject();
        JS.ObjectPrototype->SetNull("[[Prototype]]", 0);
        const int counts[2] = {8, 64};
        for (int k = 0; k < 2; ++k) {
            owner[k] = JS_MakeObject();
            // Property i holds the number i, as on Duktape's side, so the sums read by BM_Get and
            // BM_GetDuk are over the same values.
            for (int i = 0; i < counts[k]; ++i) {
                const ScriptValue v = ScriptValue::Real(i);
                JS_Object_Put(owner[k], &v, PropertyNames()[i].c_str(), false);
            }
        }
        // Grows the chain downwards from the 8-property object: each new object takes the one
        // before as its prototype, and the last one made stays in leaf. After three rounds a
        // lookup from leaf misses on three empty objects and finds the name on the fourth.
        ZQObjectBase* below = owner[0];
        for (int i = 0; i < kChainDepth; ++i) {
            leaf = JS_MakeObject();
            leaf->SetObject("[[Prototype]]", below, 0);
            below = leaf;
        }
    }
};
// The shapes are made on the first call and shared by the get and put cases, so a case has to
// leave them as it found them. The callers fetch them before their timed loop, which keeps the
// building out of the time.
OurShapes& Ours() {
    static OurShapes shapes;
    return shapes;
}

// The objects stay on the Duktape value stack, and owner and leaf are their indexes from the
// bottom: 0 and 1 for the owners, then 2, 3 and 4 for the chain, with leaf ending at 4. The
// indexes hold as long as code using this context pops exactly what it pushes.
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
            // duk_set_prototype takes the prototype from the top of the stack and pops it, so a
            // copy is pushed and the original keeps its index.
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
    // The chain case asks for the eight names of the object at its top; the leaf itself has none
    // of them.
    const int count = shape == 1 ? 64 : 8;
    const std::vector<std::string>& names = PropertyNames();
    // The values read are added up and the sum handed to DoNotOptimize, so the lookups have a
    // result that is used.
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
            // The lookup pushes its value. Popping it keeps the stack at one depth over millions
            // of rounds and leaves the shared indexes valid.
            duk_pop(ctx);
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * count);
}

// The own-property shapes get the number they already hold, so this times overwriting and leaves
// the objects unchanged for other cases.
void BM_Put(benchmark::State& state, int shape) {
    const std::vector<std::string>& names = PropertyNames();
    if (shape == 2) {
        ZQObjectBase* leaf = Ours().leaf;
        for (auto _ : state) {
            for (int i = 0; i < kInheritedNames; ++i) {
                const ScriptValue v = ScriptValue::Real(i);
                JS_Object_Put(leaf, &v, names[i].c_str(), false);
            }
            // The names are taken off the leaf again so that the next round starts from an empty
            // leaf. Without this, later rounds would overwrite own properties instead of adding
            // names that are inherited, and BM_Get would find them on the leaf without climbing.
            // The item count covers the puts alone, though the time includes the deletes.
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
                // The put pops the number pushed before it and the delete below pushes nothing, so
                // the stack is level after each round.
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

// Indexed by the shape number that BM_Get and BM_Put take. The texts become part of the benchmark
// names, which the pairs in main repeat letter by letter.
const char* const kShapeNames[3] = {"own8", "own64", "chain3"};

void RegisterPropertyBenchmarks() {
    for (int shape = 0; shape < 3; ++shape) {
        // Each name is a format with one %s for the shape: shape 2 turns "get-%s/script" into
        // "get-chain3/script". Three shapes by four functions give twelve cases.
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
            // The function pointer and the shape are captured by value, because the lambda runs
            // after this function has returned and its table and loop variables are gone.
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

// Whole numbers from 0 to 999,999, drawn once with a fixed seed, so both sorts start from the same
// order. With the text comparator 10 comes before 9, so the result is not in numeric order.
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
        // Calls the length setter with the single argument 0, so each round writes into an emptied
        // array. Without it, rounds after the first would overwrite existing elements instead of
        // growing the array.
        JS_ArrayLengthSet(ignored, Variable_InstanceOf(array.obj), nullptr, 1, &zero);
        for (int i = 0; i < kElements; ++i) {
            // The index is passed as a script value holding a real, so the time includes turning
            // it into an element position.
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
    // A round counts as two million items, one for each write and one for each read.
    state.SetItemsProcessed(state.iterations() * 2 * kElements);
}

void BM_ArrayIndexDuk(benchmark::State& state) {
    duk_context* ctx = duk_create_heap_default();
    const duk_idx_t array = duk_push_array(ctx);
    double sum = 0;
    for (auto _ : state) {
        // Empties the array through its length, the counterpart of the length setter on our side.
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
        // The sort works in place, so the unsorted numbers are copied in again before each one;
        // otherwise later rounds would sort a sorted array. The copy is inside the timed loop, as
        // is the filling of the array in BM_SortDuk.
        for (size_t i = 0; i < numbers.size(); ++i) elements[i] = ScriptValue::Real(numbers[i]);
        // Both bounds are inclusive, hence kSortCount - 1 as the last index.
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
        // duk_call_method wants the function and then its this value on the stack. The stack goes
        // from the array, to array, sort, array, and after the call to array, result; popping two
        // leaves it empty for the next round.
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
        // The enumerable flag is what the iterator below filters on; a property set without it
        // would not be listed.
        object->SetReal(name, i, PROP_ENUMERABLE | PROP_CONFIGURABLE | PROP_WRITABLE);
    }
    size_t listed = 0;
    for (auto _ : state) {
        ForInIterator it(object, PROP_ENUMERABLE);
        // Makes the walk go on into the prototypes as a script's for-in does, and as duk_enum does
        // with flags 0.
        it.walkPrototypes = true;
        ScriptValue key = ScriptValue::Undefined();
        while (it.Next(&key)) ++listed;
        // One key variable serves the whole walk, and what it holds at the end is released once a
        // round, inside the time.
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
        // With its last argument 0 duk_next pushes the key alone. It has to be popped before the
        // next call, since -1 must name the enumerator again. At the end nothing is pushed, so the
        // pop after the loop removes the enumerator.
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
        // Keys and values alternate, and the value is the size of the list once its key is in: 1
        // for a, 3 for b, up to 15 for h. These are the numbers written in Duktape's literal.
        pairs.push_back(ScriptValue::Real(static_cast<double>(pairs.size())));
    }
    for (auto _ : state) {
        ScriptValue result = ScriptValue::Undefined();
        JS_EntryNewObject(result, nullptr, nullptr, static_cast<int32_t>(pairs.size()), pairs.data());
        // The object is freed in the round that made it, so the time covers making and releasing
        // it, as duk_pop does on the other side by dropping the last reference.
        ZQObjectBase::Free(result.obj);
    }
    // The key strings are used again by each round's call, so they are released after the last
    // one.
    for (ScriptValue& v : pairs) ScriptValue_Free(&v);
    state.SetItemsProcessed(state.iterations());
}

void BM_ObjectLiteralDuk(benchmark::State& state) {
    duk_context* ctx = duk_create_heap_default();
    duk_eval_string(ctx, "(function () { return {a: 1, b: 3, c: 5, d: 7, e: 9, f: 11, g: 13, h: 15}; })");
    for (auto _ : state) {
        // duk_call consumes the function it calls. Calling a copy keeps the compiled function at
        // the bottom of the stack for the next round, so compiling is not timed.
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

// One pass is already 10^7 conversions, so the iteration count is fixed at one here and for the
// anchor instead of being searched for by the library.
BENCHMARK(BM_NumberText)->Name("number-text/script")->Iterations(1)->Apply(bench::Repeated);
BENCHMARK(BM_NumberTextAnchor)->Name("number-text/to_chars")->Iterations(1)->Apply(bench::Repeated);
BENCHMARK(BM_Utf16)->Name("utf16/script")->Apply(bench::Repeated);
#ifdef VELMOR_BENCH_ICU
BENCHMARK(BM_Utf16Anchor)->Name("utf16/icu")->Apply(bench::Repeated);
#endif

}  // namespace

// The string, object-key, property definition and date cases (bench_script_strings.cpp).
void RegisterStringBenchmarks();

int main(int argc, char** argv) {
    // A difference is printed but does not stop the run, so these lines have to be read together
    // with the ratios.
    const int differ = CheckDigits();
    std::printf("number-text digits: %d of %d values differ from std::to_chars\n", differ, kValues);
#ifdef VELMOR_BENCH_ICU
    std::printf("utf16 units: %s ICU's\n", SameUnits() ? "the same as" : "DIFFERENT from");
#endif
    // The cases made by macros are registered before main starts; these have to be added before
    // RunWithRatios, which runs what is registered.
    RegisterPropertyBenchmarks();
    RegisterStringBenchmarks();
    // Each entry names our case first, then its anchor, so a ratio above 1 means ours is slower.
    // The names must match the registered ones exactly: renaming a case above means changing it
    // here too.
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
