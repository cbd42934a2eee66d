// The Array store methods against Duktape on random arrays of numbers, number-like
// texts and undefined: indexOf, lastIndexOf, unshift and the default sort. Starts
// are not negative (ours finds nothing from a negative start, where the language
// counts back from the end).
#include <duktape.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/registry/variable_access.h"
#include "core/value/js_to_number.h"
#include "core/value/object_base.h"
#include "core/vm/vm.h"
#include "script/js_array.h"
#include "script/js_convert.h"
#include "script/js_object.h"

namespace {

// One element: a number (kind 0), a text (1) or undefined (2).
struct Element {
    // Kind also decides whether value counts: Source and Value both ignore it for undefined,
    // though Random still draws one.
    int kind;
    int value;
};

// Writes the element as a JavaScript literal for Duktape's side. Kind 1 with value 7 becomes '7'
// in quotes, so it stays distinct from the number 7 under the strict comparison of indexOf. Value
// has to build the same element for our side.
std::string Source(const Element& e) {
    if (e.kind == 0) return std::to_string(e.value);
    if (e.kind == 1) return "'" + std::to_string(e.value) + "'";
    return "undefined";
}

// Kind 2 falls through both tests and stays undefined. The callers release the result with
// ScriptValue_Free, since kind 1 gives it a text.
ScriptValue Value(const Element& e) {
    ScriptValue v = ScriptValue::Undefined();
    if (e.kind == 0) v = ScriptValue::Real(e.value);
    if (e.kind == 1) ScriptValue_SetString(&v, std::to_string(e.value).c_str());
    return v;
}

// The elements joined with "," as join does (undefined as an empty text).
std::string Joined(ZQObjectBase* store) {
    std::string text;
    // A slot that is neither number nor text adds only its comma, so 3, undefined, '4' gives
    // "3,,4". The cast to int drops the fraction digits std::to_string would write for a double;
    // the elements are whole numbers from 0 to 11.
    for (int32_t i = 0; i < store->slotCount; ++i) {
        if (i > 0) text += ",";
        const ScriptValue& v = store->slots[i];
        if (v.Kind() == KIND_REAL) text += std::to_string(static_cast<int>(v.real));
        if (v.Kind() == KIND_STRING) text += ScriptValue_GetString(&v);
    }
    return text;
}

class DuktapeArrayOracle : public testing::Test {
protected:
    void SetUp() override {
        ctx_ = duk_create_heap_default();
        // The hook and the prototype are globals rather than members of the fixture, so TearDown
        // has to reset them or they would carry over into the next test.
        JS_SetToPrimitiveHook(&JS_ToPrimitiveNumberHook);
        JS.ObjectPrototype = JS_MakeObject();
        // A null prototype ends the chain at this object.
        JS.ObjectPrototype->SetNull("[[Prototype]]", 0);
    }
    void TearDown() override {
        duk_destroy_heap(ctx_);
        JS_SetToPrimitiveHook(nullptr);
        JS.ObjectPrototype = nullptr;
        ScriptException_Clear();
    }
    // Duktape's answer to `expression` over `a` as a text.
    std::string Duk(const std::vector<Element>& elements, const std::string& expression) {
        // The array literal sits inside a function that runs once, so every call starts from a
        // fresh `a`. An unshift or sort in one expression can't affect the next one. String() is
        // needed because duk_get_string gives null for a value that is not a string.
        std::string source = "(function () { var a = [";
        for (size_t i = 0; i < elements.size(); ++i) source += (i > 0 ? "," : "") + Source(elements[i]);
        source += "]; return String(" + expression + "); })()";
        duk_eval_string(ctx_, source.c_str());
        // The text is copied before the pop, because the pointer belongs to the value on Duktape's
        // stack.
        std::string text = duk_get_string(ctx_, -1);
        duk_pop(ctx_);
        return text;
    }
    static ScriptValue Array(const std::vector<Element>& elements) {
        ScriptValue array = ScriptValue::Undefined();
        JS_NewArrayObject(array, nullptr, nullptr, 0, nullptr);
        for (size_t i = 0; i < elements.size(); ++i) {
            ScriptValue v = Value(elements[i]);
            JS_ArrayPutIndex(JS_ArrayStore(array.obj), static_cast<int64_t>(i), &v);
            ScriptValue_Free(&v);
        }
        return array;
    }
    static std::vector<Element> Random(std::mt19937& random, int length) {
        std::vector<Element> out;
        // Kind and value are drawn in that order, as a braced list is evaluated left to right, so
        // a seed gives the same arrays on each run. Twelve values make repeats likely, and 10 and
        // 11 tell text order from number order: the default sort puts 10 before 2.
        for (int i = 0; i < length; ++i)
            out.push_back({static_cast<int>(random() % 3), static_cast<int>(random() % 12)});
        return out;
    }
    duk_context* ctx_ = nullptr;
};

TEST_F(DuktapeArrayOracle, IndexOfAndLastIndexOfAgree) {
    std::mt19937 random(11);
    for (int round = 0; round < 300; ++round) {
        const std::vector<Element> elements = Random(random, static_cast<int>(random() % 10));
        const Element search{static_cast<int>(random() % 3), static_cast<int>(random() % 12)};
        // Starts run from 0 to 12 while the array has at most 9 elements, so starts at and past
        // the end are tried too.
        const int start = static_cast<int>(random() % 13);
        ScriptValue array = Array(elements);
        CInstance* self = Variable_InstanceOf(array.obj);
        // One array serves all four calls, since searching does not change it.
        for (int withStart = 0; withStart < 2; ++withStart) {
            for (int last = 0; last < 2; ++last) {
                // Both arguments are filled in each time; the count 1 + withStart decides whether
                // the method is told of the start.
                ScriptValue args[2] = {Value(search), ScriptValue::Real(start)};
                ScriptValue result = ScriptValue::Undefined();
                (last ? JS_Array_Prototype_lastIndexOf : JS_Array_Prototype_indexOf)(result, self, nullptr,
                                                                                     1 + withStart, args);
                // With a start of 4 and the text 7 this reads a.lastIndexOf('7', 4).
                const std::string call = std::string(last ? "a.lastIndexOf(" : "a.indexOf(") + Source(search) +
                                         (withStart ? ", " + std::to_string(start) : "") + ")";
                EXPECT_EQ(std::to_string(static_cast<int>(result.real)), Duk(elements, call)) << call;
                // Only the searched value can hold a text; the start is a plain number with
                // nothing to release.
                ScriptValue_Free(&args[0]);
            }
        }
    }
}

TEST_F(DuktapeArrayOracle, UnshiftAndTheDefaultSortAgree) {
    std::mt19937 random(12);
    for (int round = 0; round < 200; ++round) {
        const std::vector<Element> elements = Random(random, static_cast<int>(random() % 30));
        // With no items the call is a.unshift(), which must leave the array alone and still return
        // its length.
        const std::vector<Element> items = Random(random, static_cast<int>(random() % 3));
        ScriptValue array = Array(elements);
        std::vector<ScriptValue> args;
        std::string call = "a.unshift(";
        for (size_t i = 0; i < items.size(); ++i) {
            args.push_back(Value(items[i]));
            call += (i > 0 ? "," : "") + Source(items[i]);
        }
        call += ")";
        ScriptValue result = ScriptValue::Undefined();
        JS_Array_Prototype_unshift(result, Variable_InstanceOf(array.obj), nullptr, static_cast<int32_t>(args.size()),
                                   args.data());
        EXPECT_EQ(std::to_string(static_cast<int>(result.real)), Duk(elements, call));
        // The first comparison took the returned length. Here the comma operator runs unshift on
        // another fresh array and then gives its joined elements, while our array has been changed
        // just once.
        EXPECT_EQ(Joined(JS_ArrayStore(array.obj)), Duk(elements, "(" + call + ", a.join(','))"));
        for (ScriptValue& v : args) ScriptValue_Free(&v);

        // Sorting starts from a new array of the original elements, because the first one now has
        // the unshifted items.
        ScriptValue sorted = Array(elements);
        ZQObjectBase* store = JS_ArrayStore(sorted.obj);
        // Both bounds are inclusive, so an empty array passes 0 and -1. A number and a text with
        // the same digits are equal to the default comparison and also join alike, so their order
        // among themselves can't make the texts differ.
        ASSERT_EQ(JS_QuickSort(store->slots, 0, store->slotCount - 1, nullptr, &JS_SortCompareDefault), 0);
        EXPECT_EQ(Joined(store), Duk(elements, "a.sort().join(',')"));
    }
}

}  // namespace
