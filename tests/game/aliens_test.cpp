// Aliens, the chain reaction and the pickups on quasivex_test in rm_game (stage 1, 80
// rows with the seeded save's three stages cleared). The chain run clears the first 13
// rows and the top three of the grid and builds its corners by hand (aliens created at
// their cells and stored with the access script), then sets each case off by calling
// the explosion as its first alien; steps count from that call. Three runs, played once
// for the suite: the chains with the aliens' own cases, the pickups on the ship, and a
// shot fired by keys into the formation with its gem flown into.
#ifdef VELMOR_QUASIVEX_TEST

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <string>
#include <vector>

#include "stage_scenario.h"

namespace aliens_tests {

using namespace stage_scenario;

constexpr int kRows = 80;
double CellX(int i) { return 129 + 20 * i; }
double CellY(int j) { return -16 - 20 * j; }

const char* const kVariables =
    "\"id\", \"alien_state\", \"alien_speed\", \"tag\", \"hit_allowed\", \"item_speed\", \"item_state\", "
    "\"enemy_matrix\", "
    "\"enemy_matrix_y\", \"message_type\", \"vspeed\", \"num_gems\", \"gems\", \"num_emeralds\", \"a_emeralds\", "
    "\"a_upgrades\", \"can_pick_items\", \"o_state\"";

// An alien of a hand-built grid: created at its cell and stored there.
struct Placed {
    const char* name;
    const char* object;
    int i, j;
};
// One that stands outside the grid.
struct Loose {
    const char* name;
    const char* object;
    double x, y;
};

std::string Create(const std::string& name, const std::string& object, double x, double y) {
    return "{\"object\": \"" + object + "\", \"x\": " + std::to_string(x) + ", \"y\": " + std::to_string(y) +
           ", \"name\": \"" + name + "\"}";
}
std::string Explode(const std::string& name) { return Call("scr_ingame_alien_explode", "", "@" + name); }
// A ship's shot standing still at (x, y).
std::string Shot(double x, double y) {
    return Call("scr_ingame_bullet_create",
                std::to_string(x) + ", " + std::to_string(y) + ", \"#obj_projectile_ship_1\", 90, 0, 1");
}

// The one standing in column x (any y).
json_object* InColumn(const Probe& p, const std::string& object, double x) {
    for (json_object* o : p.Instances(object)) {
        if (std::fabs(Probe::Number(o, "x") - x) < 0.01) return o;
    }
    return nullptr;
}
// The lowest one in column x (the nearest the ship).
json_object* Lowest(const Probe& p, const std::string& object, double x) {
    json_object* out = nullptr;
    for (json_object* o : p.Instances(object)) {
        if (std::fabs(Probe::Number(o, "x") - x) < 0.01 &&
            (out == nullptr || Probe::Number(o, "y") > Probe::Number(out, "y")))
            out = o;
    }
    return out;
}
double StateAt(const Probe& p, const std::string& object, int i, int j) {
    json_object* o = At(p, object, CellX(i), CellY(j));
    return o == nullptr ? NAN : Probe::Number(o, "alien_state");
}
int CountAt(const Probe& p, const std::string& object, double x, double y) {
    int n = 0;
    for (json_object* o : p.Instances(object)) {
        if (std::fabs(Probe::Number(o, "x") - x) < 0.01 && std::fabs(Probe::Number(o, "y") - y) < 0.01) ++n;
    }
    return n;
}
// The crystallize voices that started in a step (position 0 in its probe).
int NewCrystallizeSounds(const Probe& p) {
    int n = 0;
    for (json_object* v : p.Voices()) {
        if (Probe::Text(v, "sound") == "snd_sfx_alien_crystallize" && Probe::Number(v, "position") < 1.0 / 60) ++n;
    }
    return n;
}

// The hand-built grid of the chain run.
const Placed kPlaced[] = {
    // Lone alien with a rock beside it; set off at step 5.
    {"a", "obj_alien_1", 1, 1},
    {"rock", "obj_obstacle_rock", 2, 1},
    // A line of three, set off at its near end at step 5: the far end's left neighbour
    // (made first, so earlier in the room's order) freezes; the middle's right stays.
    {"c4", "obj_alien_4", 2, 2},
    {"c2", "obj_alien_2", 3, 2},
    {"c1", "obj_alien_2", 3, 1},
    {"c0", "obj_alien_2", 3, 0},
    {"c5", "obj_alien_5", 4, 1},
    // Four neighbours of other colours about a centre made last; set off at step 8.
    {"b2", "obj_alien_2", 1, 6},
    {"b3", "obj_alien_3", 3, 6},
    {"b4", "obj_alien_4", 2, 7},
    {"b5", "obj_alien_5", 2, 5},
    {"b", "obj_alien_1", 2, 6},
    // A 2 x 2 block of colour 3 in other colours; its corner (5, 6) set off at step 11.
    {"o46", "obj_alien_1", 4, 6},
    {"o47", "obj_alien_2", 4, 7},
    {"o76", "obj_alien_4", 7, 6},
    {"o77", "obj_alien_5", 7, 7},
    {"o55", "obj_alien_1", 5, 5},
    {"o65", "obj_alien_2", 6, 5},
    {"o58", "obj_alien_4", 5, 8},
    {"o68", "obj_alien_5", 6, 8},
    {"d3", "obj_alien_3", 6, 7},
    {"d1", "obj_alien_3", 6, 6},
    {"d2", "obj_alien_3", 5, 7},
    {"d0", "obj_alien_3", 5, 6},
    // A crystallized alien of the same colour and a special alien; set off at step 14.
    {"e1", "obj_alien_1", 2, 10},
    {"e7", "obj_alien_7", 1, 11},
    {"e", "obj_alien_1", 1, 10},
    // Column 0 and the top row, with an alien of the colour where a read past the left
    // edge would land (7, 78); set off at (1, 79) at step 17.
    {"f3", "obj_alien_3", 0, 78},
    {"f7", "obj_alien_2", 7, 78},
    {"f0", "obj_alien_2", 0, 79},
    {"f1", "obj_alien_2", 1, 79},
    // Exploding as it leaves the field past 272, beside an idle alien of its colour.
    {"g5n", "obj_alien_1", 7, 10},
};

const Loose kLoose[] = {
    {"g1", "obj_alien_4", 160, -10},                                    // above y -8: shots pass
    {"g2x", "obj_alien_4", 240, 40}, {"g2c", "obj_alien_4", 260, 40},   // in view
    {"g3", "obj_alien_5", 150, -40}, {"g3c", "obj_alien_5", 170, -40},  // fire
    {"k1", "obj_alien_1", 130, -60}, {"k2", "obj_alien_2", 145, -60},   // the kinds' items
    {"k3", "obj_alien_3", 160, -60}, {"k4", "obj_alien_4", 175, -60},  {"k5", "obj_alien_5", 190, -60},
    {"k6", "obj_alien_6", 205, -60}, {"k7", "obj_alien_7", 220, -60},  {"k8", "obj_alien_8", 235, -60},
    {"k9", "obj_alien_9", 250, -60}, {"g5", "obj_alien_1", 249, 266},
};
const double kKindSpeed[] = {0, 0, 0, 0, 0, 0.25, 0, 0.5, 0};

class Aliens : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (chain_ != nullptr) return;
        std::vector<std::future<void>> runs;
        runs.push_back(std::async(std::launch::async, [] { chain_ = new StageRun(PlayChains()); }));
        runs.push_back(std::async(std::launch::async, [] { items_ = new StageRun(PlayItems()); }));
        runs.push_back(std::async(std::launch::async, [] { shot_ = new StageRun(PlayShot()); }));
        for (auto& r : runs) r.get();
    }
    static void TearDownTestSuite() {
        delete chain_;
        delete items_;
        delete shot_;
        chain_ = items_ = shot_ = nullptr;
    }

    static StageRun PlayChains() {
        std::vector<std::string> clear;
        for (int j = 0; j < kRows; ++j) {
            if (j > 12 && j < kRows - 3) continue;
            for (int i = 0; i < 8; ++i)
                clear.push_back(
                    Call("scr_ingame_matrix_remove_object", std::to_string(i) + ", " + std::to_string(j) + ", 1"));
        }
        std::vector<std::string> creates, sets, adds;
        for (const Placed& p : kPlaced) {
            creates.push_back(Create(p.name, p.object, CellX(p.i), CellY(p.j)));
            adds.push_back(Call("scr_ingame_matrix_add_object",
                                std::to_string(p.i) + ", " + std::to_string(p.j) + ", \"@" + p.name + "\""));
        }
        for (const Loose& l : kLoose) creates.push_back(Create(l.name, l.object, l.x, l.y));
        sets.push_back(Set("@b", "alien_speed", "0.25"));
        sets.push_back(Set("@e1", "alien_state", "4"));
        sets.push_back(Set("@e7", "tag", "1"));
        sets.push_back(Set("@g2c", "alien_state", "4"));
        sets.push_back(Set("@g3c", "alien_state", "4"));
        sets.push_back(Set("@g5", "alien_speed", "1"));
        for (int k = 1; k <= 9; ++k) {
            const std::string name = "@k" + std::to_string(k);
            sets.push_back(Set(name, "tag", std::to_string(10 + k)));
            sets.push_back(Set(name, "alien_speed", std::to_string(kKindSpeed[k - 1])));
        }
        // g5 joins the grid beside g5n.
        adds.push_back(Call("scr_ingame_matrix_add_object", "6, 10, \"@g5\""));

        std::vector<std::string> kinds;
        for (int k = 1; k <= 9; ++k) kinds.push_back(Explode("k" + std::to_string(k)));
        const std::string steps =
            Step(2, "\"calls\": [" + Joined(clear) + "]") + "," +
            Step(3, "\"create\": [" + Joined(creates) + "], \"set\": [" + Joined(sets) + "], \"calls\": [" +
                        Joined(adds) + "]") +
            "," + Step(4, "\"calls\": [" + Explode("g5") + "]") + "," +
            Step(5, "\"calls\": [" + Joined({Explode("a"), Explode("c0"), Shot(160, 0)}) + "]") + "," +
            Step(8, "\"calls\": [" + Explode("b") +
                        "], \"create\": [{\"object\": \"obj_misc_fire\", \"at\": \"@g3\"}, {\"object\": "
                        "\"obj_misc_fire\", \"at\": \"@g3c\"}]") +
            "," + Step(11, "\"calls\": [" + Explode("d0") + "]") + "," + Step(14, "\"calls\": [" + Explode("e") + "]") +
            "," + Step(17, "\"calls\": [" + Explode("f1") + "]") + "," +
            Step(20, "\"calls\": [" + Explode("g2x") + "]") + "," + Step(21, "\"calls\": [" + Shot(240, 40) + "]") +
            "," + Step(25, "\"calls\": [" + Shot(260, 40) + "]") + "," +
            Step(30, "\"calls\": [" + Joined(kinds) + "]") + "," + Step(50, "\"calls\": [" + Explode("e7") + "]") +
            "," + ProbeEvery(6, 7) + "," + ProbeEvery(9, 10) + "," + ProbeEvery(12, 13) + "," + ProbeEvery(15, 16) +
            "," + ProbeEvery(18, 19) + "," + ProbeEvery(22, 24) + "," + ProbeEvery(26, 29) + "," + ProbeEvery(31, 49) +
            "," + ProbeEvery(51, 70);
        return Play("alien_chains", 1, 1, kVariables, "", steps, 70);
    }

    // Items made on the ship (200, 192) one after another; the gems doubler from step 55;
    // a picked gem drifting off the field; the ship unable to pick; an alien touching
    // the ship from the right.
    static StageRun PlayItems() {
        const auto onShip = [](const std::string& object, const std::string& name = "") {
            return "{\"object\": \"" + object + "\", \"at\": \"obj_player\"" +
                   (name.empty() ? "" : ", \"name\": \"" + name + "\"") + "}";
        };
        const std::string steps =
            Step(5, "\"create\": [" + onShip("obj_item_gem") + ", " + Create("still", "obj_item_gem", 150, 100) + "]") +
            "," + Step(40, "\"create\": [" + onShip("obj_item_gem_big") + "]") + "," +
            Step(45, "\"create\": [" + onShip("obj_item_emerald", "em2") + "], \"set\": [" + Set("@em2", "tag", "2") +
                         "]") +
            "," + Step(50, "\"create\": [" + onShip("obj_item_upgrade_attack") + "]") + "," +
            Step(55, "\"set\": [" + Set("obj_player", "ship_feature", "4") + "]") + "," +
            Step(60, "\"create\": [" + onShip("obj_item_gem") + "]") + "," +
            Step(65, "\"create\": [" + onShip("obj_item_gem_big") + "]") + "," +
            Step(70, "\"create\": [" + onShip("obj_item_emerald", "em3") + "], \"set\": [" + Set("@em3", "tag", "3") +
                         "]") +
            "," + Step(75, "\"create\": [" + onShip("obj_item_upgrade_defense") + "]") + "," +
            Step(78, "\"create\": [" + onShip("obj_item_gem", "drift") + "], \"set\": [" +
                         Set("@drift", "item_speed", "3") + "]") +
            "," + Step(100, "\"set\": [" + Set("obj_player", "can_pick_items", "0") + "]") + "," +
            Step(101, "\"create\": [" + Create("pass", "obj_item_gem_big", 200, 192) + "]") + "," +
            Step(105, "\"create\": [" + Create("push", "obj_alien_1", 210, 192) + "]") + "," + ProbeEvery(1, 4) + "," +
            ProbeEvery(6, 39) + "," + ProbeEvery(41, 44) + "," + ProbeEvery(46, 49) + "," + ProbeEvery(51, 54) + "," +
            ProbeEvery(56, 59) + "," + ProbeEvery(61, 64) + "," + ProbeEvery(66, 69) + "," + ProbeEvery(71, 74) + "," +
            ProbeEvery(76, 77) + "," + ProbeEvery(79, 99) + "," + ProbeEvery(102, 104) + "," + ProbeEvery(106, 106);
        return Play("alien_items", 1, 1, kVariables, "\"stat_gems_collected\"", steps, 106);
    }

    // The formation set moving at step 2 with an alien of colour 2 of its own in cell
    // (3, 0) and that cell's neighbours emptied; the ship set under it once it is in
    // view, one press of fire, then up held until the end.
    static StageRun PlayShot() {
        std::vector<std::string> calls;
        for (const char* cell : {"3, 0", "2, 0", "4, 0", "3, 1"})
            calls.push_back(Call("scr_ingame_matrix_remove_object", std::string(cell) + ", 1"));
        calls.push_back(Call("scr_ingame_matrix_add_object", "3, 0, \"@t\""));
        calls.push_back(Call("scr_ingame_objects_start_movement"));
        std::string steps = Step(2, "\"create\": [" + Create("t", "obj_alien_2", CellX(3), CellY(0)) +
                                        "], \"calls\": [" + Joined(calls) + "]") +
                            "," +
                            Step(30, "\"set\": [" + Set("obj_player", "x", std::to_string(CellX(3))) + ", " +
                                         Set("obj_player", "y", "120") + "]") +
                            "," + Step(31, "\"keys_down\": [\"z\"]") + "," + Step(32, "\"keys_up\": [\"z\"]");
        for (int step = 33; step <= kShotEnd; ++step)
            steps += "," + Step(step, step >= kFlyFrom ? "\"keys_down\": [\"up\"]" : "");
        return Play("alien_shot", 1, 1, kVariables, "\"stat_gems_collected\"", steps, kShotEnd);
    }
    static constexpr int kFlyFrom = 75;
    static constexpr int kShotEnd = 190;

    static void ChainRan() {
        ASSERT_EQ(chain_->run.status, 0) << chain_->run.Log();
        ASSERT_TRUE(chain_->At(70).Valid()) << chain_->run.Log();
        ASSERT_EQ(chain_->At(3).Number("obj_controller_game", "enemy_matrix_y"), kRows);
    }
    static void ItemsRan() {
        ASSERT_EQ(items_->run.status, 0) << items_->run.Log();
        ASSERT_TRUE(items_->At(106).Valid()) << items_->run.Log();
    }
    // The chain run's and the items run's probes by step.
    static const Probe& C(int step) { return chain_->At(step); }
    static const Probe& I(int step) { return items_->At(step); }
    // The waves made in a step of the chain run at (x, y) (moved once by their speed).
    static std::vector<json_object*> NewWaves(int step, double x, double y) {
        std::vector<json_object*> out;
        for (json_object* w : C(step).Instances("obj_afx_crystallization_wave")) {
            const double vy = Probe::Number(w, "vspeed");
            if (std::fabs(Probe::Number(w, "x") - x) < 0.01 && std::fabs(Probe::Number(w, "y") - vy - y) < 0.01)
                out.push_back(w);
        }
        return out;
    }
    static double Gems(int step) { return I(step).Number("obj_controller_game", "num_gems"); }
    static double Hud(int step, const char* array, size_t i) {
        return Probe::Element(I(step).Instances("obj_ui_ingame_l").at(0), array, i);
    }
    static double Upgrade(int step, size_t i) {
        return Probe::Element(I(step).Instances("obj_controller_game").at(0), "a_upgrades", i);
    }

    static StageRun* chain_;
    static StageRun* items_;
    static StageRun* shot_;
};
StageRun* Aliens::chain_ = nullptr;
StageRun* Aliens::items_ = nullptr;
StageRun* Aliens::shot_ = nullptr;

