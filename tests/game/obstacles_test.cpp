// Obstacles and the mine blast on quasivex_test in rm_game (stage 1, 80 rows with the
// seeded save's three stages cleared). Each run clears the first 13 rows of the grid
// and builds its cases by hand: obstacles and aliens created in view and stored in
// their cells with the access script (the cell, not the position, is what the blast
// reads). Two runs, played once for the suite: the field run (the damage of one cell,
// rocks, blocks and mines with the ship) and the blast run (a blast around a mine at
// (3, 3) with a second mine beside it, mines at the grid's edges, mines leaving past
// the bottom of the play field).
#ifdef VELMOR_QUASIVEX_TEST

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <string>
#include <vector>

#include "stage_scenario.h"

namespace obstacles_tests {

using namespace stage_scenario;

const char* const kVariables =
    "\"id\", \"o_state\", \"o_life\", \"o_speed\", \"life\", \"alien_state\", \"item_speed\", \"enemy_matrix\", "
    "\"message_type\", \"active\", \"mine_sound\", \"sprite_index\", \"image_index\", \"image_speed\", \"step\", "
    "\"index_x\", \"index_y\", \"ship_feature\"";
const char* const kGlobals = "\"stat_rocks_destroyed\", \"stat_mines_exploded\"";

// A grid object of a hand-built case: created at (x, y) and stored in cell (i, j).
struct Placed {
    const char* name;
    const char* object;
    int i, j;
    double x, y;
};

std::string Num(double v) { return std::to_string(v); }
std::string Create(const std::string& name, const std::string& object, double x, double y) {
    return "{\"object\": \"" + object + "\", \"x\": " + Num(x) + ", \"y\": " + Num(y) + ", \"name\": \"" + name + "\"}";
}
// A ship's shot of `power` standing still at (x, y).
std::string Shot(double x, double y, int power = 1) {
    return Call("scr_ingame_bullet_create",
                Num(x) + ", " + Num(y) + ", \"#obj_projectile_ship_" + std::to_string(power) + "\", 90, 0, 1");
}
std::string Damage(int i, int j) {
    return Call("scr_ingame_matrix_damage_object", std::to_string(i) + ", " + std::to_string(j));
}
std::string As(const std::string& script, const std::string& name) { return Call(script, "", "@" + name); }
// The radio made idle, so that the next unforced request is taken.
std::string RadioReady() {
    return Set("obj_controller_radio", "state", "0") + ", " + Set("obj_controller_radio", "active", "0") + ", " +
           Set("obj_controller_radio", "message_type", "0");
}
// A ship's shot of `power` standing still at (x, y), made by name (the power is the
// shot's own `damage_power`, which the ship's firing sets).
std::string PowerShot(const std::string& name, double x, double y, int power) {
    return "\"create\": [" + Create(name, "obj_projectile_ship_" + std::to_string(power), x, y) + "], \"set\": [" +
           Set("@" + name, "damage_power", std::to_string(power));
}

// Clears rows 0-12, then makes and stores the cases.
std::string Build(const std::vector<Placed>& placed, const std::vector<std::string>& sets) {
    std::vector<std::string> clear, creates, adds;
    for (int j = 0; j <= 12; ++j)
        for (int i = 0; i < 8; ++i)
            clear.push_back(
                Call("scr_ingame_matrix_remove_object", std::to_string(i) + ", " + std::to_string(j) + ", 1"));
    for (const Placed& p : placed) {
        creates.push_back(Create(p.name, p.object, p.x, p.y));
        adds.push_back(Call("scr_ingame_matrix_add_object",
                            std::to_string(p.i) + ", " + std::to_string(p.j) + ", \"@" + p.name + "\""));
    }
    return Step(2, "\"calls\": [" + Joined(clear) + "]") + "," +
           Step(3, "\"create\": [" + Joined(creates) + "], \"set\": [" + Joined(sets) + "], \"calls\": [" +
                       Joined(adds) + "]");
}

// Within 3 pixels (for things that moved a little).
json_object* Near(const Probe& p, const std::string& object, double x, double y) {
    for (json_object* o : p.Instances(object)) {
        if (std::fabs(Probe::Number(o, "x") - x) < 5 && std::fabs(Probe::Number(o, "y") - y) < 5) return o;
    }
    return nullptr;
}
std::string Text(const Probe& p, const std::string& object, double x, double y, const std::string& field) {
    json_object* o = At(p, object, x, y);
    return o == nullptr ? "<none>" : Probe::Text(o, field);
}
int CountNear(const Probe& p, const std::string& object, double x, double y) {
    int n = 0;
    for (json_object* o : p.Instances(object)) {
        if (std::fabs(Probe::Number(o, "x") - x) < 0.01 && std::fabs(Probe::Number(o, "y") - y) < 0.01) ++n;
    }
    return n;
}
// The run's error lines, but the radio's drawing of its missing art (not these
// routines).
std::string Errors(const ScenarioRun& run) {
    std::string out;
    const std::string log = run.Log();
    for (size_t at = log.find("ERROR"); at != std::string::npos; at = log.find("ERROR", at + 1)) {
        // An error's text runs over a few lines, up to the next error.
        const size_t next = log.find("ERROR", at + 1);
        const std::string line = log.substr(at, std::min<size_t>(200, next == std::string::npos ? 200 : next - at));
        if (line.find("obj_controller_radio") == std::string::npos) out += line + "\n";
    }
    return out;
}
int Voices(const Probe& p, const std::string& sound) {
    int n = 0;
    for (json_object* v : p.Voices()) n += Probe::Text(v, "sound") == sound ? 1 : 0;
    return n;
}

// The field run's cases.
const Placed kField[] = {
    // The damage of one cell, called at step 5.
    {"trock", "obj_obstacle_rock", 0, 1, 130, 20},
    {"tidle", "obj_alien_2", 0, 3, 150, 20},
    {"tchain", "obj_alien_2", 0, 4, 170, 20},
    {"texpl", "obj_alien_1", 2, 1, 190, 20},
    {"tfreeze", "obj_alien_3", 2, 3, 210, 20},
    {"tcrystal", "obj_alien_4", 2, 5, 230, 20},
    {"tmine", "obj_obstacle_mine", 4, 1, 250, 20},
    {"tblock", "obj_obstacle_block", 4, 3, 270, 20},
    {"tsaw", "obj_obstacle_saw", 4, 5, 130, 40},
    {"tflame", "obj_obstacle_flamethrower", 6, 1, 170, 40},
    {"tlaser", "obj_obstacle_laser", 6, 3, 230, 40},
    // Rocks: ten power-1 shots from step 10 (r1, drifting at 0.25); a blast then one shot
    // (r2).
    {"r1", "obj_obstacle_rock", 0, 7, 130, 70},
    {"r2", "obj_obstacle_rock", 0, 9, 150, 70},
    // Blocks: power-5 shots without feature 3 (b1), then with it (b2 broken, b3 damaged).
    {"b1", "obj_obstacle_block", 2, 7, 190, 70},
    {"b2", "obj_obstacle_block", 2, 9, 210, 70},
    {"b3", "obj_obstacle_block", 2, 11, 230, 70},
    // Mines: armed by the ship 23 px away (m23), not at 24 (m24); touched at rest, armed
    // and exploding (t1, t2, t3).
    {"m23", "obj_obstacle_mine", 6, 7, 250, 160},
    {"m24", "obj_obstacle_mine", 6, 9, 227, 136},
    {"t1", "obj_obstacle_mine", 4, 7, 180, 200},
    {"t2", "obj_obstacle_mine", 4, 9, 230, 210},
    {"t3", "obj_obstacle_mine", 4, 11, 260, 120},
    // A mine shot at rest, then while exploding.
    {"s1", "obj_obstacle_mine", 6, 11, 270, 90},
};
constexpr double kParkX = 140, kParkY = 120;

// The blast run: a mine at (3, 3) set off at step 5, its eight neighbours in the order
// the blast reaches them.
const Placed kBlast[] = {
    {"n1", "obj_obstacle_rock", 3, 4, 130, 20},
    {"n2", "obj_alien_4", 4, 4, 150, 20},
    {"n3", "obj_obstacle_mine", 4, 3, 250, 60},
    {"n4", "obj_obstacle_rock", 4, 2, 170, 20},
    {"n5", "obj_alien_1", 3, 2, 190, 20},
    {"n6", "obj_obstacle_rock", 2, 2, 210, 20},
    {"n7", "obj_alien_5", 2, 3, 230, 20},
    {"n8", "obj_obstacle_rock", 2, 4, 250, 20},
    {"m", "obj_obstacle_mine", 3, 3, 200, 100},
    // Mines at the grid's edges, set off at step 40.
    {"e0", "obj_obstacle_mine", 0, 10, 140, 150},
    {"e7", "obj_obstacle_mine", 7, 10, 260, 150},
    {"er", "obj_obstacle_mine", 5, 0, 200, 150},
    // Mines leaving past y 256 from step 80: exploding and armed.
    {"x1", "obj_obstacle_mine", 7, 6, 140, 254},
    {"x2", "obj_obstacle_mine", 0, 6, 260, 254},
};
constexpr double kMineX = 200, kMineY = 100;
constexpr int kBlastFrom = 5, kEdgesFrom = 40, kLeaveFrom = 80;

class Obstacles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (field_ != nullptr) return;
        std::vector<std::future<void>> runs;
        runs.push_back(std::async(std::launch::async, [] { field_ = new StageRun(PlayField()); }));
        runs.push_back(std::async(std::launch::async, [] { blast_ = new StageRun(PlayBlast()); }));
        for (auto& r : runs) r.get();
    }
    static void TearDownTestSuite() {
        delete field_;
        delete blast_;
        field_ = blast_ = nullptr;
    }

    static StageRun PlayField() {
        const std::vector<std::string> sets = {
            Set("@tcrystal", "alien_state", "4"), Set("@r1", "o_speed", "0.25"), Set("obj_player", "ship_feature", "0"),
            Set("obj_player", "x", Num(kParkX)), Set("obj_player", "y", Num(kParkY))};
        std::vector<std::string> steps = {Build({std::begin(kField), std::end(kField)}, sets)};
        const auto at = [&](int step, const std::string& members) { steps.push_back(Step(step, members)); };
        at(4, "\"calls\": [" + As("scr_ingame_alien_explode", "texpl") + ", " +
                  As("scr_ingame_alien_freeze", "tfreeze") + "]");
        at(5, "\"calls\": [" +
                  Joined({Damage(0, 1), Damage(0, 3), Damage(2, 1), Damage(2, 3), Damage(2, 5), Damage(4, 1),
                          Damage(4, 3), Damage(4, 5), Damage(6, 1), Damage(6, 3), Damage(6, 5), Damage(-1, 3),
                          Damage(8, 3), Damage(3, -1), Damage(3, 80)}) +
                  "]");
        // r1: a power-1 shot a step from 10 to 19. r2: a blast at 10, a shot at 12. b1:
        // power-5 shots at 11 and 16 without feature 3. The radio is made idle where its
        // request is read (10, 11, 16).
        for (int s = 10; s <= 19; ++s) {
            std::vector<std::string> calls = {Shot(130, 70)};
            if (s == 10) calls.push_back(Damage(0, 9));
            if (s == 12) calls.push_back(Shot(150, 70));
            std::string members = "\"calls\": [" + Joined(calls) + "]";
            if (s == 10) members += ", \"set\": [" + RadioReady() + "]";
            if (s == 11 || s == 16)
                members += ", " + PowerShot("b1shot" + std::to_string(s), 190, 70, 5) + ", " + RadioReady() + "]";
            at(s, members);
        }
        at(20, "\"calls\": [" + Shot(130, 72) + "]");
        // s1: shot at rest (radio 8), then shot while exploding.
        at(25, "\"set\": [" + RadioReady() + "], \"calls\": [" + Shot(270, 90) + "]");
        at(27, "\"calls\": [" + Shot(270, 90) + "]");
        // Blocks with feature 3: b2 twice (broken), b3 once, then a shot at breaking b2.
        at(30, "\"set\": [" + Set("obj_player", "ship_feature", "3") + "]");
        at(31, "\"create\": [" + Create("b2a", "obj_projectile_ship_5", 210, 70) + ", " +
                   Create("b3a", "obj_projectile_ship_5", 230, 70) + "], \"set\": [" +
                   Set("@b2a", "damage_power", "5") + ", " + Set("@b3a", "damage_power", "5") + "]");
        at(33, PowerShot("b2b", 210, 70, 5) + "]");
        at(35, PowerShot("b2c", 210, 70, 5) + "]");
        // The ship 23 px from m23 and 24 px from m24, then parked again.
        at(40, "\"set\": [" + RadioReady() + ", " + Set("obj_player", "x", "227") + ", " +
                   Set("obj_player", "y", "160") + "]");
        at(45, "\"set\": [" + Set("obj_player", "x", Num(kParkX)) + ", " + Set("obj_player", "y", Num(kParkY)) + "]");
        // The ship put 4 px right of the centres of t1 at rest, t2 armed, t3 exploding.
        at(48, "\"calls\": [" + As("scr_ingame_obstacle_mine_activate", "t2") + "]");
        at(49, "\"calls\": [" + As("scr_ingame_obstacle_mine_explode", "t3") + "]");
        at(50, "\"set\": [" + Set("obj_player", "x", "184") + ", " + Set("obj_player", "y", "200") + "]");
        at(52, "\"set\": [" + Set("obj_player", "x", "234") + ", " + Set("obj_player", "y", "210") + "]");
        at(54, "\"set\": [" + Set("obj_player", "x", "264") + ", " + Set("obj_player", "y", "120") + "]");
        at(56, "\"set\": [" + Set("obj_player", "x", Num(kParkX)) + ", " + Set("obj_player", "y", Num(kParkY)) + "]");
        const std::vector<int> made = {4,  5,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 25,
                                       27, 30, 31, 33, 35, 40, 45, 48, 49, 50, 52, 54, 56};
        for (int s = 4; s <= 106; ++s) {
            if (s > 56 && s < 99) continue;
            if (std::find(made.begin(), made.end(), s) == made.end()) steps.push_back(Step(s, ""));
        }
        return Play("obstacles_field", 1, 1, kVariables, kGlobals, Joined(steps), 106);
    }

    static StageRun PlayBlast() {
        const std::vector<std::string> sets = {Set("@n2", "alien_state", "4"), Set("obj_player", "x", "200"),
                                               Set("obj_player", "y", "200")};
        std::vector<std::string> steps = {Build({std::begin(kBlast), std::end(kBlast)}, sets)};
        // n4 takes one power-1 shot before the blast.
        steps.push_back(Step(4, "\"calls\": [" + Shot(170, 20) + "]"));
        steps.push_back(Step(kBlastFrom, "\"calls\": [" + As("scr_ingame_obstacle_mine_explode", "m") + "]"));
        steps.push_back(Step(kEdgesFrom, "\"calls\": [" +
                                             Joined({As("scr_ingame_obstacle_mine_explode", "e0"),
                                                     As("scr_ingame_obstacle_mine_explode", "e7"),
                                                     As("scr_ingame_obstacle_mine_explode", "er")}) +
                                             "]"));
        steps.push_back(Step(kLeaveFrom, "\"set\": [" + Set("@x1", "o_speed", "1") + ", " + Set("@x2", "o_speed", "1") +
                                             "], \"calls\": [" + As("scr_ingame_obstacle_mine_explode", "x1") + ", " +
                                             As("scr_ingame_obstacle_mine_activate", "x2") + "]"));
        for (int s = 6; s <= 90; ++s) {
            if ((s > 31 && s < 39) || (s > 55 && s < 79)) continue;
            if (s != kEdgesFrom && s != kLeaveFrom) steps.push_back(Step(s, ""));
        }
        return Play("obstacles_blast", 1, 1, kVariables, kGlobals, Joined(steps), 90);
    }

    static void FieldRan() {
        ASSERT_EQ(field_->run.status, 0) << field_->run.Log();
        ASSERT_TRUE(field_->At(106).Valid()) << field_->run.Log();
    }
    static void BlastRan() {
        ASSERT_EQ(blast_->run.status, 0) << blast_->run.Log();
        ASSERT_TRUE(blast_->At(90).Valid()) << blast_->run.Log();
    }
    static const Probe& F(int step) { return field_->At(step); }
    static const Probe& B(int step) { return blast_->At(step); }

    static StageRun* field_;
    static StageRun* blast_;
};
StageRun* Obstacles::field_ = nullptr;
StageRun* Obstacles::blast_ = nullptr;

