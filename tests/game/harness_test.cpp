// The scenario harness of quasivex_test on the game as it is: start overrides into
// every room, the hash sequence of a seed, a virtual pad's arrival, script calls, the
// bound of an end that never comes, unknown names, the tour's legs; and the decoder
// of the wrapped INI save.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#ifdef VELMOR_QUASIVEX_TEST

#include "scenario.h"
#include "scenario_run.h"
#include "sci_codec.h"
#include "support/temp_path.h"

namespace harness_tests {

using scenario_run::RunScenario;
using scenario_run::RunScenarioFile;
using scenario_run::ScenarioRun;
using scenario_run::ShellQuote;

// The sprite the loading indicator's Create picks from its 14 with `choose`, as the
// first draw after the generator is seeded with `seed`: the 16 words of the WELL512
// state from the seed's linear congruential run, one WELL512 step, that number
// modulo 14.
std::string LoadingSprite(int32_t seed) {
    uint32_t state[16];
    uint32_t x = static_cast<uint32_t>(seed);
    for (uint32_t& word : state) {
        x = ((x * 214013u + 2531011u) >> 16) & 0x7FFFu;
        word = x;
    }
    const uint32_t mask = 0xDA442D24u;
    uint32_t a = state[0];
    uint32_t c = state[13];
    const uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
    c = state[9];
    c ^= c >> 11;
    a = state[0] = b ^ c;
    const uint32_t d = a ^ ((a << 5) & mask);
    a = state[15];
    const uint32_t drawn = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
    const char* const sprites[14] = {"spr_alien_1_idle",       "spr_alien_2_idle",      "spr_alien_3_idle",
                                     "spr_alien_4_idle",       "spr_alien_5_idle",      "spr_alien_6_idle",
                                     "spr_alien_7_idle",       "spr_alien_8_idle",      "spr_alien_9_idle",
                                     "spr_enemy_metroid_idle", "spr_enemy_larvae_idle", "spr_enemy_bulb_idle",
                                     "spr_enemy_imp_idle",     "spr_enemy_fish_idle"};
    return sprites[drawn % 14u];
}

const char* const kRooms[] = {
    "rm_initialize",         "rm_logo",     "rm_intro", "rm_title", "rm_mission", "rm_tutorial", "rm_game", "rm_ending",
    "rm_survival_selection", "rm_survival", "rm_stats"};

TEST(Harness, AStartOverrideReachesEachRoomAndLogsItsHash) {
    // Three runs at a time: each is a program start.
    constexpr size_t kRoomCount = sizeof kRooms / sizeof kRooms[0];
    for (size_t first = 0; first < kRoomCount; first += 3) {
        std::vector<std::future<ScenarioRun>> batch;
        for (size_t i = first; i < first + 3 && i < kRoomCount; ++i) {
            // The bound leaves the first room time to load the sound group and fade.
            const std::string json = std::string("{\"seed\": 7, \"start\": {\"room\": \"") + kRooms[i] +
                                     "\"}, \"end\": {\"room\": \"" + kRooms[i] + "\"}, \"bound\": 60}";
            batch.push_back(std::async(std::launch::async,
                                       [json, i] { return RunScenario(json, std::string("room_") + kRooms[i]); }));
        }
        for (size_t i = first; i < first + 3 && i < kRoomCount; ++i) {
            ScenarioRun run = batch[i - first].get();
            SCOPED_TRACE(kRooms[i]);
            EXPECT_EQ(run.status, 0) << run.Log();
            ASSERT_EQ(run.hashes.size(), 1u) << run.Log();
            EXPECT_TRUE(std::regex_match(run.hashes[0],
                                         std::regex(std::string("step 1 room ") + kRooms[i] + " hash [0-9a-f]{16}")))
                << run.hashes[0];
            EXPECT_TRUE(run.Logged(std::string("end at step 1: room ") + kRooms[i] + " reached")) << run.Log();
            // The probe's room and the hash are of the same text.
            ASSERT_EQ(run.probes.size(), 1u);
            EXPECT_NE(run.probes[0].find(std::string("\"room\":\"") + kRooms[i] + "\""), std::string::npos);
        }
    }
}

TEST(Harness, OneSeedGivesOneHashSequence) {
    const std::string json =
        "{\"seed\": 7, \"probe\": {\"every\": 5, \"globals\": [\"stage_id\"], \"variables\": [\"state\"]},"
        " \"steps\": [{\"step\": 3, \"keys_down\": [\"enter\"]}, {\"step\": 4, \"keys_up\": [\"enter\"]}],"
        " \"end\": {\"steps\": 20}}";
    const ScenarioRun a = RunScenario(json, "seed7a");
    const ScenarioRun b = RunScenario(json, "seed7b");
    ASSERT_EQ(a.status, 0) << a.Log();
    ASSERT_EQ(a.hashes.size(), 4u) << a.Log();
    EXPECT_EQ(a.hashes, b.hashes);
    EXPECT_EQ(a.probes, b.probes);
    // Steps go by in the probes, so the hashes change along the run.
    EXPECT_NE(a.hashes[0].substr(a.hashes[0].size() - 16), a.hashes[1].substr(a.hashes[1].size() - 16));

    // Another seed ("-seed" overrides the scenario's) changes what the game draws at
    // random, and nothing else: the loading indicator's sprite, the first draw of
    // the run. Each run's sprite is the one its seed picks (LoadingSprite).
    const ScenarioRun c = RunScenario(json, "seed8", "-seed 8");
    ASSERT_EQ(c.status, 0) << c.Log();
    ASSERT_EQ(c.probes.size(), a.probes.size());
    const std::string sprite7 = LoadingSprite(7);
    const std::string sprite8 = LoadingSprite(8);
    ASSERT_NE(sprite7, sprite8);
    const std::regex shown("\\{\"object\":\"obj_init_loading\"[^}]*\"sprite\":\"([a-z0-9_]+)\"");
    for (size_t i = 0; i < a.probes.size(); ++i) {
        std::smatch m7;
        std::smatch m8;
        ASSERT_TRUE(std::regex_search(a.probes[i], m7, shown)) << a.probes[i];
        ASSERT_TRUE(std::regex_search(c.probes[i], m8, shown)) << c.probes[i];
        EXPECT_EQ(m7[1].str(), sprite7);
        EXPECT_EQ(m8[1].str(), sprite8);
        // With the sprite's name put back, the probes are the same text.
        std::string same = c.probes[i];
        same.replace(static_cast<size_t>(m8.position(1)), static_cast<size_t>(m8.length(1)), sprite7);
        EXPECT_EQ(same, a.probes[i]);
        EXPECT_NE(c.hashes[i], a.hashes[i]);
    }
}

TEST(Harness, AVirtualPadConnectedAtStep5IsDiscoveredByTheManager) {
    const ScenarioRun run = RunScenario(
        "{\"seed\": 7, \"probe\": {\"every\": 0}, \"watch\": [\"obj_manager_game Other_75\"],"
        " \"steps\": [{\"step\": 5, \"pad_connect\": 0}, {\"step\": 7, \"pad\": 0, \"buttons\": {\"a\": 1},"
        " \"axes\": {\"leftx\": -1}}, {\"step\": 9, \"pad_lose\": 0}], \"end\": {\"steps\": 12}}",
        "pad");
    ASSERT_EQ(run.status, 0) << run.Log();
    std::vector<std::string> events;
    for (const std::string& line : run.lines) {
        if (line.find(" event ") != std::string::npos) events.push_back(line);
    }
    EXPECT_EQ(events, (std::vector<std::string>{
                          "step 5 event obj_manager_game Other_75 async_load \"event_type\"=\"gamepad discovered\" "
                          "\"pad_index\"=0",
                          "step 9 event obj_manager_game Other_75 async_load \"event_type\"=\"gamepad lost\" "
                          "\"pad_index\"=0"}))
        << run.Log();
}

TEST(Harness, AScriptCallAtAStepLogsItsResult) {
    const ScenarioRun run = RunScenario(
        "{\"steps\": [{\"step\": 2, \"calls\": [{\"script\": \"scr_utils_maths_map\", \"args\": [5, 0, 100, 0, 10]}]}],"
        " \"probe\": {\"every\": 0}, \"end\": {\"steps\": 3}}",
        "call");
    EXPECT_EQ(run.status, 0) << run.Log();
    EXPECT_TRUE(run.Logged("step 2 call scr_utils_maths_map -> 50")) << run.Log();
}

// The scenario's display is the monitor the game sees: display_get_width/height
// answer its size; in full screen the window has it too, in a window the window
// stays the one the runner and the game make.
TEST(Harness, TheDisplaySizeIsWhatTheGameSeesOfTheMonitor) {
    struct Case {
        int width, height;
        bool fullScreen;
    } cases[] = {{1366, 768, false}, {1024, 600, false}, {1920, 1080, true}};
    std::vector<std::future<ScenarioRun>> runs;
    for (const Case& c : cases) {
        const std::string json = "{\"display\": {\"width\": " + std::to_string(c.width) +
                                 ", \"height\": " + std::to_string(c.height) +
                                 ", \"fullscreen\": " + (c.fullScreen ? "true" : "false") +
                                 "}, \"start\": {\"room\": \"rm_title\"}, \"probe\": {\"every\": 0},"
                                 " \"end\": {\"steps\": 12}, \"bound\": 60}";
        runs.push_back(std::async(std::launch::async,
                                  [json, c] { return RunScenario(json, "display" + std::to_string(c.width)); }));
    }
    const std::regex line("step ([0-9]+) display ([0-9]+)x([0-9]+) window ([0-9]+)x([0-9]+) back buffer .*");
    std::string windowedWindow;
    for (size_t i = 0; i < runs.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.width);
        const ScenarioRun run = runs[i].get();
        EXPECT_EQ(run.status, 0) << run.Log();
        std::string last;
        for (const std::string& l : run.lines) {
            std::smatch m;
            if (!std::regex_match(l, m, line)) continue;
            EXPECT_EQ(std::stoi(m[2]), c.width) << l;
            EXPECT_EQ(std::stoi(m[3]), c.height) << l;
            last = m[4].str() + "x" + m[5].str();
        }
        ASSERT_FALSE(last.empty()) << run.Log();
        if (c.fullScreen) {
            EXPECT_EQ(last, std::to_string(c.width) + "x" + std::to_string(c.height)) << run.Log();
        } else {
            // The same window whatever the display.
            EXPECT_NE(last, std::to_string(c.width) + "x" + std::to_string(c.height)) << run.Log();
            if (windowedWindow.empty()) windowedWindow = last;
            EXPECT_EQ(last, windowedWindow);
        }
    }
    // Without one the runner's own display stays and nothing is logged.
    const ScenarioRun plain = RunScenario(
        "{\"start\": {\"room\": \"rm_title\"}, \"probe\": {\"every\": 0}, \"end\": {\"steps\": 12}, \"bound\": 60}",
        "nodisplay");
    EXPECT_EQ(plain.status, 0) << plain.Log();
    EXPECT_FALSE(plain.Logged(" display ")) << plain.Log();
}

