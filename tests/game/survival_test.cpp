// The boss rush on quasivex_test: the survival room's set-up (mode, music, the first
// stage's backdrop easing up), its warning passing the ship and bringing the first
// boss, the backdrop of another stage, the six bosses in phase order under one timer;
// the survival results (the best time kept or replaced, "FAIL" for a loss, the
// statistics saved every run, retry and exit); the selection screen (the best time's
// text, the owned ships, the levels, the cursor starting on the first ship).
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

namespace survival_tests {

using namespace stage_scenario;
using scenario_run::IniValue;
using scenario_run::SavedIni;
using scenario_run::Steps;

const char* const kController = "obj_controller_game_survival";
const char* const kWarning = "obj_controller_warning_survival";
const char* const kPanel = "obj_controller_results_survival";
const char* const kSelection = "obj_survival_selection_controller";
const char* const kFresh = "[]";

std::string Inner(const Steps& steps) {
    const std::string json = steps.Json();
    return json.substr(1, json.size() - 2);
}

// A run's own folder (its save files), removed with the value.
struct Folder {
    std::string path;
    explicit Folder(const std::string& tag) : path(ProcessTempPath("survival_" + tag)) {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~Folder() { std::filesystem::remove_all(path); }
};

std::string Room(const StageRun& s, int step) { return scenario_run::Member(s.run.ProbeAt(step), "room"); }

// What a script call logged ("step N call NAME -> VALUE"); "" when none.
std::string CallResult(const StageRun& s, int step, const std::string& script) {
    const std::string head = "step " + std::to_string(step) + " call " + script + " -> ";
    for (const std::string& line : s.run.lines) {
        if (line.rfind(head, 0) == 0) return line.substr(head.size());
    }
    return "";
}

double Layer(const Probe& p, const char* what, int slot) {
    return p.Global(std::string("background_") + what + "[" + std::to_string(slot) + "]");
}

// ---- The run ----------------------------------------------------------------------------

// rm_survival: mode 2, the final battle's music looped, stage 1's normal images easing
// from 1 to 3; the warning scrolls 1 pixel a step from 112 until it passes the ship,
// then the sign 30 steps later and boss 1 after 120 more, the timer running. Stage 4's
// backdrop on demand; phases 2 to 6 bring bosses 2 to 6 while the timer counts on.
TEST(SurvivalRun, TheRunWarnsOnceThenBringsTheBossesInPhaseOrderUnderOneTimer) {
    namespace bck = game::bck;
    const int kBackdrop = 300;
    const int kPhases = 320;  // phase k at kPhases + 20 (k - 2)
    const int kEnd = kPhases + 100 + 130;
    Steps steps;
    for (int step = 1; step <= kEnd; ++step) steps.Probe(step);
    steps.Call(kBackdrop, "scr_survival_set_background", "", "4");
    for (int k = 2; k <= 6; ++k) {
        const int at = kPhases + 20 * (k - 2);
        steps.Set(at, kController, "game_phase", std::to_string(k)).Call(at, "scr_survival_boss_create");
    }
    const std::string layers =
        "\"background_index[0]\", \"background_index[1]\", \"background_index[3]\", \"background_index[6]\", "
        "\"background_x[1]\", \"background_x[6]\", \"background_vspeed[1]\", \"background_vspeed[5]\", "
        "\"game_mode\"";
    const StageRun s = Play("survival_run", 1, 1,
                            "\"state\", \"game_state\", \"game_phase\", \"boss\", \"bg_speed\", \"bgm_index\", "
                            "\"bgm_loop\", \"seconds\", \"active\", \"is_boss_battle\", \"message_type\"",
                            layers, Inner(steps), kEnd, "rm_survival", "", "", "", kFresh);
    ASSERT_EQ(s.run.status, 0) << s.run.Log();
    ASSERT_TRUE(s.At(kEnd).Valid()) << s.run.Log();

    const Probe& first = s.At(1);
    EXPECT_EQ(first.Global("game_mode"), 2);
    EXPECT_EQ(first.Number(kController, "game_state"), 1);
    EXPECT_EQ(first.Number(kController, "game_phase"), 1);
    EXPECT_EQ(first.Number(kController, "boss"), -4);
    EXPECT_EQ(first.Number("obj_manager_audio", "bgm_index"), game::snd::bgm_final_boss_battle);
    EXPECT_EQ(first.Number("obj_manager_audio", "bgm_loop"), 1);
    EXPECT_EQ(first.Instances("obj_player").size(), 1u);
    EXPECT_EQ(first.Instances("obj_ui_ingame_bosslife").size(), 1u);
    EXPECT_EQ(Layer(first, "index", 0), bck::ingame_stars);
    EXPECT_EQ(Layer(first, "index", 1), bck::bck_1_bottom_l);
    EXPECT_EQ(Layer(first, "index", 3), bck::bck_1_middle_l);
    EXPECT_EQ(Layer(first, "index", 6), bck::bck_1_top);
    EXPECT_EQ(Layer(first, "x", 1), 144);
    EXPECT_EQ(Layer(first, "x", 6), 280);
    // 1 + 0.01 a step up to 3 (one step already taken at the first probe).
    EXPECT_NEAR(first.Number("obj_controller_backgrounds_survival", "bg_speed"), 1.01, 1e-6);
    EXPECT_NEAR(Layer(first, "vspeed", 1), 1.11, 1e-6);
    EXPECT_NEAR(s.At(199).Number("obj_controller_backgrounds_survival", "bg_speed"), 2.99, 1e-6);
    EXPECT_NEAR(s.At(250).Number("obj_controller_backgrounds_survival", "bg_speed"), 3, 1e-6);
    EXPECT_NEAR(Layer(s.At(250), "vspeed", 5), 3.3, 1e-6);

    // The warning: y = 112 + steps until it is past the ship.
    const double ship = first.Number("obj_player", "y");
    int pass = 0;
    for (int step = 1; step <= kEnd && pass == 0; ++step) {
        if (s.At(step).Number(kWarning, "state") == 1) pass = step;
    }
    ASSERT_GT(pass, 1);
    for (int step = 1; step < pass; ++step) ASSERT_EQ(s.At(step).Number(kWarning, "y"), 112 + step) << step;
    EXPECT_GT(112 + pass, ship);
    EXPECT_LE(112 + pass - 1, ship);
    EXPECT_EQ(s.At(pass).Number("obj_player", "is_boss_battle"), 1);
    EXPECT_EQ(s.At(pass).Instances("obj_screen_flash").size(), 1u);
    // No boss backdrop: the stage's normal images stay.
    EXPECT_EQ(Layer(s.At(pass + 1), "index", 1), bck::bck_1_bottom_l);
    EXPECT_EQ(s.At(pass + 30).Number(kWarning, "state"), 2);
    EXPECT_EQ(s.At(pass + 30).Text(kWarning, "sprite"), "spr_misc_warning");
    EXPECT_EQ(s.At(pass + 149).Instances("obj_boss_1").size(), 0u);
    const Probe& arrived = s.At(pass + 150);
    ASSERT_EQ(arrived.Instances("obj_boss_1").size(), 1u) << s.run.Log();
    EXPECT_EQ(arrived.Number(kWarning, "state"), 3);
    EXPECT_GE(arrived.Number(kController, "boss"), 100000);
    EXPECT_EQ(arrived.Number("obj_player", "boss"), arrived.Number(kController, "boss"));
    EXPECT_EQ(arrived.Number("obj_ui_ingame_boss_timer", "active"), 1);
    EXPECT_EQ(arrived.Number("obj_controller_radio", "message_type"), 2);
    // The music stays the run's.
    EXPECT_EQ(arrived.Number("obj_manager_audio", "bgm_index"), game::snd::bgm_final_boss_battle);

    // Stage 4's images, laid out alike.
    const Probe& backdrop = s.At(kBackdrop);
    EXPECT_EQ(Layer(backdrop, "index", 1), bck::bck_4_bottom_l);
    EXPECT_EQ(Layer(backdrop, "index", 3), bck::bck_4_middle_l);
    EXPECT_EQ(Layer(backdrop, "index", 6), bck::bck_4_top);
    EXPECT_EQ(Layer(backdrop, "index", 0), bck::ingame_stars);
    EXPECT_EQ(Layer(backdrop, "x", 6), 280);

    // Bosses 2 to 6, each held by the controller; the timer never restarts.
    double seconds = s.At(kPhases - 1).Number("obj_ui_ingame_boss_timer", "seconds");
    double previous = s.At(kPhases - 1).Number(kController, "boss");
    for (int k = 2; k <= 6; ++k) {
        SCOPED_TRACE(k);
        const Probe& p = s.At(kPhases + 20 * (k - 2));
        const std::string boss = "obj_boss_" + std::to_string(k);
        ASSERT_EQ(p.Instances(boss).size(), 1u);
        EXPECT_NE(p.Number(kController, "boss"), previous);
        previous = p.Number(kController, "boss");
        EXPECT_EQ(p.Number("obj_player", "boss"), p.Number(kController, "boss"));
        EXPECT_GE(p.Number("obj_ui_ingame_boss_timer", "seconds"), seconds);
        seconds = p.Number("obj_ui_ingame_boss_timer", "seconds");
    }
    // One count a second since the first boss, the gaps included.
    EXPECT_NEAR(s.At(kEnd).Number("obj_ui_ingame_boss_timer", "seconds"), (kEnd - (pass + 150)) / 60, 1);
}

// ---- The results -------------------------------------------------------------------------

// Five runs' panels on a fresh save, the timer at 125, 130, 125 and 110 at four wins,
// then a loss: the best time 125, kept at 130 and at 125, 110, kept by the loss, which
// shows "FAIL". The run's counters are added into the saved totals at every panel.
TEST(SurvivalResults, AWinKeepsTheFasterTimeAndEveryRunSavesTheStatistics) {
    const Folder folder("best");
    struct Panel {
        int time;  // 0: a loss
        int best;  // the best time after its save
    } panels[] = {{125, 125}, {130, 125}, {125, 125}, {110, 110}, {0, 110}};
    Steps steps;
    steps.Set(1, kWarning, "warning_speed", "0").Set(1, "global", "stat_gems_collected", "7");
    const int kEvery = 60;
    for (int i = 0; i < 5; ++i) {
        const int at = 2 + kEvery * i;
        if (panels[i].time > 0) {
            steps.Set(at, kController, "game_state", "2")
                .Set(at, "obj_ui_ingame_boss_timer", "seconds", std::to_string(panels[i].time))
                .Set(at, "obj_ui_ingame_boss_timer", "seconds_string", "\"T" + std::to_string(panels[i].time) + "\"");
        } else {
            steps.Set(at, kController, "game_state", "3");
        }
        steps.Call(at, "scr_survival_show_results").Probe(at);
        steps.Call(at + kEvery - 2, "scr_data_stats_get_value", "", "\"survival_best_time\"");
        steps.Probe(at + 52).Probe(at + 53);
    }
    const int kEnd = 2 + kEvery * 5;
    const StageRun s = Play("survival_best", 1, 1, "\"state\", \"time_string\", \"is_win\", \"option\"", "",
                            Inner(steps), kEnd, "rm_survival", folder.path, "", "", kFresh);
    ASSERT_EQ(s.run.status, 0) << s.run.Log();
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const int at = 2 + kEvery * i;
        const std::vector<json_object*> made = s.At(at).Instances(kPanel);
        ASSERT_EQ(made.size(), static_cast<size_t>(i + 1));
        EXPECT_EQ(Probe::Text(made.back(), "time_string"),
                  panels[i].time > 0 ? "T" + std::to_string(panels[i].time) : "FAIL");
        EXPECT_EQ(Probe::Number(made.back(), "option"), panels[i].time > 0 ? 2 : 1);
        // The save at the third alarm, 18 steps apart (the first counted down in the
        // panel's own step).
        EXPECT_EQ(Probe::Number(s.At(at + 52).Instances(kPanel).back(), "state"), 2);
        EXPECT_EQ(Probe::Number(s.At(at + 53).Instances(kPanel).back(), "state"), 3);
        EXPECT_EQ(CallResult(s, at + kEvery - 2, "scr_data_stats_get_value"), std::to_string(panels[i].best))
            << s.run.Log();
    }
    const std::string ini = SavedIni(folder.path);
    EXPECT_EQ(IniValue(ini, "STATS", "survival_best_time"), "\"110.000000\"") << ini;
    EXPECT_EQ(IniValue(ini, "STATS", "gems_collected"), "\"35.000000\"") << ini;
}

// A lost run's panel: retry starts the run afresh (its counters back at 0); right then
// action goes back to the selection screen. The frames: the panel centred at the top
// (x 192, y 24 with the test image's 16 x 16 sprites), the lose badge, and only the
// highlighted button.
TEST(SurvivalResults, RetryStartsTheRunAfreshAndExitGoesToTheSelection) {
    struct Case {
        const char* tag;
        bool exit;
        const char* room;
    } cases[] = {{"retry", false, "\"rm_survival\""}, {"exit", true, "\"rm_survival_selection\""}};
    const int kEnd = 130;
    std::vector<std::unique_ptr<Folder>> folders;
    std::vector<std::future<StageRun>> runs;
    for (const Case& c : cases) {
        folders.push_back(std::make_unique<Folder>(c.tag));
        Steps steps;
        steps.Frame(79, "buttons");
        steps.Set(1, "global", "stat_gems_collected", "7")
            .Set(2, kController, "game_state", "3")
            .Call(2, "scr_survival_show_results");
        if (c.exit) steps.Press(78, "right");
        steps.Press(80, "z").Probe(79).Probe(80).Probe(kEnd);
        const std::string path = folders.back()->path;
        runs.push_back(std::async(std::launch::async, [c, steps, path] {
            return Play(std::string("survival_") + c.tag, 1, 1,
                        "\"state\", \"option\", \"check_buttons\", "
                        "\"game_state\", \"game_phase\", \"seconds\"",
                        "\"stat_gems_collected\"", Inner(steps), kEnd, "rm_survival", path, ", \"shader_enabled\": 0",
                        "\"display\": {\"width\": 800, \"height\": 480, \"fullscreen\": true}, ", kFresh);
        }));
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.tag);
        const StageRun s = runs[i].get();
        ASSERT_EQ(s.run.status, 0) << s.run.Log();
        EXPECT_EQ(s.At(79).Number(kPanel, "state"), 4);
        EXPECT_EQ(s.At(79).Number(kPanel, "option"), c.exit ? 2 : 1);
        EXPECT_EQ(s.At(80).Number(kPanel, "check_buttons"), 0);
        EXPECT_EQ(Room(s, kEnd), c.room);
        const auto fill = [](const char* sprite) { return gameimage::Art_FillColour(sprite, 0) & 0xFFFFFFu; };
        const Frame f(folders[i]->path, "buttons");
        ASSERT_GT(f.width, 0);
        // The 112-wide panel at x 144: between its rows, its badge's middle, its buttons'.
        EXPECT_TRUE(Near(f.At(144 + 56, 24 + 66), fill("spr_ui_ingame_results_bg_survival")));
        EXPECT_TRUE(Near(f.At(144 + 56, 24 + 22), fill("spr_ui_ingame_results_state_lose")));
        EXPECT_EQ(Near(f.At(144 + 21 + 12, 24 + 76 + 12), fill("spr_ui_ingame_results_button_retry")), !c.exit);
        EXPECT_EQ(Near(f.At(144 + 67 + 12, 24 + 76 + 12), fill("spr_ui_ingame_results_button_exit")), c.exit);
        if (!c.exit) {
            const Probe& again = s.At(kEnd);
            EXPECT_EQ(again.Number(kController, "game_state"), 1);
            EXPECT_EQ(again.Number(kController, "game_phase"), 1);
            EXPECT_EQ(again.Number("obj_ui_ingame_boss_timer", "seconds"), 0);
            EXPECT_EQ(again.Global("stat_gems_collected"), 0);
            EXPECT_EQ(again.Instances(kPanel).size(), 0u);
        }
    }
}

