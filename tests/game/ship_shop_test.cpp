// The ship shop and the tutorial played by quasivex_test: buying a ship with gems and
// the refusal when they do not pay, upgrades through the confirmation question and
// their refusals, the selected ship's ping-pong animation, the card of a locked ship
// and of ship 5 in a saved frame, the feature texts; the tutorial's pages, voices,
// saved setting and its way to the stage.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#ifdef VELMOR_QUASIVEX_TEST

#include "game_assets.h"
#include "game_image_art.h"
#include "scenario_run.h"

namespace ship_shop_tests {

using namespace scenario_run;

constexpr int kX = 16, kY = 16;  // the mission controller's place
// The fade that brings a room in has cleared by this step.
constexpr int kLit = 30;
const char* const kWholeDisplay = "\"display\": {\"width\": 800, \"height\": 480, \"fullscreen\": true}, ";

std::string Scenario(const std::string& room, const std::string& ini, const std::string& globals, const Steps& steps,
                     const std::string& end, const std::string& display = "") {
    std::string head = display;
    if (!ini.empty()) head += "\"save\": [{\"name\": \"qra.sci\", \"ini\": \"" + ini + "\"}], ";
    return "{\"seed\": 7, " + head + "\"start\": {\"room\": \"" + room + "\", \"globals\": {" + globals +
           "}}, \"probe\": {\"every\": 0, \"variables\": [\"section\", \"ship_index\", \"button_spr\", "
           "\"label_color_gems\", \"label_color_upgrade_defense\", \"ship_name\", \"ship_defense_inc\", "
           "\"is_purchased\", \"option\", \"upgrade_text\", \"state\", \"fade_room\"], \"globals\": [\"total_gems\", "
           "\"upgrades_defense\", \"show_tutorial\"]}, \"steps\": " +
           steps.Json() + ", \"end\": " + end + ", \"bound\": 3600}";
}

std::string Controller(const FolderRun& run, int step, const std::string& variable) {
    return Member(Instance(run.ProbeAt(step), "obj_mission_controller"), variable);
}
std::string Dialog(const FolderRun& run, int step, const std::string& variable) {
    const std::string dialog = Instance(run.ProbeAt(step), "obj_mission_upgrade_confirmation");
    return dialog.empty() ? "<closed>" : Member(dialog, variable);
}
// Selector n (1 to 10, in creation order) of a probe.
std::string Selector(const FolderRun& run, int step, int n, const std::string& variable) {
    const std::vector<std::string> all = scenario_run::Instances(run.ProbeAt(step), "obj_mission_ship_selector");
    return static_cast<int>(all.size()) >= n ? Member(all[n - 1], variable) : "<none>";
}

uint32_t Fill(const std::string& sprite, int frame = 0) { return gameimage::Art_FillColour(sprite, frame) & 0xFFFFFFu; }

// Planet 1 (step s), then ship 2 (s + 2), then the button row (s + 4).
void ToShipTwoButtons(Steps& steps, int s) { steps.Press(s, "enter").Press(s + 2, "right").Press(s + 4, "enter"); }

// ---- Purchase -----------------------------------------------------------------------

// Exactly the price: bought, the gems spent, saved at once, the selector in the
// ship's own look and the button now start, still on the button row.
TEST(ShipShop, BuyingShipTwoSpendsTheGemsAndSavesAtOnce) {
    const int s = kLit;
    Steps steps;
    ToShipTwoButtons(steps, s);
    steps.Probe(s + 4).Press(s + 6, "enter").Probe(s + 6);
    FolderRun run;
    RunScenarioInFolder(&run, Scenario("rm_mission", "", "\"total_gems\": 100", steps, EndAfter(s + 8)), "buy");
    ASSERT_EQ(run.status, 0) << run.Log();
    EXPECT_EQ(Controller(run, s + 4, "button_spr"), std::to_string(game::spr::mission_button_buy));
    EXPECT_EQ(Global(run.ProbeAt(s + 6), "total_gems"), "0");
    EXPECT_EQ(Controller(run, s + 6, "section"), "3");
    EXPECT_EQ(Controller(run, s + 6, "button_spr"), std::to_string(game::spr::mission_button_start));
    EXPECT_EQ(Selector(run, s + 6, 2, "sprite"), "\"spr_ship_2\"");
    EXPECT_EQ(Selector(run, s + 6, 2, "image_index"), "2");
    EXPECT_EQ(Voices(run.ProbeAt(s + 6), "snd_sfx_hud_buy_ship").size(), 1u);
    const std::string ini = SavedIni(run.Run());
    EXPECT_EQ(IniValue(ini, "SHIP2", "purchased"), "\"1.000000\"") << ini;
    EXPECT_EQ(IniValue(ini, "MISC", "total_gems"), "\"0.000000\"");
}

// One gem short: the error sound, the gem total red for 12 steps, nothing saved.
TEST(ShipShop, APurchaseTheGemsDoNotPayIsRefusedWithARedTotal) {
    const int s = kLit;
    Steps steps;
    ToShipTwoButtons(steps, s);
    steps.Press(s + 6, "enter").Probe(s + 6).Probe(s + 17).Probe(s + 18);
    FolderRun run;
    RunScenarioInFolder(&run, Scenario("rm_mission", "", "\"total_gems\": 99", steps, EndAfter(s + 18)), "poor");
    ASSERT_EQ(run.status, 0) << run.Log();
    EXPECT_EQ(Voices(run.ProbeAt(s + 6), "snd_sfx_hud_error").size(), 1u);
    EXPECT_EQ(Global(run.ProbeAt(s + 6), "total_gems"), "99");
    EXPECT_EQ(Controller(run, s + 6, "label_color_gems"), "255");
    EXPECT_EQ(Controller(run, s + 17, "label_color_gems"), "255");
    EXPECT_EQ(Controller(run, s + 18, "label_color_gems"), "16777215");
    EXPECT_EQ(Selector(run, s + 6, 2, "is_purchased"), "0");
    const std::string ini = SavedIni(run.Run());
    EXPECT_EQ(IniValue(ini, "SHIP2", "purchased"), "\"0.000000\"") << ini;
}

// ---- Upgrades ------------------------------------------------------------------------

// Ship 1 (defense 1, limit 3) with three defense points: YES twice raises its defense
// by two, saved each time; the third request refuses with the error sound and opens
// nothing although a point is left.
TEST(ShipShop, UpgradesAreConfirmedUpToTheShipsLimit) {
    const int s = kLit;
    Steps steps;
    steps.Press(s, "enter").Press(s + 2, "enter").Press(s + 4, "right").Press(s + 6, "enter").Probe(s + 6);
    for (int round = 0; round < 2; ++round) {
        const int r = s + 8 + 8 * round;
        steps.Press(r, "enter").Probe(r).Press(r + 2, "right").Probe(r + 2).Press(r + 4, "z").Probe(r + 4);
    }
    steps.Press(s + 24, "enter").Probe(s + 24).Probe(s + 25);
    FolderRun run;
    RunScenarioInFolder(&run, Scenario("rm_mission", "", "\"upgrades_defense\": 3", steps, EndAfter(s + 26)),
                        "upgrades");
    ASSERT_EQ(run.status, 0) << run.Log();
    EXPECT_EQ(Controller(run, s + 6, "section"), "4");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const int r = s + 8 + 8 * round;
        EXPECT_EQ(Controller(run, r, "section"), "5");
        EXPECT_EQ(Dialog(run, r, "option"), "2");
        EXPECT_EQ(Dialog(run, r + 2, "option"), "1");
        EXPECT_EQ(Dialog(run, r + 4, "option"), "<closed>");
        EXPECT_EQ(Controller(run, r + 4, "section"), "4");
        EXPECT_EQ(Controller(run, r + 4, "ship_defense_inc"), std::to_string(round + 1));
        EXPECT_EQ(Global(run.ProbeAt(r + 4), "upgrades_defense"), std::to_string(2 - round));
        EXPECT_EQ(Voices(run.ProbeAt(r + 4), "snd_sfx_hud_buy_iap").size(), static_cast<size_t>(round + 1));
    }
    EXPECT_EQ(Dialog(run, s + 24, "option"), "<closed>");
    EXPECT_EQ(Dialog(run, s + 25, "option"), "<closed>");
    EXPECT_EQ(Controller(run, s + 24, "section"), "4");
    EXPECT_EQ(Voices(run.ProbeAt(s + 24), "snd_sfx_hud_error").size(), 1u);
    EXPECT_EQ(Controller(run, s + 24, "label_color_upgrade_defense"), "16777215");  // points were left
    const std::string ini = SavedIni(run.Run());
    EXPECT_EQ(IniValue(ini, "SHIP1", "defense_inc"), "\"2.000000\"") << ini;
    EXPECT_EQ(IniValue(ini, "MISC", "upgrades_defense"), "\"1.000000\"");
}