TEST(Harness, ASeededSaveLandsInTheRunsOwnSaveFolder) {
    const std::string folder = ProcessTempPath("scenario_save");
    // The folder named as it is and as a path from the working folder: a relative
    // one must reach the same save area.
    for (const bool relative : {false, true}) {
        SCOPED_TRACE(relative ? "relative -savedir" : "absolute -savedir");
        std::filesystem::remove_all(folder);
        const std::string named = relative ? std::filesystem::relative(folder).string() : folder;
        ASSERT_FALSE(named.empty());
        const ScenarioRun run = RunScenario(
            "{\"save\": [{\"name\": \"qra.sci\", \"ini\": \"[MISC]\\r\\nfirst_play=\\\"0.000000\\\"\\r\\n\"},"
            " {\"name\": \"notes.txt\", \"text\": \"seeded\"}], \"probe\": {\"every\": 0}, \"end\": {\"steps\": 2}}",
            "save", "-savedir " + ShellQuote(named));
        EXPECT_EQ(run.status, 0) << run.Log();
        std::string sci;
        std::string notes;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (entry.path().filename() == "qra.sci") sci = bytes;
            if (entry.path().filename() == "notes.txt") notes = bytes;
        }
        std::filesystem::remove_all(folder);
        EXPECT_EQ(notes, "seeded");
        std::string key;
        std::string text;
        ASSERT_TRUE(harness::Sci_Decode(sci, &key, &text)) << sci;
        EXPECT_EQ(key, VELMOR_GAME_SAVE_KEY);
        // The game loaded the seeded file from the run's folder (its first_play of 0,
        // where fresh data and a missing key give 1) and saved it back there whole.
        EXPECT_NE(text.find("first_play=\"0.000000\"\r\n"), std::string::npos) << text;
        EXPECT_NE(text.find("[SHIP1]\r\n"), std::string::npos) << text;
    }
}

