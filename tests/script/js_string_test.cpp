/*
 * Checks String objects and the String.prototype methods, from the constructor and index
 * properties to searching, splitting, replacing and case changes. Texts are UTF-8 bytes while
 * positions and lengths count UTF-16 units, so many cases use characters for which the two differ.
 * Most calls go through a helper that makes a String object, finds the method along its prototype
 * chain and calls it as a script would; a few call the native routine directly. The built-ins are
 * set up anew for each test, and the helpers collect results in a list that teardown frees.
 */
#include "script/builtins/string_prototype.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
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
#include "script/utf16_text.h"

namespace {

using jstest::ObjectValue;
using jstest::StringValue;
using jstest::TakeException;
using jstest::Text;

// The elements of an Array as texts.
std::vector<std::string> Elements(const ScriptValue& array) {
    std::vector<std::string> texts;
    ZQObjectBase* store = array.Kind() == KIND_OBJECT ? JS_ArrayStore(array.obj) : nullptr;
    // A marker text in place of a crash: a result that is not an array then fails the comparison
    // with a readable message.
    if (store == nullptr) return {"(not an array)"};
    for (int32_t i = 0; i < store->slotCount; ++i) texts.push_back(Text(store->slots[i]));
    return texts;
}

// Records the this object and the arguments of a replace function.
struct ReplaceCall {
    // Only points at the object and does not own it. The copies in args are owned here and freed
    // in TearDown.
    ZQObjectBase* self = nullptr;
    std::vector<ScriptValue> args;
};
ReplaceCall g_replaceCall;
void RecordingReplacer(ScriptValue& result, CInstance* self, CInstance*, int32_t argc, ScriptValue* args) {
    g_replaceCall.self = Variable_ObjectOf(self);
    for (int32_t i = 0; i < argc; ++i) {
        ScriptValue copy = ScriptValue::Undefined();
        // The arguments belong to the caller and may be gone once the call returns, so the test
        // keeps its own copies.
        ScriptValue_Assign(&copy, &args[i]);
        g_replaceCall.args.push_back(copy);
    }
    // This fixed answer is three units long, which a later test counts when it uses the same
    // routine as a toString.
    ScriptValue_SetString(&result, "<f>");
}
void ThrowingReplacer(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue*) {
    ScriptValue thrown = StringValue("boom");
    ScriptException_Throw(&thrown);
    // The local value is freed at once, yet the test still reads "boom" afterwards, so the pending
    // exception must not depend on it.
    ScriptValue_Free(&thrown);
}

class ScriptStringTest : public testing::Test {
protected:
    // JS_Init runs last because the prototypes and the global object it builds upon have to exist
    // first.
    void SetUp() override {
        Variable_SetNewFormat(true);
        Variable_SizeNameTables(0, 4);
        JS_SetToPrimitiveHook(&JS_ToPrimitiveNumberHook);
        JS.ObjectPrototype = JS_MakeObject();
        JS.ObjectPrototype->SetNull("[[Prototype]]", 0);
        JS.FunctionPrototype = JS_MakeObject();
        Variable.GlobalObject = ZQObjectBase::Alloc(0, KIND_UNSET);
        JS_Init();
        // Stops the test here, since the cases below use the String prototype without checking it.
        ASSERT_NE(JS.StringPrototype, nullptr);
    }
    // Values are freed while the built-ins still exist. The prototypes and the name tables go
    // after them.
    void TearDown() override {
        for (ScriptValue& v : g_replaceCall.args) ScriptValue_Free(&v);
        g_replaceCall = {};
        for (ScriptValue& v : keep_) ScriptValue_Free(&v);
        ScriptException_Clear();
        JS_SetToPrimitiveHook(nullptr);
        Variable.GlobalObject = nullptr;
        JS_ForgetBuiltIns();  // every prototype JS_Init made, not only String's
        Variable_FreeNameTables();
        Variable_SetNewFormat(false);
    }

