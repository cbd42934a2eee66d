// The bosses' minions on quasivex_test, made with "create" in rm_game and placed with
// "set": the creatures' appearance, wandering or dive, shots, crystal and attacks; the
// rocks' hits, breaks, fragments, contact and silent end below the view; a series of
// kills for the radio line. Four short runs played once for the suite.
#ifdef VELMOR_QUASIVEX_TEST

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "stage_scenario.h"

namespace minions_tests {

using namespace stage_scenario;
using probe_json::Probe;
using scenario_run::Steps;

const char* const kVariables =
    "\"id\", \"state\", \"speed\", \"direction\", \"x_new\", \"y_new\", \"was_outside_rect\", \"dir_inc\", "
    "\"life\", \"ship_shield\", \"can_be_damaged\", \"shoot_allowed\", \"damage_power\", \"message_type\"";

double Alarm(json_object* o, size_t n) {
    json_object* alarms = nullptr;
    if (!json_object_object_get_ex(o, "alarms", &alarms)) return NAN;
    return json_object_get_double(json_object_array_get_idx(alarms, n));
}
// The instance of `object` nearest x, or null.
json_object* Near(const Probe& p, const std::string& object, double x, double within = 8) {
    for (json_object* i : p.Instances(object)) {
        if (std::fabs(Num(i, "x") - x) <= within) return i;
    }
    return nullptr;
}
std::string List(const Steps& s) {
    const std::string json = s.Json();
    return json.substr(1, json.size() - 2);
}
std::string Create(const std::string& object, const std::string& name, const std::string& at = "") {
    if (!at.empty()) return "{\"object\": \"" + object + "\", \"at\": \"" + at + "\", \"name\": \"" + name + "\"}";
    return "{\"object\": \"" + object + "\", \"x\": 0, \"y\": 0, \"name\": \"" + name + "\"}";
}
void Place(Steps& s, int step, const std::string& self, double x, double y) {
    s.Set(step, self, "x", std::to_string(x)).Set(step, self, "y", std::to_string(y));
}

// The creatures' run. Appearance takes 39 steps (7 frames at 0.18), the step of the
// creation included: made at step 2, they are active from step 40.
constexpr int kMade = 2;
constexpr int kActive = kMade + 38;
constexpr int kPassShot = 10;                     // a shot through the appearing larva, flying up
constexpr int kBossBullet = 6;                    // boss 1's bullet over the appearing crystal-to-be, flying down
constexpr int kContactFrom = 3, kContactTo = 30;  // the ship sits on the appearing shell
constexpr int kBurst = 45;                        // both bats' and the crab's attack alarms set to 1
constexpr int kKill = 50;                         // a shot on the larva
constexpr int kKill2 = 51;                        // a second shot on it
constexpr int kBatHit = 53;                       // the second bat, mid-burst
constexpr int kFreeze = 60;                       // boss 1's bullet on the second shell
constexpr int kOnCrystal = 70;                    // a shot on the crystal
constexpr int kCrystalHurts = 80;
constexpr int kPlantOut = 150;  // the plant put just right of its rectangle, heading right
constexpr int kCreaturesEnd = 320;
constexpr double kBatA = 150, kBatB = 250;

// The rocks' run.
constexpr int kRockHits[] = {10, 12, 20, 30, 40};  // power-1 shots on the big rock
constexpr int kPassRock = 45;                      // a shot on the breaking rock
constexpr int kPower3[] = {10, 20};                // power-3 shots on the second big rock
constexpr int kFeature9 = 50, kContact = 60;
constexpr int kRadioIdle = kContact + 2;  // from here the radio is made idle before every step
// Rocks below the bottom limit (256): the released one (x 265) falling out, and from
// kBelow on a small rock at a side and below it, a big rock just above it and a small rock
// broken (at kBelow + 1) just above it.
constexpr int kBelow = 90;
struct Vanishing {
    const char* name;
    const char* object;
    double x, y;
    bool shot;
};
const Vanishing kVanishing[] = {
    {"q", "obj_minion_rock_small", 265, -16, false},
    {"z1", "obj_minion_rock_small", 290, 258, false},
    {"z2", "obj_minion_rock_big", 180, 250, false},
    {"z3", "obj_minion_rock_small", 165, 236, true},
};
constexpr int kRocksEnd = 130;

// The hidden ship's run.
constexpr int kHiddenAlarm = 60;
constexpr int kArmed = 50, kArmedHit = 52;  // a crab's alarm set to 5, a bat's to 8, then a shot on each
constexpr int kCrabAlarm = 5, kBatAlarm = 8;
constexpr int kArmedBatHit = kArmedHit + 2;  // apart from the crab's, so that each end is counted alone
constexpr int kHiddenEnd = 80;

// The run of kills and contacts. The ship (given 5 shield points) sits on an appearing
// larva, bat and crab until they are active; later, made hurtable again, on an exploding
// plant. The series: three creatures of each kind and five small rocks shot one after
// the other, so that each ends alone in its step, with the radio made idle before every
// step: a request shows as message type 4 in that step's probe.
constexpr int kShipOff = kActive + 2;             // the ship unhurtable and out of the way
constexpr int kPlantPlaced = 48, kPlantHit = 49;  // the contact plant put in place, then shot
constexpr int kOnPlant = 50;                      // the ship, hurtable, on the exploding plant
constexpr double kPlantX = 250, kPlantY = 100;
constexpr double kGroupX = 200, kGroupY = 100;  // the appearing larva, bat and crab
constexpr int kRocksMade = 70;
constexpr int kKillsEnd = 125;
const char* const kKillVariables = "\"id\", \"state\", \"ship_shield\", \"message_type\"";
const char* const kKinds[] = {"obj_minion_plant", "obj_minion_larvae", "obj_minion_shell", "obj_minion_bat",
                              "obj_minion_crab"};
struct Kill {
    std::string name;
    const char* object;
    double x, y;
    int shot;  // the step of its shot
};
std::vector<Kill> KillSeries() {
    std::vector<Kill> out;
    // The plants are active from their creation, the others from kActive: plants first,
    // then larvae before they dive far, then the rest, 3 steps apart (the contact plant's
    // hit at kPlantHit falls between them).
    int shot = 10, slot = 0;
    for (const char* kind : kKinds) {
        if (shot < kActive + 1 && kind != kKinds[0]) shot = kActive + 1;
        for (int k = 0; k < 3; ++k, ++slot) {
            out.push_back({std::string("k") + std::to_string(slot), kind, 130.0 + 28 * (slot % 6),
                           slot < 6    ? 30.0
                           : slot < 12 ? 165.0
                                       : 195.0,
                           shot});
            shot += 3;
        }
    }
    for (int k = 0; k < 5; ++k) {
        out.push_back({"r" + std::to_string(k), "obj_minion_rock_small", 130.0 + 28 * k, 30, kRocksMade + 2 + 3 * k});
    }
    return out;
}

class Minions : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::vector<std::future<void>> runs;
        runs.push_back(std::async(std::launch::async, [] { creatures_ = new StageRun(PlayCreatures()); }));
        runs.push_back(std::async(std::launch::async, [] { rocks_ = new StageRun(PlayRocks()); }));
        runs.push_back(std::async(std::launch::async, [] { hidden_ = new StageRun(PlayHidden()); }));
        runs.push_back(std::async(std::launch::async, [] { kills_ = new StageRun(PlayKills()); }));
        for (auto& r : runs) r.get();
    }
    static void TearDownTestSuite() {
        for (StageRun* run : {creatures_, rocks_, hidden_, kills_}) delete run;
    }

    static StageRun PlayCreatures() {
        Steps s;
        s.Raw(kMade, "\"create\": [" + Create("obj_minion_shell", "s") + ", " + Create("obj_minion_shell", "s2") +
                         ", " + Create("obj_minion_larvae", "l") + ", " + Create("obj_minion_plant", "p") + ", " +
                         Create("obj_minion_bat", "b") + ", " + Create("obj_minion_bat", "b2") + ", " +
                         Create("obj_minion_crab", "c") + "]");
        // The steered shell starts just below its rectangle (y up to 120).
        Place(s, kMade, "@s", 160, 130);
        Place(s, kMade, "@s2", 240, 100);
        Place(s, kMade, "@b", kBatA, 80);
        Place(s, kMade, "@b2", kBatB, 80);
        Place(s, kMade, "@c", 250, 140);
        s.Set(kMade, "obj_player", "can_be_damaged", "0");
        // The ship over the appearing shell, hurtable.
        Place(s, kContactFrom, "obj_player", 160, 130);
        s.Set(kContactFrom, "obj_player", "can_be_damaged", "1");
        Place(s, kContactTo, "obj_player", 200, 200);
        s.Set(kContactTo, "obj_player", "can_be_damaged", "0");
        s.Raw(kBossBullet, "\"create\": [" + Create("obj_bullet_boss_1_3", "bb", "@s2") + "]");
        s.Set(kBossBullet, "@bb", "direction", "270").Set(kBossBullet, "@bb", "speed", "3");
        s.Raw(kPassShot, "\"create\": [" + Create("obj_projectile_ship_1", "ps", "@l") + "]");
        s.Set(kPassShot, "@ps", "direction", "90").Set(kPassShot, "@ps", "speed", "3");
        for (const char* who : {"@b", "@b2", "@c"}) s.Set(kBurst, who, "alarm[0]", "1");
        s.Raw(kKill, "\"create\": [" + Create("obj_projectile_ship_1", "k1", "@l") + "]");
        s.Raw(kKill2, "\"create\": [" + Create("obj_projectile_ship_1", "k2", "@l") + "]");
        s.Raw(kBatHit, "\"create\": [" + Create("obj_projectile_ship_1", "k3", "@b2") + "]");
        s.Raw(kFreeze, "\"create\": [" + Create("obj_bullet_boss_1_3", "fb", "@s2") + "]");
        s.Set(kFreeze, "@fb", "direction", "90").Set(kFreeze, "@fb", "speed", "3");
        s.Raw(kOnCrystal, "\"create\": [" + Create("obj_projectile_ship_1", "k4", "@s2") + "]");
        Place(s, kCrystalHurts, "@s2", 200, 200);
        s.Set(kCrystalHurts, "obj_player", "can_be_damaged", "1");
        s.Set(kCrystalHurts + 1, "obj_player", "can_be_damaged", "0");
        Place(s, kPlantOut, "@p", 270, 90);
        s.Set(kPlantOut, "@p", "direction", "0");
        for (int i = kMade; i <= kCreaturesEnd; ++i) s.Probe(i);
        return Play("minions_creatures", 1, 1, kVariables, "\"stat_minions_destroyed\"", List(s), kCreaturesEnd,
                    "rm_game", "", "", "", "[]");
    }

    static StageRun PlayRocks() {
        Steps s;
        s.Raw(kMade, "\"create\": [" + Create("obj_minion_rock_big", "r") + ", " + Create("obj_minion_rock_big", "r2") +
                         ", " + Create("obj_minion_rock_small", "q") + "]");
        for (const char* who : {"@r", "@r2"}) s.Set(kMade, who, "speed", "0");
        Place(s, kMade, "@r", 200, 60);
        Place(s, kMade, "@r2", 140, 60);
        s.Set(kMade, "@q", "x", "265");
        s.Set(kMade, "obj_player", "can_be_damaged", "0");
        Place(s, kMade, "obj_player", 150, 200);
        // One "create" list per step.
        std::map<int, std::string> shots;
        for (int step : kRockHits)
            shots[step] += (shots[step].empty() ? "" : ", ") + Create("obj_projectile_ship_1", "h", "@r");
        for (int step : kPower3)
            shots[step] += (shots[step].empty() ? "" : ", ") + Create("obj_projectile_ship_3", "h3", "@r2");
        for (const auto& [step, list] : shots) s.Raw(step, "\"create\": [" + list + "]");
        // Made by "create", a shot has power 1 until given its own.
        for (int step : kPower3) s.Set(step, "@h3", "damage_power", "3");
        s.Raw(kPassRock, "\"create\": [" + Create("obj_projectile_ship_1", "pass", "@r") + "]");
        // Rocks dropped on the ship: unhurt with feature 9, then hurt without.
        s.Set(kFeature9, "obj_player", "ship_feature", "9").Set(kFeature9, "obj_player", "can_be_damaged", "1");
        s.Raw(kFeature9, "\"create\": [" + Create("obj_minion_rock_big", "f9") + "]");
        s.Set(kFeature9, "@f9", "speed", "0");
        Place(s, kFeature9, "@f9", 150, 200);
        s.Set(kContact, "obj_player", "ship_feature", "0");
        s.Raw(kContact, "\"create\": [" + Create("obj_minion_rock_big", "f0") + "]");
        s.Set(kContact, "@f0", "speed", "0");
        Place(s, kContact, "@f0", 150, 200);
        s.Set(kContact + 1, "obj_player", "can_be_damaged", "0");
        std::string below;
        for (const Vanishing& v : kVanishing) {
            if (std::string(v.name) == "q") continue;
            below += (below.empty() ? "" : ", ") + Create(v.object, v.name);
            Place(s, kBelow, std::string("@") + v.name, v.x, v.y);
        }
        s.Raw(kBelow, "\"create\": [" + below + "]");
        s.Raw(kBelow + 1, "\"create\": [" + Create("obj_projectile_ship_1", "zs", "@z3") + "]");
        for (int i = kRadioIdle; i <= kRocksEnd; ++i) IdleRadio(s, i);
        for (int i = kMade; i <= kRocksEnd; ++i) s.Probe(i);
        return Play("minions_rocks", 1, 1, kVariables, "\"stat_minions_destroyed\"", List(s), kRocksEnd, "rm_game", "",
                    "", "", "[]");
    }

    // The ship hidden: no attack is scheduled, yet an alarm set by hand still fires.
    static StageRun PlayHidden() {
        Steps s;
        s.Set(1, "obj_player", "visible", "0");
        s.Raw(kMade, "\"create\": [" + Create("obj_minion_plant", "p") + ", " + Create("obj_minion_crab", "c") + ", " +
                         Create("obj_minion_bat", "b") + ", " + Create("obj_minion_crab", "c2") + "]");
        Place(s, kMade, "@c", 250, 70);
        Place(s, kMade, "@c2", 140, 70);
        Place(s, kMade, "@b", 200, 110);
        s.Set(kMade, "obj_player", "can_be_damaged", "0");
        s.Raw(kMade + 1, "\"create\": [" + Create("obj_minion_bat", "b2") + "]");
        Place(s, kMade + 1, "@b2", 140, 110);
        s.Set(kArmed, "@c2", "alarm[0]", std::to_string(kCrabAlarm));
        s.Set(kArmed, "@b2", "alarm[0]", std::to_string(kBatAlarm));
        s.Raw(kArmedHit, "\"create\": [" + Create("obj_projectile_ship_1", "k", "@c2") + "]");
        s.Raw(kArmedBatHit, "\"create\": [" + Create("obj_projectile_ship_1", "kb", "@b2") + "]");
        s.Set(kHiddenAlarm, "@c", "alarm[0]", "1");
        for (int i = kMade; i <= kHiddenEnd; ++i) s.Probe(i);
        return Play("minions_hidden", 1, 1, kVariables, "\"stat_minions_destroyed\"", List(s), kHiddenEnd, "rm_game",
                    "", "", "", "[]");
    }

    static StageRun PlayKills() {
        Steps s;
        std::string made = Create("obj_minion_larvae", "cl") + ", " + Create("obj_minion_bat", "cb") + ", " +
                           Create("obj_minion_crab", "cc") + ", " + Create("obj_minion_plant", "cp");
        for (const char* who : {"@cl", "@cb", "@cc"}) Place(s, kMade, who, kGroupX, kGroupY);
        Place(s, kMade, "@cp", kPlantX, kPlantY);
        std::map<int, std::string> shots;
        for (const Kill& k : KillSeries()) {
            const std::string self = "@" + k.name;
            if (k.object == std::string("obj_minion_rock_small")) {
                shots[kRocksMade] += (shots[kRocksMade].empty() ? "" : ", ") + Create(k.object, k.name);
                Place(s, kRocksMade, self, k.x, k.y);
                s.Set(kRocksMade, self, "speed", "0");
            } else {
                made += ", " + Create(k.object, k.name);
                Place(s, kMade, self, k.x, k.y);
            }
            shots[k.shot] += (shots[k.shot].empty() ? "" : ", ") + Create("obj_projectile_ship_1", "s" + k.name, self);
        }
        shots[kPlantHit] += (shots[kPlantHit].empty() ? "" : ", ") + Create("obj_projectile_ship_1", "sp", "@cp");
        s.Raw(kMade, "\"create\": [" + made + "]");
        for (const auto& [step, list] : shots) s.Raw(step, "\"create\": [" + list + "]");
        Place(s, kMade, "obj_player", kGroupX, kGroupY);
        s.Set(kMade, "obj_player", "ship_shield", "5").Set(kMade, "obj_player", "can_be_damaged", "1");
        s.Set(kShipOff, "obj_player", "can_be_damaged", "0");
        Place(s, kShipOff, "obj_player", 260, 215);
        Place(s, kPlantPlaced, "@cp", kPlantX, kPlantY);
        s.Set(kOnPlant, "obj_player", "state", "1").Set(kOnPlant, "obj_player", "can_be_damaged", "1");
        Place(s, kOnPlant, "obj_player", kPlantX, kPlantY);
        s.Set(kOnPlant + 1, "obj_player", "can_be_damaged", "0");
        Place(s, kOnPlant + 1, "obj_player", 260, 215);
        for (int i = kMade + 1; i <= kKillsEnd; ++i) IdleRadio(s, i);
        for (int i = kMade; i <= kKillsEnd; ++i) s.Probe(i);
        return Play("minions_kills", 1, 1, kKillVariables, "\"stat_minions_destroyed\"", List(s), kKillsEnd, "rm_game",
                    "", "", "", "[]");
    }

    // The radio idle before `step`, so that an unforced request in it is taken.
    static void IdleRadio(Steps& s, int step) {
        s.Set(step, "obj_controller_radio", "state", "0")
            .Set(step, "obj_controller_radio", "active", "0")
            .Set(step, "obj_controller_radio", "message_type", "0");
    }

    static StageRun* creatures_;
    static StageRun* rocks_;
    static StageRun* hidden_;
    static StageRun* kills_;
};
StageRun* Minions::creatures_ = nullptr;
StageRun* Minions::rocks_ = nullptr;
StageRun* Minions::hidden_ = nullptr;
StageRun* Minions::kills_ = nullptr;