// The damage of one cell: a rock takes 9, an idle alien explodes and its chain follows,
// a resting mine explodes; aliens already exploding, freezing or crystallized, blocks,
// saws, flamethrowers (both waiting for their own cycles since their first Steps in the
// view), lasers, empty cells and cells outside the grid are left alone.
TEST_F(Obstacles, DamageObjectActsByWhatTheCellHolds) {
    ASSERT_NO_FATAL_FAILURE(FieldRan());
    const struct {
        const char* object;
        double x, y;
        const char* field;
        double before, after;
    } rows[] = {
        {"obj_obstacle_rock", 130, 20, "o_life", 10, 1},  {"obj_obstacle_rock", 130, 20, "o_state", 1, 2},
        {"obj_alien_2", 150, 20, "alien_state", 1, 2},    {"obj_alien_2", 170, 20, "alien_state", 1, 1},
        {"obj_alien_1", 190, 20, "alien_state", 2, 2},    {"obj_alien_3", 210, 20, "alien_state", 3, 3},
        {"obj_alien_4", 230, 20, "alien_state", 4, 4},    {"obj_obstacle_mine", 250, 20, "o_state", 1, 4},
        {"obj_obstacle_block", 270, 20, "o_state", 1, 1}, {"obj_obstacle_block", 270, 20, "life", 10, 10},
        {"obj_obstacle_saw", 130, 40, "o_state", 6, 6},   {"obj_obstacle_flamethrower", 170, 40, "o_state", 6, 6},
        {"obj_obstacle_laser", 230, 40, "o_state", 1, 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.object) + " " + r.field);
        EXPECT_EQ(Field(F(4), r.object, r.x, r.y, r.field), r.before);
        EXPECT_EQ(Field(F(6), r.object, r.x, r.y, r.field), r.after);
    }
    EXPECT_EQ(Text(F(6), "obj_obstacle_rock", 130, 20, "sprite"), "spr_obstacle_rock_impact");
    EXPECT_EQ(Text(F(6), "obj_obstacle_mine", 250, 20, "sprite"), "spr_obstacle_mine_explosion_1");
    // The exploded alien's chain: its neighbour of the same colour explodes when its
    // explosion ends; the exploding one was not restarted (its gem at the same step).
    EXPECT_EQ(Field(F(13), "obj_alien_2", 170, 20, "alien_state"), 1);
    EXPECT_EQ(Field(F(14), "obj_alien_2", 170, 20, "alien_state"), 2);
    EXPECT_NE(At(F(14), "obj_item_gem", 150, 20), nullptr);
    EXPECT_EQ(At(F(12), "obj_item_gem", 190, 20), nullptr);
    EXPECT_NE(At(F(13), "obj_item_gem", 190, 20), nullptr);
    // Every cell outside the grid is skipped without an error, and no new instance
    // appears for the empty cell.
    EXPECT_EQ(Errors(field_->run), "");
    EXPECT_EQ(F(5).Global("stat_rocks_destroyed"), 0);
}

