// The bullet engine on quasivex_test: bullets made with scr_ingame_bullet_create and
// tuned with its setters (a setter given an object writes every bullet of it, so each
// case flies its own bullet kind) steer, ramp, home, spin, bounce or die at the sides
// of the play column, leave their trail and leave view 0; against the ship the player's
// own shots and harmless bullets pass, small bullets break on a ship immune to them,
// others hurt it and are spent only when the hit counts; the crab's bullet is shot down.
// Three runs in rm_game, played once for the suite.
#ifdef VELMOR_QUASIVEX_TEST

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "game_image_art.h"
#include "stage_scenario.h"
#include "support/temp_path.h"

namespace bullet_engine_tests {

using namespace stage_scenario;

const char* const kVariables =
    "\"direction\", \"speed\", \"dir_new\", \"image_angle\", \"damage_allowed\", \"can_bounce\", \"owner\", "
    "\"is_small_bullet\", \"ship_shield\", \"state\"";

// A bullet made by the creation script: (x, y, object, direction, speed, rotate).
std::string Create(double x, double y, const std::string& object, double direction, double speed, int rotate) {
    return Call("scr_ingame_bullet_create", std::to_string(x) + ", " + std::to_string(y) + ", \"#" + object + "\", " +
                                                std::to_string(direction) + ", " + std::to_string(speed) + ", " +
                                                std::to_string(rotate));
}
// A setter on every bullet of `object`.
std::string Setter(const std::string& script, const std::string& object, const std::string& args) {
    return Call(script, "\"#" + object + "\", " + args);
}
std::string Calls(const std::vector<std::string>& calls) {
    std::string out;
    for (const std::string& c : calls) out += (out.empty() ? "" : ", ") + c;
    return "\"calls\": [" + out + "]";
}

// The target of the homing case stands 100 pixels away at 10.4 degrees.
const double kTargetX = 130 + 100 * std::cos(10.4 * kPi / 180);
const double kTargetY = 150 - 100 * std::sin(10.4 * kPi / 180);

class BulletEngine : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new std::string(ProcessTempPath("bullet_engine_frames"));
        std::filesystem::remove_all(*folder_);
        std::filesystem::create_directories(*folder_);
        std::vector<std::future<void>> runs;
        runs.push_back(std::async(std::launch::async, [] { steering_ = new StageRun(PlaySteering()); }));
        runs.push_back(std::async(std::launch::async, [] { ship_ = new StageRun(PlayShip()); }));
        runs.push_back(std::async(std::launch::async, [] { crab_ = new StageRun(PlayCrab()); }));
        for (auto& r : runs) r.get();
    }
    static void TearDownTestSuite() {
        delete steering_;
        delete ship_;
        delete crab_;
        std::filesystem::remove_all(*folder_);
        delete folder_;
    }

    // Every steering case at once, each with its own bullet kind.
    static StageRun PlaySteering() {
        const std::string at10 =
            "\"create\": [{\"object\": \"obj_collidable\", \"x\": " + std::to_string(kTargetX) +
            ", \"y\": " + std::to_string(kTargetY) + ", \"name\": \"t\"}], " +
            Calls({
                Create(150, 200, "obj_bullet_boss_5_3", 90, 2, 1),   // straight
                Create(130, 100, "obj_bullet_boss_1_1", 0, 2.8, 0),  // speeding up
                Setter("scr_ingame_bullet_set_speed", "obj_bullet_boss_1_1", "4, 0.5"),
                Create(130, 80, "obj_bullet_boss_1_2", 0, 3, 0),  // slowing down
                Setter("scr_ingame_bullet_set_speed", "obj_bullet_boss_1_2", "1.6, 0.5"),
                Create(250, 100, "obj_bullet_boss_1_3", 350, 0, 0),  // through 0
                Setter("scr_ingame_bullet_set_direction", "obj_bullet_boss_1_3", "10, 5"),
                Create(240, 60, "obj_bullet_boss_2_1", 10, 0, 0),  // overshooting
                Setter("scr_ingame_bullet_set_direction", "obj_bullet_boss_2_1", "12, 3"),
                Create(230, 40, "obj_bullet_boss_2_2", 10, 0, 0),  // take-over
                Setter("scr_ingame_bullet_set_direction", "obj_bullet_boss_2_2", "10.4, 1"),
                Create(130, 150, "obj_bullet_boss_2_3", 10, 0, 0),  // homing on an instance
                Setter("scr_ingame_bullet_set_direction", "obj_bullet_boss_2_3", "10.4, 1"),
                Setter("scr_ingame_bullet_set_target_object", "obj_bullet_boss_2_3", "\"@t\", 1"),
                Create(140, 60, "obj_bullet_boss_3_1", 0, 0, 0),  // exactly opposite
                Setter("scr_ingame_bullet_set_direction", "obj_bullet_boss_3_1", "180, 1"),
                Create(170, 140, "obj_bullet_boss_3_2", 270, 0, 0),  // object before point
                Setter("scr_ingame_bullet_set_target_position", "obj_bullet_boss_3_2", "300, 20, 2"),
                Setter("scr_ingame_bullet_set_target_object", "obj_bullet_boss_3_2", "\"#obj_player\", 2"),
                Create(150, 130, "obj_bullet_boss_3_3", 0, 0, 0),  // spinning
                Setter("scr_ingame_bullet_set_rotation", "obj_bullet_boss_3_3", "7"),
                Create(200, 120, "obj_bullet_boss_4_2", 100, 2, 1),  // bounces left at step 11
                Create(200, 100, "obj_bullet_boss_4_3", 10, 2, 1),   // bounces right at step 11
                Create(160, 200, "obj_bullet_boss_5_1", 90, 1, 0),   // trail
                Setter("scr_ingame_bullet_set_particle", "obj_bullet_boss_5_1", "\"#obj_afx_bullet_particle\", 0.1"),
                Create(119, 120, "obj_bullet_boss_5_2", 90, 1, 0),  // dies at the left side
                Setter("scr_ingame_bullet_set_particle", "obj_bullet_boss_5_2", "\"#obj_afx_bullet_particle\", 0.1"),
                Create(260, 6, "obj_bullet_boss_shared", 90, 2, 0),  // leaves the view
                Create(150, 165, "obj_bullet_boss_4_1", 90, 0, 1),   // drawn turned up
            });
        const std::string at11 = "\"set\": [" + Set("obj_bullet_boss_4_2", "x", "117") + ", " +
                                 Set("obj_bullet_boss_4_2", "can_bounce", "1") + ", " +
                                 Set("obj_bullet_boss_4_3", "x", "283") + ", " +
                                 Set("obj_bullet_boss_4_3", "can_bounce", "1") + "]";
        const std::string at14 = "\"set\": [" + Set("@t", "y", "150") + "]";
        const std::string at16 = Calls({Call("scr_ingame_projectile_ship_impact", "", "@t")});
        const std::string steps = Step(10, at10) + "," + Step(11, at11) + "," + Step(14, at14) + "," + Step(16, at16) +
                                  "," + Step(40, "\"save_frame\": \"bullets\"") + "," + ProbeEvery(9, 9) + "," +
                                  ProbeEvery(12, 13) + "," + ProbeEvery(15, 15) + "," + ProbeEvery(17, 30);
        // The frame as a full-screen 800 x 480 display shows it, without the screen shader.
        return Play("bullet_steering", 1, 5, kVariables, "", steps, 40, "rm_game", *folder_, ", \"shader_enabled\": 0",
                    "\"display\": {\"width\": 800, \"height\": 480, \"fullscreen\": true}, ");
    }

    // The ship (feature 2, two shield points) against each kind of bullet.
    static StageRun PlayShip() {
        const std::string ship =
            "\"set\": [" + Set("obj_player", "ship_feature", "2") + ", " + Set("obj_player", "ship_shield", "2") + "]";
        const std::string steps =
            Step(5, ship + ", " + Calls({Create(200, 150, "obj_bullet_boss_shared", 270, 2, 0)})) + "," +
            Step(6, "\"set\": [" + Set("obj_bullet_boss_shared", "damage_allowed", "0") + "]") + "," +
            Step(10, Calls({Create(200, 192, "obj_bullet_minion_plant", 270, 0, 0),
                            Create(200, 192, "obj_bullet_enemy_larvae", 270, 0, 0),
                            Create(200, 192, "obj_bullet_enemy_bulb", 270, 0, 0),
                            Create(200, 192, "obj_bullet_minion_crab", 270, 0, 0),
                            Create(200, 192, "obj_projectile_ship_3", 90, 0, 1)})) +
            "," + Step(40, Calls({Create(200, 192, "obj_bullet_boss_1_1", 270, 0, 0)})) + "," +
            Step(42, Calls({Create(200, 192, "obj_bullet_boss_1_2", 270, 1, 0)})) + "," +
            Step(55, Calls({Create(200, 192, "obj_bullet_boss_1_3", 270, 1, 0)})) + "," + ProbeEvery(9, 9) + "," +
            ProbeEvery(11, 39) + "," + ProbeEvery(41, 41) + "," + ProbeEvery(43, 54) + "," + ProbeEvery(56, 60);
        return Play("bullet_ship", 1, 5, kVariables, "\"stat_hits_taken\"", steps, 60);
    }

    // A crab bullet shot down just above the ship, a second shot through it, then an
    // unbroken one on the ship.
    static StageRun PlayCrab() {
        const std::string shield = "\"set\": [" + Set("obj_player", "ship_shield", "2") + "]";
        const std::string steps = Step(5, shield) + "," +
                                  Step(10, Calls({Create(200, 172, "obj_bullet_minion_crab", 270, 4, 0),
                                                  Create(200, 182, "obj_projectile_ship_1", 90, 3, 1)})) +
                                  "," + Step(11, Calls({Create(200, 186, "obj_projectile_ship_2", 90, 3, 1)})) + "," +
                                  Step(20, Calls({Create(200, 192, "obj_bullet_minion_crab", 270, 0, 0)})) + "," +
                                  ProbeEvery(9, 9) + "," + ProbeEvery(12, 19) + "," + ProbeEvery(21, 22);
        return Play("bullet_crab", 1, 5, kVariables, "", steps, 22);
    }

    static std::string* folder_;
    static StageRun* steering_;
    static StageRun* ship_;
    static StageRun* crab_;
};
std::string* BulletEngine::folder_ = nullptr;
StageRun* BulletEngine::steering_ = nullptr;
StageRun* BulletEngine::ship_ = nullptr;
StageRun* BulletEngine::crab_ = nullptr;