TEST_F(Minions, AppearHarmlessThenMoveAndDive) {
    const StageRun& r = *creatures_;
    ASSERT_EQ(r.run.status, 0) << r.run.Log();
    // The shot through the appearing larva lives on; the appearing shell under the ship
    // costs nothing.
    EXPECT_EQ(r.At(kPassShot + 1).Instances("obj_projectile_ship_1").size(), 1u);
    EXPECT_EQ(r.At(kPassShot + 1).Number("obj_minion_larvae", "state"), 3);
    const double shield = r.At(kContactFrom).Number("obj_player", "ship_shield");
    for (int i = kContactFrom; i < kContactTo; ++i) {
        EXPECT_EQ(r.At(i).Number("obj_player", "ship_shield"), shield) << "step " << i;
        EXPECT_EQ(Num(r.At(i).Instances("obj_minion_shell")[0], "state"), 3) << "step " << i;
    }
    // Active after 39 steps, each at its speed; the larva dives 0.02 faster a step.
    EXPECT_EQ(r.At(kActive - 1).Number("obj_minion_crab", "state"), 3);
    EXPECT_EQ(r.At(kActive).Number("obj_minion_crab", "state"), 1);
    EXPECT_NEAR(r.At(kActive).Number("obj_minion_crab", "speed"), 0.4, 1e-6);
    EXPECT_NEAR(Num(r.At(kActive).Instances("obj_minion_shell")[0], "speed"), 0.5, 1e-6);
    EXPECT_NEAR(Num(Near(r.At(kActive), "obj_minion_bat", kBatA), "speed"), 0.3, 1e-6);
    for (int i = kActive + 1; i < kKill; ++i) {
        EXPECT_NEAR(r.At(i).Number("obj_minion_larvae", "speed") - r.At(i - 1).Number("obj_minion_larvae", "speed"),
                    0.02, 1e-5)
            << "step " << i;
        EXPECT_EQ(r.At(i).Number("obj_minion_larvae", "direction"), 270);
    }
}

