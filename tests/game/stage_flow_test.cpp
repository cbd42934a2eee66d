// The story stage on quasivex_test: the stage controller's set-up (HUD, ship, opening
// banner, music, dead zone), the stage backgrounds and their boss look, the flow's
// scripts (start of the scrolling, the boss's arrival and freeze, the loss, the gem
// counter) and the HUD (the left panel's frame, the boss timer, the bars). Scenarios
// start in rm_game with a stage, a ship and a seeded save; the test reads the probes.
#ifdef VELMOR_QUASIVEX_TEST

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "game_assets.h"
#include "game_image_art.h"
#include "stage_scenario.h"
#include "support/temp_path.h"

namespace stage_flow_tests {

using namespace stage_scenario;

std::string Layers() {
    std::string out;
    for (int i = 0; i <= 6; ++i) {
        const std::string n = std::to_string(i);
        out += std::string(i > 0 ? "," : "") + "\"background_index[" + n + "]\", \"background_x[" + n +
               "]\", \"background_vspeed[" + n + "]\", \"background_vtiled[" + n + "]\", \"background_htiled[" + n +
               "]\", \"background_visible[" + n + "]\"";
    }
    return out;
}
double Layer(const Probe& p, const char* what, int slot) {
    return p.Global(std::string("background_") + what + "[" + std::to_string(slot) + "]");
}

// ---- The stage's start ------------------------------------------------------------

// Stages 4 and 6: the controller makes the HUD, the ship and the banner in that order
// (the right panel makes its timer as it is created); the banner carries the stage's
// text, clip and the start of the scrolling; the stage music is the manager's track,
// looped; the seven layers stand where the image widths put them (stars 64, walls 32,
// middle walls 56 wide) and ease from 3.1 / 3.2 / 3.3 to 0.1 / 0.2 / 0.3 in 300 steps.
TEST(StageFlow, AStageOpensWithItsHudShipBannerMusicAndLayers) {
    namespace bck = game::bck;
    struct Case {
        int stage;
        const char* text;
        int clip, music, bottomLeft, top;
    } cases[] = {
        {4, "MISSION START", game::snd::vfx_gs_mission_start, game::snd::bgm_stage_4, bck::bck_4_bottom_l,
         bck::bck_4_top},
        {6, "FINAL MISSION", game::snd::vfx_gs_final_mission, game::snd::bgm_stage_6, bck::bck_6_bottom_l,
         bck::bck_6_top},
    };
    std::vector<std::future<StageRun>> runs;
    for (const Case& c : cases) {
        runs.push_back(std::async(std::launch::async, [c] {
            return Play("open" + std::to_string(c.stage), c.stage, 3,
                        "\"label_text\", \"label_sound\", \"label_script\", \"bgm_index\", \"bgm_loop\"", Layers(),
                        Step(1, "") + "," + Step(300, ""), 300);
        }));
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.stage);
        const StageRun s = runs[i].get();
        ASSERT_EQ(s.run.status, 0) << s.run.Log();
        const Probe& first = s.At(1);
        ASSERT_TRUE(first.Valid()) << s.run.Log();

        std::vector<std::string> made;
        for (const std::string& object : first.Objects()) {
            if (object == "obj_controller_game" || object.rfind("obj_ui_ingame", 0) == 0 || object == "obj_player" ||
                object == "obj_controller_text_game_state") {
                made.push_back(object);
            }
        }
        const std::vector<std::string> order = {
            "obj_controller_game", "obj_ui_ingame_l",        "obj_ui_ingame_r", "obj_ui_ingame_boss_timer",
            "obj_ui_ingame_life",  "obj_ui_ingame_bosslife", "obj_player",      "obj_controller_text_game_state"};
        EXPECT_EQ(made, order);

        EXPECT_EQ(first.Text("obj_controller_text_game_state", "label_text"), c.text);
        EXPECT_EQ(first.Number("obj_controller_text_game_state", "label_sound"), c.clip);
        EXPECT_EQ(first.Number("obj_controller_text_game_state", "label_script"),
                  game::scr::ingame_objects_start_movement);
        EXPECT_EQ(first.Number("obj_manager_audio", "bgm_index"), c.music);
        EXPECT_EQ(first.Number("obj_manager_audio", "bgm_loop"), 1);
        const std::vector<std::string> sounds = first.Sounds();
        EXPECT_NE(
            std::find(sounds.begin(), sounds.end(), std::string(c.stage == 6 ? "snd_bgm_stage_6" : "snd_bgm_stage_4")),
            sounds.end());

        EXPECT_EQ(Layer(first, "index", 0), bck::ingame_stars);
        EXPECT_EQ(Layer(first, "index", 1), c.bottomLeft);
        EXPECT_EQ(Layer(first, "index", 2), c.bottomLeft + 4);  // bottom_r
        EXPECT_EQ(Layer(first, "index", 3), c.bottomLeft + 8);  // middle_l
        EXPECT_EQ(Layer(first, "index", 4), c.bottomLeft + 12);
        EXPECT_EQ(Layer(first, "index", 5), c.top);
        EXPECT_EQ(Layer(first, "index", 6), c.top);
        const double x[] = {200 - 32, 144, 200 + 56 - 32, 100, 300 - 56, 120 - 32, 280};
        for (int slot = 0; slot <= 6; ++slot) {
            SCOPED_TRACE(slot);
            EXPECT_EQ(Layer(first, "x", slot), x[slot]);
            EXPECT_EQ(Layer(first, "vtiled", slot), 1);
            EXPECT_EQ(Layer(first, "htiled", slot), 0);
            EXPECT_EQ(Layer(first, "visible", slot), 1);
        }
        // One step of easing already taken when the first probe is read.
        EXPECT_EQ(Layer(first, "vspeed", 0), 0);
        const double start[] = {0, 3.1, 3.1, 3.2, 3.2, 3.3, 3.3};
        const double end[] = {0, 0.1, 0.1, 0.2, 0.2, 0.3, 0.3};
        const Probe& last = s.At(300);
        ASSERT_TRUE(last.Valid()) << s.run.Log();
        for (int slot = 1; slot <= 6; ++slot) {
            SCOPED_TRACE(slot);
            EXPECT_NEAR(Layer(first, "vspeed", slot), start[slot] - 0.01, 1e-6);
            EXPECT_NEAR(Layer(last, "vspeed", slot), end[slot], 1e-6);
        }
    }
}