// ---- The selection screen ----------------------------------------------------------------

// The best time as m:ss, "NONE" without one: each value stored, then a controller made.
TEST(SurvivalSelection, TheBestTimeShowsAsMinutesAndSeconds) {
    struct Row {
        const char* stored;
        const char* text;
    } rows[] = {{"125", "2:05"}, {"59.7", "0:59"}, {"600", "10:00"}, {"0", "NONE"}};
    Steps steps;
    steps.Probe(1);
    for (int i = 0; i < 4; ++i) {
        steps.Call(2 + 2 * i, "scr_data_stats_set_value", "", std::string("\"survival_best_time\", ") + rows[i].stored);
        steps.Raw(3 + 2 * i, "\"create\": [{\"object\": \"obj_survival_selection_controller\", \"x\": 16, \"y\": 16}]");
    }
    steps.Probe(10);
    const StageRun s = Play("selection_times", 1, 1, "\"best_time_text\"", "", Inner(steps), 10,
                            "rm_survival_selection", "", "", "", kFresh);
    ASSERT_EQ(s.run.status, 0) << s.run.Log();
    EXPECT_EQ(s.At(1).Text(kSelection, "best_time_text"), "NONE");
    const std::vector<json_object*> made = s.At(10).Instances(kSelection);
    ASSERT_EQ(made.size(), 5u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Probe::Text(made[i + 1], "best_time_text"), rows[i].text) << rows[i].stored;
}

