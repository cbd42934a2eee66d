// The save-data scripts on the game's own data image, in this process: fresh data,
// the accessors, the unlocks a cleared stage brings, the best boss time and the
// statistics. The scripts of other families they call (the save, Steam and the
// mission map's totals) are replaced in the routine table by recorders, so each
// call, its arguments and its order are seen.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/code/code.h"
#include "core/console.h"
#include "core/static_tables.h"
#include "core/value/value.h"
#include "data/ds/ds_common.h"
#include "data/ds/ds_map.h"
#include "game_assets.h"
#include "platform/dialog/message_box.h"
#include "qsl.h"
#include "render/texture/texture_list.h"
#include "runner/builtin_families.h"
#include "runner/loader/compiled_game_link.h"
#include "runner/loader/game_data.h"
#include "runner/run_state.h"
#include "runner/session/runner_reset.h"
#include "runner/variables/builtin_variables.h"
#include "runner/world/instance/instance.h"
#include "runner/world/room/room.h"
#include "runner/world/script.h"
#include "runner_setup.h"
#include "support/error_capture.h"
#include "support/log_capture.h"

namespace save_data_tests {

using qsl::Value;
namespace fn = qsl::fn;
namespace gv = qsl::gv;
namespace scr = qsl::scr;

// ---- Recorders for the scripts of other families --------------------------------

struct Recorded {
    // Its `code` is the index of the script's slot in the routine table; PutRecorders writes the
    // recorder there.
    qsl::ScriptFn script;
    // Starts the recorded line, so the expected strings in the tests must spell it exactly this
    // way.
    const char* name;
};
// The order is tied to RecordedIndex: entry N is answered by g_answers[N], hooked by g_onCall[N]
// and recorded by Recorder<N>. A script added here needs its enumerator at the same position, and
// one that returns a number belongs at kEmeralds or after.
const Recorded kRecorded[] = {
    {scr::data_save, "scr_data_save"},
    {scr::steam_lb_set_value, "scr_steam_lb_set_value"},
    {scr::steam_stats_update, "scr_steam_stats_update"},
    {scr::steam_stats_reset, "scr_steam_stats_reset"},
    {scr::steam_ach_set_achieved, "scr_steam_ach_set_achieved"},
    {scr::mission_emeralds_get_total, "scr_mission_emeralds_get_total"},
    {scr::mission_upgrade_points_get_total, "scr_mission_upgrade_points_get_total"},
    {scr::mission_ships_get_total, "scr_mission_ships_get_total"},
};
// Derived from the table, 8 for the entries above, so the answer and hook arrays, the reset loop
// in SetUp and the sequence given to PutRecorders grow along with it.
constexpr int kRecordedCount = static_cast<int>(sizeof(kRecorded) / sizeof(kRecorded[0]));
// Positions in kRecorded. The three scripts that return a total stand last, because Recorder tells
// them from the others by `N >= kEmeralds`.
enum RecordedIndex { kSave, kLbSetValue, kStatsUpdate, kStatsReset, kAchSet, kEmeralds, kUpgradePoints, kShipsTotal };

// The calls seen, as "name(arg,arg)"; what each recorder answers; what it runs.
std::vector<std::string> g_calls;
// Read for indices from kEmeralds up; a value set for an earlier index has no effect on what the
// recorder returns.
double g_answers[kRecordedCount];
// An empty function means no hook. A hook lets a test look at the state at the very moment the
// script is called, which a check after the call can't do.
std::function<void()> g_onCall[kRecordedCount];

// Numbers go through %g, so a whole value prints without a decimal point: 95.0 becomes "95", which
// is how the upload lines are written in the tests. %g keeps six significant digits, so larger or
// finer values would be rounded in the text.
std::string TextOf(const ScriptValue* v) {
    if (v->Kind() == KIND_STRING) return ScriptValue_GetString(v);
    if (v->Kind() == KIND_UNDEFINED) return "undefined";
    char text[32];
    std::snprintf(text, sizeof text, "%g", ScriptValue_NumberOf(v));
    return text;
}

// A routine's signature has no room for saying which table entry it stands for, so the index is a
// template argument and each entry gets a function of its own.
template <int N>
ScriptValue* Recorder(CInstance*, CInstance*, ScriptValue* result, int32_t argc, ScriptValue** argv) {
    std::string line = std::string(kRecorded[N].name) + "(";
    // The comma comes before each argument but the first, so a call without arguments reads
    // "name()" and two arguments read "name(a,b)".
    for (int32_t i = 0; i < argc; ++i) line += (i > 0 ? "," : "") + TextOf(argv[i]);
    g_calls.push_back(line + ")");
    // Runs after the call is recorded and before the answer is written, so a hook sees its own
    // call in g_calls and may still change g_answers[N].
    if (g_onCall[N]) g_onCall[N]();
    // The first five recorders leave the result as the caller passed it in; the three totals
    // overwrite it with a real number.
    if (N >= kEmeralds) *result = ScriptValue::Real(g_answers[N]);
    return result;
}

// The fold expands to one assignment for each N, 0 to 7 here, each replacing the routine of one
// script. The table must already be filled, since the slots are indexed by script code without a
// bounds check.
template <int... N>
void PutRecorders(std::vector<CompiledRoutineEntry>& table, std::integer_sequence<int, N...>) {
    ((table[kRecorded[N].script.code].routine = CompiledScript_AsRoutine(&Recorder<N>)), ...);
}

// ---- The fixture ----------------------------------------------------------------------

// The game's data.win loaded with the program's link, a current room, and the
// recorders in the routine table the scripts call through.
class SaveData : public ::testing::Test {
protected:
    // The order matters: tables and registries come before the image is read, and the link's
    // routine table is copied once the load has succeeded. A failed ASSERT here makes gtest skip
    // the test body but still run TearDown, which therefore has to cope with a room that was never
    // made.
    void SetUp() override {
        PrepareRunnerTables();
        GameData_SetRegistries(AnsweringEveryName());
        const std::string path = (std::filesystem::path(VELMOR_GAME_DATA_DIR) / "data.win").string();
        LogCapture log;
        // The && chain stops at the first step that fails, so Script_Prepare doesn't run on an
        // image that was not read. The loader's last error and the captured log are put together
        // when the assertion fails.
        ASSERT_TRUE(ReadGameImage(path) && Script_Prepare()) << GameData_LastError() << "\n" << log.Text();
        room_ = std::make_unique<CRoom>();
        RunVars.Room = room_.get();

        const CompiledGameLink& link = *GameData_Link();
        // A copy is patched, not the link's own table, so the recorders vanish with the fixture
        // and the scripts that aren't recorded keep their real routines.
        table_.assign(link.routines, link.routines + link.routineCount);
        PutRecorders(table_, std::make_integer_sequence<int, kRecordedCount>{});
        // Points into table_'s storage, so table_ must not be resized or reassigned while this
        // pointer is in use.
        qsl::detail::routineTable = table_.data();
        // The recorders' state is global and outlives a fixture, so calls, answers and hooks left
        // by an earlier test are cleared here.
        g_calls.clear();
        for (int i = 0; i < kRecordedCount; ++i) {
            g_answers[i] = 0;
            g_onCall[i] = nullptr;
        }
    }
    void TearDown() override {
        // Must happen before the fixture is destroyed, because the pointer leads into table_.
        qsl::detail::routineTable = nullptr;  // the link's own table again on next use
        // A hook can capture locals of the test body by reference, as the first test does, and
        // that body has already returned by now.
        for (auto& hook : g_onCall) hook = nullptr;
        // Cleared before the room is freed, so the global never points to a destroyed room.
        RunVars.Room = nullptr;
        room_.reset();
        GameData_Free();
        Runner_FreeModules();
        GR_Texture_FreeAll();  // the image's texture pages
        GameData_SetRegistries(GameData_DefaultRegistries());
    }

