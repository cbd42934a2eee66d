// The formation grid on the real program: quasivex_test started in rm_game with a
// stage, a ship and a seeded save; the grid read from the step-1 probe (the stage
// controller's enemy_matrix and every instance with its id and grid fields), the
// access scripts' answers from the harness's call lines, hand-built corners of the
// grid through the harness's creations and calls.
#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "scenario_run.h"

#ifdef VELMOR_QUASIVEX_TEST

namespace formation_grid_tests {

using scenario_run::RunScenario;
using scenario_run::ScenarioRun;

constexpr int kColumns = 8;

// One instance of a probe.
struct Thing {
    std::string object;
    double id = 0, x = 0, y = 0;
    std::map<std::string, double> numbers;  // the probe variables the instance holds as reals
    double Get(const std::string& name) const {
        const auto found = numbers.find(name);
        return found == numbers.end() ? NAN : found->second;
    }
    bool IsAlien() const { return object.compare(0, 10, "obj_alien_") == 0; }
    bool IsObstacle() const { return object.compare(0, 13, "obj_obstacle_") == 0; }
    bool IsEnemy() const { return object.compare(0, 10, "obj_enemy_") == 0; }
};

// A probe read back: the instances in id order and the stage controller's grid.
struct Field {
    std::vector<Thing> things;
    std::vector<double> matrix;
    int rows = 0;
    std::map<double, size_t> byId;

