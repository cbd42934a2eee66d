// json_encode and json_decode: the printed form, the decoding of texts of every
// shape (with the wrapping of texts that are not objects), 64-bit integers,
// containers that hold themselves, and the JSON parsing test suite.
#include <json-c/json.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/base64.h"
#include "core/registry/builtin_table.h"
#include "data/ds/ds_helpers.h"
#include "data/file/file_functions.h"
#include "data/json/json_convert.h"
#include "ds_test_support.h"
#include "support/regression_inputs.h"

namespace json_test {

// Calls a builtin of the file family (the JSON builtins are among them).
ScriptValue CallFile(const char* name, std::vector<ScriptValue> args) {
    // The name is looked up in the builtin table, so the tests go through the same entry that is
    // registered there rather than calling the C++ function directly.
    BuiltinFunction function = nullptr;
    for (int32_t i = 0; i < kFileFunctionCount; ++i) {
        if (std::strcmp(kFileFunctions[i].name, name) == 0) function = kFileFunctions[i].function;
    }
    ScriptValue result = ScriptValue::Undefined();
    // An unknown name marks the test as failed but still returns undefined, so the caller carries
    // on with a value it can free.
    if (function == nullptr) {
        ADD_FAILURE() << "no builtin " << name;
        return result;
    }
    function(result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
    return result;
}

// The text is copied into a std::string before the result is freed, so the caller has nothing to
// release.
std::string Encode(int32_t map) {
    ScriptValue r = CallFile("json_encode", {ScriptValue::Real(map)});
    std::string text = TextOf(&r);
    ScriptValue_Free(&r);
    return text;
}

// The text is handed over as a C string, so bytes after an embedded NUL do not reach the decoder.
// The returned index is that of a map the caller must destroy.
int32_t Decode(const std::string& text) {
    Val argument(text.c_str());
    ScriptValue r = CallFile("json_decode", {argument.v});
    const auto index = static_cast<int32_t>(r.real);
    ScriptValue_Free(&r);
    return index;
}

std::string Hex(const std::string& bytes) {
    std::string out;
    char two[3];
    // The unsigned type matters: a signed 0xc3 would widen to ffffffc3 and no longer print as two
    // digits.
    for (unsigned char c : bytes) {
        std::snprintf(two, sizeof two, "%02x", c);
        out += two;
    }
    return out;
}

// The canonical text of a decoded container (tools/json_test_suite.sh describes it).
std::string Canonical(const ScriptValue* value);
// Sorting makes the result independent of the order in which the map yields its keys. Keys are in
// hex, so they cannot contain the separators: a map with "k" set to 1 becomes
// {6b:r3ff0000000000000}.
std::string CanonicalMap(const CDS_Map* map) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const MapPair* p = map->FindFirst(); p != nullptr; p = map->FindNext(&p->key)) {
        entries.emplace_back(TextOf(&p->key), Canonical(&p->value));
    }
    std::sort(entries.begin(), entries.end());
    std::string out = "{";
    for (size_t i = 0; i < entries.size(); ++i) {
        out += (i > 0 ? "," : "") + Hex(entries[i].first) + ":" + entries[i].second;
    }
    return out + "}";
}
// Nested containers are followed by recursion with no guard against cycles, so this must not be
// used on a container that holds itself.
std::string Canonical(const ScriptValue* value) {
    // The mark is what tells a nested container from a plain number, since both keep their value
    // in the real field.
    const uint32_t mark = DS_NestedMark(value);
    if (mark == KIND_FLAG_MAP) {
        const CDS_Map* map = DS.Maps.Get(static_cast<int32_t>(value->real));
        return map != nullptr ? CanonicalMap(map) : "<dead map>";
    }
    if (mark == KIND_FLAG_LIST) {
        const CDS_List* list = DS.Lists.Get(static_cast<int32_t>(value->real));
        if (list == nullptr) return "<dead list>";
        std::string out = "[";
        for (int32_t i = 0; i < list->Size(); ++i) out += (i > 0 ? "," : "") + Canonical(list->GetItem(i));
        return out + "]";
    }
    if (value->kind == KIND_REAL) {
        // Negative zero compares equal to zero, so both print as r0000000000000000 and a lost sign
        // of zero is not reported as a difference.
        const double d = value->real == 0 ? 0.0 : value->real;
        uint64_t bits;
        // The bit pattern is printed instead of a decimal, so two reals match only if they are
        // identical to the last bit. For example, 1.0 gives r3ff0000000000000.
        std::memcpy(&bits, &d, sizeof bits);
        char text[20];
        std::snprintf(text, sizeof text, "r%016llx", static_cast<unsigned long long>(bits));
        return text;
    }
    if (value->kind == KIND_STRING) return "s" + Hex(TextOf(value));
    return "<kind " + std::to_string(value->kind) + ">";
}
std::string CanonicalOf(int32_t map) {
    const CDS_Map* m = DS.Maps.Get(map);
    return m != nullptr ? CanonicalMap(m) : "<no map>";
}