// Ten power-1 shots break a rock at the tenth: impact before, then the breaking with
// one big gem drifting at the rock's speed, one more rock destroyed, and the pilot's
// remark on rocks; the broken rock leaves its cell when its breaking ends. After a
// blast (1 life left) one shot breaks a rock. A shot at a breaking rock flies on.
TEST_F(Obstacles, RockBreaksAtItsTenthPointOfDamage) {
    ASSERT_NO_FATAL_FAILURE(FieldRan());
    for (int s = 10; s <= 18; ++s) {
        SCOPED_TRACE(s);
        json_object* rock = Near(F(s), "obj_obstacle_rock", 130, 70);
        ASSERT_NE(rock, nullptr);
        EXPECT_EQ(Probe::Number(rock, "o_life"), 19 - s);
        EXPECT_EQ(Probe::Number(rock, "o_state"), 2);
        EXPECT_EQ(Probe::Text(rock, "sprite"), "spr_obstacle_rock_impact");
        EXPECT_EQ(Probe::Number(rock, "image_index"), 0);
        EXPECT_EQ(Near(F(s), "obj_projectile_ship_1", 130, 70), nullptr);  // each shot spent
    }
    EXPECT_EQ(F(10).Number("obj_controller_radio", "message_type"), 6);
    json_object* broken = Near(F(19), "obj_obstacle_rock", 130, 74);
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(Probe::Number(broken, "o_state"), 3);
    EXPECT_EQ(Probe::Text(broken, "sprite"), "spr_obstacle_rock_destroy");
    std::vector<json_object*> gems;
    for (json_object* g : F(19).Instances("obj_item_gem_big"))
        if (std::fabs(Probe::Number(g, "x") - 130) < 0.01) gems.push_back(g);
    ASSERT_EQ(gems.size(), 1u);
    EXPECT_EQ(Probe::Number(gems[0], "item_speed"), 0.25);
    EXPECT_EQ(Probe::Number(gems[0], "y"), Probe::Number(broken, "y"));
    EXPECT_EQ(F(19).Global("stat_rocks_destroyed") - F(18).Global("stat_rocks_destroyed"), 1);
    // The shot made at 20 over the breaking rock is still there.
    EXPECT_NE(At(F(21), "obj_projectile_ship_1", 130, 72), nullptr);
    EXPECT_EQ(F(21).Global("stat_rocks_destroyed"), F(19).Global("stat_rocks_destroyed"));
    // Removed with its cell after its 7 frames at 0.4 (18 steps).
    EXPECT_NE(Near(F(36), "obj_obstacle_rock", 130, 78), nullptr);
    EXPECT_NE(CellOf(F(36), 0, 7), -4);
    EXPECT_EQ(Near(F(37), "obj_obstacle_rock", 130, 78), nullptr);
    EXPECT_EQ(CellOf(F(37), 0, 7), -4);
    // r2: 1 life after the blast, broken by one power-1 shot.
    EXPECT_EQ(Field(F(11), "obj_obstacle_rock", 150, 70, "o_life"), 1);
    EXPECT_EQ(Field(F(12), "obj_obstacle_rock", 150, 70, "o_state"), 3);
    EXPECT_EQ(F(12).Global("stat_rocks_destroyed") - F(11).Global("stat_rocks_destroyed"), 1);
    EXPECT_NE(At(F(12), "obj_item_gem_big", 150, 70), nullptr);
}

