// The Array constructor and Array.prototype, built by JS_Init and called as a
// script would: methods looked up on the this object and called through JS_Call.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/registry/variable_access.h"
#include "core/registry/variable_registry.h"
#include "core/value/js_to_number.h"
#include "core/value/object_base.h"
#include "core/vm/vm.h"
#include "js_test_values.h"
#include "script/builtins/array_prototype.h"
#include "script/js_array.h"
#include "script/js_call.h"
#include "script/js_convert.h"
#include "script/js_forin.h"
#include "script/js_global.h"
#include "script/js_object.h"
#include "support/error_capture.h"

namespace {

using jstest::ObjectValue;
using jstest::StringValue;
using jstest::Text;

// Each test starts from a freshly built script runtime, makes arrays through the constructor's
// [[Construct]] or as literals, runs a builtin on them, and checks its result, the slots left in
// the store and the pending exception. Callbacks log their calls in g_seen and may answer g_answer
// or cut g_cutArray short in mid-call; the fixture resets these globals before a test, and a test
// clears g_seen itself between its parts. Script exceptions are read and cleared by
// TakeErrorMessage, while fatal errors are read from an ErrorCapture made before the failing call.
// The unset value here stands for a hole, which is distinct from undefined.
const ScriptValue kMissing = ScriptValue::Unset();

// The pending exception's text (a thrown text, or an error object's "message"),
// cleared; "(none)" without one.
std::string TakeErrorMessage() {
    if (!VMRun.ScriptException.pending) return "(none)";
    ScriptValue thrown;
    // A bytewise copy takes no reference of its own, so the text is built while the exception is
    // still pending and the exception is cleared last.
    std::memcpy(&thrown, VMRun.ScriptException.thrown, sizeof thrown);
    std::string text;
    if (thrown.Kind() == KIND_OBJECT && thrown.obj != nullptr) {
        ScriptValue message;
        JS_Object_Get(thrown.obj, &message, "message");
        text = Text(message);
    } else if (thrown.Kind() == KIND_REAL) {
        // The cast drops the fraction, so the 99 that Throwing raises reads "real 99" and not
        // "real 99.000000".
        text = "real " + std::to_string(static_cast<int>(thrown.real));
    } else {
        text = Text(thrown);
    }
    // Clearing makes each check stand for the calls since the last one: a second TakeErrorMessage
    // in a row answers "(none)".
    ScriptException_Clear();
    return text;
}

// The calls a callback saw: its this object and its arguments.
struct Seen {
    // Null when the callback was called without a this object, and also when the callback does not
    // record one, as in Sum.
    ZQObjectBase* self;
    std::vector<ScriptValue> args;
};
// The size doubles as a call counter: Recording compares it with g_cutAtCall, and
// ShrinkingComparator takes an empty list to mean its first call. Clearing it restarts both.
std::vector<Seen> g_seen;
// What the recording callback answers, and an action it takes on the nth call.
ScriptValue g_answer = ScriptValue::Undefined();
// Counted from 1. The default of -1 matches no size of g_seen, so nothing is cut.
int g_cutAtCall = -1;
// The array to shorten, not owned here. Null turns the cut off in both callbacks that use it;
// Recording cuts to length 1, ShrinkingComparator to 0.
ZQObjectBase* g_cutArray = nullptr;

void Recording(ScriptValue& result, CInstance* self, CInstance*, int32_t argc, ScriptValue* args) {
    Seen seen{Variable_ObjectOf(self), {}};
    for (int32_t i = 0; i < argc; ++i) seen.args.push_back(args[i]);
    g_seen.push_back(seen);
    // Tested after the push, so the first call sees a size of 1.
    if (static_cast<int>(g_seen.size()) == g_cutAtCall && g_cutArray != nullptr) {
        const ScriptValue one = ScriptValue::Real(1);
        JS_Object_Put(g_cutArray, &one, "length", false);
    }
    // The previous result is released before it is replaced. The answer is handed out as a copy,
    // so g_answer can serve several calls and is freed just once, in TearDown.
    ScriptValue_Free(&result);
    ScriptValue_CopyNew(&result, &g_answer);
}
void Throwing(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue*) {
    // A plain number is thrown, not an error object, so a test can tell a callback's exception
    // that passed through ("real 99") from an error the builtin raised itself.
    const ScriptValue thrown = ScriptValue::Real(99);
    ScriptException_Throw(&thrown);
}
// Answers a new plain object: ToPrimitive fails.
void AnswersObject(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    ScriptValue_Free(&result);
    result = ObjectValue(JS_MakeObject());
}
// Sums its first two arguments as reals.
void Sum(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    // No this object is recorded. At least two arguments are needed, as args[0] and args[1] are
    // read without looking at argc; reduce and reduceRight pass four: accumulator, element, index
    // and array.
    g_seen.push_back({nullptr, std::vector<ScriptValue>(args, args + argc)});
    // The real fields are read with no conversion, so both arguments have to be numbers already.
    ScriptValue_SetReal(&result, args[0].real + args[1].real);
}
// Sets the array's length to 0 on its first call, then compares numbers.
void ShrinkingComparator(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    // The cut comes before the first answer, so the sort still has its comparisons to finish when
    // the array has already become empty.
    if (g_seen.empty() && g_cutArray != nullptr) {
        const ScriptValue zero = ScriptValue::Real(0);
        JS_Object_Put(g_cutArray, &zero, "length", false);
    }
    // The blank entry only marks that the first call is over, so the length is not set to 0 again.
    g_seen.push_back({});
    // Negative when the first argument is smaller, which gives ascending order: for 3 and 1 it
    // answers 2, so 1 goes first.
    ScriptValue_SetReal(&result, args[0].real - args[1].real);
}

ScriptValue Function(BuiltinFunction routine) { return ObjectValue(JS_MakeCppFunction(routine, 0, false)); }

// Gives each test its own prototypes, global object and builtins, plus static helpers that
// construct arrays, call methods on them and print their stores.
class ArrayBuiltinsTest : public testing::Test {
protected:
    // JS_Init comes after the object prototype, function prototype and global object are set,
    // because it builds on them: Array.prototype links to JS.ObjectPrototype, and the constructor
    // is found on the global object as "Array".
    void SetUp() override {
        Variable_SetNewFormat(true);
        Variable_SizeNameTables(0, 0);
        JS_SetToPrimitiveHook(&JS_ToPrimitiveNumberHook);
        JS.ObjectPrototype = JS_MakeObject();
        // A null prototype ends the chain, so a lookup that fails on this object has nowhere
        // further to go.
        JS.ObjectPrototype->SetNull("[[Prototype]]", 0);
        JS.FunctionPrototype = JS_MakeObject();
        Variable.GlobalObject = ZQObjectBase::Alloc(0, KIND_UNSET);
        JS_Init();
        // The tests share one process, so without these resets a test would see the calls and cuts
        // of the one before it.
        g_seen.clear();
        g_answer = ScriptValue::Undefined();
        g_cutAtCall = -1;
        g_cutArray = nullptr;
    }
    void TearDown() override {
        ScriptException_Clear();
        // g_answer may hold a text, such as the "L" of the toLocaleString test. SetUp overwrites
        // it by plain assignment, so it is released here.
        ScriptValue_Free(&g_answer);
        g_seen.clear();
        Variable.GlobalObject = nullptr;
        JS_ForgetBuiltIns();  // every prototype JS_Init made, not only Array's
        JS_SetToPrimitiveHook(nullptr);
        Variable_FreeNameTables();
        Variable_SetNewFormat(false);
    }