// A lone alien explodes for 10 steps (from the call), then its gem stands where it was
// and its cell is empty; nothing freezes, no wave, no crystallize sound. The rock
// beside it is left as it was.
TEST_F(Aliens, ChainALoneAlienLeavesAGemAndTheRockBesideIt) {
    ASSERT_NO_FATAL_FAILURE(ChainRan());
    EXPECT_EQ(StateAt(C(5), "obj_alien_1", 1, 1), 2);
    EXPECT_EQ(StateAt(C(13), "obj_alien_1", 1, 1), 2);
    EXPECT_EQ(At(C(13), "obj_item_gem", CellX(1), CellY(1)), nullptr);
    EXPECT_TRUE(std::isnan(StateAt(C(14), "obj_alien_1", 1, 1)));
    json_object* gem = At(C(14), "obj_item_gem", CellX(1), CellY(1));
    ASSERT_NE(gem, nullptr);
    EXPECT_EQ(Probe::Number(gem, "item_speed"), 0);
    EXPECT_EQ(Probe::Number(gem, "tag"), 0);
    EXPECT_EQ(CountAt(C(14), "obj_afx_alien_explosion", CellX(1), CellY(1)), 1);
    EXPECT_EQ(CellOf(C(14), 1, 1), -4);
    for (int step = 14; step <= 70; ++step) EXPECT_TRUE(NewWaves(step, CellX(1), CellY(1)).empty()) << step;
    EXPECT_EQ(NewCrystallizeSounds(C(14)), 0);
    // The rock: still in its cell, untouched.
    json_object* rock = At(C(70), "obj_obstacle_rock", CellX(2), CellY(1));
    ASSERT_NE(rock, nullptr);
    EXPECT_EQ(Probe::Number(rock, "o_state"),
              Probe::Number(At(C(4), "obj_obstacle_rock", CellX(2), CellY(1)), "o_state"));
    EXPECT_NE(CellOf(C(70), 2, 1), -4);
}