// With three stages cleared the field, the warning marker, the obstacles and the
// enemies all take 0.3 + 3 x 0.015.
TEST(StageFlow, TheFieldStartsMovingFasterForEveryStageCleared) {
    const StageRun s = Play("movement", 4, 1, "\"alien_speed\", \"warning_speed\", \"o_speed\", \"spd\"", "",
                            Step(1,
                                 "\"create\": [{\"object\": \"obj_alien_2\", \"x\": 150, \"y\": 20}, {\"object\": "
                                 "\"obj_obstacle_rock\", \"x\": 170, \"y\": 20}, {\"object\": \"obj_enemy_bulb\", "
                                 "\"x\": 190, \"y\": 20}]",
                                 false) +
                                "," + Step(2, "\"calls\": [" + Call("scr_ingame_objects_start_movement") + "]"),
                            2);
    ASSERT_EQ(s.run.status, 0) << s.run.Log();
    const Probe& p = s.At(2);
    ASSERT_TRUE(p.Valid()) << s.run.Log();
    int aliens = 0, obstacles = 0, enemies = 0;
    for (json_object* instance : p.Instances()) {
        const std::string object = Probe::Text(instance, "object");
        if (object.rfind("obj_alien_", 0) == 0) {
            ++aliens;
            EXPECT_NEAR(Probe::Number(instance, "alien_speed"), 0.345, 1e-9) << object;
        } else if (object.rfind("obj_obstacle_", 0) == 0) {
            ++obstacles;
            EXPECT_NEAR(Probe::Number(instance, "o_speed"), 0.345, 1e-9) << object;
        } else if (object.rfind("obj_enemy_", 0) == 0) {
            ++enemies;
            EXPECT_NEAR(Probe::Number(instance, "spd"), 0.345, 1e-9) << object;
        }
    }
    EXPECT_GE(aliens, 1);
    EXPECT_GE(obstacles, 1);
    EXPECT_GE(enemies, 1);
    EXPECT_NEAR(p.Number("obj_controller_warning", "warning_speed"), 0.345, 1e-9);
}