double Field(const StageRun& s, int step, const std::string& object, const char* field) {
    return s.At(step).Number(object, field);
}

// Direction and speed step by step (from the step they are made in): the straight
// bullet never turns or ramps; speeds ramp by their step and stop on the wanted one;
// turns go the shorter way by the whole rate (through 0, overshooting for ever, and
// counter-clockwise when exactly opposite); within half a degree the wanted direction
// takes the current one's place.
TEST_F(BulletEngine, TurnsAndRampsStepByStep) {
    const StageRun& s = *steering_;
    ASSERT_EQ(s.run.status, 0) << s.run.Log();
    ASSERT_TRUE(s.At(40).Valid()) << s.run.Log();
    struct Row {
        const char* object;
        const char* field;
        std::vector<double> values;  // steps 10, 11, ...
    } rows[] = {
        {"obj_bullet_boss_5_3", "direction", {90, 90, 90, 90, 90, 90}},
        {"obj_bullet_boss_5_3", "speed", {2, 2, 2, 2, 2, 2}},
        {"obj_bullet_boss_5_3", "image_angle", {90, 90, 90, 90, 90, 90}},
        {"obj_bullet_boss_5_3", "dir_new", {90, 90, 90, 90, 90, 90}},
        {"obj_bullet_boss_1_1", "speed", {3.3, 3.8, 4, 4, 4}},
        {"obj_bullet_boss_1_2", "speed", {2.5, 2, 1.6, 1.6, 1.6}},
        {"obj_bullet_boss_1_3", "direction", {355, 0, 5, 10, 10, 10}},
        {"obj_bullet_boss_2_1", "direction", {13, 10, 13, 10, 13, 10, 13}},
        {"obj_bullet_boss_2_2", "direction", {10, 10, 10}},
        {"obj_bullet_boss_2_2", "dir_new", {10, 10, 10}},
        {"obj_bullet_boss_3_1", "direction", {1, 2, 3, 4}},
        {"obj_bullet_boss_3_3", "image_angle", {7, 14, 21, 28}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.object) + " " + r.field);
        for (size_t i = 0; i < r.values.size(); ++i) {
            const int step = 10 + static_cast<int>(i);
            EXPECT_NEAR(Field(s, step, r.object, r.field), r.values[i], 1e-4) << "step " << step;
        }
    }
    // The straight bullet: 2 pixels up a step from where it was made.
    for (int step = 10; step <= 20; ++step) {
        EXPECT_NEAR(Field(s, step, "obj_bullet_boss_5_3", "y"), 200 - 2 * (step - 9), 1e-4) << step;
        EXPECT_EQ(Field(s, step, "obj_bullet_boss_5_3", "x"), 150) << step;
    }
}

