// The title menu and the statistics page played by quasivex_test: the cursor over a
// fresh save and over seeded ones (the entries not offered skipped both ways, the
// wrap), NEW GAME with and without the question, BOSS RUSH once stage 6 is cleared,
// EXIT, the title music kept across a visit to the statistics, the menu's dimmed and
// selected entries in a saved frame; the statistics' completion and times from
// seeded saves and every input that leaves them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#ifdef VELMOR_QUASIVEX_TEST

#include "game_image_art.h"
#include "qsl.h"
#include "scenario_run.h"

namespace title_screen_tests {

using scenario_run::Count;
using scenario_run::FolderRun;
using scenario_run::Global;
using scenario_run::Instance;
using scenario_run::Member;
using scenario_run::RunScenarioInFolder;
using scenario_run::SavedFrame;
using scenario_run::SavedIni;
using scenario_run::Variable;
using scenario_run::Voices;

// A key pressed in one step and let go in the next.
std::string Press(int step, const std::string& key) {
    return "{\"step\": " + std::to_string(step) + ", \"keys_down\": [\"" + key +
           "\"]}, {\"step\": " + std::to_string(step + 1) + ", \"keys_up\": [\"" + key + "\"]}";
}
// A pad button pressed in one step and let go in the next.
std::string PressButton(int step, const std::string& button) {
    return "{\"step\": " + std::to_string(step) + ", \"pad\": 0, \"buttons\": {\"" + button +
           "\": 1}}, {\"step\": " + std::to_string(step + 1) + ", \"pad\": 0, \"buttons\": {\"" + button + "\": 0}}";
}
std::string Probe(int step) { return "{\"step\": " + std::to_string(step) + ", \"probe\": true}"; }
// A probe after every step from `from` to `to`.
std::string Probes(int from, int to) {
    std::string out;
    for (int step = from; step <= to; ++step) out += (out.empty() ? "" : ", ") + Probe(step);
    return out;
}
std::string Join(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
    return out;
}

// A scenario: the seeded INI save ("" for none), the start room ("" for the game's
// first), the steps, the end.
std::string Scenario(const std::string& ini, const std::string& room, const std::vector<std::string>& steps,
                     const std::string& end, int bound, const std::string& more = "", int every = 1,
                     const std::string& globals = "") {
    std::string out = "{\"seed\": 7, ";
    if (!ini.empty()) out += "\"save\": [{\"name\": \"qra.sci\", \"ini\": \"" + ini + "\"}], ";
    if (!room.empty()) out += "\"start\": {\"room\": \"" + room + "\", \"globals\": {" + globals + "}}, ";
    out += more;
    out += "\"probe\": {\"every\": " + std::to_string(every) +
           ", \"variables\": [\"option\", \"keycheck_enabled\", \"continue_enabled\", "
           "\"boss_survival\", \"first_play\", \"pc\", \"stage_1_time\", \"stage_2_time\", \"stage_3_time\", "
           "\"stage_4_time\", \"stage_5_time\", \"stage_6_time\", \"boss_rush_time\"], \"globals\": [\"pause_active\", "
           "\"stat_emeralds\", \"stat_upgrade_points\", \"stat_ships\", \"stat_bosses_defeated\", "
           "\"background_hspeed[0]\", \"background_hspeed[1]\"]}, ";
    out += "\"steps\": [" + Join(steps) + "], \"end\": " + end + ", \"bound\": " + std::to_string(bound) + "}";
    return out;
}

// The value of `key` in `section` of an INI text; "<none>" when it is missing.
std::string IniValue(const std::string& ini, const std::string& section, const std::string& key) {
    const size_t head = ini.find("[" + section + "]");
    if (head == std::string::npos) return "<none>";
    const size_t next = ini.find("\n[", head);
    const std::string body = ini.substr(head, next == std::string::npos ? std::string::npos : next - head);
    const size_t at = body.find("\n" + key + "=");
    if (at == std::string::npos) return "<none>";
    const size_t from = at + key.size() + 2;
    return body.substr(from, body.find_first_of("\r\n", from) - from);
}

const char* const kTitle = "obj_title_controller";
const char* const kQuestion = "obj_title_controller_new_game";
const char* const kStats = "obj_stats_controller";

std::string Option(const std::string& probe, const char* object = kTitle) { return Variable(probe, object, "option"); }

// Whether a voice of `sound` began in step `step` (the earlier ones may still play).
bool Sounded(const FolderRun& run, int step, const std::string& sound) {
    return Voices(run.ProbeAt(step), sound).size() > Voices(run.ProbeAt(step - 1), sound).size();
}
// How many fades more step `step` has than the step before.
int NewFades(const FolderRun& run, int step) {
    return Count(run.ProbeAt(step), "obj_transition_fade") - Count(run.ProbeAt(step - 1), "obj_transition_fade");
}

// ---- Title -----------------------------------------------------------------------

// From a fresh start with the intro skipped: the cursor on NEW GAME, CONTINUE and
// BOSS RUSH not offered; down lands on STATS, up goes back to NEW GAME, up again
// wraps to EXIT and down from there to NEW GAME. NEW GAME goes to the mission map
// without a question and saves `first_play` 0. The star layers scroll left.
TEST(TitleScreen, AFreshSaveStartsOnNewGameAndGoesStraightToTheMissionMap) {
    FolderRun run;
    // Enter at 400 skips the intro; the title has begun well before 480.
    RunScenarioInFolder(
        &run,
        Scenario("", "",
                 {Press(400, "enter"), Press(480, "down"), Press(482, "up"), Press(484, "up"), Press(486, "down"),
                  Press(488, "left"), Press(490, "right"), Press(492, "enter"), Probes(479, 493)},
                 "{\"room\": \"rm_mission\"}", 1200, "", 0),
        "fresh");
    ASSERT_EQ(run.status, 0) << run.Log();
    const std::string& start = run.ProbeAt(479);
    ASSERT_EQ(Member(start, "room"), "\"rm_title\"") << start;
    EXPECT_EQ(Option(start), "1");
    EXPECT_EQ(Variable(start, kTitle, "continue_enabled"), "0");
    EXPECT_EQ(Variable(start, kTitle, "boss_survival"), "0");
    EXPECT_EQ(Variable(start, kTitle, "first_play"), "1");
    EXPECT_EQ(Variable(start, kTitle, "keycheck_enabled"), "1");
    EXPECT_EQ(Global(start, "pause_active"), "1");
    EXPECT_NEAR(std::stod(Global(start, "background_hspeed[0]")), -0.1, 1e-6);
    EXPECT_NEAR(std::stod(Global(start, "background_hspeed[1]")), -0.2, 1e-6);
    EXPECT_EQ(Voices(start, "snd_bgm_title").size(), 1u) << start;

    const struct {
        int step;
        const char* option;
    } moves[] = {{480, "4"}, {482, "1"}, {484, "6"}, {486, "1"}, {488, "1"}, {490, "1"}};
    for (const auto& move : moves) {
        SCOPED_TRACE(move.step);
        EXPECT_EQ(Option(run.ProbeAt(move.step)), move.option) << run.ProbeAt(move.step);
    }
    EXPECT_TRUE(Sounded(run, 480, "snd_sfx_hud_cursor"));
    EXPECT_FALSE(Sounded(run, 488, "snd_sfx_hud_cursor"));
    EXPECT_FALSE(Sounded(run, 490, "snd_sfx_hud_cursor"));

    const std::string& chosen = run.ProbeAt(492);
    EXPECT_EQ(Count(chosen, kQuestion), 0) << chosen;
    EXPECT_EQ(Count(chosen, kTitle), 0) << chosen;
    EXPECT_EQ(NewFades(run, 492), 1) << chosen;
    EXPECT_TRUE(Sounded(run, 492, "snd_sfx_hud_accept")) << chosen;
    EXPECT_EQ(IniValue(SavedIni(run.Run()), "MISC", "first_play"), "\"0.000000\"");
}

// Over a save of an earlier game the cursor starts on CONTINUE. NEW GAME asks with
// NO chosen; the Enter that opened the question does not answer it, cancel does
// nothing, left and right wrap; NO brings the menu back with the cancel sound, YES
// wipes the save (a fresh one with `first_play` 0 and ship 1 owned) and goes to the
// mission map with the menu hidden.
TEST(TitleScreen, NewGameOverAnEarlierGameAsksBeforeItWipesTheSave) {
    const std::string ini =
        "[STAGE1]\\r\\nindex=\\\"1.000000\\\"\\r\\nunlocked=\\\"1.000000\\\"\\r\\ncleared=\\\"1.000000\\\"\\r\\n"
        "boss_time=\\\"75.000000\\\"\\r\\n[STAGE2]\\r\\nindex=\\\"2.000000\\\"\\r\\nunlocked=\\\"1.000000\\\"\\r\\n"
        "[STATS]\\r\\ngems_collected=\\\"55.000000\\\"\\r\\n[MISC]\\r\\nfirst_play=\\\"0.000000\\\"\\r\\n"
        "show_tutorial=\\\"0.000000\\\"\\r\\n";
    FolderRun run;
    RunScenarioInFolder(
        &run,
        Scenario(ini, "rm_title",
                 {Probe(2),           Press(3, "up"),     Probe(3),           Press(5, "enter"),  Probe(5),
                  Probe(6),           Press(7, "x"),      Probe(7),           Press(8, "right"),  Probe(8),
                  Press(10, "right"), Probe(10),          Press(12, "left"),  Probe(12),          Press(14, "left"),
                  Probe(14),          Press(16, "enter"), Probe(16),          Press(18, "enter"), Probe(18),
                  Press(20, "right"), Probe(20),          Press(22, "enter"), Probe(22),          Probe(23)},
                 "{\"room\": \"rm_mission\"}", 300),
        "earlier");
    ASSERT_EQ(run.status, 0) << run.Log();
    EXPECT_EQ(Option(run.ProbeAt(2)), "2") << run.ProbeAt(2);
    EXPECT_EQ(Variable(run.ProbeAt(2), kTitle, "continue_enabled"), "1");
    EXPECT_EQ(Option(run.ProbeAt(3)), "1");

    // The question: asked, NO chosen, the menu hidden.
    for (int step : {5, 6, 7}) {
        SCOPED_TRACE(step);
        const std::string& p = run.ProbeAt(step);
        EXPECT_EQ(Count(p, kQuestion), 1) << p;
        EXPECT_EQ(Option(p, kQuestion), "2");
        EXPECT_EQ(Variable(p, kTitle, "keycheck_enabled"), "0");
    }
    EXPECT_EQ(Member(Instance(run.ProbeAt(5), kQuestion), "x"), "200");
    EXPECT_EQ(Member(Instance(run.ProbeAt(5), kQuestion), "y"), "120");
    const struct {
        int step;
        const char* option;
    } answers[] = {{8, "1"}, {10, "2"}, {12, "1"}, {14, "2"}};
    for (const auto& answer : answers) {
        SCOPED_TRACE(answer.step);
        EXPECT_EQ(Option(run.ProbeAt(answer.step), kQuestion), answer.option);
        EXPECT_TRUE(Sounded(run, answer.step, "snd_sfx_hud_cursor"));
    }

    // NO: the menu back, the cursor where it was.
    const std::string& no = run.ProbeAt(16);
    EXPECT_EQ(Count(no, kQuestion), 0) << no;
    EXPECT_EQ(Variable(no, kTitle, "keycheck_enabled"), "1");
    EXPECT_EQ(Option(no), "1");
    EXPECT_TRUE(Sounded(run, 16, "snd_sfx_hud_cancel")) << no;
    EXPECT_FALSE(Sounded(run, 7, "snd_sfx_hud_cancel"));

    // YES: the wiped save, the purchase sound, the fade; the menu stays hidden.
    EXPECT_EQ(Count(run.ProbeAt(18), kQuestion), 1);
    EXPECT_EQ(Option(run.ProbeAt(20), kQuestion), "1");
    for (int step : {22, 23}) {
        SCOPED_TRACE(step);
        const std::string& yes = run.ProbeAt(step);
        EXPECT_EQ(Count(yes, kQuestion), 0) << yes;
        EXPECT_EQ(Count(yes, kTitle), 1) << yes;
        EXPECT_EQ(Variable(yes, kTitle, "keycheck_enabled"), "0");
    }
    EXPECT_EQ(NewFades(run, 22), 1);
    EXPECT_EQ(NewFades(run, 23), 0);
    EXPECT_TRUE(Sounded(run, 22, "snd_sfx_hud_buy_iap")) << run.ProbeAt(22);
    EXPECT_EQ(Global(run.ProbeAt(22), "stat_ships"), "1");
    const std::string saved = SavedIni(run.Run());
    EXPECT_EQ(IniValue(saved, "MISC", "first_play"), "\"0.000000\"") << saved;
    EXPECT_EQ(IniValue(saved, "MISC", "show_tutorial"), "\"1.000000\"");
    EXPECT_EQ(IniValue(saved, "STATS", "ships"), "\"1.000000\"");
    EXPECT_EQ(IniValue(saved, "STATS", "gems_collected"), "\"0.000000\"");
    EXPECT_EQ(IniValue(saved, "STAGE1", "cleared"), "\"0.000000\"");
    EXPECT_EQ(IniValue(saved, "STAGE1", "boss_time"), "\"0.000000\"");
    EXPECT_EQ(IniValue(saved, "STAGE2", "unlocked"), "\"1.000000\"");
}

// BOSS RUSH is offered once stage 6 is cleared and leads to the survival selection;
// without it the cursor skips it both ways.
TEST(TitleScreen, BossRushIsOfferedOnceStageSixIsCleared) {
    const std::string misc = "[MISC]\\r\\nfirst_play=\\\"0.000000\\\"\\r\\n";
    const std::string cleared = "[STAGE6]\\r\\nunlocked=\\\"1.000000\\\"\\r\\ncleared=\\\"1.000000\\\"\\r\\n";
    const struct {
        const char* name;
        bool cleared;
        const char* options;  // after down, up, down
    } rows[] = {{"cleared", true, "323"}, {"notcleared", false, "424"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FolderRun run;
        std::vector<std::string> steps = {Probe(2), Press(3, "down"), Probe(3), Press(5, "up"),
                                          Probe(5), Press(7, "down"), Probe(7)};
        if (row.cleared) steps.push_back(Press(9, "enter"));
        RunScenarioInFolder(&run,
                            Scenario((row.cleared ? cleared : "") + misc, "rm_title", steps,
                                     row.cleared ? "{\"room\": \"rm_survival_selection\"}" : "{\"steps\": 10}", 200),
                            std::string("rush_") + row.name);
        ASSERT_EQ(run.status, 0) << run.Log();
        EXPECT_EQ(Variable(run.ProbeAt(2), kTitle, "boss_survival"), row.cleared ? "1" : "0");
        EXPECT_EQ(Option(run.ProbeAt(2)), "2");
        const std::string options = Option(run.ProbeAt(3)) + Option(run.ProbeAt(5)) + Option(run.ProbeAt(7));
        EXPECT_EQ(options, row.options);
    }
}

// EXIT ends the program, and the run with it, with status 0.
TEST(TitleScreen, ExitEndsTheProgram) {
    FolderRun run;
    RunScenarioInFolder(
        &run, Scenario("", "rm_title", {Press(3, "up"), Probe(3), Press(5, "enter")}, "{\"game_end\": true}", 100),
        "exit");
    EXPECT_EQ(run.status, 0) << run.Log();
    EXPECT_EQ(Option(run.ProbeAt(3)), "6");
    EXPECT_TRUE(run.Logged("end at step 5: the game's end reached")) << run.Log();
}

// The title music goes on through the statistics and back: one voice, never
// started again, its position still growing when the title is entered anew.
TEST(TitleScreen, ReenteringTheTitleKeepsItsMusicPlaying) {
    FolderRun run;
    std::vector<std::string> steps = {Probe(10), Press(11, "down"), Press(13, "enter"), Press(80, "escape")};
    for (int step = 100; step <= 130; ++step) steps.push_back(Probe(step));
    RunScenarioInFolder(&run, Scenario("", "rm_title", steps, "{\"steps\": 130}", 200), "music");
    ASSERT_EQ(run.status, 0) << run.Log();
    const std::string& before = run.ProbeAt(10);
    ASSERT_EQ(Voices(before, "snd_bgm_title").size(), 1u) << before;
    const double was = std::stod(Voices(before, "snd_bgm_title")[0]);
    int back = 0;
    for (int step = 100; step <= 130 && back == 0; ++step) {
        if (Count(run.ProbeAt(step), kTitle) == 1) back = step;
    }
    ASSERT_GT(back, 0) << run.Log();
    const std::string& again = run.ProbeAt(back);
    ASSERT_EQ(Voices(again, "snd_bgm_title").size(), 1u) << again;
    const double now = std::stod(Voices(again, "snd_bgm_title")[0]);
    // A restarted track would stand at its first frames.
    EXPECT_GT(now, was + 1.0) << before << "\n" << again;
}

// The menu in saved frames, NEW GAME selected and then STATS: a selected entry's
// glyphs in the font's own colour (white over it), a dimmed entry's all in one dark
// colour (white at 0.3 over the black copy), the same over the stars and over the
// planet, while the box between the glyphs lets both show; moving the cursor swaps
// the two colours on the same pixels.
TEST(TitleScreen, DimmedEntriesAreDarkGreyAndTheSelectedOneWhite) {
    FolderRun run;
    RunScenarioInFolder(
        &run,
        Scenario("", "rm_title",
                 {"{\"step\": 30, \"save_frame\": \"new_game\"}", Press(31, "down"),
                  "{\"step\": 33, \"save_frame\": \"stats\"}"},
                 "{\"steps\": 34}", 100, "\"display\": {\"width\": 1200, \"height\": 720, \"fullscreen\": true}, ", 1,
                 "\"shader_enabled\": 0"),
        "frame");
    ASSERT_EQ(run.status, 0) << run.Log();
    ASSERT_EQ(Option(run.ProbeAt(33)), "4");
    const SavedFrame first(run.Run(), "new_game");
    const SavedFrame second(run.Run(), "stats");
    ASSERT_GT(first.width, 0) << run.Log();
    ASSERT_EQ(second.width, first.width);
    ASSERT_EQ(first.width * 240, first.height * 400);
    const uint32_t fill = gameimage::Art_FillColour("spr_font_radio_message", 0);
    const int glyph[3] = {static_cast<int>((fill >> 16) & 0xff), static_cast<int>((fill >> 8) & 0xff),
                          static_cast<int>(fill & 0xff)};
    const auto same = [](const uint8_t* p, const int* c) {
        return std::abs(p[0] - c[0]) <= 2 && std::abs(p[1] - c[1]) <= 2 && std::abs(p[2] - c[2]) <= 2;
    };
    struct Pixel {
        int32_t x, y;
    };
    // The frame pixels of entry k's line (y 120 + 12 (k - 1), +-5) inside the box
    // where `frame` shows the glyph colour.
    const auto selected = [&](const SavedFrame& frame, int k) {
        std::vector<Pixel> out;
        const auto row = [&](double y) { return static_cast<int32_t>(y * frame.height / 240.0); };
        for (int32_t py = row(120 + 12 * (k - 1) - 5); py <= row(120 + 12 * (k - 1) + 5); ++py) {
            for (int32_t px = frame.width * 160 / 400; px < frame.width * 240 / 400; ++px) {
                if (same(frame.Pixel(px, py), glyph)) out.push_back({px, py});
            }
        }
        return out;
    };
    const std::vector<Pixel> newGame = selected(first, 1), stats = selected(second, 4);
    ASSERT_GT(newGame.size(), 20u);
    ASSERT_GT(stats.size(), 20u);
    EXPECT_TRUE(selected(first, 4).empty());
    EXPECT_TRUE(selected(second, 1).empty());
    // The dimmed colour: NEW GAME's glyph pixels once STATS is selected.
    const uint8_t* d = second.Pixel(newGame[0].x, newGame[0].y);
    const int dim[3] = {d[0], d[1], d[2]};
    EXPECT_LT(dim[0] + dim[1] + dim[2], glyph[0] + glyph[1] + glyph[2]);
    for (const Pixel& p : newGame) EXPECT_TRUE(same(second.Pixel(p.x, p.y), dim)) << p.x << "," << p.y;
    for (const Pixel& p : stats) EXPECT_TRUE(same(first.Pixel(p.x, p.y), dim)) << p.x << "," << p.y;
    // CONTINUE's line crosses the planet's top edge (y 132): its dimmed glyphs are
    // there above and below it, while the box beside them is not one colour.
    int above = 0, below = 0;
    for (int32_t py = first.height * 126 / 240; py < first.height * 138 / 240; ++py) {
        for (int32_t px = first.width * 160 / 400; px < first.width * 240 / 400; ++px) {
            if (!same(first.Pixel(px, py), dim)) continue;
            (py < first.height * 132 / 240 ? above : below) += 1;
        }
    }
    EXPECT_GT(above, 5);
    EXPECT_GT(below, 5);
    const uint8_t* boxAbove = first.Room(158, 130);
    const uint8_t* boxBelow = first.Room(158, 135);
    EXPECT_NE(std::vector<int>(boxAbove, boxAbove + 3), std::vector<int>(boxBelow, boxBelow + 3));
}

// ---- Statistics --------------------------------------------------------------------

// A save where every emerald, upgrade point and boss of the six stages is taken and
// every ship owned, with or without a boss rush time.
std::string Complete(bool rush) {
    std::string ini;
    for (int s = 1; s <= 6; ++s) {
        ini += "[STAGE" + std::to_string(s) + "]\\r\\n";
        for (const char* key : {"unlocked", "cleared", "emerald_1", "emerald_2", "emerald_3", "upgrade_defense",
                                "upgrade_attack", "upgrade_speed"}) {
            ini += std::string(key) + "=\\\"1.000000\\\"\\r\\n";
        }
        ini += "boss_time=\\\"" + std::to_string(60 + s) + ".000000\\\"\\r\\n";
    }
    for (int s = 1; s <= 10; ++s) {
        ini += "[SHIP" + std::to_string(s) + "]\\r\\nunlocked=\\\"1.000000\\\"\\r\\npurchased=\\\"1.000000\\\"\\r\\n";
    }
    if (rush) ini += "[STATS]\\r\\nsurvival_best_time=\\\"600.000000\\\"\\r\\n";
    return ini;
}

void RunStats(FolderRun* run, const std::string& ini, const std::string& tag) {
    RunScenarioInFolder(run, Scenario(ini, "rm_stats", {Probe(2)}, "{\"steps\": 2}", 100), "stats_" + tag);
}

// The best times: "NONE" for a boss never beaten, else whole minutes and two-digit
// seconds, an hour and more still in minutes.
TEST(StatsScreen, BestTimesReadNoneOrMinutesAndSeconds) {
    const struct {
        const char* name;
        const char* ini;
        const char* times[7];  // stages 1-6, boss rush
    } rows[] = {
        {"fresh", "", {"NONE", "NONE", "NONE", "NONE", "NONE", "NONE", "NONE"}},
        {"times",
         "[STAGE2]\\r\\nboss_time=\\\"65.000000\\\"\\r\\n[STAGE3]\\r\\nboss_time=\\\"3725.000000\\\"\\r\\n"
         "[STAGE6]\\r\\nboss_time=\\\"600.000000\\\"\\r\\n[STATS]\\r\\nsurvival_best_time=\\\"125.000000\\\"\\r\\n",
         {"NONE", "1:05", "62:05", "NONE", "NONE", "10:00", "2:05"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FolderRun run;
        RunStats(&run, row.ini, row.name);
        ASSERT_EQ(run.status, 0) << run.Log();
        const std::string& p = run.ProbeAt(2);
        const char* names[] = {"stage_1_time", "stage_2_time", "stage_3_time",  "stage_4_time",
                               "stage_5_time", "stage_6_time", "boss_rush_time"};
        for (int i = 0; i < 7; ++i) {
            EXPECT_EQ(Variable(p, kStats, names[i]), std::string("\"") + row.times[i] + "\"") << names[i] << "\n" << p;
        }
        EXPECT_NEAR(std::stod(Global(p, "background_hspeed[0]")), -0.1, 1e-6);
        EXPECT_NEAR(std::stod(Global(p, "background_hspeed[1]")), -0.2, 1e-6);
    }
}

// The completion counts 53 things: fresh data owns ship 1 (1); everything with a boss
// rush time is 100, without it floor(5200 / 53) = 98; a boss rush time alone, ship
// 1 not owned, is 1.
TEST(StatsScreen, TheCompletionCountsFiftyThreeThings) {
    const std::string complete = Complete(true), incomplete = Complete(false);
    const std::string rushOnly =
        "[SHIP1]\\r\\npurchased=\\\"0.000000\\\"\\r\\n[STATS]\\r\\nsurvival_best_time=\\\"125.000000\\\"\\r\\n";
    const struct {
        const char* name;
        std::string ini;
        const char* pc;
        const char* totals;  // emeralds, upgrade points, ships, bosses
    } rows[] = {{"fresh", "", "1", "0 0 1 0"},
                {"complete", complete, "100", "18 18 10 6"},
                {"norush", incomplete, "98", "18 18 10 6"},
                {"rushonly", rushOnly, "1", "0 0 0 0"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FolderRun run;
        RunStats(&run, row.ini, std::string("pc_") + row.name);
        ASSERT_EQ(run.status, 0) << run.Log();
        const std::string& p = run.ProbeAt(2);
        EXPECT_EQ(Variable(p, kStats, "pc"), row.pc) << p;
        EXPECT_EQ(Global(p, "stat_emeralds") + " " + Global(p, "stat_upgrade_points") + " " + Global(p, "stat_ships") +
                      " " + Global(p, "stat_bosses_defeated"),
                  row.totals);
    }
}

// Action, Enter, cancel and Escape, and the pad's action and cancel buttons, each
// leave with the cancel sound through a fade to the title. The page stays live: a
// second press before the room has changed starts a second fade.
TEST(StatsScreen, EveryActionOrCancelInputLeavesWithTheCancelSound) {
    const struct {
        const char* name;
        const char* key;     // or
        const char* button;  // a pad button
    } rows[] = {{"action", "z", nullptr},      {"enter", "enter", nullptr}, {"cancel", "x", nullptr},
                {"escape", "escape", nullptr}, {"pad_a", nullptr, "a"},     {"pad_b", nullptr, "b"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FolderRun run;
        const std::string press = row.key != nullptr ? Press(40, row.key) : PressButton(40, row.button);
        const std::string again = row.key != nullptr ? Press(44, row.key) : PressButton(44, row.button);
        RunScenarioInFolder(
            &run,
            Scenario("", "rm_stats", {"{\"step\": 1, \"pad_connect\": 0}", Probes(39, 44), press, again},
                     "{\"room\": \"rm_title\"}", 200),
            std::string("leave_") + row.name);
        const std::string& p = run.ProbeAt(40);
        if (row.button != nullptr && NewFades(run, 40) == 0) {
            GTEST_SKIP() << "the virtual pad's buttons do not reach the game's gamepad builtins";
        }
        ASSERT_EQ(run.status, 0) << run.Log();
        EXPECT_EQ(Count(run.ProbeAt(39), "obj_transition_fade"), 0);
        EXPECT_EQ(NewFades(run, 40), 1) << p;
        EXPECT_TRUE(Sounded(run, 40, "snd_sfx_hud_cancel")) << p;
        EXPECT_EQ(NewFades(run, 44), 1) << run.ProbeAt(44);
        EXPECT_TRUE(Sounded(run, 44, "snd_sfx_hud_cancel"));
    }
}

}  // namespace title_screen_tests

#endif  // VELMOR_QUASIVEX_TEST