    // Looked up by name at each use, since the global object is new for each test. Null when
    // "Array" is not an object.
    static ZQObjectBase* Constructor() {
        ScriptValue c;
        JS_Object_Get(Variable.GlobalObject, &c, "Array");
        return c.Kind() == KIND_OBJECT ? c.obj : nullptr;
    }
    // `new Array(args...)` through the constructor's [[Construct]].
    static ScriptValue New(std::vector<ScriptValue> args) {
        ZQObjectBase* constructor = Constructor();
        const VariableNode* node = constructor->properties.FindByName("[[Construct]]");
        ScriptValue result = ScriptValue::Undefined();
        // The property holds the native routine as an untyped pointer, which is cast back to its
        // signature. The routine is called directly with the constructor as self; calling Array as
        // a function goes through JS_Call instead.
        reinterpret_cast<BuiltinFunction>(node->value.ptr)(result, Variable_InstanceOf(constructor), nullptr,
                                                           static_cast<int32_t>(args.size()), args.data());
        return result;
    }
    // An array literal: unset values are missing elements.
    static ScriptValue Literal(const std::vector<ScriptValue>& elements) {
        ScriptValue array = ScriptValue::Undefined();
        // Only the count is passed, with no values, so the array starts with that many slots and
        // the loop fills them. Literal({2}) therefore has one slot holding 2, whereas a
        // constructor given the single argument 2 makes two holes.
        JS_NewArrayObject(array, nullptr, nullptr, static_cast<int32_t>(elements.size()), nullptr);
        ZQObjectBase* store = JS_ArrayStore(array.obj);
        for (size_t i = 0; i < elements.size(); ++i) {
            // The slot gets its own copy, so a text made with StringValue is still the test's to
            // free, even after it has been used in several literals.
            ScriptValue_CopyNew(&store->slots[i], &elements[i]);
            // These are the attributes of an ordinary element. The for-in test asks its iterator
            // for enumerable properties, so the flag has to be set by hand here.
            store->slots[i].flags = PROP_ENUMERABLE | PROP_CONFIGURABLE | PROP_WRITABLE;
        }
        return array;
    }
    // this.name(args...) as a script calls it.
    static ScriptValue Call(const ScriptValue& self, const char* name, std::vector<ScriptValue> args = {}) {
        ScriptValue method;
        // The lookup starts at the object itself, so this finds Array.prototype's methods only
        // through the prototype chain; CallOn is for objects that lack that link.
        JS_Object_Get(self.obj, &method, name);
        // EXPECT and not ASSERT, because gtest's ASSERT macros work only in functions that return
        // void.
        EXPECT_TRUE(JS_IsCallable(&method)) << name;
        ScriptValue result = ScriptValue::Undefined();
        JS_Call(self.obj, &result, method.obj, static_cast<int32_t>(args.size()), args.data());
        return result;
    }
    // Array.prototype.name called on any object.
    static ScriptValue CallOn(ZQObjectBase* self, const char* name, std::vector<ScriptValue> args = {}) {
        ScriptValue method;
        // The method comes from Array.prototype and not from self, so self may be a plain object
        // or even null.
        JS_Object_Get(JS.ArrayPrototype, &method, name);
        ScriptValue result = ScriptValue::Undefined();
        JS_Call(self, &result, method.obj, static_cast<int32_t>(args.size()), args.data());
        return result;
    }
    // The store's elements: numbers as integers, texts quoted, "u" undefined, "-" missing.
    static std::string Elements(const ScriptValue& array) {
        // The slots are read directly and not through property lookups, which is what keeps a hole
        // ("-") apart from a stored undefined ("u"). An object without a store gives the same
        // empty text as an empty array.
        ZQObjectBase* store = JS_ArrayStore(array.obj);
        std::string text;
        for (int32_t i = 0; store != nullptr && i < store->slotCount; ++i) {
            const ScriptValue& v = store->slots[i];
            text += i > 0 ? "," : "";
            switch (v.Kind()) {
                case KIND_REAL:
                    text += std::to_string(static_cast<long long>(v.real));
                    break;
                case KIND_STRING:
                    // The quotes tell the text '3' from the number 3, a difference the concat test
                    // depends on.
                    text += "'" + Text(v) + "'";
                    break;
                case KIND_UNDEFINED:
                    text += "u";
                    break;
                case KIND_UNSET:
                    text += "-";
                    break;
                default:
                    text += "?";
                    break;
            }
        }
        return text;
    }
    static std::string Joined(const ScriptValue& array, std::vector<ScriptValue> args = {}) {
        ScriptValue r = Call(array, "join", std::move(args));
        // A result of another kind becomes a marker text, so the comparison in the test fails with
        // something readable.
        std::string text = r.Kind() == KIND_STRING ? Text(r) : "(not a string)";
        ScriptValue_Free(&r);
        return text;
    }
};

TEST_F(ArrayBuiltinsTest, PrototypeAndConstructorShape) {
    ZQObjectBase* proto = JS.ArrayPrototype;
    ASSERT_NE(proto, nullptr);
    EXPECT_STREQ(JS_GetClass(proto), "[[Array]]");
    EXPECT_EQ(JS_GetPrototype(proto), JS.ObjectPrototype);
    ScriptValue v;
    JS_Object_Get(proto, &v, "length");
    // The prototype has the class of an Array but neither a length nor a store, so it is not
    // itself an array; the isArray check below expects false for it.
    EXPECT_EQ(v.Kind(), KIND_UNSET);
    EXPECT_EQ(JS_ArrayStore(proto), nullptr);

    const std::vector<std::pair<std::string, int>> methods = {
        {"toString", 0}, {"toLocaleString", 0}, {"concat", 1},     {"join", 0}, {"pop", 0},     {"push", 1},
        {"reverse", 0},  {"shift", 0},          {"slice", 2},      {"sort", 1}, {"splice", 2},  {"unshift", 1},
        {"indexOf", 1},  {"lastIndexOf", 1},    {"every", 1},      {"some", 1}, {"forEach", 1}, {"map", 1},
        {"filter", 1},   {"reduce", 1},         {"reduceRight", 1}};
    for (const auto& [name, expectedLength] : methods) {
        JS_Object_Get(proto, &v, name.c_str());
        ASSERT_TRUE(JS_IsCallable(&v)) << name;
        // The methods are not enumerable, which keeps them out of for-in even when it walks the
        // prototypes.
        EXPECT_EQ(v.flags, PROP_CONFIGURABLE | PROP_WRITABLE) << name;
        ScriptValue length;
        JS_Object_Get(v.obj, &length, "length");
        EXPECT_EQ(length.real, expectedLength) << name;
    }

    ZQObjectBase* constructor = Constructor();
    ASSERT_NE(constructor, nullptr);
    JS_Object_Get(Variable.GlobalObject, &v, "Array");
    // The lookup brings the property's attributes along with its value. Zero means that it is not
    // writable, enumerable or configurable.
    EXPECT_EQ(v.flags, 0u);
    JS_Object_Get(proto, &v, "constructor");
    EXPECT_EQ(v.obj, constructor);
    EXPECT_EQ(v.flags, 0u);
    ASSERT_NE(constructor->Slot(0), nullptr);
    EXPECT_EQ(constructor->Slot(0)->obj, proto);
    EXPECT_NE(constructor->properties.FindByName("[[Construct]]"), nullptr);

    // isArray: Arrays only.
    JS_Object_Get(constructor, &v, "isArray");
    ScriptValue array = Literal({});
    ScriptValue object = ObjectValue(JS_MakeObject());
    ScriptValue prototypeValue = ObjectValue(proto);
    for (const auto& [arg, expected] : std::vector<std::pair<ScriptValue, bool>>{
             {array, true}, {object, false}, {prototypeValue, false}, {ScriptValue::Real(1), false}}) {
        ScriptValue r = ScriptValue::Undefined();
        // JS_Call takes a pointer to mutable arguments, and arg is const here.
        ScriptValue a = arg;
        JS_Call(constructor, &r, v.obj, 1, &a);
        EXPECT_EQ(r.Kind(), KIND_BOOL);
        EXPECT_EQ(r.real != 0, expected);
    }
}

TEST_F(ArrayBuiltinsTest, ConstructorLengthOrElements) {
    // A single argument is a length, even when it is a text such as "3". With none, or with two or
    // more, the arguments are the elements.
    EXPECT_EQ(Elements(New({ScriptValue::Real(3)})), "-,-,-");
    ScriptValue three = StringValue("3");
    EXPECT_EQ(Elements(New({three})), "-,-,-");
    ScriptValue_Free(&three);
    EXPECT_EQ(Elements(New({})), "");
    EXPECT_EQ(Elements(New({ScriptValue::Real(1), ScriptValue::Real(2)})), "1,2");
    ScriptValue a = New({ScriptValue::Real(1), ScriptValue::Undefined()});
    EXPECT_EQ(Elements(a), "1,u");
    EXPECT_EQ(JS_GetPrototype(a.obj), JS.ArrayPrototype);
    // Called as a function: the same.
    ScriptValue r = ScriptValue::Undefined();
    ScriptValue two = ScriptValue::Real(2);
    JS_Call(nullptr, &r, Constructor(), 1, &two);
    EXPECT_EQ(Elements(r), "-,-");

    // A length past what a store holds.
    r = New({ScriptValue::Real(4294967295.0)});
    EXPECT_EQ(TakeErrorMessage(), "Invalid array length");
    // An undefined length is the accessor's fatal error.
    ErrorCapture errors;
    New({ScriptValue::Undefined()});
    EXPECT_NE(errors.Take().find("expecting a Number (ZQGU32)"), std::string::npos);
}

TEST_F(ArrayBuiltinsTest, ForInListsElementsOfBothForms) {
    for (const ScriptValue& array :
         {New({ScriptValue::Real(1), ScriptValue::Real(2)}), Literal({ScriptValue::Real(1), ScriptValue::Real(2)})}) {
        ForInIterator it(array.obj, PROP_ENUMERABLE);
        // With the prototypes included, the exact list "0;1;" also shows that neither "length" nor
        // a method of Array.prototype is listed.
        it.walkPrototypes = true;
        ScriptValue key = ScriptValue::Undefined();
        std::string names;
        while (it.Next(&key)) names += Text(key) + ";";
        // Next reuses the same key on each step, so it is released once, after the loop.
        ScriptValue_Free(&key);
        EXPECT_EQ(names, "0;1;");
    }
}

TEST_F(ArrayBuiltinsTest, MissingElementsOfNewArray) {
    ScriptValue a = New({ScriptValue::Real(3)});
    ScriptValue f = Function(&Recording);
    Call(a, "forEach", {f});
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(Joined(a), "");
    ScriptValue mapped = Call(a, "map", {f});
    EXPECT_TRUE(g_seen.empty());
    // map calls nothing for a hole but keeps its place, so the result still has length 3.
    EXPECT_EQ(Elements(mapped), "-,-,-");
    ScriptValue length;
    JS_Object_GetValue(mapped.obj, &length, "length");
    EXPECT_EQ(length.real, 3);
}

TEST_F(ArrayBuiltinsTest, Join) {
    ScriptValue text = StringValue("x");
    // The expected texts fit one rule: a hole adds neither text nor separator, and a present
    // element is followed by the separator unless it sits at the last index. So 7,hole,hole gives
    // "7,", hole,hole,7 gives "7", and 1,hole,3 gives "1,3". Undefined and null are present but
    // add empty text, hence "1,,3".
    struct Case {
        std::vector<ScriptValue> elements;
        // With no argument the separator is ",". An undefined that is passed explicitly is
        // converted like any other value, which gives "1undefined2".
        std::vector<ScriptValue> args;
        const char* expected;
    } cases[] = {
        {{ScriptValue::Real(1), kMissing, ScriptValue::Real(3)}, {}, "1,3"},
        {{ScriptValue::Real(1), ScriptValue::Undefined(), ScriptValue::Real(3)}, {}, "1,,3"},
        {{ScriptValue::Real(1), ScriptValue::Null(), text}, {}, "1,,x"},
        {{ScriptValue::Real(1), ScriptValue::Real(2)}, {ScriptValue::Undefined()}, "1undefined2"},
        {{ScriptValue::Real(1), ScriptValue::Real(2.5)}, {text}, "1x2.5"},
        {{kMissing, kMissing, ScriptValue::Real(7)}, {}, "7"},
        {{ScriptValue::Real(7), kMissing, kMissing}, {}, "7,"},
        {{}, {}, ""},
    };
    for (Case& c : cases) {
        EXPECT_EQ(Joined(Literal(c.elements), c.args), c.expected);
        EXPECT_EQ(TakeErrorMessage(), "(none)");
    }
    // toString joins; toLocaleString joins with ",".
    ScriptValue a = Literal({ScriptValue::Real(1), ScriptValue::Real(2)});
    ScriptValue r = Call(a, "toString");
    EXPECT_EQ(Text(r), "1,2");
    ScriptValue_Free(&r);
    ScriptValue_Free(&text);

    // An element whose conversion fails raises join's own error; an exception
    // thrown by the element's toString passes through.
    ZQObjectBase* failing = JS_MakeObject();
    // Conversion to a primitive tries the other of toString and valueOf when the first answers an
    // object, so both have to answer one for it to fail.
    jstest::Method(failing, "toString", &AnswersObject);
    jstest::Method(failing, "valueOf", &AnswersObject);
    r = Call(Literal({ScriptValue::Real(1), ObjectValue(failing)}), "join");
    EXPECT_EQ(TakeErrorMessage(), "Array.join : toString on element caused exception");
    ZQObjectBase* throwing = JS_MakeObject();
    jstest::Method(throwing, "toString", &Throwing);
    r = Call(Literal({ScriptValue::Real(1), ObjectValue(throwing)}), "join");
    EXPECT_EQ(TakeErrorMessage(), "real 99");
    // With one element no separator would be written, yet the error shows that join converts it
    // all the same.
    r = Call(Literal({ScriptValue::Real(1)}), "join", {ObjectValue(failing)});
    EXPECT_EQ(TakeErrorMessage(), "Array.join : toString on seperator caused exception");
}

TEST_F(ArrayBuiltinsTest, ToLocaleStringCallsEachElements) {
    ZQObjectBase* element = JS_MakeObject();
    jstest::Method(element, "toLocaleString", &Recording);
    // Ownership passes to g_answer, so the test does not free this text; TearDown does.
    g_answer = StringValue("L");
    ScriptValue a = Literal({ObjectValue(element), ScriptValue::Null(), ObjectValue(element)});
    ScriptValue ignored = StringValue("ignored");
    ScriptValue r = Call(a, "toLocaleString", {ignored});
    ScriptValue_Free(&ignored);
    // The null adds empty text and gets no call, so three elements give two calls. The argument is
    // not used as the separator.
    EXPECT_EQ(Text(r), "L,,L");
    ScriptValue_Free(&r);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].self, element);
    // A primitive is wrapped: without a callable toLocaleString it adds nothing.
    r = Call(Literal({ScriptValue::Real(1), ScriptValue::Real(2)}), "toLocaleString");
    EXPECT_EQ(TakeErrorMessage(), "(none)");
    ScriptValue_Free(&r);
    ZQObjectBase* throwing = JS_MakeObject();
    jstest::Method(throwing, "toLocaleString", &Throwing);
    r = Call(Literal({ObjectValue(throwing)}), "toLocaleString");
    EXPECT_EQ(TakeErrorMessage(), "real 99");
}