// The question opens on NO, right moves to YES and again back to NO; Enter does not
// answer it; NO spends and saves nothing. With no points the counter turns red. While
// it is open neither button is highlighted and no row cursor is drawn.
TEST(ShipShop, TheQuestionOpensOnNoAndNoSpendsNothing) {
    const int s = kLit;
    Steps steps;
    steps.Press(s, "enter").Press(s + 2, "enter").Press(s + 4, "right").Press(s + 6, "enter").Frame(s + 6, "rows");
    steps.Press(s + 8, "enter").Probe(s + 8).Frame(s + 8, "question");
    steps.Press(s + 10, "right").Probe(s + 10).Press(s + 12, "right").Probe(s + 12);
    steps.Press(s + 14, "enter").Probe(s + 14).Press(s + 16, "z").Probe(s + 16);
    steps.Set(s + 18, "global", "upgrades_defense", "0").Press(s + 18, "enter").Probe(s + 18);
    FolderRun run;
    RunScenarioInFolder(&run,
                        Scenario("rm_mission", "", "\"upgrades_defense\": 3, \"shader_enabled\": 0", steps,
                                 EndAfter(s + 19), kWholeDisplay),
                        "answer_no");
    ASSERT_EQ(run.status, 0) << run.Log();
    EXPECT_EQ(Dialog(run, s + 8, "option"), "2");
    EXPECT_EQ(Dialog(run, s + 8, "upgrade_text"), "\"DO YOU WANT TO BOOST THIS SHIP'S DEFENSE?\"");
    EXPECT_EQ(Dialog(run, s + 10, "option"), "1");
    EXPECT_EQ(Dialog(run, s + 12, "option"), "2");
    EXPECT_EQ(Dialog(run, s + 14, "option"), "2");  // Enter leaves it open
    EXPECT_EQ(Controller(run, s + 14, "section"), "5");
    EXPECT_EQ(Dialog(run, s + 16, "option"), "<closed>");
    EXPECT_EQ(Controller(run, s + 16, "section"), "4");
    EXPECT_EQ(Controller(run, s + 16, "ship_defense_inc"), "0");
    EXPECT_EQ(Global(run.ProbeAt(s + 16), "upgrades_defense"), "3");
    EXPECT_EQ(Voices(run.ProbeAt(s + 16), "snd_sfx_hud_cancel").size(), 1u);
    EXPECT_EQ(Controller(run, s + 18, "label_color_upgrade_defense"), "255");
    EXPECT_EQ(Dialog(run, s + 18, "option"), "<closed>");
    const std::string ini = SavedIni(run.Run());
    EXPECT_EQ(IniValue(ini, "SHIP1", "defense_inc"), "\"0.000000\"") << ini;
    EXPECT_EQ(IniValue(ini, "MISC", "upgrades_defense"), "\"0.000000\"");  // never saved

    // The row cursor's top-left corner, left of and above the first slot.
    const SavedFrame rows(run.Run(), "rows");
    const SavedFrame question(run.Run(), "question");
    ASSERT_GT(question.width, 0) << run.Log();
    EXPECT_EQ(Rgb(rows, kX + 269, kY + 61), Fill("spr_mission_upgrade_selector"));
    EXPECT_EQ(Rgb(question, kX + 269, kY + 61), Fill("spr_mission_bg"));
    for (const SavedFrame* f : {&rows, &question}) {
        EXPECT_EQ(Rgb(*f, kX + 144 + 8, kY + 184 + 4), Fill("spr_mission_button_start", 0));
        EXPECT_EQ(Rgb(*f, kX + 224 + 8, kY + 184 + 4), Fill("spr_mission_button_upgrade", 0));
    }
}