    // Calls a script or builtin as a routine would (no self or other).
    template <class F, class... A>
    Value Call(const F& what, const A&... args) {
        // All calls of a test go through the one frame_, so script calls and builtin calls share
        // its scratch value.
        return frame_.call(what, args...);
    }
    // Gives a reference that can be assigned to as well as read; Number below is the short form
    // for reading.
    qsl::VarRef Global(const qsl::GameVar& v) { return frame_.global[v]; }
    double Number(const qsl::GameVar& v) { return Value(frame_.global[v]).Number(); }

    // The value under a key of a map, read with the builtin (undefined when absent).
    Value Find(const Value& map, const Value& key) { return Call(fn::ds_map_find_value, map, key); }
    // The stage is passed as a number although the map is keyed by text; the script does the
    // conversion. Ship works the same way.
    Value Stage(int32_t stage, const char* key) { return Call(scr::data_stage_get_value, stage, key); }
    Value Ship(int32_t ship, const char* key) { return Call(scr::data_ship_get_value, ship, key); }
    static bool IsUndefined(const Value& v) { return v.raw()->Kind() == KIND_UNDEFINED; }

    // A boss timer of the HUD placed in the room, its seconds given.
    CInstance* PlaceTimer(double seconds) {
        // Each timer takes a fresh id from nextId_, so one placed after another was marked for
        // deletion never shares its id.
        auto* timer = new CInstance(0.0f, 0.0f, nextId_++, game::obj::ui_ingame_boss_timer, true);
        // The instance is constructed by hand, so it has to be entered both in the id hash and in
        // the room's active list here.
        Instance_AddToIdHash(timer);
        room_->activeInstances.InsertByDepth(timer);
        const qsl::InstanceScope scope(&timer);
        scope[qsl::iv::seconds] = seconds;
        return timer;
    }