    // A String object of the text, kept until the test ends.
    ZQObjectBase* NewString(const std::string& text) {
        ScriptValue argument = StringValue(text);
        ScriptValue object = ScriptValue::Undefined();
        JS_NewStringObject(object, nullptr, nullptr, 1, &argument);
        // The String object has its own hold on the text, so the argument can go as soon as the
        // object is made.
        ScriptValue_Free(&argument);
        keep_.push_back(object);
        return object.obj;
    }
    // A method of String.prototype called on a String object of `text` through
    // the property look-up and JS_Call; the result is kept until the test ends.
    ScriptValue Method(const std::string& text, const char* name, std::vector<ScriptValue> args = {}) {
        ZQObjectBase* self = NewString(text);
        // Starts as unset so that a name found nowhere cannot pass for a function. The call is
        // then skipped and undefined returned.
        ScriptValue function = ScriptValue::Unset();
        JS_Object_Get(self, &function, name);
        EXPECT_EQ(function.Kind(), KIND_OBJECT) << name;
        ScriptValue result = ScriptValue::Undefined();
        if (function.Kind() == KIND_OBJECT) {
            JS_Call(self, &result, function.obj, static_cast<int32_t>(args.size()), args.data());
        }
        // The helper takes over the arguments and frees them, so a caller passes fresh values and
        // must not free them itself.
        for (ScriptValue& a : args) ScriptValue_Free(&a);
        keep_.push_back(result);
        return result;
    }
    std::string TextMethod(const std::string& text, const char* name, std::vector<ScriptValue> args = {}) {
        return Text(Method(text, name, std::move(args)));
    }
    double NumberMethod(const std::string& text, const char* name, std::vector<ScriptValue> args = {}) {
        // A count of the wrong kind is reported with the method's name, before its number is
        // compared.
        const ScriptValue r = Method(text, name, std::move(args));
        EXPECT_EQ(r.Kind(), KIND_REAL) << name;
        return r.real;
    }
    static ScriptValue Own(ZQObjectBase* object, const char* name) {
        ScriptValue out = ScriptValue::Unset();
        JS_GetOwnPropertyHook(object, &out, name);
        return out;
    }
    // Calls a native routine directly with no this object, as suits functions that ignore it.
    // Arguments and result are handled as in Method.
    ScriptValue Call(BuiltinFunction routine, std::vector<ScriptValue> args) {
        ScriptValue result = ScriptValue::Undefined();
        routine(result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
        for (ScriptValue& a : args) ScriptValue_Free(&a);
        keep_.push_back(result);
        return result;
    }

    // Owns what the helpers return. A value they hand out stays valid until TearDown and must not
    // be freed by the test, or it would be freed twice.
    std::vector<ScriptValue> keep_;
};

TEST_F(ScriptStringTest, StringObjectsHaveOneIndexPropertyPerCodeUnit) {
    // Six bytes but five units, because the accented letter takes two bytes in UTF-8 and one unit
    // in UTF-16.
    ZQObjectBase* s = NewString("h\xC3\xA9llo");
    EXPECT_EQ(Own(s, "length").real, 5);
    EXPECT_EQ(Own(s, "length").flags, 0u);
    EXPECT_EQ(Text(Own(s, "[[Class]]")), "String");
    EXPECT_EQ(JS_GetPrototype(s), JS.StringPrototype);
    for (const char* name : {"0", "1", "2", "3", "4"}) {
        const ScriptValue v = Own(s, name);
        ASSERT_EQ(v.Kind(), KIND_STRING) << name;
        // The lookup answers with its own flags, enumerable only, and not with the wider flags of
        // the node in the property list checked below.
        EXPECT_EQ(v.flags, static_cast<uint32_t>(PROP_ENUMERABLE)) << name;
        // The placeholder is the enumerable node for-in lists.
        const VariableNode* node = s->properties.FindByName(name);
        ASSERT_NE(node, nullptr) << name;
        // The node holds no character. The text comes from the string when the index is looked up,
        // so reading the node directly would give undefined.
        EXPECT_EQ(node->value.Kind(), KIND_UNDEFINED);
        EXPECT_EQ(node->value.flags, 7u);
    }
    ScriptValue got = ScriptValue::Unset();
    JS_Object_Get(s, &got, "1");
    EXPECT_EQ(Text(got), "\xC3\xA9");
    // At or past the end: undefined, the prototype chain is not asked.
    JS.StringPrototype->SetReal("5", 55, 7);
    JS_Object_Get(s, &got, "5");
    EXPECT_EQ(got.Kind(), KIND_UNDEFINED);
    // Not index names: no own property.
    for (const char* name : {"01", "-1", "1.0", " 1", "x", "1e0"}) EXPECT_EQ(Own(s, name).Kind(), KIND_UNSET) << name;
    // A character is not writable.
    ScriptValue x = StringValue("x");
    // The refused assignment is silent without the strict argument, so only reading the character
    // again shows it.
    JS_Object_Put(s, &x, "1", false);
    JS_Object_Get(s, &got, "1");
    EXPECT_EQ(Text(got), "\xC3\xA9");
    // A property set to undefined stays an own property.
    const ScriptValue undefined = ScriptValue::Undefined();
    JS_Object_Put(s, &undefined, "extra", false);
    EXPECT_EQ(Own(s, "extra").Kind(), KIND_UNDEFINED);
    ScriptValue_Free(&x);
}

TEST_F(ScriptStringTest, ASupplementaryCharacterIsTwoUnits) {
    ZQObjectBase* s = NewString("a\xF0\x9F\x98\x80");
    EXPECT_EQ(Own(s, "length").real, 3);
    // U+1F600 minus 0x10000 is 0xF600. Its upper ten bits, 0x3D, give 0xD83D and its lower ten,
    // 0x200, give 0xDE00.
    EXPECT_EQ(NumberMethod("a\xF0\x9F\x98\x80", "charCodeAt", {ScriptValue::Real(1)}), 0xD83D);
    EXPECT_EQ(NumberMethod("a\xF0\x9F\x98\x80", "charCodeAt", {ScriptValue::Real(2)}), 0xDE00);
    // Both halves are inside the slice, so they are joined again into one four-byte character. The
    // charAt below takes one half, which is written as three bytes of its own.
    EXPECT_EQ(TextMethod("a\xF0\x9F\x98\x80", "slice", {ScriptValue::Real(1)}), "\xF0\x9F\x98\x80");
    EXPECT_EQ(TextMethod("a\xF0\x9F\x98\x80", "charAt", {ScriptValue::Real(2)}), "\xED\xB8\x80");
}

TEST_F(ScriptStringTest, PositionsAndSearches) {
    EXPECT_EQ(TextMethod("abc", "charAt", {ScriptValue::Real(5)}), "");
    EXPECT_EQ(TextMethod("abc", "charAt", {ScriptValue::Real(-1)}), "");
    // A fractional position is cut, so 1.9 reads index 1. A missing position counts as 0.
    EXPECT_EQ(TextMethod("abc", "charAt", {ScriptValue::Real(1.9)}), "b");
    EXPECT_EQ(TextMethod("abc", "charAt"), "a");
    EXPECT_EQ(NumberMethod("abc", "charCodeAt", {ScriptValue::Real(5)}), 0);
    EXPECT_EQ(NumberMethod("h\xC3\xA9llo", "charCodeAt", {ScriptValue::Real(1)}), 0xE9);

    EXPECT_EQ(NumberMethod("abcabc", "indexOf", {StringValue("bc")}), 1);
    // Starting at 2 skips the match at 1 and finds the one at 4.
    EXPECT_EQ(NumberMethod("abcabc", "indexOf", {StringValue("bc"), ScriptValue::Real(2)}), 4);
    // The start is limited to the length, 6, and the empty text matches there.
    EXPECT_EQ(NumberMethod("abcabc", "indexOf", {StringValue(""), ScriptValue::Real(99)}), 6);
    EXPECT_EQ(NumberMethod("abcabc", "indexOf", {StringValue("x")}), -1);
    EXPECT_EQ(NumberMethod("h\xC3\xA9llo", "indexOf", {StringValue("l")}), 2);

    EXPECT_EQ(NumberMethod("abcabc", "lastIndexOf", {StringValue("abd")}), -1);
    EXPECT_EQ(NumberMethod("abcabc", "lastIndexOf", {StringValue("bc")}), 4);
    // The position limits where a match may begin. The one at 4 is beyond 3, so the one at 1 is
    // found.
    EXPECT_EQ(NumberMethod("abcabc", "lastIndexOf", {StringValue("bc"), ScriptValue::Real(3)}), 1);
    EXPECT_EQ(NumberMethod("abc", "lastIndexOf", {StringValue("a"), ScriptValue::Real(-1)}), -1);
    // NaN acts as position 0: "a" is found at 0, while "c", first found at 2, is out of reach.
    EXPECT_EQ(NumberMethod("abcabc", "lastIndexOf", {StringValue("a"), ScriptValue::Real(std::nan(""))}), 0);
    EXPECT_EQ(NumberMethod("abcabc", "lastIndexOf", {StringValue("c"), ScriptValue::Real(std::nan(""))}), -1);
    // The text sought is longer than the string, so there is no position to try and the search
    // must not start below zero.
    EXPECT_EQ(NumberMethod("ab", "lastIndexOf", {StringValue("abc")}), -1);
    EXPECT_EQ(NumberMethod("abc", "lastIndexOf", {StringValue("")}), 3);

    // The end counts back from the length, 5 - 2 = 3, which leaves units 1 and 2.
    EXPECT_EQ(TextMethod("h\xC3\xA9llo", "slice", {ScriptValue::Real(1), ScriptValue::Real(-2)}), "\xC3\xA9l");
    EXPECT_EQ(TextMethod("hello", "slice", {ScriptValue::Real(3), ScriptValue::Real(1)}), "");
    // substring swaps its ends when they are reversed, so 3 and 1 become 1 to 3. slice, given the
    // same numbers above, returns an empty text.
    EXPECT_EQ(TextMethod("hello", "substring", {ScriptValue::Real(3), ScriptValue::Real(1)}), "el");
    EXPECT_EQ(TextMethod("hello", "substring", {ScriptValue::Real(-3)}), "hello");
    // Each argument becomes text before joining, and an explicit undefined is written out as a
    // word.
    EXPECT_EQ(TextMethod("ab", "concat", {StringValue("c"), ScriptValue::Real(1), ScriptValue::Undefined()}),
              "abc1undefined");
    EXPECT_EQ(NumberMethod("a", "localeCompare", {StringValue("b")}), -1);
    // The order follows code values and not an alphabet: 0xE9 is above the 0x7A of "z".
    EXPECT_EQ(NumberMethod("\xC3\xA9", "localeCompare", {StringValue("z")}), 1);
    EXPECT_EQ(NumberMethod("ab", "localeCompare", {StringValue("ab")}), 0);
}

TEST_F(ScriptStringTest, Split) {
    using V = std::vector<std::string>;
    EXPECT_EQ(Elements(Method("a-b-c", "split", {StringValue("-")})), (V{"a", "b", "c"}));
    EXPECT_EQ(Elements(Method("a-b-c", "split", {StringValue("-"), ScriptValue::Real(2)})), (V{"a", "b"}));
    EXPECT_EQ(Elements(Method("abc", "split", {StringValue("")})), (V{"a", "b", "c"}));
    EXPECT_EQ(Elements(Method("abc", "split", {StringValue(""), ScriptValue::Real(2)})), (V{"a", "b"}));
    // An explicit undefined limit counts as 0 and gives an empty array, whereas leaving the limit
    // out gives every piece.
    EXPECT_EQ(Elements(Method("a-b", "split", {StringValue("-"), ScriptValue::Undefined()})), V{});
    EXPECT_EQ(Elements(Method("a-b", "split")), (V{"a-b"}));
    // Each separator ends a piece, so three of them make four pieces, with empty ones at the
    // start, between the last two and at the end.
    EXPECT_EQ(Elements(Method("-a--", "split", {StringValue("-")})), (V{"", "a", "", ""}));
    EXPECT_EQ(Elements(Method("a::b", "split", {StringValue("::")})), (V{"a", "b"}));
    // An empty string has no characters to give, so an empty separator yields no pieces. With any
    // other separator the whole string, though empty, is one piece.
    EXPECT_EQ(Elements(Method("", "split", {StringValue("")})), V{});
    EXPECT_EQ(Elements(Method("", "split", {StringValue("-")})), (V{""}));
    // An explicit undefined separator is the text "undefined".
    EXPECT_EQ(Elements(Method("xundefinedy", "split", {ScriptValue::Undefined()})), (V{"x", "y"}));
    // A limit of 2^31 or more is no limit.
    EXPECT_EQ(Elements(Method("a-b-c", "split", {StringValue("-"), ScriptValue::Real(4294967295.0)})),
              (V{"a", "b", "c"}));
}

TEST_F(ScriptStringTest, SplitIntoSingleBytesKeepsReadersInsideThePieces) {
    // The two characters take two and four bytes. An empty separator cuts after each byte, which
    // gives six pieces and not three units.
    const ScriptValue pieces = Method("\xC3\xA9\xF0\x9F\x98\x80", "split", {StringValue("")});
    const std::vector<std::string> texts = Elements(pieces);
    ASSERT_EQ(texts.size(), 6u);
    for (const std::string& t : texts) EXPECT_EQ(t.size(), 1u);
    // Each piece read again: its UTF-16 copy, its characters, its case.
    for (const std::string& t : texts) {
        // Some pieces are lead bytes that announce more bytes than the piece has. Reading one must
        // stop at its end and count it as a single unit.
        ZQObjectBase* s = NewString(t);
        EXPECT_EQ(Own(s, "length").real, 1) << int(static_cast<unsigned char>(t[0]));
        // A byte that is no character by itself reads as the replacement character, while the case
        // and trim calls below hand the byte back unchanged.
        EXPECT_EQ(NumberMethod(t, "charCodeAt", {ScriptValue::Real(0)}), 0xFFFD);
        EXPECT_EQ(TextMethod(t, "toUpperCase"), t);
        EXPECT_EQ(TextMethod(t, "trim"), t);
    }
}

TEST_F(ScriptStringTest, Replace) {
    // "$&" stands for the matched text, so two of them double the sign.
    EXPECT_EQ(TextMethod("x=1", "replace", {StringValue("="), StringValue("$&$&")}), "x==1");
    EXPECT_EQ(TextMethod("ab", "replace", {StringValue("a"), StringValue("$$")}), "$b");
    EXPECT_EQ(TextMethod("ab", "replace", {StringValue("q"), StringValue("z")}), "ab");
    // The match is "bc", so the part before it is "a" and the part after it is "d". A dollar sign
    // followed by anything without a meaning stays as written.
    EXPECT_EQ(TextMethod("abcd", "replace", {StringValue("bc"), StringValue("[$`|$'|$x|$]")}), "a[a|d|$x|$]d");
    // Only the first match is replaced.
    EXPECT_EQ(TextMethod("aa", "replace", {StringValue("a"), StringValue("b")}), "ba");
    // An empty search text matches at the very start, so the replacement goes in front.
    EXPECT_EQ(TextMethod("ab", "replace", {StringValue(""), StringValue("_")}), "_ab");
    EXPECT_EQ(TextMethod("h\xC3\xA9llo", "replace", {StringValue("l"), StringValue("L")}), "h\xC3\xA9Llo");
}

TEST_F(ScriptStringTest, ReplaceCallsAFunctionOnTheStringObject) {
    ZQObjectBase* replacer = JS_MakeCppFunction(&RecordingReplacer, 3, false);
    ZQObjectBase* self = NewString("ab");
    ScriptValue args[2] = {StringValue("a"), ObjectValue(replacer)};
    ScriptValue result = ScriptValue::Undefined();
    // Called directly so that the test holds the String object and can compare it with the one the
    // function received.
    JS_String_Prototype_replace(result, Variable_InstanceOf(self), nullptr, 2, args);
    EXPECT_EQ(Text(result), "<f>b");
    EXPECT_EQ(g_replaceCall.self, self);
    // The function gets the matched text, its position and the whole string, in that order.
    ASSERT_EQ(g_replaceCall.args.size(), 3u);
    EXPECT_EQ(Text(g_replaceCall.args[0]), "a");
    EXPECT_EQ(g_replaceCall.args[1].Kind(), KIND_REAL);
    EXPECT_EQ(g_replaceCall.args[1].real, 0);
    EXPECT_EQ(Text(g_replaceCall.args[2]), "ab");
    // The same variable takes the next result, so its text is released first.
    ScriptValue_Free(&result);

    // An exception from the function ends the method with it pending.
    ZQObjectBase* thrower = JS_MakeCppFunction(&ThrowingReplacer, 0, false);
    args[1] = ObjectValue(thrower);
    JS_String_Prototype_replace(result, Variable_InstanceOf(self), nullptr, 2, args);
    EXPECT_EQ(TakeException(), "boom");
    ScriptValue_Free(&result);
    // A direct call leaves the arguments with the test, unlike the Method helper, so the search
    // text is freed here.
    ScriptValue_Free(&args[0]);
}

TEST_F(ScriptStringTest, ALongReplacementIsWhole) {
    const std::string text = "<" + std::string(20000, 'a') + ">";
    // The text before ">" is 20001 bytes long and is inserted twice, so the result has 20001 + 2 *
    // 20001 = 60003 bytes. A fixed-size buffer would cut it short.
    const std::string result = TextMethod(text, "replace", {StringValue(">"), StringValue("$`$`")});
    ASSERT_EQ(result.size(), 1u + 20000 + 2 * 20001);
    EXPECT_EQ(result, "<" + std::string(20000, 'a') + "<" + std::string(20000, 'a') + "<" + std::string(20000, 'a'));
}

TEST_F(ScriptStringTest, CaseAndTrim) {
    // The sharp s has no single capital letter and stays as it is, so the text never grows by a
    // letter.
    EXPECT_EQ(TextMethod("\xC3\x9F\xC3\xA9", "toUpperCase"), "\xC3\x9F\xC3\x89");
    // The capital sigma becomes the ordinary small one even at the end of a word, because each
    // character is converted without regard to its neighbours.
    EXPECT_EQ(TextMethod("Hello \xC3\x89\xCE\xA3", "toLowerCase"), "hello \xC3\xA9\xCF\x83");
    // A character outside the first 65536 has a case pair too, so conversion must work on whole
    // characters and not on halves.
    EXPECT_EQ(TextMethod("hello \xF0\x90\x90\xA8", "toUpperCase"), "HELLO \xF0\x90\x90\x80");
    // The no-break space and the line separator count as blanks here. The space between the
    // letters stays.
    EXPECT_EQ(TextMethod(" \xC2\xA0x y \xE2\x80\xA8", "trim"), "x y");
    // The vertical tab is not among the trimmed characters, and it also protects the space behind
    // it.
    EXPECT_EQ(TextMethod("\x0B x", "trim"), "\x0B x");
    EXPECT_EQ(TextMethod("\xEF\xBB\xBFx\t\r\n", "trim"), "\xEF\xBB\xBFx");
    EXPECT_EQ(TextMethod(" \xE2\x80\xA9 ", "trim"), "");
    EXPECT_EQ(TextMethod("", "trim"), "");
}

TEST_F(ScriptStringTest, FromCharCode) {
    EXPECT_EQ(Text(Call(&JS_String_fromCharCode, {ScriptValue::Real(0)})), "");
    // A code of 0 ends the text, so the 105 after it is lost.
    EXPECT_EQ(
        Text(Call(&JS_String_fromCharCode, {ScriptValue::Real(104), ScriptValue::Real(0), ScriptValue::Real(105)})),
        "h");
    EXPECT_EQ(Text(Call(&JS_String_fromCharCode, {ScriptValue::Real(0xD83D), ScriptValue::Real(0xDE00)})),
              "\xF0\x9F\x98\x80");
    EXPECT_EQ(Text(Call(&JS_String_fromCharCode, {ScriptValue::Real(0xDE00)})), "\xED\xB8\x80");
    // A first half standing last is kept as three bytes, but the next case drops one that is
    // followed by an ordinary character.
    EXPECT_EQ(Text(Call(&JS_String_fromCharCode, {ScriptValue::Real(0xD83D)})), "\xED\xA0\xBD");
    EXPECT_EQ(Text(Call(&JS_String_fromCharCode, {ScriptValue::Real(0xD83D), ScriptValue::Real(65)})), "A");
    // Codes are taken modulo 65536: 65 + 65536 gives 65 and -65536 + 66 gives 66. The text "67" is
    // read as a number and 233.7 is cut to 233.
    EXPECT_EQ(Text(Call(&JS_String_fromCharCode, {ScriptValue::Real(65 + 65536), ScriptValue::Real(-65536 + 66),
                                                  StringValue("67"), ScriptValue::Real(233.7)})),
              "ABC\xC3\xA9");
    EXPECT_EQ(Text(Call(&JS_String_fromCharCode, {})), "");
}

TEST_F(ScriptStringTest, ConstructorAndErrors) {
    // An explicit undefined becomes its name, while a call with no argument gives an empty text.
    EXPECT_EQ(Text(Call(&JS_String, {ScriptValue::Undefined()})), "undefined");
    EXPECT_EQ(Text(Call(&JS_String, {})), "");
    EXPECT_EQ(Text(Call(&JS_String, {ScriptValue::Real(1.5)})), "1.5");

    ScriptValue result = ScriptValue::Undefined();
    // The prototype itself holds no string, so toString refuses it just as it refuses an ordinary
    // object.
    JS_String_Prototype_toString(result, Variable_InstanceOf(JS.StringPrototype), nullptr, 0, nullptr);
    EXPECT_EQ(TakeException(), "NoMessage");
    JS_String_Prototype_toString(result, Variable_InstanceOf(JS.ObjectPrototype), nullptr, 0, nullptr);
    EXPECT_EQ(TakeException(), "NoMessage");
    EXPECT_EQ(TextMethod("abc", "valueOf"), "abc");
    // The method exists and can be looked up, but calling it raises an exception. Its name and
    // length are still checked in the table below.
    Method("abc", "match", {StringValue("a")});
    EXPECT_EQ(TakeException(), "unimplemented function");
    Method("abc", "toLocaleUpperCase");
    EXPECT_EQ(TakeException(), "unimplemented function");

    // The constructor on the global object, new String through it, instanceof.
    ZQObjectBase* global = Variable.GlobalObject;
    const VariableNode* node = global->properties.FindByName("String");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->value.flags, 0u);
    ZQObjectBase* constructor = node->value.obj;
    // Slot 0 is read next, so the test has to stop if the constructor has no slots.
    ASSERT_EQ(constructor->slotCount >= 1, true);
    EXPECT_EQ(constructor->slots[0].obj, JS.StringPrototype);
    // The first argument is the constructor to run, and the rest are passed on to it.
    ScriptValue args[2] = {node->value, ScriptValue::Real(42)};
    JS_EntryNew(result, nullptr, nullptr, 2, args);
    ASSERT_EQ(result.Kind(), KIND_OBJECT);
    EXPECT_EQ(JS_HasInstance(constructor, &result), 1);
    // The number was turned into text when the object was made, and that text is what it keeps.
    EXPECT_EQ(Text(Own(result.obj, "[[PrimitiveValue]]")), "42");
    ScriptValue_Free(&result);
    const VariableNode* ctor = JS.StringPrototype->properties.FindByName("constructor");
    ASSERT_NE(ctor, nullptr);
    EXPECT_EQ(ctor->value.obj, constructor);