// Four idle neighbours of other colours all start freezing when the centre's explosion
// ends (10 steps) and are crystallized 20 steps later; one crystallize sound, one wave
// where the centre was, scrolling at its speed, and a freeze flash on each.
TEST_F(Aliens, ChainFourNeighboursOfOtherColoursFreezeTogether) {
    ASSERT_NO_FATAL_FAILURE(ChainRan());
    const struct {
        const char* object;
        int i, j;
    } neighbours[] = {{"obj_alien_2", 1, 6}, {"obj_alien_3", 3, 6}, {"obj_alien_4", 2, 7}, {"obj_alien_5", 2, 5}};
    json_object* centre = Lowest(C(16), "obj_alien_1", CellX(2));
    ASSERT_NE(centre, nullptr);
    EXPECT_EQ(Probe::Number(centre, "alien_state"), 2);
    EXPECT_EQ(ById(C(17), Probe::Number(centre, "id")), nullptr);
    for (const auto& n : neighbours) {
        SCOPED_TRACE(n.object);
        EXPECT_EQ(StateAt(C(16), n.object, n.i, n.j), 1);
        EXPECT_EQ(StateAt(C(17), n.object, n.i, n.j), 3);
        EXPECT_EQ(StateAt(C(36), n.object, n.i, n.j), 3);
        EXPECT_EQ(StateAt(C(37), n.object, n.i, n.j), 4);
        EXPECT_EQ(CountAt(C(17), "obj_afx_minion_freeze", CellX(n.i), CellY(n.j)), 1);
    }
    EXPECT_EQ(NewCrystallizeSounds(C(17)), 1);
    const double y = Probe::Number(centre, "y");  // where the centre stood when its explosion ended
    const std::vector<json_object*> waves = NewWaves(17, CellX(2), y);
    ASSERT_EQ(waves.size(), 1u);
    EXPECT_EQ(Probe::Number(waves[0], "vspeed"), 0.25);
    EXPECT_EQ(C(17).Instances("obj_afx_crystallization_wave").size(), 1u);
}