    const Thing* At(double id) const {
        const auto found = byId.find(id);
        return found == byId.end() ? nullptr : &things[found->second];
    }
    double Cell(int i, int j) const { return matrix.at(static_cast<size_t>(j * kColumns + i)); }
    // The object in a cell ("" when empty, "?" when its instance is gone).
    std::string ObjectIn(int i, int j) const {
        const double id = Cell(i, j);
        if (id == -4) return "";
        const Thing* t = At(id);
        return t == nullptr ? "?" : t->object;
    }
    std::vector<const Thing*> Of(const std::string& object) const {
        std::vector<const Thing*> out;
        for (const Thing& t : things) {
            if (t.object == object) out.push_back(&t);
        }
        return out;
    }
};

bool ReadField(const std::string& probe, Field* field) {
    json_object* root = json_tokener_parse(probe.c_str());
    if (root == nullptr) return false;
    json_object* instances = nullptr;
    if (!json_object_object_get_ex(root, "instances", &instances)) {
        json_object_put(root);
        return false;
    }
    for (size_t k = 0; k < json_object_array_length(instances); ++k) {
        json_object* entry = json_object_array_get_idx(instances, k);
        Thing t;
        json_object_object_foreach(entry, key, value) {
            if (std::strcmp(key, "object") == 0) {
                t.object = json_object_get_string(value);
            } else if (std::strcmp(key, "enemy_matrix") == 0 && json_object_is_type(value, json_type_array)) {
                for (size_t e = 0; e < json_object_array_length(value); ++e)
                    field->matrix.push_back(json_object_get_double(json_object_array_get_idx(value, e)));
            } else if (json_object_is_type(value, json_type_double) || json_object_is_type(value, json_type_int)) {
                t.numbers[key] = json_object_get_double(value);
            }
        }
        t.id = t.Get("id");
        t.x = t.Get("x");
        t.y = t.Get("y");
        if (t.object == "obj_controller_game") field->rows = static_cast<int>(t.Get("enemy_matrix_y"));
        field->byId[t.id] = field->things.size();
        field->things.push_back(t);
    }
    json_object_put(root);
    return true;
}

// A save of six stages: the first `cleared` cleared, and in every stage the three
// emeralds and three upgrades collected when `items` is set.
std::string SaveIni(int cleared, bool items) {
    std::string text;
    for (int s = 1; s <= 6; ++s) {
        text += "[STAGE" + std::to_string(s) + "]\\r\\nunlocked=\\\"1.000000\\\"\\r\\ncleared=\\\"" +
                (s <= cleared ? "1" : "0") + ".000000\\\"\\r\\n";
        if (items) {
            for (const char* key :
                 {"emerald_1", "emerald_2", "emerald_3", "upgrade_defense", "upgrade_attack", "upgrade_speed"})
                text += std::string(key) + "=\\\"1.000000\\\"\\r\\n";
        }
    }
    return text;
}

const char* kProbeVariables =
    "\"id\", \"index_x\", \"index_y\", \"object_type\", \"alien_type\", \"tag\", \"image_angle\", \"enemy_matrix\", "
    "\"enemy_matrix_x\", \"enemy_matrix_y\", \"enemy_matrix_n\", \"pos_x_default\", \"separation\", \"o_state\", "
    "\"parent\", \"alien_state\", \"x_origin\", \"y_origin\", \"x_dir\", \"y_dir\", \"knife_1\", \"laser\"";

// A run in rm_game of a stage with a save; `steps` are the scenario's steps after the
// first (a JSON list's members, each with a leading comma), probed at step 1 and at
// the steps that ask.
ScenarioRun RunStage(int stage, int cleared, bool items, int seed, const std::string& tag,
                     const std::string& steps = "", int endStep = 1) {
    const std::string first = "{\"step\": 1, \"probe\": true}";
    const std::string json =
        "{\"seed\": " + std::to_string(seed) + ", \"save\": [{\"name\": \"qra.sci\", \"ini\": \"" +
        SaveIni(cleared, items) +
        "\"}], \"start\": {\"room\": \"rm_game\", \"globals\": {\"stage_id\": " + std::to_string(stage) +
        ", \"ship_id\": 1}}, \"probe\": {\"every\": 0, \"variables\": [" + kProbeVariables + "]}, \"steps\": [" +
        first + steps + "], \"end\": {\"steps\": " + std::to_string(endStep) +
        "}, \"bound\": " + std::to_string(endStep + 60) + "}";
    return RunScenario(json, tag);
}

// The probe of a step.
bool FieldAt(const ScenarioRun& run, int step, Field* field) {
    for (const std::string& probe : run.probes) {
        if (probe.find("{\"step\":" + std::to_string(step) + ",") == 0) return ReadField(probe, field);
    }
    return false;
}

// The logged answers of the calls of one script, in order.
std::vector<std::string> Answers(const ScenarioRun& run, const std::string& script) {
    std::vector<std::string> out;
    const std::string key = " call " + script + " -> ";
    for (const std::string& line : run.lines) {
        const size_t at = line.find(key);
        if (at != std::string::npos) out.push_back(line.substr(at + key.size()));
    }
    return out;
}

std::string Call(const std::string& script, const std::string& args, const std::string& self = "obj_controller_game") {
    return "{\"script\": \"" + script + "\", \"args\": [" + args + "], \"self\": \"" + self + "\"}";
}
std::string Cell(int i, int j) { return std::to_string(i) + ", " + std::to_string(j); }
double CellX(int i) { return 129 + 20 * i; }
double CellY(int j) { return -16 - 20 * j; }

// ---- The access scripts on a live grid ------------------------------------------------

TEST(FormationGrid, AccessScriptsOnALiveGrid) {
    // Step 2: cells (3, 5), (4, 5) and row 10 emptied. Step 3: "old" stored at (3, 5),
    // "kept" at (4, 5), a rock at (7, 10). Step 4: "new" over "old"; "kept" removed
    // without destroying; the reads.
    std::string clear;
    for (int i = 0; i < kColumns; ++i) clear += Call("scr_ingame_matrix_remove_object", Cell(i, 10) + ", 1") + ",";
    const std::string steps =
        ", {\"step\": 2, \"calls\": [" + clear + Call("scr_ingame_matrix_remove_object", "3, 5, 1") + "," +
        Call("scr_ingame_matrix_remove_object", "4, 5, 1") +
        "]}"
        ", {\"step\": 3, \"create\": [{\"object\": \"obj_alien_2\", \"x\": 189, \"y\": -116, \"name\": \"old\"},"
        "                            {\"object\": \"obj_alien_4\", \"x\": 209, \"y\": -116, \"name\": \"kept\"},"
        "                            {\"object\": \"obj_obstacle_rock\", \"x\": 269, \"y\": -216, \"name\": \"rock\"}],"
        "  \"set\": [{\"self\": \"@old\", \"variable\": \"tag\", \"value\": 77},"
        "            {\"self\": \"@kept\", \"variable\": \"tag\", \"value\": 66}],"
        "  \"calls\": [" +
        Call("scr_ingame_matrix_add_object", "3, 5, \"@old\"") + "," +
        Call("scr_ingame_matrix_add_object", "4, 5, \"@kept\"") + "," +
        Call("scr_ingame_matrix_add_object", "7, 10, \"@rock\"") +
        "]}"
        ", {\"step\": 4, \"create\": [{\"object\": \"obj_alien_5\", \"x\": 189, \"y\": -116, \"name\": \"new\"}],"
        "  \"set\": [{\"self\": \"@new\", \"variable\": \"tag\", \"value\": 88}],"
        "  \"calls\": [" +
        // Anyone may call get, add and remove: here the game manager.
        Call("scr_ingame_matrix_get_object", "-1, 0", "obj_manager_game") + "," +
        Call("scr_ingame_matrix_get_object", "8, 0", "obj_manager_game") + "," +
        Call("scr_ingame_matrix_get_object", "0, 50", "obj_manager_game") + "," +
        Call("scr_ingame_matrix_get_object", "7, 49", "obj_manager_game") + "," +
        Call("scr_ingame_matrix_get_object", "7.5, 0", "obj_manager_game") + "," +
        Call("scr_ingame_matrix_get_object", "-0.5, 0", "obj_manager_game") + "," +
        Call("scr_ingame_matrix_add_object", "3, 5, \"@new\"", "obj_manager_game") + "," +
        Call("scr_ingame_matrix_add_object", "8, 5, \"@new\"", "obj_manager_game") + "," +
        Call("scr_ingame_matrix_remove_object", "4, 5, 0", "obj_manager_game") + "," +
        Call("scr_ingame_matrix_remove_object", "4, 5, 1", "obj_manager_game") + "," +
        Call("scr_ingame_matrix_remove_object", "8, 0, 1", "obj_manager_game") + "," +
        Call("scr_ingame_matrix_object_exists_row", "10, \"#obj_obstacle_rock\"") + "," +
        Call("scr_ingame_matrix_object_exists_row", "10, \"#obj_obstacle\"") + "," +
        Call("scr_ingame_matrix_object_exists_row", "10, \"#obj_alien_1\"") + "], \"probe\": true}";
    const ScenarioRun run = RunStage(1, 0, false, 7, "grid_access", steps, 4);
    ASSERT_EQ(run.status, 0) << run.Log();
    Field before, after;
    ASSERT_TRUE(FieldAt(run, 1, &before)) << run.Log();
    ASSERT_TRUE(FieldAt(run, 4, &after)) << run.Log();
    ASSERT_EQ(before.rows, 50);
    ASSERT_EQ(before.matrix.size(), 400u);

    const std::vector<std::string> get = Answers(run, "scr_ingame_matrix_get_object");
    ASSERT_EQ(get.size(), 6u) << run.Log();
    EXPECT_EQ(get[0], "-4");  // (-1, 0)
    EXPECT_EQ(get[1], "-4");  // (8, 0)
    EXPECT_EQ(get[2], "-4");  // (0, rows)
    // (7, rows - 1): the last entry; row 49 is untouched by the hand-built cells.
    char last[32];
    std::snprintf(last, sizeof last, "%.0f", before.matrix.back());
    EXPECT_EQ(get[3], last);
    std::snprintf(last, sizeof last, "%.0f", before.Cell(7, 0));
    EXPECT_EQ(get[4], last);  // 7.5 reads column 7
    EXPECT_EQ(get[5], "-4");  // -0.5 is outside

    const std::vector<std::string> add = Answers(run, "scr_ingame_matrix_add_object");
    EXPECT_EQ(add, (std::vector<std::string>{"1", "1", "1", "1", "0"})) << run.Log();
    const std::vector<std::string> remove = Answers(run, "scr_ingame_matrix_remove_object");
    ASSERT_EQ(remove.size(), 13u) << run.Log();
    EXPECT_EQ(remove[10], "1");  // (4, 5) holding "kept", destroy 0
    EXPECT_EQ(remove[11], "1");  // (4, 5) empty now
    EXPECT_EQ(remove[12], "0");  // column 8
    EXPECT_EQ(Answers(run, "scr_ingame_matrix_object_exists_row"), (std::vector<std::string>{"1", "0", "0"}));

    // The new alien holds (3, 5); the old one lives on with its indexes.
    const Thing* oldOne = nullptr;
    const Thing* newOne = nullptr;
    const Thing* kept = nullptr;
    for (const Thing& t : after.things) {
        if (t.Get("tag") == 77) oldOne = &t;
        if (t.Get("tag") == 88) newOne = &t;
        if (t.Get("tag") == 66) kept = &t;
    }
    ASSERT_TRUE(oldOne && newOne && kept) << run.Log();
    EXPECT_EQ(after.Cell(3, 5), newOne->id);
    EXPECT_EQ(newOne->Get("index_x"), 3);
    EXPECT_EQ(newOne->Get("index_y"), 5);
    EXPECT_EQ(oldOne->Get("index_x"), 3);
    EXPECT_EQ(oldOne->Get("index_y"), 5);
    // Removed without destroying: alive, its indexes kept, the cell empty.
    EXPECT_EQ(after.Cell(4, 5), -4);
    EXPECT_EQ(kept->Get("index_x"), 4);
    EXPECT_EQ(kept->Get("index_y"), 5);
    // The cells emptied with destroy 1 took their objects with them.
    for (int i = 0; i < kColumns - 1; ++i) {
        EXPECT_EQ(after.Cell(i, 10), -4) << i;
        if (before.Cell(i, 10) != -4) {
            EXPECT_EQ(after.At(before.Cell(i, 10)), nullptr) << i;
        }
    }
    if (before.Cell(3, 5) != -4) {
        EXPECT_EQ(after.At(before.Cell(3, 5)), nullptr);
    }
}

TEST(FormationGrid, WithNoStageControllerNothingIsFoundOrChanged) {
    const std::string json =
        "{\"seed\": 7, \"start\": {\"room\": \"rm_title\"}, \"steps\": [{\"step\": 2, \"calls\": [" +
        Call("scr_ingame_matrix_get_object", "0, 0", "obj_manager_game") + "," +
        Call("scr_ingame_matrix_add_object", "0, 0, 100001", "obj_manager_game") + "," +
        Call("scr_ingame_matrix_remove_object", "0, 0, 1", "obj_manager_game") + "," +
        Call("scr_ingame_matrix_damage_object", "0, 0", "obj_manager_game") +
        "]}], \"end\": {\"steps\": 2}, \"bound\": 62}";
    const ScenarioRun run = RunScenario(json, "grid_no_controller");
    ASSERT_EQ(run.status, 0) << run.Log();
    EXPECT_EQ(Answers(run, "scr_ingame_matrix_get_object"), std::vector<std::string>{"-4"});
    EXPECT_EQ(Answers(run, "scr_ingame_matrix_add_object"), std::vector<std::string>{"0"});
    EXPECT_EQ(Answers(run, "scr_ingame_matrix_remove_object"), std::vector<std::string>{"0"});
    EXPECT_EQ(Answers(run, "scr_ingame_matrix_damage_object"), std::vector<std::string>{"0"});
}

// ---- The generation -------------------------------------------------------------------

struct Special {
    const char* object;
    double tag;
};
const Special kSpecials[] = {{"obj_alien_8", 3}, {"obj_alien_6", 1}, {"obj_alien_7", 1},
                             {"obj_alien_6", 2}, {"obj_alien_9", 2}, {"obj_alien_6", 3}};

// What every generated field holds, whatever the stage.
void CheckField(const Field& f, int cleared, const std::string& where) {
    const int rows = 50 + 10 * cleared;
    ASSERT_EQ(f.rows, rows) << where;
    ASSERT_EQ(f.matrix.size(), static_cast<size_t>(rows * kColumns)) << where;
    const std::vector<const Thing*> markers = f.Of("obj_controller_warning");
    ASSERT_EQ(markers.size(), 1u) << where;
    EXPECT_EQ(markers[0]->x, 0) << where;
    EXPECT_EQ(markers[0]->y, -80 - 20 * rows) << where;

    // Every grid object stands at its cell and is that cell's entry; every entry is a
    // live grid object.
    size_t gridObjects = 0;
    for (const Thing& t : f.things) {
        if (t.IsAlien() || t.IsObstacle()) {
            ++gridObjects;
            const int i = static_cast<int>(t.Get("index_x"));
            const int j = static_cast<int>(t.Get("index_y"));
            // As their Create events leave them: aliens idle at a start frame of their
            // kind's idle sprite, obstacles resting.
            EXPECT_EQ(t.Get("object_type"), t.IsAlien() ? 1 : 2) << where << " " << t.object;
            if (t.IsAlien()) {
                EXPECT_EQ(t.Get("alien_type"), std::stoi(t.object.substr(10))) << where << " " << t.object;
                EXPECT_EQ(t.Get("alien_state"), 1) << where;
                EXPECT_TRUE(t.Get("image_index") >= 0 && t.Get("image_index") < 6) << where << " " << t.object;
            } else {
                EXPECT_EQ(t.Get("o_state"), 1) << where << " " << t.object;
            }
            EXPECT_EQ(t.x, CellX(i)) << where << " " << t.object << " " << i << "," << j;
            EXPECT_EQ(t.y, CellY(j)) << where << " " << t.object << " " << i << "," << j;
            ASSERT_TRUE(i >= 0 && i < kColumns && j >= 0 && j < rows) << where;
            EXPECT_EQ(f.Cell(i, j), t.id) << where << " " << t.object << " " << i << "," << j;
        }
        if (t.IsEnemy()) {
            // At a cell's position, in no cell.
            const double i = (t.x - 129) / 20, j = (-16 - t.y) / 20;
            EXPECT_TRUE(i == std::floor(i) && i >= 0 && i < kColumns && j == std::floor(j) && j >= 0 && j < rows)
                << where << " " << t.object << " at " << t.x << "," << t.y;
            for (double entry : f.matrix) {
                EXPECT_NE(entry, t.id) << where;
            }
        }
    }
    size_t filled = 0;
    for (double entry : f.matrix) {
        if (entry == -4) continue;
        ++filled;
        const Thing* t = f.At(entry);
        EXPECT_TRUE(t != nullptr && (t->IsAlien() || t->IsObstacle())) << where << " entry " << entry;
    }
    EXPECT_EQ(filled, gridObjects) << where;
}

// The special aliens of a stage with nothing collected: one per line of the table, in
// row k x floor(rows / 7), with the cell on its near side empty.
void CheckSpecials(const Field& f, const std::string& where) {
    const int segment = f.rows / 7;
    for (int k = 1; k <= 6; ++k) {
        const Special& s = kSpecials[k - 1];
        int found = 0;
        for (const Thing* t : f.Of(s.object)) {
            if (t->Get("tag") != s.tag) continue;
            ++found;
            EXPECT_EQ(t->Get("index_y"), k * segment) << where << " " << s.object << " tag " << s.tag;
            EXPECT_EQ(f.Cell(static_cast<int>(t->Get("index_x")), k * segment - 1), -4) << where << " near " << k;
        }
        EXPECT_EQ(found, 1) << where << " " << s.object << " tag " << s.tag;
    }
    EXPECT_EQ(f.Of("obj_alien_6").size(), 3u) << where;
    for (const char* special : {"obj_alien_7", "obj_alien_8", "obj_alien_9"})
        EXPECT_EQ(f.Of(special).size(), 1u) << where << " " << special;
}

// Facings: no flamethrower or laser faces out past an edge column; no laser faces down.
void CheckFacings(const Field& f, const std::string& where) {
    for (const char* object : {"obj_obstacle_flamethrower", "obj_obstacle_laser"}) {
        for (const Thing* t : f.Of(object)) {
            const double angle = t->Get("image_angle");
            const double column = t->Get("index_x");
            const bool laser = std::strcmp(object, "obj_obstacle_laser") == 0;
            EXPECT_TRUE(angle == 0 || angle == 90 || angle == 180 || (!laser && angle == 270))
                << where << " " << object << " " << angle;
            if (column == 0) {
                EXPECT_NE(angle, 180) << where << " " << object;
            }
            if (column == kColumns - 1) {
                EXPECT_NE(angle, 0) << where << " " << object;
            }
        }
    }
}

// The stage's own kinds: rocks everywhere, then block / mine and saw / flamethrower /
// laser, and its enemy.
const char* const kStageObstacle[] = {
    nullptr, nullptr, "obj_obstacle_block", "obj_obstacle_mine", "obj_obstacle_flamethrower", "obj_obstacle_laser"};
const char* const kStageEnemy[] = {"obj_enemy_metroid", "obj_enemy_larvae", "obj_enemy_bulb", nullptr,
                                   "obj_enemy_imp",     "obj_enemy_fish"};

// One stage: nothing cleared and nothing collected, then everything, two seeds each.
class FormationOfAStage : public testing::TestWithParam<int> {};

TEST_P(FormationOfAStage, IsBuiltFromTheStageAndTheSave) {
    const int stage = GetParam();
    for (const int cleared : {0, 6}) {
        for (const int seed : {5, 12}) {
            // Nothing cleared and nothing collected, or everything.
            const bool items = cleared == 6;
            const std::string where = "stage " + std::to_string(stage) + " cleared " + std::to_string(cleared) +
                                      " seed " + std::to_string(seed);
            const ScenarioRun run = RunStage(stage, cleared, items, seed, "grid_stage");
            ASSERT_EQ(run.status, 0) << where << "\n" << run.Log();
            Field f;
            ASSERT_TRUE(FieldAt(run, 1, &f)) << where;
            CheckField(f, cleared, where);
            CheckFacings(f, where);
            if (items) {
                for (const char* special : {"obj_alien_6", "obj_alien_7", "obj_alien_8", "obj_alien_9"})
                    EXPECT_TRUE(f.Of(special).empty()) << where << " " << special;
            } else {
                CheckSpecials(f, where);
            }
            EXPECT_FALSE(f.Of("obj_obstacle_rock").empty()) << where;
            if (const char* own = kStageObstacle[stage - 1]) {
                EXPECT_FALSE(f.Of(own).empty()) << where << " " << own;
            }
            if (stage == 4) {
                EXPECT_FALSE(f.Of("obj_obstacle_saw").empty()) << where;
            }
            size_t enemies = 0;
            for (const Thing& t : f.things) enemies += t.IsEnemy() ? 1 : 0;
            if (const char* enemy = kStageEnemy[stage - 1]) {
                EXPECT_FALSE(f.Of(enemy).empty()) << where;
                EXPECT_EQ(f.Of(enemy).size(), enemies) << where;
            } else {
                EXPECT_EQ(enemies, 0u) << where;
            }
            if (stage == 1 && cleared == 0) {
                // 30 rock attempts, one rock a row at most; 45 enemy attempts.
                EXPECT_LE(f.Of("obj_obstacle_rock").size(), 30u) << where;
                std::set<double> rockRows;
                for (const Thing* t : f.Of("obj_obstacle_rock"))
                    EXPECT_TRUE(rockRows.insert(t->Get("index_y")).second) << where << " row " << t->Get("index_y");
                EXPECT_LE(enemies, 45u) << where;
            }
            if (stage == 4 && items) {
                // Every saw empties its four neighbours.
                for (const Thing* t : f.Of("obj_obstacle_saw")) {
                    const int i = static_cast<int>(t->Get("index_x")), j = static_cast<int>(t->Get("index_y"));
                    const int around[4][2] = {{i + 1, j}, {i - 1, j}, {i, j + 1}, {i, j - 1}};
                    for (const auto& c : around) {
                        if (c[0] < 0 || c[0] >= kColumns || c[1] < 0 || c[1] >= f.rows) continue;
                        EXPECT_EQ(f.Cell(c[0], c[1]), -4) << where << " saw " << i << "," << j;
                    }
                }
            }
            {
                // In id order: the stage controller, the grid's objects, then the HUD.
                const double controller = f.Of("obj_controller_game").at(0)->id;
                const std::vector<const Thing*> hud = f.Of("obj_ui_ingame_l");
                ASSERT_EQ(hud.size(), 1u) << where;
                for (const Thing& t : f.things) {
                    if (!t.IsAlien() && !t.IsObstacle() && !t.IsEnemy()) continue;
                    EXPECT_GT(t.id, controller) << where;
                    EXPECT_LT(t.id, hud[0]->id) << where;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Stages, FormationOfAStage, testing::Range(1, 7));

TEST(FormationGrid, SpecialAliensInALongFormation) {
    // Six stages cleared, nothing of this stage collected: 110 rows, specials in rows
    // 15, 30, ... 90.
    const ScenarioRun run = RunStage(2, 6, false, 3, "grid_long");
    ASSERT_EQ(run.status, 0) << run.Log();
    Field f;
    ASSERT_TRUE(FieldAt(run, 1, &f));
    CheckField(f, 6, "long");
    CheckSpecials(f, "long");
}

TEST(FormationGrid, TheKnivesAndTheBeamOfTheirObstacles) {
    // Stage 4's saws each carry four knives, stage 6's lasers an invisible beam.
    const ScenarioRun saws = RunStage(4, 0, true, 5, "grid_saws");
    ASSERT_EQ(saws.status, 0) << saws.Log();
    Field f;
    ASSERT_TRUE(FieldAt(saws, 1, &f));
    std::map<double, int> knivesOf;
    for (const Thing* k : f.Of("obj_misc_saw_knife")) {
        // A saw that a later saw destroyed while building left its knives behind
        // (they go in their first Step).
        const Thing* saw = f.At(k->Get("parent"));
        if (saw == nullptr) continue;
        EXPECT_EQ(saw->object, "obj_obstacle_saw");
        ++knivesOf[saw->id];
        EXPECT_EQ(k->Get("depth"), 1);
        const double facing = k->Get("image_angle");
        const double expected[4][5] = {{0, -7, 0, 1, 0}, {90, 0, 7, 0, -1}, {180, 7, 0, -1, 0}, {270, 0, -7, 0, 1}};
        bool matched = false;
        for (const auto& e : expected) {
            if (e[0] != facing) continue;
            matched = true;
            EXPECT_EQ(k->Get("x_origin"), e[1]);
            EXPECT_EQ(k->Get("y_origin"), e[2]);
            EXPECT_EQ(k->Get("x_dir"), e[3]);
            EXPECT_EQ(k->Get("y_dir"), e[4]);
        }
        EXPECT_TRUE(matched) << facing;
    }
    ASSERT_FALSE(f.Of("obj_obstacle_saw").empty());
    for (const Thing* saw : f.Of("obj_obstacle_saw")) {
        EXPECT_EQ(knivesOf[saw->id], 4);
    }

    const ScenarioRun lasers = RunStage(6, 0, true, 5, "grid_lasers");
    ASSERT_EQ(lasers.status, 0) << lasers.Log();
    Field g;
    ASSERT_TRUE(FieldAt(lasers, 1, &g));
    ASSERT_FALSE(g.Of("obj_obstacle_laser").empty());
    for (const Thing* laser : g.Of("obj_obstacle_laser")) {
        const Thing* beam = g.At(laser->Get("laser"));
        ASSERT_NE(beam, nullptr);
        EXPECT_EQ(beam->object, "obj_misc_laser_beam");
        EXPECT_EQ(beam->Get("visible"), 0);
        EXPECT_EQ(beam->Get("depth"), -3);
        EXPECT_EQ(beam->x, laser->x);
        EXPECT_EQ(beam->y, laser->y);
    }
}

TEST(FormationGrid, OneSeedAndSaveGiveOneFormation) {
    const ScenarioRun a = RunStage(3, 2, false, 21, "grid_seed_a");
    const ScenarioRun b = RunStage(3, 2, false, 21, "grid_seed_b");
    const ScenarioRun c = RunStage(3, 2, false, 22, "grid_seed_c");
    ASSERT_EQ(a.status, 0) << a.Log();
    ASSERT_EQ(a.hashes.size(), 1u) << a.Log();
    ASSERT_EQ(b.hashes.size(), 1u) << b.Log();
    ASSERT_EQ(c.hashes.size(), 1u) << c.Log();
    EXPECT_EQ(a.hashes[0], b.hashes[0]);
    EXPECT_NE(a.hashes[0], c.hashes[0]);
}

// ---- The dead-end repair on hand-built grids ------------------------------------------

// One hand-built neighbourhood: the subject alien at (i, j) and its left, right and
// far cells ("" empty), in rows j - 1 .. j + 2 emptied first, so that each neighbour
// has an empty cell beyond it and never changes itself.
struct DeadEnd {
    const char* name;
    int i, j;
    const char* subject;
    const char* left;
    const char* right;
    const char* far;
    std::vector<std::string> results;  // the objects the subject's cell may end with
};

TEST(FormationGrid, DeadEndRepairOnHandBuiltGrids) {
    const std::vector<DeadEnd> table = {
        {"left and far other colours, right a rock",
         3,
         4,
         "obj_alien_1",
         "obj_alien_2",
         "obj_obstacle_rock",
         "obj_alien_3",
         {"obj_alien_2"}},
        {"right and far other colours, left a rock",
         3,
         9,
         "obj_alien_1",
         "obj_obstacle_rock",
         "obj_alien_4",
         "obj_alien_3",
         {"obj_alien_4"}},
        {"left and right other colours, far filled",
         3,
         14,
         "obj_alien_1",
         "obj_alien_2",
         "obj_alien_4",
         "obj_obstacle_rock",
         {"obj_alien_2", "obj_alien_4"}},
        {"left and right other colours, far the same",
         3,
         19,
         "obj_alien_1",
         "obj_alien_2",
         "obj_alien_4",
         "obj_alien_1",
         {"obj_alien_2", "obj_alien_4"}},
        {"right empty", 3, 24, "obj_alien_1", "obj_alien_2", "", "obj_alien_3", {"obj_alien_1"}},
        {"left empty", 3, 29, "obj_alien_1", "", "obj_alien_2", "obj_alien_3", {"obj_alien_1"}},
        {"far empty", 3, 34, "obj_alien_1", "obj_alien_2", "obj_alien_4", "", {"obj_alien_1"}},
        {"only the far of another colour",
         3,
         39,
         "obj_alien_1",
         "obj_alien_1",
         "obj_obstacle_rock",
         "obj_alien_3",
         {"obj_alien_1"}},
        {"row 0", 3, 0, "obj_alien_1", "obj_alien_2", "obj_alien_4", "obj_alien_3", {"obj_alien_1"}},
        {"column 0", 0, 44, "obj_alien_1", "", "obj_alien_2", "obj_alien_3", {"obj_alien_1"}},
        {"column 7", 7, 44, "obj_alien_1", "obj_alien_2", "", "obj_alien_3", {"obj_alien_1"}},
    };
    std::string removes, creates, adds;
    std::set<int> clearedRows;
    for (const DeadEnd& d : table) {
        for (int r = d.j - 1; r <= d.j + 2; ++r) clearedRows.insert(r);
    }
    for (int r : clearedRows) {
        for (int i = 0; i < kColumns; ++i)
            removes += (removes.empty() ? "" : ",") + Call("scr_ingame_matrix_remove_object", Cell(i, r) + ", 1");
    }
    int n = 0;
    const auto place = [&](const char* object, int i, int j) {
        if (object[0] == '\0') return;
        const std::string name = "h" + std::to_string(n++);
        creates += std::string(creates.empty() ? "" : ",") + "{\"object\": \"" + object +
                   "\", \"x\": " + std::to_string(CellX(i)) + ", \"y\": " + std::to_string(CellY(j)) +
                   ", \"name\": \"" + name + "\"}";
        adds += (adds.empty() ? "" : ",") + Call("scr_ingame_matrix_add_object", Cell(i, j) + ", \"@" + name + "\"");
    };
    for (const DeadEnd& d : table) {
        place(d.subject, d.i, d.j);
        place(d.left, d.i - 1, d.j);
        place(d.right, d.i + 1, d.j);
        place(d.far, d.i, d.j + 1);
    }
    // The chain: (3, 48) takes its left's colour, and so becomes the far neighbour of
    // another colour of (3, 47), which then takes its right's.
    place("obj_alien_1", 3, 48);
    place("obj_alien_2", 2, 48);
    place("obj_obstacle_rock", 4, 48);
    place("obj_alien_3", 3, 49);
    place("obj_alien_1", 3, 47);
    place("obj_obstacle_rock", 2, 47);
    place("obj_alien_4", 4, 47);
    for (int r : {46, 47, 48, 49}) {
        for (int i = 0; i < kColumns; ++i) removes += "," + Call("scr_ingame_matrix_remove_object", Cell(i, r) + ", 1");
    }

    for (const int seed : {1, 2, 3}) {
        const std::string steps = ", {\"step\": 2, \"calls\": [" + removes + "]}, {\"step\": 3, \"create\": [" +
                                  creates + "], \"calls\": [" + adds +
                                  "], \"probe\": true}, {\"step\": 4, \"calls\": [" +
                                  Call("scr_ingame_matrix_fix_dead_ends", "") + "], \"probe\": true}";
        const ScenarioRun run = RunStage(1, 0, false, seed, "grid_dead_ends", steps, 4);
        ASSERT_EQ(run.status, 0) << run.Log();
        Field before, after;
        ASSERT_TRUE(FieldAt(run, 3, &before)) << run.Log();
        ASSERT_TRUE(FieldAt(run, 4, &after)) << run.Log();
        for (const DeadEnd& d : table) {
            EXPECT_EQ(before.ObjectIn(d.i, d.j), d.subject) << d.name;
            const std::string now = after.ObjectIn(d.i, d.j);
            bool expected = false;
            for (const std::string& r : d.results) expected = expected || now == r;
            EXPECT_TRUE(expected) << d.name << " seed " << seed << ": " << now;
            // A replacement stands where the old alien stood and holds its cell.
            const Thing* t = after.At(after.Cell(d.i, d.j));
            ASSERT_NE(t, nullptr) << d.name;
            EXPECT_EQ(t->x, CellX(d.i)) << d.name;
            EXPECT_EQ(t->y, CellY(d.j)) << d.name;
            EXPECT_EQ(t->Get("index_x"), d.i) << d.name;
            EXPECT_EQ(t->Get("index_y"), d.j) << d.name;
            // The neighbours never change.
            if (d.i > 0) {
                EXPECT_EQ(after.Cell(d.i - 1, d.j), before.Cell(d.i - 1, d.j)) << d.name;
            }
            if (d.i < kColumns - 1) {
                EXPECT_EQ(after.Cell(d.i + 1, d.j), before.Cell(d.i + 1, d.j)) << d.name;
            }
            EXPECT_EQ(after.Cell(d.i, d.j + 1), before.Cell(d.i, d.j + 1)) << d.name;
        }
        EXPECT_EQ(after.ObjectIn(3, 48), "obj_alien_2") << "seed " << seed;
        EXPECT_EQ(after.ObjectIn(3, 47), "obj_alien_4") << "seed " << seed;
    }
}

}  // namespace formation_grid_tests

#endif  // VELMOR_QUASIVEX_TEST