TEST_F(Minions, OneHitExplodesAndCountsOnce) {
    const StageRun& r = *creatures_;
    ASSERT_EQ(r.run.status, 0) << r.run.Log();
    EXPECT_EQ(r.At(kKill).Number("obj_minion_larvae", "state"), 2);
    EXPECT_EQ(r.At(kKill).Number("obj_minion_larvae", "speed"), 0);
    EXPECT_EQ(r.At(kKill).Instances("obj_afx_minion_explosion").size(), 1u);
    // The second shot passes the exploding larva.
    EXPECT_EQ(r.At(kKill2).Instances("obj_projectile_ship_1").size(), 1u);
    // The count: +1 exactly when the larva is gone, 12 steps after the hit.
    const double before = r.At(kKill).Global("stat_minions_destroyed");
    int gone = 0;
    for (int i = kKill; i <= kKill + 20; ++i) {
        const bool there = !r.At(i).Instances("obj_minion_larvae").empty();
        if (!there && gone == 0) gone = i;
    }
    EXPECT_EQ(gone, kKill + 12);
    EXPECT_EQ(r.At(gone - 1).Global("stat_minions_destroyed"), before);
    EXPECT_EQ(r.At(gone).Global("stat_minions_destroyed"), before + 1);
}

TEST_F(Minions, BossBulletFreezesAnActiveShellIntoAnUnbreakableCrystal) {
    const StageRun& r = *creatures_;
    ASSERT_EQ(r.run.status, 0) << r.run.Log();
    json_object* early = Near(r.At(kBossBullet), "obj_minion_shell", 240, 12);
    ASSERT_NE(early, nullptr);
    EXPECT_EQ(Num(early, "state"), 3);  // appearing: unchanged
    EXPECT_EQ(r.At(kBossBullet + 1).Instances("obj_bullet_boss_1_3").size(), 1u);
    json_object* crystal = Near(r.At(kFreeze), "obj_minion_shell", 240, 12);
    ASSERT_NE(crystal, nullptr);
    EXPECT_EQ(Num(crystal, "state"), 4);
    EXPECT_EQ(Num(crystal, "direction"), 270);
    EXPECT_NEAR(Num(crystal, "speed"), 0.5, 1e-6);
    EXPECT_EQ(r.At(kFreeze).Instances("obj_afx_minion_freeze").size(), 1u);
    EXPECT_EQ(r.At(kFreeze + 1).Instances("obj_bullet_boss_1_3").size(), 1u);  // flies on
    // A shot on the crystal is spent with its impact; the crystal stays.
    EXPECT_EQ(Near(r.At(kOnCrystal), "obj_projectile_ship_1", 230, 12), nullptr);
    EXPECT_NE(Near(r.At(kOnCrystal), "obj_afx_projectile_impact", 230, 12), nullptr);
    EXPECT_EQ(Num(Near(r.At(kOnCrystal), "obj_minion_shell", 240, 12), "state"), 4);
    // Still hurting the ship.
    EXPECT_EQ(r.At(kCrystalHurts).Number("obj_player", "ship_shield"),
              r.At(kCrystalHurts - 1).Number("obj_player", "ship_shield") - 1);
}