// A line of three of one colour, set off at its near end: a gem every 10 steps, the
// cells emptied one by one, nothing frozen until the far end, whose idle neighbour of
// another colour freezes (crystallized 20 steps after the last explosion); the middle's
// neighbour of another colour stays idle; one wave.
TEST_F(Aliens, ChainALineExplodesOneAlienEveryTenSteps) {
    ASSERT_NO_FATAL_FAILURE(ChainRan());
    const int ends[] = {14, 24, 34};
    for (int j = 0; j < 3; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(StateAt(C(ends[j] - 1), "obj_alien_2", 3, j), 2);
        EXPECT_EQ(At(C(ends[j] - 1), "obj_item_gem", CellX(3), CellY(j)), nullptr);
        EXPECT_NE(At(C(ends[j]), "obj_item_gem", CellX(3), CellY(j)), nullptr);
        EXPECT_EQ(CellOf(C(ends[j]), 3, j), -4);
        if (j < 2) {
            EXPECT_NE(CellOf(C(ends[j]), 3, j + 1), -4);
        }
    }
    EXPECT_EQ(StateAt(C(4), "obj_alien_2", 3, 1), 1);
    EXPECT_EQ(StateAt(C(33), "obj_alien_4", 2, 2), 1);
    EXPECT_EQ(StateAt(C(34), "obj_alien_4", 2, 2), 3);
    EXPECT_EQ(StateAt(C(53), "obj_alien_4", 2, 2), 3);
    EXPECT_EQ(StateAt(C(54), "obj_alien_4", 2, 2), 4);
    EXPECT_EQ(StateAt(C(70), "obj_alien_5", 4, 1), 1);
    EXPECT_EQ(NewWaves(14, CellX(3), CellY(0)).size(), 0u);
    EXPECT_EQ(NewWaves(24, CellX(3), CellY(1)).size(), 0u);
    EXPECT_EQ(NewWaves(34, CellX(3), CellY(2)).size(), 1u);
    EXPECT_EQ(NewCrystallizeSounds(C(34)), 1);
}

