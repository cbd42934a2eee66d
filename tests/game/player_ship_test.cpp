// The player ship on quasivex_test: movement and banking from the keys, the stick and
// the directional pad, the key schemes and the fire input, the shots it makes (power,
// distance bonus, feature 5's diagonals, the held repeat), a hit, the blinking and the
// destruction with the pilot's lines and the "MISSION FAILED" banner, the survival
// ship, the flight off the top, the emerald release, the end of the blinking that
// never revives a destroyed, locked or final-scene ship, and the one-shot effects.
// Scenarios start in rm_game (rm_survival) with a stage, a ship and a seeded save.
#ifdef VELMOR_QUASIVEX_TEST

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <future>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game_assets.h"
#include "stage_scenario.h"

namespace player_ship_tests {

using namespace stage_scenario;

// Fresh ships: ship 5 has shield 2, power 2 and mobility 3 (1.6 pixels and 0.2 frames a
// step); ship 1 has shield 1 and mobility 1.
constexpr int kShipM3 = 5;
constexpr int kShipOneShield = 1;

const char* const kShipVariables =
    "\"state\", \"can_be_damaged\", \"image_alpha\", \"ship_shield\", \"ship_power\", \"ship_speed\", "
    "\"damage_locked\", \"key_shoot\", \"is_auto_shooting\", \"speed\", \"message_type\", \"script\", "
    "\"label_text\", \"label_script\", \"vspeed\", \"image_speed\"";
const char* const kStats = "\"stat_hits_taken\", \"stat_total_deaths\"";

std::string Keys(const char* member, std::initializer_list<const char*> keys) {
    std::string out = std::string("\"") + member + "\": [";
    bool first = true;
    for (const char* k : keys) {
        out += std::string(first ? "" : ", ") + "\"" + k + "\"";
        first = false;
    }
    return out + "]";
}

// A scenario's steps by number: members gathered per step, probes where asked. A key
// is held by pressing it again in every step of the hold (a run's window never has the
// keyboard focus, so a key counts in the step it goes down).
class Plan {
public:
    Plan& Add(int step, const std::string& member) {
        at_[step].push_back(member);
        return *this;
    }
    Plan& Hold(int from, int to, std::initializer_list<const char*> keys) {
        for (int step = from; step < to; ++step) Add(step, Keys("keys_down", keys));
        return Add(to, Keys("keys_up", keys));
    }
    Plan& Probe(int from, int to) {
        for (int step = from; step <= to; ++step) probes_.insert(step);
        return *this;
    }
    std::string Json() const {
        std::set<int> steps = probes_;
        for (const auto& [step, members] : at_) steps.insert(step);
        std::string out;
        for (int step : steps) {
            std::string members;
            const auto found = at_.find(step);
            if (found != at_.end()) {
                for (const std::string& m : found->second) members += (members.empty() ? "" : ", ") + m;
            }
            out += (out.empty() ? "" : ",") + Step(step, members, probes_.count(step) > 0);
        }
        return out;
    }

private:
    std::map<int, std::vector<std::string>> at_;
    std::set<int> probes_;
};

// A save with ship 5 as fresh data has it (shield 2, power 2, mobility 3, feature 4);
// every other ship reads 1, 1, 1 and no feature.
const char* const kShipSave =
    "[{\"name\": \"qra.sci\", \"ini\": \"[SHIP5]\\r\\ndefense=\\\"2.000000\\\"\\r\\nattack=\\\"2.000000\\\"\\r\\n"
    "mobility=\\\"3.000000\\\"\\r\\nfeature=\\\"4.000000\\\"\\r\\n\"}]";

StageRun PlayShip(const std::string& tag, int stage, int ship, const std::string& variables, const std::string& globals,
                  const std::string& steps, int end, const std::string& room = "rm_game",
                  const std::string& startGlobals = "") {
    return Play(tag, stage, ship, variables, globals, steps, end, room, "", startGlobals, "", kShipSave);
}

double Ship(const StageRun& s, int step, const char* field) { return s.At(step).Number("obj_player", field); }

// Runs the scenarios at once (each its own quasivex_test process).
std::vector<StageRun> RunAll(const std::vector<std::function<StageRun()>>& runs) {
    std::vector<std::future<StageRun>> futures;
    for (const auto& run : runs) futures.push_back(std::async(std::launch::async, run));
    std::vector<StageRun> out;
    for (auto& f : futures) out.push_back(f.get());
    return out;
}

// ---- Movement --------------------------------------------------------------------

// Mobility 3: right held 20 steps moves 32 pixels; the frame rises past 4 and holds,
// and once released falls back to exactly 2; left and right together do not move and
// stay level; right and down move 1.6 on both axes in one step.
TEST(PlayerShip, KeysMoveAndBankTheShip) {
    const std::string steps = Plan()
                                  .Hold(10, 30, {"right"})
                                  .Hold(50, 60, {"left", "right"})
                                  .Hold(70, 71, {"right", "down"})
                                  .Probe(9, 71)
                                  .Json();
    const StageRun s = PlayShip("player_keys", 1, kShipM3, kShipVariables, "", steps, 71);
    ASSERT_EQ(s.run.status, 0) << s.run.Log();
    ASSERT_TRUE(s.At(9).Valid()) << s.run.Log();
    EXPECT_EQ(Ship(s, 9, "x"), 200);
    EXPECT_EQ(Ship(s, 9, "y"), 192);
    EXPECT_NEAR(Ship(s, 9, "ship_speed"), 1.6, 1e-3);
    EXPECT_NEAR(Ship(s, 29, "x"), 232, 1e-3);  // steps 10-29 held
    // The frame rises by 0.2 a step until it has passed 4, then holds.
    EXPECT_NEAR(Ship(s, 11, "image_index"), 2.2, 1e-6);
    EXPECT_GT(Ship(s, 22, "image_index"), 4);
    EXPECT_LT(Ship(s, 22, "image_index"), 5);
    EXPECT_EQ(Ship(s, 29, "image_index"), Ship(s, 22, "image_index"));
    // Released: it falls, then snaps to level and stops.
    EXPECT_LT(Ship(s, 33, "image_index"), Ship(s, 31, "image_index"));
    EXPECT_EQ(Ship(s, 45, "image_index"), 2);
    EXPECT_EQ(Ship(s, 45, "image_speed"), 0);
    EXPECT_NEAR(Ship(s, 45, "x"), 232, 1e-3);
    // Left and right together.
    EXPECT_NEAR(Ship(s, 59, "x"), 232, 1e-3);
    EXPECT_EQ(Ship(s, 59, "image_index"), 2);
    // Right and down: not normalised.
    EXPECT_NEAR(Ship(s, 70, "x") - Ship(s, 69, "x"), 1.6, 1e-3);
    EXPECT_NEAR(Ship(s, 70, "y") - Ship(s, 69, "y"), 1.6, 1e-3);
}

// The stick moves by its deflection once either axis is beyond 0.2 (a small second axis
// moves too); the directional pad beats a deflected stick; either beats the keys.
TEST(PlayerShip, TheStickAndThePadMoveTheShip) {
    // The stage's dead zone (0.05 while it runs) is set once the pad is in.
    const std::string steps =
        Plan()
            .Add(1, "\"pad_connect\": 0")
            .Add(5, "\"calls\": [" + Call("scr_utils_gamepad_update_deadzone") + "]")
            .Add(10, "\"pad\": 0, \"axes\": {\"leftx\": 0.15, \"lefty\": 0.5}")
            .Add(11, "\"pad\": 0, \"axes\": {\"leftx\": 0.5, \"lefty\": 0.1}")
            .Add(12, "\"pad\": 0, \"buttons\": {\"dpleft\": 1}")
            .Add(13, "\"pad\": 0, \"buttons\": {\"dpleft\": 0}, \"axes\": {\"leftx\": 0, \"lefty\": 0.5}")
            .Hold(13, 15, {"right"})
            .Add(14, "\"pad\": 0, \"axes\": {\"leftx\": 0, \"lefty\": 0}")
            .Add(20, "\"pad\": 0, \"buttons\": {\"a\": 1}")
            .Add(25, "\"pad\": 0, \"buttons\": {\"a\": 0}")
            .Probe(9, 25)
            .Json();
    const StageRun s = PlayShip("player_stick", 1, kShipM3, kShipVariables, "", steps, 25);
    ASSERT_EQ(s.run.status, 0) << s.run.Log();
    ASSERT_TRUE(s.At(9).Valid()) << s.run.Log();
    // The runner reads an axis past the pad's dead zone rescaled to the rest of its
    // range; the stick's (0.15, 0.5) reads below 0.2 sideways, so only v moves it.
    const double dz = s.At(10).DeadZone(0);
    ASSERT_NEAR(dz, 0.05, 1e-6);
    const auto read = [dz](double v) { return std::fabs(v) <= dz ? 0.0 : (v - std::copysign(dz, v)) / (1 - dz); };
    ASSERT_LT(read(0.15), 0.2);
    struct Row {
        int step;
        double dx, dy;
    } rows[] = {
        {10, 0, 1.6 * read(0.5)},                // (0.15, 0.5): vertical only
        {11, 1.6 * read(0.5), 1.6 * read(0.1)},  // (0.5, 0.1): both axes move
        {12, -1.6, 0},                           // the pad's left beats the stick
        {13, 0, 1.6 * read(0.5)},                // the stick beats the right key
        {14, 1.6, 0},                            // the keys once the stick is back
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.step);
        EXPECT_NEAR(Ship(s, r.step, "x") - Ship(s, r.step - 1, "x"), r.dx, 1e-3);
        EXPECT_NEAR(Ship(s, r.step, "y") - Ship(s, r.step - 1, "y"), r.dy, 1e-3);
    }
    // Outside the boss battle a held fire button fires once.
    EXPECT_EQ(Ship(s, 20, "key_shoot"), 1);
    for (int step = 21; step < 25; ++step) EXPECT_EQ(Ship(s, step, "key_shoot"), 0) << step;
}

