// Extension packages from the EXTN chunk: reading and refusing the chunk, binding
// by extension id, look-up by name, calls from bytecode, and the packages'
// initialisation and finalisation functions. The library functions come from the
// small library built with the tests.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/registry/builtin_registry.h"
#include "core/vm/vm.h"
#include "data_image_assets.h"
#include "data_image_objects.h"
#include "event_test_support.h"
#include "net/extension_calls.h"
#include "net/extension_packages.h"
#include "qasm.h"
#include "runner/session/game_extensions.h"
#include "runner/vm_hooks.h"
#include "support/log_capture.h"
#include "support/regression_inputs.h"

namespace extension_package_test {
namespace {

using namespace dataimage;
using eventtest::ErrorCapture;
using eventtest::EventWorld;

// LibraryFile and LibraryCalls both use this one name, so the calls made through a package and the
// counter read by LibraryCalls belong to the same library.
const char* const kLibrary = VELMOR_TEST_EXTENSION;

// Describes one package function. The id is the extension id that Extension_Call takes, and the
// external name is the export looked up in the library. In the type codes 1 is a string and 2 a
// number: pkg_join has {1, 2, 1, 2} with return type 1, and answers a string made from "abc", 2,
// "xy" and 3.
ExtensionFunctionDesc Function(const std::string& name, int32_t id, const std::string& external,
                               std::vector<int32_t> argTypes = {}, int32_t returnType = 2) {
    ExtensionFunctionDesc f;
    f.name = name;
    f.id = id;
    f.externalName = external;
    f.argTypes = std::move(argTypes);
    f.returnType = returnType;
    return f;
}

// Describes a file of kind 1, whose functions are bound to exports of the test library. The init
// and final names are looked up later by Extension_CallInitFunctions and
// Extension_CallFinalFunctions. A test that needs another kind of file or a library that does not
// exist changes the returned description.
ExtensionFileDesc LibraryFile(std::vector<std::optional<ExtensionFunctionDesc>> functions, const std::string& init = "",
                              const std::string& final = "") {
    ExtensionFileDesc file;
    file.fileName = kLibrary;
    file.kind = 1;
    file.initName = init;
    file.finalName = final;
    file.functions = std::move(functions);
    return file;
}

// The files are optional values so that a test can leave an empty slot in the package's list.
ExtensionPackageDesc Package(const std::string& name, std::vector<std::optional<ExtensionFileDesc>> files) {
    ExtensionPackageDesc p;
    p.name = name;
    p.files = std::move(files);
    return p;
}

// How many calls the test library has run.
double LibraryCalls() {
    // Asking for the count does not raise it, as the initialisation test relies on: two calls
    // between two readings give a difference of exactly 2. Tests compare differences, since the
    // library may have run calls before.
    const int32_t id = ExternalDefine(kLibrary, "ext_entered", 0, 0, nullptr, false);
    ScriptValue out = ScriptValue::Undefined();
    ExternalCall(id, 0, nullptr, &out);
    return out.real;
}

// Fixture that turns package and script descriptions into a game image, loads it and leaves it
// ready to run. SetUp connects the function look-up to the extension packages, Load builds and
// reads the image, and TearDown undoes both. Tests then call through the interpreter with
// Script_Perform or directly with Extension_Call.
class ExtensionPackageTest : public EventWorld {
protected:
    void SetUp() override {
        VM_Init();
        EventWorld::SetUp();
        eventtest::TestCode::Uninstall();  // scripts run as bytecode
        VMHooks_Install();                 // the interpreter reaches scripts and packages through the runner
        // The previous look-up is kept so that TearDown can put it back. With
        // Extension_FindFunction installed, Function_Find also answers for names that only a
        // package declares.
        savedLookup_ = Function_ExtensionLookup();
        Function_SetExtensionLookup(&Extension_FindFunction);
        // Names in the code resolve as the runner resolves them.
        GameDataRegistries registries;
        // Function_Find reports success by its return value and the id through a pointer. The
        // registry wants a single number, so a name that is not found becomes -1.
        registries.functionFind = [](const char* name) {
            int32_t id = -1;
            return Function_Find(name, &id) ? id : -1;
        };
        GameData_SetRegistries(registries);
    }
    // The packages are released before the externals, and the extension look-up is put back so
    // that later tests do not search this test's packages. The script look-up and the service
    // hooks are cleared, not restored.
    void TearDown() override {
        Extension_Free();
        External_FreeAll();
        Function_SetExtensionLookup(savedLookup_);
        Function_SetScriptLookup(nullptr);
        VM_SetServiceHooks(VMServiceHooks{});
        EventWorld::TearDown();
    }

