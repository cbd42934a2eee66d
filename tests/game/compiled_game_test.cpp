// The compiled game on the runner: the link record of the quasivex program, its
// routines and handles after a load, the layer's with-blocks, and the name check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "answering_registries.h"
#include "core/code/code.h"
#include "core/memory_manager.h"
#include "core/registry/builtin_registry.h"
#include "core/registry/constants_tables.h"
#include "core/registry/variable_access.h"
#include "core/static_tables.h"
#include "core/value/value_array.h"
#include "core/vm/vm.h"
#include "core/vm/vm_buffer.h"
#include "data_image_writer.h"
#include "game_assets.h"
#include "game_inventory.h"
#include "game_link.h"
#include "game_tables.h"
#include "loaded_inventory.h"
#include "platform/dialog/message_box.h"
#include "qasm.h"
#include "qsl.h"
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

ScriptValue* qsl_Script_scr_utils_maths_map(CInstance*, CInstance*, ScriptValue*, int32_t, ScriptValue**);
ScriptValue* qsl_Script_scr_utils_maths_direction_reflection(CInstance*, CInstance*, ScriptValue*, int32_t,
                                                             ScriptValue**);

namespace compiled_game_tests {

using loaded_inventory::TheInventory;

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
        RunVars.Room = nullptr;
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
        RunVars.Room = room_.get();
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
    // Written: exactly the routines the game's files define.
    int32_t defined = 0;
    qsl::Routines_Defined(&defined);
    int32_t written = 0;
    for (int32_t i = 0; i < link.routineCount; ++i) written += gamelink::IsWritten(i) ? 1 : 0;
    EXPECT_EQ(written, defined);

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

using qsl::iv::percent;
using qsl::iv::text;

TEST_F(CompiledGame, LayerValuesCompareWithinTheEpsilonAndAddAsCompiledCodeDoes) {
    using qsl::Value;
    EXPECT_FALSE(Value(0.5));
    EXPECT_TRUE(Value(0.51));
    EXPECT_FALSE(Value("1"));  // a string is true only as "true"
    EXPECT_TRUE(Value(0.1) + 0.2 == 0.3);
    EXPECT_FALSE(Value(1.0) < 1.0 + 1e-12);  // inside the band: equal
    EXPECT_TRUE(Value(1.0) <= 1.0 + 1e-12);
    EXPECT_TRUE(Value(2.0) > 1.0);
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

// Every routine of the inventory is written and linked: no stub is left in the table
// the real image runs (a routine file left out of the build shows here by name).
TEST(GameLink, EveryRoutineOfTheInventoryIsWrittenAndLinked) {
    std::string stubs;
    for (int32_t i = 0; i < game::ROUTINE_COUNT; ++i) {
        if (!gamelink::IsWritten(i)) stubs += std::string(" ") + game::ROUTINE_NAMES[i];
    }
    EXPECT_EQ(stubs, "") << "routines of the inventory no file defines";
}

// The stub path on a made-up inventory: a routine not written says so once in the
// log and does nothing; a script's stub leaves the caller's result.
constexpr const char* kMadeUpRoutines[] = {"qsl_Script_scr_made_up", "qsl_Object_obj_made_up_Step_0"};

TEST(GameLink, ARoutineNotWrittenIsAStubThatSaysSoOnceAndLeavesTheResult) {
    CompiledRoutineEntry table[2] = {};
    gamelink::FillStubs<kMadeUpRoutines, 2>(table);
    EXPECT_STREQ(table[0].name, "qsl_Script_scr_made_up");
    EXPECT_STREQ(table[1].name, "qsl_Object_obj_made_up_Step_0");
    LogCapture log;
    for (int i = 0; i < 3; ++i) table[1].routine(nullptr, nullptr);
    ScriptValue result = ScriptValue::Real(7.0);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(CompiledScript_FromRoutine(table[0].routine)(nullptr, nullptr, &result, 0, nullptr), &result);
    }
    EXPECT_EQ(Occurrences(log.Text(), "[stub] qsl_Object_obj_made_up_Step_0\n"), 1u) << log.Text();
    EXPECT_EQ(Occurrences(log.Text(), "[stub] qsl_Script_scr_made_up\n"), 1u) << log.Text();
    EXPECT_EQ(result.kind, KIND_REAL);
    EXPECT_EQ(result.real, 7.0);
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

// ---- The layer against the interpreter --------------------------------------

// Expressions written with the layer beside the same expression as bytecode, run by
// the interpreter on the same instance variables.
class LayerAgainstBytecode : public CompiledGame {
protected:
    void SetUp() override {
        CompiledGame::SetUp();
        ASSERT_TRUE(Load(AnsweringEveryName())) << GameData_LastError();
        self_ = Place(100001, NewRoomAndObject());
    }
    void TearDown() override {
        codes_.clear();
        CompiledGame::TearDown();
    }

    // Runs bytecode with self_ as self and other; answers what it left.
    qsl::Value Bytecode(const std::string& text) {
        qasm::Program program;
        std::string error;
        EXPECT_TRUE(qasm::Assemble(text, &program, &error)) << error << "\n" << text;
        auto code = std::make_unique<Code>();
        code->bytes = qasm::Bytes(program);
        code->code = std::make_unique<CCode>(-1, false);
        code->code->name = "layer_against_bytecode";
        code->code->bytecode = new VMBuffer(code->bytes.data(), static_cast<int32_t>(code->bytes.size()));
        ScriptValue result = ScriptValue::Undefined();
        VM::Exec(code->code.get(), self_, self_, &result, nullptr, 0, nullptr, 0, nullptr);
        codes_.push_back(std::move(code));
        return qsl::Value::Adopt(result);
    }
    static std::string Var(const qsl::GameVar& v) { return "self.v" + std::to_string(v.slot); }

    struct Code {
        std::vector<uint8_t> bytes;
        std::unique_ptr<CCode> code;
    };
    std::vector<std::unique_ptr<Code>> codes_;
    CInstance* self_ = nullptr;
};

using qsl::Value;
namespace iv = qsl::iv;

Value Bool(bool b) { return Value::Adopt(ScriptValue::Bool(b)); }

// The interpreter's comparison in each of its forms: `set` leaving its answer on
// the stack, `set` feeding bt and bf (the fused compare-branch entries), the same
// against a constant when the right is a real, and the instructions one by one
// (a `b` after each keeps them apart, so the general handlers run). Each gives
// its answer as 1 or 0.
std::vector<std::string> InterpreterForms(const std::string& a, const std::string& b, const char* op,
                                          const Value& right) {
    const std::string pushes = "push.v " + a + "\npush.v " + b + "\nset.v.v " + std::string(op) + "\n";
    const std::string yes = "bt yes\npush.i 0\nret.i\nyes:\npush.i 1\nret.i";
    std::vector<std::string> forms = {pushes + "ret.i", pushes + yes,
                                      pushes + "bf no\npush.i 1\nret.i\nno:\npush.i 0\nret.i"};
    if (right.raw()->Kind() == KIND_REAL && std::isfinite(right.Number())) {
        char constant[64];
        std::snprintf(constant, sizeof constant, "%.17g", right.Number());
        forms.push_back("push.v " + a + "\npush.d " + constant + "\nset.d.v " + op + "\n" + yes);
    }
    std::string apart;
    int label = 0;
    for (const std::string& line :
         {std::string("push.v ") + a, std::string("push.v ") + b, std::string("set.v.v ") + op}) {
        apart += line + "\nb apart" + std::to_string(label) + "\napart" + std::to_string(label) + ":\n";
        ++label;
    }
    forms.push_back(apart + yes);
    return forms;
}

// One rule compares numbers (core/value/value_compare.h): the layer's operators,
// which are compiled code's, and every form of the interpreter's `set` on the same
// two variables. Where the two sides' rules differ (compiled code takes the
// difference in single precision and counts the band's edge outside it, the
// interpreter takes it in double precision and counts the edge inside; unrelated
// kinds and NaN), the interpreter's answers are the `bytecode` column.
TEST_F(LayerAgainstBytecode, ComparisonsOfTheLayerAndOfEveryInterpreterFormFollowOneRule) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        Value a, b;
        const char* expected;  // < <= == != >= >, each 1 or 0
        const char* bytecode = nullptr;
        double epsilon = 1e-10;
    };
    const Case cases[] = {
        {"reals inside the epsilon", 1.0, 1.0 + 1e-12, "011010"},
        {"a sum inside the epsilon", Value(0.1) + 0.2, 0.3, "011010"},
        {"reals outside the epsilon", 1.0, 1.001, "110100"},
        {"reals the other way", 2.5, -7.0, "000111"},
        {"reals inside a wide epsilon", 1.0, 1.25, "011010", nullptr, 0.5},
        {"reals outside a wide epsilon", 1.0, 1.75, "110100", nullptr, 0.5},
        {"strings by code point", "abc", "abd", "110100"},
        {"a two-byte character after z", "\xC3\xA9", "z", "000111"},
        {"the empty string first", "", "a", "110100"},
        {"equal strings", "qx", "qx", "011010"},
        {"true against 1", Bool(true), 1.0, "011010"},
        {"false against 0.4", Bool(false), 0.4, "110100"},
        // The band's edge: outside it for compiled code, inside for the interpreter.
        {"reals the epsilon apart, left lower", 1.0, 1.5, "110100", "011010", 0.5},
        {"reals the epsilon apart, left higher", 1.5, 1.0, "000111", "011010", 0.5},
        {"equal reals with an epsilon of 0", 2.0, 2.0, "000111", "011010", 0.0},
        // Single precision: equal for compiled code, apart for the interpreter.
        {"reals equal in single precision", 1.0, 1.00000001, "011010", "110100"},
        {"large reals equal in single precision", 100000000.0, 100000001.0, "011010", "110100"},
        // Unordered: compiled code counts the pair as "greater", the interpreter
        // finds no relation.
        {"NaN against a real", nan, 1.0, "000111", "000000"},
        {"equal reals with a NaN epsilon", 1.0, 1.0, "000111", "000000", nan},
        // Unrelated kinds: compiled code counts the pair as "greater", the
        // interpreter answers only != (neither stops the game).
        {"a real against a string", 1.0, "1", "000111", "000100"},
        {"a string against a real", "1", 1.0, "000111", "000100"},
        {"undefined against undefined", Value::Undefined(), Value::Undefined(), "000111", "000100"},
        {"undefined against 0", Value::Undefined(), 0.0, "000111", "000100"},
    };
    static const char* const kOps[] = {"lt", "le", "eq", "ne", "ge", "gt"};
    const std::string a = Var(iv::r1), b = Var(iv::r2);
    qsl::InstanceScope self(&self_);
    const double savedEpsilon = ValueSettings.MathEpsilon;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        self[iv::r1] = c.a;
        self[iv::r2] = c.b;
        ValueSettings.MathEpsilon = c.epsilon;
        const bool layer[] = {self[iv::r1]<self[iv::r2], self[iv::r1] <= self[iv::r2], self[iv::r1] == self[iv::r2],
                                           self[iv::r1] != self[iv::r2], self[iv::r1] >= self[iv::r2], self[iv::r1]>
                                  self[iv::r2]};
        std::string compiled;
        std::vector<std::string> interpreted;
        for (int op = 0; op < 6; ++op) {
            compiled += layer[op] ? '1' : '0';
            const std::vector<std::string> forms = InterpreterForms(a, b, kOps[op], c.b);
            interpreted.resize(forms.size());
            for (size_t form = 0; form < forms.size(); ++form)
                interpreted[form] += Bytecode(forms[form]).Number() != 0 ? '1' : '0';
        }
        ValueSettings.MathEpsilon = savedEpsilon;
        EXPECT_EQ(compiled, c.expected);
        for (size_t form = 0; form < interpreted.size(); ++form)
            EXPECT_EQ(interpreted[form], c.bytecode != nullptr ? c.bytecode : c.expected) << "form " << form;
    }
}