// A fresh save: ship 1 owned, ship 2 unlocked, the rest locked. Right to ship 2 and
// action: refused with the error sound. Left to ship 1, action: the start button;
// cancel back to the grid (the selected ship swinging again), action twice: the run
// with ship 1. The frames (after the room's fade-in): the cursor around the selected
// ship and the start button unlit on the grid level, lit and without the cursor on
// the start level.
TEST(SurvivalSelection, OnlyAnOwnedShipStartsTheRun) {
    const int o = 30;  // input after the room's fade-in
    const std::string folder = ProcessTempPath("survival_selection_frames");
    std::filesystem::remove_all(folder);
    Steps steps;
    for (int step = 1; step <= o + 20; ++step) steps.Probe(step);
    steps.Press(o + 3, "right").Press(o + 5, "z").Press(o + 7, "left").Press(o + 9, "z").Press(o + 11, "x");
    steps.Press(o + 13, "z").Press(o + 15, "z").Frame(o + 2, "grid").Frame(o + 10, "start").Probe(o + 60);
    const StageRun s = Play("selection_choose", 1, 3,
                            "\"section\", \"ship_index\", \"ship_col\", \"ship_row\", \"is_selected\", "
                            "\"button_spr\", \"image_speed\"",
                            "\"ship_id\", \"ship_id_last\"", Inner(steps), o + 60, "rm_survival_selection", folder,
                            ", \"ship_id_last\": 1, \"shader_enabled\": 0",
                            "\"display\": {\"width\": 800, \"height\": 480, \"fullscreen\": true}, ", kFresh);
    ASSERT_EQ(s.run.status, 0) << s.run.Log();
    ASSERT_TRUE(s.At(o + 60).Valid()) << s.run.Log();
    // The grid's looks: owned, unlocked, locked.
    const std::vector<json_object*> ships = s.At(1).Instances("obj_survival_ship_selector");
    ASSERT_EQ(ships.size(), 10u);
    EXPECT_EQ(Probe::Text(ships[0], "sprite"), "spr_ship_1");
    // Ship 1 was played last: selected, it swings from frame 2.
    EXPECT_EQ(std::floor(Probe::Number(ships[0], "image_index")), 2);
    EXPECT_EQ(Probe::Text(ships[1], "sprite"), "spr_mission_ships");
    EXPECT_EQ(Probe::Number(ships[1], "image_index"), 1);
    EXPECT_EQ(Probe::Text(ships[2], "sprite"), "spr_mission_ship_lock");
    EXPECT_EQ(Probe::Number(ships[0], "x"), 16 + 120);
    EXPECT_EQ(Probe::Number(ships[9], "x"), 16 + 120 + 32 * 4);
    EXPECT_EQ(Probe::Number(ships[9], "y"), 16 + 120 + 32);

    EXPECT_EQ(s.At(o + 3).Number(kSelection, "ship_index"), 2);
    EXPECT_EQ(s.At(o + 5).Number(kSelection, "section"), 1);
    const std::vector<std::string> refused = s.At(o + 5).Sounds();
    EXPECT_NE(std::find(refused.begin(), refused.end(), "snd_sfx_hud_error"), refused.end());
    EXPECT_EQ(s.At(o + 7).Number(kSelection, "ship_index"), 1);
    EXPECT_EQ(s.At(o + 9).Number(kSelection, "section"), 2);
    EXPECT_EQ(s.At(o + 11).Number(kSelection, "section"), 1);
    EXPECT_NEAR(Probe::Number(s.At(o + 11).Instances("obj_survival_ship_selector")[0], "image_speed"), 0.15, 1e-6);
    EXPECT_EQ(s.At(o + 13).Number(kSelection, "section"), 2);
    EXPECT_EQ(s.At(o + 15).Number(kSelection, "section"), 0);
    EXPECT_EQ(s.At(o + 15).Global("ship_id"), 1);
    EXPECT_EQ(s.At(o + 15).Global("ship_id_last"), 1);
    EXPECT_EQ(Room(s, o + 60), "\"rm_survival\"");

    // Ship 1 at (136, 136): the cursor (32 x 32 about it) shows beside the ship's own
    // 16 x 16 picture only on the grid level; the start button centred on (200, 212).
    const auto fill = [](const char* sprite, int frame) {
        return gameimage::Art_FillColour(sprite, frame) & 0xFFFFFFu;
    };
    const Frame grid(folder, "grid"), start(folder, "start");
    ASSERT_GT(grid.width, 0);
    ASSERT_GT(start.width, 0);
    EXPECT_TRUE(Near(grid.At(124, 136), fill("spr_mission_ship_cursor", 0)));
    EXPECT_TRUE(Near(start.At(124, 136), fill("spr_ui_survival_selection", 0)));
    EXPECT_TRUE(Near(grid.At(220, 212), fill("spr_mission_button_start", 0)));
    EXPECT_TRUE(Near(start.At(220, 212), fill("spr_mission_button_start", 1)));
    EXPECT_TRUE(Near(grid.At(30, 150), fill("spr_ui_survival_selection", 0)));
    if (!HasFailure()) std::filesystem::remove_all(folder);
}