// A hit rock rests on the last frame of its impact.
TEST_F(Obstacles, HitRockRestsOnItsLastImpactFrame) {
    ASSERT_NO_FATAL_FAILURE(FieldRan());
    EXPECT_EQ(Field(F(30), "obj_obstacle_rock", 130, 20, "image_index"), 4);
    EXPECT_EQ(Field(F(30), "obj_obstacle_rock", 130, 20, "image_speed"), 0);
    EXPECT_EQ(Field(F(30), "obj_obstacle_rock", 130, 20, "o_state"), 2);
}

// Without feature 3 power-5 shots never wear a block down: each is spent, shows the
// plain impact and asks the pilot's remark; the block rests again, whole. With feature
// 3: the broken impact after the first (life 5), breaking at the second with no gem
// and no statistic, and a shot at the breaking block is spent. A damaged block keeps
// its broken look.
TEST_F(Obstacles, BlockGivesOnlyToTheBlockBreakingShip) {
    ASSERT_NO_FATAL_FAILURE(FieldRan());
    for (int s : {11, 16}) {
        SCOPED_TRACE(s);
        EXPECT_EQ(Field(F(s), "obj_obstacle_block", 190, 70, "o_state"), 2);
        EXPECT_EQ(Field(F(s), "obj_obstacle_block", 190, 70, "life"), 10);
        EXPECT_EQ(Text(F(s), "obj_obstacle_block", 190, 70, "sprite"), "spr_obstacle_block_normal_impact");
        EXPECT_EQ(F(s).Number("obj_controller_radio", "message_type"), 7);
        EXPECT_EQ(At(F(s), "obj_projectile_ship_5", 190, 70), nullptr);
    }
    EXPECT_EQ(Field(F(31), "obj_obstacle_block", 190, 70, "o_state"), 1);
    EXPECT_EQ(Text(F(31), "obj_obstacle_block", 190, 70, "sprite"), "spr_obstacle_block_normal");
    EXPECT_EQ(Field(F(31), "obj_obstacle_block", 190, 70, "life"), 10);

    EXPECT_EQ(Field(F(31), "obj_obstacle_block", 210, 70, "life"), 5);
    EXPECT_EQ(Text(F(31), "obj_obstacle_block", 210, 70, "sprite"), "spr_obstacle_block_broken_impact");
    EXPECT_EQ(Field(F(33), "obj_obstacle_block", 210, 70, "o_state"), 3);
    EXPECT_EQ(Text(F(33), "obj_obstacle_block", 210, 70, "sprite"), "spr_obstacle_block_destroy");
    EXPECT_EQ(At(F(35), "obj_projectile_ship_5", 210, 70), nullptr);
    EXPECT_EQ(Field(F(35), "obj_obstacle_block", 210, 70, "o_state"), 3);
    EXPECT_EQ(F(35).Global("stat_rocks_destroyed"), F(30).Global("stat_rocks_destroyed"));
    for (int s = 31; s <= 56; ++s) EXPECT_EQ(Near(F(s), "obj_item_gem_big", 210, 70), nullptr) << s;
    EXPECT_EQ(At(F(56), "obj_obstacle_block", 210, 70), nullptr);
    EXPECT_EQ(CellOf(F(56), 2, 9), -4);

    EXPECT_EQ(Field(F(56), "obj_obstacle_block", 230, 70, "o_state"), 1);
    EXPECT_EQ(Field(F(56), "obj_obstacle_block", 230, 70, "life"), 5);
    EXPECT_EQ(Text(F(56), "obj_obstacle_block", 230, 70, "sprite"), "spr_obstacle_block_broken");
}