// The boss look on stage 6 while the walls speed up from rest: target 2.6, the boss
// star field at 0.6, the walls' frames 1, 2, 3, 2 every 6 steps; back to normal at
// step 30, the walls slow at once and keep their normal images.
TEST(StageFlow, TheBossLookAnimatesTheWallsAndTheNormalLookStopsThem) {
    namespace bck = game::bck;
    const StageRun s = Play(
        "bosslook", 6, 1, "\"bg_speed\", \"bg_speed_new\", \"bg_index\"", Layers(),
        Step(1, "\"set\": [" + Set("obj_controller_backgrounds", "bg_speed", "0") + "]", false) + "," +
            Step(2, "\"calls\": [" + Call("scr_ingame_background_set_boss_battle") + "]") + "," + ProbeEvery(3, 29) +
            "," + Step(30, "\"calls\": [" + Call("scr_ingame_background_set_normal") + "]") + "," + ProbeEvery(31, 45),
        45);
    ASSERT_EQ(s.run.status, 0) << s.run.Log();
    const Probe& start = s.At(2);
    ASSERT_TRUE(start.Valid()) << s.run.Log();
    EXPECT_NEAR(start.Number("obj_controller_backgrounds", "bg_speed_new"), 2.6, 1e-9);
    EXPECT_EQ(Layer(start, "index", 0), bck::ingame_stars_b);
    EXPECT_NEAR(Layer(start, "vspeed", 0), 0.6, 1e-6);
    EXPECT_EQ(Layer(start, "index", 5), bck::bck_6_top_b);
    EXPECT_EQ(Layer(start, "index", 6), bck::bck_6_top_b);

    // The frame of the inner left wall, step by step, and where it changes.
    const int frame1 = bck::bck_6_bottom_l_b_1;
    std::vector<int> changes, frames = {Layer(start, "index", 1) == frame1 ? 1 : 0};
    double before = Layer(start, "index", 1);
    for (int step = 3; step <= 29; ++step) {
        const Probe& p = s.At(step);
        ASSERT_TRUE(p.Valid()) << step;
        const double now = Layer(p, "index", 1);
        EXPECT_NEAR(p.Number("obj_controller_backgrounds", "bg_speed"), 0.01 * (step - 1), 1e-6) << step;
        if (now != before) {
            changes.push_back(step);
            frames.push_back(static_cast<int>(now) - frame1 + 1);
            // The other animated walls show the same frame.
            EXPECT_EQ(Layer(p, "index", 2), bck::bck_6_bottom_r_b_1 + (now - frame1)) << step;
            EXPECT_EQ(Layer(p, "index", 3), bck::bck_6_middle_l_b_1 + (now - frame1)) << step;
            EXPECT_EQ(Layer(p, "index", 4), bck::bck_6_middle_r_b_1 + (now - frame1)) << step;
        }
        before = now;
    }
    EXPECT_EQ(frames, (std::vector<int>{1, 2, 3, 2, 1}));
    ASSERT_EQ(changes.size(), 4u);
    for (size_t i = 1; i < changes.size(); ++i) EXPECT_EQ(changes[i] - changes[i - 1], 6);

    const double top = s.At(29).Number("obj_controller_backgrounds", "bg_speed");
    for (int step = 30; step <= 45; ++step) {
        const Probe& p = s.At(step);
        ASSERT_TRUE(p.Valid()) << step;
        EXPECT_NEAR(p.Number("obj_controller_backgrounds", "bg_speed"), top - 0.01 * (step - 29), 1e-6) << step;
        EXPECT_EQ(Layer(p, "index", 0), bck::ingame_stars);
        EXPECT_EQ(Layer(p, "vspeed", 0), 0);
        EXPECT_EQ(Layer(p, "index", 1), bck::bck_6_bottom_l) << step;
        EXPECT_EQ(Layer(p, "index", 4), bck::bck_6_middle_r) << step;
        EXPECT_EQ(Layer(p, "index", 5), bck::bck_6_top) << step;
        EXPECT_EQ(Probe::Element(p.Instances("obj_controller_backgrounds")[0], "alarms", 0), -1) << step;
    }
}