// Mobility 5 (the survival ship): right held 100 steps stops at the right limit, 272.
// Its shield is 1 and its power 5; the first hit destroys it when the 10-step flash
// ends, and 59 steps later (alarm 3 of 60 counts down from that step) it is hidden at (0, 0) under the "MISSION FAILED"
// banner that ends in the survival's lose script.
TEST(PlayerShip, TheSurvivalShipMovesFastAndFallsAtTheFirstHit) {
    const std::string steps = Plan()
                                  .Add(1,
                                       "\"create\": [{\"object\": \"obj_ui_ingame_life\", \"x\": 0, \"y\": 0}, "
                                       "{\"object\": \"obj_player\", \"x\": 0, \"y\": 0}], \"set\": [" +
                                           Set("obj_controller_game_survival", "boss", "-4") + "]")
                                  .Hold(1, 101, {"right"})
                                  .Add(120, "\"calls\": [" + Call("scr_ingame_player_damage", "", "obj_player") + "]")
                                  .Probe(119, 120)
                                  .Probe(128, 132)
                                  .Probe(186, 190)
                                  .Json();
    const StageRun s = PlayShip("player_survival", 1, 3, kShipVariables, kStats, steps, 190, "rm_survival",
                                ", \"game_mode\": 2, \"stat_hits_taken\": 0, \"stat_total_deaths\": 0");
    ASSERT_EQ(s.run.status, 0) << s.run.Log();
    ASSERT_TRUE(s.At(120).Valid()) << s.run.Log();
    EXPECT_EQ(Ship(s, 119, "x"), 272);
    EXPECT_EQ(Ship(s, 120, "ship_power"), 5);
    EXPECT_NEAR(Ship(s, 120, "ship_speed"), 2.0, 1e-3);
    EXPECT_EQ(Ship(s, 120, "ship_shield"), 0);
    EXPECT_TRUE(s.run.Logged("step 120 call scr_ingame_player_damage -> 1")) << s.run.Log();
    int destroyed = 0;
    for (int step = 128; step <= 132; ++step) {
        if (Ship(s, step, "state") == 4 && destroyed == 0) destroyed = step;
    }
    EXPECT_EQ(destroyed, 129);  // the flash animates in steps 120-129
    EXPECT_EQ(Ship(s, destroyed + 58, "visible"), 1);
    EXPECT_EQ(Ship(s, destroyed + 59, "visible"), 0);
    EXPECT_EQ(Ship(s, destroyed + 59, "x"), 0);
    EXPECT_EQ(Ship(s, destroyed + 59, "y"), 0);
    EXPECT_EQ(s.At(destroyed + 59).Text("obj_controller_text_game_state", "label_text"), "MISSION FAILED");
    EXPECT_EQ(s.At(destroyed + 59).Number("obj_controller_text_game_state", "label_script"), game::scr::survival_lose);
    EXPECT_EQ(s.At(destroyed + 59).Global("stat_total_deaths"), 1);
}