// In a 2 x 2 block of one colour the shot corner's two neighbours end in the same
// step: the first to run sets off the far corner; the second finds it exploding and
// freezes its own idle neighbours at once. The far corner freezes its neighbours at its
// end. Neighbours of explosions that set another off never freeze.
TEST_F(Aliens, ChainTheTwoEndsOfABlockInOneStep) {
    ASSERT_NO_FATAL_FAILURE(ChainRan());
    EXPECT_EQ(StateAt(C(20), "obj_alien_3", 6, 6), 2);
    EXPECT_EQ(StateAt(C(20), "obj_alien_3", 5, 7), 2);
    EXPECT_EQ(StateAt(C(29), "obj_alien_3", 6, 7), 1);
    EXPECT_EQ(StateAt(C(30), "obj_alien_3", 6, 7), 2);
    for (const auto& [i, j] : {std::pair{6, 6}, std::pair{5, 7}})
        EXPECT_NE(At(C(30), "obj_item_gem", CellX(i), CellY(j)), nullptr);
    const struct {
        const char* object;
        int i, j;
        int frozen;  // the step it starts freezing; 0: never
    } rows[] = {{"obj_alien_2", 4, 7, 30}, {"obj_alien_4", 5, 8, 30}, {"obj_alien_5", 7, 7, 40},
                {"obj_alien_5", 6, 8, 40}, {"obj_alien_1", 4, 6, 0},  {"obj_alien_4", 7, 6, 0},
                {"obj_alien_1", 5, 5, 0},  {"obj_alien_2", 6, 5, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.object) + " " + std::to_string(r.i) + "," + std::to_string(r.j));
        if (r.frozen == 0) {
            EXPECT_EQ(StateAt(C(70), r.object, r.i, r.j), 1);
            continue;
        }
        EXPECT_EQ(StateAt(C(r.frozen - 1), r.object, r.i, r.j), 1);
        EXPECT_EQ(StateAt(C(r.frozen), r.object, r.i, r.j), 3);
        EXPECT_EQ(StateAt(C(r.frozen + 20), r.object, r.i, r.j), 4);
    }
    EXPECT_EQ(NewCrystallizeSounds(C(30)), 1);
    EXPECT_EQ(NewWaves(30, CellX(5), CellY(7)).size(), 1u);
    EXPECT_EQ(NewWaves(30, CellX(6), CellY(6)).size(), 0u);
    EXPECT_EQ(NewCrystallizeSounds(C(40)), 1);
    EXPECT_EQ(NewWaves(40, CellX(6), CellY(7)).size(), 1u);
    EXPECT_EQ(NewWaves(20, CellX(5), CellY(6)).size(), 0u);
}