    // Owns the room; RunVars.Room only borrows it between SetUp and TearDown.
    std::unique_ptr<CRoom> room_;
    // Must live as long as qsl::detail::routineTable points into it.
    std::vector<CompiledRoutineEntry> table_;
    // Declared before frame_ because frame_'s initializer uses it, and members are initialised in
    // the order of their declaration.
    Value scratch_;
    qsl::ScriptFrame frame_{nullptr, nullptr, 0, nullptr, scratch_};
    int32_t nextId_ = 100001;
};

// ---- Fresh data -------------------------------------------------------------------

struct FreshShip {
    // One row of the expected shop; the numeric fields follow the order of the columns in kShips.
    const char* name;
    double unlocked, purchased, price, defense, attack, mobility, feature, maxStats;
};
// Row i describes ship i + 1, so kShips[3] is ship 4: DAB-7, locked, price 200, feature 3. Ship 2
// is the one row that is unlocked but not purchased.
const FreshShip kShips[10] = {
    {"N-8", 1, 1, 50, 1, 1, 1, 0, 3},     {"IE-16", 1, 0, 100, 1, 1, 2, 1, 3},  {"ISB-3", 0, 0, 300, 1, 2, 2, 2, 3},
    {"DAB-7", 0, 0, 200, 2, 2, 2, 3, 3},  {"QXD-24", 0, 0, 500, 2, 2, 3, 4, 4}, {"IX-70", 0, 0, 400, 2, 3, 3, 6, 4},
    {"AF-4U", 0, 0, 600, 3, 2, 3, 5, 4},  {"IF-47", 0, 0, 700, 3, 3, 4, 7, 4},  {"IL-22", 0, 0, 850, 3, 4, 4, 8, 5},
    {"XA-15", 0, 0, 1000, 4, 4, 4, 9, 5},
};

TEST_F(SaveData, FreshDataIsTheNewPlayersTreeSavedOnceBeforeItsSettingsReachTheGlobals) {
    // A value the fresh settings don't use, so the hook can tell whether the copy into the
    // globals, which sets 8, has already happened when the save is called.
    Global(gv::volume_music) = -1;
    double volumeAtSave = 0;
    // Reads the global from inside the recorded save; the local it writes to must outlive the call
    // below.
    g_onCall[kSave] = [&] { volumeAtSave = Number(gv::volume_music); };
    MessageCapture messages;
    Call(scr::data_initialize);
    EXPECT_EQ(messages.Text(), "INITIALIZE DATA...\n");
    EXPECT_EQ(g_calls, std::vector<std::string>{"scr_data_save()"});
    EXPECT_EQ(volumeAtSave, -1);  // saved first, then the settings copied

    // The root: exactly the four groups, each a nested map whose index its global holds.
    const CDS_Map* root = DS.Maps.Get(static_cast<int32_t>(Number(gv::game_data)));
    // An ASSERT, not an EXPECT, because the pointer is dereferenced from the next line on.
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->Size(), 4);
    // The sizes catch a key that is missing or one too many, which the value checks further down
    // would not notice in the case of an extra key.
    const struct {
        const char* key;
        const qsl::GameVar& global;
        int32_t size;
    } groups[] = {{"stages", gv::game_data_stages, 6},
                  {"ships", gv::game_data_ships, 10},
                  {"stats", gv::game_data_stats, 12},
                  {"misc", gv::game_data_misc, 13}};
    for (const auto& g : groups) {
        // The map is searched directly here and not with the builtin, because the stored pair
        // shows the kind flag that marks a nested map. Find wants a raw script value, so the key
        // is wrapped first.
        const Value key(g.key);
        const MapPair* pair = root->Find(key.raw());
        ASSERT_NE(pair, nullptr) << g.key;
        EXPECT_EQ(pair->value.kind, KIND_FLAG_MAP) << g.key;  // added as a nested map
        // The nested map's index is stored as a number in the pair, and the global must hold the
        // same index: both lead to one map, not to two with equal contents.
        EXPECT_EQ(pair->value.real, Number(g.global)) << g.key;
        const CDS_Map* group = DS.Maps.Get(static_cast<int32_t>(Number(g.global)));
        ASSERT_NE(group, nullptr) << g.key;
        EXPECT_EQ(group->Size(), g.size) << g.key;
    }