// The value under a string key of a live map (null when absent).
const ScriptValue* Entry(int32_t map, const char* key) {
    Val k(key);
    // The map must be live, because the result of Get is used without a check. The pointer
    // returned below refers into the map, so read it before the map is destroyed.
    const MapPair* pair = DS.Maps.Get(map)->Find(k.get());
    return pair != nullptr ? &pair->value : nullptr;
}

class JsonTest : public DsTest {
protected:
    // gtest builds a new fixture for each test, so each one starts with its own capture.
    DsErrorCapture errors;
};

TEST_F(JsonTest, EncodePrintsJsonCsSpacedFormWithSixDecimals) {
    struct Case {
        const char* what;
        void (*fill)(int32_t map);
        const char* expected;
    };
    const Case cases[] = {
        {"a real", [](int32_t m) { DS_MapAddReal(m, "a", 1); }, R"({ "a": 1.000000 })"},
        {"undefined",
         [](int32_t m) {
             // An undefined value prints as an empty object, unlike the 32-bit integer in the next
             // case, which prints as null.
             Val k("k");
             Val u;
             DS.Maps.Get(m)->Add(k.get(), u.get());
         },
         R"({ "k": { } })"},
        {"a 32-bit integer",
         [](int32_t m) {
             Val k("k");
             ScriptValue i = ScriptValue::Int32(7);
             DS.Maps.Get(m)->Add(k.get(), &i);
         },
         R"({ "k": null })"},
        {"escapes", [](int32_t m) { DS_MapAddString(m, "s", "q\"b\\s/t\tn\nc\x01 \xc3\xa9"); },
         R"({ "s": "q\"b\\s\/t\tn\nc\u0001 )"
         "\xc3\xa9"
         R"(" })"},
        {"a real key",
         [](int32_t m) {
             // A real key loses its fraction on the way to text, so 3.75 becomes the key "3".
             Val k(3.75);
             Val v("x");
             DS.Maps.Get(m)->Add(k.get(), v.get());
         },
         R"({ "3": "x" })"},
        {"nothing", [](int32_t) {}, "{ }"},
        {"non-finite reals", [](int32_t m) { DS_MapAddReal(m, "n", -1.0 / 0.0); }, R"({ "n": -Infinity })"},
        // Past json-c's number room the shortest exponent form that reads back the same.
        {"a real of 101 digits", [](int32_t m) { DS_MapAddReal(m, "r", 1e100); },
         R"({ "r": 10000000000000000159028911097599180468360808563945281389781327557747838772170381060813469985856815104.000000 })"},
        {"1e300", [](int32_t m) { DS_MapAddReal(m, "r", 1e300); }, R"({ "r": 1e+300 })"},
        {"-1e150", [](int32_t m) { DS_MapAddReal(m, "r", -1e150); }, R"({ "r": -1e+150 })"},
        {"a real needing 17 digits", [](int32_t m) { DS_MapAddReal(m, "r", std::nextafter(1e200, 2e200)); },
         R"({ "r": 1.0000000000000001e+200 })"},
    };
    // A fresh map for each case keeps the expected text down to the one entry that the case adds.
    for (const Case& c : cases) {
        const int32_t map = NewMap();
        c.fill(map);
        EXPECT_EQ(Encode(map), c.expected) << c.what;
        DestroyMap(map);
    }
    // An index without a live map gives an empty text, which differs from the "{ }" of an empty
    // map.
    EXPECT_EQ(Encode(-1), "");
    EXPECT_EQ(Encode(12345), "");
}