// A crystallized alien of the chain's colour does not carry it on; a special alien
// beside the chain's end freezes like any other, and once crystallized never drops its
// item, even when asked to explode.
TEST_F(Aliens, ChainCrystallizedAliensStopTheChainAndKeepTheirItem) {
    ASSERT_NO_FATAL_FAILURE(ChainRan());
    EXPECT_EQ(StateAt(C(23), "obj_alien_1", 2, 10), 4);
    EXPECT_EQ(StateAt(C(70), "obj_alien_1", 2, 10), 4);
    EXPECT_EQ(StateAt(C(22), "obj_alien_7", 1, 11), 1);
    EXPECT_EQ(StateAt(C(23), "obj_alien_7", 1, 11), 3);
    EXPECT_EQ(StateAt(C(43), "obj_alien_7", 1, 11), 4);
    EXPECT_EQ(StateAt(C(50), "obj_alien_7", 1, 11), 4);
    EXPECT_EQ(StateAt(C(70), "obj_alien_7", 1, 11), 4);
    EXPECT_EQ(NewCrystallizeSounds(C(23)), 1);
    EXPECT_EQ(NewWaves(23, CellX(1), CellY(10)).size(), 1u);
    for (int step = 2; step <= 70; ++step)
        EXPECT_EQ(InColumn(C(step), "obj_item_upgrade_defense", CellX(1)), nullptr) << step;
}

// A chain in column 0 of the top row reads no cell outside the grid: the alien of its
// colour where a read past the left edge would land stays idle, and the run has no error.
TEST_F(Aliens, ChainAChainAtTheGridsCornerStaysInside) {
    ASSERT_NO_FATAL_FAILURE(ChainRan());
    EXPECT_EQ(StateAt(C(26), "obj_alien_2", 0, 79), 2);
    EXPECT_EQ(StateAt(C(35), "obj_alien_2", 0, 79), 2);
    EXPECT_TRUE(std::isnan(StateAt(C(36), "obj_alien_2", 0, 79)));
    EXPECT_EQ(StateAt(C(36), "obj_alien_3", 0, 78), 3);
    EXPECT_EQ(StateAt(C(70), "obj_alien_2", 7, 78), 1);
    EXPECT_EQ(CellOf(C(36), 0, 79), -4);
    EXPECT_EQ(CellOf(C(36), 1, 79), -4);
    EXPECT_FALSE(chain_->run.Logged("out of bounds")) << chain_->run.Log();
}

// Shots: an alien above y -8 lets a shot through and it lives on; an exploding alien
// spends a shot with no word from the pilot; a crystallized one spends it and asks the
// radio for message 5.
TEST_F(Aliens, ChainShotsHitOnlyInViewAndAreSpentOnEveryAlien) {
    ASSERT_NO_FATAL_FAILURE(ChainRan());
    for (int step : {5, 15, 40}) {
        SCOPED_TRACE(step);
        EXPECT_NE(At(C(step), "obj_projectile_ship_1", 160, 0), nullptr);
        EXPECT_EQ(Probe::Number(At(C(step), "obj_alien_4", 160, -10), "alien_state"), 1);
        EXPECT_EQ(Probe::Number(At(C(step), "obj_alien_4", 160, -10), "hit_allowed"), 0);
    }
    EXPECT_EQ(Probe::Number(At(C(21), "obj_alien_4", 240, 40), "alien_state"), 2);
    EXPECT_EQ(At(C(21), "obj_projectile_ship_1", 240, 40), nullptr);
    EXPECT_EQ(CountAt(C(21), "obj_afx_projectile_impact", 240, 40), 1);
    EXPECT_NE(C(24).Number("obj_controller_radio", "message_type"), 5);
    EXPECT_EQ(At(C(25), "obj_projectile_ship_1", 260, 40), nullptr);
    EXPECT_EQ(CountAt(C(25), "obj_afx_projectile_impact", 260, 40), 1);
    EXPECT_EQ(Probe::Number(At(C(25), "obj_alien_4", 260, 40), "alien_state"), 4);
    EXPECT_EQ(C(25).Number("obj_controller_radio", "message_type"), 5);
}

// Fire explodes an idle alien above the view (no hit_allowed needed) and burns on; a
// crystallized alien in the fire stays as it is.
TEST_F(Aliens, ChainFireExplodesIdleAliensAnywhere) {
    ASSERT_NO_FATAL_FAILURE(ChainRan());
    EXPECT_EQ(Probe::Number(At(C(7), "obj_alien_5", 150, -40), "hit_allowed"), 0);
    EXPECT_EQ(Probe::Number(At(C(8), "obj_alien_5", 150, -40), "alien_state"), 2);
    EXPECT_EQ(Probe::Number(At(C(8), "obj_alien_5", 170, -40), "alien_state"), 4);
    EXPECT_EQ(Probe::Number(At(C(70), "obj_alien_5", 170, -40), "alien_state"), 4);
    EXPECT_EQ(C(9).Instances("obj_misc_fire").size(), 2u);
}