TEST_F(ArrayBuiltinsTest, Concat) {
    ScriptValue inner = Literal({ScriptValue::Real(4), kMissing, ScriptValue::Real(5)});
    ScriptValue a = Literal({ScriptValue::Real(1), ScriptValue::Real(2)});
    ScriptValue r = Call(a, "concat", {ScriptValue::Real(3), inner});
    // The argument 3, not being an array, is added as the text '3', while the elements of an array
    // argument keep their kind. The hole between 4 and 5 is dropped, so the result has five
    // elements and not six.
    EXPECT_EQ(Elements(r), "1,2,'3',4,5");
    EXPECT_EQ(Elements(a), "1,2");
    // Holes of the this array close up too.
    r = Call(Literal({kMissing, ScriptValue::Real(1)}), "concat");
    EXPECT_EQ(Elements(r), "1");
    ZQObjectBase* failing = JS_MakeObject();
    jstest::Method(failing, "toString", &AnswersObject);
    jstest::Method(failing, "valueOf", &AnswersObject);
    r = Call(a, "concat", {ObjectValue(failing)});
    EXPECT_EQ(TakeErrorMessage(), "Array.concat : toString on element caused exception");
}

TEST_F(ArrayBuiltinsTest, PopPushShift) {
    ScriptValue a = Literal({ScriptValue::Real(1), ScriptValue::Real(2), ScriptValue::Real(3)});
    ScriptValue r = Call(a, "pop");
    EXPECT_EQ(r.real, 3);
    EXPECT_EQ(Elements(a), "1,2");
    r = Call(a, "push", {ScriptValue::Real(8), ScriptValue::Real(9)});
    EXPECT_EQ(r.Kind(), KIND_REAL);
    // push answers the new length: two elements left by pop plus the two added.
    EXPECT_EQ(r.real, 4);
    EXPECT_EQ(Elements(a), "1,2,8,9");
    r = Call(a, "shift");
    EXPECT_EQ(r.real, 1);
    EXPECT_EQ(Elements(a), "2,8,9");
    ScriptValue holes = Literal({ScriptValue::Real(1), kMissing, ScriptValue::Real(3)});
    // Shifting moves the hole from index 1 to index 0, where the 1 is deleted, and 3 moves to
    // index 1.
    Call(holes, "shift");
    EXPECT_EQ(Elements(holes), "u,3");  // a deleted element reads as undefined in the store

    // On an empty array: pop answers undefined, shift leaves the result alone.
    ScriptValue empty = Literal({});
    r = Call(empty, "pop");
    EXPECT_EQ(r.Kind(), KIND_UNDEFINED);
    r = Call(empty, "shift");
    // Call sets the result to undefined beforehand, so a shift that writes nothing is seen here as
    // undefined.
    EXPECT_EQ(r.Kind(), KIND_UNDEFINED);

    // Generic: on an array-like object, pop leaves a zero "length" unwritten and
    // shift writes it.
    ZQObjectBase* like = JS_MakeObject();
    // The length starts as a text so that its kind shows whether a method wrote it: it is still a
    // text after pop and a number after shift.
    ScriptValue zeroText = StringValue("0");
    JS_Object_Put(like, &zeroText, "length", false);
    CallOn(like, "pop");
    ScriptValue length;
    JS_Object_Get(like, &length, "length");
    EXPECT_EQ(length.Kind(), KIND_STRING);
    CallOn(like, "shift");
    JS_Object_Get(like, &length, "length");
    EXPECT_EQ(length.Kind(), KIND_REAL);
    EXPECT_EQ(length.real, 0);
    ScriptValue_Free(&zeroText);
    ScriptValue letter = StringValue("a");
    r = CallOn(like, "push", {letter});
    ScriptValue_Free(&letter);
    EXPECT_EQ(r.real, 1);
    // From here the variable named length also receives element "0".
    JS_Object_Get(like, &length, "0");
    EXPECT_EQ(Text(length), "a");
    r = CallOn(like, "pop");
    EXPECT_EQ(Text(r), "a");
    ScriptValue_Free(&r);
    JS_Object_Get(like, &length, "0");
    // pop removes the element it answers, so the property is gone and not merely undefined.
    EXPECT_EQ(length.Kind(), KIND_UNSET);

    // Without "length", the accessor's fatal error.
    ErrorCapture errors;
    CallOn(JS_MakeObject(), "pop");
    EXPECT_NE(errors.Take().find("expecting a Number (ZQGU32)"), std::string::npos);
}