TEST(Harness, AnEndThatNeverComesFailsAtItsBoundWithTheLastProbe) {
    const ScenarioRun run = RunScenario(
        "{\"seed\": 7, \"probe\": {\"every\": 0}, \"end\": {\"room\": \"rm_title\"}, \"bound\": 100}", "bound");
    EXPECT_EQ(run.status, 3) << run.Log();
    EXPECT_TRUE(run.Logged("FAILED at step 100: room rm_title not reached within 100 steps")) << run.Log();
    ASSERT_EQ(run.probes.size(), 1u) << run.Log();
    EXPECT_TRUE(run.Logged("last probe " + run.probes[0]));
    // The game went on to its intro, which stays until its own routines are written.
    EXPECT_NE(run.probes[0].find("\"step\":100,\"room\":\"rm_intro\""), std::string::npos) << run.probes[0];
}

TEST(Harness, AnUnknownNameStopsTheRunAtOnce) {
    struct Case {
        const char* json;
        const char* said;
    } cases[] = {
        {"{\"start\": {\"room\": \"rm_nowhere\"}}", "unknown room rm_nowhere"},
        {"{\"start\": {\"room\": \"rm_title\", \"globals\": {\"no_such_global\": 1}}}",
         "unknown global no_such_global"},
        {"{\"probe\": {\"variables\": [\"no_such_variable\"]}}", "unknown variable no_such_variable"},
        {"{\"steps\": [{\"step\": 1, \"calls\": [{\"script\": \"scr_nothing\"}]}]}", "unknown script scr_nothing"},
        {"{\"end\": {\"object\": \"obj_nothing\"}}", "unknown object obj_nothing"},
        {"{\"watch\": [\"obj_manager_game Other_99\"]}", "unknown event obj_manager_game Other_99"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const ScenarioRun run = RunScenario(c.json, "unknown" + std::to_string(n++));
        EXPECT_EQ(run.status, 3) << run.Log();
        EXPECT_TRUE(run.Logged(c.said)) << run.Log();
        EXPECT_TRUE(run.probes.empty()) << run.Log();
    }
}

TEST(Harness, AnUnusableScenarioIsRefusedBeforeTheRun) {
    const ScenarioRun run = RunScenario("{\"steps\": [{\"step\": 0}]}", "unusable");
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.lines.empty());
}