// Homing: with a target the wanted direction follows it every step and never takes
// the current one's place (10.4 against 10); it follows the target when it moves, and
// keeps its last value once the target is gone. An object target wins over a point.
TEST_F(BulletEngine, HomesOnTargets) {
    const StageRun& s = *steering_;
    ASSERT_TRUE(s.At(40).Valid()) << s.run.Log();
    const std::string b = "obj_bullet_boss_2_3";
    for (int step = 10; step <= 13; ++step) {
        SCOPED_TRACE(step);
        EXPECT_NEAR(Field(s, step, b, "dir_new"), 10.4, 1e-3);
        EXPECT_EQ(Field(s, step, b, "direction"), 10);
    }
    // Moved level with the bullet at step 14: the wanted direction is 0, and the bullet
    // turns a degree a step toward it; the target is destroyed before step 16.
    const double expected[] = {9, 8, 7, 6, 5};
    for (int step = 14; step <= 18; ++step) {
        SCOPED_TRACE(step);
        EXPECT_NEAR(Field(s, step, b, "dir_new"), 0, 1e-3);
        EXPECT_EQ(Field(s, step, b, "direction"), expected[step - 14]);
    }
    EXPECT_TRUE(s.At(16).Instances("obj_collidable").empty());

    const std::string both = "obj_bullet_boss_3_2";
    const double toShip = PointDirection(170, 140, Field(s, 10, "obj_player", "x"), Field(s, 10, "obj_player", "y"));
    ASSERT_GT(std::fabs(toShip - PointDirection(170, 140, 300, 20)), 90);
    EXPECT_NEAR(Field(s, 10, both, "dir_new"), toShip, 1e-2);
    EXPECT_EQ(Field(s, 10, both, "direction"), 272);
    EXPECT_EQ(Field(s, 11, both, "direction"), 274);
}