    // Stages 1-5 open, 6 locked, nothing won; ten keys each.
    const char* const stageKeys[] = {"cleared",         "emerald_1",      "emerald_2",     "emerald_3",
                                     "upgrade_defense", "upgrade_attack", "upgrade_speed", "boss_time"};
    // The eight keys above together with "index" and "unlocked" make up the ten that are counted
    // for each stage.
    for (int32_t stage = 1; stage <= 6; ++stage) {
        // The key is the stage number as text, "1" to "6", matching how the groups are keyed.
        const Value map = Find(Global(gv::game_data_stages), std::to_string(stage).c_str());
        EXPECT_EQ(DS.Maps.Get(static_cast<int32_t>(map.Number()))->Size(), 10) << stage;
        EXPECT_EQ(Stage(stage, "index").Number(), stage);
        EXPECT_EQ(Stage(stage, "unlocked").Number(), stage < 6 ? 1 : 0) << stage;
        for (const char* key : stageKeys) EXPECT_EQ(Stage(stage, key).Number(), 0) << stage << " " << key;
    }

    // The shop: ships 1 and 2 offered, only ship 1 owned, the catalogue's prices and
    // features (ship 4 at 200, ship 7 with feature 5).
    for (int32_t ship = 1; ship <= 10; ++ship) {
        // Ships count from 1, the array from 0.
        const FreshShip& s = kShips[ship - 1];
        EXPECT_EQ(Ship(ship, "index").Number(), ship);
        EXPECT_STREQ(ScriptValue_GetString(Ship(ship, "name").raw()), s.name);
        const struct {
            const char* key;
            double expected;
        } values[] = {{"unlocked", s.unlocked}, {"purchased", s.purchased}, {"price", s.price},
                      {"defense", s.defense},   {"attack", s.attack},       {"mobility", s.mobility},
                      {"defense_inc", 0},       {"attack_inc", 0},          {"mobility_inc", 0},
                      {"feature", s.feature},   {"max_stats", s.maxStats}};
        for (const auto& v : values) EXPECT_EQ(Ship(ship, v.key).Number(), v.expected) << ship << " " << v.key;
    }
    // These two stand out of the ship order, so they are pinned with literals apart from the
    // table: ship 4 costs less than ship 3 (200 against 300), and ship 7 has feature 5 while ship
    // 6 has 6.
    EXPECT_EQ(Ship(4, "price").Number(), 200);
    EXPECT_EQ(Ship(7, "feature").Number(), 5);
    // Keyed by text: the number 3 finds nothing, "3" finds ship 3.
    EXPECT_TRUE(IsUndefined(Find(Global(gv::game_data_ships), 3)));
    // The getter is given the number 3 and still finds the ship, unlike the direct lookup above,
    // so the conversion to text belongs to the getter.
    EXPECT_STREQ(ScriptValue_GetString(Ship(3, "name").raw()), "ISB-3");

    // Statistics: one ship owned, every other total 0.
    const char* const statsKeys[] = {"survival_best_time", "gems_collected",    "rocks_destroyed", "mines_exploded",
                                     "enemies_destroyed",  "minions_destroyed", "hits_taken",      "total_deaths",
                                     "emeralds",           "upgrade_points",    "ships",           "bosses_defeated"};
    for (const char* key : statsKeys) {
        // "ships" starts at 1 because ship 1 is already owned in the fresh shop.
        EXPECT_EQ(Call(scr::data_stats_get_value, key).Number(), std::string(key) == "ships" ? 1 : 0) << key;
    }

    // Settings and their globals.
    const struct {
        const char* key;
        double value;
    } misc[] = {{"total_gems", 0},      {"first_play", 1},     {"show_tutorial", 1},    {"volume_music", 8},
                {"volume_sfx", 8},      {"pilot_enabled", 1},  {"pixel_perfect", 1},    {"shader", 1},
                {"keyboard_scheme", 1}, {"gamepad_scheme", 1}, {"upgrades_defense", 0}, {"upgrades_attack", 0},
                {"upgrades_speed", 0}};
    for (const auto& m : misc) EXPECT_EQ(Call(scr::data_misc_get_value, m.key).Number(), m.value) << m.key;
    // The same global that was still -1 during the save now holds the map's 8.
    EXPECT_EQ(Number(gv::volume_music), 8);
    EXPECT_EQ(Number(gv::volume_sfx), 8);
    EXPECT_EQ(Number(gv::shader_enabled), 1);
    EXPECT_EQ(Number(gv::show_tutorial), 1);

    // A rebuild makes new maps and destroys none.
    const int32_t oldRoot = static_cast<int32_t>(Number(gv::game_data));
    // Kept as plain indices, since the globals are about to be overwritten with those of the new
    // maps.
    const int32_t oldShips = static_cast<int32_t>(Number(gv::game_data_ships));
    Call(scr::data_initialize);
    EXPECT_NE(Number(gv::game_data), oldRoot);
    EXPECT_NE(Number(gv::game_data_ships), oldShips);
    EXPECT_TRUE(DS.Maps.IsLive(oldRoot));
    EXPECT_TRUE(DS.Maps.IsLive(oldShips));
    // g_calls was not cleared in between, so the two entries are one save from each of the two
    // initialisations.
    EXPECT_EQ(g_calls.size(), 2u);
}

// ---- Getters and setters ------------------------------------------------------------