TEST_F(ArrayBuiltinsTest, ReverseSliceSplice) {
    ScriptValue a = Literal({ScriptValue::Real(1), kMissing, ScriptValue::Real(3), ScriptValue::Real(4)});
    ScriptValue r = Call(a, "reverse");
    EXPECT_EQ(r.obj, a.obj);
    // Indexes 0 and 3 swap 1 and 4. Then 3 moves to index 1, and index 2 is deleted because its
    // partner was a hole.
    EXPECT_EQ(Elements(a), "4,3,u,1");

    // A deleted element, and one a longer length added, take the generic methods' writes.
    ScriptValue b = Literal({ScriptValue::Real(1), ScriptValue::Real(2), ScriptValue::Real(3)});
    ScriptValue out = ScriptValue::Undefined();
    JS_Object_DeleteHook(b.obj, &out, "1", true);
    const ScriptValue four = ScriptValue::Real(4);
    JS_Object_Put(b.obj, &four, "length", false);
    Call(b, "reverse");
    // Before the call the elements are 1, deleted, 3 and an added empty one. The 1 goes to index 3
    // and the 3 to index 1, and the places they left are deleted.
    EXPECT_EQ(Elements(b), "u,3,u,1");
    Call(b, "splice", {ScriptValue::Real(0), ScriptValue::Real(1), ScriptValue::Real(7)});
    EXPECT_EQ(Elements(b), "7,3,u,1");

    ScriptValue five = Literal(
        {ScriptValue::Real(0), ScriptValue::Real(1), ScriptValue::Real(2), ScriptValue::Real(3), ScriptValue::Real(4)});
    // Negative positions count from the end, so -2 of 5 starts at 3. Positions outside the array
    // are clamped, so -9 to 9 becomes 0 to 5, and an end before the start gives an empty array.
    struct SliceCase {
        std::vector<ScriptValue> args;
        const char* expected;
    } slices[] = {
        {{ScriptValue::Real(-2)}, "3,4"},
        {{ScriptValue::Real(1), ScriptValue::Real(3)}, "1,2"},
        {{ScriptValue::Real(1), ScriptValue::Real(-1)}, "1,2,3"},
        {{ScriptValue::Real(-9), ScriptValue::Real(9)}, "0,1,2,3,4"},
        {{ScriptValue::Real(3), ScriptValue::Real(1)}, ""},
    };
    for (SliceCase& c : slices) EXPECT_EQ(Elements(Call(five, "slice", c.args)), c.expected);
    // A hole in the middle becomes undefined (the store fills the gap); the result
    // ends at its last present element.
    EXPECT_EQ(Elements(Call(Literal({ScriptValue::Real(1), kMissing, ScriptValue::Real(3), kMissing}), "slice",
                            {ScriptValue::Real(0)})),
              "1,u,3");

    // The delete count is clamped to what is left: from -2, which is index 3, a count of 9 removes
    // just 3 and 4. A count of -1 removes nothing, so 7 goes in before the 2.
    struct SpliceCase {
        std::vector<ScriptValue> args;
        const char* removed;
        const char* after;
    } splices[] = {
        {{ScriptValue::Real(1), ScriptValue::Real(2)}, "1,2", "0,3,4"},
        {{ScriptValue::Real(1), ScriptValue::Real(0), ScriptValue::Real(8), ScriptValue::Real(9)}, "", "0,8,9,1,2,3,4"},
        {{ScriptValue::Real(-2), ScriptValue::Real(9), ScriptValue::Real(7)}, "3,4", "0,1,2,7"},
        {{ScriptValue::Real(2), ScriptValue::Real(-1), ScriptValue::Real(7)}, "", "0,1,7,2,3,4"},
        {{ScriptValue::Real(0), ScriptValue::Real(1), ScriptValue::Real(7)}, "0", "7,1,2,3,4"},
    };
    for (SpliceCase& c : splices) {
        // splice changes the array it is called on, so each case needs a new one, whereas the
        // slice cases can share five.
        ScriptValue b = Literal({ScriptValue::Real(0), ScriptValue::Real(1), ScriptValue::Real(2), ScriptValue::Real(3),
                                 ScriptValue::Real(4)});
        EXPECT_EQ(Elements(Call(b, "splice", c.args)), c.removed);
        EXPECT_EQ(Elements(b), c.after);
    }

    // The start is required: slice() is the accessor's fatal error.
    ErrorCapture errors;
    Call(five, "slice");
    EXPECT_NE(errors.Take().find("expecting a Number (ZQGI32)"), std::string::npos);
    // splice needs its delete count too; a start alone is not enough.
    Call(five, "splice", {ScriptValue::Real(1)});
    EXPECT_NE(errors.Take().find("expecting a Number (ZQGI32)"), std::string::npos);
}

