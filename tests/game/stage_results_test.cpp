// The story stage's results panel on quasivex_test, in rm_game with the stage
// controller and a seeded save: the panel's states every 18 steps, the gems counted
// into the total, the save written at the end of the count (the emeralds, items and
// upgrade points of a lost run too; cleared, the unlocks and the boss time only on a
// win), action during the count, the 9999 cap, the buttons by keys and by a held
// stick, where each choice leads, and the dimmed view with only the highlighted
// button in saved frames.
#ifdef VELMOR_QUASIVEX_TEST

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "game_image_art.h"
#include "stage_scenario.h"
#include "support/temp_path.h"

namespace stage_results_tests {

using namespace stage_scenario;
using scenario_run::IniValue;
using scenario_run::SavedIni;
using scenario_run::Steps;

const char* const kResults = "obj_controller_results";
const std::string kVariables =
    "\"state\", \"gems\", \"total_gems\", \"option\", \"check_buttons\", \"is_win\", "
    "\"num_gems\", \"game_state\"";
const std::string kGlobals = "\"total_gems\", \"upgrades_defense\", \"upgrades_attack\", \"upgrades_speed\"";

// Frames taken full screen on an 800 x 480 display: the picture fills them.
const char* const kFullScreen = "\"display\": {\"width\": 800, \"height\": 480, \"fullscreen\": true}, ";

// A save of INI text (sections and keys as the game writes them).
std::string Save(const std::string& ini) { return "[{\"name\": \"qra.sci\", \"ini\": \"" + ini + "\"}]"; }
std::string Key(const std::string& key, const std::string& value) { return key + "=\\\"" + value + "\\\"\\r\\n"; }

// The steps' list without its brackets, as Play takes it.
std::string Inner(const Steps& steps) {
    const std::string json = steps.Json();
    return json.substr(1, json.size() - 2);
}

// A run's own folder (its save files and frames), removed with the value.
struct Folder {
    std::string path;
    explicit Folder(const std::string& tag) : path(ProcessTempPath("results_" + tag)) {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~Folder() { std::filesystem::remove_all(path); }
};

// The opening banner's end script dropped, so the field never starts moving and
// nothing reaches the ship.
Steps& QuietOpening(Steps& steps) { return steps.Set(1, "obj_controller_text_game_state", "label_script", "-4"); }

double Results(const StageRun& s, int step, const char* field) { return s.At(step).Number(kResults, field); }

// The first step from `from` on at which the panel's state is `state`; 0 when none.
int StepOfState(const StageRun& s, int state, int from, int to) {
    for (int step = from; step <= to; ++step) {
        if (Results(s, step, "state") == state) return step;
    }
    return 0;
}

std::string Room(const StageRun& s, int step) {
    for (const std::string& probe : s.run.probes) {
        if (probe.rfind("{\"step\":" + std::to_string(step) + ",", 0) == 0) return scenario_run::Member(probe, "room");
    }
    return "<none>";
}

uint32_t Fill(const std::string& sprite, int frame = 0) { return gameimage::Art_FillColour(sprite, frame) & 0xFFFFFFu; }

// ---- A lost stage ------------------------------------------------------------------------

// 5 gems onto a total of 10 after a loss: states 1, 2, 3 every 18 steps, a gem a count
// down to the total 15, saved with the emeralds and items the panel's HUD marks and a
// point for the attack item picked up, the stage neither cleared nor its boss time
// touched. Then the buttons: retry first, left and right wrapping, a held stick
// moving once per 12 steps, and retry starting the stage afresh. The frames: the view
// behind the panel at 0.3 of its light, the lose badge, only the highlighted button.
TEST(StageResults, ALostStageCountsItsGemsSavesWhatTheRunFoundAndRetries) {
    const Folder folder("loss");
    const int kAt = 41;  // the panel's creation, after the room's fade-in
    Steps steps;
    QuietOpening(steps)
        .Raw(1, "\"pad_connect\": 0")
        .Frame(kAt - 1, "before")
        .Set(kAt, "obj_controller_game", "num_gems", "5")
        .Set(kAt, "obj_ui_ingame_l", "a_emeralds[0]", "1")
        .Set(kAt, "obj_ui_ingame_l", "a_emeralds[2]", "1")
        .Set(kAt, "obj_ui_ingame_l", "a_upgrades[1]", "1")
        .Set(kAt, "obj_controller_game", "a_upgrades[1]", "1")
        .Call(kAt, "scr_ingame_control_lose");
    for (int step = kAt; step <= 330; ++step) steps.Probe(step);
    // The buttons come 18 steps after the save (at kAt + 54 + 30 + 10 or so).
    const int kButtons = 160;
    steps.Frame(kButtons, "retry")
        .Press(kButtons + 2, "left")
        .Frame(kButtons + 3, "exit")
        .Press(kButtons + 4, "right")
        .Raw(kButtons + 10, "\"pad\": 0, \"axes\": {\"leftx\": 1.0}")
        .Raw(kButtons + 30, "\"pad\": 0, \"axes\": {\"leftx\": 0.0}")
        .Press(kButtons + 50, "z");
    const StageRun s =
        Play("results_loss", 1, 1, kVariables, kGlobals, Inner(steps), 330, "rm_game", folder.path,
             ", \"pad_index\": 0, \"shader_enabled\": 0", kFullScreen,
             Save("[STAGE1]\\r\\n" + Key("boss_time", "50.000000") + "[MISC]\\r\\n" + Key("total_gems", "10.000000")));
    ASSERT_EQ(s.run.status, 0) << s.run.Log();
    ASSERT_TRUE(s.At(330).Valid()) << s.run.Log();

    // The panel's states, each 18 steps after the last; the first count half a second
    // after the total shows, then a gem every alarm.
    EXPECT_EQ(Results(s, kAt, "state"), 0);
    EXPECT_EQ(Results(s, kAt, "is_win"), 0);
    EXPECT_EQ(Results(s, kAt, "option"), 1);
    EXPECT_EQ(Results(s, kAt, "total_gems"), 10);
    const int one = StepOfState(s, 1, kAt, 330);
    const int two = StepOfState(s, 2, kAt, 330);
    const int three = StepOfState(s, 3, kAt, 330);
    const int four = StepOfState(s, 4, kAt, 330);
    const int five = StepOfState(s, 5, kAt, 330);
    ASSERT_GT(one, 0);
    EXPECT_NEAR(one - kAt, 18, 1);
    EXPECT_EQ(two - one, 18);
    EXPECT_EQ(three - two, 18);
    ASSERT_GT(four, 0);
    EXPECT_EQ(five - four, 18);
    EXPECT_EQ(Results(s, three + 29, "gems"), 5);
    EXPECT_EQ(Results(s, three + 30, "gems"), 4);
    EXPECT_EQ(Results(s, three + 30, "total_gems"), 11);
    EXPECT_EQ(Results(s, four, "gems"), 0);
    EXPECT_EQ(Results(s, four, "total_gems"), 15);
    EXPECT_EQ(s.At(four).Global("total_gems"), 15);
    EXPECT_EQ(s.At(four).Global("upgrades_attack"), 1);
    EXPECT_EQ(s.At(four).Global("upgrades_defense"), 0);
    EXPECT_EQ(Results(s, five, "check_buttons"), 1);
    ASSERT_LT(five, kButtons) << "the buttons come before the input";

    // The buttons: left from retry wraps to continue, right from continue back; the held
    // stick moves at once and again 12 steps later, the buttons shut in between.
    EXPECT_EQ(Results(s, kButtons + 2, "option"), 2);
    EXPECT_EQ(Results(s, kButtons + 4, "option"), 1);
    std::vector<int> moves;
    for (int step = kButtons + 5; step < kButtons + 50; ++step) {
        if (Results(s, step, "option") != Results(s, step - 1, "option")) moves.push_back(step);
    }
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[1] - moves[0], 12);
    for (int step = moves[0]; step < moves[1]; ++step) EXPECT_EQ(Results(s, step, "check_buttons"), 0) << step;
    EXPECT_EQ(Results(s, kButtons + 49, "option"), 1);