// ---- Fire ----------------------------------------------------------------------------

// Each key scheme's keys move the ship and fire. Outside the boss battle the action key
// counts in the step it goes down only; in it, holding it starts the repeat (alarm 2
// at 1, then 9 steps apart) and releasing it stops it.
TEST(PlayerShip, EachKeySchemeMovesAndFires) {
    struct Scheme {
        int scheme;
        const char *right, *action;
    } schemes[] = {{1, "right", "z"}, {2, "right", "control"}, {3, "d", "j"}};
    std::vector<std::function<StageRun()>> runs;
    for (const Scheme& c : schemes) {
        runs.push_back([c] {
            const std::string steps =
                Plan()
                    .Add(2, "\"set\": [" + Set("global", "keyboard_scheme", std::to_string(c.scheme)) +
                                "], \"calls\": [" + Call("scr_options_keyboard_scheme_update") + "]")
                    .Hold(10, 11, {c.right})
                    .Hold(20, 21, {c.action})
                    .Add(30, "\"set\": [" + Set("obj_player", "is_boss_battle", "1") + "]")
                    .Hold(30, 50, {c.action})
                    .Probe(9, 50)
                    .Json();
            return PlayShip("player_scheme" + std::to_string(c.scheme), 1, kShipM3, kShipVariables, "", steps, 50);
        });
    }
    const std::vector<StageRun> results = RunAll(runs);
    for (size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(schemes[i].scheme);
        const StageRun& s = results[i];
        ASSERT_EQ(s.run.status, 0) << s.run.Log();
        ASSERT_TRUE(s.At(10).Valid()) << s.run.Log();
        EXPECT_NEAR(Ship(s, 10, "x") - Ship(s, 9, "x"), 1.6, 1e-3);
        EXPECT_EQ(Ship(s, 20, "key_shoot"), 1);
        EXPECT_EQ(Ship(s, 21, "key_shoot"), 0);
        EXPECT_EQ(Ship(s, 30, "is_auto_shooting"), 1);
        const double alarms30 = s.At(30).Element(s.At(30).Instances("obj_player")[0], "alarms", 2);
        EXPECT_EQ(alarms30, 1);
        // Alarm 2 fires in step 31 and reloads 9 steps.
        const double alarms31 = s.At(31).Element(s.At(31).Instances("obj_player")[0], "alarms", 2);
        EXPECT_EQ(alarms31, 9);
        const double alarms40 = s.At(40).Element(s.At(40).Instances("obj_player")[0], "alarms", 2);
        EXPECT_EQ(alarms40, 9);
        const double alarms50 = s.At(50).Element(s.At(50).Instances("obj_player")[0], "alarms", 2);
        EXPECT_EQ(alarms50, -1);
        EXPECT_EQ(Ship(s, 50, "is_auto_shooting"), 0);
    }
}