TEST_F(ArrayBuiltinsTest, SortCopiesTheElements) {
    ScriptValue a =
        Literal({ScriptValue::Real(10), ScriptValue::Undefined(), ScriptValue::Real(9), ScriptValue::Real(1)});
    ScriptValue r = Call(a, "sort");
    EXPECT_EQ(r.obj, a.obj);
    // Without a comparator the order is that of the texts, so "10" comes before "9", and undefined
    // goes to the end.
    EXPECT_EQ(Elements(a), "1,10,9,u");

    // A comparator that empties the array under the sort: every element comes back.
    ScriptValue b = Literal({StringValue("c"), StringValue("a"), StringValue("b")});
    ScriptValue c = Literal({ScriptValue::Real(3), ScriptValue::Real(1), ScriptValue::Real(2)});
    g_cutArray = c.obj;
    Call(c, "sort", {Function(&ShrinkingComparator)});
    EXPECT_EQ(Elements(c), "1,2,3");
    Call(b, "sort");
    EXPECT_EQ(Elements(b), "'a','b','c'");

    // An undefined that is passed explicitly is not taken as "no comparator"; it is refused
    // because it cannot be called.
    Call(a, "sort", {ScriptValue::Undefined()});
    EXPECT_EQ(TakeErrorMessage(), "Could not call comparison function from Array.prototype.sort");
    Call(a, "sort", {Function(&Throwing)});
    EXPECT_EQ(TakeErrorMessage(), "real 99");
    ZQObjectBase* failing = JS_MakeObject();
    jstest::Method(failing, "toString", &AnswersObject);
    jstest::Method(failing, "valueOf", &AnswersObject);
    Call(Literal({ScriptValue::Real(1), ObjectValue(failing)}), "sort");
    EXPECT_EQ(TakeErrorMessage(), "Could not convert array entry to string in call to Array.prototype.sort.");
}