// ---- The grid -------------------------------------------------------------------------

// The selected owned ship swings over its five frames on the ship level, turning at
// each end onto the neighbouring frame; moving on stops it on frame 2.
TEST(ShipShop, TheSelectedOwnedShipSwingsBackAndForth) {
    const int s = kLit;
    Steps steps;
    steps.Press(s, "enter");
    for (int i = s; i <= s + 90; ++i) steps.Probe(i);
    steps.Press(s + 90, "right");
    FolderRun run;
    RunScenarioInFolder(&run, Scenario("rm_mission", "", "", steps, EndAfter(s + 90)), "swing");
    ASSERT_EQ(run.status, 0) << run.Log();
    std::vector<int> frames;
    for (int i = s; i < s + 90; ++i) {
        const int frame = static_cast<int>(std::floor(std::stod(Selector(run, i, 1, "image_index"))));
        if (frames.empty() || frames.back() != frame) frames.push_back(frame);
    }
    ASSERT_GE(frames.size(), 9u) << run.Log();
    frames.resize(9);
    EXPECT_EQ(frames, (std::vector<int>{2, 3, 4, 3, 2, 1, 0, 1, 2}));
    EXPECT_EQ(Selector(run, s + 90, 1, "image_index"), "2");
    EXPECT_EQ(Controller(run, s + 90, "ship_index"), "2");
}