// At a side of the play column (120 and 280 in the 400-pixel view): a bouncing bullet
// is mirrored across the vertical, put 1 pixel inside and wants its new direction,
// with an effect turned to its old one where it touched; a bullet that cannot bounce
// leaves the effect and, being due, its trail, and is gone.
TEST_F(BulletEngine, BouncesOrDiesAtTheSides) {
    const StageRun& s = *steering_;
    ASSERT_TRUE(s.At(40).Valid()) << s.run.Log();
    struct Row {
        const char* object;
        double touched, in, before, after;
    } rows[] = {{"obj_bullet_boss_4_2", 117, 121, 100, 80}, {"obj_bullet_boss_4_3", 283, 279, 10, 170}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.object);
        EXPECT_NEAR(Field(s, 11, r.object, "direction"), r.after, 1e-4);
        EXPECT_NEAR(Field(s, 11, r.object, "dir_new"), r.after, 1e-4);
        EXPECT_NEAR(Field(s, 11, r.object, "image_angle"), r.after, 1e-4);
        EXPECT_NEAR(Field(s, 11, r.object, "x"), r.in + 2 * std::cos(r.after * kPi / 180), 1e-3);
        EXPECT_NEAR(Field(s, 13, r.object, "direction"), r.after, 1e-4);
        bool effect = false;
        for (json_object* e : s.At(11).Instances("obj_afx_hit_on_player")) {
            if (Probe::Number(e, "x") == r.touched) {
                effect = true;
                EXPECT_NEAR(Probe::Number(e, "image_angle"), r.before, 1e-4);
                EXPECT_NEAR(Probe::Number(e, "y"), Field(s, 10, r.object, "y"), 1e-4);
            }
        }
        EXPECT_TRUE(effect);
    }
    // The one that cannot bounce, made at x 119.
    EXPECT_TRUE(s.At(10).Instances("obj_bullet_boss_5_2").empty());
    int effects = 0, trails = 0;
    for (json_object* e : s.At(10).Instances("obj_afx_hit_on_player")) {
        if (Probe::Number(e, "x") != 119) continue;
        ++effects;
        EXPECT_EQ(Probe::Number(e, "y"), 120);
        EXPECT_EQ(Probe::Number(e, "image_angle"), 90);
    }
    for (json_object* e : s.At(10).Instances("obj_afx_bullet_particle")) {
        if (Probe::Number(e, "x") == 119 && Probe::Number(e, "y") == 120) ++trails;
    }
    EXPECT_EQ(effects, 1);
    EXPECT_EQ(trails, 1);
}