    // Retry: the stage again, from its start.
    EXPECT_EQ(Results(s, kButtons + 50, "check_buttons"), 0);
    EXPECT_EQ(Room(s, 330), "\"rm_game\"");
    EXPECT_EQ(s.At(330).Instances(kResults).size(), 0u);
    EXPECT_EQ(s.At(330).Number("obj_controller_game", "game_state"), 1);
    EXPECT_EQ(s.At(330).Number("obj_controller_game", "num_gems"), 0);

    const std::string ini = SavedIni(folder.path);
    EXPECT_EQ(IniValue(ini, "MISC", "total_gems"), "\"15.000000\"") << ini;
    EXPECT_EQ(IniValue(ini, "MISC", "upgrades_attack"), "\"1.000000\"") << ini;
    EXPECT_EQ(IniValue(ini, "STAGE1", "emerald_1"), "\"1.000000\"") << ini;
    EXPECT_EQ(IniValue(ini, "STAGE1", "emerald_2"), "\"0.000000\"") << ini;
    EXPECT_EQ(IniValue(ini, "STAGE1", "emerald_3"), "\"1.000000\"") << ini;
    EXPECT_EQ(IniValue(ini, "STAGE1", "upgrade_defense"), "\"0.000000\"") << ini;
    EXPECT_EQ(IniValue(ini, "STAGE1", "upgrade_attack"), "\"1.000000\"") << ini;
    EXPECT_EQ(IniValue(ini, "STAGE1", "cleared"), "\"0.000000\"") << ini;
    EXPECT_EQ(IniValue(ini, "STAGE1", "boss_time"), "\"50.000000\"") << ini;
    EXPECT_EQ(IniValue(ini, "SHIP3", "unlocked"), "\"0.000000\"") << ini;