// Each kind drops its item where it was, carrying its tag and moving at its speed:
// kinds 1-5 a gem, 6 an emerald, 7 the defense upgrade, 8 the speed upgrade, 9 the
// attack upgrade.
TEST_F(Aliens, ChainEachKindDropsItsItem) {
    ASSERT_NO_FATAL_FAILURE(ChainRan());
    const char* items[] = {"obj_item_gem",
                           "obj_item_gem",
                           "obj_item_gem",
                           "obj_item_gem",
                           "obj_item_gem",
                           "obj_item_emerald",
                           "obj_item_upgrade_defense",
                           "obj_item_upgrade_speed",
                           "obj_item_upgrade_attack"};
    for (int k = 1; k <= 9; ++k) {
        SCOPED_TRACE(k);
        const Loose& alien = kLoose[4 + k];
        json_object* before = InColumn(C(38), alien.object, alien.x);
        ASSERT_NE(before, nullptr);
        EXPECT_EQ(Probe::Number(before, "alien_state"), 2);
        EXPECT_EQ(InColumn(C(38), items[k - 1], alien.x), nullptr);
        json_object* item = InColumn(C(39), items[k - 1], alien.x);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(Probe::Number(item, "tag"), 10 + k);
        EXPECT_EQ(Probe::Number(item, "item_speed"), kKindSpeed[k - 1]);
        EXPECT_NEAR(Probe::Number(item, "y"), Probe::Number(before, "y") + kKindSpeed[k - 1], 1e-4);
        EXPECT_NEAR(Probe::Number(InColumn(C(45), items[k - 1], alien.x), "y"),
                    Probe::Number(item, "y") + 6 * kKindSpeed[k - 1], 1e-3);
    }
}

// An alien still exploding when it passes 272 leaves its cell and is gone, with no
// item, effect, sound or chain: its idle neighbour of the same colour stays idle.
TEST_F(Aliens, ChainAnExplodingAlienLeavingTheFieldDropsNothing) {
    ASSERT_NO_FATAL_FAILURE(ChainRan());
    json_object* last = Lowest(C(8), "obj_alien_1", 249);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(Probe::Number(last, "alien_state"), 2);
    EXPECT_EQ(Probe::Number(last, "y"), 272);
    EXPECT_NE(CellOf(C(8), 6, 10), -4);
    EXPECT_EQ(ById(C(9), Probe::Number(last, "id")), nullptr);
    EXPECT_EQ(CellOf(C(9), 6, 10), -4);
    for (int step = 9; step <= 70; ++step) {
        for (const char* object : {"obj_item_gem", "obj_afx_alien_explosion"}) {
            for (json_object* o : C(step).Instances(object)) EXPECT_LT(Probe::Number(o, "y"), 200) << step << object;
        }
    }
    EXPECT_EQ(StateAt(C(70), "obj_alien_1", 7, 10), 1);
}

// ---- Pickups ---------------------------------------------------------------------

// Each item books its amount once, on the step it is touched: the controller's and the
// HUD's gem counts and the statistic for gems (1, 5; 2 and 10 with the gems doubler),
// the emerald count and the HUD's emerald, the upgrade on the HUD and the controller.
TEST_F(Aliens, ItemEachItemBooksItsAmountOnce) {
    ASSERT_NO_FATAL_FAILURE(ItemsRan());
    const double stat0 = I(4).Global("stat_gems_collected");
    EXPECT_EQ(Gems(4), 0);
    const struct {
        int step;
        double gems, emeralds;
    } rows[] = {{5, 1, 0}, {40, 6, 0}, {45, 6, 1}, {50, 6, 1}, {60, 8, 1}, {65, 18, 1}, {70, 18, 2}, {75, 18, 2}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.step);
        EXPECT_EQ(Gems(r.step), r.gems);
        EXPECT_EQ(I(r.step).Number("obj_ui_ingame_l", "gems"), r.gems);
        EXPECT_EQ(I(r.step).Global("stat_gems_collected"), stat0 + r.gems);
        EXPECT_EQ(I(r.step).Number("obj_controller_game", "num_emeralds"), r.emeralds);
        // Held on the ship until the next one: nothing more.
        const int next = &r == &rows[7] ? 77 : (&r)[1].step - 1;
        EXPECT_EQ(Gems(next), r.gems);
        EXPECT_EQ(I(next).Number("obj_controller_game", "num_emeralds"), r.emeralds);
    }
    // Emeralds 2 and 3, the attack upgrade, then the speed and defense upgrades.
    EXPECT_EQ(Hud(44, "a_emeralds", 1), 0);
    EXPECT_EQ(Hud(45, "a_emeralds", 1), 1);
    EXPECT_EQ(Hud(69, "a_emeralds", 2), 0);
    EXPECT_EQ(Hud(70, "a_emeralds", 2), 1);
    EXPECT_EQ(Hud(70, "a_emeralds", 0), 0);
    EXPECT_EQ(Hud(49, "a_upgrades", 1), 0);
    EXPECT_EQ(Upgrade(49, 1), 0);
    EXPECT_EQ(Hud(50, "a_upgrades", 1), 1);
    EXPECT_EQ(Upgrade(50, 1), 1);
    EXPECT_EQ(Hud(74, "a_upgrades", 0), 0);
    EXPECT_EQ(Hud(75, "a_upgrades", 0), 1);
    EXPECT_EQ(Upgrade(75, 0), 1);
    EXPECT_EQ(Hud(75, "a_upgrades", 2), 0);
    EXPECT_EQ(Upgrade(75, 2), 0);
    EXPECT_EQ(I(50).Number("obj_item_upgrade_attack", "tag"), 2);
}