TEST_F(Minions, ShellLeavingItsRectangleTurnsFastAndKeepsTheTargetBackInside) {
    const StageRun& r = *creatures_;
    ASSERT_EQ(r.run.status, 0) << r.run.Log();
    auto shell = [&](int step) { return Near(r.At(step), "obj_minion_shell", 160, 60); };
    // First active step: outside, a new target and 2 degrees a step.
    json_object* first = shell(kActive + 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Num(first, "was_outside_rect"), 1);
    EXPECT_EQ(Num(first, "dir_inc"), 2);
    const double tx = Num(first, "x_new"), ty = Num(first, "y_new");
    EXPECT_GE(tx, 136);
    EXPECT_LE(tx, 264);
    EXPECT_GE(ty, 64);
    EXPECT_LE(ty, 120);
    int back = 0;
    for (int i = kActive + 2; i <= kCreaturesEnd && back == 0; ++i) {
        json_object* s = shell(i);
        ASSERT_NE(s, nullptr);
        if (Num(s, "was_outside_rect") == 0) back = i;
        EXPECT_EQ(Num(s, "x_new"), tx);
        EXPECT_EQ(Num(s, "y_new"), ty);
    }
    ASSERT_NE(back, 0);
    EXPECT_EQ(Num(shell(back), "dir_inc"), 0.5);
}