// The ship's shots: each fire makes obj_projectile_ship_<power> 12 pixels above the ship
// (found by where a shot made in a step stands after that step's motion), flying at 3
// pixels a step turned to its direction, with the ship's power as its damage. One
// shot a press outside the boss battle (feature 5 too); in it a tap fires in the next
// step, a hold every 9 steps, and feature 5 makes two bouncing diagonals; a ship
// destroyed while firing fires no more. In the boss battle the distance to the boss
// adds (distance - 16) / 224 to the damage: 4 at 240 pixels and 3.5 at 128 for power 3.
TEST(PlayerShip, EachFireMakesShotsOfTheShipsPowerAndBonus) {
    const char* const variables =
        "\"direction\", \"speed\", \"image_angle\", \"damage_power\", \"can_bounce\", \"owner\", \"state\"";
    const auto feature = [](int f) {
        return "\"set\": [" + Set("obj_player", "ship_feature", std::to_string(f)) + "]";
    };
    // The pad's fire button (a key sent again each step would count as pressed again).
    const auto fire = [](int down) { return "\"pad\": 0, \"buttons\": {\"a\": " + std::to_string(down) + "}"; };
    const std::string inputs = Plan()
                                   .Add(1, "\"pad_connect\": 0")
                                   .Add(10, fire(1))
                                   .Add(11, fire(0))
                                   .Add(20, fire(1))
                                   .Add(30, fire(0))
                                   .Add(33, feature(5))
                                   .Add(35, fire(1))
                                   .Add(36, fire(0))
                                   .Add(38, feature(4))
                                   .Add(40, "\"set\": [" + Set("obj_player", "is_boss_battle", "1") + "]")
                                   .Add(50, fire(1))
                                   .Add(51, fire(0))
                                   .Add(60, fire(1))
                                   .Add(80, fire(0))
                                   .Add(85, feature(5))
                                   .Add(90, fire(1))
                                   .Add(91, fire(0))
                                   .Add(100, fire(1))
                                   .Add(110, "\"calls\": [" + Call("scr_ingame_player_destroy", "", "obj_player") + "]")
                                   .Add(130, fire(0))
                                   .Probe(9, 130)
                                   .Json();
    const std::string shoot = "\"calls\": [" + Call("scr_ingame_player_shoot", "", "obj_player") + "]";
    const std::string bonus =
        Plan()
            .Add(10,
                 "\"create\": [{\"object\": \"obj_collidable\", \"x\": 200, \"y\": -48, \"name\": \"boss\"}], "
                 "\"set\": [" +
                     Set("obj_player", "boss", "\"@boss\"") + ", " + Set("obj_player", "is_boss_battle", "1") + ", " +
                     Set("obj_player", "ship_power", "3") + ", " +
                     Set("obj_player", "ship_projectile", "\"#obj_projectile_ship_3\"") + "], " + shoot)
            .Add(12, "\"set\": [" + Set("@boss", "y", "64") + "], " + shoot)
            .Probe(9, 12)
            .Json();
    const std::vector<StageRun> results =
        RunAll({[&] { return PlayShip("player_shots", 1, kShipM3, variables, "", inputs, 130); },
                [&] { return PlayShip("player_shot_bonus", 1, kShipM3, variables, "", bonus, 12); }});
    const StageRun& s = results[0];
    ASSERT_EQ(s.run.status, 0) << s.run.Log();
    ASSERT_TRUE(s.At(130).Valid()) << s.run.Log();
    ASSERT_EQ(Ship(s, 9, "x"), 200);
    ASSERT_EQ(Ship(s, 9, "y"), 192);
    // The shots made in a step: 12 above the ship, then 3 along their direction.
    const auto made = [&](const StageRun& run, int step, const std::string& object) {
        std::vector<json_object*> out;
        for (json_object* shot : run.At(step).Instances(object)) {
            const double d = Probe::Number(shot, "direction") * 3.14159265358979323846 / 180;
            if (std::fabs(Probe::Number(shot, "x") - (200 + 3 * std::cos(d))) < 1e-3 &&
                std::fabs(Probe::Number(shot, "y") - (180 - 3 * std::sin(d))) < 1e-3) {
                out.push_back(shot);
            }
        }
        return out;
    };
    const std::map<int, size_t> volleys = {{10, 1}, {20, 1}, {35, 1}, {51, 1}, {61, 1},
                                           {70, 1}, {79, 1}, {91, 2}, {101, 2}};
    for (int step = 9; step <= 130; ++step) {
        const auto found = volleys.find(step);
        const std::vector<json_object*> shots = made(s, step, "obj_projectile_ship_2");
        ASSERT_EQ(shots.size(), found == volleys.end() ? 0u : found->second) << "step " << step;
        std::set<double> directions;
        for (json_object* shot : shots) {
            directions.insert(Probe::Number(shot, "direction"));
            EXPECT_EQ(Probe::Number(shot, "speed"), 3) << step;
            EXPECT_EQ(Probe::Number(shot, "image_angle"), Probe::Number(shot, "direction")) << step;
            EXPECT_EQ(Probe::Number(shot, "damage_power"), 2) << step;
            EXPECT_EQ(Probe::Number(shot, "owner"), 1) << step;
            EXPECT_EQ(Probe::Number(shot, "can_bounce"), shots.size() == 2 ? 1 : 0) << step;
        }
        if (shots.size() == 1) {
            EXPECT_EQ(*directions.begin(), 90) << step;
        }
        if (shots.size() == 2) {
            EXPECT_EQ(directions, (std::set<double>{45, 135})) << step;
        }
    }
    EXPECT_EQ(Ship(s, 110, "state"), 4);

    const StageRun& b = results[1];
    ASSERT_EQ(b.run.status, 0) << b.run.Log();
    ASSERT_TRUE(b.At(12).Valid()) << b.run.Log();
    const std::vector<json_object*> far = made(b, 10, "obj_projectile_ship_3");
    const std::vector<json_object*> near = made(b, 12, "obj_projectile_ship_3");
    ASSERT_EQ(far.size(), 1u) << b.run.Log();
    ASSERT_EQ(near.size(), 1u) << b.run.Log();
    EXPECT_NEAR(Probe::Number(far[0], "damage_power"), 4, 1e-4);
    EXPECT_NEAR(Probe::Number(near[0], "damage_power"), 3.5, 1e-4);
    EXPECT_EQ(Probe::Number(near[0], "direction"), 90);
}

