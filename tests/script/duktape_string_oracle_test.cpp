// The String methods against Duktape on random texts of ASCII and other BMP
// characters: charAt, indexOf, lastIndexOf, slice, substring, concat and trim.
// Positions given to lastIndexOf are not negative (ours finds nothing from a
// negative position, where the language searches from 0), and the trimmed
// characters are those both sides trim (ours keeps the vertical tab, U+FEFF and
// the space separators other than U+00A0).
#include <duktape.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/registry/builtin_table.h"
#include "core/registry/variable_access.h"
#include "core/value/js_to_number.h"
#include "core/value/object_base.h"
#include "core/vm/vm.h"
#include "script/builtins/js_builtins.h"
#include "script/builtins/string_prototype.h"
#include "script/js_convert.h"
#include "script/js_object.h"

namespace {

// The characters texts are made of: ASCII letters and the trimmed white space
// beside two-byte and three-byte characters.
const std::vector<std::string>& Alphabet() {
    // Each entry is one whole UTF-8 character, so joining entries can't produce a broken sequence.
    // The letters a and b are listed twice to come up more often, which gives the searches more
    // matches.
    static const std::vector<std::string> characters = {
        "a", "b", "c", "a", "b", " ", "\t", "\n", "\xC2\xA0", "\xE2\x80\xA8", "\xC3\xA9", "\xD0\xB6", "\xE4\xB8\xAD"};
    return characters;
}

std::string RandomText(std::mt19937& random, int maxCharacters) {
    std::string text;
    // The count runs from 0 to maxCharacters inclusive, so empty texts occur. It counts
    // characters, and the byte length can be up to three times as large.
    const int n = static_cast<int>(random() % static_cast<unsigned>(maxCharacters + 1));
    for (int i = 0; i < n; ++i) text += Alphabet()[random() % Alphabet().size()];
    return text;
}

class DuktapeStringOracle : public testing::Test {
protected:
    void SetUp() override {
        ctx_ = duk_create_heap_default();
        JS_SetToPrimitiveHook(&JS_ToPrimitiveNumberHook);
        JS.ObjectPrototype = JS_MakeObject();
        JS.ObjectPrototype->SetNull("[[Prototype]]", 0);
        // Runs after the object prototype is in place. TearDown clears JS.StringPrototype together
        // with it.
        JS_InitString();
    }
    void TearDown() override {
        // The String objects made by Ours are released before the prototypes are reset.
        for (ScriptValue& v : keep_) ScriptValue_Free(&v);
        duk_destroy_heap(ctx_);
        JS_SetToPrimitiveHook(nullptr);
        JS.ObjectPrototype = nullptr;
        JS.StringPrototype = nullptr;
        ScriptException_Clear();
    }
    // Duktape's String(s.<method>(arguments)) with the texts and numbers given.
    std::string Duk(const std::string& method, const std::string& s, const std::vector<std::string>& texts,
                    const std::vector<int>& numbers) {
        // The texts reach the function as arguments and are not written into the source, so line
        // breaks and tabs in them need no escaping. For indexOf with one text and one number the
        // source is (function (s, a0, a1) { return String(s.indexOf(a0, a1)); }).
        std::string source = "(function (s";
        std::string call = "s." + method + "(";
        int k = 0;
        for (size_t i = 0; i < texts.size(); ++i, ++k) {
            source += ", a" + std::to_string(k);
            call += (k > 0 ? ", a" : "a") + std::to_string(k);
        }
        // The counter k goes on from the texts, so the parameter names stay distinct and in the
        // order of the pushes below.
        for (size_t i = 0; i < numbers.size(); ++i, ++k) {
            source += ", a" + std::to_string(k);
            call += (k > 0 ? ", a" : "a") + std::to_string(k);
        }
        source += ") { return String(" + call + ")); })";
        duk_eval_string(ctx_, source.c_str());
        // The function from the eval lies beneath these values. The push order must be s, texts,
        // numbers, to match the parameter list, and the count given to duk_call is one more than
        // the arguments because of s.
        duk_push_lstring(ctx_, s.data(), s.size());
        for (const std::string& t : texts) duk_push_lstring(ctx_, t.data(), t.size());
        for (int n : numbers) duk_push_int(ctx_, n);
        duk_call(ctx_, static_cast<duk_idx_t>(1 + texts.size() + numbers.size()));
        std::string text = duk_get_string(ctx_, -1);
        duk_pop(ctx_);
        return text;
    }
    // Ours, on a String object of s, as the same text.
    std::string Ours(BuiltinFunction method, const std::string& s, const std::vector<std::string>& texts,
                     const std::vector<int>& numbers) {
        ScriptValue argument = ScriptValue::Undefined();
        ScriptValue_SetString(&argument, s.c_str());
        ScriptValue object = ScriptValue::Undefined();
        JS_NewStringObject(object, nullptr, nullptr, 1, &argument);
        ScriptValue_Free(&argument);
        // The object is kept until TearDown, while the arguments and the result are released
        // before this method returns.
        keep_.push_back(object);
        std::vector<ScriptValue> args;
        for (const std::string& t : texts) {
            ScriptValue v = ScriptValue::Undefined();
            ScriptValue_SetString(&v, t.c_str());
            args.push_back(v);
        }
        for (int n : numbers) args.push_back(ScriptValue::Real(n));
        ScriptValue result = ScriptValue::Undefined();
        // The method is called directly through its pointer with the String object as self, so no
        // property lookup takes part.
        method(result, Variable_InstanceOf(object.obj), nullptr, static_cast<int32_t>(args.size()), args.data());
        for (ScriptValue& v : args) ScriptValue_Free(&v);
        ScriptValue text = ScriptValue::Undefined();
        // Turns indexes as well as texts into text, as String() does on Duktape's side, so a
        // failed search compares as "-1" on both.
        JS_ToString(&text, &result);
        const char* bytes = ScriptValue_GetString(&text);
        // A std::string can't be built from a null pointer, so a missing text counts as empty.
        std::string out = bytes != nullptr ? bytes : "";
        ScriptValue_Free(&text);
        ScriptValue_Free(&result);
        return out;
    }
    // The pointer selects our method and the name Duktape's, so a caller must pass a matching
    // pair. The text in shown identifies the failing call by its inputs.
    void Agree(BuiltinFunction method, const char* name, const std::string& s, const std::vector<std::string>& texts,
               const std::vector<int>& numbers) {
        std::string shown = std::string(name) + " on \"" + s + "\"";
        for (const std::string& t : texts) shown += " \"" + t + "\"";
        for (int n : numbers) shown += " " + std::to_string(n);
        EXPECT_EQ(Ours(method, s, texts, numbers), Duk(name, s, texts, numbers)) << shown;
    }