TEST_F(Minions, PlantEntersFromAboveThenDrawsANewTarget) {
    const StageRun& r = *creatures_;
    ASSERT_EQ(r.run.status, 0) << r.run.Log();
    const Probe& made = r.At(kMade);
    EXPECT_EQ(made.Number("obj_minion_plant", "state"), 1);
    EXPECT_NEAR(made.Number("obj_minion_plant", "speed"), 0.4, 1e-6);
    const double tx = made.Number("obj_minion_plant", "x_new"), ty = made.Number("obj_minion_plant", "y_new");
    int entered = 0;
    for (int i = kMade + 1; i <= kCreaturesEnd && entered == 0; ++i) {
        if (r.At(i).Number("obj_minion_plant", "was_outside_rect") == 0) {
            entered = i;
        } else {
            EXPECT_EQ(r.At(i).Number("obj_minion_plant", "x_new"), tx) << "step " << i;
            EXPECT_EQ(r.At(i).Number("obj_minion_plant", "y_new"), ty) << "step " << i;
            EXPECT_EQ(r.At(i).Number("obj_minion_plant", "dir_inc"), 0.5) << "step " << i;
        }
    }
    ASSERT_NE(entered, 0);
    EXPECT_NE(r.At(entered).Number("obj_minion_plant", "x_new"), tx);
    // Its shot: scheduled 2-3 s ahead, then two animations (34 steps), then one aimed
    // bullet at 1.8.
    const double alarm = Alarm(made.Instances("obj_minion_plant")[0], 0);
    EXPECT_GE(alarm, 119);
    EXPECT_LE(alarm, 180);
    int shot = 0;
    for (int i = kMade; i <= kCreaturesEnd && shot == 0; ++i) {
        if (!r.At(i).Instances("obj_bullet_minion_plant").empty()) shot = i;
    }
    ASSERT_NE(shot, 0);
    EXPECT_EQ(r.At(shot).Instances("obj_bullet_minion_plant").size(), 1u);
    EXPECT_NEAR(r.At(shot).Number("obj_bullet_minion_plant", "speed"), 1.8, 1e-6);
    EXPECT_GE(shot, kMade + alarm + 34 - 2);
    EXPECT_LE(shot, kMade + alarm + 34 + 2);
}

TEST_F(Minions, BatBurstsAndCrabShoots) {
    const StageRun& r = *creatures_;
    ASSERT_EQ(r.run.status, 0) << r.run.Log();
    // Its alarm set to 1 before kBurst, the bat stops in that step and fires five
    // bullets straight down from kBurst + 2, 3 steps apart.
    EXPECT_EQ(Num(Near(r.At(kBurst), "obj_minion_bat", kBatA), "speed"), 0);
    auto bullets = [&](int step, double x) {
        int n = 0;
        for (json_object* b : r.At(step).Instances("obj_bullet_boss_4_3")) {
            if (std::fabs(Num(b, "x") - x) < 10) {
                ++n;
                EXPECT_EQ(Num(b, "direction"), 270);
                EXPECT_NEAR(Num(b, "speed"), 2, 1e-6);
            }
        }
        return n;
    };
    for (int k = 1; k <= 5; ++k) {
        EXPECT_EQ(bullets(kBurst + 3 * k - 2, kBatA), k - 1) << "bullet " << k;
        EXPECT_EQ(bullets(kBurst + 3 * k - 1, kBatA), k) << "bullet " << k;
    }
    EXPECT_NEAR(Num(Near(r.At(kBurst + 16), "obj_minion_bat", kBatA), "speed"), 0.3, 1e-6);
    // The other bat, hit mid-burst, fires no more from the step it explodes.
    int hit = 0;
    for (int i = kBatHit; i <= kBurst + 20 && hit == 0; ++i) {
        json_object* b = Near(r.At(i), "obj_minion_bat", kBatB);
        if (b != nullptr && Num(b, "state") == 2) hit = i;
    }
    ASSERT_NE(hit, 0);
    EXPECT_GE(bullets(hit, kBatB), 1);
    EXPECT_LT(bullets(hit, kBatB), 5);
    EXPECT_EQ(bullets(kBurst + 20, kBatB), bullets(hit, kBatB));
    // The crab: one bullet at 270, speed 2; the next allowed after its shoot animation.
    EXPECT_EQ(r.At(kBurst + 1).Instances("obj_bullet_minion_crab").size(), 1u);
    EXPECT_EQ(r.At(kBurst + 1).Number("obj_bullet_minion_crab", "direction"), 270);
    const double next = Alarm(r.At(kBurst + 20).Instances("obj_minion_crab")[0], 0);
    EXPECT_GE(next, 100);
    EXPECT_LE(next, 180);
}