TEST_F(SaveData, AGetterOfAMissingKeyGivesUndefinedAndASetterAddsIt) {
    Call(scr::data_initialize);
    // Wraps each getter and setter pair so that one loop can run the same steps on all four
    // groups. The key "best_lap" is not among the fresh keys.
    struct Group {
        const char* what;
        std::function<Value()> get;
        std::function<void(const Value&)> set;
    } groups[] = {
        {"stage", [&] { return Call(scr::data_stage_get_value, 2, "best_lap"); },
         [&](const Value& v) { Call(scr::data_stage_set_value, 2, "best_lap", v); }},
        {"ship", [&] { return Call(scr::data_ship_get_value, 5, "best_lap"); },
         [&](const Value& v) { Call(scr::data_ship_set_value, 5, "best_lap", v); }},
        {"misc", [&] { return Call(scr::data_misc_get_value, "best_lap"); },
         [&](const Value& v) { Call(scr::data_misc_set_value, "best_lap", v); }},
        {"stats", [&] { return Call(scr::data_stats_get_value, "best_lap"); },
         [&](const Value& v) { Call(scr::data_stats_set_value, "best_lap", v); }},
    };
    for (const Group& g : groups) {
        // Has to come before the first set, which creates the key.
        EXPECT_TRUE(IsUndefined(g.get())) << g.what;
        // A fraction, so a setter that rounded to whole numbers would fail the next line.
        g.set(42.5);
        EXPECT_EQ(g.get().Number(), 42.5) << g.what;
        g.set("text");  // a setter replaces what is there
        EXPECT_STREQ(ScriptValue_GetString(g.get().raw()), "text") << g.what;
    }
    // Only stage 2 and ship 5 got the key.
    EXPECT_TRUE(IsUndefined(Call(scr::data_stage_get_value, 3, "best_lap")));
    EXPECT_TRUE(IsUndefined(Call(scr::data_ship_get_value, 4, "best_lap")));
    // A stage or ship the maps do not hold gives undefined.
    ErrorCapture errors;
    // Both numbers lie just outside the held ranges: stages run from 1 to 6, ships from 1 to 10.
    EXPECT_TRUE(IsUndefined(Stage(7, "cleared")));
    EXPECT_TRUE(IsUndefined(Ship(0, "name")));
}

// ---- Cleared stages and what they unlock ------------------------------------------

TEST_F(SaveData, EachCountOfClearedStagesUnlocksItsShipsAndAClearedStageAgainChangesNothing) {
    // Each row is a single unlock call on fresh data, so it shows what that exact count brings and
    // not a running sum: with 2 cleared, ships 5 and 6 open but 3 and 4 stay locked. With all 6
    // cleared nothing further opens.
    const struct {
        int32_t cleared;
        std::vector<int32_t> ships;  // unlocked beyond ships 1 and 2
        bool stage6;
    } rows[] = {{0, {}, false},  {1, {3, 4}, false}, {2, {5, 6}, false}, {3, {7, 8}, false},
                {4, {9}, false}, {5, {10}, true},    {6, {}, false}};
    for (const auto& row : rows) {
        // New maps for each row; otherwise the unlocks of the row before would still be there.
        Call(scr::data_initialize);
        for (int32_t stage = 1; stage <= row.cleared; ++stage) Call(scr::data_stage_set_value, stage, "cleared", 1);
        EXPECT_EQ(Call(scr::data_stage_total_cleared).Number(), row.cleared);
        Call(scr::data_stage_unlock_next);
        // Writes ten digits for the ships, then "/" and "6" or "-" for stage 6, so one comparison
        // covers every lock and a failure shows the whole picture. The fresh state reads
        // "1100000000/-".
        const auto state = [&] {
            std::string s;
            for (int32_t ship = 1; ship <= 10; ++ship) s += Ship(ship, "unlocked").Number() > 0.5 ? '1' : '0';
            return s + "/" + (Stage(6, "unlocked").Number() > 0.5 ? "6" : "-");
        };
        std::string expected = "1100000000/-";
        // The row with ships 5 and 6 turns "1100000000/-" into "1100110000/-".
        for (int32_t ship : row.ships) expected[ship - 1] = '1';
        if (row.stage6) expected.back() = '6';
        EXPECT_EQ(state(), expected) << row.cleared << " cleared";

        // The last stage cleared once more: the same count, nothing new.
        if (row.cleared > 0) Call(scr::data_stage_set_value, row.cleared, "cleared", 1);
        // The unlock runs a second time at the same count, so it must give the same ships again
        // and not move on to the next step.
        Call(scr::data_stage_unlock_next);
        EXPECT_EQ(Call(scr::data_stage_total_cleared).Number(), row.cleared);
        EXPECT_EQ(state(), expected) << row.cleared << " cleared, one again";
    }
    // Cleared counts only above 0.5.
    Call(scr::data_initialize);
    // The two values sit on either side of the limit: 0.5 itself does not count, 0.6 does, hence a
    // total of 1.
    Call(scr::data_stage_set_value, 1, "cleared", 0.5);
    Call(scr::data_stage_set_value, 2, "cleared", 0.6);
    EXPECT_EQ(Call(scr::data_stage_total_cleared).Number(), 1);
}

