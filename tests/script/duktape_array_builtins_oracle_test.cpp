// Array.prototype's methods against Duktape on random arrays without holes (small
// integers and number-like texts, now and then a text that is not a number): each
// call's result and the array afterwards, both as text. The callbacks are native
// routines on our side and the same functions written in script on Duktape's.
#include <duktape.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/registry/variable_access.h"
#include "core/registry/variable_registry.h"
#include "core/value/js_to_number.h"
#include "core/value/object_base.h"
#include "core/vm/vm.h"
#include "js_test_values.h"
#include "script/js_array.h"
#include "script/js_call.h"
#include "script/js_convert.h"
#include "script/js_global.h"
#include "script/js_object.h"

namespace {
namespace array_builtins_oracle {

using jstest::ObjectValue;

// One element: a number (kind 0), a number-like text (1) or a text "ab" (2).
struct Element {
    int kind;
    // Written as decimal digits for kinds 0 and 1; kind 2 ignores it.
    int value;
};

// Gives the element as a script literal for Duktape. It must stay in step with Value, which builds
// the same element for our side: kind 1 with value 7 is '7' here and the string "7" there. The
// texts are digits or ab, so the quotes need no escaping.
std::string Source(const Element& e) {
    if (e.kind == 0) return std::to_string(e.value);
    if (e.kind == 1) return "'" + std::to_string(e.value) + "'";
    return "'ab'";
}

// The caller owns the returned value and has to free it, since kinds 1 and 2 hold a string.
ScriptValue Value(const Element& e) {
    ScriptValue v = ScriptValue::Undefined();
    if (e.kind == 0) v = ScriptValue::Real(e.value);
    if (e.kind == 1) ScriptValue_SetString(&v, std::to_string(e.value).c_str());
    if (e.kind == 2) ScriptValue_SetString(&v, "ab");
    return v;
}

// x > 2, x * 2 and a + b as script evaluates them.
void GreaterThanTwo(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    ScriptValue_Free(&result);
    result = ScriptValue::Bool(JS_ToNumberValue(&args[0]) > 2);
}
void Double(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    ScriptValue_SetReal(&result, JS_ToNumberValue(&args[0]) * 2);
}
// Joins as text once either side is a string and adds as numbers otherwise, so 1 and '2' give "12"
// while 1 and 2 give 3. The order of the operands matters: reduceRight over [1, 2] starting from
// 'x' gives "x21". Only numbers and strings arrive here, so objects need no handling.
void Add(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    if (args[0].Kind() == KIND_STRING || args[1].Kind() == KIND_STRING) {
        ScriptValue a = ScriptValue::Undefined(), b = ScriptValue::Undefined();
        JS_ToString(&a, &args[0]);
        JS_ToString(&b, &args[1]);
        // Both texts are copied into a std::string before a and b are freed, because the pointers
        // belong to those values.
        const std::string text = std::string(ScriptValue_GetString(&a)) + ScriptValue_GetString(&b);
        ScriptValue_Free(&a);
        ScriptValue_Free(&b);
        ScriptValue_SetString(&result, text.c_str());
        return;
    }
    ScriptValue_SetReal(&result, JS_ToNumberValue(&args[0]) + JS_ToNumberValue(&args[1]));
}

// A value as script's String() gives it (an Array through its join).
std::string Text(const ScriptValue& v) {
    ScriptValue text = ScriptValue::Undefined();
    if (v.Kind() == KIND_OBJECT && v.obj != nullptr && JS_HasClass(v.obj, "Array")) {
        ScriptValue join;
        // join is looked up on the array and called with it as the receiver, so the method under
        // test also produces the text of every other row. An error in join can therefore make many
        // rows fail at once.
        JS_Object_Get(v.obj, &join, "join");
        JS_Call(v.obj, &text, join.obj, 0, nullptr);
    } else {
        JS_ToString(&text, &v);
    }
    // A std::string must not be built from a null pointer, so a value without text gets a marker
    // instead.
    const char* t = ScriptValue_GetString(&text);
    std::string out = t != nullptr ? t : "(no text)";
    ScriptValue_Free(&text);
    return out;
}

class DuktapeArrayBuiltinsOracle : public testing::Test {
protected:
    void SetUp() override {
        ctx_ = duk_create_heap_default();
        // These become globals of the Duktape heap, so every later evaluation in the same context
        // can name them. They are the counterparts of GreaterThanTwo, Double and Add, and each
        // pair must compute the same thing.
        duk_eval_string_noresult(ctx_,
                                 "function gt2(x) { return x > 2; } function dbl(x) { return x * 2; }"
                                 "function add(a, b) { return a + b; }");
        Variable_SetNewFormat(true);
        Variable_SizeNameTables(0, 0);
        JS_SetToPrimitiveHook(&JS_ToPrimitiveNumberHook);
        JS.ObjectPrototype = JS_MakeObject();
        // The object prototype ends every prototype chain, so its own prototype is null and a
        // lookup that finds nothing stops there.
        JS.ObjectPrototype->SetNull("[[Prototype]]", 0);
        JS.FunctionPrototype = JS_MakeObject();
        Variable.GlobalObject = ZQObjectBase::Alloc(0, KIND_UNSET);
        // Runs last, once both base prototypes and the global object are in place.
        JS_Init();
    }
    void TearDown() override {
        duk_destroy_heap(ctx_);
        ScriptException_Clear();
        Variable.GlobalObject = nullptr;
        JS_ForgetBuiltIns();  // every prototype JS_Init made, not only Array's
        JS_SetToPrimitiveHook(nullptr);
        Variable_FreeNameTables();
        Variable_SetNewFormat(false);
    }
    // Duktape's "result|array" for `call` on `a`.
    std::string Duk(const std::vector<Element>& elements, const std::string& call) {
        // The call is a statement of its own before the return, so the joined array shows its
        // state after the call. For [3, '4'] and a.pop() the answer is "4|3".
        std::string source = "(function () { var a = [";
        for (size_t i = 0; i < elements.size(); ++i) source += (i > 0 ? "," : "") + Source(elements[i]);
        source += "]; var r = " + call + "; return String(r) + '|' + a.join(); })()";
        duk_eval_string(ctx_, source.c_str());
        // The pointer belongs to the value on Duktape's stack, so the text is copied before the
        // pop.
        std::string text = duk_get_string(ctx_, -1);
        duk_pop(ctx_);
        return text;
    }
    // Ours: the method called on a new Array of the elements.
    static std::string Ours(const std::vector<Element>& elements, const char* method, std::vector<ScriptValue> args) {
        ScriptValue array = ScriptValue::Undefined();
        JS_NewArrayObject(array, nullptr, nullptr, 0, nullptr);
        for (size_t i = 0; i < elements.size(); ++i) {
            ScriptValue v = Value(elements[i]);
            JS_ArrayPutIndex(JS_ArrayStore(array.obj), static_cast<int64_t>(i), &v);
            ScriptValue_Free(&v);
        }
        ScriptValue function;
        JS_Object_Get(array.obj, &function, method);
        ScriptValue result = ScriptValue::Undefined();
        JS_Call(array.obj, &result, function.obj, static_cast<int32_t>(args.size()), args.data());
        // The method has already run, so both texts show the state afterwards, as on Duktape's
        // side. reverse returns the array itself, so [1, 2] gives "2,1|2,1". An exception gives a
        // text that no Duktape answer equals, so it fails the comparison.
        std::string text = VMRun.ScriptException.pending ? "(exception)" : Text(result) + "|" + Text(array);
        ScriptValue_Free(&result);
        // Cleared only after the flag has been read above, so that an exception in one row is not
        // taken for one in the next.
        ScriptException_Clear();
        return text;
    }
    duk_context* ctx_ = nullptr;
};

TEST_F(DuktapeArrayBuiltinsOracle, MethodsAgreeOnArraysWithoutHoles) {
    const ScriptValue gt2 = ObjectValue(JS_MakeCppFunction(&GreaterThanTwo, 1, false));
    const ScriptValue dbl = ObjectValue(JS_MakeCppFunction(&Double, 1, false));
    const ScriptValue add = ObjectValue(JS_MakeCppFunction(&Add, 2, false));
    ScriptValue x = ScriptValue::Undefined(), dash = ScriptValue::Undefined();
    ScriptValue_SetString(&x, "x");
    ScriptValue_SetString(&dash, "-");
    const auto R = [](double d) { return ScriptValue::Real(d); };
    // duk and method with args are two spellings of one call and must be changed together.
    // needsElements marks a call that throws a TypeError on an empty array.
    struct Row {
        const char* duk;
        const char* method;
        std::vector<ScriptValue> args;
        bool needsElements;
    };
    // The indexes cover negative, reversed and oversized ranges. On [1, 2, 3], splice(-1, 0, 7)
    // removes nothing and gives "|1,2,7,3", while splice(2, 9) can take only the last element and
    // gives "3|1,2".
    const std::vector<Row> rows = {
        {"a.join()", "join", {}, false},
        {"a.join('-')", "join", {dash}, false},
        {"a.slice(1)", "slice", {R(1)}, false},
        {"a.slice(-2)", "slice", {R(-2)}, false},
        {"a.slice(1, -1)", "slice", {R(1), R(-1)}, false},
        {"a.slice(2, 1)", "slice", {R(2), R(1)}, false},
        {"a.splice(1, 2)", "splice", {R(1), R(2)}, false},
        {"a.splice(0, 1, 'x', 'x')", "splice", {R(0), R(1), x, x}, false},
        {"a.splice(-1, 0, 7)", "splice", {R(-1), R(0), R(7)}, false},
        {"a.splice(2, 9)", "splice", {R(2), R(9)}, false},
        {"a.splice(1, 3, 7)", "splice", {R(1), R(3), R(7)}, false},
        {"a.push(5, 6)", "push", {R(5), R(6)}, false},
        {"a.push()", "push", {}, false},
        {"a.pop()", "pop", {}, false},
        {"a.shift()", "shift", {}, false},
        {"a.reverse()", "reverse", {}, false},
        {"a.every(gt2)", "every", {gt2}, false},
        {"a.some(gt2)", "some", {gt2}, false},
        {"a.map(dbl)", "map", {dbl}, false},
        {"a.filter(gt2)", "filter", {gt2}, false},
        {"a.reduce(add)", "reduce", {add}, true},
        {"a.reduce(add, 0)", "reduce", {add, R(0)}, false},
        {"a.reduceRight(add, 'x')", "reduceRight", {add, x}, false},
    };
    // The seed is fixed and the raw output is reduced with % instead of a library distribution, so
    // each run tests the same arrays and a failing round can be repeated.
    std::mt19937 random(21);
    for (int round = 0; round < 120; ++round) {
        // Lengths run from 0 to 8, so empty arrays and arrays shorter than the indexes in the rows
        // turn up as well.
        std::vector<Element> elements(random() % 9);
        for (Element& e : elements) {
            const int kind = static_cast<int>(random() % 10);
            // Out of ten draws, 0 to 5 give a number, 6 to 8 a number-like text and 9 the text ab.
            // Values run from 0 to 11, which puts some on each side of the callbacks' limit of 2.
            e = {kind < 6 ? 0 : (kind < 9 ? 1 : 2), static_cast<int>(random() % 12)};
        }
        for (const Row& row : rows) {
            // reduce without a starting value has nothing to return for an empty array and throws,
            // so that pairing is skipped.
            if (row.needsElements && elements.empty()) continue;
            // Both sides build a new array for each row, so a method that changes its array does
            // not affect the rows after it.
            EXPECT_EQ(Ours(elements, row.method, row.args), Duk(elements, row.duk)) << row.duk << " round " << round;
        }
    }
    // The rows use these strings as arguments in every round, so they are freed only after the
    // last one.
    ScriptValue_Free(&x);
    ScriptValue_Free(&dash);
}

}  // namespace array_builtins_oracle
}  // namespace
