// The external_* builtins and the extension calls under them, against a small
// library built with the tests (its path comes from the build).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/ds/ds_map.h"
#include "net/extension_calls.h"
#include "net/external_builtins.h"
#include "services/async_requests.h"
#include "support/builtin_call.h"
#include "support/log_capture.h"
#include "support/temp_path.h"
#include "support/temp_save_area.h"

namespace external_builtins_test {

const char* const kLibrary = VELMOR_TEST_EXTENSION;

class ExternalTest : public ::testing::Test {
protected:
    void TearDown() override {
        External_SetCallsDisabled(false);
        External_FreeAll();
    }
    // external_define with the argument types given; answers the id (-1 on error).
    static double Define(const char* function, std::vector<double> types, double resultType) {
        std::vector<ScriptValue> args = {S(kLibrary), S(function), R(0), R(resultType),
                                         R(static_cast<double>(types.size()))};
        for (double t : types) args.push_back(R(t));
        Call call("external_define", args);
        for (ScriptValue& v : args) ScriptValue_Free(&v);
        return call.result.Kind() == KIND_REAL ? call.result.real : -2;
    }
    // How many calls the library has run.
    static double Entered() {
        const int32_t id = ExternalDefine(kLibrary, "ext_entered", 0, 0, nullptr, false);
        ScriptValue out = ScriptValue::Undefined();
        const bool wasDisabled = External_CallsDisabled();
        External_SetCallsDisabled(false);
        ExternalCall(id, 0, nullptr, &out);
        External_SetCallsDisabled(wasDisabled);
        return out.real;
    }
};

TEST_F(ExternalTest, DefinesAndCallsRealAndTextFunctions) {
    const double add = Define("ext_add", {0, 0}, 0);
    ASSERT_GE(add, 0);
    EXPECT_EQ(Call("external_call", Values{R(add), R(2), R(3.5)}).Real(), 5.5);
    EXPECT_EQ(Call("external_call2", Values{R(add), R(1), R(1)}).Real(), 2);

    // (real, text) -> real, type code 211.
    const double scale = Define("ext_scale_length", {0, 1}, 0);
    EXPECT_EQ(Call("external_call", Values{R(scale), R(3), S("abcd")}).Real(), 12);
    // A text parameter given a number reads the empty text.
    EXPECT_EQ(Call("external_call", Values{R(scale), R(3), R(99)}).Real(), 0);

    // (text, real, text, real) -> text.
    const double join = Define("ext_join", {1, 0, 1, 0}, 1);
    EXPECT_EQ(Call("external_call", Values{R(join), S("a"), R(1), S("b"), R(2)}).Text(), "a|1|b|2");
    EXPECT_EQ(Call("external_call4", Values{R(join), S("x"), R(-1), S(""), R(0.5)}).Text(), "x|-1||0.5");

    // A null text result is the empty string.
    const double none = Define("ext_null_text", {}, 1);
    EXPECT_EQ(Call("external_call0", Values{R(none)}).Text(), "");

    // Sixteen reals, every position in its place.
    const double sum = Define("ext_sum16", std::vector<double>(16, 0), 0);
    ASSERT_GE(sum, 0);
    std::vector<ScriptValue> args = {R(sum)};
    double expected = 0;
    for (int i = 0; i < 16; ++i) {
        args.push_back(R(i + 0.5));
        expected += (i + 0.5) * (i + 1);
    }
    EXPECT_EQ(Call("external_call", args).Real(), expected);
    // The wrong number of arguments calls nothing and answers 0.
    args.pop_back();
    const double before = Entered();
    EXPECT_EQ(Call("external_call", args).Real(), 0);
    EXPECT_EQ(Entered(), before);
    for (ScriptValue& v : args) ScriptValue_Free(&v);

    // The fixed-count forms: five reals to a text.
    Call five("external_define5", Values{S(kLibrary), S("ext_five_text"), R(1)});
    ASSERT_GE(five.Real(), 0);
    EXPECT_EQ(Call("external_call5", Values{R(five.Real()), R(1), R(2), R(3), R(4), R(5)}).Text(), "1,2,3,4,5");
    Call zero("external_define0", Values{S(kLibrary), S("ext_forty_two"), R(0)});
    EXPECT_EQ(Call("external_call0", Values{R(zero.Real())}).Real(), 42);
    // external_define4 reads its types as rounded numbers: 0.6 is 1, a text.
    Call four("external_define4", Values{S(kLibrary), S("ext_join"), R(0.6), R(0), R(1.4), R(0.2), R(1)});
    EXPECT_EQ(Call("external_call", Values{R(four.Real()), S("p"), R(7), S("q"), R(8)}).Text(), "p|7|q|8");
    Call two("external_define2", Values{S(kLibrary), S("ext_scale_length"), R(0), R(1), R(0)});
    EXPECT_EQ(Call("external_call2", Values{R(two.Real()), R(2), S("xyz")}).Real(), 6);
}

TEST_F(ExternalTest, DefinitionsThatAreRefused) {
    struct Refused {
        std::vector<double> types;
        const char* message;
    };
    for (const Refused& r :
         {Refused{{0, 0, 0, 0, 1}, "DLL functions with more than 4 arguments cannot have string arguments"},
          Refused{std::vector<double>(17, 0), "DLL functions can have at most 16 arguments"}}) {
        std::vector<ScriptValue> args = {S(kLibrary), S("ext_add"), R(0), R(0), R(static_cast<double>(r.types.size()))};
        for (double t : r.types) args.push_back(R(t));
        const int32_t before = External_Count();
        Call call("external_define", args);
        EXPECT_NE(call.error.find(r.message), std::string::npos) << call.error;
        EXPECT_EQ(call.result.Kind(), KIND_UNDEFINED);
        EXPECT_EQ(External_Count(), before);
        for (ScriptValue& v : args) ScriptValue_Free(&v);
    }
    // Counts that do not match the arguments given.
    for (int extra : {-1, 1}) {
        std::vector<ScriptValue> args = {S(kLibrary), S("ext_add"), R(0), R(0), R(2), R(0)};
        if (extra > 0) args.push_back(R(0)), args.push_back(R(0));
        Call call("external_define", args);
        EXPECT_NE(call.error.find("Wrong number of arguments to external_define()"), std::string::npos);
        for (ScriptValue& v : args) ScriptValue_Free(&v);
    }
    Call few("external_define", Values{S(kLibrary), S("ext_add"), R(0), R(0)});
    EXPECT_NE(few.error.find("Wrong number of arguments to external_define()"), std::string::npos);

    // A missing export or library: -1 and the error.
    for (const char* library : {kLibrary, "/nonexistent/libnothing.so"}) {
        Call missing("external_define0", Values{S(library), S("no_such_function"), R(0)});
        EXPECT_EQ(missing.Real(), -1);
        EXPECT_NE(missing.error.find("Error defining an external function."), std::string::npos);
    }
    // Sixteen reals are accepted, a text among five is refused by the back end too.
    EXPECT_GE(Define("ext_sum16", std::vector<double>(16, 0), 0), 0);
    const bool texts[5] = {false, false, true, false, false};
    EXPECT_EQ(ExternalDefine(kLibrary, "ext_five_text", 0, 5, texts, true), -1);
    EXPECT_EQ(ExternalDefine(kLibrary, "ext_five_text", 0, 17, nullptr, true), -1);
}

TEST_F(ExternalTest, OneLoadPerLibraryAndFreeReleasesEveryFunction) {
    const double add = Define("ext_add", {0, 0}, 0);
    const double two = Define("ext_forty_two", {}, 0);
    ASSERT_GE(add, 0);
    ASSERT_GE(two, 0);
    EXPECT_EQ(Call("external_call", Values{R(add), R(1), R(2)}).Real(), 3);
    Call("external_free", Values{S(kLibrary)});
    EXPECT_EQ(Call("external_call", Values{R(add), R(1), R(2)}).Real(), 0);
    EXPECT_EQ(Call("external_call", Values{R(two)}).Real(), 0);
    // A new definition loads it again; the old ones stay released.
    const double again = Define("ext_add", {0, 0}, 0);
    EXPECT_EQ(Call("external_call", Values{R(again), R(1), R(2)}).Real(), 3);
    EXPECT_EQ(Call("external_call", Values{R(add), R(1), R(2)}).Real(), 0);
    // A freed library's state was reset: it was unloaded, not just forgotten.
    EXPECT_EQ(Entered(), 1);
    // A number that names nothing, and free of a non-text, do nothing.
    EXPECT_EQ(Call("external_call", Values{R(999)}).Real(), 0);
    EXPECT_EQ(Call("external_call", Values{R(-1)}).Real(), 0);
    Call("external_free", Values{R(0)});
    EXPECT_EQ(Call("external_call", Values{R(again), R(2), R(2)}).Real(), 4);
}

TEST_F(ExternalTest, WithCallsDisabledNoLibraryCodeRuns) {
    const double add = Define("ext_add", {0, 0}, 0);
    const double before = Entered();
    External_SetCallsDisabled(true);
    EXPECT_EQ(Call("external_call", Values{R(add), R(1), R(2)}).Real(), 0);
    EXPECT_EQ(Entered(), before);
    External_SetCallsDisabled(false);
    EXPECT_EQ(Call("external_call", Values{R(add), R(1), R(2)}).Real(), 3);
}

TEST_F(ExternalTest, RegisterCallbacksHandsTheLibraryTheMapAndEventCallbacks) {
    const double registered = Define("ext_RegisterCallbacks", {0, 0, 0, 0}, 0);
    ASSERT_GE(registered, 0);
    const double post = Define("ext_post_map", {0}, 0);
    const double map = Call("external_call", Values{R(post), R(70)}).Real();
    ASSERT_GE(map, 0);
    CDS_Map* made = DS_GetMap(static_cast<int32_t>(map));
    ASSERT_NE(made, nullptr);
    struct Expect {
        const char* key;
        double real;
        const char* text;
    };
    for (const Expect& e : {Expect{"name", 0, "ext"}, Expect{"value", 7.5, nullptr}, Expect{"real", 2.5, nullptr},
                            Expect{"text", 0, "hello"}}) {
        SCOPED_TRACE(e.key);
        ScriptValue key = S(e.key);
        const MapPair* pair = made->Find(&key);
        ScriptValue_Free(&key);
        ASSERT_NE(pair, nullptr);
        if (e.text != nullptr) {
            EXPECT_STREQ(ScriptValue_GetString(&pair->value), e.text);
        } else {
            ASSERT_EQ(pair->value.Kind(), KIND_REAL);
            EXPECT_EQ(pair->value.real, e.real);
        }
    }
    // The posted event reaches the drain with that map.
    static int32_t subtypeSeen = -1;
    static int32_t mapSeen = -1;
    static int32_t asyncLoad = -1;
    Async_DispatchRequests(
        [](int32_t subtype) {
            subtypeSeen = subtype;
            mapSeen = asyncLoad;
        },
        &asyncLoad);
    EXPECT_EQ(subtypeSeen, 70);
    EXPECT_EQ(mapSeen, static_cast<int32_t>(map));
}

// Where a library may load from: an absolute path as given, otherwise the game
// folder, then the system's search for a bare name; never the save area (the game
// writes there), and no other relative path.
TEST_F(ExternalTest, LibrariesLoadFromTheGameFolderAnAbsolutePathOrTheSystem) {
    namespace fs = std::filesystem;
    TempSaveArea save("ExternalPaths");
    const fs::path game = ProcessTempPath("external_paths_game");
    fs::remove_all(game);
    fs::create_directories(game);
    fs::create_directories(save.Save());
    fs::copy_file(kLibrary, game / "libgamefolder.so");
    fs::copy_file(kLibrary, game / "ext.so");
    fs::copy_file(kLibrary, save.Save() / "libsaved.so");
    LoadSave_SetGameFolder(game.c_str());
    struct Case {
        std::string library;
        bool loads;
        const char* line;  // the console line of a refused or missing library
    };
    const Case cases[] = {
        {"libgamefolder.so", true, nullptr},
        {"ext.dll", true, nullptr},  // the ".so" of the same stem
        {kLibrary, true, nullptr},   // an absolute path
        // Only in the save area: the system's search does not look there.
        {"libsaved.so", false, "LoadLibraryA failed with error code "},
        {"../external_paths_game/ext.so", false, "LoadLibraryA failed with error code 13\n"},
        // A relative folder part outside the game folder, though the current folder has it.
        {"sub/ext.so", false, "LoadLibraryA failed with error code 2\n"},
        {"", false, "LoadLibraryA failed with error code 2\n"},
    };
    const fs::path current = fs::current_path();
    const fs::path elsewhere = ProcessTempPath("external_paths_current");
    fs::remove_all(elsewhere);
    fs::create_directories(elsewhere / "sub");
    fs::copy_file(kLibrary, elsewhere / "sub" / "ext.so");
    fs::current_path(elsewhere);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        LogCapture log;
        const int32_t id = ExternalDefine(c.library.c_str(), "ext_add", 0, 2, nullptr, false);
        if (c.loads) {
            ASSERT_GE(id, 0);
            ScriptValue args[2] = {R(2), R(5)};
            ScriptValue out = ScriptValue::Undefined();
            ExternalCall(id, 2, args, &out);
            EXPECT_EQ(out.real, 7);
        } else {
            EXPECT_EQ(id, -1);
            EXPECT_NE(log.Text().find(c.line), std::string::npos) << log.Text();
        }
    }
    // A bare name found nowhere in the game folder goes to the system's search.
    const int32_t cosine = ExternalDefine("libm.so.6", "cos", 0, 1, nullptr, false);
    EXPECT_GE(cosine, 0);
    ScriptValue zero = R(0);
    ScriptValue out = ScriptValue::Undefined();
    ExternalCall(cosine, 1, &zero, &out);
    EXPECT_EQ(out.real, 1.0);  // the real 0 when nothing was called
    fs::current_path(current);
    External_FreeAll();
    LoadSave_SetGameFolder(nullptr);
    fs::remove_all(game);
    fs::remove_all(elsewhere);
}

TEST_F(ExternalTest, DecoratedNames) {
    EXPECT_EQ(External_DecoratedName("sub", 16), "_sub@16");
    EXPECT_EQ(External_DecoratedName("f", 0), "_f@0");
}

}  // namespace external_builtins_test