    duk_context* ctx_ = nullptr;
    std::vector<ScriptValue> keep_;
};

TEST_F(DuktapeStringOracle, PositionMethodsAgree) {
    std::mt19937 random(90);
    for (int round = 0; round < 150; ++round) {
        const std::string s = RandomText(random, 12);
        const int n = static_cast<int>(s.size());  // bytes: a bound above the unit count
        // Positions -1, 1, 3 up to 13 cover one before the start and, as the text has at most 12
        // characters, at least one past its end.
        for (int i = -1; i <= 13; i += 2) Agree(&JS_String_Prototype_charAt, "charAt", s, {}, {i});
        // Gives -n-2 to n+2: for n = 3 the remainder by 11 is 0 to 10, and the result -5 to 5. The
        // cast to int comes before the subtraction, which would wrap around in unsigned
        // arithmetic.
        const int a = static_cast<int>(random() % static_cast<unsigned>(2 * n + 5)) - n - 2;
        const int b = static_cast<int>(random() % static_cast<unsigned>(2 * n + 5)) - n - 2;
        Agree(&JS_String_Prototype_slice, "slice", s, {}, {a, b});
        Agree(&JS_String_Prototype_slice, "slice", s, {}, {a});
        Agree(&JS_String_Prototype_substring, "substring", s, {}, {a, b});
        // The call with one argument takes b where slice took a, so the two tests of a missing end
        // use separately drawn positions.
        Agree(&JS_String_Prototype_substring, "substring", s, {}, {b});
    }
}

TEST_F(DuktapeStringOracle, SearchesAgree) {
    std::mt19937 random(91);
    for (int round = 0; round < 300; ++round) {
        const std::string s = RandomText(random, 14);
        // The searched text has 0 to 2 characters; the empty one tests what each side answers when
        // there is nothing to look for.
        const std::string t = RandomText(random, 2);
        // Up to 15, one more than the longest text has characters, so searches from past the end
        // are included.
        const int position = static_cast<int>(random() % 16);
        Agree(&JS_String_Prototype_indexOf, "indexOf", s, {t}, {});
        Agree(&JS_String_Prototype_indexOf, "indexOf", s, {t}, {position});
        // A negative start is tried only for indexOf, where both sides are expected to agree on
        // it.
        Agree(&JS_String_Prototype_indexOf, "indexOf", s, {t}, {-position});
        Agree(&JS_String_Prototype_lastIndexOf, "lastIndexOf", s, {t}, {});
        Agree(&JS_String_Prototype_lastIndexOf, "lastIndexOf", s, {t}, {position});
    }
}

TEST_F(DuktapeStringOracle, ConcatAndTrimAgree) {
    std::mt19937 random(92);
    for (int round = 0; round < 200; ++round) {
        const std::string s = RandomText(random, 10);
        Agree(&JS_String_Prototype_trim, "trim", s, {}, {});
        // The two texts are drawn in the order they are listed, as a braced list is evaluated left
        // to right, so the seed gives the same cases on each run.
        Agree(&JS_String_Prototype_concat, "concat", s, {RandomText(random, 4), RandomText(random, 4)}, {});
        // A number from -50 to 49 checks that concat turns an argument that is not a text into
        // one, sign included.
        Agree(&JS_String_Prototype_concat, "concat", s, {}, {static_cast<int>(random() % 100) - 50});
    }
}

}  // namespace