// ---- Damage and death ----------------------------------------------------------------

int FirstStep(const StageRun& s, int from, int to, const std::function<bool(int)>& holds) {
    for (int step = from; step <= to; ++step) {
        if (holds(step)) return step;
    }
    return -1;
}

// A hit with 2 shield points: shield 1 and the life gauge's frame 0; one counted hit
// though two calls come in its step; the flash for 10 steps, the blinking for 120 with
// the alpha toggling every 6 steps (no hit counts meanwhile), then normal again. The
// pilot's forced line 10 ends in the last-life warning, which asks for line 12.
TEST(PlayerShip, AHitFlashesBlinksAndWarnsOfTheLastLife) {
    const std::string hit = "\"calls\": [" + Call("scr_ingame_player_damage", "", "obj_player") + ", " +
                            Call("scr_ingame_player_damage", "", "obj_player") + "]";
    const std::string steps = Step(10, hit) + "," +
                              Step(60, "\"calls\": [" + Call("scr_ingame_player_damage", "", "obj_player") + "]") +
                              "," + ProbeEvery(9, 9) + "," + ProbeEvery(11, 59) + "," + ProbeEvery(61, 600);
    const StageRun s = PlayShip("player_hit", 1, kShipM3, kShipVariables, kStats, steps, 600);
    ASSERT_EQ(s.run.status, 0) << s.run.Log();
    ASSERT_TRUE(s.At(10).Valid()) << s.run.Log();
    EXPECT_EQ(Ship(s, 9, "ship_shield"), 2);
    EXPECT_EQ(s.At(9).Number("obj_ui_ingame_life", "image_index"), 1);
    EXPECT_TRUE(s.run.Logged("step 10 call scr_ingame_player_damage -> 1")) << s.run.Log();
    EXPECT_TRUE(s.run.Logged("step 10 call scr_ingame_player_damage -> 0")) << s.run.Log();
    EXPECT_TRUE(s.run.Logged("step 60 call scr_ingame_player_damage -> 0")) << s.run.Log();
    EXPECT_EQ(Ship(s, 10, "ship_shield"), 1);
    EXPECT_EQ(s.At(10).Number("obj_ui_ingame_life", "image_index"), 0);
    EXPECT_EQ(s.At(10).Global("stat_hits_taken") - s.At(9).Global("stat_hits_taken"), 1);
    EXPECT_EQ(s.At(600).Global("stat_hits_taken") - s.At(9).Global("stat_hits_taken"), 1);
    EXPECT_EQ(s.At(10).Number("obj_controller_radio", "message_type"), 10);
    EXPECT_EQ(s.At(10).Number("obj_controller_radio", "script"), game::scr::ingame_player_last_life);

    const int blinking = FirstStep(s, 10, 600, [&](int step) { return Ship(s, step, "state") == 3; });
    EXPECT_EQ(blinking, 19);  // the flash animates in steps 10-19, ending in the 10th
    const int normal = FirstStep(s, 20, 600, [&](int step) { return Ship(s, step, "state") == 1; });
    EXPECT_EQ(normal - blinking, 119);  // alarm 0 (120) set as the flash ends fires 119 steps on
    EXPECT_EQ(Ship(s, normal - 1, "can_be_damaged"), 0);
    EXPECT_EQ(Ship(s, normal, "can_be_damaged"), 1);
    EXPECT_EQ(Ship(s, normal, "image_alpha"), 1);
    // The alpha turns every 6 steps of the blinking.
    for (int step = blinking; step < normal; ++step) {
        const bool turns = Ship(s, step, "image_alpha") != Ship(s, step - 1, "image_alpha");
        EXPECT_EQ(turns, step >= blinking + 5 && (step - blinking - 5) % 6 == 0) << step;
    }
    // Once line 10 is closed the warning takes the radio.
    const int warning = FirstStep(
        s, 11, 600, [&](int step) { return s.At(step).Number("obj_controller_radio", "message_type") == 12; });
    EXPECT_GT(warning, 11) << s.run.Log();
}