// A picked item plays its pick-up sprite from frame 0 and is gone when it ends: a gem
// after 28 steps, an emerald or an upgrade after 39, booked once all along.
TEST_F(Aliens, ItemPickedItemsEndWithTheirAnimation) {
    ASSERT_NO_FATAL_FAILURE(ItemsRan());
    const struct {
        const char* object;
        const char* sprite;
        int picked, length;
    } rows[] = {{"obj_item_gem", "spr_item_gem_pick", 5, 28},
                {"obj_item_gem_big", "spr_item_big_gem_pick", 40, 28},
                {"obj_item_emerald", "spr_item_emerald_pick", 45, 39},
                {"obj_item_upgrade_attack", "spr_item_upgrade_attack_pick", 50, 39}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.object);
        json_object* item = At(I(r.picked), r.object, 200, 192);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(Probe::Number(item, "item_state"), 1);
        EXPECT_EQ(Probe::Text(item, "sprite"), r.sprite);
        EXPECT_EQ(Probe::Number(item, "image_index"), 0);
        const double id = Probe::Number(item, "id");
        EXPECT_EQ(ById(I(r.picked - 1), id), nullptr);
        EXPECT_NE(ById(I(r.picked + r.length - 1), id), nullptr);
        EXPECT_EQ(ById(I(r.picked + r.length), id), nullptr);
    }
}

// Items that wait, drift or pass: with speed 0 an item stays put; a picked item drifting
// past y 256 is removed before its animation ends and stays booked; a ship that cannot
// pick items lets one through; the ship touching an alien from the left is pushed out
// along x only, to 16 pixels from its centre.
TEST_F(Aliens, ItemItemsStayDriftAndPassAndAliensPushTheShip) {
    ASSERT_NO_FATAL_FAILURE(ItemsRan());
    EXPECT_EQ(Probe::Number(At(I(99), "obj_item_gem", 150, 100), "item_state"), 0);
    EXPECT_NE(At(I(106), "obj_item_gem", 150, 100), nullptr);

    EXPECT_EQ(Gems(78), 20);
    json_object* drifting = InColumn(I(98), "obj_item_gem", 200);
    ASSERT_NE(drifting, nullptr);
    EXPECT_EQ(Probe::Number(drifting, "item_state"), 1);
    EXPECT_EQ(Probe::Number(drifting, "y"), 255);
    EXPECT_EQ(InColumn(I(99), "obj_item_gem", 200), nullptr);
    EXPECT_EQ(Gems(99), 20);

    EXPECT_EQ(I(101).Number("obj_player", "can_pick_items"), 0);
    for (int step : {101, 102, 104}) {
        SCOPED_TRACE(step);
        EXPECT_EQ(Probe::Number(At(I(step), "obj_item_gem_big", 200, 192), "item_state"), 0);
        EXPECT_EQ(Probe::Text(At(I(step), "obj_item_gem_big", 200, 192), "sprite"), "spr_item_big_gem_idle");
        EXPECT_EQ(Gems(step), 20);
    }

    EXPECT_EQ(I(104).Number("obj_player", "x"), 200);
    EXPECT_EQ(I(106).Number("obj_player", "x"), 210 - 16);
    EXPECT_EQ(I(106).Number("obj_player", "y"), 192);
}

// ---- End to end ------------------------------------------------------------------

// Keys only: under the nearest alien of column 3 once it is in view, one press of fire
// explodes it; its gem appears 10 steps after the hit; flying up into the gem counts it
// on the controller, the HUD and the statistic.
TEST_F(Aliens, AShotAlienLeavesAGemTheShipCollects) {
    const StageRun& s = *shot_;
    ASSERT_EQ(s.run.status, 0) << s.run.Log();
    ASSERT_TRUE(s.At(kShotEnd).Valid()) << s.run.Log();
    int hit = 0;
    for (int step = 31; step <= kShotEnd && hit == 0; ++step) {
        json_object* alien = Lowest(s.At(step), "obj_alien_2", CellX(3));
        ASSERT_NE(alien, nullptr) << step;
        if (Probe::Number(alien, "alien_state") == 2) hit = step;
    }
    ASSERT_GT(hit, 31);
    const double stat0 = s.At(hit).Global("stat_gems_collected");
    EXPECT_TRUE(s.At(hit - 1).Instances("obj_projectile_ship_1").size() == 1);
    EXPECT_EQ(InColumn(s.At(hit + 9), "obj_item_gem", CellX(3)), nullptr);
    json_object* gem = InColumn(s.At(hit + 10), "obj_item_gem", CellX(3));
    ASSERT_NE(gem, nullptr);
    ASSERT_LT(hit + 10, kFlyFrom);
    EXPECT_NEAR(Probe::Number(gem, "item_speed"), 0.345, 1e-6);
    int picked = 0;
    for (int step = kFlyFrom; step <= kShotEnd && picked == 0; ++step) {
        if (s.At(step).Number("obj_controller_game", "num_gems") == 1) picked = step;
    }
    ASSERT_GT(picked, 0);
    json_object* taken = InColumn(s.At(picked), "obj_item_gem", CellX(3));
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(Probe::Number(taken, "item_state"), 1);
    EXPECT_EQ(s.At(kShotEnd).Number("obj_controller_game", "num_gems"), 1);
    EXPECT_EQ(s.At(kShotEnd).Number("obj_ui_ingame_l", "gems"), 1);
    EXPECT_EQ(s.At(kShotEnd).Global("stat_gems_collected"), stat0 + 1);
}

}  // namespace aliens_tests

#endif  // VELMOR_QUASIVEX_TEST