    // Scripts (name, qasm text) whose calls of `calls` are bound by name, the given
    // packages, loaded and prepared.
    bool Load(const std::vector<std::optional<ExtensionPackageDesc>>& packages,
              const std::vector<std::pair<std::string, std::string>>& scripts = {},
              const std::vector<std::string>& calls = {}) {
        std::vector<std::pair<std::string, qasm::Program>> programs;
        for (const auto& [name, text] : scripts) {
            qasm::Program program;
            std::string error;
            EXPECT_TRUE(qasm::Assemble(text, &program, &error)) << error;
            // Programs keep the order of `scripts`, so the position of a script is also the index
            // of its code entry. The script records below depend on this.
            programs.push_back({"gml_Script_" + name, program});
        }
        GameImageDesc d = qasm::WrapImage(programs);
        std::vector<std::optional<ScriptDesc>> records;
        for (size_t i = 0; i < scripts.size(); ++i)
            records.push_back(ScriptDesc{scripts[i].first, static_cast<int32_t>(i)});
        if (!records.empty()) d.customChunks.push_back(ScriptChunk(records));
        // Every "call.i 0(n)" names the next of `calls`.
        size_t next = 0;
        // Walks the assembled words to find the call sites, in code order and then word order. The
        // names in `calls` must be listed in that same order, one for each call, repeated when a
        // function is called twice.
        for (size_t c = 0; c < d.code.size(); ++c) {
            for (size_t w = 0; w < d.code[c].words.size(); ++w) {
                // Only the upper half of the word is compared, so calls match whatever argument
                // count they carry. Once the names are used up, any further call is left as
                // assembled.
                if ((d.code[c].words[w] & 0xFFFF0000u) != 0xD9020000u || next >= calls.size()) continue;
                // Each call site gets its own function entry with a single reference, given as
                // code index and word index. A name called twice therefore appears in two entries.
                d.functions.push_back({calls[next++], {{static_cast<int32_t>(c), static_cast<int32_t>(w)}}});
                // Without this step the scan would look at the operand as if it were an
                // instruction.
                ++w;  // the operand
            }
        }
        // The chunk is added even when the package list is empty, which is what
        // AnEmptyChunkBindsNothing needs.
        d.customChunks.push_back(ExtensionChunk(packages));
        image_ = BuildGameImage(d);
        // The code is loaded before the other chunks are processed, and the first step that fails
        // ends the load. Packages and scripts are prepared only after all chunks have been read.
        if (!Code_Load(image_.data(), static_cast<uint32_t>(image_.size())) ||
            !GameData_ProcessChunks(image_.data(), static_cast<uint32_t>(image_.size())))
            return false;
        return Extension_Prepare() && Script_Prepare();
    }