// A hit with the last shield point: line 13, the destruction once the flash has
// played (one death), and a second later the ship hidden at (0, 0), the three effects
// stacked by depth and the banner "MISSION FAILED" ending in the stage's lose script.
TEST(PlayerShip, TheLastHitDestroysTheShip) {
    const std::string steps = Step(10, "\"calls\": [" + Call("scr_ingame_player_damage", "", "obj_player") + "]") +
                              "," + ProbeEvery(9, 9) + "," + ProbeEvery(11, 100);
    const StageRun s = PlayShip("player_last_hit", 1, kShipOneShield, kShipVariables, kStats, steps, 100);
    ASSERT_EQ(s.run.status, 0) << s.run.Log();
    ASSERT_TRUE(s.At(10).Valid()) << s.run.Log();
    EXPECT_EQ(s.At(10).Number("obj_controller_radio", "message_type"), 13);
    EXPECT_EQ(s.At(10).Number("obj_controller_radio", "script"), -4);
    EXPECT_EQ(Ship(s, 18, "state"), 2);
    EXPECT_EQ(Ship(s, 19, "state"), 4);
    EXPECT_EQ(s.At(19).Global("stat_total_deaths") - s.At(9).Global("stat_total_deaths"), 1);
    EXPECT_EQ(s.At(79).Global("stat_total_deaths") - s.At(9).Global("stat_total_deaths"), 1);
    // Alarm 3 (60) set as the flash ends fires 59 steps on.
    EXPECT_EQ(Ship(s, 77, "visible"), 1);
    EXPECT_EQ(Ship(s, 78, "visible"), 0);
    EXPECT_EQ(s.At(78).Number("obj_player_flame", "visible"), 0);
    EXPECT_EQ(Ship(s, 78, "x"), 0);
    EXPECT_EQ(Ship(s, 78, "y"), 0);
    const Probe& end = s.At(78);
    bool banner = false;
    for (json_object* label : end.Instances("obj_controller_text_game_state")) {
        if (Probe::Text(label, "label_text") == "MISSION FAILED") {
            banner = true;
            EXPECT_EQ(Probe::Number(label, "label_script"), game::scr::ingame_control_lose);
        }
    }
    EXPECT_TRUE(banner) << s.run.Log();
    const double boom = end.Number("obj_afx_boss_explosion", "depth");
    EXPECT_EQ(end.Number("obj_afx_crystallization_wave", "depth"), boom - 1);
    EXPECT_EQ(end.Number("obj_afx_mine_explosion", "depth"), boom - 2);
}

// The end of the blinking revives no ship that has left it: one destroyed while blinking
// (pushed below the bottom limit, destroyed in that step) stays destroyed with one death;
// one locked by a beaten boss stays unhurtable; one in the final scene stays there.
TEST(PlayerShip, TheEndOfTheBlinkingRevivesNoShipThatLeftIt) {
    const std::string hit = "\"calls\": [" + Call("scr_ingame_player_damage", "", "obj_player") + "]";
    struct Case {
        const char* tag;
        std::string at40;
        double state, damageable;
    } cases[] = {
        {"pushed", "\"set\": [" + Set("obj_player", "y", "230") + "]", 4, 0},
        {"locked", "\"set\": [" + Set("obj_player", "damage_locked", "1") + "]", 1, 0},
        {"final", "\"calls\": [" + Call("scr_ingame_player_start_final_scene") + "]", 5, 0},
    };
    std::vector<std::function<StageRun()>> runs;
    for (const Case& c : cases) {
        runs.push_back([c, hit] {
            const std::string steps = Step(10, hit) + "," + Step(40, c.at40) + "," + Step(240, hit) + "," +
                                      ProbeEvery(9, 9) + "," + ProbeEvery(39, 39) + "," + ProbeEvery(239, 239);
            return PlayShip(std::string("player_mend_") + c.tag, 1, kShipM3, kShipVariables, kStats, steps, 240);
        });
    }
    const std::vector<StageRun> results = RunAll(runs);
    for (size_t i = 0; i < results.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.tag);
        const StageRun& s = results[i];
        ASSERT_EQ(s.run.status, 0) << s.run.Log();
        ASSERT_TRUE(s.At(240).Valid()) << s.run.Log();
        EXPECT_EQ(Ship(s, 39, "state"), 3);
        if (c.state == 4) {
            EXPECT_EQ(Ship(s, 40, "state"), 4);  // pushed out: destroyed in that step
        }
        EXPECT_EQ(Ship(s, 239, "state"), c.state);
        EXPECT_EQ(Ship(s, 239, "can_be_damaged"), c.damageable);
        EXPECT_TRUE(s.run.Logged("step 240 call scr_ingame_player_damage -> 0")) << s.run.Log();
        const double deaths = s.At(240).Global("stat_total_deaths") - s.At(9).Global("stat_total_deaths");
        EXPECT_EQ(deaths, c.state == 4 ? 1 : 0);
        if (c.state == 1) {
            EXPECT_EQ(Ship(s, 240, "image_alpha"), 1);
        }
    }
}