// The stage 6 boss: held by the controller and the ship, the final battle music from
// its start, the timer running; stopped, it freezes on its idle sprite with its alarms
// off. With no boss made the stop does nothing; in survival it stops the survival
// controller's boss.
TEST(StageFlow, TheBossArrivesWithItsMusicAndTimerAndFreezesWhenStopped) {
    const std::string stopSets = Set("obj_boss_6", "spr_idle", "\"#spr_boss_1_idle\"") + "," +
                                 Set("obj_boss_6", "alarm[0]", "100") + "," + Set("obj_boss_6", "alarm[1]", "100") +
                                 "," + Set("obj_boss_6", "alarm[2]", "100") + "," +
                                 Set("obj_boss_6", "alarm[3]", "100") + "," + Set("obj_boss_6", "minion_allowed", "1");
    const std::string survival =
        "\"create\": [{\"object\": \"obj_controller_game_survival\", \"x\": 0, \"y\": 0, \"name\": \"s\"}, "
        "{\"object\": \"obj_boss_2\", \"x\": 0, \"y\": 0, \"name\": \"b\"}], \"set\": [" +
        Set("global", "game_mode", "2") + "," + Set("@s", "boss", "\"@b\"") + "," +
        Set("@b", "spr_idle", "\"#spr_boss_2_idle\"") + "], \"calls\": [" + Call("scr_ingame_boss_stop") + "]";
    const StageRun s =
        Play("boss", 6, 1, "\"boss\", \"bgm_index\", \"stopped\", \"minion_allowed\", \"image_speed\", \"active\"", "",
             Step(2, "\"calls\": [" + Call("scr_ingame_boss_stop") + "]") + "," +
                 Step(3, "\"calls\": [" + Call("scr_ingame_boss_create") + "]") + "," +
                 Step(6, "\"set\": [" + stopSets + "], \"calls\": [" + Call("scr_ingame_boss_stop") + "]") + "," +
                 Step(8, survival),
             8);
    ASSERT_EQ(s.run.status, 0) << s.run.Log();
    const Probe& none = s.At(2);
    ASSERT_TRUE(none.Valid()) << s.run.Log();
    EXPECT_EQ(none.Number("obj_controller_game", "boss"), -4);
    EXPECT_TRUE(none.Instances("obj_boss_6").empty());

    const Probe& made = s.At(3);
    ASSERT_EQ(made.Instances("obj_boss_6").size(), 1u) << s.run.Log();
    const double boss = made.Number("obj_controller_game", "boss");
    EXPECT_GE(boss, 100000);
    EXPECT_EQ(made.Number("obj_player", "boss"), boss);
    EXPECT_EQ(made.Number("obj_manager_audio", "bgm_index"), game::snd::bgm_final_boss_battle);
    bool heard = false;
    for (json_object* voice : made.Voices()) {
        if (Probe::Text(voice, "sound") != "snd_bgm_final_boss_battle") continue;
        heard = true;
        EXPECT_LE(Probe::Number(voice, "position"), 2.0 / 60.0 + 1e-9);
    }
    EXPECT_TRUE(heard) << s.run.Log();
    EXPECT_EQ(made.Number("obj_ui_ingame_boss_timer", "active"), 1);
    EXPECT_GT(Probe::Element(made.Instances("obj_ui_ingame_boss_timer")[0], "alarms", 0), 50);

    const Probe& stopped = s.At(6);
    ASSERT_TRUE(stopped.Valid()) << s.run.Log();
    EXPECT_EQ(stopped.Number("obj_boss_6", "stopped"), 1);
    EXPECT_EQ(stopped.Number("obj_boss_6", "minion_allowed"), 0);
    EXPECT_NEAR(stopped.Number("obj_boss_6", "image_speed"), 0.18, 1e-6);
    EXPECT_EQ(stopped.Text("obj_boss_6", "sprite"), "spr_boss_1_idle");
    for (size_t a = 0; a < 4; ++a) {
        EXPECT_EQ(Probe::Element(stopped.Instances("obj_boss_6")[0], "alarms", a), -1) << a;
    }

    const Probe& survivalStop = s.At(8);
    ASSERT_TRUE(survivalStop.Valid()) << s.run.Log();
    EXPECT_EQ(survivalStop.Number("obj_boss_2", "stopped"), 1);
    EXPECT_EQ(survivalStop.Text("obj_boss_2", "sprite"), "spr_boss_2_idle");
}