    // The frames. The panel (16 x 16 in the test image) is centred: x = 192, y = 24.
    const Frame before(folder.path, "before");
    const Frame retry(folder.path, "retry");
    const Frame exit(folder.path, "exit");
    ASSERT_GT(before.width, 0);
    ASSERT_GT(retry.width, 0);
    ASSERT_GT(exit.width, 0);
    // Behind the dim the still scene keeps about 0.3 of its contrast: the HUD's ship
    // mark against the black below the panel, in the channel where they differ most.
    const auto contrast = [](const Frame& f) {
        const uint32_t hud = f.At(15, 41), below = f.At(20, 230);
        int widest = 0;
        for (int shift : {0, 8, 16}) {
            widest = std::max(
                widest, std::abs(static_cast<int>((hud >> shift) & 0xFF) - static_cast<int>((below >> shift) & 0xFF)));
        }
        return widest;
    };
    ASSERT_GT(contrast(before), 100);
    EXPECT_NEAR(contrast(retry), contrast(before) * 0.3, contrast(before) * 0.1);
    // The 112-wide panel at x 144: between its rows, its badge's middle, its buttons'.
    EXPECT_TRUE(Near(retry.At(144 + 56, 24 + 70), Fill("spr_ui_ingame_results_bg")));
    EXPECT_TRUE(Near(retry.At(144 + 56, 24 + 22), Fill("spr_ui_ingame_results_state_lose")));
    EXPECT_TRUE(Near(retry.At(144 + 21 + 12, 24 + 108 + 12), Fill("spr_ui_ingame_results_button_retry")));
    EXPECT_FALSE(Near(retry.At(144 + 67 + 12, 24 + 108 + 12), Fill("spr_ui_ingame_results_button_exit")));
    EXPECT_TRUE(Near(exit.At(144 + 67 + 12, 24 + 108 + 12), Fill("spr_ui_ingame_results_button_exit")));
    EXPECT_FALSE(Near(exit.At(144 + 21 + 12, 24 + 108 + 12), Fill("spr_ui_ingame_results_button_retry")));
}

// 5 gems onto 9998, action pressed after the first gem: the rest is added at once (the
// panel shows 10003), the count ends at the next alarm, and the saved total stops at
// 9999.
TEST(StageResults, ActionDuringTheCountAddsTheRestAndTheSavedTotalStopsAt9999) {
    const Folder folder("skip");
    const int kAt = 2;
    Steps steps;
    QuietOpening(steps).Set(kAt, "obj_controller_game", "num_gems", "5").Call(kAt, "scr_ingame_control_lose");
    // The first gem is counted 54 + 30 steps after the panel is made.
    const int kPress = kAt + 54 + 30 + 1;
    steps.Press(kPress, "z");
    for (int step = kAt; step <= kPress + 10; ++step) steps.Probe(step);
    const StageRun s = Play("results_skip", 1, 1, kVariables, kGlobals, Inner(steps), kPress + 10, "rm_game",
                            folder.path, "", "", Save("[MISC]\\r\\n" + Key("total_gems", "9998.000000")));
    ASSERT_EQ(s.run.status, 0) << s.run.Log();
    ASSERT_TRUE(s.At(kPress + 10).Valid()) << s.run.Log();
    ASSERT_EQ(Results(s, kPress - 1, "state"), 3);
    ASSERT_EQ(Results(s, kPress - 1, "gems"), 4) << "one gem counted before the press";
    EXPECT_EQ(Results(s, kPress, "gems"), 0);
    EXPECT_EQ(Results(s, kPress, "total_gems"), 10003);
    EXPECT_EQ(Results(s, kPress, "state"), 3);
    EXPECT_EQ(s.At(kPress).Global("total_gems"), 9998);
    const int four = StepOfState(s, 4, kPress, kPress + 10);
    ASSERT_GT(four, 0);
    EXPECT_LE(four - kPress, 2) << "the save comes at the next alarm";
    EXPECT_EQ(Results(s, four, "total_gems"), 10003);
    EXPECT_EQ(s.At(four).Global("total_gems"), 9999);
    EXPECT_EQ(IniValue(SavedIni(folder.path), "MISC", "total_gems"), "\"9999.000000\"");
}

// ---- Won and lost stages: what the save keeps and where each choice goes ----------------

// A win on stage 2 with stage 1 cleared before (no gems: the save 30 steps after the
// total shows): cleared, ships 5 and 6 unlocked, a point for the attack item picked
// up, continue to the mission map. A win on
// stage 6 continues to the ending; a loss there, with continue chosen, to the map.
TEST(StageResults, EachOutcomeSavesItsProgressAndContinuesToItsRoom) {
    struct Case {
        const char* tag;
        int stage;
        bool win;
        const char* save;
        const char* room;
    } cases[] = {
        {"win2", 2, true, "[STAGE1]\\r\\ncleared=\\\"1.000000\\\"\\r\\n", "\"rm_mission\""},
        {"win6", 6, true, "", "\"rm_ending\""},
        {"lose6", 6, false, "", "\"rm_mission\""},
    };
    const int kAt = 2;
    const int kEnd = kAt + 54 + 30 + 18 + 40;
    std::vector<std::unique_ptr<Folder>> folders;
    std::vector<std::future<StageRun>> runs;
    for (const Case& c : cases) {
        folders.push_back(std::make_unique<Folder>(c.tag));
        Steps steps;
        QuietOpening(steps).Call(kAt, "scr_ingame_control_show_results");
        // An attack item picked up in the run.
        if (c.stage == 2) steps.Set(kAt, "obj_controller_game", "a_upgrades[1]", "1");
        if (c.win) {
            steps.Set(kAt, "obj_controller_game", "game_state", "2");
        } else {
            steps.Set(kAt, "obj_controller_game", "game_state", "3");
            steps.Press(kEnd - 36, "right");
        }
        steps.Press(kEnd - 34, "z");
        for (int step = kAt; step <= kEnd; ++step) steps.Probe(step);
        const std::string path = folders.back()->path;
        runs.push_back(std::async(std::launch::async, [c, steps, path, kEnd] {
            return Play(std::string("results_") + c.tag, c.stage, 1, kVariables, kGlobals, Inner(steps), kEnd,
                        "rm_game", path, "", "", Save(c.save));
        }));
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.tag);
        const StageRun s = runs[i].get();
        ASSERT_EQ(s.run.status, 0) << s.run.Log();
        ASSERT_TRUE(s.At(kEnd).Valid()) << s.run.Log();
        EXPECT_EQ(Results(s, kAt, "is_win"), c.win ? 1 : 0);
        EXPECT_EQ(Results(s, kAt, "option"), c.win ? 2 : 1);
        // No gems: the count ends at its first alarm, half a second after the total.
        const int three = StepOfState(s, 3, kAt, kEnd);
        const int four = StepOfState(s, 4, kAt, kEnd);
        ASSERT_GT(three, 0);
        EXPECT_EQ(four - three, 30);
        EXPECT_EQ(Results(s, kEnd - 34, "option"), 2);
        EXPECT_EQ(Room(s, kEnd), c.room);

        const std::string ini = SavedIni(folders[i]->path);
        const std::string stage = "STAGE" + std::to_string(c.stage);
        EXPECT_EQ(IniValue(ini, stage, "cleared"), c.win ? "\"1.000000\"" : "\"0.000000\"") << ini;
        if (c.stage == 2) {
            EXPECT_EQ(IniValue(ini, "SHIP5", "unlocked"), "\"1.000000\"") << ini;
            EXPECT_EQ(IniValue(ini, "SHIP6", "unlocked"), "\"1.000000\"") << ini;
            EXPECT_EQ(IniValue(ini, "SHIP7", "unlocked"), "\"0.000000\"") << ini;
            EXPECT_EQ(IniValue(ini, "MISC", "upgrades_attack"), "\"1.000000\"") << ini;
        }
    }
}

}  // namespace stage_results_tests

#endif  // VELMOR_QUASIVEX_TEST