TEST_F(Minions, HiddenShipGetsNoNewAttackButARunningAlarmFires) {
    const StageRun& r = *hidden_;
    ASSERT_EQ(r.run.status, 0) << r.run.Log();
    for (int i = kActive + 1; i < kHiddenAlarm; ++i) {
        for (const char* o : {"obj_minion_plant", "obj_minion_crab", "obj_minion_bat"}) {
            for (json_object* m : r.At(i).Instances(o)) {
                if (Num(m, "x") > 130 && Num(m, "x") < 150 && i >= kArmed) continue;  // the armed crab
                EXPECT_EQ(Alarm(m, 0), -1) << o << " step " << i;
            }
        }
    }
    // The crab hit while its alarm runs explodes and never shoots.
    EXPECT_EQ(Num(Near(r.At(kArmedHit + 1), "obj_minion_crab", 140, 10), "state"), 2);
    for (int i = kArmed; i <= kHiddenEnd; ++i) {
        EXPECT_EQ(Near(r.At(i), "obj_bullet_minion_crab", 140, 12), nullptr) << "step " << i;
    }
    EXPECT_TRUE(r.At(kHiddenAlarm - 1).Instances("obj_bullet_minion_crab").empty());
    EXPECT_EQ(r.At(kHiddenAlarm).Instances("obj_bullet_minion_crab").size(), 1u);
}

TEST_F(Minions, BigRockFlashesAndBreaksIntoTwoFragments) {
    const StageRun& r = *rocks_;
    ASSERT_EQ(r.run.status, 0) << r.run.Log();
    auto rock = [&](int step) { return Near(r.At(step), "obj_minion_rock_big", 200, 1); };
    // Every hit spends its shot; the first four flash for 6 steps, restarted by a hit.
    for (size_t k = 0; k < 5; ++k) {
        const int step = kRockHits[k];
        EXPECT_EQ(Num(rock(step), "life"), 4.0 - k) << "hit " << k;
        EXPECT_EQ(Near(r.At(step), "obj_projectile_ship_1", 200, 2), nullptr) << "hit " << k;
    }
    EXPECT_EQ(Probe::Text(rock(kRockHits[1] + 5), "sprite"), "spr_minion_rock_big_hit");
    EXPECT_EQ(Probe::Text(rock(kRockHits[1] + 6), "sprite"), "spr_minion_rock_big_idle");
    EXPECT_EQ(Probe::Text(rock(kRockHits[2] + 5), "sprite"), "spr_minion_rock_big_hit");
    EXPECT_EQ(Probe::Text(rock(kRockHits[2] + 6), "sprite"), "spr_minion_rock_big_idle");
    // The fifth breaks it into two small rocks at its position, at 240 and 300.
    const int brk = kRockHits[4];
    EXPECT_EQ(Num(rock(brk), "state"), 2);
    std::vector<double> dirs;
    for (json_object* f : r.At(brk).Instances("obj_minion_rock_small")) {
        if (std::fabs(Num(f, "x") - 200) < 0.01 && std::fabs(Num(f, "y") - 60) < 0.01)
            dirs.push_back(Num(f, "direction"));
    }
    ASSERT_EQ(dirs.size(), 2u);
    EXPECT_EQ(dirs[0], 240);
    EXPECT_EQ(dirs[1], 300);
    // A shot on the breaking rock passes.
    EXPECT_NE(Near(r.At(kPassRock), "obj_projectile_ship_1", 200, 2), nullptr);
    // Each fragment breaks at the side it flies to, turning straight down.
    for (double side : {120.0, 280.0}) {
        int broke = 0;
        for (int i = brk + 1; i <= kRocksEnd && broke == 0; ++i) {
            json_object* f = Near(r.At(i), "obj_minion_rock_small", side, 6);
            if (f != nullptr && Num(f, "state") == 2) {
                broke = i;
                EXPECT_EQ(Num(f, "direction"), 270);
                EXPECT_TRUE(side < 200 ? Num(f, "x") <= 120 : Num(f, "x") >= 280);
            }
        }
        EXPECT_NE(broke, 0) << "side " << side;
    }
    // Power 3 breaks the second rock at its second hit.
    EXPECT_EQ(Num(Near(r.At(kPower3[0]), "obj_minion_rock_big", 140, 1), "life"), 2);
    EXPECT_EQ(Num(Near(r.At(kPower3[1]), "obj_minion_rock_big", 140, 1), "state"), 2);
}