// ---- The best boss time ---------------------------------------------------------------

TEST_F(SaveData, ABossTimeIsKeptAndUploadedOnlyWhenItIsTheFirstOrFaster) {
    Call(scr::data_initialize);
    // Drops the save made by the initialisation.
    g_calls.clear();
    CInstance* timer = nullptr;
    // The rows build on each other, so their order matters: 95 is stored first, 100 then leaves it
    // alone, 80 replaces it and becomes the time the later rows keep.
    const struct {
        const char* what;
        // Zero is a case of its own, a timer that exists but has not counted, so a negative number
        // stands for no timer.
        double timer;  // -1: no boss timer
        int32_t stage;
        double best1, best3;  // the stages' boss_time afterwards
        const char* upload;   // nullptr: none
    } rows[] = {
        {"no timer", -1, 1, 0, 0, nullptr},
        {"a zero time", 0, 1, 0, 0, nullptr},
        {"the first time", 95, 1, 95, 0, "scr_steam_lb_set_value(lb_best_time_stage_1,95)"},
        {"the same time", 95, 1, 95, 0, nullptr},
        {"a slower time", 100, 1, 95, 0, nullptr},
        {"a faster time", 80, 1, 80, 0, "scr_steam_lb_set_value(lb_best_time_stage_1,80)"},
        {"the timer gone", -1, 1, 80, 0, nullptr},
        {"another stage's board", 50, 3, 80, 50, "scr_steam_lb_set_value(lb_best_time_stage_3,50)"},
        {"a stage without a board", 40, 7, 80, 50, nullptr},
    };
    for (const auto& row : rows) {
        // The timer of the previous row is retired first, so a script looking for one does not
        // meet two with different times.
        if (timer != nullptr) timer->MarkForDeletion();
        timer = row.timer < 0 ? nullptr : PlaceTimer(row.timer);
        // Cleared for each row, so the comparison below covers this row's upload alone.
        g_calls.clear();
        ErrorCapture errors;
        Call(scr::data_stage_update_boss_time, row.stage);
        // Stages 1 and 3 are both checked after each row, so a time written to the wrong stage
        // shows up at once.
        EXPECT_EQ(Stage(1, "boss_time").Number(), row.best1) << row.what;
        EXPECT_EQ(Stage(3, "boss_time").Number(), row.best3) << row.what;
        EXPECT_EQ(g_calls, row.upload != nullptr ? std::vector<std::string>{row.upload} : std::vector<std::string>{})
            << row.what;
        EXPECT_EQ(errors.Text(), "") << row.what;  // stage 7's missing map is not read
    }
    // The stage 7 row must not have created a map for that stage either.
    EXPECT_TRUE(IsUndefined(Find(Global(gv::game_data_stages), "7")));
    for (int32_t stage : {2, 4, 5, 6}) EXPECT_EQ(Stage(stage, "boss_time").Number(), 0) << stage;
}

// ---- The settings' mirrors ------------------------------------------------------------

TEST_F(SaveData, TheTwelveSettingsGoBetweenTheMiscMapAndTheirGlobalsButFirstPlayStays) {
    Call(scr::data_initialize);
    const struct {
        const char* key;
        const qsl::GameVar& global;
    } pairs[] = {{"total_gems", gv::total_gems},           {"show_tutorial", gv::show_tutorial},
                 {"volume_music", gv::volume_music},       {"volume_sfx", gv::volume_sfx},
                 {"pilot_enabled", gv::pilot_enabled},     {"pixel_perfect", gv::pixel_perfect},
                 {"shader", gv::shader_enabled},           {"keyboard_scheme", gv::keyboard_scheme},
                 {"gamepad_scheme", gv::gamepad_scheme},   {"upgrades_defense", gv::upgrades_defense},
                 {"upgrades_attack", gv::upgrades_attack}, {"upgrades_speed", gv::upgrades_speed}};
    // Differs from the fresh value 1, so a copy in either direction or a reset would be seen at
    // the end of the test.
    Call(scr::data_misc_set_value, "first_play", 7);
    // The options screen sets the music to 3: the update writes 3 into the map.
    Global(gv::volume_music) = 3;
    Call(scr::data_misc_update);
    EXPECT_EQ(Call(scr::data_misc_get_value, "volume_music").Number(), 3);
    // Every pair, each with a value of its own, both ways.
    double value = 100;
    // Gives the globals 101 to 112 in the order of the pairs. With all values distinct, two
    // settings mixed up can't pass unnoticed.
    for (const auto& p : pairs) Global(p.global) = ++value;
    Call(scr::data_misc_update);
    value = 100;
    for (const auto& p : pairs) EXPECT_EQ(Call(scr::data_misc_get_value, p.key).Number(), ++value) << p.key;
    value = 200;
    // A second range, 201 to 212, so globals still holding 101 to 112 would fail after the load.
    for (const auto& p : pairs) Call(scr::data_misc_set_value, p.key, ++value);
    Call(scr::data_load_global_vars);
    value = 200;
    for (const auto& p : pairs) EXPECT_EQ(Number(p.global), ++value) << p.key;
    // Still 7 after two updates and one load, so this key has no part in the mirroring.
    EXPECT_EQ(Call(scr::data_misc_get_value, "first_play").Number(), 7);
    EXPECT_EQ(DS.Maps.Get(static_cast<int32_t>(Number(gv::game_data_misc)))->Size(), 13);  // no key added
}