// A locked ship under the cursor keeps the card of the last unlocked one; ship 5,
// unlocked by the save, shows four reachable slots and one locked per row and its
// base stats 2, 2, 3.
TEST(ShipShop, ALockedShipKeepsTheLastCardAndShipFiveShowsItsSlots) {
    const int s = kLit;
    const std::string ship5 =
        "[SHIP5]\\r\\nunlocked=\\\"1.000000\\\"\\r\\nname=\\\"QXD-24\\\"\\r\\nprice=\\\"500.000000\\\"\\r\\n"
        "defense=\\\"2.000000\\\"\\r\\nattack=\\\"2.000000\\\"\\r\\nmobility=\\\"3.000000\\\"\\r\\n"
        "feature=\\\"4.000000\\\"\\r\\nmax_stats=\\\"4.000000\\\"\\r\\n";
    Steps steps;
    steps.Press(s, "enter").Press(s + 2, "down").Press(s + 4, "down").Probe(s + 4).Frame(s + 4, "ship5");
    FolderRun run;
    RunScenarioInFolder(
        &run, Scenario("rm_mission", ship5, "\"shader_enabled\": 0", steps, EndAfter(s + 5), kWholeDisplay), "cards");
    ASSERT_EQ(run.status, 0) << run.Log();
    EXPECT_EQ(Controller(run, s + 4, "ship_index"), "5");
    EXPECT_EQ(Controller(run, s + 4, "ship_name"), "\"QXD-24\"");

    const SavedFrame card(run.Run(), "ship5");
    ASSERT_GT(card.width, 0) << run.Log();
    const struct { int dy, base; } rows[] = {{62, 2}, {78, 2}, {94, 3}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.dy);
        for (int slot = 0; slot < 5; ++slot) {
            SCOPED_TRACE(slot);
            const uint32_t want = slot < row.base ? Fill("spr_mission_stats_indicator", 0)
                                  : slot < 4      ? Fill("spr_mission_stats_container_empty")
                                                  : Fill("spr_mission_stats_container_locked");
            EXPECT_EQ(Rgb(card, kX + 270 + 16 * slot + 8, kY + row.dy + 4), want);
        }
    }
}

// Ship 3 is locked on a fresh save: the card still shows ship 1's name.
TEST(ShipShop, ALockedShipUnderTheCursorKeepsTheCardShown) {
    const int s = kLit;
    Steps steps;
    steps.Press(s, "enter").Probe(s).Press(s + 2, "down").Probe(s + 2);
    FolderRun run;
    RunScenarioInFolder(&run, Scenario("rm_mission", "", "", steps, EndAfter(s + 3)), "locked_card");
    ASSERT_EQ(run.status, 0) << run.Log();
    EXPECT_EQ(Controller(run, s, "ship_name"), "\"N-8\"");
    EXPECT_EQ(Controller(run, s + 2, "ship_index"), "3");
    EXPECT_EQ(Controller(run, s + 2, "ship_name"), "\"N-8\"");
    EXPECT_EQ(Selector(run, s + 2, 3, "sprite"), "\"spr_mission_ship_lock\"");
}