TEST_F(LayerAgainstBytecode, TruthIsTheInterpretersConversionToABoolean) {
    struct Case {
        const char* what;
        Value v;
        bool expected;
    } const cases[] = {
        {"0.49", 0.49, false},      {"0.5", 0.5, false},          {"0.51", 0.51, true},
        {"-1", -1.0, false},        {"true", Bool(true), true},   {"the string true", "true", true},
        {"a string", "abc", false}, {"the string 1", "1", false}, {"undefined", Value::Undefined(), false},
    };
    qsl::InstanceScope self(&self_);
    for (const Case& c : cases) {
        self[iv::r1] = c.v;
        const Value bytecode = Bytecode("push.v " + Var(iv::r1) + "\nconv.v.b\nret.b");
        EXPECT_EQ(bytecode.Number() != 0, c.expected) << c.what;
        EXPECT_EQ(static_cast<bool>(c.v), c.expected) << c.what;
        bool taken = false;
        if (self[iv::r1]) taken = true;
        EXPECT_EQ(taken, c.expected) << c.what;
        EXPECT_EQ(!self[iv::r1], !c.expected) << c.what;
    }
    // An array has no truth: the game stops, as the interpreter's conversion does.
    self[iv::r1][0] = 1.0;
    ErrorCapture errors;
    EXPECT_FALSE(static_cast<bool>(self[iv::r1]));
    EXPECT_NE(errors.Text().find("illegal array use"), std::string::npos) << errors.Text();
}