// The tour: every leg that the game can play through today passes; the others
// are marked pending and are listed.
TEST(Harness, TheTourPassesItsPlayableLegs) {
    const std::string file = std::string(VELMOR_SCENARIOS_DIR) + "/tour.json";
    std::vector<harness::Scenario> legs;
    std::string error;
    ASSERT_TRUE(harness::Scenario_Load(file, "0123456789012345678901234", &legs, &error)) << error;
    ASSERT_GT(legs.size(), 10u);
    std::string pending;
    for (const harness::Scenario& leg : legs) {
        if (leg.pending) {
            pending += " " + leg.name;
            continue;
        }
        SCOPED_TRACE(leg.name);
        const ScenarioRun run = RunScenarioFile(file, "tour_" + leg.name, "-leg " + ShellQuote(leg.name));
        EXPECT_EQ(run.status, 0) << run.Log();
    }
    if (!pending.empty()) std::printf("tour legs pending:%s\n", pending.c_str());
}

// The legs a player plays by keys alone (no set-up, call or poke after the start)
// replay exactly: one seed, the same probes at every step they are taken, twice.
// Stage 1 won by keys shows the boss's banner and ends on the map with the results'
// gems counted and saved and the stage cleared. Stage 6 won by keys ends on the
// ending's first credit after the final scene was won with the stage's three emeralds
// picked up, and the save holds stage 6 cleared with its emeralds.
TEST(Harness, TheKeyOnlyLegsReplayTheSameTwice) {
    const std::string file = std::string(VELMOR_SCENARIOS_DIR) + "/tour.json";
    for (const std::string leg : {"new-game-to-stage-1-by-keys", "stage-1-won-by-keys",
                                  "stage-6-by-keys-from-five-cleared", "stage-6-won-by-keys"}) {
        SCOPED_TRACE(leg);
        const std::string saves = ProcessTempPath("keys_saves_" + leg);
        std::filesystem::remove_all(saves);
        const ScenarioRun first =
            RunScenarioFile(file, "keys_a_" + leg, "-leg " + ShellQuote(leg) + " -savedir " + ShellQuote(saves));
        const ScenarioRun second = RunScenarioFile(file, "keys_b_" + leg, "-leg " + ShellQuote(leg));
        ASSERT_EQ(first.status, 0) << first.Log();
        ASSERT_EQ(second.status, 0) << second.Log();
        ASSERT_GT(first.hashes.size(), 10u);
        EXPECT_EQ(first.hashes, second.hashes);
        EXPECT_EQ(first.probes.back(), second.probes.back());
        if (leg == "stage-6-won-by-keys") {
            bool won = false;
            bool three = false;
            for (const std::string& probe : first.probes) {
                won = won || (probe.find("\"object\":\"obj_player\"") != std::string::npos &&
                              probe.find("\"win_game\":1") != std::string::npos);
                three = three || probe.find("\"num_emeralds\":3") != std::string::npos;
            }
            EXPECT_TRUE(won);
            EXPECT_TRUE(three);
            EXPECT_NE(first.probes.back().find("\"room\":\"rm_ending\""), std::string::npos) << first.probes.back();
            EXPECT_NE(first.probes.back().find("\"title\":\"A GAME BY\""), std::string::npos) << first.probes.back();
            const std::string ini = scenario_run::SavedIni(saves);
            const size_t at = ini.find("[STAGE6]\r\n");
            ASSERT_NE(at, std::string::npos) << ini;
            const std::string stage6 = ini.substr(at, ini.find('[', at + 1) - at);
            for (const char* key : {"cleared", "emerald_1", "emerald_2", "emerald_3"}) {
                EXPECT_NE(stage6.find(std::string("\r\n") + key + "=\"1.000000\"\r\n"), std::string::npos)
                    << key << "\n"
                    << stage6;
            }
            std::filesystem::remove_all(saves);
            continue;
        }
        if (leg != "stage-1-won-by-keys") continue;
        bool banner = false;
        for (const std::string& probe : first.probes) {
            banner = banner || probe.find("\"label_text\":\"MISSION#ACCOMPLISHED\"") != std::string::npos;
        }
        EXPECT_TRUE(banner);
        EXPECT_NE(first.probes.back().find("\"room\":\"rm_mission\""), std::string::npos) << first.probes.back();
        EXPECT_NE(first.probes.back().find("\"total_gems\":33"), std::string::npos) << first.probes.back();
        const std::string ini = scenario_run::SavedIni(saves);
        EXPECT_NE(ini.find("[STAGE1]\r\nindex=\"1.000000\"\r\nunlocked=\"1.000000\"\r\ncleared=\"1.000000\""),
                  std::string::npos)
            << ini;
        EXPECT_NE(ini.find("total_gems=\"33.000000\""), std::string::npos) << ini;
        std::filesystem::remove_all(saves);
    }
}