// The feature texts by code; a code past the table has none. The ships owned count.
TEST(ShipShop, FeatureTextsFollowTheCodes) {
    const struct {
        int code;
        const char* text;
    } rows[] = {{0, "\"NO SPECIAL FEATURE\""},
                {5, "\"DIAGONAL BOUNCING SHOT (ONLY DURING BOSS BATTLE)\""},
                {9, "\"IMMUNE TO ASTEROIDS' IMPACT\""},
                {10, "\"\""}};
    Steps steps;
    int step = 2;
    for (const auto& row : rows) {
        steps.Call(step, "scr_data_ship_set_value", "", "1, \"feature\", " + std::to_string(row.code));
        steps.Call(step, "scr_mission_ship_get_feature_text", "", "1");
        ++step;
    }
    steps.Call(step, "scr_mission_ships_get_total");
    FolderRun run;
    RunScenarioInFolder(&run, Scenario("rm_mission", "", "", steps, EndAfter(step)), "features");
    ASSERT_EQ(run.status, 0) << run.Log();
    step = 2;
    for (const auto& row : rows) {
        EXPECT_TRUE(
            run.Logged("step " + std::to_string(step) + " call scr_mission_ship_get_feature_text -> " + row.text))
            << row.code << "\n"
            << run.Log();
        ++step;
    }
    EXPECT_TRUE(run.Logged("call scr_mission_ships_get_total -> 1")) << run.Log();
}

// ---- The tutorial ----------------------------------------------------------------------

// From the map with the tutorial still to be shown: the setting is cleared and saved
// as the tutorial starts, before any press.
TEST(Tutorial, ItClearsTheSettingAndSavesBeforeAnyPress) {
    const int s = kLit;
    Steps steps;
    steps.Press(s, "enter").Press(s + 2, "enter").Press(s + 4, "enter");
    FolderRun run;
    RunScenarioInFolder(
        &run, Scenario("rm_mission", "", "\"show_tutorial\": 1", steps, "{\"object\": \"obj_tutorial_controller\"}"),
        "tutorial_saved");
    ASSERT_EQ(run.status, 0) << run.Log();
    const std::string ini = SavedIni(run.Run());
    EXPECT_EQ(IniValue(ini, "MISC", "show_tutorial"), "\"0.000000\"") << ini;
}

// Five presses turn the pages, each stopping the voice playing and starting the next
// page's; Enter and the action key of keyboard scheme 3 (J) both turn pages; the fifth
// stops the last voice and fades to the stage once; presses during the fade change
// nothing.
TEST(Tutorial, FivePressesTurnThePagesAndFadeToTheStageOnce) {
    const int s = kLit;
    Steps steps;
    steps.Call(1, "scr_options_keyboard_scheme_update").Probe(s - 1);
    const char* const keys[] = {"enter", "j", "enter", "enter", "enter"};
    for (int i = 0; i < 5; ++i) steps.Press(s + 10 * i, keys[i]).Probe(s + 10 * i);
    steps.Press(s + 43, "enter").Probe(s + 43).Press(s + 46, "j").Probe(s + 46);
    FolderRun run;
    RunScenarioInFolder(&run,
                        Scenario("rm_tutorial", "", "\"keyboard_scheme\": 3, \"stage_id\": 1, \"ship_id\": 1", steps,
                                 "{\"room\": \"rm_game\"}"),
                        "tutorial_pages");
    ASSERT_EQ(run.status, 0) << run.Log();
    const auto tutor = [&](int step) {
        return Member(Instance(run.ProbeAt(step), "obj_tutorial_controller"), "state");
    };
    const auto playing = [&](int step) {
        std::vector<int> pages;
        for (int page = 1; page <= 5; ++page) {
            if (!Voices(run.ProbeAt(step), "snd_vfx_tutorial_" + std::to_string(page)).empty()) pages.push_back(page);
        }
        return pages;
    };
    EXPECT_EQ(tutor(s - 1), "0");
    EXPECT_EQ(playing(s - 1), std::vector<int>{1}) << run.ProbeAt(s - 1);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tutor(s + 10 * i), std::to_string(i + 1));
        EXPECT_EQ(playing(s + 10 * i), std::vector<int>{i + 2}) << run.ProbeAt(s + 10 * i);
    }
    EXPECT_EQ(tutor(s + 40), "1000");
    EXPECT_TRUE(playing(s + 40).empty());
    for (int step : {s + 43, s + 46}) {
        EXPECT_EQ(tutor(step), "1000");
        EXPECT_TRUE(playing(step).empty());
        int fades = 0;
        for (const std::string& fade : scenario_run::Instances(run.ProbeAt(step), "obj_transition_fade")) {
            fades += Member(fade, "fade_room") == std::to_string(game::rm::game) ? 1 : 0;
        }
        EXPECT_EQ(fades, 1) << run.ProbeAt(step);
    }
}

}  // namespace ship_shop_tests

#endif  // VELMOR_QUASIVEX_TEST
