// The compiled game on the runner: the link record of the quasivex program, its
// routines and handles after a load, the layer's with-blocks, and the name check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "answering_registries.h"
#include "core/memory_manager.h"
#include "core/registry/builtin_registry.h"
#include "core/registry/variable_access.h"
#include "core/static_tables.h"
#include "data_image_writer.h"
#include "game_assets.h"
#include "game_inventory.h"
#include "game_link.h"
#include "platform/dialog/message_box.h"
#include "qsl.h"
#include "qsl_builtin_vars.h"
#include "runner/builtin_families.h"
#include "runner/loader/compiled_game_link.h"
#include "runner/loader/game_data.h"
#include "runner/run_state.h"
#include "runner/session/runner_reset.h"
#include "runner/variables/builtin_variables.h"
#include "runner/world/instance/instance.h"
#include "runner/world/instance/instance_list.h"
#include "runner/world/object/object.h"
#include "runner/world/room/room.h"
#include "runner/world/script.h"
#include "support/error_capture.h"
#include "support/log_capture.h"
#include "support/temp_path.h"

QSL_USES_SCRIPT(scr_utils_maths_map);
QSL_USES_SCRIPT(scr_utils_maths_direction_reflection);

namespace {

const gameinv::Inventory& TheInventory() {
    static const gameinv::Inventory inventory = [] {
        gameinv::Inventory inv;
        std::string error;
        EXPECT_TRUE(gameinv::Inventory_Load(VELMOR_GAME_INVENTORY, inv, error)) << error;
        return inv;
    }();
    return inventory;
}

int32_t CodeIndex(const std::string& routine) {
    const std::vector<std::string>& routines = TheInventory().routines;
    auto it = std::find(routines.begin(), routines.end(), routine);
    return it == routines.end() ? -1 : static_cast<int32_t>(it - routines.begin());
}

int32_t InstanceSlot(const std::string& name) {
    const std::vector<std::string>& names = TheInventory().instanceVariables;
    auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : static_cast<int32_t>(it - names.begin());
}

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The builtins the game names that the runner does not register yet. Only ever
// shrinks: a name leaves it when its builtin lands (the name check fails while a
// registered name is still listed).
const std::set<std::string> kPendingBuiltins = {};
// The builtin variables the game names that the runner does not register yet.
const std::set<std::string> kPendingBuiltinVariables = {};

// The runner's builtin and builtin-variable registries as a started runner has them.
void RegisterRunnerNames() {
    Runner_FreeModules();
    Builtin_FreeTable();
    Runner_InstallBuiltinFamilies();
    InitQSLFunctions();
    InitBuiltinVariables();
}

// The quasivex program's link loaded with an image whose script table is the
// inventory's, in a current room.
class CompiledGame : public ::testing::Test {
protected:
    void SetUp() override {
        StaticTables_Build();
        MessageBox_SetHeadless(true);
        RegisterRunnerNames();
        dataimage::GameImageDesc d;
        d.header.projectName = "Quasivex";
        for (const gameinv::Script& s : TheInventory().scripts)
            d.scripts.push_back({s.name, CodeIndex("qsl_Script_" + s.name)});
        const std::vector<uint8_t> image = dataimage::BuildGameImage(d);
        path_ = ProcessTempPath("compiled_game.win");
        FILE* file = std::fopen(path_.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(image.data(), 1, image.size(), file);
        std::fclose(file);
    }
    void TearDown() override {
        Run_Room = nullptr;
        room_.reset();
        GameData_Free();
        Runner_FreeModules();
        GameData_SetRegistries(GameData_DefaultRegistries());
        std::remove(path_.c_str());
    }

    bool Load(const GameDataRegistries& registries) {
        GameData_SetRegistries(registries);
        GameLoadParams params;
        params.dataFile = path_.c_str();
        params.programPath = "/opt/quasivex/quasivex";
        return RunnerLoadGame(params, nullptr) && Code_Load(GameData_Image(), GameData_ImageSize()) && LoadGameData() &&
               Script_Prepare();
    }
    // A current room with an object of its own.
    int32_t NewRoomAndObject() {
        room_ = std::make_unique<CRoom>();
        Run_Room = room_.get();
        const int32_t object = Object_AddNew();
        Object_BindParents();
        return object;
    }
    CInstance* Place(int32_t id, int32_t object) {
        auto* instance = new CInstance(0.0f, 0.0f, id, object, true);
        Instance_AddToIdHash(instance);
        room_->activeInstances.InsertByDepth(instance);
        return instance;
    }

    std::string path_;
    std::unique_ptr<CRoom> room_;
};

TEST_F(CompiledGame, TheLinkListsEveryRoutineInInventoryOrderAndResolvesEveryHandle) {
    CompiledGameLink link;
    GetCompiledGameLink(&link);
    EXPECT_EQ(link.image, nullptr);  // "data.win" or "-game"
    EXPECT_EQ(link.faults, nullptr);
    EXPECT_EQ(link.globalSlotCount, TheInventory().globalSlotCount);
    EXPECT_EQ(link.instanceSlotCount, TheInventory().instanceSlotCount);
    ASSERT_EQ(link.routineCount, 530);
    ASSERT_EQ(TheInventory().routines.size(), 530u);
    for (int32_t i = 0; i < link.routineCount; ++i) {
        EXPECT_EQ(TheInventory().routines[i], link.routines[i].name) << i;
        EXPECT_NE(link.routines[i].routine, nullptr) << i;
    }
    const int32_t map = CodeIndex("qsl_Script_scr_utils_maths_map");
    EXPECT_EQ(CompiledScript_FromRoutine(link.routines[map].routine), &qsl_Script_scr_utils_maths_map);
    EXPECT_TRUE(gamelink::IsWritten(map));
    EXPECT_FALSE(gamelink::IsWritten(CodeIndex("qsl_Script_scr_audio_bgm_play")));

    ASSERT_TRUE(Load(AnsweringEveryName())) << GameData_LastError();
    // The script table binds each script to the routine of its code index.
    const CompiledGameLink& loaded = *GameData_Link();
    const int32_t bgm = CodeIndex("qsl_Script_scr_audio_bgm_play");
    ASSERT_NE(Script_Get(game::scr::audio_bgm_play), nullptr);
    EXPECT_EQ(Script_Get(game::scr::audio_bgm_play)->routine, &loaded.routines[bgm]);
    EXPECT_STREQ(loaded.routines[bgm].name, "qsl_Script_scr_audio_bgm_play");

    // Every reference has its id: game variables keep the inventory's slots, the
    // runner's names get their index.
    int32_t variables = 0;
    for (CompiledVariableRef** v = loaded.variableRefs; *v != nullptr; ++v, ++variables) {
        const int32_t builtin = BuiltinVariable_Find((*v)->name);
        if ((*v)->slot < VARIABLE_ID_SLOT_BASE) {
            EXPECT_EQ((*v)->slot, builtin) << (*v)->name;
        } else {
            EXPECT_GE((*v)->slot - VARIABLE_ID_SLOT_BASE, 0) << (*v)->name;
        }
    }
    EXPECT_GE(static_cast<size_t>(variables), TheInventory().globals.size() + TheInventory().instanceVariables.size() +
                                                  TheInventory().builtinVariables.size());
    for (CompiledBuiltinRef** b = loaded.builtinRefs; *b != nullptr; ++b) {
        int32_t id = -1;
        if (Function_Find((*b)->name, &id)) {
            EXPECT_EQ((*b)->functionId, id) << (*b)->name;
        }
    }
    EXPECT_EQ(qsl::bv::x.id(), BuiltinVariable_Find("x"));
    EXPECT_EQ(qsl::bv::alarm.id(), BuiltinVariable_Find("alarm"));
}

TEST_F(CompiledGame, MapCarriesAValueBetweenRangesAndLeavesPercentOnTheCaller) {
    ASSERT_TRUE(Load(AnsweringEveryName())) << GameData_LastError();
    CInstance* caller = Place(100001, NewRoomAndObject());
    const int32_t percent = VARIABLE_ID_SLOT_BASE + InstanceSlot("percent");
    struct Case {
        double value, expected, percent;
    } cases[] = {{5, 150, 0.5}, {15, 250, 1.5}, {0, 100, 0}};
    for (const Case& c : cases) {
        ScriptValue args[5] = {ScriptValue::Real(c.value), ScriptValue::Real(100), ScriptValue::Real(200),
                               ScriptValue::Real(0), ScriptValue::Real(10)};
        ScriptValue* pointers[5] = {&args[0], &args[1], &args[2], &args[3], &args[4]};
        ScriptValue result = ScriptValue::Undefined();
        // As script_execute calls it: through the script table to the link's routine.
        Script_CallByIndex(caller, caller, &result, 5, game::scr::utils_maths_map, pointers);
        ASSERT_EQ(result.kind, KIND_REAL);
        EXPECT_DOUBLE_EQ(result.real, c.expected) << c.value;
        ScriptValue stored = ScriptValue::Undefined();
        Variable_GetValue(caller, percent, ARRAY_INDEX_NONE, &stored);
        EXPECT_DOUBLE_EQ(stored.real, c.percent) << c.value;
    }
}

// A builtin that runs a compiled script (script_execute, a callback) names itself
// again once the script returns, though the script called lerp.
TEST_F(CompiledGame, ARoutinePutsTheCallingBuiltinsNameBack) {
    ASSERT_TRUE(Load(AnsweringEveryName())) << GameData_LastError();
    CInstance* caller = Place(100001, NewRoomAndObject());
    ScriptValue args[5] = {ScriptValue::Real(5), ScriptValue::Real(100), ScriptValue::Real(200), ScriptValue::Real(0),
                           ScriptValue::Real(10)};
    ScriptValue* pointers[5] = {&args[0], &args[1], &args[2], &args[3], &args[4]};
    ScriptValue result = ScriptValue::Undefined();
    const char* const saved = Builtin_CurrentName;
    Builtin_CurrentName = "script_execute";
    Script_CallByIndex(caller, caller, &result, 5, game::scr::utils_maths_map, pointers);
    EXPECT_DOUBLE_EQ(result.real, 150.0);
    EXPECT_STREQ(Builtin_CurrentName, "script_execute");
    Builtin_CurrentName = saved;
}

TEST_F(CompiledGame, ReflectionMirrorsADirectionAcrossTheNormal) {
    struct Case {
        double direction, normal, expected;
    } cases[] = {{30, 90, -30}, {30, 0, -210}, {-200, 45, 110}};  // the remainder keeps the left operand's sign
    for (const Case& c : cases) {
        ScriptValue args[2] = {ScriptValue::Real(c.direction), ScriptValue::Real(c.normal)};
        ScriptValue* pointers[2] = {&args[0], &args[1]};
        ScriptValue result = ScriptValue::Real(0.0);
        qsl_Script_scr_utils_maths_direction_reflection(nullptr, nullptr, &result, 2, pointers);
        EXPECT_DOUBLE_EQ(result.real, c.expected) << c.direction << " " << c.normal;
    }
}

QSL_IVAR(text);
QSL_IVAR(percent);

TEST_F(CompiledGame, LayerValuesCompareWithinTheEpsilonAndAddAsCompiledCodeDoes) {
    EXPECT_FALSE(qsl::truthy(0.5));
    EXPECT_TRUE(qsl::truthy(0.51));
    EXPECT_FALSE(qsl::truthy("1"));  // only numbers are true
    EXPECT_TRUE(qsl::eq(qsl::Value(0.1) + 0.2, 0.3));
    EXPECT_FALSE(qsl::lt(1.0, 1.0 + 1e-12));  // inside the band: equal
    EXPECT_TRUE(qsl::le(1.0, 1.0 + 1e-12));
    EXPECT_TRUE(qsl::gt(2.0, 1.0));
    EXPECT_EQ(qsl::mod(-1.0, 2.0).Number(), -1.0);

    ASSERT_TRUE(Load(AnsweringEveryName())) << GameData_LastError();
    const int32_t object = NewRoomAndObject();
    CInstance* first = Place(100001, object);
    CInstance* second = Place(100002, object);
    qsl::InstanceScope self(&first);
    self[text] = "score ";
    self[text] += "12";
    const qsl::Value joined = self[text];
    EXPECT_STREQ(ScriptValue_GetString(joined.raw()), "score 12");
    {
        ErrorCapture errors;
        self[text] += 1.0;
        EXPECT_NE(errors.Text().find("unable to add a number to string"), std::string::npos) << errors.Text();
    }
    self[percent] = 2.0;
    self[percent] += 0.5;
    EXPECT_EQ(qsl::Value(self[percent]).Number(), 2.5);

    // Through the object: a write goes to every instance, a read takes the first.
    qsl::set(object, percent, 7.0);
    qsl::InstanceScope secondScope(&second);
    EXPECT_EQ(qsl::Value(secondScope[percent]).Number(), 7.0);
    EXPECT_EQ(qsl::get(object, percent).Number(), 7.0);
    EXPECT_EQ(qsl::get(Object_AddNew(), percent).raw()->Kind(), KIND_UNDEFINED);  // no instance
}

// A probe written in the layer: a with over an object, recording the visits.
struct WithProbe : qsl::ScriptFrame {
    using ScriptFrame::ScriptFrame;
    struct Visit {
        int32_t self, other;
    };
    std::vector<Visit> visits;
    qsl::Value Run(int32_t object, bool returnInside) {
        for (auto _ : with(object)) {
            visits.push_back({self.get()->id, other.get()->id});
            if (returnInside) return 7;
        }
        return self.get()->id * 10 + (other.get() != nullptr ? other.get()->id - 100000 : 0);
    }
};

TEST_F(CompiledGame, WithVisitsTheLaterCreatedFirstAndPutsSelfAndOtherBack) {
    ASSERT_TRUE(Load(AnsweringEveryName())) << GameData_LastError();
    const int32_t object = NewRoomAndObject();
    CInstance* first = Place(100001, object);
    Place(100002, object);
    CInstance* runner = Place(100003, Object_AddNew());
    qsl::Value scratch;

    WithProbe probe(runner, first, 0, nullptr, scratch);
    qsl::Value after = probe.Run(object, false);
    const int64_t blocks = MemoryManager::BlocksInUse();  // the shared with-list is made by the first with
    ASSERT_EQ(probe.visits.size(), 2u);
    EXPECT_EQ(probe.visits[0].self, 100002);
    EXPECT_EQ(probe.visits[1].self, 100001);
    EXPECT_EQ(probe.visits[0].other, 100003);
    EXPECT_EQ(probe.visits[1].other, 100003);
    EXPECT_EQ(after.Number(), 100003 * 10 + 1);  // self and other as before the block

    // A return inside ends the block and the body; what the block took is freed.
    WithProbe returning(runner, first, 0, nullptr, scratch);
    EXPECT_EQ(returning.Run(object, true).Number(), 7);
    EXPECT_EQ(returning.visits.size(), 1u);
    EXPECT_EQ(returning.self.get(), runner);
    EXPECT_EQ(returning.other.get(), first);
    EXPECT_EQ(MemoryManager::BlocksInUse(), blocks);
}

TEST_F(CompiledGame, ARoutineNotWrittenSaysSoOnceAndLeavesTheResult) {
    CompiledGameLink link;
    GetCompiledGameLink(&link);
    const int32_t create = CodeIndex("qsl_Object_obj_title_controller_Create_0");
    const int32_t script = CodeIndex("qsl_Script_scr_audio_bgm_play");
    ASSERT_GE(create, 0);
    LogCapture log;
    for (int i = 0; i < 3; ++i) link.routines[create].routine(nullptr, nullptr);
    ScriptValue result = ScriptValue::Real(0.0);
    CompiledScript_FromRoutine(link.routines[script].routine)(nullptr, nullptr, &result, 0, nullptr);
    CompiledScript_FromRoutine(link.routines[script].routine)(nullptr, nullptr, &result, 0, nullptr);
    EXPECT_EQ(Occurrences(log.Text(), "[stub] qsl_Object_obj_title_controller_Create_0\n"), 1u) << log.Text();
    EXPECT_EQ(Occurrences(log.Text(), "[stub] qsl_Script_scr_audio_bgm_play\n"), 1u) << log.Text();
    EXPECT_EQ(result.kind, KIND_REAL);
    EXPECT_EQ(result.real, 0.0);
}

void RoutineA(CInstance*, CInstance*) {}
void RoutineB(CInstance*, CInstance*) {}

TEST(GameLink, ARoutineTheInventoryDoesNotListOrOneDefinedTwiceIsAFault) {
    const int32_t create = CodeIndex("qsl_Object_obj_title_controller_Create_0");
    const qsl::RoutineDefinition defined[] = {{"qsl_Object_obj_title_controller_Create_0", &RoutineA},
                                              {"qsl_Object_obj_nowhere_Step_0", &RoutineB},
                                              {"qsl_Object_obj_title_controller_Create_0", &RoutineB}};
    std::vector<CompiledRoutineEntry> table(530, CompiledRoutineEntry{"stub", nullptr});
    bool written[530] = {};
    const std::vector<std::string> faults = gamelink::BindRoutines(defined, 3, table.data(), written);
    EXPECT_EQ(faults, (std::vector<std::string>{"routine not in the inventory: qsl_Object_obj_nowhere_Step_0",
                                                "routine defined twice: qsl_Object_obj_title_controller_Create_0"}));
    EXPECT_EQ(table[create].routine, &RoutineA);  // the first definition stays
    EXPECT_EQ(std::count(std::begin(written), std::end(written), true), 1);
}

// The name check: every builtin and builtin variable the game names, against the
// runner's registries. Prints what is missing with the routines that name it.
TEST(game, NameCheck) {
    StaticTables_Build();
    RegisterRunnerNames();
    std::set<std::string> missingBuiltins, missingVariables;
    for (const gamelink::MissingName& m : gamelink::MissingNames()) {
        std::string line = std::string("missing ") + m.kind + ": " + m.name;
        for (size_t i = 0; i < m.callers.size(); ++i) line += (i == 0 ? " (" : ", ") + m.callers[i];
        std::printf("%s%s\n", line.c_str(), m.callers.empty() ? "" : ")");
        const bool builtin = std::strcmp(m.kind, "builtin") == 0;
        (builtin ? missingBuiltins : missingVariables).insert(m.name);
        const std::set<std::string>& pending = builtin ? kPendingBuiltins : kPendingBuiltinVariables;
        EXPECT_TRUE(pending.count(m.name)) << line << ": missing and not on the pending list";
    }
    for (const std::string& name : kPendingBuiltins) {
        EXPECT_TRUE(missingBuiltins.count(name)) << name << " is registered now: take it off the pending list";
    }
    for (const std::string& name : kPendingBuiltinVariables) {
        EXPECT_TRUE(missingVariables.count(name)) << name << " is registered now: take it off the pending list";
    }
    Runner_FreeModules();
}

TEST_F(CompiledGame, TheGameLoadsOnlyWhenNoNameIsMissing) {
    LogCapture log;
    const bool loaded = Load(GameData_DefaultRegistries());
    const std::vector<gamelink::MissingName> missing = gamelink::MissingNames();
    EXPECT_EQ(loaded, missing.empty()) << GameData_LastError();
    // Every missing name is named, each once, before the load stops.
    for (const gamelink::MissingName& m : missing) {
        EXPECT_EQ(Occurrences(log.Text(), std::string("missing ") + m.kind + ": " + m.name + "\n"), 1u) << m.name;
    }
    if (!missing.empty()) {
        EXPECT_NE(std::strstr(GameData_LastError(), "builtins and builtin variables the runner does not have"), nullptr)
            << GameData_LastError();
    }

    // One the loader cannot find stops the load, however many the runner has.
    GameData_Free();
    RegisterRunnerNames();
    GameDataRegistries withoutLerp = AnsweringEveryName();
    withoutLerp.functionFind = [](const char* name) {
        int32_t id = -1;
        if (std::strcmp(name, "lerp") == 0) return -1;
        return Function_Find(name, &id) ? id : 0;
    };
    LogCapture second;
    EXPECT_FALSE(Load(withoutLerp));
    EXPECT_GE(Occurrences(second.Text(), "missing builtin: lerp\n"), 1u);
    EXPECT_NE(std::strstr(GameData_LastError(), "(the first: lerp)"), nullptr) << GameData_LastError();
}

}  // namespace