// The trail: one effect every 6 steps (0.1 s at 60 steps a second) where the bullet was
// before that step's motion, alarm 0 started at 6 each time.
TEST_F(BulletEngine, LeavesATrailEverySixSteps) {
    const StageRun& s = *steering_;
    ASSERT_TRUE(s.At(40).Valid()) << s.run.Log();
    const std::string b = "obj_bullet_boss_5_1";
    std::set<double> seen;
    std::vector<int> made;
    for (int step = 10; step <= 30; ++step) {
        for (json_object* e : s.At(step).Instances("obj_afx_bullet_particle")) {
            if (Probe::Number(e, "x") != 160) continue;
            const double y = Probe::Number(e, "y");
            if (seen.insert(y).second) {
                made.push_back(step);
                const double before = step == 10 ? 200 : Field(s, step - 1, b, "y");
                EXPECT_NEAR(y, before, 1e-4) << step;
                const double alarm = s.At(step).Element(s.At(step).Instances(b)[0], "alarms", 0);
                EXPECT_EQ(alarm, 6) << step;
            }
        }
    }
    EXPECT_EQ(made, (std::vector<int>{10, 16, 22, 28}));
}

// A bullet is destroyed once its box (8 x 8 about its centre) has left the view: still
// there at y -2 (its last row on the view's first), gone at y -4.
TEST_F(BulletEngine, DiesOnLeavingTheView) {
    const StageRun& s = *steering_;
    ASSERT_TRUE(s.At(40).Valid()) << s.run.Log();
    const std::string b = "obj_bullet_boss_shared";
    // y after step n: 6 - 2 (n - 9).
    EXPECT_NEAR(Field(s, 13, b, "y"), -2, 1e-4);
    EXPECT_TRUE(s.At(14).Instances(b).empty());
    EXPECT_TRUE(s.At(30).Instances(b).empty());
}

// The frame shows a bullet made turned to 90 degrees: its 16 x 6 sprite stands upright,
// its fill above and below its centre and not beside it.
TEST_F(BulletEngine, DrawsABulletTurnedToItsDirection) {
    const StageRun& s = *steering_;
    ASSERT_TRUE(s.run.Logged("step 40 frame")) << s.run.Log();
    const Frame frame(*folder_, "bullets");
    ASSERT_GT(frame.width, 0);
    const std::string b = "obj_bullet_boss_4_1";
    ASSERT_TRUE(s.At(40).Valid());
    EXPECT_EQ(Field(s, 40, b, "image_angle"), 90);
    // The probe after the frame is shown has the frame it was drawn with.
    const int drawn = static_cast<int>(Field(s, 40, b, "image_index"));
    const uint32_t fill = gameimage::Art_FillColour("spr_bullet_boss_4_1", drawn) & 0xFFFFFFu;
    EXPECT_TRUE(Near(frame.At(150, 165 - 5), fill)) << frame.At(150, 165 - 5);
    EXPECT_TRUE(Near(frame.At(150, 165 + 5), fill)) << frame.At(150, 165 + 5);
    EXPECT_FALSE(Near(frame.At(150 + 5, 165), fill));
    EXPECT_FALSE(Near(frame.At(150 - 5, 165), fill));
}