TEST_F(JsonTest, AMarkedListIsAnArrayAndTheSameIndexUnmarkedIsANumber) {
    const int32_t list = NewList();
    Val one(1.0);
    Val two("two");
    DS.Lists.Get(list)->Add(one.get());
    DS.Lists.Get(list)->Add(two.get());
    const int32_t map = NewMap();
    // DS_MapAddList stores the index with a list mark. The DS_MapAddReal call below stores the
    // same number without one, and that alone changes the output.
    DS_MapAddList(map, "l", list);
    EXPECT_EQ(Encode(map), R"({ "l": [ 1.000000, "two" ] })");
    const int32_t plain = NewMap();
    DS_MapAddReal(plain, "l", list);
    char expected[64];
    // The list's index is not fixed, so the expected text is built from the one actually handed
    // out.
    std::snprintf(expected, sizeof expected, R"({ "l": %d.000000 })", list);
    EXPECT_EQ(Encode(plain), expected);
    // This map holds a mere number, so destroying it leaves the list alive for the other map to
    // release.
    DestroyMap(plain);
    DestroyMap(map);  // the list goes with it
}

TEST_F(JsonTest, ContainersHoldingThemselvesStopWithANonFatalError) {
    // map -> list -> map (a cycle through two containers), and a map holding itself.
    const int32_t map = NewMap();
    const int32_t list = NewList();
    DS_MapAddReal(map, "x", 2);
    DS_MapAddList(map, "l", list);
    // This closes the cycle. Encoding starts at the map, enters the list and meets the map again
    // while it is still being written, so null is printed in that place.
    DS_ListAddMap(list, map);
    EXPECT_EQ(Encode(map), R"({ "x": 2.000000, "l": [ null ] })");
    EXPECT_NE(errors.Take().find("is nested inside itself"), std::string::npos);

    const int32_t self = NewMap();
    Val key("me");
    ScriptValue mark = Marked(self, KIND_FLAG_MAP);
    // The marked value is added by hand, which makes the map its own child with no list in
    // between.
    DS.Maps.Get(self)->Add(key.get(), &mark);
    EXPECT_EQ(Encode(self), R"({ "me": null })");
    EXPECT_NE(errors.Take().find("ds_map " + std::to_string(self) + " is nested inside itself"), std::string::npos);

    // The cycle is still in place here, so destroying the map has to come to an end on it just as
    // encoding did.
    DS_MapDestroy(map);
    DS_MapDestroy(self);
    errors.Take();
}

TEST_F(JsonTest, NestingPastTheLimitIsCutAndWhatIsWrittenReadsBack) {
    // A chain of lists one deeper than the encoder follows.
    const int32_t top = NewMap();
    int32_t inner = NewList();
    DS_MapAddList(top, "l", inner);
    // The loop runs JSON_MAX_DEPTH + 3 times. With the first list that makes a chain of
    // JSON_MAX_DEPTH + 4 lists under the top map, the innermost one empty.
    for (int32_t depth = 1; depth < JSON_MAX_DEPTH + 4; ++depth) {
        const int32_t next = NewList();
        ScriptValue mark = Marked(next, KIND_FLAG_LIST);
        DS.Lists.Get(inner)->Add(&mark);
        inner = next;
    }
    const std::string text = Encode(top);
    EXPECT_NE(errors.Take().find("nested more than"), std::string::npos);
    // The part beyond the limit is replaced by null, so the brackets still balance and the text
    // stays parsable.
    EXPECT_NE(text.find("null"), std::string::npos);
    const int32_t back = JSON_DecodeToMap(text.c_str(), -1);
    EXPECT_GE(back, 0) << "the parser reads what the encoder writes";
    DS_MapDestroy(back);
    DS_MapDestroy(top);
}