TEST(SaveCodec, AHandMadeLineDecodesToItsIniTextByteForByte) {
    const std::string ini = "[MISC]\r\nvolume_sfx=\"8.000000\"\r\nname=\"Ártemis\"\r\n\r\n";
    std::string line = "3:";
    const std::string key = "Q7vR2mXk9TfLp4WzHs8NcB3dY";
    for (unsigned char c : key) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", c);
        line += hex;
    }
    line += ":";
    for (unsigned char c : ini) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", c);
        line += hex;
    }
    std::string gotKey;
    std::string gotText;
    ASSERT_TRUE(harness::Sci_Decode(line, &gotKey, &gotText));
    EXPECT_EQ(gotKey, key);
    EXPECT_EQ(gotText, ini);
    EXPECT_EQ(harness::Sci_Encode(key, ini), line);
    // Lower-case digits and a line end after the value read the same.
    std::string lower = line;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    lower[0] = '3';
    ASSERT_TRUE(harness::Sci_Decode(lower + "\r\n", nullptr, &gotText));
    EXPECT_EQ(gotText, ini);
}

TEST(SaveCodec, AnythingElseIsRefusedAndLeavesTheOutputs) {
    const char* const bad[] = {"", "3", "3:", "3:41", "2:41:42", "3:4:42", "3:41:4", "3:41:4G", "3:4G:41", "x3:41:42"};
    for (const char* line : bad) {
        std::string text = "kept";
        EXPECT_FALSE(harness::Sci_Decode(line, nullptr, &text)) << line;
        EXPECT_EQ(text, "kept");
    }
    std::string text;
    EXPECT_TRUE(harness::Sci_Decode("3::", nullptr, &text));
    EXPECT_EQ(text, "");
}

}  // namespace harness_tests

#endif  // VELMOR_QUASIVEX_TEST