TEST_F(ArrayBuiltinsTest, IterationMethods) {
    ScriptValue a = Literal({ScriptValue::Real(5), kMissing, ScriptValue::Real(7)});
    ZQObjectBase* thisArg = JS_MakeObject();
    ScriptValue f = Function(&Recording);
    // A number and not a boolean, so every, some and filter have to test the answer for truth, and
    // every and some still answer a real boolean.
    g_answer = ScriptValue::Real(1);
    ScriptValue r = Call(a, "forEach", {f, ObjectValue(thisArg)});
    EXPECT_EQ(r.Kind(), KIND_UNDEFINED);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].self, thisArg);
    ASSERT_EQ(g_seen[1].args.size(), 3u);
    EXPECT_EQ(g_seen[1].args[0].real, 7);
    // The hole at index 1 is skipped without renumbering, so the second call gets index 2.
    EXPECT_EQ(g_seen[1].args[1].real, 2);
    EXPECT_EQ(g_seen[1].args[2].obj, a.obj);
    // A this argument that is not an object gives none.
    g_seen.clear();
    Call(a, "forEach", {f, ScriptValue::Real(3)});
    EXPECT_EQ(g_seen[0].self, nullptr);

    // map leaves the hole in its place, while filter closes up what it keeps.
    EXPECT_EQ(Elements(Call(a, "map", {f})), "1,-,1");
    EXPECT_EQ(Elements(Call(a, "filter", {f})), "5,7");
    r = Call(a, "every", {f});
    EXPECT_TRUE(r.Kind() == KIND_BOOL && r.real != 0);
    r = Call(a, "some", {f});
    EXPECT_TRUE(r.Kind() == KIND_BOOL && r.real != 0);
    g_answer = ScriptValue::Real(0);
    g_seen.clear();
    r = Call(a, "every", {f});
    EXPECT_TRUE(r.Kind() == KIND_BOOL && r.real == 0);
    // every stops at the first false answer, so 7 is not visited.
    EXPECT_EQ(g_seen.size(), 1u);
    r = Call(a, "some", {f});
    EXPECT_TRUE(r.Kind() == KIND_BOOL && r.real == 0);
    EXPECT_EQ(Elements(Call(a, "filter", {f})), "");

    // Elements a callback cuts off are not visited.
    ScriptValue b = Literal({ScriptValue::Real(1), ScriptValue::Real(2), ScriptValue::Real(3)});
    // The count has to restart here, because Recording cuts when g_seen reaches one entry. Length
    // 1 keeps only the element being visited, so 2 and 3 are gone before forEach reaches them.
    g_seen.clear();
    g_cutAtCall = 1;
    g_cutArray = b.obj;
    Call(b, "forEach", {f});
    EXPECT_EQ(g_seen.size(), 1u);

    for (const char* name : {"every", "some", "forEach", "map", "filter", "reduce", "reduceRight"}) {
        // Both a missing callback and one that is not a function have to give the error, which
        // ends in the method's own name.
        Call(a, name);
        EXPECT_EQ(TakeErrorMessage(), std::string("Could not call comparison function from Array.prototype.") + name);
        Call(a, name, {ScriptValue::Real(1)});
        EXPECT_EQ(TakeErrorMessage(), std::string("Could not call comparison function from Array.prototype.") + name);
    }
    Call(a, "map", {Function(&Throwing)});
    EXPECT_EQ(TakeErrorMessage(), "real 99");
}