// The ship 23 px from a mine arms it (alarm sound, the pilot's remark, the armed
// animation); 24 px does not. It explodes exactly 60 steps later, its alarm sound
// stopped, and reaches its second phase 5 steps after that, counted once.
TEST_F(Obstacles, MineArmsAtTheShipsPassAndExplodesASecondLater) {
    ASSERT_NO_FATAL_FAILURE(FieldRan());
    EXPECT_EQ(Field(F(39), "obj_obstacle_mine", 250, 160, "o_state"), 1);
    EXPECT_EQ(Field(F(40), "obj_obstacle_mine", 250, 160, "o_state"), 5);
    EXPECT_EQ(Text(F(40), "obj_obstacle_mine", 250, 160, "sprite"), "spr_obstacle_mine_activated");
    EXPECT_FLOAT_EQ(Field(F(40), "obj_obstacle_mine", 250, 160, "image_speed"), 0.2);
    EXPECT_EQ(NewVoices(F(40), "snd_sfx_obstacle_mine_alarm"), 1);
    EXPECT_EQ(F(40).Number("obj_controller_radio", "message_type"), 11);
    EXPECT_EQ(Field(F(99), "obj_obstacle_mine", 250, 160, "o_state"), 5);
    EXPECT_EQ(Voices(F(99), "snd_sfx_obstacle_mine_alarm"), 1);
    EXPECT_EQ(Field(F(100), "obj_obstacle_mine", 250, 160, "o_state"), 4);
    EXPECT_EQ(Voices(F(100), "snd_sfx_obstacle_mine_alarm"), 0);
    EXPECT_EQ(F(104).Global("stat_mines_exploded"), F(99).Global("stat_mines_exploded"));
    EXPECT_EQ(Text(F(104), "obj_obstacle_mine", 250, 160, "sprite"), "spr_obstacle_mine_explosion_1");
    EXPECT_EQ(F(105).Global("stat_mines_exploded") - F(104).Global("stat_mines_exploded"), 1);
    EXPECT_EQ(Text(F(105), "obj_obstacle_mine", 250, 160, "sprite"), "spr_obstacle_mine_explosion_2");
    EXPECT_EQ(NewVoices(F(105), "snd_sfx_obstacle_mine_explosion"), 1);
    ASSERT_EQ(F(105).Instances("obj_controller_mine").size(), 1u);
    EXPECT_EQ(F(105).Number("obj_controller_mine", "index_x"), 6);
    EXPECT_EQ(F(105).Number("obj_controller_mine", "index_y"), 7);
    for (int s = 40; s <= 106; ++s) {
        if (F(s).Valid()) {
            EXPECT_EQ(Field(F(s), "obj_obstacle_mine", 227, 136, "o_state"), 1) << s;
        }
    }
}