// ---- The end of a stage -------------------------------------------------------------

// Flying off: the speed grows 0.1 a step upward, and the results open once, when the
// ship is above -32.
TEST(PlayerShip, TheShipFliesOffAndOpensTheResultsOnce) {
    const std::string steps = Step(10, "\"calls\": [" + Call("scr_ingame_player_go_away") + "]") + "," +
                              ProbeEvery(9, 9) + "," + ProbeEvery(11, 120);
    const StageRun s = PlayShip("player_go_away", 1, kShipM3, kShipVariables, "", steps, 120);
    ASSERT_EQ(s.run.status, 0) << s.run.Log();
    ASSERT_TRUE(s.At(120).Valid()) << s.run.Log();
    EXPECT_NEAR(Ship(s, 10, "speed"), 0.1, 1e-3);
    EXPECT_NEAR(Ship(s, 11, "speed"), 0.2, 1e-3);
    EXPECT_NEAR(Ship(s, 11, "y"), 192 - 0.1 - 0.2, 1e-3);
    const int out = FirstStep(s, 10, 120, [&](int step) { return Ship(s, step, "y") < -32; });
    ASSERT_GT(out, 0);
    // Above -32 after its motion; the next Step opens the results.
    EXPECT_EQ(s.At(out).Instances("obj_controller_results").size(), 0u);
    EXPECT_EQ(s.At(out + 1).Instances("obj_controller_results").size(), 1u);
    EXPECT_EQ(s.At(120).Instances("obj_controller_results").size(), 1u);
}

// The final scene's release: three emeralds 18 steps apart from the alarm, then the
// pilot's line 15 (won) or 16 (lost) 18 steps after the last, ending in the scene's end.
TEST(PlayerShip, TheFinalSceneReleasesTheEmeraldsThenThePilotSpeaks) {
    struct Case {
        int win;
        double type, script;
    } cases[] = {{1, 15, game::scr::ai_final_scene_player_win}, {0, 16, game::scr::ai_final_scene_player_lose}};
    std::vector<std::function<StageRun()>> runs;
    for (const Case& c : cases) {
        runs.push_back([c] {
            const std::string steps = Step(10, "\"set\": [" + Set("obj_player", "ai_state", "6") + ", " +
                                                   Set("obj_player", "emeralds_count", "3") + ", " +
                                                   Set("obj_player", "win_game", std::to_string(c.win)) + ", " +
                                                   Set("obj_player", "alarm[4]", "1") + "]") +
                                      "," + ProbeEvery(9, 9) + "," + ProbeEvery(11, 70);
            return PlayShip("player_release" + std::to_string(c.win), 1, kShipM3, kShipVariables, "", steps, 70);
        });
    }
    const std::vector<StageRun> results = RunAll(runs);
    for (size_t i = 0; i < results.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.win);
        const StageRun& s = results[i];
        ASSERT_EQ(s.run.status, 0) << s.run.Log();
        ASSERT_TRUE(s.At(70).Valid()) << s.run.Log();
        std::vector<int> made;
        size_t count = 0;
        for (int step = 9; step <= 70; ++step) {
            const size_t now = s.At(step).Instances("obj_emerald").size();
            if (now > count) made.push_back(step);
            count = now;
        }
        EXPECT_EQ(made, (std::vector<int>{10, 28, 46}));
        EXPECT_NE(s.At(63).Number("obj_controller_radio", "message_type"), c.type);
        EXPECT_EQ(s.At(64).Number("obj_controller_radio", "message_type"), c.type);
        EXPECT_EQ(s.At(64).Number("obj_controller_radio", "script"), c.script);
    }
}

// ---- One-shot effects ---------------------------------------------------------------