// Against the ship (feature 2): a harmless bullet passes through it and flies on; the
// four small bullets break on it with their sound and an effect each, hurting nothing;
// the ship's own shot over it changes nothing; a boss bullet hurts it and is spent with
// its effect; while the ship flashes or blinks, boss bullets fly on through it.
TEST_F(BulletEngine, MeetsTheShip) {
    const StageRun& s = *ship_;
    ASSERT_EQ(s.run.status, 0) << s.run.Log();
    ASSERT_TRUE(s.At(60).Valid()) << s.run.Log();
    const double hits = s.At(9).Global("stat_hits_taken");
    // The harmless one crossed the ship's box (y 184-199) in steps 20-30.
    EXPECT_EQ(Field(s, 25, "obj_bullet_boss_shared", "damage_allowed"), 0);
    EXPECT_NEAR(Field(s, 35, "obj_bullet_boss_shared", "y"), 150 + 2 * 31, 1e-3);
    EXPECT_EQ(Field(s, 39, "obj_player", "ship_shield"), 2);

    const Probe& p = s.At(10);
    for (const char* small :
         {"obj_bullet_minion_plant", "obj_bullet_enemy_larvae", "obj_bullet_enemy_bulb", "obj_bullet_minion_crab"}) {
        EXPECT_TRUE(p.Instances(small).empty()) << small;
    }
    EXPECT_EQ(p.Instances("obj_afx_hit_on_player").size(), 4u);
    for (json_object* e : p.Instances("obj_afx_hit_on_player")) {
        EXPECT_EQ(Probe::Number(e, "x"), 200);
        EXPECT_EQ(Probe::Number(e, "y"), 192);
        EXPECT_EQ(Probe::Number(e, "image_angle"), 270);
    }
    const std::vector<std::string> sounds = p.Sounds();
    EXPECT_NE(std::find(sounds.begin(), sounds.end(), "snd_sfx_small_bullet_impact"), sounds.end());
    EXPECT_EQ(Field(s, 10, "obj_projectile_ship_3", "owner"), 1);
    EXPECT_EQ(Field(s, 39, "obj_projectile_ship_3", "y"), 192);
    EXPECT_EQ(Field(s, 39, "obj_player", "state"), 1);
    EXPECT_EQ(s.At(39).Global("stat_hits_taken"), hits);

    // The boss bullet at step 40.
    EXPECT_TRUE(s.At(41).Instances("obj_bullet_boss_1_1").empty());
    EXPECT_EQ(Field(s, 41, "obj_player", "ship_shield"), 1);
    EXPECT_EQ(s.At(41).Global("stat_hits_taken"), hits + 1);
    EXPECT_EQ(s.At(41).Instances("obj_afx_hit_on_player").size(), 1u);
    EXPECT_EQ(Field(s, 41, "obj_afx_hit_on_player", "image_angle"), 270);
    // Made at 42 (the flash) and 55 (the blinking): flying on.
    EXPECT_EQ(Field(s, 43, "obj_player", "state"), 2);
    EXPECT_NEAR(Field(s, 44, "obj_bullet_boss_1_2", "y"), 195, 1e-4);
    EXPECT_EQ(Field(s, 56, "obj_player", "state"), 3);
    EXPECT_NEAR(Field(s, 60, "obj_bullet_boss_1_3", "y"), 198, 1e-4);
    EXPECT_EQ(Field(s, 60, "obj_player", "ship_shield"), 1);
    EXPECT_EQ(s.At(60).Instances("obj_afx_hit_on_player").size(), 1u);  // step 40's
}

// The crab's bullet shot down by a projectile over the ship: harmless from that step,
// flying on with its hit sprite over the ship without hurting it, gone when the hit
// animation ends; the projectile ends with its impact effect and sound; a second
// projectile through the breaking bullet flies on. An unbroken crab bullet hurts.
TEST_F(BulletEngine, TheCrabBulletIsShotDown) {
    const StageRun& s = *crab_;
    ASSERT_EQ(s.run.status, 0) << s.run.Log();
    ASSERT_TRUE(s.At(22).Valid()) << s.run.Log();
    const std::string crab = "obj_bullet_minion_crab";
    EXPECT_EQ(s.At(10).Text(crab, "sprite"), "spr_bullet_enemy_crab_hit");
    EXPECT_EQ(Field(s, 10, crab, "damage_allowed"), 0);
    EXPECT_EQ(Field(s, 10, crab, "is_small_bullet"), 1);
    EXPECT_TRUE(s.At(10).Instances("obj_projectile_ship_1").empty());
    EXPECT_EQ(Field(s, 10, "obj_afx_projectile_impact", "x"), 200);
    EXPECT_EQ(Field(s, 10, "obj_afx_projectile_impact", "y"), 179);
    const std::vector<std::string> sounds = s.At(10).Sounds();
    EXPECT_NE(std::find(sounds.begin(), sounds.end(), "snd_sfx_player_shoot_impact"), sounds.end());
    // The second projectile met the breaking bullet at step 11 and flies on.
    EXPECT_NEAR(Field(s, 12, "obj_projectile_ship_2", "y"), 180, 1e-4);
    EXPECT_EQ(s.At(12).Instances("obj_afx_projectile_impact").size(), 1u);
    // Over the ship's box at step 12 without hurting it; gone at step 13.
    EXPECT_NEAR(Field(s, 12, crab, "y"), 184, 1e-4);
    EXPECT_EQ(Field(s, 12, "obj_player", "ship_shield"), 2);
    EXPECT_TRUE(s.At(13).Instances(crab).empty());
    EXPECT_EQ(Field(s, 19, "obj_player", "ship_shield"), 2);
    // The unbroken one at step 20.
    EXPECT_EQ(Field(s, 21, "obj_player", "ship_shield"), 1);
    EXPECT_TRUE(s.At(21).Instances(crab).empty());
}

}  // namespace bullet_engine_tests

#endif  // VELMOR_QUASIVEX_TEST