TEST_F(ArrayBuiltinsTest, ReduceAndReduceRight) {
    ScriptValue a = Literal({ScriptValue::Real(1), kMissing, ScriptValue::Real(3), ScriptValue::Real(4)});
    ScriptValue sum = Function(&Sum);
    ScriptValue r = Call(a, "reduce", {sum, ScriptValue::Real(100)});
    // 100 + 1 + 3 + 4, in three calls, since the hole is skipped.
    EXPECT_EQ(r.real, 108);
    ASSERT_EQ(g_seen.size(), 3u);
    ASSERT_EQ(g_seen[0].args.size(), 4u);
    EXPECT_EQ(g_seen[0].args[0].real, 100);
    EXPECT_EQ(g_seen[0].args[1].real, 1);
    EXPECT_EQ(g_seen[0].args[2].real, 0);
    EXPECT_EQ(g_seen[0].args[3].obj, a.obj);
    EXPECT_EQ(g_seen[2].args[2].real, 3);

    g_seen.clear();
    r = Call(a, "reduceRight", {sum, ScriptValue::Real(0)});
    EXPECT_EQ(r.real, 8);
    ASSERT_EQ(g_seen.size(), 3u);
    // reduceRight starts at the highest index, 3, and ends at 0.
    EXPECT_EQ(g_seen[0].args[2].real, 3);
    EXPECT_EQ(g_seen[2].args[2].real, 0);

    // Without an initial value the first present element starts.
    g_seen.clear();
    r = Call(Literal({kMissing, ScriptValue::Real(2), ScriptValue::Real(5)}), "reduce", {sum});
    EXPECT_EQ(r.real, 7);
    // The hole is passed over and 2 becomes the accumulator, so the one call adds 5.
    EXPECT_EQ(g_seen.size(), 1u);
    r = Call(Literal({ScriptValue::Real(2), ScriptValue::Real(5), kMissing}), "reduceRight", {sum});
    EXPECT_EQ(r.real, 7);
    r = Call(Literal({ScriptValue::Real(2)}), "reduce", {sum});
    // A single element with no initial value is the answer itself, with nothing to combine.
    EXPECT_EQ(r.real, 2);
    for (const char* name : {"reduce", "reduceRight"}) {
        Call(Literal({}), name, {sum});
        EXPECT_EQ(TakeErrorMessage(), "Reduce of empty array with no initial value");
        // An array of holes has a length but no element to start from, so it counts as empty.
        Call(Literal({kMissing, kMissing}), name, {sum});
        EXPECT_EQ(TakeErrorMessage(), "Reduce of empty array with no initial value");
    }
    Call(a, "reduce", {Function(&Throwing), ScriptValue::Real(0)});
    EXPECT_EQ(TakeErrorMessage(), "real 99");
}