// An effect lives until its single animation ends: 8 frames at 0.34 take 24 steps,
// 11 frames 33, the wave's 6 frames at 0.5 12; the wave moves with a vspeed given.
TEST(OneShotEffects, EachEffectLivesOneAnimation) {
    struct Case {
        const char* object;
        int frames;
        double speed;
    } cases[] = {{"obj_afx_alien_explosion", 8, 0.34},
                 {"obj_afx_boss_explosion", 11, 0.34},
                 {"obj_afx_crystallization_wave", 6, 0.5}};
    std::string creates;
    for (const Case& c : cases) {
        creates += std::string(creates.empty() ? "" : ", ") + "{\"object\": \"" + c.object +
                   "\", \"x\": 60, \"y\": 100, \"name\": \"" + c.object + "\"}";
    }
    const std::string steps = Step(10, "\"create\": [" + creates + "], \"set\": [" +
                                           Set("@obj_afx_crystallization_wave", "vspeed", "0.5") + "]") +
                              "," + ProbeEvery(11, 50);
    const StageRun s = PlayShip("player_afx", 1, kShipM3, kShipVariables, "", steps, 50);
    ASSERT_EQ(s.run.status, 0) << s.run.Log();
    ASSERT_TRUE(s.At(10).Valid()) << s.run.Log();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object);
        const int lifetime = static_cast<int>(std::ceil(c.frames / c.speed));
        EXPECT_EQ(s.At(10).Number(c.object, "depth"), -4);
        EXPECT_NEAR(s.At(10).Number(c.object, "image_speed"), c.speed, 1e-6);
        const int gone = FirstStep(s, 10, 50, [&](int step) { return s.At(step).Instances(c.object).empty(); });
        EXPECT_EQ(gone, 10 + lifetime - 1);  // destroyed at the end of its lifetime-th step
    }
    EXPECT_NEAR(s.At(15).Number("obj_afx_crystallization_wave", "y"), 100 + 0.5 * 6, 1e-3);
    EXPECT_EQ(s.At(15).Number("obj_afx_alien_explosion", "y"), 100);
}

// A mine explosion over the ship costs one shield point, once (the hit makes the ship
// unhurtable), unless the ship is immune to explosions (feature 6).
TEST(OneShotEffects, AMineExplosionHurtsTheShipUnlessImmune) {
    struct Case {
        int feature;
        double shield;
    } cases[] = {{4, 1}, {6, 2}};
    std::vector<std::function<StageRun()>> runs;
    for (const Case& c : cases) {
        runs.push_back([c] {
            const std::string steps =
                Step(5, "\"set\": [" + Set("obj_player", "ship_feature", std::to_string(c.feature)) + "]") + "," +
                Step(10, "\"create\": [{\"object\": \"obj_afx_mine_explosion\", \"at\": \"obj_player\"}]") + "," +
                ProbeEvery(9, 9) + "," + ProbeEvery(11, 40);
            return PlayShip("player_mine" + std::to_string(c.feature), 1, kShipM3, kShipVariables, kStats, steps, 40);
        });
    }
    const std::vector<StageRun> results = RunAll(runs);
    for (size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(cases[i].feature);
        const StageRun& s = results[i];
        ASSERT_EQ(s.run.status, 0) << s.run.Log();
        ASSERT_TRUE(s.At(40).Valid()) << s.run.Log();
        EXPECT_EQ(s.At(10).Instances("obj_afx_mine_explosion").size(), 1u);
        EXPECT_EQ(Ship(s, 40, "ship_shield"), cases[i].shield);
        EXPECT_EQ(s.At(40).Global("stat_hits_taken") - s.At(9).Global("stat_hits_taken"), 2 - cases[i].shield);
    }
}

// The boss-battle sprite of ship 5; an electricity effect on one of its three sprites
// from frame 0; a shot's impact ends the shot (here a stand-in instance) and leaves an
// impact effect where it was.
TEST(OneShotEffects, TheBossSpriteTheElectricityAndAShotsImpact) {
    const std::string steps =
        Plan()
            .Add(10,
                 "\"create\": [{\"object\": \"obj_afx_electricity\", \"x\": 60, \"y\": 60}, {\"object\": "
                 "\"obj_afx_alien_explosion\", \"x\": 150, \"y\": 80, \"name\": \"shot\"}], \"calls\": [" +
                     Call("scr_ingame_player_update_sprite", "", "obj_player") + ", " +
                     Call("scr_ingame_projectile_ship_impact", "", "@shot") + "]")
            .Probe(9, 10)
            .Json();
    const StageRun s = PlayShip("player_misc", 1, kShipM3, kShipVariables, "", steps, 10);
    ASSERT_EQ(s.run.status, 0) << s.run.Log();
    const Probe& p = s.At(10);
    ASSERT_TRUE(p.Valid()) << s.run.Log();
    EXPECT_EQ(s.At(9).Text("obj_player", "sprite"), "spr_ship_5");
    EXPECT_EQ(p.Text("obj_player", "sprite"), "spr_ship_5_b");
    const std::string electricity = p.Text("obj_afx_electricity", "sprite");
    EXPECT_TRUE(electricity == "spr_afx_electricity_1" || electricity == "spr_afx_electricity_2" ||
                electricity == "spr_afx_electricity_3")
        << electricity;
    EXPECT_EQ(p.Number("obj_afx_electricity", "depth"), -4);
    EXPECT_TRUE(p.Instances("obj_afx_alien_explosion").empty());
    EXPECT_EQ(p.Number("obj_afx_projectile_impact", "x"), 150);
    EXPECT_EQ(p.Number("obj_afx_projectile_impact", "y"), 80);
}

}  // namespace player_ship_tests

#endif  // VELMOR_QUASIVEX_TEST