TEST_F(JsonTest, DecodeWrapsTextsThatAreNotObjects) {
    const std::string def = Hex("default");
    // The expected texts are in canonical form: r3ff0000000000000 is 1, r4000000000000000 is 2 and
    // r4008000000000000 is 3. In the third case the null under "k" leaves no entry at all, while
    // the null inside the array becomes 0 and true becomes 1.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"[1,2]", "{" + def + ":[r3ff0000000000000,r4000000000000000]}"},
        {"hello", "{" + def + ":s" + Hex("hello") + "}"},
        {R"({"k": null, "j": [null, true]})", "{" + Hex("j") + ":[r0000000000000000,r3ff0000000000000]}"},
        // An object that does not parse is kept whole.
        {R"({"a": [1, })", "{" + def + ":s" + Hex(R"({"a": [1, })") + "}"},
        // Quotes and backslashes cannot garble the wrapped text.
        {R"(say "hi" \ there)", "{" + def + ":s" + Hex(R"(say "hi" \ there)") + "}"},
        // Text after an array cannot add keys beside "default".
        {R"([1] , "x": [2])", "{" + def + ":s" + Hex(R"([1] , "x": [2])") + "}"},
        {"  [3]  \n", "{" + def + ":[r4008000000000000]}"},
        {"", "{" + def + ":s}"},
        {"{}", "{}"},
    };
    // An object that parses keeps its own keys, so "{}" gives an empty map. The empty text is not
    // an object and is wrapped as an empty string under "default".
    for (const auto& [text, expected] : cases) {
        const int32_t map = Decode(text);
        ASSERT_GE(map, 0) << text;
        EXPECT_EQ(CanonicalOf(map), expected) << text;
        DS_MapDestroy(map);
    }
    // The argument is a number, not a text. It ends up under "default" like other input that is
    // not an object, and reads as 5.00.
    ScriptValue r = CallFile("json_decode", {ScriptValue::Real(5)});
    const auto map = static_cast<int32_t>(r.real);
    EXPECT_EQ(TextOf(Entry(map, "default")), "5.00");
    DS_MapDestroy(map);
}

TEST_F(JsonTest, IntegersAreReadInSixtyFourBitsAndLongerOnesAsTheNearestReal) {
    const int32_t map =
        Decode(R"({"id": 9007199254740993, "t": 1700000000123, "n": -5000000000, "u": 18446744073709551615,
        "big": 18446744073709551616, "huge": 1000000000000000000000000000000000000000, "low": -100000000000000000000000,
        /* 123456789012345678901234567890 */ "text": "123456789012345678901234567890", 'q': '-12345678901234567890123'})");
    // The id is 2 to the power 53 plus 1, which a double cannot hold. It lies halfway between two
    // doubles and is rounded to the even one, so the last digit changes from 3 to 2.
    EXPECT_EQ(Entry(map, "id")->real, 9007199254740992.0);
    EXPECT_EQ(Entry(map, "t")->real, 1700000000123.0);
    EXPECT_EQ(Entry(map, "n")->real, -5000000000.0);
    // The largest unsigned 64-bit integer also has no exact double, so both sides round to 2 to
    // the power 64, the same real that the next line expects for "big".
    EXPECT_EQ(Entry(map, "u")->real, 18446744073709551615.0);
    EXPECT_EQ(Entry(map, "big")->real, 18446744073709551616.0);
    EXPECT_EQ(Entry(map, "huge")->real, 1e39);
    EXPECT_EQ(Entry(map, "low")->real, -1e23);
    // Digits inside strings and comments are left as they are.
    EXPECT_EQ(TextOf(Entry(map, "text")), "123456789012345678901234567890");
    EXPECT_EQ(TextOf(Entry(map, "q")), "-12345678901234567890123");
    DS_MapDestroy(map);
}

// Texts that once broke the round trip (large reals written cut short and read back
// as saturated integers): decoded, encoded and decoded again, the values and the
// text stay the same.
TEST_F(JsonTest, LargeRealsSurviveARoundTrip) {
    // This text has to stay first in the list, because the end of the test decodes texts[0] again
    // and checks its values.
    std::vector<std::string> texts = {R"({"a": 1e300, "b": -1e150, "c": -.1e150, "d": 1.7976931348623157e308,
        "e": 123456789012345678901234567890, "f": -0})"};
    // The JSON fuzz target's inputs: the first byte chooses json_decode (bit 0 clear).
    for (const std::filesystem::path& file : RegressionReaderInputs("json-round-trip-")) {
        std::ifstream in(file, std::ios::binary);
        const std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(input.empty()) << file;
        ASSERT_EQ(input[0] & 1, 0) << file;
        // The first byte is the selector, not part of the JSON, so it is cut off.
        texts.push_back(input.substr(1));
    }
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const int32_t map = Decode(text);
        ASSERT_GE(map, 0);
        const std::string once = Encode(map);
        const int32_t back = Decode(once);
        // The values are compared bit by bit, so a real written with too few digits shows up here
        // even if it looks almost the same.
        EXPECT_EQ(CanonicalOf(back), CanonicalOf(map)) << once;
        // Encoding the decoded copy must give the same text again, so repeated saving and loading
        // does not drift.
        EXPECT_EQ(Encode(back), once);
        DS_MapDestroy(back);
        DS_MapDestroy(map);
    }
    const int32_t map = Decode(texts[0]);
    // The round trip alone would also pass if both decodings were wrong in the same way, so the
    // reals are checked against known numbers too.
    EXPECT_EQ(Entry(map, "a")->real, 1e300);
    EXPECT_EQ(Entry(map, "b")->real, -1e150);
    EXPECT_EQ(Entry(map, "d")->real, 1.7976931348623157e308);
    DS_MapDestroy(map);
}