TEST_F(Minions, RocksOnTheShipFallingRocksAndNoStatistics) {
    const StageRun& r = *rocks_;
    ASSERT_EQ(r.run.status, 0) << r.run.Log();
    const double shield = r.At(kFeature9 - 1).Number("obj_player", "ship_shield");
    // Feature 9: broken, the ship unhurt; no fragments.
    EXPECT_EQ(Num(Near(r.At(kFeature9), "obj_minion_rock_big", 150, 1), "state"), 2);
    EXPECT_EQ(r.At(kFeature9).Number("obj_player", "ship_shield"), shield);
    EXPECT_EQ(Near(r.At(kFeature9), "obj_minion_rock_small", 150, 2), nullptr);
    // Without it: broken whole, one shield point.
    EXPECT_EQ(Num(Near(r.At(kContact), "obj_minion_rock_big", 150, 1), "state"), 2);
    EXPECT_EQ(r.At(kContact).Number("obj_player", "ship_shield"), shield - 1);
    EXPECT_EQ(Near(r.At(kContact), "obj_minion_rock_small", 150, 2), nullptr);
    // The released small rock falls straight and vanishes below 256, unbroken.
    int gone = 0;
    for (int i = kMade; i <= kRocksEnd && gone == 0; ++i) {
        json_object* q = Near(r.At(i), "obj_minion_rock_small", 265, 0.01);
        if (q == nullptr) {
            gone = i;
            break;
        }
        EXPECT_EQ(Num(q, "state"), 1);
        EXPECT_EQ(Num(q, "direction"), 270);
        EXPECT_LE(Num(q, "y"), 256 + 4 + 1e-3);
    }
    EXPECT_NE(gone, 0);
    for (int i = kMade; i <= kRocksEnd; ++i) EXPECT_EQ(r.At(i).Global("stat_minions_destroyed"), 0) << i;
}

// Appearing, a larva, a bat and a crab under the ship cost it nothing; from the step they
// are active they hurt it. The plant hurts it even while it explodes.
TEST_F(Minions, AppearingMinionsAreHarmlessButThePlantAlwaysHurts) {
    const StageRun& r = *kills_;
    ASSERT_EQ(r.run.status, 0) << r.run.Log();
    auto shield = [&](int step) { return r.At(step).Number("obj_player", "ship_shield"); };
    const double full = shield(kMade);
    EXPECT_EQ(full, 5);
    for (const char* o : {"obj_minion_larvae", "obj_minion_bat", "obj_minion_crab"}) {
        json_object* m = Near(r.At(kActive - 1), o, kGroupX, 0.5);
        ASSERT_NE(m, nullptr) << o;
        EXPECT_NEAR(Num(m, "y"), kGroupY, 0.5) << o;
        EXPECT_EQ(Num(m, "state"), 3) << o;
    }
    for (int i = kMade; i < kActive; ++i) {
        EXPECT_EQ(shield(i), full) << "step " << i;
        EXPECT_EQ(r.At(i).Number("obj_player", "state"), 1) << "step " << i;
    }
    EXPECT_EQ(shield(kActive), full - 1);
    json_object* plant = Near(r.At(kOnPlant), "obj_minion_plant", kPlantX, 2);
    ASSERT_NE(plant, nullptr);
    EXPECT_EQ(Num(plant, "state"), 2);
    EXPECT_EQ(shield(kOnPlant - 1), full - 1);
    EXPECT_EQ(shield(kOnPlant), full - 2);
}

// Over a seeded series of kills, each ending alone in its step, the radio's line about a
// destroyed enemy is asked for some and not all, only in the step a minion ends, never
// twice for one; each creature counts once, a rock not at all.
TEST_F(Minions, RadioLineForSomeKillsNeverTwiceForOne) {
    const StageRun& r = *kills_;
    ASSERT_EQ(r.run.status, 0) << r.run.Log();
    auto minions = [&](int step) {
        std::map<double, std::string> out;
        for (json_object* i : r.At(step).Instances()) {
            const std::string o = Probe::Text(i, "object");
            if (o.rfind("obj_minion_", 0) == 0) out[Num(i, "id")] = o;
        }
        return out;
    };
    int kills = 0, asked = 0;
    for (int step = kMade + 1; step <= kKillsEnd; ++step) {
        const auto before = minions(step - 1), now = minions(step);
        int gone = 0, creatures = 0;
        for (const auto& [id, object] : before) {
            if (now.count(id) != 0) continue;
            ++gone;
            if (object != "obj_minion_rock_small") ++creatures;
        }
        EXPECT_LE(gone, 1) << "step " << step;
        EXPECT_EQ(r.At(step).Global("stat_minions_destroyed") - r.At(step - 1).Global("stat_minions_destroyed"),
                  creatures)
            << "step " << step;
        if (r.At(step).Number("obj_controller_radio", "message_type") == 4) {
            ++asked;
            EXPECT_EQ(gone, 1) << "step " << step;
        }
        kills += gone;
    }
    EXPECT_EQ(kills, static_cast<int>(KillSeries().size()) + 1);  // and the contact plant
    EXPECT_GT(asked, 0);
    EXPECT_LT(asked, kills);
}