// ---- Statistics ---------------------------------------------------------------------

const qsl::GameVar* const kCounters[] = {
    &gv::stat_gems_collected,    &gv::stat_rocks_destroyed, &gv::stat_mines_exploded, &gv::stat_enemies_destroyed,
    &gv::stat_minions_destroyed, &gv::stat_hits_taken,      &gv::stat_total_deaths};
// In the same order as kCounters above; the load test relies on that when it matches keys and
// globals by position.
const char* const kCounterKeys[] = {"gems_collected",    "rocks_destroyed", "mines_exploded", "enemies_destroyed",
                                    "minions_destroyed", "hits_taken",      "total_deaths"};
// Totals worked out from other data, not counted during a run, so the tests treat them apart from
// the counters.
const qsl::GameVar* const kDerived[] = {&gv::stat_emeralds, &gv::stat_upgrade_points, &gv::stat_bosses_defeated,
                                        &gv::stat_ships};

TEST_F(SaveData, ARunsCountersAreAddedIntoTheTotalsWhateverTheTotalsWere) {
    // Starting from 0 alone could not tell adding from overwriting. From 250, three gems must give
    // 253 and one death 251.
    for (double before : {0.0, 250.0}) {
        Call(scr::data_initialize);
        for (const char* key : kCounterKeys) Call(scr::data_stats_set_value, key, before);
        // Sets the run's counters to zero, so those not assigned below add nothing to the totals.
        Call(scr::data_stats_init_global_vars);
        Global(gv::stat_gems_collected) = 3;
        Global(gv::stat_total_deaths) = 1;
        // Two cleared stages are what "bosses_defeated" must come to below; the other three
        // derived totals come from the recorders' answers.
        Call(scr::data_stage_set_value, 2, "cleared", 1);
        Call(scr::data_stage_set_value, 5, "cleared", 1);
        g_answers[kEmeralds] = 4;
        g_answers[kUpgradePoints] = 7;
        g_answers[kShipsTotal] = 3;
        // Drops the save made by the initialisation, leaving the calls of the statistics save
        // alone.
        g_calls.clear();
        Call(scr::data_stats_save_global_vars);
        for (const char* key : kCounterKeys) {
            const double added = std::string(key) == "gems_collected" ? 3 : std::string(key) == "total_deaths" ? 1 : 0;
            EXPECT_EQ(Call(scr::data_stats_get_value, key).Number(), before + added) << key << " from " << before;
        }
        EXPECT_EQ(Number(gv::stat_gems_collected), 3);  // the counters keep the run's counts
        EXPECT_EQ(Number(gv::stat_total_deaths), 1);
        // The derived totals, recomputed and stored.
        const struct {
            const char* key;
            const qsl::GameVar& global;
            double value;
        } derived[] = {{"emeralds", gv::stat_emeralds, 4},
                       {"upgrade_points", gv::stat_upgrade_points, 7},
                       {"ships", gv::stat_ships, 3},
                       {"bosses_defeated", gv::stat_bosses_defeated, 2}};
        for (const auto& d : derived) {
            EXPECT_EQ(Number(d.global), d.value) << d.key;
            EXPECT_EQ(Call(scr::data_stats_get_value, d.key).Number(), d.value) << d.key;
        }
        // The order is part of the check: the Steam update comes last, after the three totals have
        // been asked for. No data save appears, so saving the statistics does not save the data by
        // itself.
        EXPECT_EQ(g_calls, (std::vector<std::string>{"scr_mission_emeralds_get_total()",
                                                     "scr_mission_upgrade_points_get_total()",
                                                     "scr_mission_ships_get_total()", "scr_steam_stats_update()"}));
    }
}