TEST_F(JsonTest, EncodedMapsDecodeToTheSameValues) {
    const int32_t map = NewMap();
    // The name mixes a two-byte UTF-8 letter, quotes and a backslash, so escaping and plain bytes
    // are tested together.
    DS_MapAddString(map, "name", "Zo\xc3\xab \"the\" \\ one");
    DS_MapAddReal(map, "score", 12.5);
    const int32_t list = NewList();
    Val a(-3.0);
    DS.Lists.Get(list)->Add(a.get());
    const int32_t inner = NewMap();
    DS_MapAddReal(inner, "deep", 1);
    // The inner map now belongs to the list, and the list goes into the outer map below.
    // Destroying the outer map at the end therefore covers the three containers.
    DS_ListAddMap(list, inner);
    DS_MapAddList(map, "items", list);
    char* text = JSON_EncodeMap(map);
    // The index -1 asks for a new map; a real index, as in the next test, adds to that map.
    const int32_t back = JSON_DecodeToMap(text, -1);
    EXPECT_EQ(CanonicalOf(back), CanonicalOf(map));
    // The encoded text belongs to the caller and has to be released with MEM_FREE.
    MEM_FREE(text);
    DS_MapDestroy(back);
    DS_MapDestroy(map);
}

TEST_F(JsonTest, DecodingIntoAMapKeepsItsKeysAndDropsTheRefusedContainers) {
    const int32_t map = NewMap();
    DS_MapAddReal(map, "keep", 1);
    // "keep" already exists, so its new value is refused, and the map and list decoded for it must
    // be freed. "new" is added all the same. The answer is -1 even though the target map was
    // changed, so it does not signal failure here.
    EXPECT_EQ(JSON_DecodeToMap(R"({"keep": {"x": [1]}, "new": [2]})", map), -1);
    EXPECT_EQ(Entry(map, "keep")->real, 1.0);
    EXPECT_EQ(DS_NestedMark(Entry(map, "new")), KIND_FLAG_LIST);
    // Not an object, a dead index, and text that does not parse change nothing.
    EXPECT_EQ(JSON_DecodeToMap("[1]", -1), -1);
    EXPECT_EQ(JSON_DecodeToMap(R"({"a": 1})", 9999), -1);
    EXPECT_EQ(JSON_DecodeToMap(R"({"a": )", -1), -1);
    DS_MapDestroy(map);  // the fixture sees that no orphan container is left
}

// The JSON parsing test suite (tests/data/json_suite, from tools/json_test_suite.sh).
struct SuiteCase {
    std::string name;
    std::string input;
    // The canonical text of the decoded map. It is compared just for names that start with "y_".
    std::string expected;
};
std::vector<SuiteCase> LoadSuite() {
    std::vector<SuiteCase> cases;
    std::ifstream in(VELMOR_JSON_SUITE);
    std::string line;
    // Each line holds three fields separated by tabs. The input is in base64, so tabs, line ends
    // and NUL bytes in it cannot break the line apart.
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        SuiteCase c;
        std::string encoded;
        std::getline(fields, c.name, '\t');
        std::getline(fields, encoded, '\t');
        std::getline(fields, c.expected, '\t');
        // Four base64 characters give at most three bytes, and the extra four leave room for a
        // last group that is not full. An encoded text of 8 characters gets 8 / 4 * 3 + 4 = 10
        // bytes for at most 6.
        std::vector<uint8_t> bytes(encoded.size() / 4 * 3 + 4);
        const int32_t n = Base64_Decode(encoded.c_str(), static_cast<int32_t>(bytes.size()), bytes.data(), false);
        // The length is passed explicitly, so an input that contains NUL bytes is kept whole in
        // the std::string.
        c.input.assign(reinterpret_cast<const char*>(bytes.data()), static_cast<size_t>(n));
        cases.push_back(c);
    }
    return cases;
}