// Gems: +5 on the controller's count, the statistics and the panel; a loss: state 3
// and one results screen at once. In rm_survival the gems go nowhere.
TEST(StageFlow, GemsCountOnTheControllerStatisticsAndPanelAndALossShowsTheResults) {
    auto story = std::async(std::launch::async, [] {
        return Play("gems", 4, 1, "\"num_gems\", \"gems\", \"game_state\"", "\"stat_gems_collected\"",
                    Step(1, "") + "," + Step(2, "\"calls\": [" + Call("scr_ingame_controller_gems_add", "5") + "]") +
                        "," + Step(3, "\"calls\": [" + Call("scr_ingame_control_lose") + "]"),
                    3);
    });
    const StageRun survival =
        Play("gems_survival", 4, 1, "", "\"stat_gems_collected\"",
             Step(1, "") + "," + Step(2, "\"calls\": [" + Call("scr_ingame_controller_gems_add", "5") + "]"), 2,
             "rm_survival");
    const StageRun s = story.get();
    ASSERT_EQ(s.run.status, 0) << s.run.Log();
    const Probe &before = s.At(1), &after = s.At(2), &lost = s.At(3);
    ASSERT_TRUE(before.Valid() && after.Valid() && lost.Valid()) << s.run.Log();
    EXPECT_EQ(after.Number("obj_controller_game", "num_gems"), before.Number("obj_controller_game", "num_gems") + 5);
    EXPECT_EQ(after.Number("obj_ui_ingame_l", "gems"), 5);
    EXPECT_EQ(after.Global("stat_gems_collected"), before.Global("stat_gems_collected") + 5);
    EXPECT_EQ(after.Number("obj_controller_game", "game_state"), 1);
    EXPECT_EQ(lost.Number("obj_controller_game", "game_state"), 3);
    EXPECT_EQ(lost.Instances("obj_controller_results").size(), 1u);

    ASSERT_EQ(survival.run.status, 0) << survival.run.Log();
    ASSERT_TRUE(survival.At(1).Valid() && survival.At(2).Valid()) << survival.run.Log();
    EXPECT_EQ(survival.At(2).Global("stat_gems_collected"), survival.At(1).Global("stat_gems_collected"));
}

// ---- The HUD ---------------------------------------------------------------------------