    // Kept in the fixture so that the bytes outlive Load. ADamagedChunkFailsTheLoad also takes its
    // undamaged copy from here.
    std::vector<uint8_t> image_;
    FunctionNameLookup savedLookup_ = nullptr;
};

TEST_F(ExtensionPackageTest, PackageFunctionsAreCalledFromBytecodeByName) {
    ASSERT_TRUE(Load({Package("pkg", {LibraryFile({Function("pkg_join", 0, "ext_join", {1, 2, 1, 2}, 1),
                                                   Function("pkg_add", 1, "ext_add", {2, 2})})})},
                     {{"scr_join", "push.d 3\npush.s \"xy\"\npush.d 2\npush.s \"abc\"\ncall.i 0(4)\nret.v\n"}},
                     {"pkg_join"}))
        << GameData_LastError();
    int32_t id = -1;
    ASSERT_TRUE(Function_Find("pkg_add", &id));
    // Function_Find shifts extension ids into a range of their own, while Extension_FindFunction
    // and Extension_Call use the plain id. Extension id 1 is therefore seen here as the base plus
    // 1.
    EXPECT_EQ(id, FUNCTION_ID_EXTENSION_BASE + 1);
    ASSERT_TRUE(Function_Find("pkg_join", &id));
    EXPECT_EQ(id, FUNCTION_ID_EXTENSION_BASE);  // extension id 0

    CObject* o = NewObject();
    CInstance* self = Place(100001, o->index);
    ScriptValue result = ScriptValue::Undefined();
    ASSERT_TRUE(Script_Perform(Script_Find("scr_join"), self, self, 0, &result, nullptr));
    // The last value pushed is the first argument. The script pushes 3, "xy", 2 and "abc", so the
    // function receives "abc", 2, "xy", 3, which also fits its declared types.
    EXPECT_STREQ(ScriptValue_GetString(&result), "abc|2|xy|3");
    ScriptValue_Free(&result);
}

// One load mixes a duplicate name, too many arguments, a script-backed file, empty slots, a
// missing library and a dropped package. None of these makes the load fail; they show only in
// look-ups, in call results and in the log.
TEST_F(ExtensionPackageTest, BindingAndLookUpRules) {
    ExtensionFileDesc scripted;
    scripted.fileName = "scripts.qsl";
    scripted.kind = 4;
    scripted.functions = {Function("scripted", 2, "")};
    ExtensionFileDesc missing = LibraryFile({Function("from_nowhere", 6, "ext_add", {2, 2})});
    missing.fileName = "libnowhere.so";
    // Created before the load so that it holds the messages from binding as well as those from the
    // calls.
    LogCapture log;
    ASSERT_TRUE(Load({Package("first", {LibraryFile({Function("dup", 3, "ext_add", {2, 2}),
                                                     Function("wide", 4, "ext_sum16", std::vector<int32_t>(17, 2))}),
                                        scripted, std::nullopt}),
                      std::nullopt, Package("second", {LibraryFile({Function("dup", 5, "ext_forty_two")}), missing}),
                      Package("KavoWorks", {LibraryFile({Function("kavo_only", 9, "ext_forty_two")})})}))
        << GameData_LastError();

    EXPECT_EQ(Extension_FindFunction("dup"), 3);  // the earlier package wins
    EXPECT_EQ(Extension_FindFunction("kavo_only"), -1);
    int32_t id = -1;
    EXPECT_FALSE(Function_Find("kavo_only", &id));
    // The count is the highest kept id plus one, 6 + 1, and so includes ids 0 and 1, which no
    // function uses. Had kavo_only with its id 9 been counted, the result would be 10.
    EXPECT_EQ(Extension_IdCount(), 7);  // ids 0..6; the maker's package adds none
    EXPECT_EQ(Extension_PackageCount(), 4);
    EXPECT_EQ(Extension_Package(1), nullptr);  // an empty slot
    EXPECT_EQ(Extension_Package(3), nullptr);  // the maker's package is dropped

    // `answered` is what Extension_Call returns, and `result` is the value left in the caller's
    // variable afterwards. The two are separate because a call can be answered without running
    // anything.
    struct Call {
        int32_t id;
        std::vector<double> args;
        bool answered;
        double result;
    };
    const Call calls[] = {
        {3, {2, 5}, true, 7},                      // bound
        {5, {}, true, 42},                         // the later "dup", by its own id
        {4, std::vector<double>(17, 1), true, 0},  // 17 arguments: never bound
        {6, {2, 5}, true, 0},                      // its library is missing
        {2, {}, true, -1},                         // script-backed: runs nothing, the caller's result stands
        {0, {}, true, 0},                          // an id no function has: unbound
        {7, {}, false, -1},                        // past the tables
        {-1, {}, false, -1},
    };
    for (const Call& c : calls) {
        SCOPED_TRACE(c.id);
        std::vector<ScriptValue> args;
        for (double a : c.args) args.push_back(ScriptValue::Real(a));
        // Starting from -1 tells a call that writes 0 from one that leaves the result alone. An
        // unbound function gives 0, while a script-backed one or an id outside the tables leaves
        // -1.
        ScriptValue result = ScriptValue::Real(-1);
        EXPECT_EQ(Extension_Call(c.id, static_cast<int32_t>(args.size()), args.data(), &result), c.answered);
        EXPECT_EQ(result.real, c.result);
    }
    ScriptValue result = ScriptValue::Real(0);
    // The table above has already called id 2 once. This second call gives the message a chance to
    // appear twice, which the check below rules out.
    Extension_Call(2, 0, nullptr, &result);
    const std::string text = log.Text();
    EXPECT_NE(text.find("LoadLibraryA failed with error code 2\n"), std::string::npos) << text;
    const std::string unbound = "extension function scripted is script-backed and unbound\n";
    // The first and the last occurrence are the same when the line appears once, but also when it
    // is absent, so the next check is needed as well.
    EXPECT_EQ(text.find(unbound), text.rfind(unbound)) << "logged once";
    EXPECT_NE(text.find(unbound), std::string::npos);
}

TEST_F(ExtensionPackageTest, AnEmptyChunkBindsNothing) {
    ASSERT_TRUE(Load({})) << GameData_LastError();
    EXPECT_EQ(Extension_PackageCount(), 0);
    EXPECT_EQ(Extension_IdCount(), 0);
    // The starting value 5 shows that the unbound entry really writes 0. Id 0 is answered although
    // the id count is 0, and id 1 is the first one refused.
    ScriptValue result = ScriptValue::Real(5);
    EXPECT_TRUE(Extension_Call(0, 0, nullptr, &result));  // a table of one unbound entry
    EXPECT_EQ(result.real, 0);
    EXPECT_FALSE(Extension_Call(1, 0, nullptr, &result));
    EXPECT_TRUE(Extension_CallInitFunctions());
    EXPECT_TRUE(Extension_CallFinalFunctions());
}

TEST_F(ExtensionPackageTest, InitialisationRunsAScriptBeforeAPackageFunctionOfTheSameName) {
    // scr_init is both a script (which calls pkg_add twice) and a package function
    // bound to a library export: the script runs, so the library counts two calls.
    ASSERT_TRUE(
        Load({Package("pkg",
                      {LibraryFile({Function("pkg_add", 0, "ext_add", {2, 2}), Function("scr_init", 1, "ext_forty_two"),
                                    Function("pkg_final", 2, "ext_forty_two")},
                                   "scr_init", "pkg_final")})},
             {{"scr_init", "push.d 1\npush.d 1\ncall.i 0(2)\npopz.v\npush.d 1\npush.d 1\ncall.i 0(2)\nret.v\n"}},
             {"pkg_add", "pkg_add"}))
        << GameData_LastError();
    // Read after the load, so that only the calls made by the entry functions are counted.
    const double before = LibraryCalls();
    EXPECT_TRUE(Extension_CallInitFunctions());
    // The script makes two calls of pkg_add. Had the package function scr_init run instead, the
    // difference would be 1.
    EXPECT_EQ(LibraryCalls(), before + 2);
    // The finalisation name is only a package function: it is called.
    EXPECT_TRUE(Extension_CallFinalFunctions());
    EXPECT_EQ(LibraryCalls(), before + 3);
}

TEST_F(ExtensionPackageTest, AnEntryFunctionFoundNowhereIsFatal) {
    struct Case {
        bool initialise;
        const char* message;
    };
    for (const Case& c : {Case{true, "Could not locate initialization function nowhere_init"},
                          Case{false, "Could not locate finalization function nowhere_final"}}) {
        // Both entry names are missing in each round, and the case decides which one is asked for.
        // The load itself succeeds, because the names are looked up only when the entry functions
        // are called.
        ASSERT_TRUE(Load({Package(
            "pkg", {LibraryFile({Function("pkg_add", 0, "ext_add", {2, 2})}, "nowhere_init", "nowhere_final")})}))
            << GameData_LastError();
        // Created after the load and anew in each round, so its text belongs to this one call.
        ErrorCapture errors;
        EXPECT_FALSE(c.initialise ? Extension_CallInitFunctions() : Extension_CallFinalFunctions());
        EXPECT_NE(errors.Text().find(c.message), std::string::npos) << errors.Text();
        GameData_Free();
    }
}

TEST_F(ExtensionPackageTest, ADamagedChunkFailsTheLoad) {
    // Loading the undamaged image first shows that each refusal below comes from the changed word
    // and not from the image the changes start from.
    ASSERT_TRUE(Load({Package("kept", {LibraryFile({Function("kept_fn", 0, "ext_add", {2, 2})})})}));
    const std::vector<uint8_t> good = image_;
    const int64_t chunk = FindChunk(good, "EXTN");
    ASSERT_GE(chunk, 0);
    // The chunk starts with a four-character name and a four-byte size, so its contents begin 8
    // bytes in. The first word there is the package count and the next the offset of the first
    // package. The following reads go from package to file to function, each through the first
    // offset in its list.
    const uint32_t body = static_cast<uint32_t>(chunk) + 8;
    const uint32_t package = ReadU32(good, body + 4);
    const uint32_t file = ReadU32(good, package + 16);
    const uint32_t function = ReadU32(good, file + 20);
    // One overwritten 32-bit word: its position in the whole image and the value put there.
    struct Damage {
        const char* what;
        uint32_t at;
        uint32_t value;
    };
    for (const Damage& d :
         {Damage{"package count", body, 0x40000000u}, Damage{"file count", package + 12, 9999},
          Damage{"function offset", file + 20, 0xFFFFFFF0u}, Damage{"argument count", function + 20, 0x7FFFFFFFu},
          Damage{"name text", function, static_cast<uint32_t>(good.size()) + 8},
          // An id past what the chunk can name would size the binding table.
          Damage{"function id 200000000", function + 4, 200000000u},
          Damage{"function id int max", function + 4, 0x7FFFFFFFu}}) {
        SCOPED_TRACE(d.what);
        // Each round starts from a fresh copy, so only one word is wrong at a time.
        std::vector<uint8_t> bad = good;
        WriteU32(bad, d.at, d.value);
        // A refusal by either step counts, and processing does not run when the code load has
        // failed.
        EXPECT_FALSE(Code_Load(bad.data(), static_cast<uint32_t>(bad.size())) &&
                     GameData_ProcessChunks(bad.data(), static_cast<uint32_t>(bad.size())));
        EXPECT_NE(std::string(GameData_LastError()).find("Game data is damaged"), std::string::npos)
            << GameData_LastError();
        GameData_Free();
    }
}

// Games that name an extension id far past their chunk are refused as damaged
// game data at load, before any table is sized by the id.
TEST_F(ExtensionPackageTest, HostileExtensionIdsAreRefusedAsDamagedData) {
    for (const char* name : {"extension-function-id-200000000.win", "extension-function-id-int-max.win"}) {
        SCOPED_TRACE(name);
        const std::filesystem::path path = RegressionInput(std::string("hostile/") + name);
        // When no path is given for an input, its round is skipped and checks nothing.
        if (path.empty()) continue;
        std::vector<uint8_t> image(std::filesystem::file_size(path));
        FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        // A short read stops the test here, so a partly filled buffer cannot pass for a refused
        // game.
        ASSERT_EQ(std::fread(image.data(), 1, image.size(), file), image.size());
        std::fclose(file);
        EXPECT_FALSE(Code_Load(image.data(), static_cast<uint32_t>(image.size())) &&
                     GameData_ProcessChunks(image.data(), static_cast<uint32_t>(image.size())));
        EXPECT_NE(std::string(GameData_LastError()).find("Game data is damaged"), std::string::npos)
            << GameData_LastError();
        GameData_Free();
    }
}

}  // namespace
}  // namespace extension_package_test