TEST_F(LayerAgainstBytecode, ArrayElementsWrittenByOneSideAreReadByTheOther) {
    qsl::InstanceScope self(&self_);
    const std::string grid = Var(iv::enemy_matrix), upgrades = Var(iv::a_upgrades);
    // grid[2, 3] and a_upgrades[2] written by the layer, read by bytecode.
    self[iv::enemy_matrix][2][3] = 7.0;
    self[iv::a_upgrades][2] = "attack";
    EXPECT_EQ(Bytecode("push.i 64003\npush.v " + grid + "[]\nret.v").Number(), 7.0);
    EXPECT_STREQ(ScriptValue_GetString(Bytecode("push.i 2\npush.v " + upgrades + "[]\nret.v").raw()), "attack");
    EXPECT_EQ(ScriptValue_ArrayRowCount(Value(self[iv::enemy_matrix]).raw()), 3);
    EXPECT_EQ(ScriptValue_ArrayRowLength(Value(self[iv::enemy_matrix]).raw(), 2), 4);
    // grid[4, 1] written by bytecode, read by the layer; the rows between are made.
    Bytecode("push.i 128001\npush.d 9.5\nconv.d.v\npop.i.v " + grid + "[]\npush.i 0\nret.i");
    EXPECT_EQ(Value(self[iv::enemy_matrix][4][1]).Number(), 9.5);
    EXPECT_EQ(Value(self[iv::enemy_matrix][2][3]).Number(), 7.0);
    EXPECT_EQ(Value(self[iv::enemy_matrix][3][0]).Number(), 0.0);
    // Compound assignment and an index held in a variable.
    self[iv::index_x] = 1;
    self[iv::enemy_matrix][4][self[iv::index_x]] += 0.5;
    EXPECT_EQ(Value(self[iv::enemy_matrix][4][1]).Number(), 10.0);
    self[iv::index_x]++;
    self[iv::enemy_matrix][4][self[iv::index_x]]--;
    EXPECT_EQ(Value(self[iv::enemy_matrix][4][2]).Number(), -1.0);
    // A Value local indexed the same way.
    Value local;
    local[1][2] = 3.0;
    local[1][2] += 1;
    EXPECT_EQ(Value(local[1][2]).Number(), 4.0);
    EXPECT_EQ(ScriptValue_ArrayRowCount(local.raw()), 2);
}