// The ship set onto a resting, an armed and an exploding mine is pushed out along x;
// the first two explode (their alarm sounds stopped), the third goes on as it was.
TEST_F(Obstacles, ShipTouchingAMineIsPushedOutAndSetsItOff) {
    ASSERT_NO_FATAL_FAILURE(FieldRan());
    const struct {
        int step;
        double x, y;
        int before;
    } rows[] = {{50, 180, 200, 1}, {52, 230, 210, 5}, {54, 260, 120, 4}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.step);
        EXPECT_EQ(Field(F(r.step - 1), "obj_obstacle_mine", r.x, r.y, "o_state"), r.before);
        EXPECT_EQ(Field(F(r.step), "obj_obstacle_mine", r.x, r.y, "o_state"), 4);
        EXPECT_EQ(F(r.step).Number("obj_player", "x"), r.x + 16);
        EXPECT_EQ(F(r.step).Number("obj_player", "y"), r.y);
    }
    // Only the armed m23's alarm still sounds after each touch.
    EXPECT_EQ(Voices(F(50), "snd_sfx_obstacle_mine_alarm"), 2);  // m23 and t2 (armed at 48)
    EXPECT_EQ(Voices(F(52), "snd_sfx_obstacle_mine_alarm"), 1);
    // t3 was already in its second phase: not restarted.
    EXPECT_EQ(Text(F(54), "obj_obstacle_mine", 260, 120, "sprite"), "spr_obstacle_mine_explosion_2");
}