// The boss timer (started at 64 seconds: "1:05" a second later; at 599: "10:00"; a
// second start leaves the running alarm alone; a stop and a start keep the seconds),
// the boss bar draining from full to half in 50 steps, the life gauge's frame and its
// hiding at 0.
TEST(Hud, TheTimerCountsTheBarsFollowAndTheGaugeHides) {
    const std::string timer = "obj_ui_ingame_boss_timer";
    const StageRun s = Play(
        "hud", 4, 1, "\"seconds\", \"seconds_string\", \"active\", \"xscale_new\", \"image_xscale\"", "",
        Step(2, "\"set\": [" + Set(timer, "seconds", "64") + "," + Set("obj_ui_ingame_bosslife", "image_xscale", "1") +
                    "," + Set("obj_ui_ingame_bosslife", "xscale_new", "1") + "], \"calls\": [" +
                    Call("scr_ingame_control_boss_timer_start") + "," + Call("scr_ingame_ui_bosslife_set", "30, 60") +
                    "," + Call("scr_ingame_ui_life_set", "3") + "]") +
            "," + Step(3, "\"calls\": [" + Call("scr_ingame_ui_life_set", "0") + "]") + "," + Step(51, "") + "," +
            Step(60, "") + "," + Step(63, "") + "," + Step(70, "\"set\": [" + Set(timer, "seconds", "599") + "]") +
            "," + Step(80, "\"calls\": [" + Call("scr_ingame_control_boss_timer_start") + "]") + "," + Step(125, "") +
            "," + Step(130, "\"calls\": [" + Call("scr_ingame_control_boss_timer_stop") + "]") + "," +
            Step(140, "\"calls\": [" + Call("scr_ingame_control_boss_timer_start") + "]") + "," + Step(205, ""),
        205);
    ASSERT_EQ(s.run.status, 0) << s.run.Log();
    for (int step : {2, 3, 51, 60, 63, 80, 125, 130, 205}) ASSERT_TRUE(s.At(step).Valid()) << step << s.run.Log();
    const auto alarm = [&](int step) { return Probe::Element(s.At(step).Instances(timer)[0], "alarms", 0); };

    EXPECT_EQ(s.At(2).Text(timer, "seconds_string"), "0:00");
    EXPECT_EQ(s.At(2).Number(timer, "active"), 1);
    EXPECT_EQ(s.At(63).Number(timer, "seconds"), 65);
    EXPECT_EQ(s.At(63).Text(timer, "seconds_string"), "1:05");
    // The second start at step 80 found it running: its alarm went on counting down.
    EXPECT_LT(alarm(80), 59);
    EXPECT_GE(alarm(80), 0);
    EXPECT_EQ(s.At(125).Number(timer, "seconds"), 600);
    EXPECT_EQ(s.At(125).Text(timer, "seconds_string"), "10:00");
    EXPECT_EQ(s.At(130).Number(timer, "active"), 0);
    EXPECT_EQ(alarm(130), -1);
    EXPECT_EQ(s.At(205).Number(timer, "seconds"), 601);
    EXPECT_EQ(s.At(205).Text(timer, "seconds_string"), "10:01");

    EXPECT_EQ(s.At(2).Number("obj_ui_ingame_bosslife", "xscale_new"), 0.5);
    EXPECT_EQ(s.At(2).Number("obj_ui_ingame_bosslife", "visible"), 1);
    EXPECT_NEAR(s.At(51).Number("obj_ui_ingame_bosslife", "image_xscale"), 0.5, 1e-4);
    EXPECT_EQ(s.At(60).Number("obj_ui_ingame_bosslife", "image_xscale"), 0.5);

    EXPECT_EQ(s.At(2).Number("obj_ui_ingame_life", "image_index"), 2);
    EXPECT_EQ(s.At(2).Number("obj_ui_ingame_life", "visible"), 1);
    EXPECT_EQ(s.At(3).Number("obj_ui_ingame_life", "visible"), 0);
}