TEST_F(LayerAgainstBytecode, WritingASharedArrayCopiesItAsTheRuntimeDoes) {
    qsl::InstanceScope self(&self_);
    self[iv::a_emeralds][0] = 1.0;
    self[iv::a_emeralds][1] = 2.0;
    self[iv::ship_matrix] = self[iv::a_emeralds];  // both name one array
    EXPECT_EQ(Value(self[iv::ship_matrix]).raw()->arr, Value(self[iv::a_emeralds]).raw()->arr);
    // Through the copy: it takes its own array, the first keeps its element.
    self[iv::ship_matrix][0] = 5.0;
    EXPECT_EQ(Value(self[iv::ship_matrix][0]).Number(), 5.0);
    EXPECT_EQ(Value(self[iv::a_emeralds][0]).Number(), 1.0);
    EXPECT_NE(Value(self[iv::ship_matrix]).raw()->arr, Value(self[iv::a_emeralds]).raw()->arr);

    // The same again through bytecode: the same answers.
    self[iv::r1][0] = 1.0;
    Bytecode("push.v " + Var(iv::r1) + "\npop.v.v " + Var(iv::r2) + "\npush.i 0\npush.d 5\nconv.d.v\npop.i.v " +
             Var(iv::r2) + "[]\npush.i 0\nret.i");
    EXPECT_EQ(Value(self[iv::r2][0]).Number(), 5.0);
    EXPECT_EQ(Value(self[iv::r1][0]).Number(), 1.0);

    // A Value holding a copy of a variable's array: its own write copies too.
    Value copy = self[iv::a_emeralds];
    copy[0] = 8.0;
    EXPECT_EQ(Value(copy[0]).Number(), 8.0);
    EXPECT_EQ(Value(self[iv::a_emeralds][0]).Number(), 1.0);
}

