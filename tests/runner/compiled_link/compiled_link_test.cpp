// A program with a compiled game: its own strong GetCompiledGameLink replaces the
// runner's weak one, and the loader takes the embedded image and routine table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/code/code.h"
#include "core/console.h"
#include "data_image_writer.h"
#include "platform/dialog/message_box.h"
#include "runner/loader/compiled_game_link.h"
#include "runner/loader/game_data.h"

namespace {

// The routines add 1 and 10 to one counter, so its value tells which ran: 10 after a single call
// means ObjectStep and not ScriptA.
int g_calls = 0;
void ScriptA(CInstance*, CInstance*) { ++g_calls; }
void ObjectStep(CInstance*, CInstance*) { g_calls += 10; }

// The position in this table is the code index: 0 is the script routine, 1 the step routine that
// CCode step(1, false) picks below.
const CompiledRoutineEntry kRoutines[] = {{"qsl_Script_a", ScriptA}, {"qsl_Object_obj_b_Step_0", ObjectStep}};
// The slot here and the function id in kShow start at -1 and are filled in during loading; a null
// entry ends each list.
CompiledVariableRef kHp{"hp", -1};
CompiledVariableRef* kVariables[] = {&kHp, nullptr};
CompiledBuiltinRef kShow{"show_debug_message", -1};
CompiledBuiltinRef* kBuiltins[] = {&kShow, nullptr};
const char* const* g_faults = nullptr;  // what the link reports it cannot run with

const std::vector<uint8_t>& EmbeddedImage() {
    // Static, so the image is built once and the pointer stored in the link stays valid after the
    // call.
    static const std::vector<uint8_t> image = [] {
        dataimage::GameImageDesc d;
        d.header.projectName = "Compiled";
        d.scripts = {{"a", 0}, {"b", 1}};
        return dataimage::BuildGameImage(d);
    }();
    return image;
}

}  // namespace

// Stands outside the anonymous namespace because replacing the weak function needs external
// linkage. It reads g_faults on each call, so a test can change what the next load sees.
void GetCompiledGameLink(CompiledGameLink* link) {
    *link = CompiledGameLink{};
    link->image = const_cast<uint8_t*>(EmbeddedImage().data());
    link->imageSize = static_cast<uint32_t>(EmbeddedImage().size());
    link->globalSlotCount = 68;
    link->instanceSlotCount = 322;
    // Must equal the number of entries in kRoutines.
    link->routineCount = 2;
    link->variableRefs = kVariables;
    link->builtinRefs = kBuiltins;
    link->routines = kRoutines;
    link->faults = g_faults;
}

namespace {

TEST(CompiledGame, TheEmbeddedImageAndRoutinesAreUsed) {
    MessageBox_SetHeadless(true);
    GameDataRegistries registries;
    // Knows one name and gives it 42; the variable lookup gives 100007 for any name. Both are
    // registered before loading, and the checks on kShow and kHp expect these numbers.
    registries.functionFind = [](const char* name) { return std::strcmp(name, "show_debug_message") == 0 ? 42 : -1; };
    registries.variableFindOrAddName = [](const char*) { return 100007; };
    GameData_SetRegistries(registries);

    GameLoadParams params;
    params.dataFile = "/nowhere/data.win";  // an embedded image wins over any file
    params.programPath = "/opt/game/quasivex";
    ASSERT_TRUE(RunnerLoadGame(params, nullptr)) << GameData_LastError();
    EXPECT_STREQ(GameData_SourceName(), "/opt/game/quasivex");
    EXPECT_NE(GameData_Image(), EmbeddedImage().data());  // loaded from a copy
    ASSERT_TRUE(Code_Load(GameData_Image(), GameData_ImageSize())) << GameData_LastError();
    EXPECT_TRUE(Code_CompiledMode);
    EXPECT_FALSE(GameData_CodePresent());
    EXPECT_EQ(GameData_CodeCount(), 2);
    ASSERT_TRUE(LoadGameData()) << GameData_LastError();
    EXPECT_STREQ(GameData_Header().projectName, "Compiled");
    EXPECT_EQ(GameData_GlobalSlotCount(), 68);
    EXPECT_EQ(GameData_InstanceSlotCount(), 322);
    EXPECT_EQ(kHp.slot, 100007);
    EXPECT_EQ(kShow.functionId, 42);

    CCode step(1, false);
    EXPECT_STREQ(step.name, "qsl_Object_obj_b_Step_0");
    EXPECT_EQ(step.bytecode, nullptr);
    // Null instances work here because ObjectStep ignores its arguments.
    Code_Execute(nullptr, nullptr, &step, nullptr, 0);
    EXPECT_EQ(g_calls, 10);
    GameData_Free();
}

TEST(CompiledGame, ScriptCodeIndicesAreCheckedAgainstTheRoutineTable) {
    dataimage::GameImageDesc d;
    d.scripts = {{"a", 0}, {"c", 2}};  // the routine table has two entries
    std::vector<uint8_t> image = dataimage::BuildGameImage(d);
    GameLoadParams params;
    params.programPath = "/opt/game/quasivex";
    ASSERT_TRUE(RunnerLoadGame(params, nullptr));  // takes the link
    // The link has set up the two-entry table, and this call passes a different image directly.
    // Valid code indices are 0 and 1, so script c with code 2 makes it fail.
    EXPECT_FALSE(Code_Load(image.data(), static_cast<uint32_t>(image.size())));
    EXPECT_NE(std::strstr(GameData_LastError(), "names code 2 outside the 2 code entries"), nullptr)
        << GameData_LastError();
    GameData_Free();
}

TEST(CompiledGame, ALinkReportingFaultsIsNotLoadedAndEachFaultIsLogged) {
    const char* const faults[] = {"routine defined twice: qsl_Script_a", "unresolved handle: global variable hp",
                                  nullptr};
    // Points at a local array, so it must be null again before the test returns, or a later load
    // would read a dead array.
    g_faults = faults;
    tagIConsole* const saved = LogConsole;
    TErrStreamConsole log;
    LogConsole = &log;
    GameLoadParams params;
    params.programPath = "/opt/game/quasivex";
    const bool loaded = RunnerLoadGame(params, nullptr);
    // Put back before the checks, since log is a local object that ends with the test.
    LogConsole = saved;
    g_faults = nullptr;
    EXPECT_FALSE(loaded);
    // The error text carries the first fault and refers to the log for the rest.
    EXPECT_NE(std::strstr(GameData_LastError(), "routine defined twice: qsl_Script_a (and more in the log)"), nullptr)
        << GameData_LastError();
    const std::string text = log.Text() != nullptr ? log.Text() : "";
    for (const char* const* fault = faults; *fault != nullptr; ++fault) {
        EXPECT_NE(text.find(std::string(*fault) + "\n"), std::string::npos) << *fault;
    }
    GameData_Free();
}

}  // namespace