// A shot at a resting mine explodes it, asks the pilot's warning and is spent; a shot at
// the exploding mine flies on.
TEST_F(Obstacles, ShotMineExplodesAndThenLetsShotsThrough) {
    ASSERT_NO_FATAL_FAILURE(FieldRan());
    EXPECT_EQ(Field(F(24), "obj_obstacle_mine", 270, 90, "o_state"), 1);
    EXPECT_EQ(Field(F(25), "obj_obstacle_mine", 270, 90, "o_state"), 4);
    EXPECT_EQ(F(25).Number("obj_controller_radio", "message_type"), 8);
    EXPECT_EQ(At(F(25), "obj_projectile_ship_1", 270, 90), nullptr);
    EXPECT_NE(At(F(27), "obj_projectile_ship_1", 270, 90), nullptr);
    EXPECT_NE(At(F(28), "obj_projectile_ship_1", 270, 90), nullptr);
}

// The blast around a mine at (3, 3): its controller stands where the mine was when its
// second phase began and makes one effect a step, 18 px out, clockwise from above,
// damaging the cell on that side in the same step; gone after its 8th Step.
TEST_F(Obstacles, BlastWalksAroundTheMineOneCellAStep) {
    ASSERT_NO_FATAL_FAILURE(BlastRan());
    // The mine's rest frame carries into its first phase, which here ends at step 8.
    constexpr int kFirst = 8;
    EXPECT_EQ(B(kFirst - 1).Instances("obj_controller_mine").size(), 0u);
    EXPECT_EQ(B(kFirst).Global("stat_mines_exploded") - B(kFirst - 1).Global("stat_mines_exploded"), 1);
    const double r = 18, d = 18 / std::sqrt(2.0);
    const double offsets[8][2] = {{0, -r}, {d, -d}, {r, 0}, {d, d}, {0, r}, {-d, d}, {-r, 0}, {-d, -d}};
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(k + 1);
        const Probe& p = B(kFirst + k);
        const double ex = kMineX + offsets[k][0], ey = kMineY + offsets[k][1];
        EXPECT_EQ(CountNear(B(kFirst + k - 1), "obj_afx_mine_explosion", ex, ey), 0);
        EXPECT_EQ(CountNear(p, "obj_afx_mine_explosion", ex, ey), 1);
        if (k < 7) {
            ASSERT_NE(At(p, "obj_controller_mine", kMineX, kMineY), nullptr);
            EXPECT_EQ(Probe::Number(At(p, "obj_controller_mine", kMineX, kMineY), "step"), k + 1);
        }
    }
    EXPECT_EQ(At(B(kFirst + 7), "obj_controller_mine", kMineX, kMineY), nullptr);
    // The cells, each in its own step: (3,4) rock, (4,4) crystallized, (4,3) mine,
    // (4,2) rock hit once before, (3,2) idle alien, (2,2) rock, (2,3) idle alien, (2,4)
    // rock.
    const struct {
        const char* object;
        double x, y;
        const char* field;
        double before, after;
    } rows[] = {
        {"obj_obstacle_rock", 130, 20, "o_life", 10, 1}, {"obj_alien_4", 150, 20, "alien_state", 4, 4},
        {"obj_obstacle_mine", 250, 60, "o_state", 1, 4}, {"obj_obstacle_rock", 170, 20, "o_state", 2, 3},
        {"obj_alien_1", 190, 20, "alien_state", 1, 2},   {"obj_obstacle_rock", 210, 20, "o_life", 10, 1},
        {"obj_alien_5", 230, 20, "alien_state", 1, 2},   {"obj_obstacle_rock", 250, 20, "o_life", 10, 1},
    };
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(rows[k].object + std::string(" ") + std::to_string(k + 1));
        EXPECT_EQ(Field(B(kFirst + k - 1), rows[k].object, rows[k].x, rows[k].y, rows[k].field), rows[k].before);
        EXPECT_EQ(Field(B(kFirst + k), rows[k].object, rows[k].x, rows[k].y, rows[k].field), rows[k].after);
    }
    EXPECT_EQ(Field(B(4), "obj_obstacle_rock", 170, 20, "o_life"), 9);
    EXPECT_EQ(Field(B(kFirst + 3), "obj_obstacle_rock", 170, 20, "o_life"), 0);
    EXPECT_EQ(Field(B(31), "obj_alien_4", 150, 20, "alien_state"), 4);
    EXPECT_EQ(Field(B(31), "obj_obstacle_rock", 250, 20, "o_life"), 1);
    EXPECT_EQ(Field(B(31), "obj_obstacle_rock", 210, 20, "o_life"), 1);
}

