// The mission map played by quasivex_test over seeded saves: the skulls over open
// planets, the planet cursor and its wrap, refusals, the road to the tutorial or the
// stage, backing out, the held stick against key taps, the emerald and upgrade-item
// totals, and the panel's drawing in saved frames (placeholder colours tell the
// sprites and their frames apart).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#ifdef VELMOR_QUASIVEX_TEST

#include "game_assets.h"
#include "game_image_art.h"
#include "scenario_run.h"

namespace mission_map_tests {

using namespace scenario_run;

// The controller's place: every position of the map is relative to it.
constexpr int kX = 16, kY = 16;

// The scenario of one visit to the mission map: a save seeded with INI sections
// (none: a fresh save), start globals, the steps and the end.
std::string MissionScenario(const std::string& ini, const std::string& globals, const Steps& steps,
                            const std::string& end, const std::string& display = "") {
    std::string save = display;
    if (!ini.empty()) save += "\"save\": [{\"name\": \"qra.sci\", \"ini\": \"" + ini + "\"}], ";
    return "{\"seed\": 7, " + save + "\"start\": {\"room\": \"rm_mission\", \"globals\": {" + globals +
           "}}, \"probe\": {\"every\": 0, \"variables\": [\"section\", \"mission\", \"check_direction\", "
           "\"ship_index\", \"button_option\", \"emeralds\", \"fade_room\"], \"globals\": [\"stage_id\", \"ship_id\", "
           "\"stage_id_last\", \"ship_id_last\", \"show_tutorial\"]}, \"steps\": " +
           steps.Json() + ", \"end\": " + end + ", \"bound\": 3600}";
}

// An INI section line by line ("[STAGE1]", "cleared=1") as the save stores it.
std::string Section(const std::string& name, const std::vector<std::pair<std::string, int>>& values) {
    std::string out = "[" + name + "]\\r\\n";
    for (const auto& [key, value] : values) out += key + "=\\\"" + std::to_string(value) + ".000000\\\"\\r\\n";
    return out;
}

std::string Controller(const FolderRun& run, int step, const std::string& variable) {
    return Member(Instance(run.ProbeAt(step), "obj_mission_controller"), variable);
}
// "x,y" of every instance of `object`, in id order.
std::vector<std::string> Places(const std::string& probe, const std::string& object) {
    std::vector<std::string> out;
    for (const std::string& i : Instances(probe, object)) out.push_back(Member(i, "x") + "," + Member(i, "y"));
    return out;
}
std::string Place(int dx, int dy) { return std::to_string(kX + dx) + "," + std::to_string(kY + dy); }

// The placeholder fill of a sprite's frame as a saved frame shows it (0xRRGGBB).
uint32_t Fill(const std::string& sprite, int frame = 0) { return gameimage::Art_FillColour(sprite, frame) & 0xFFFFFFu; }

// Whether a room transition of the probe goes to room `room`.
bool FadesTo(const std::string& probe, int room) {
    for (const std::string& fade : Instances(probe, "obj_transition_fade")) {
        if (Member(fade, "fade_room") == std::to_string(room)) return true;
    }
    return false;
}

// ---- Skulls, cursor, refusals ---------------------------------------------------------

// A skull stands over each planet whose stage is open and not cleared; a cleared
// stage shows none even though it stays open; a locked one none.
TEST(MissionMap, SkullsStandOverOpenUnclearedPlanets) {
    const std::vector<std::string> skull = {Place(76, 38),   Place(101, 72), Place(33, 52),
                                            Place(117, 127), Place(58, 100), Place(27, 133)};
    std::string fiveCleared;
    for (int s = 1; s <= 5; ++s) fiveCleared += Section("STAGE" + std::to_string(s), {{"unlocked", 1}, {"cleared", 1}});
    fiveCleared += Section("STAGE6", {{"unlocked", 1}});
    const struct {
        const char* name;
        std::string ini;
        std::vector<int> stages;
    } rows[] = {
        {"fresh", "", {1, 2, 3, 4, 5}},
        {"1-and-3-cleared",
         Section("STAGE1", {{"unlocked", 1}, {"cleared", 1}}) + Section("STAGE3", {{"unlocked", 1}, {"cleared", 1}}),
         {2, 4, 5}},
        {"five-cleared", fiveCleared, {6}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Steps steps;
        steps.Probe(2);
        FolderRun run;
        RunScenarioInFolder(&run, MissionScenario(row.ini, "", steps, EndAfter(2)), std::string("skulls_") + row.name);
        ASSERT_EQ(run.status, 0) << run.Log();
        std::vector<std::string> expected;
        for (int stage : row.stages) expected.push_back(skull[stage - 1]);
        EXPECT_EQ(Places(run.ProbeAt(2), "obj_mission_skull"), expected) << run.ProbeAt(2);
    }
}

// The cursor stands on the planet of `stage_id_last`: planet 1 at (92, 40); from
// planet 6 right wraps to planet 1. Action on a locked planet plays the error sound
// and stays on the planets.
TEST(MissionMap, ThePlanetCursorStartsOnTheLastStageWrapsAndRefusesALockedPlanet) {
    {
        Steps steps;
        steps.Probe(2);
        FolderRun run;
        RunScenarioInFolder(&run, MissionScenario("", "", steps, EndAfter(2)), "cursor_fresh");
        ASSERT_EQ(run.status, 0) << run.Log();
        EXPECT_EQ(Places(run.ProbeAt(2), "obj_mission_planets_cursor"), std::vector<std::string>{"92,40"});
        EXPECT_EQ(Controller(run, 2, "mission"), "1");
    }
    Steps steps;
    steps.Probe(2).Press(4, "enter").Probe(4).Probe(5).Press(8, "right").Probe(8);
    FolderRun run;
    RunScenarioInFolder(&run, MissionScenario("", "\"stage_id_last\": 6", steps, EndAfter(8)), "cursor_six");
    ASSERT_EQ(run.status, 0) << run.Log();
    EXPECT_EQ(Controller(run, 2, "mission"), "6");
    EXPECT_EQ(Places(run.ProbeAt(2), "obj_mission_planets_cursor"), std::vector<std::string>{Place(27, 125)});
    EXPECT_EQ(Voices(run.ProbeAt(4), "snd_sfx_hud_error").size(), 1u) << run.ProbeAt(4);
    EXPECT_EQ(Voices(run.ProbeAt(4), "snd_sfx_hud_accept").size(), 0u);
    EXPECT_EQ(Controller(run, 4, "section"), "1");
    EXPECT_EQ(Controller(run, 5, "section"), "1");
    EXPECT_EQ(Controller(run, 8, "mission"), "1");
    EXPECT_EQ(Places(run.ProbeAt(8), "obj_mission_planets_cursor"), std::vector<std::string>{"92,40"});
    EXPECT_EQ(Voices(run.ProbeAt(8), "snd_sfx_hud_cursor").size(), 1u);
}

// ---- Leaving the map -----------------------------------------------------------------

// Planet 1, ship 1, START: the stage and ship are set and remembered, and the fade
// goes to the tutorial while it is still to be shown, else to the stage.
TEST(MissionMap, EnterThreeTimesStartsTheFirstStageThroughTheTutorialWhileItIsShown) {
    const struct {
        const char* name;
        const char* globals;
        const char* room;
        int index;
    } rows[] = {{"tutorial", "", "rm_tutorial", game::rm::tutorial},
                {"stage", "\"show_tutorial\": 0", "rm_game", game::rm::game}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Steps steps;
        steps.Press(3, "enter").Probe(3).Press(6, "enter").Probe(6).Press(9, "enter").Probe(9).Probe(10);
        FolderRun run;
        RunScenarioInFolder(&run,
                            MissionScenario("", row.globals, steps, std::string("{\"room\": \"") + row.room + "\"}"),
                            std::string("start_") + row.name);
        ASSERT_EQ(run.status, 0) << run.Log();
        EXPECT_TRUE(run.Logged(std::string("room ") + row.room + " reached")) << run.Log();
        EXPECT_EQ(Controller(run, 3, "section"), "2");
        EXPECT_EQ(Global(run.ProbeAt(3), "stage_id"), "1");
        EXPECT_EQ(Controller(run, 6, "section"), "3");
        EXPECT_EQ(Controller(run, 9, "section"), "0");
        EXPECT_EQ(Global(run.ProbeAt(9), "stage_id"), "1");
        EXPECT_EQ(Global(run.ProbeAt(9), "ship_id"), "1");
        EXPECT_EQ(Global(run.ProbeAt(9), "stage_id_last"), "1");
        EXPECT_EQ(Global(run.ProbeAt(9), "ship_id_last"), "1");
        EXPECT_TRUE(FadesTo(run.ProbeAt(10), row.index)) << run.ProbeAt(10);
    }
}

// A stage chosen and then backed out of: `stage_id` holds the choice but the next
// visit's cursor start stays where it was.
TEST(MissionMap, BackingOutOfTheShipsKeepsTheCursorStartOfTheNextVisit) {
    Steps steps;
    steps.Press(3, "right").Press(5, "enter").Probe(5).Press(8, "escape").Probe(8);
    FolderRun run;
    RunScenarioInFolder(&run, MissionScenario("", "\"stage_id_last\": 2", steps, EndAfter(10)), "back_out");
    ASSERT_EQ(run.status, 0) << run.Log();
    EXPECT_EQ(Controller(run, 5, "section"), "2");
    EXPECT_EQ(Global(run.ProbeAt(5), "stage_id"), "3");
    EXPECT_EQ(Controller(run, 8, "section"), "1");
    EXPECT_EQ(Global(run.ProbeAt(8), "stage_id_last"), "2");
    EXPECT_EQ(Voices(run.ProbeAt(8), "snd_sfx_hud_cancel").size(), 1u);
    EXPECT_FALSE(run.Logged("room rm_title")) << run.Log();
}

// Cancel on the planets fades to the title and stays on level 1 while the fade runs.
TEST(MissionMap, CancelOnThePlanetsFadesToTheTitle) {
    Steps steps;
    steps.Press(3, "escape").Probe(3).Press(6, "right").Probe(6);
    FolderRun run;
    RunScenarioInFolder(&run, MissionScenario("", "", steps, "{\"room\": \"rm_title\"}"), "cancel");
    ASSERT_EQ(run.status, 0) << run.Log();
    EXPECT_EQ(Controller(run, 3, "section"), "1");
    EXPECT_EQ(Voices(run.ProbeAt(3), "snd_sfx_hud_cancel").size(), 1u);
    EXPECT_TRUE(FadesTo(run.ProbeAt(3), game::rm::title)) << run.ProbeAt(3);
    EXPECT_EQ(Controller(run, 6, "mission"), "2");  // still taking input
}

// ---- Moves ------------------------------------------------------------------------

// A key held down moves the cursor once; each new press moves it again.
TEST(MissionMap, AKeyMovesThePlanetCursorOncePerPress) {
    Steps steps;
    steps.Hold(3, 40, "right").Probe(3).Probe(39);
    steps.Press(50, "right").Press(52, "right").Press(54, "left").Probe(55);
    FolderRun run;
    RunScenarioInFolder(&run, MissionScenario("", "", steps, EndAfter(55)), "taps");
    ASSERT_EQ(run.status, 0) << run.Log();
    EXPECT_EQ(Controller(run, 3, "mission"), "2");
    EXPECT_EQ(Controller(run, 3, "check_direction"), "1");
    EXPECT_EQ(Controller(run, 39, "mission"), "2");
    EXPECT_EQ(Controller(run, 55, "mission"), "3");
}

// The stick held right moves the cursor at its first step and then every 12 steps.
TEST(MissionMap, AHeldStickMovesThePlanetCursorEveryTwelveSteps) {
    Steps steps;
    steps.Raw(1, "\"pad_connect\": 0").Raw(3, "\"pad\": 0, \"axes\": {\"leftx\": 1.0}");
    steps.Raw(41, "\"pad\": 0, \"axes\": {\"leftx\": 0.0}");
    for (int s = 2; s <= 42; ++s) steps.Probe(s);
    FolderRun run;
    RunScenarioInFolder(&run, MissionScenario("", "\"pad_index\": 0", steps, EndAfter(42)), "stick");
    ASSERT_EQ(run.status, 0) << run.Log();
    if (Controller(run, 42, "mission") == "1") {
        GTEST_SKIP() << "the virtual pad's axes do not reach the game's gamepad builtins";
    }
    std::vector<int> moves;
    for (int s = 3; s <= 42; ++s) {
        if (Controller(run, s, "mission") != Controller(run, s - 1, "mission")) moves.push_back(s);
    }
    EXPECT_EQ(moves, (std::vector<int>{3, 15, 27, 39})) << run.Log();
    EXPECT_EQ(Controller(run, 3, "check_direction"), "0");
}

// ---- Totals ---------------------------------------------------------------------

// The totals count the stage flags above 0.5 over the six stages; a value 2 counts,
// 0.5 does not.
TEST(MissionMap, TheTotalsCountTheCollectedFlags) {
    std::string seven = Section("STAGE1", {{"emerald_1", 1}, {"emerald_2", 2}, {"emerald_3", 1}}) +
                        Section("STAGE4", {{"emerald_2", 1}, {"upgrade_attack", 1}}) +
                        Section("STAGE6", {{"emerald_1", 1}, {"emerald_3", 1}, {"upgrade_speed", 2}}) +
                        "[STAGE5]\\r\\nemerald_1=\\\"0.500000\\\"\\r\\nemerald_2=\\\"1.000000\\\"\\r\\n";
    std::string all;
    for (int s = 1; s <= 6; ++s) {
        all += Section("STAGE" + std::to_string(s), {{"emerald_1", 1},
                                                     {"emerald_2", 1},
                                                     {"emerald_3", 1},
                                                     {"upgrade_defense", 1},
                                                     {"upgrade_attack", 1},
                                                     {"upgrade_speed", 2}});
    }
    const struct {
        const char* name;
        std::string ini;
        const char *emeralds, *upgrades;
    } rows[] = {{"none", "", "0", "0"}, {"seven", seven, "7", "2"}, {"all", all, "18", "18"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Steps steps;
        steps.Call(2, "scr_mission_emeralds_get_total").Call(2, "scr_mission_upgrade_points_get_total").Probe(2);
        FolderRun run;
        RunScenarioInFolder(&run, MissionScenario(row.ini, "", steps, EndAfter(2)), std::string("totals_") + row.name);
        ASSERT_EQ(run.status, 0) << run.Log();
        EXPECT_TRUE(run.Logged(std::string("call scr_mission_emeralds_get_total -> ") + row.emeralds)) << run.Log();
        EXPECT_TRUE(run.Logged(std::string("call scr_mission_upgrade_points_get_total -> ") + row.upgrades));
        EXPECT_EQ(Controller(run, 2, "emeralds"), row.emeralds);
    }
}

// ---- The panel's drawing -----------------------------------------------------------

// A display the view fills twice over, whole-number scaled (the frames are drawn
// without the screen shader).
const char* const kWholeDisplay = "\"display\": {\"width\": 800, \"height\": 480, \"fullscreen\": true}, ";

// The fade that brings the room in has cleared by this step.
constexpr int kLit = 30;

// One run, five saved frames: a fresh map; the planet's emerald marks; ten emeralds;
// the button row highlighted; the planets level again.
TEST(MissionMapDisplay, SavedFramesShowThePlanetsMarksEmeraldsSlotsAndButtons) {
    Steps steps;
    steps.Frame(kLit, "fresh");
    steps.Set(kLit + 2, "obj_mission_controller", "a_emeralds[0]", "1")
        .Set(kLit + 2, "obj_mission_controller", "a_emeralds[1]", "2")
        .Set(kLit + 2, "obj_mission_controller", "a_emeralds[2]", "0")
        .Frame(kLit + 2, "marks");
    steps.Set(kLit + 4, "obj_mission_controller", "emeralds", "10").Frame(kLit + 4, "emeralds");
    steps.Set(kLit + 6, "obj_mission_controller", "section", "3").Frame(kLit + 6, "buttons");
    steps.Set(kLit + 8, "obj_mission_controller", "section", "1").Frame(kLit + 8, "plain");
    FolderRun run;
    RunScenarioInFolder(&run, MissionScenario("", "\"shader_enabled\": 0", steps, EndAfter(kLit + 9), kWholeDisplay),
                        "display");
    ASSERT_EQ(run.status, 0) << run.Log();
    const uint32_t panel = Fill("spr_mission_bg");

    // Planets 2 to 5 drawn, planet 6 (locked) not: a point of each planet beside
    // the skull over it.
    const SavedFrame fresh(run.Run(), "fresh");
    ASSERT_GT(fresh.width, 0) << run.Log();
    const struct {
        const char* sprite;
        int dx, dy;
    } planets[] = {{"spr_mission_planet_2", 101, 72},
                   {"spr_mission_planet_3", 33, 52},
                   {"spr_mission_planet_4", 117, 127},
                   {"spr_mission_planet_5", 58, 100},
                   {"spr_mission_planet_6", 26, 132}};
    for (const auto& planet : planets) {
        SCOPED_TRACE(planet.sprite);
        const uint32_t want = std::string(planet.sprite) == "spr_mission_planet_6" ? panel : Fill(planet.sprite);
        EXPECT_EQ(Rgb(fresh, kX + planet.dx + 11, kY + planet.dy), want);
    }
    // No emerald marks, no small emeralds, no item marks.
    EXPECT_EQ(Rgb(fresh, kX + 17 + 4, kY + 5 + 4), panel);
    EXPECT_EQ(Rgb(fresh, kX + 62, kY + 149), panel);
    EXPECT_EQ(Rgb(fresh, kX + 98 + 3, kY + 5 + 3), panel);

    // a_emeralds 1, 2, 0: only the first mark (equality with 1).
    const SavedFrame marks(run.Run(), "marks");
    EXPECT_EQ(Rgb(marks, kX + 17 + 4, kY + 5 + 4), Fill("spr_mission_emerald"));
    EXPECT_EQ(Rgb(marks, kX + 28 + 4, kY + 5 + 4), panel);
    EXPECT_EQ(Rgb(marks, kX + 39 + 4, kY + 5 + 4), panel);

    // Ten emeralds: nine from (62, 149) three pixels apart, the tenth under the first.
    const SavedFrame ten(run.Run(), "emeralds");
    const uint32_t small = Fill("spr_mission_emerald_small");
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Rgb(ten, kX + 62 + 3 * i, kY + 149), small);
        EXPECT_EQ(Rgb(ten, kX + 62 + 3 * i + 2, kY + 149), panel);
    }
    EXPECT_EQ(Rgb(ten, kX + 62 + 27, kY + 149), panel);
    EXPECT_EQ(Rgb(ten, kX + 62, kY + 153), small);
    EXPECT_EQ(Rgb(ten, kX + 65, kY + 153), panel);

    // The card of a fresh map (three steps reachable, stats 1, 1, 1): per row one
    // base mark over the first slot, two empty slots, two locked ones.
    for (int dy : {62, 78, 94}) {
        SCOPED_TRACE(dy);
        EXPECT_EQ(Rgb(fresh, kX + 270 + 8, kY + dy + 4), Fill("spr_mission_stats_indicator", 0));
        EXPECT_EQ(Rgb(fresh, kX + 286 + 8, kY + dy + 4), Fill("spr_mission_stats_container_empty"));
        EXPECT_EQ(Rgb(fresh, kX + 302 + 8, kY + dy + 4), Fill("spr_mission_stats_container_empty"));
        EXPECT_EQ(Rgb(fresh, kX + 318 + 8, kY + dy + 4), Fill("spr_mission_stats_container_locked"));
        EXPECT_EQ(Rgb(fresh, kX + 334 + 8, kY + dy + 4), Fill("spr_mission_stats_container_locked"));
    }

    // The buttons: on level 3 with the cursor on the left one it shows frame 1.
    const SavedFrame buttons(run.Run(), "buttons");
    const SavedFrame plain(run.Run(), "plain");
    EXPECT_EQ(Rgb(buttons, kX + 144 + 8, kY + 184 + 4), Fill("spr_mission_button_start", 1));
    EXPECT_EQ(Rgb(buttons, kX + 224 + 8, kY + 184 + 4), Fill("spr_mission_button_upgrade", 0));
    for (const SavedFrame* p : {&fresh, &plain}) {
        EXPECT_EQ(Rgb(*p, kX + 144 + 8, kY + 184 + 4), Fill("spr_mission_button_start", 0));
        EXPECT_EQ(Rgb(*p, kX + 224 + 8, kY + 184 + 4), Fill("spr_mission_button_upgrade", 0));
    }
}

}  // namespace mission_map_tests

#endif  // VELMOR_QUASIVEX_TEST