// The left panel in a saved frame: ship 3's icon (frame 2) centred on (15, 41); the
// stage's first emerald and its attack item marked, the second emerald (saved as 2)
// not; 7 and 120 gems ending at the same right edge, a pixel or two left of x 72.
TEST(Hud, TheLeftPanelShowsTheShipTheMarksAndTheGemsRightAligned) {
    const std::string folder = ProcessTempPath("stage_hud_frames");
    std::filesystem::remove_all(folder);
    const StageRun s =
        Play("hud_frame", 4, 3, "\"gems\"", "",
             Step(40, "\"set\": [" + Set("obj_ui_ingame_l", "gems", "7") + "], \"save_frame\": \"gems7\"") + "," +
                 Step(41, "\"set\": [" + Set("obj_ui_ingame_l", "gems", "120") + "], \"save_frame\": \"gems120\""),
             41, "rm_game", folder, ", \"shader_enabled\": 0",
             "\"display\": {\"width\": 800, \"height\": 480, \"fullscreen\": true}, ");
    ASSERT_EQ(s.run.status, 0) << s.run.Log();
    const Frame seven(folder, "gems7"), many(folder, "gems120");
    ASSERT_GT(seven.width, 0) << s.run.Log();
    ASSERT_GT(many.width, 0) << s.run.Log();
    const auto rgb = [](uint32_t argb) { return argb & 0xFFFFFFu; };

    EXPECT_TRUE(Near(seven.At(15, 41), rgb(gameimage::Art_FillColour("spr_ui_ingame_ship", 2)))) << seven.At(15, 41);
    EXPECT_FALSE(Near(seven.At(15, 41), rgb(gameimage::Art_FillColour("spr_ui_ingame_ship", 1))));
    EXPECT_FALSE(Near(seven.At(15, 41), rgb(gameimage::Art_FillColour("spr_ui_ingame_ship", 3))));
    const uint32_t emerald = rgb(gameimage::Art_FillColour("spr_ui_ingame_emerald", 0));
    EXPECT_TRUE(Near(seven.At(12 + 7, 106 + 7), emerald));
    EXPECT_FALSE(Near(seven.At(36 + 7, 106 + 7), emerald));
    EXPECT_FALSE(Near(seven.At(59 + 7, 106 + 7), emerald));
    EXPECT_TRUE(Near(seven.At(36 + 8, 139 + 8), rgb(gameimage::Art_FillColour("spr_ui_ingame_upgrade_attack", 0))));
    EXPECT_FALSE(Near(seven.At(11 + 8, 139 + 8), rgb(gameimage::Art_FillColour("spr_ui_ingame_upgrade_defense", 0))));

    // The rightmost column of the text in the rows of the gem counter.
    const uint32_t panel = rgb(gameimage::Art_FillColour("spr_ui_ingame_l", 0));
    const auto rightEdge = [&](const Frame& f) {
        for (int x = 86; x >= 44; --x) {
            for (int y = 60; y < 68; ++y) {
                if (!Near(f.At(x, y), panel)) return x;
            }
        }
        return -1;
    };
    const int edge = rightEdge(seven);
    EXPECT_EQ(edge, rightEdge(many));
    EXPECT_GE(edge, 69);
    EXPECT_LE(edge, 71);
    if (!HasFailure()) std::filesystem::remove_all(folder);
}

// The pad's dead zone set by the stage's creation: small while the stage runs
// unpaused (the room entered again once the pad is in), large with the pause overlay
// open.
TEST(Hud, TheStageSetsTheSmallDeadZoneAndTheOverlayTheLargeOne) {
    const StageRun s =
        Play("deadzone", 4, 1, "", "",
             Step(1, "\"pad_connect\": 0, \"calls\": [" + Call("scr_options_keyboard_scheme_update") + "," +
                         Call("scr_options_gamepad_scheme_update") + "]") +
                 "," + Step(5, "\"calls\": [" + Call("scr_utils_transition_fade", "\"#rm_game\"") + "]") + "," +
                 Step(40, "") + "," + Step(50, "\"calls\": [" + Call("scr_options_open") + "]"),
             50, "rm_game", "",
             ", \"pause_active\": 1, \"pause_allowed\": 1, \"pad_index\": 0, \"keyboard_scheme\": 1, "
             "\"gamepad_scheme\": 1");
    ASSERT_EQ(s.run.status, 0) << s.run.Log();
    ASSERT_TRUE(s.At(1).Valid() && s.At(40).Valid() && s.At(50).Valid()) << s.run.Log();
    EXPECT_NEAR(s.At(1).DeadZone(0), 0.9, 1e-6);
    EXPECT_NEAR(s.At(40).DeadZone(0), 0.05, 1e-6);
    EXPECT_NEAR(s.At(50).DeadZone(0), 0.9, 1e-6);
}

}  // namespace stage_flow_tests

#endif  // VELMOR_QUASIVEX_TEST