TEST_F(ArrayBuiltinsTest, StoreMethodsOnOtherObjects) {
    ZQObjectBase* plain = JS_MakeObject();
    const ScriptValue one = ScriptValue::Real(1);
    // The length of 1 shows that a "length" property is not enough for these methods: unlike pop,
    // push and shift, they refuse an object without an array store.
    JS_Object_Put(plain, &one, "length", false);
    for (const char* name : {"sort", "unshift", "indexOf", "lastIndexOf", "forEach", "map", "reduce"}) {
        CallOn(plain, name, {Function(&Sum), ScriptValue::Real(0)});
        EXPECT_EQ(TakeErrorMessage(), "NoMessage") << name;
    }
    // Without a this object at all (a callback's call with none).
    for (const char* name : {"concat", "join", "push", "sort", "map"}) {
        CallOn(nullptr, name, {Function(&Sum)});
        // The message is cleared on each pass, so each method has to raise the error itself.
        // concat, join and push fail here too, as there is no object to work on.
        EXPECT_EQ(TakeErrorMessage(), "NoMessage") << name;
    }
    // unshift, indexOf and lastIndexOf on an Array.
    ScriptValue a = Literal({ScriptValue::Real(1), ScriptValue::Real(2)});
    // unshift answers the new length, 3, while the two searches below answer indexes in the
    // changed array.
    EXPECT_EQ(Call(a, "unshift", {ScriptValue::Real(0)}).real, 3);
    EXPECT_EQ(Elements(a), "0,1,2");
    EXPECT_EQ(Call(a, "indexOf", {ScriptValue::Real(2)}).real, 2);
    EXPECT_EQ(Call(a, "lastIndexOf", {ScriptValue::Real(0)}).real, 0);
}

}  // namespace