    // The method table: names, lengths and attributes in their order.
    const std::vector<std::pair<std::string, double>> methods = {
        {"toString", 0},    {"valueOf", 0},           {"charAt", 1},      {"charCodeAt", 1},
        {"concat", 1},      {"indexOf", 1},           {"lastIndexOf", 1}, {"localeCompare", 1},
        {"match", 1},       {"replace", 1},           {"search", 1},      {"slice", 2},
        {"split", 2},       {"substring", 2},         {"toLowerCase", 0}, {"toLocaleLowerCase", 0},
        {"toUpperCase", 0}, {"toLocaleUpperCase", 0}, {"trim", 0}};
    for (const auto& [name, length] : methods) {
        // Methods are looked up one by one, so a wrong or missing name is reported with its own
        // text.
        const VariableNode* m = JS.StringPrototype->properties.FindByName(name.c_str());
        ASSERT_NE(m, nullptr) << name;
        EXPECT_EQ(m->value.flags, 6u) << name;
        EXPECT_EQ(Own(m->value.obj, "length").real, length) << name;
    }
    // The prototype's class name carries brackets, unlike the plain "String" of the objects made
    // from it.
    EXPECT_EQ(Text(Own(JS.StringPrototype, "[[Class]]")), "[[String]]");
    const VariableNode* from = constructor->properties.FindByName("fromCharCode");
    ASSERT_NE(from, nullptr);
    EXPECT_EQ(from->value.flags, 0u);
}

// An object whose toString throws: new String of it leaves the exception pending
// and makes nothing.
void ThrowingToString(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue*) {
    const ScriptValue thrown = ScriptValue::Real(7);
    ScriptException_Throw(&thrown);
}

TEST_F(ScriptStringTest, NewStringPassesAPendingException) {
    ZQObjectBase* object = JS_MakeObject();
    // Set on the object itself, so it is found before any toString further up the chain.
    object->SetObject("toString", JS_MakeCppFunction(&ThrowingToString, 0, false), 6);
    ScriptValue argument = ObjectValue(object);
    ScriptValue result = ScriptValue::Undefined();
    JS_NewStringObject(result, nullptr, nullptr, 1, &argument);
    // The result still has the value it was given before the call, so no half-made object is
    // handed out.
    EXPECT_EQ(result.Kind(), KIND_UNDEFINED);
    EXPECT_TRUE(VMRun.ScriptException.pending);
    // Must come before the second attempt, or the old exception would still be pending during it.
    ScriptException_Clear();
    // A text made from an object through its toString.
    object->SetObject("toString", JS_MakeCppFunction(&RecordingReplacer, 0, false), 6);
    JS_NewStringObject(result, nullptr, nullptr, 1, &argument);
    ASSERT_EQ(result.Kind(), KIND_OBJECT);
    EXPECT_EQ(Own(result.obj, "length").real, 3);
    // Freeing the object frees its UTF-16 copy and its placeholders; a later
    // object reuses the shared index names.
    ZQObjectBase::Free(result.obj);
    result = ScriptValue::Undefined();
    ZQObjectBase* again = NewString("xyz");
    ScriptValue got = ScriptValue::Unset();
    JS_Object_Get(again, &got, "2");
    EXPECT_EQ(Text(got), "z");
}

TEST_F(ScriptStringTest, ToObjectOfATextMakesAStringObject) {
    ScriptValue text = StringValue("h\xC3\xA9");
    ScriptValue object = ScriptValue::Undefined();
    ASSERT_EQ(F_JS_ToObject(&object, &text), 0);
    // Freed before the object is used, so the checks below also show that the object does not
    // depend on the caller's text.
    ScriptValue_Free(&text);
    ASSERT_EQ(object.Kind(), KIND_OBJECT);
    // From here the list owns the object, while the results of the two calls below are freed by
    // the test itself.
    keep_.push_back(object);
    EXPECT_EQ(Own(object.obj, "length").real, 2);
    ScriptValue method = ScriptValue::Unset();
    JS_Object_Get(object.obj, &method, "toUpperCase");
    ASSERT_EQ(method.Kind(), KIND_OBJECT);
    ScriptValue result = ScriptValue::Undefined();
    EXPECT_EQ(JS_Call(object.obj, &result, method.obj, 0, nullptr), 0);
    EXPECT_EQ(Text(result), "H\xC3\x89");
    ScriptValue_Free(&result);
    // Its text through ToString.
    ScriptValue again = ScriptValue::Undefined();
    // Turning the object back into text gives the original, lower-case string, so the method call
    // above did not change it.
    EXPECT_EQ(JS_ToString(&again, &object), 0);
    EXPECT_EQ(Text(again), "h\xC3\xA9");
    ScriptValue_Free(&again);
}

}  // namespace