// A plant pushed out of its rectangle draws a new target and turns at 2; it keeps that
// target until it is back in, where it draws another and turns at 0.5 again.
TEST_F(Minions, PlantDrawsANewTargetEachTimeItComesBackIn) {
    const StageRun& r = *creatures_;
    ASSERT_EQ(r.run.status, 0) << r.run.Log();
    auto plant = [&](int step) {
        const auto found = r.At(step).Instances("obj_minion_plant");
        return found.empty() ? nullptr : found[0];
    };
    ASSERT_NE(plant(kPlantOut - 1), nullptr);
    EXPECT_EQ(Num(plant(kPlantOut - 1), "was_outside_rect"), 0);
    json_object* out = plant(kPlantOut);
    EXPECT_EQ(Num(out, "was_outside_rect"), 1);
    EXPECT_EQ(Num(out, "dir_inc"), 2);
    const double tx = Num(out, "x_new"), ty = Num(out, "y_new");
    EXPECT_NE(tx, Num(plant(kPlantOut - 1), "x_new"));
    int back = 0;
    for (int i = kPlantOut + 1; i <= kCreaturesEnd && back == 0; ++i) {
        json_object* p = plant(i);
        ASSERT_NE(p, nullptr);
        if (Num(p, "was_outside_rect") == 0) {
            back = i;
        } else {
            EXPECT_EQ(Num(p, "x_new"), tx) << "step " << i;
            EXPECT_EQ(Num(p, "y_new"), ty) << "step " << i;
            EXPECT_EQ(Num(p, "dir_inc"), 2) << "step " << i;
        }
    }
    ASSERT_NE(back, 0);
    json_object* in = plant(back);
    EXPECT_EQ(Num(in, "dir_inc"), 0.5);
    EXPECT_NE(Num(in, "x_new"), tx);
    EXPECT_NE(Num(in, "y_new"), ty);
    EXPECT_GE(Num(in, "x_new"), 136);
    EXPECT_LE(Num(in, "x_new"), 264);
    EXPECT_GE(Num(in, "y_new"), 16);
    EXPECT_LE(Num(in, "y_new"), 120);
}

// A crab or a bat shot while its attack alarm runs explodes before the alarm ends, never
// shoots, keeps its hit sprite, and is gone and counted when that animation ends.
TEST_F(Minions, HitWhileItsAttackAlarmRunsItNeverShoots) {
    const StageRun& r = *hidden_;
    ASSERT_EQ(r.run.status, 0) << r.run.Log();
    struct Row {
        const char* object;
        const char* hitSprite;
        const char* bullet;
        int alarm;
        int shot;
    };
    const Row rows[] = {
        {"obj_minion_crab", "spr_minion_crab_hit", "obj_bullet_minion_crab", kCrabAlarm, kArmedHit},
        {"obj_minion_bat", "spr_minion_bat_hit", "obj_bullet_boss_4_3", kBatAlarm, kArmedBatHit},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.object);
        int hit = 0, gone = 0;
        for (int i = row.shot; i <= kHiddenEnd && gone == 0; ++i) {
            json_object* m = Near(r.At(i), row.object, 140, 12);
            if (m == nullptr) {
                gone = i;
            } else if (hit == 0 && Num(m, "state") == 2) {
                hit = i;
            }
            if (hit != 0 && m != nullptr) {
                EXPECT_EQ(Probe::Text(m, "sprite"), row.hitSprite) << "step " << i;
            }
        }
        ASSERT_NE(hit, 0);
        EXPECT_LT(hit, kArmed + row.alarm);
        EXPECT_EQ(gone, hit + 12);
        EXPECT_EQ(r.At(gone).Global("stat_minions_destroyed"), r.At(gone - 1).Global("stat_minions_destroyed") + 1);
        for (int i = kArmed; i <= kHiddenEnd; ++i) {
            EXPECT_EQ(Near(r.At(i), row.bullet, 140, 12), nullptr) << "step " << i;
        }
    }
}

// A rock below the bottom limit (256) is removed with no sound, no radio line and no
// effect: one falling out, one at a side (the bottom is tested first), a big one, and a
// broken one before its break has played. Any rock explosion heard in that step is
// another rock's break.
TEST_F(Minions, RocksBelowTheBottomVanishSilently) {
    const StageRun& r = *rocks_;
    ASSERT_EQ(r.run.status, 0) << r.run.Log();
    auto breaks = [&](int step) {
        int n = 0;
        for (json_object* i : r.At(step).Instances()) {
            if (Probe::Text(i, "object").rfind("obj_minion_rock", 0) != 0 || Num(i, "state") != 2) continue;
            for (json_object* b : r.At(step - 1).Instances(Probe::Text(i, "object"))) {
                if (Num(b, "id") == Num(i, "id") && Num(b, "state") == 1) ++n;
            }
        }
        return n;
    };
    auto explosionsStarted = [&](int step) {
        int n = 0;
        for (json_object* v : r.At(step).Voices()) {
            const std::string sound = Probe::Text(v, "sound");
            if ((sound == "snd_sfx_rock_small_explosion" || sound == "snd_sfx_rock_big_explosion") &&
                Num(v, "position") == 0)
                ++n;
        }
        return n;
    };
    auto newEffects = [&](int step) {
        std::vector<double> old;
        for (json_object* i : r.At(step - 1).Instances()) old.push_back(Num(i, "id"));
        int n = 0;
        for (json_object* i : r.At(step).Instances()) {
            if (Probe::Text(i, "object").rfind("obj_afx_", 0) == 0 &&
                std::find(old.begin(), old.end(), Num(i, "id")) == old.end())
                ++n;
        }
        return n;
    };
    for (const Vanishing& v : kVanishing) {
        SCOPED_TRACE(v.name);
        const int from = std::string(v.name) == "q" ? kMade : kBelow;
        int gone = 0;
        for (int i = from; i <= kRocksEnd && gone == 0; ++i) {
            if (Near(r.At(i), v.object, v.x, 0.01) == nullptr) gone = i;
        }
        ASSERT_NE(gone, 0);
        if (gone == from) {
            EXPECT_GT(v.y, 256);  // removed in its first step
        } else {
            json_object* last = Near(r.At(gone - 1), v.object, v.x, 0.01);
            EXPECT_GT(Num(last, "y"), 256);
            EXPECT_EQ(Num(last, "state"), v.shot ? 2 : 1);
        }
        EXPECT_EQ(explosionsStarted(gone), breaks(gone)) << "step " << gone;
        EXPECT_NE(r.At(gone).Number("obj_controller_radio", "message_type"), 4);
        EXPECT_EQ(newEffects(gone), 0);
    }
}
}  // namespace minions_tests

#endif  // VELMOR_QUASIVEX_TEST