// The ship played last (3) shows selected while the cursor is on ship 1: the first
// right press selects ship 2. A cancel on the grid leaves for the title and nothing
// more is taken.
TEST(SurvivalSelection, TheLastShipShowsSelectedButTheCursorStartsOnTheFirst) {
    Steps steps;
    for (int step = 1; step <= 12; ++step) steps.Probe(step);
    steps.Press(3, "right").Press(5, "escape").Press(7, "right").Press(9, "z");
    const StageRun s =
        Play("selection_last", 1, 3, "\"section\", \"ship_index\", \"ship_col\", \"is_selected\"", "\"ship_id\"",
             Inner(steps), 12, "rm_survival_selection", "", ", \"ship_id_last\": 3", "", kFresh);
    ASSERT_EQ(s.run.status, 0) << s.run.Log();
    ASSERT_TRUE(s.At(12).Valid()) << s.run.Log();
    const auto selected = [&](int step) {
        std::vector<int> out;
        const std::vector<json_object*> ships = s.At(step).Instances("obj_survival_ship_selector");
        for (size_t i = 0; i < ships.size(); ++i) {
            if (Probe::Number(ships[i], "is_selected") == 1) out.push_back(static_cast<int>(i) + 1);
        }
        return out;
    };
    EXPECT_EQ(selected(1), std::vector<int>{3});
    EXPECT_EQ(s.At(1).Number(kSelection, "ship_index"), 3);
    EXPECT_EQ(s.At(1).Number(kSelection, "ship_col"), 1);
    EXPECT_EQ(selected(3), std::vector<int>{2});
    EXPECT_EQ(s.At(3).Number(kSelection, "ship_index"), 2);
    EXPECT_EQ(s.At(5).Number(kSelection, "section"), 0);
    EXPECT_EQ(s.At(12).Number(kSelection, "ship_col"), 2);
    EXPECT_EQ(s.At(12).Number(kSelection, "section"), 0);
    EXPECT_EQ(s.At(12).Global("ship_id"), 3);
}

}  // namespace survival_tests

#endif  // VELMOR_QUASIVEX_TEST