// The mine to the right, set off in the blast's 3rd Step, starts its own blast when its
// first phase ends; it finds the first mine exploding and leaves it as it was (the
// first leaves its cell at the end of its second phase, 35 steps after it began). The
// rock above both, at 1 life after the first blast, breaks in the second's 8th Step.
TEST_F(Obstacles, SecondMineBlastLeavesTheFirstMineAlone) {
    ASSERT_NO_FATAL_FAILURE(BlastRan());
    const Probe& start = B(15);
    json_object* second = At(start, "obj_controller_mine", 250, 60);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Probe::Number(second, "index_x"), 4);
    EXPECT_EQ(Probe::Number(second, "index_y"), 3);
    EXPECT_EQ(B(15).Global("stat_mines_exploded") - B(14).Global("stat_mines_exploded"), 1);
    for (int s = 15; s <= 42; ++s) {
        if (B(s).Valid() == false) continue;
        EXPECT_EQ(Field(B(s), "obj_obstacle_mine", kMineX, kMineY, "o_state"), 4) << s;
        EXPECT_EQ(Text(B(s), "obj_obstacle_mine", kMineX, kMineY, "sprite"), "spr_obstacle_mine_explosion_2") << s;
    }
    EXPECT_EQ(At(B(43), "obj_obstacle_mine", kMineX, kMineY), nullptr);
    EXPECT_EQ(CellOf(B(43), 3, 3), -4);
    EXPECT_EQ(Field(B(21), "obj_obstacle_rock", 130, 20, "o_life"), 1);
    EXPECT_EQ(Field(B(22), "obj_obstacle_rock", 130, 20, "o_state"), 3);
}

// Mines in column 0, column 7 and row 0: their blasts skip the cells outside the grid
// and still take 8 Steps.
TEST_F(Obstacles, BlastAtTheGridsEdgesSkipsOutsideCells) {
    ASSERT_NO_FATAL_FAILURE(BlastRan());
    const struct {
        double x;
        int i, j;
    } mines[] = {{140, 0, 10}, {260, 7, 10}, {200, 5, 0}};
    int first = 0;
    for (int s = kEdgesFrom; s <= 55 && first == 0; ++s)
        if (!B(s).Instances("obj_controller_mine").empty()) first = s;
    ASSERT_GT(first, 0);
    for (const auto& m : mines) {
        SCOPED_TRACE(m.x);
        for (int k = 0; k < 7; ++k) {
            json_object* c = At(B(first + k), "obj_controller_mine", m.x, 150);
            ASSERT_NE(c, nullptr) << k;
            EXPECT_EQ(Probe::Number(c, "step"), k + 1);
            EXPECT_EQ(Probe::Number(c, "index_x"), m.i);
            EXPECT_EQ(Probe::Number(c, "index_y"), m.j);
        }
        EXPECT_EQ(At(B(first + 7), "obj_controller_mine", m.x, 150), nullptr);
    }
    EXPECT_EQ(Errors(blast_->run), "");
}

// Mines passing y 256 before their second phase: exploding or armed, they leave the
// grid at once with no blast and count nothing.
TEST_F(Obstacles, MinePassingTheBottomBeforeItsBlastCountsNothing) {
    ASSERT_NO_FATAL_FAILURE(BlastRan());
    EXPECT_EQ(Field(B(kLeaveFrom), "obj_obstacle_mine", 140, 255, "o_state"), 4);
    EXPECT_EQ(Field(B(kLeaveFrom), "obj_obstacle_mine", 260, 255, "o_state"), 5);
    EXPECT_NE(At(B(kLeaveFrom + 1), "obj_obstacle_mine", 140, 256), nullptr);
    EXPECT_EQ(At(B(kLeaveFrom + 2), "obj_obstacle_mine", 140, 257), nullptr);
    EXPECT_EQ(At(B(kLeaveFrom + 2), "obj_obstacle_mine", 260, 257), nullptr);
    EXPECT_EQ(CellOf(B(kLeaveFrom + 2), 7, 6), -4);
    EXPECT_EQ(CellOf(B(kLeaveFrom + 2), 0, 6), -4);
    for (int s = kLeaveFrom; s <= 90; ++s) {
        EXPECT_TRUE(B(s).Instances("obj_controller_mine").empty()) << s;
        EXPECT_EQ(B(s).Global("stat_mines_exploded"), B(kLeaveFrom - 1).Global("stat_mines_exploded")) << s;
    }
}

}  // namespace obstacles_tests

#endif  // VELMOR_QUASIVEX_TEST