// "n_" texts json-c's tokener takes although they are not JSON: text after the
// first value, numbers such as 2. or -01, NaN and Infinity, single quotes,
// comments, trailing commas, raw tabs and line ends in strings. A leniency that
// is not listed here fails the test.
const std::set<std::string> kKnownLeniencies = {
    "n_array_comma_after_close.json",
    "n_array_extra_close.json",
    "n_array_extra_comma.json",
    "n_array_number_and_comma.json",
    "n_multidigit_number_then_00.json",
    "n_number_-01.json",
    "n_number_-2..json",
    "n_number_0.3e+.json",
    "n_number_0.3e.json",
    "n_number_0.e1.json",
    "n_number_0_capital_E+.json",
    "n_number_0_capital_E.json",
    "n_number_0e+.json",
    "n_number_0e.json",
    "n_number_1.0e+.json",
    "n_number_1.0e-.json",
    "n_number_1.0e.json",
    "n_number_2.e+3.json",
    "n_number_2.e-3.json",
    "n_number_2.e3.json",
    "n_number_9.e+.json",
    "n_number_NaN.json",
    "n_number_infinity.json",
    "n_number_minus_infinity.json",
    "n_number_neg_int_starting_with_zero.json",
    "n_number_neg_real_without_int_part.json",
    "n_number_real_without_fractional_part.json",
    "n_number_with_leading_zero.json",
    "n_object_lone_continuation_byte_in_key_and_trailing_comma.json",
    "n_object_single_quote.json",
    "n_object_trailing_comma.json",
    "n_object_trailing_comment.json",
    "n_object_trailing_comment_slash_open.json",
    "n_object_with_trailing_garbage.json",
    "n_string_single_quote.json",
    "n_string_unescaped_newline.json",
    "n_string_unescaped_tab.json",
    "n_string_with_trailing_garbage.json",
    "n_structure_array_trailing_garbage.json",
    "n_structure_array_with_extra_array_close.json",
    "n_structure_capitalized_True.json",
    "n_structure_close_unopened_array.json",
    "n_structure_double_array.json",
    "n_structure_number_with_trailing_garbage.json",
    "n_structure_object_followed_by_closing_object.json",
    "n_structure_object_with_comment.json",
    "n_structure_object_with_trailing_garbage.json",
    "n_structure_trailing_#.json",
};

TEST_F(JsonTest, TheParsingTestSuiteDecodesEveryValidTextAndSurvivesTheRest) {
    const std::vector<SuiteCase> cases = LoadSuite();
    // LoadSuite returns an empty list if the file cannot be opened, and the loops below would then
    // pass without testing anything.
    ASSERT_GT(cases.size(), 300u) << "the suite file is missing";
    std::vector<std::string> lenient;
    for (const SuiteCase& c : cases) {
        const int32_t map = Decode(c.input);
        // Valid texts must give the exact values. For the others it is enough that a map comes
        // back, since refused text is wrapped.
        if (c.name.rfind("y_", 0) == 0) {
            EXPECT_EQ(CanonicalOf(map), c.expected) << c.name;
        } else {
            EXPECT_GE(map, 0) << c.name << ": any text decodes to a map";
        }
        if (map >= 0) DS_MapDestroy(map);
        if (c.name.rfind("n_", 0) == 0) {
            // The parser is called directly because json_decode returns a map either way and so
            // cannot show whether the text was accepted.
            json_object* parsed = JSON_Parse(c.input.c_str());
            if (parsed != nullptr) lenient.push_back(c.name);
            // This drops the reference the parser handed out; json-c accepts a null pointer here,
            // so refused texts need no special case.
            json_object_put(parsed);
        }
    }
    // The check goes one way: a newly accepted text fails, while a listed name that the parser now
    // refuses passes unnoticed.
    for (const std::string& name : lenient) {
        EXPECT_TRUE(kKnownLeniencies.count(name) != 0) << name << " is accepted but not listed";
    }
    errors.Take();
}

}  // namespace json_test
