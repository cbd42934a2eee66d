// JSON: stringify writes an object's own enumerable properties through the
// json_encode conversion (reading, never calling, accessors); parse turns a JSON
// object into script objects (null members left out, booleans as reals, arrays as
// 0) and raises the position or parse SyntaxError for bad texts.
#include <gtest/gtest.h>

#include <json-c/json.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "core/value/object_base.h"
#include "js_native_call.h"
#include "script/builtins/json_object.h"
#include "script/js_forin.h"
#include "script/js_object.h"

namespace {

using jstest::kAll;
using jstest::NativeCallTest;
using jstest::ObjectValue;
using jstest::Text;

// At file scope because the getter that counts here is a lambda without captures, as a plain
// function pointer requires.
int g_jsonGetterCalls = 0;

// The helpers go through the global JSON object's own functions, so each test also covers the path
// a script call takes.
class JsonBuiltinsTest : public NativeCallTest {
protected:
    ScriptValue Parse(const char* text) {
        ScriptValue argument = String(text);
        ScriptValue r = Call(Global("JSON"), "parse", {argument});
        ScriptValue_Free(&argument);
        return r;
    }
    // The parsed value is dropped; what counts is the exception the call left behind, which Thrown
    // hands back as text.
    std::string ParseError(const char* text) {
        Parse(text);
        return Thrown();
    }
    std::string Stringify(ScriptValue value) { return TextOf(Call(Global("JSON"), "stringify", {value})); }
    // json-c's reading of a stringified text, released by the caller.
    json_object* Reparsed(ScriptValue value) {
        const std::string text = Stringify(value);
        json_object* json = json_tokener_parse(text.c_str());
        // Prints the offending text when json-c cannot read what stringify wrote.
        EXPECT_NE(json, nullptr) << text;
        return json;
    }
    // The own enumerable names in for-in order.
    static std::vector<std::string> ForInNames(ZQObjectBase* object) {
        ForInIterator names(object, PROP_ENUMERABLE);
        ScriptValue name = ScriptValue::Undefined();
        std::vector<std::string> listed;
        while (names.Next(&name)) listed.push_back(Text(name));
        ScriptValue_Free(&name);
        return listed;
    }
    // json-c walks an object's members in the order they were added, so this gives the order in
    // which they stood in the text.
    static std::vector<std::string> Keys(json_object* json) {
        std::vector<std::string> keys;
        json_object_object_foreach(json, key, value) {
            (void)value;
            keys.emplace_back(key);
        }
        return keys;
    }
};

TEST_F(JsonBuiltinsTest, StringifyWritesOwnEnumerableValues) {
    ZQObjectBase* o = JS_MakeObject();
    o->SetReal("a", 1, kAll);
    ScriptValue x = String("x");
    o->SetValue("b", &x, kAll);
    // Released before stringify runs, so the later check of "b" relies on the object keeping its
    // own hold on the string.
    ScriptValue_Free(&x);
    json_object* json = Reparsed(ObjectValue(o));
    // Compares names and order together: stringify has to write members in the order for-in lists
    // them.
    EXPECT_EQ(Keys(json), ForInNames(o));
    EXPECT_EQ(Keys(json).size(), 2u);
    EXPECT_EQ(json_object_get_double(json_object_object_get(json, "a")), 1.0);
    EXPECT_STREQ(json_object_get_string(json_object_object_get(json, "b")), "x");
    json_object_put(json);

    // Hidden, internal and inherited names are left out; objects and booleans give
    // null, undefined an empty object; an accessor is not called.
    ZQObjectBase* parent = JS_MakeObject();
    // Enumerable on the parent, so being inherited is the one thing that keeps it out of the text.
    parent->SetReal("inherited", 1, kAll);
    ZQObjectBase* p = JS_MakeObject();
    p->SetObject("[[Prototype]]", parent, 0);
    p->SetReal("hidden", 2, PROP_CONFIGURABLE | PROP_WRITABLE);
    p->SetObject("nested", JS_MakeObject(), kAll);
    ScriptValue flag = ScriptValue::Bool(true);
    p->SetValue("flag", &flag, kAll);
    const ScriptValue undefined = ScriptValue::Undefined();
    p->SetValue("nothing", &undefined, kAll);
    // If stringify ran this getter, the counter would go up and "got" would be written as 5
    // instead of null.
    ZQObjectBase* getter = JS_MakeCppFunction(
        [](ScriptValue& r, CInstance*, CInstance*, int32_t, ScriptValue*) {
            ++g_jsonGetterCalls;
            ScriptValue_SetReal(&r, 5);
        },
        0, false);
    ScriptValue holder = ObjectValue(JS_NewAccessorHolder(getter, nullptr));
    // The flags on the holder are the attributes the property gets. It has to be enumerable, or
    // its name would be left out of the text and the check below would show nothing.
    holder.flags = PROP_ENUMERABLE | PROP_CONFIGURABLE;
    ASSERT_EQ(JS_DefineOwnPropertyDefault(p, "got", &holder, false), 1);
    // Reset after the property is defined, so that just the calls made during stringify are
    // counted.
    g_jsonGetterCalls = 0;
    json = Reparsed(ObjectValue(p));
    EXPECT_EQ(g_jsonGetterCalls, 0);
    std::vector<std::string> keys = Keys(json);
    // Sorted because this check is about which names appear, not about their order.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"flag", "got", "nested", "nothing"}));
    // json-c represents null as a null pointer, which is also what a missing name gives. The
    // comparison of the keys above shows that these members are present.
    EXPECT_EQ(json_object_object_get(json, "nested"), nullptr);
    EXPECT_EQ(json_object_object_get(json, "flag"), nullptr);
    EXPECT_EQ(json_object_object_get(json, "got"), nullptr);
    json_object* nothing = json_object_object_get(json, "nothing");
    // Stops the test if this is not an object, since the member count below needs one.
    ASSERT_TRUE(json_object_is_type(nothing, json_type_object));
    EXPECT_EQ(json_object_object_length(nothing), 0);
    json_object_put(json);

    // Not an object: undefined, nothing read.
    for (ScriptValue v : {ScriptValue::Real(3), ScriptValue::Undefined(), ScriptValue::Null()}) {
        const ScriptValue r = Call(Global("JSON"), "stringify", {v});
        EXPECT_EQ(r.Kind(), KIND_UNDEFINED);
        EXPECT_FALSE(VMRun.ScriptException.pending);
    }
    // A call without arguments behaves like a call with undefined.
    EXPECT_EQ(Call(Global("JSON"), "stringify").Kind(), KIND_UNDEFINED);
    EXPECT_EQ(Stringify(ObjectValue(JS_MakeObject())), "{ }");
}

TEST_F(JsonBuiltinsTest, ParseMakesObjects) {
    const ScriptValue r = Parse(R"({"a": 1, "b": "x", "c": true, "d": null, "e": [1, 2], "f": {"g": 2, "h": false}})");
    ASSERT_EQ(r.Kind(), KIND_OBJECT);
    ZQObjectBase* o = r.obj;
    EXPECT_EQ(Own(o, "a").real, 1);
    EXPECT_EQ(Text(Own(o, "b")), "x");
    // The kind is checked as well as the value: true comes back as the number 1 and not as a bool.
    EXPECT_EQ(Own(o, "c").Kind(), KIND_REAL);
    EXPECT_EQ(Own(o, "c").real, 1);
    // Unset means the property does not exist; a member holding undefined would have shown
    // KIND_UNDEFINED.
    EXPECT_EQ(Own(o, "d").Kind(), KIND_UNSET);
    EXPECT_EQ(Own(o, "e").real, 0);
    const ScriptValue f = Own(o, "f");
    ASSERT_EQ(f.Kind(), KIND_OBJECT);
    EXPECT_EQ(Own(f.obj, "g").real, 2);
    EXPECT_EQ(Own(f.obj, "h").real, 0);
    // Nested objects are linked to Object.prototype just as the outermost one is.
    EXPECT_EQ(Own(f.obj, "[[Prototype]]").obj, JS.ObjectPrototype);
    for (const char* name : {"a", "b", "c", "e", "f"}) EXPECT_EQ(Own(o, name).flags, kAll) << name;

    // Members in json-c's order, a repeated name keeping its last value.
    const ScriptValue ordered = Parse(R"({"z": 1, "y": 2, "z": 3})");
    // Two names, not three: a repeated member replaces the value without being listed again.
    EXPECT_EQ(ForInNames(ordered.obj).size(), 2u);
    EXPECT_EQ(Own(ordered.obj, "z").real, 3);

    // Internal names in a text never reach an object's internal properties.
    const ScriptValue sneaky = Parse(R"({"[[Prototype]]": {"p": 1}, "[[Class]]": "Array", "[[": 4, "ok": 5})");
    ASSERT_EQ(sneaky.Kind(), KIND_OBJECT);
    EXPECT_EQ(Own(sneaky.obj, "[[Prototype]]").obj, JS.ObjectPrototype);
    EXPECT_EQ(Text(Own(sneaky.obj, "[[Class]]")), "Object");
    // Starting with the brackets is not enough to be dropped: "[[" alone becomes an ordinary
    // property.
    EXPECT_EQ(Own(sneaky.obj, "[[").real, 4);
    EXPECT_EQ(Own(sneaky.obj, "ok").real, 5);
}

TEST_F(JsonBuiltinsTest, ParseOfOtherValues) {
    // The top level converts as a member would.
    EXPECT_EQ(Parse("[1,2]").real, 0);
    EXPECT_EQ(Parse("[1,2]").Kind(), KIND_REAL);
    EXPECT_EQ(Parse("12.5").real, 12.5);
    EXPECT_EQ(Parse("true").real, 1);
    EXPECT_EQ(Parse("false").real, 0);
    // A null at the top level gives undefined, whereas a null member is left out of its object.
    EXPECT_EQ(Parse("null").Kind(), KIND_UNDEFINED);
    EXPECT_EQ(TextOf(Parse("\"text\"")), "text");
    EXPECT_EQ(Parse("-7 ").real, -7);
    EXPECT_EQ(Parse(" {\"a\": 1}\n").Kind(), KIND_OBJECT);
    EXPECT_FALSE(VMRun.ScriptException.pending);
}

TEST_F(JsonBuiltinsTest, ParseErrors) {
    const std::string position = "SyntaxError: JSON.parse - unexpected non-whitespace character at pos ";
    const std::string incomplete = "SyntaxError: JSON.parse - error parsing input data";
    // Positions count from 0, so the second opening brace of "{}{}" is at 2. In the next text the
    // x follows nine characters and is at 9.
    EXPECT_EQ(ParseError("{}{}"), position + "2 of input");
    EXPECT_EQ(ParseError("{\"a\": 1} x"), position + "9 of input");
    EXPECT_EQ(ParseError("{\"a\" 1}"), position + "5 of input");
    EXPECT_EQ(ParseError("12.5 x"), position + "5 of input");
    // The text stops in the middle of a word, so there is no wrong character to point at and the
    // error carries no position.
    EXPECT_EQ(ParseError("nul"), incomplete);
    EXPECT_EQ(ParseError("{\"a\": 1"), incomplete);
    EXPECT_EQ(ParseError("{"), incomplete);
    EXPECT_EQ(ParseError(""), incomplete);
    // No argument reads as undefined, whose text is no JSON.
    Call(Global("JSON"), "parse");
    // The text read is "undefined", whose first letter already fails, hence position 0.
    EXPECT_EQ(Thrown(), position + "0 of input");

    // Nesting: as deep as json_decode reads; deeper texts give the parse error.
    auto nested = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i) text += "{\"a\":";
        text += "1";
        for (int i = 0; i < depth; ++i) text += "}";
        return text;
    };
    ScriptValue r = Parse(nested(500).c_str());
    ASSERT_EQ(r.Kind(), KIND_OBJECT);
    // The result is already the outermost object, so 499 steps reach the innermost of the 500,
    // whose member is the number 1.
    for (int i = 1; i < 500; ++i) r = Own(r.obj, "a");
    EXPECT_EQ(Own(r.obj, "a").real, 1);
    // The limit lies somewhere between 500 and 2000 levels; the test does not fix the exact depth.
    EXPECT_EQ(ParseError(nested(2000).c_str()), incomplete);
}

TEST_F(JsonBuiltinsTest, ParseReadsStringifiedText) {
    ZQObjectBase* o = JS_MakeObject();
    o->SetReal("n", -2.5e-7, kAll);
    o->SetReal("big", 1e300, kAll);
    ScriptValue s = String("quote \" slash \\ line \n tab \t é");
    o->SetValue("s", &s, kAll);
    ScriptValue_Free(&s);
    ScriptValue text = String(Stringify(ObjectValue(o)).c_str());
    const ScriptValue back = Call(Global("JSON"), "parse", {text});
    ScriptValue_Free(&text);
    ASSERT_EQ(back.Kind(), KIND_OBJECT);
    // Six decimals turn -2.5e-7 into zero, so the value read back is off by 2.5e-7, which the
    // tolerance of 1e-6 allows.
    EXPECT_NEAR(Own(back.obj, "n").real, -2.5e-7, 1e-6);  // six decimals
    // Large numbers are written with all their digits, so 1e300 comes back exactly.
    EXPECT_EQ(Own(back.obj, "big").real, 1e300);
    EXPECT_EQ(Text(Own(back.obj, "s")), "quote \" slash \\ line \n tab \t é");
}

// The text is written without json-c's tree: each member must read exactly as
// json-c writes it (printf's six decimals for reals, json-c's string escaping,
// its NaN and infinities, its spaced object).
TEST_F(JsonBuiltinsTest, StringifyTextMatchesJsonC) {
    // Takes over the json-c value and releases it. The text is copied into a std::string first,
    // because the characters belong to that value and go away with it.
    auto jsonCText = [](json_object* value) {
        std::string text = json_object_to_json_string_ext(value, JSON_C_TO_STRING_SPACED);
        json_object_put(value);
        return text;
    };
    // Picked for awkward output: negative zero, exact ties, the smallest positive double and the
    // largest one with a fraction, 2^52 - 0.5. 1/128 is 0.0078125, halfway between two six-decimal
    // texts; rounding ties to even gives 0.007812.
    std::vector<double> reals = {0.0,        -0.0,
                                 1.0,        -1.0,
                                 0.5,        1.0 / 128,
                                 -1.0 / 128, 0.0000005,
                                 -2.5e-7,    1234567.8912345,
                                 9.99e99,    -9.99e99,
                                 5e-324,     123456789012345678.0,
                                 0.1 + 0.2,  4503599627370495.5};
    for (int i = 0; i < 400; ++i) {
        reals.push_back(i * 1.375 - 5000.0);
        reals.push_back((i * 7919 % 4096) / 4096.0 * (i % 2 ? -1 : 1) * 1e-3);  // exact halves at six decimals
        // Steps of 0.37 millionths, so that neighbouring values fall on different sides of a
        // change in the sixth decimal.
        reals.push_back(i * 0.37e-6 - 1000.0);
    }
    for (double d : reals) {
        ZQObjectBase* o = JS_MakeObject();
        o->SetReal("v", d, kAll);
        // Wide enough for the longest entry: -9.99e99 takes 108 characters with sign and decimals,
        // and the frame and terminator bring it to 118.
        char expected[160];
        std::snprintf(expected, sizeof expected, "{ \"v\": %f }", d);
        EXPECT_EQ(Stringify(ObjectValue(o)), expected) << d;
    }
    const double special[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity()};
    // Written out by hand because printf's spelling of these values differs from json-c's.
    const char* specialText[] = {"{ \"v\": NaN }", "{ \"v\": Infinity }", "{ \"v\": -Infinity }"};
    for (int i = 0; i < 3; ++i) {
        ZQObjectBase* o = JS_MakeObject();
        o->SetReal("v", special[i], kAll);
        EXPECT_EQ(Stringify(ObjectValue(o)), specialText[i]);
    }

    // Every byte but the terminator, in a value and in a name.
    std::string bytes;
    // Starts at 1 because the text is passed as a C string, which a zero byte would cut short.
    // Bytes from 128 up stand here in an order that is not valid UTF-8 and still have to match
    // json-c.
    for (int c = 1; c < 256; ++c) bytes.push_back(static_cast<char>(c));
    bytes += " a/b \"q\" \\ end";
    ZQObjectBase* o = JS_MakeObject();
    ScriptValue value = String(bytes.c_str());
    o->SetValue("s", &value, kAll);
    ScriptValue_Free(&value);
    EXPECT_EQ(Stringify(ObjectValue(o)), "{ \"s\": " + jsonCText(json_object_new_string(bytes.c_str())) + " }");
    // The byte at index 120 is 121, so the name holds bytes 121 to 255 and the appended tail,
    // after a few characters that need escaping.
    const std::string name = "k/\"\t\x01" + bytes.substr(120);
    ZQObjectBase* named = JS_MakeObject();
    // An undefined value is written as an empty object, which leaves the name as the part under
    // test.
    const ScriptValue undefined = ScriptValue::Undefined();
    named->SetValue(name.c_str(), &undefined, kAll);
    EXPECT_EQ(Stringify(ObjectValue(named)), "{ " + jsonCText(json_object_new_string(name.c_str())) + ": { } }");
}

TEST_F(JsonBuiltinsTest, ObjectLayout) {
    ZQObjectBase* json = Global("JSON");
    ASSERT_NE(json, nullptr);
    // The JSON property itself has no attribute bits, while the two functions inside it have 6.
    EXPECT_EQ(Own(Variable.GlobalObject, "JSON").flags, 0u);
    EXPECT_EQ(Text(Own(json, "[[Class]]")), "Object");
    for (const char* name : {"parse", "stringify"}) {
        const ScriptValue f = Own(json, name);
        ASSERT_EQ(f.Kind(), KIND_OBJECT) << name;
        EXPECT_EQ(f.flags, 6u) << name;
        EXPECT_EQ(Own(f.obj, "length").real, 0) << name;
    }
}

}  // namespace