TEST_F(SaveData, AStartingRunZeroesOnlyItsCountersAndALoadBringsTheTotalsBack) {
    Call(scr::data_initialize);
    double total = 10;
    // Stores 11 to 17, a different total under each key, so the load below can be checked counter
    // by counter.
    for (const char* key : kCounterKeys) Call(scr::data_stats_set_value, key, ++total);
    // Any value other than 0 would do; it shows that the start of a run leaves the derived four
    // alone.
    for (const qsl::GameVar* v : kDerived) Global(*v) = 99;
    for (const qsl::GameVar* v : kCounters) Global(*v) = 5;
    Call(scr::data_stats_init_global_vars);
    for (const qsl::GameVar* v : kCounters) EXPECT_EQ(Number(*v), 0);
    for (const qsl::GameVar* v : kDerived) EXPECT_EQ(Number(*v), 99);
    // The count runs from SetUp, so zeroing the counters has called none of the recorded scripts.
    EXPECT_TRUE(g_calls.size() == 1u);  // the fresh data's save only

    // The load: the totals into the counters, the derived four from the maps (the
    // stats map's derived keys, set apart here, are not read).
    for (const char* key : {"emeralds", "upgrade_points", "ships", "bosses_defeated"})
        Call(scr::data_stats_set_value, key, 77);
    // Three cleared stages, so the load must give 3 bosses defeated and not the 77 stored in the
    // map.
    for (int32_t stage : {1, 3, 6}) Call(scr::data_stage_set_value, stage, "cleared", 1);
    g_answers[kEmeralds] = 9;
    g_answers[kUpgradePoints] = 12;
    g_answers[kShipsTotal] = 4;
    g_calls.clear();
    Call(scr::data_stats_load_global_vars);
    total = 10;
    // `total` starts again at 10, so the expected values run through 11 to 17 in the order the
    // keys were stored.
    for (const qsl::GameVar* v : kCounters) EXPECT_EQ(Number(*v), ++total);
    EXPECT_EQ(Number(gv::stat_emeralds), 9);
    EXPECT_EQ(Number(gv::stat_upgrade_points), 12);
    EXPECT_EQ(Number(gv::stat_bosses_defeated), 3);
    EXPECT_EQ(Number(gv::stat_ships), 4);
    // The load asks for the three totals and nothing else: neither a Steam update nor a save is
    // among the calls.
    EXPECT_EQ(g_calls,
              (std::vector<std::string>{"scr_mission_emeralds_get_total()", "scr_mission_upgrade_points_get_total()",
                                        "scr_mission_ships_get_total()"}));
}

TEST_F(SaveData, AResetClearsTheStatisticsGlobalsToOneShipAndLeavesTheMapAlone) {
    Call(scr::data_initialize);
    // Values that the reset would not produce, so the last two checks can tell an untouched map
    // from a cleared one.
    Call(scr::data_stats_set_value, "gems_collected", 40);
    Call(scr::data_stats_set_value, "ships", 6);
    for (const qsl::GameVar* v : kCounters) Global(*v) = 9;
    for (const qsl::GameVar* v : kDerived) Global(*v) = 9;
    g_calls.clear();
    Call(scr::data_stats_reset);
    for (const qsl::GameVar* v : kCounters) EXPECT_EQ(Number(*v), 0);
    EXPECT_EQ(Number(gv::stat_emeralds), 0);
    EXPECT_EQ(Number(gv::stat_upgrade_points), 0);
    EXPECT_EQ(Number(gv::stat_bosses_defeated), 0);
    // Matches fresh data, where one ship is already owned.
    EXPECT_EQ(Number(gv::stat_ships), 1);
    EXPECT_EQ(g_calls, std::vector<std::string>{"scr_steam_stats_reset()"});
    EXPECT_EQ(Call(scr::data_stats_get_value, "gems_collected").Number(), 40);
    EXPECT_EQ(Call(scr::data_stats_get_value, "ships").Number(), 6);
}

TEST_F(SaveData, TheCompletionCheckDoesNothingWithSteamOff) {
    Call(scr::data_initialize);
    // This and the lines below fill in finished progress, so that the check has something to act
    // on and its silence is not due to missing progress.
    for (int32_t stage = 1; stage <= 6; ++stage) Call(scr::data_stage_set_value, stage, "cleared", 1);
    Call(scr::data_stats_set_value, "survival_best_time", 30);
    g_answers[kEmeralds] = 18;
    g_answers[kUpgradePoints] = 18;
    g_answers[kShipsTotal] = 10;
    // No total here is a fraction, so a recomputed value would differ from 0.25.
    for (const qsl::GameVar* v : kDerived) Global(*v) = 0.25;
    g_calls.clear();
    Call(scr::data_stats_check_100);
    for (const qsl::GameVar* v : kDerived) EXPECT_EQ(Number(*v), 0.25);
    // The streamed text is evaluated only when the expectation fails, that is when g_calls has an
    // entry, so front() is not called on an empty vector.
    EXPECT_TRUE(g_calls.empty()) << g_calls.front();  // no total asked for, no achievement set
}

}  // namespace save_data_tests