TEST_F(LayerAgainstBytecode, GeneratedNamesAreTheInventorysSlotsAndTheRunnersConstants) {
    EXPECT_EQ(qsl::iv::percent.id(), VARIABLE_ID_SLOT_BASE + InstanceSlot("percent"));
    EXPECT_EQ(qsl::gv::ship_id.scope, qsl::GameVar::Scope::Global);
    EXPECT_EQ(qsl::iv::ship_id.scope, qsl::GameVar::Scope::Instance);  // one name, two variables
    EXPECT_EQ(qsl::bv::x.id(), BuiltinVariable_Find("x"));
    EXPECT_EQ(qsl::bv::alarm.id(), BuiltinVariable_Find("alarm"));
    int32_t lerp = -1;
    ASSERT_TRUE(Function_Find("lerp", &lerp));
    EXPECT_EQ(qsl::fn::lerp.ref->functionId, lerp);
    int32_t floorId = -1;
    ASSERT_TRUE(Function_Find("floor", &floorId));
    EXPECT_EQ(qsl::fn::floor.ref->functionId, floorId);
    struct Constant {
        const char* name;
        double value;
    } const constants[] = {{"c_white", qsl::c_white},
                           {"fa_center", qsl::fa_center},
                           {"fa_middle", qsl::fa_middle},
                           {"vk_enter", qsl::vk_enter},
                           {"ev_alarm", qsl::ev_alarm},
                           {"gp_padu", qsl::gp_padu},
                           {"noone", qsl::noone},
                           {"all", qsl::all},
                           {"pi", qsl::pi},
                           {"os_linux", qsl::os_linux}};
    for (const Constant& c : constants) {
        const ConstantDef* found = nullptr;
        for (int32_t i = 0; i < kBuiltinConstantsCount; ++i) {
            if (std::strcmp(kBuiltinConstants[i].name, c.name) == 0) found = &kBuiltinConstants[i];
        }
        for (int32_t i = 0; i < kPlatformConstantsCount; ++i) {
            if (std::strcmp(kPlatformConstants[i].name, c.name) == 0) found = &kPlatformConstants[i];
        }
        ASSERT_NE(found, nullptr) << c.name;
        EXPECT_EQ(found->value, c.value) << c.name;
    }
}

}  // namespace compiled_game_tests
