// The scenario set-ups of quasivex_test: instances created and named, variables set
// whole and by element, "@name" and "#asset" values, probes of builtin and indexed
// values and of arrays, pads' dead zones, saved frames, and names that stop a run.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#ifdef VELMOR_QUASIVEX_TEST

#include "render/image/image_decode.h"
#include "scenario_run.h"
#include "support/temp_path.h"

namespace harness_setup_tests {

using scenario_run::Member;
using scenario_run::RunScenario;
using scenario_run::ScenarioRun;
using scenario_run::ShellQuote;

// The instances of a probe's text, one JSON object text each, in order.
std::vector<std::string> Instances(const std::string& probe, const std::string& object) {
    std::vector<std::string> out;
    const std::string key = "{\"object\":\"" + object + "\"";
    for (size_t at = probe.find(key); at != std::string::npos; at = probe.find(key, at + 1)) {
        // An instance's text holds no braces of its own but the arrays' brackets.
        out.push_back(probe.substr(at, probe.find('}', at) - at + 1));
    }
    return out;
}

TEST(HarnessSetups, CreatedInstancesTakeTheirSetsAndNamesInOneStep) {
    // In rm_game of the game as it is, at step 1: creations, then the sets on them,
    // then a call with a named self; probed after that step.
    const ScenarioRun run = RunScenario(
        "{\"seed\": 7, \"start\": {\"room\": \"rm_game\"},"
        " \"probe\": {\"every\": 0, \"variables\": [\"id\", \"image_speed\", \"a_upgrades\", \"target\", \"owner\"]},"
        " \"steps\": [{\"step\": 1,"
        "   \"create\": [{\"object\": \"obj_alien_2\", \"x\": 189, \"y\": 100, \"name\": \"a\"},"
        "              {\"object\": \"obj_alien_2\", \"at\": \"@a\", \"name\": \"b\"}],"
        "   \"set\": [{\"self\": \"@a\", \"variable\": \"image_speed\", \"value\": 0.5},"
        "           {\"self\": \"@a\", \"variable\": \"alarm[0]\", \"value\": 10},"
        "           {\"self\": \"@a\", \"variable\": \"target\", \"value\": \"#rm_stats\"},"
        "           {\"self\": \"@b\", \"variable\": \"owner\", \"value\": \"@a\"},"
        "           {\"self\": \"@a\", \"variable\": \"a_upgrades[2]\", \"value\": 1},"
        "           {\"self\": \"global\", \"variable\": \"stage_id\", \"value\": \"#obj_alien_2\"}],"
        "   \"calls\": [{\"script\": \"scr_utils_maths_map\", \"self\": \"@b\", \"args\": [5, 0, 100, 0, 10]}],"
        "   \"probe\": true}],"
        " \"end\": {\"steps\": 2}, \"bound\": 60}",
        "setups");
    ASSERT_EQ(run.status, 0) << run.Log();
    ASSERT_GE(run.probes.size(), 1u) << run.Log();
    const std::string& probe = run.probes[0];
    // The two made here are the last of their kind in id order (the stage's formation,
    // built by the room's stage controller, has aliens of that kind too).
    std::vector<std::string> aliens = Instances(probe, "obj_alien_2");
    ASSERT_GE(aliens.size(), 2u) << probe;
    aliens.erase(aliens.begin(), aliens.end() - 2);
    const std::string& a = aliens[0];
    const std::string& b = aliens[1];
    for (const std::string& alien : aliens) {
        EXPECT_EQ(Member(alien, "x"), "189") << alien;
        EXPECT_EQ(Member(alien, "y"), "100") << alien;
    }
    EXPECT_EQ(Member(a, "image_speed"), "0.5") << a;
    // Alarm 0 armed with 10, counted down once by the step that followed.
    const std::string alarms = Member(a, "alarms");
    EXPECT_TRUE(alarms.rfind("[10,", 0) == 0 || alarms.rfind("[9,", 0) == 0) << alarms;
    EXPECT_EQ(Member(a, "target"), "10") << a;  // rm_stats is room 10
    EXPECT_EQ(Member(b, "owner"), Member(a, "id")) << probe;
    EXPECT_EQ(Member(a, "a_upgrades"), "[0,0,1]") << a;
    EXPECT_NE(Member(b, "a_upgrades").front(), '[') << b;
    EXPECT_TRUE(run.Logged("step 1 call scr_utils_maths_map -> 50")) << run.Log();
}

TEST(HarnessSetups, ArraysAreProbedByElementAndByRows) {
    const ScenarioRun run = RunScenario(
        "{\"start\": {\"room\": \"rm_game\"}, \"probe\": {\"every\": 0, \"variables\": [\"a_upgrades\", \"grid\"]},"
        " \"steps\": [{\"step\": 1, \"create\": [{\"object\": \"obj_alien_2\", \"x\": 0, \"y\": 0, \"name\": \"a\"}],"
        "   \"set\": [{\"self\": \"@a\", \"variable\": \"a_upgrades[1]\", \"value\": \"x\"},"
        "           {\"self\": \"@a\", \"variable\": \"ship_matrix[1,2]\", \"value\": 3},"
        "           {\"self\": \"@a\", \"variable\": \"ship_matrix[0][1]\", \"value\": 4}],"
        "   \"probe\": true}], \"end\": {\"steps\": 1}}",
        "arrays");
    // "grid" is no variable of the game: the run stops before its first room.
    EXPECT_EQ(run.status, 3) << run.Log();
    EXPECT_TRUE(run.Logged("unknown variable grid")) << run.Log();

    const ScenarioRun good = RunScenario(
        "{\"start\": {\"room\": \"rm_game\"}, \"probe\": {\"every\": 0, \"variables\": [\"a_upgrades\", "
        "\"ship_matrix\", \"ship_matrix[1,2]\"]},"
        " \"steps\": [{\"step\": 1, \"create\": [{\"object\": \"obj_alien_2\", \"x\": 0, \"y\": 0, \"name\": \"a\"}],"
        "   \"set\": [{\"self\": \"@a\", \"variable\": \"a_upgrades[1]\", \"value\": \"x\"},"
        "           {\"self\": \"@a\", \"variable\": \"ship_matrix[1,2]\", \"value\": 3},"
        "           {\"self\": \"@a\", \"variable\": \"ship_matrix[0][1]\", \"value\": 4}],"
        "   \"probe\": true}], \"end\": {\"steps\": 1}, \"bound\": 60}",
        "arrays2");
    ASSERT_EQ(good.status, 0) << good.Log();
    ASSERT_FALSE(good.probes.empty()) << good.Log();
    // The one made here is the last of its kind in id order.
    const std::vector<std::string> aliens = Instances(good.probes[0], "obj_alien_2");
    ASSERT_GE(aliens.size(), 1u) << good.probes[0];
    EXPECT_EQ(Member(aliens.back(), "a_upgrades"), "[0,\"x\"]");
    EXPECT_EQ(Member(aliens.back(), "ship_matrix"), "[[0,4],[0,0,3]]");
    EXPECT_EQ(Member(aliens.back(), "ship_matrix[1,2]"), "3");
}

TEST(HarnessSetups, AnUnknownNameAssetOrVariableStopsTheRunNamingIt) {
    struct Case {
        const char* steps;
        const char* said;
    } cases[] = {
        {"[{\"step\": 2, \"set\": [{\"self\": \"global\", \"variable\": \"stage_id\", \"value\": \"#nothing\"}]}]",
         "unknown asset #nothing"},
        {"[{\"step\": 2, \"set\": [{\"self\": \"@b\", \"variable\": \"life\", \"value\": 1}]}]", "unknown name @b"},
        {"[{\"step\": 2, \"create\": [{\"object\": \"obj_alien_2\", \"at\": \"@b\"}]}]", "unknown name @b"},
        {"[{\"step\": 2, \"calls\": [{\"script\": \"scr_utils_maths_map\", \"args\": [\"@b\"]}]}]", "unknown name @b"},
        // A name is known only from the step (and the place in the list) that creates it.
        {"[{\"step\": 2, \"set\": [{\"self\": \"@a\", \"variable\": \"life\", \"value\": 1}]},"
         " {\"step\": 3, \"create\": [{\"object\": \"obj_alien_2\", \"x\": 0, \"y\": 0, \"name\": \"a\"}]}]",
         "unknown name @a"},
        {"[{\"step\": 2, \"set\": [{\"self\": \"obj_player\", \"variable\": \"no_such_variable\", \"value\": 1}]}]",
         "unknown variable no_such_variable"},
        {"[{\"step\": 2, \"set\": [{\"self\": \"global\", \"variable\": \"life\", \"value\": 1}]}]",
         "unknown variable life"},
        {"[{\"step\": 2, \"create\": [{\"object\": \"obj_nothing\", \"x\": 0, \"y\": 0}]}]",
         "unknown object obj_nothing"},
        {"[{\"step\": 2, \"set\": [{\"self\": \"obj_nothing\", \"variable\": \"life\", \"value\": 1}]}]",
         "unknown object obj_nothing"},
    };
    std::vector<std::future<ScenarioRun>> runs;
    int n = 0;
    for (const Case& c : cases) {
        const std::string json = std::string("{\"start\": {\"room\": \"rm_game\"}, \"steps\": ") + c.steps + "}";
        const std::string tag = "unknown_setup" + std::to_string(n++);
        runs.push_back(std::async(std::launch::async, [json, tag] { return RunScenario(json, tag); }));
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(cases[i].steps);
        const ScenarioRun run = runs[i].get();
        EXPECT_EQ(run.status, 3) << run.Log();
        EXPECT_TRUE(run.Logged(cases[i].said)) << run.Log();
        EXPECT_TRUE(run.probes.empty()) << run.Log();
    }
}

TEST(HarnessSetups, AScenarioFileWithABadSetUpIsRefused) {
    const char* const bad[] = {
        "{\"steps\": [{\"step\": 1, \"create\": [{\"object\": \"obj_alien_2\"}]}]}",
        "{\"steps\": [{\"step\": 1, \"create\": [{\"x\": 1, \"y\": 2}]}]}",
        "{\"steps\": [{\"step\": 1, \"set\": [{\"variable\": \"life\", \"value\": 1}]}]}",
        "{\"steps\": [{\"step\": 1, \"set\": [{\"self\": \"global\", \"variable\": \"life\"}]}]}",
        "{\"steps\": [{\"step\": 1, \"save_frame\": \"../x\"}]}",
    };
    for (const char* json : bad) {
        const ScenarioRun run = RunScenario(json, "bad_setup");
        EXPECT_EQ(run.status, 2) << json;
    }
}

TEST(HarnessSetups, ProbesReadBuiltinAndIndexedRoomValuesAndPadDeadZones) {
    const ScenarioRun run = RunScenario(
        "{\"start\": {\"room\": \"rm_title\"},"
        " \"probe\": {\"every\": 0, \"variables\": [\"image_xscale\", \"direction\"],"
        "  \"globals\": [\"background_hspeed[0]\", \"background_hspeed[1]\", \"background_vspeed[1]\","
        "   \"view_wport[0]\", \"room_speed\"]},"
        " \"steps\": [{\"step\": 2, \"pad_connect\": 0}, {\"step\": 4, \"probe\": true},"
        "  {\"step\": 5, \"pad_lose\": 0}, {\"step\": 6, \"probe\": true}],"
        " \"end\": {\"steps\": 6}, \"bound\": 60}",
        "probe_builtins");
    ASSERT_EQ(run.status, 0) << run.Log();
    ASSERT_EQ(run.probes.size(), 2u) << run.Log();
    const std::string globals = Member(run.probes[0], "globals");
    // The title controller's Create sets the two layers' drift (stored as floats).
    EXPECT_EQ(Member(globals, "background_hspeed[0]"), "-0.100000001") << globals;
    EXPECT_EQ(Member(globals, "background_hspeed[1]"), "-0.200000003") << globals;
    EXPECT_EQ(Member(globals, "background_vspeed[1]"), "0") << globals;
    EXPECT_EQ(Member(globals, "room_speed"), "60") << globals;
    EXPECT_NE(Member(globals, "view_wport[0]"), "<none>") << globals;
    // Every instance carries the builtin variables asked for.
    EXPECT_NE(run.probes[0].find("\"image_xscale\":1,\"direction\":0"), std::string::npos) << run.probes[0];
    // The pad, while connected, with the dead zone its slot answers.
    const std::regex pad("\"pads\":\\[\\{\"pad\":([0-9]+),\"deadzone\":([0-9.e-]+)\\}\\]");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.probes[0], m, pad)) << run.probes[0];
    EXPECT_GE(std::stod(m[2]), 0.0);
    EXPECT_LE(std::stod(m[2]), 1.0);
    EXPECT_NE(run.probes[1].find("\"pads\":[]"), std::string::npos) << run.probes[1];
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A saved frame's pixels, RGBA.
struct Frame {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
    uint32_t At(int32_t x, int32_t y) const {
        const uint8_t* p = &rgba[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
        return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
    }
};

Frame Decode(const std::vector<uint8_t>& png) {
    Frame f;
    const uint8_t* pixels = PNG_DecodeImage(png.data(), png.size(), &f.width, &f.height, false);
    if (pixels != nullptr) {
        f.rgba.assign(pixels, pixels + static_cast<size_t>(f.width) * static_cast<size_t>(f.height) * 4);
    }
    PNG_FreeImage();
    return f;
}

// Without a display a scenario runs on a player's screen: full screen on the
// runner's own display (1024 x 768). Its frame is the one the same seed gives with
// that display given, and has the window's size.
TEST(HarnessSetups, ASavedFrameIsTheSameForOneSeedWithOrWithoutTheDefaultDisplayGiven) {
    const std::string rest =
        "\"seed\": 7, \"start\": {\"room\": \"rm_title\"}, \"probe\": {\"every\": 0},"
        " \"steps\": [{\"step\": 20, \"save_frame\": \"title\"}], \"end\": {\"steps\": 21}, \"bound\": 60}";
    const std::string jsons[] = {"{" + rest,
                                 "{\"display\": {\"width\": 1024, \"height\": 768, \"fullscreen\": true}, " + rest};
    std::vector<std::string> folders;
    std::vector<std::future<ScenarioRun>> runs;
    for (int i = 0; i < 2; ++i) {
        folders.push_back(ProcessTempPath("frame_run" + std::to_string(i)));
        std::filesystem::remove_all(folders.back());
        const std::string extra = "-savedir " + ShellQuote(folders.back());
        const std::string json = jsons[i];
        runs.push_back(std::async(std::launch::async,
                                  [json, extra, i] { return RunScenario(json, "frame" + std::to_string(i), extra); }));
    }
    std::vector<std::vector<uint8_t>> files;
    for (int i = 0; i < 2; ++i) {
        const ScenarioRun run = runs[static_cast<size_t>(i)].get();
        EXPECT_EQ(run.status, 0) << run.Log();
        files.push_back(ReadBytes(folders[static_cast<size_t>(i)] + "/title.png"));
        std::smatch m;
        bool logged = false;
        for (const std::string& line : run.lines) {
            if (!std::regex_match(
                    line, m, std::regex("step 20 frame .*title\\.png ([0-9]+)x([0-9]+) window ([0-9]+)x([0-9]+)"))) {
                continue;
            }
            logged = true;
            EXPECT_EQ(m[1].str() + "x" + m[2].str(), "1024x768") << line;
            EXPECT_EQ(m[1].str() + "x" + m[2].str(), m[3].str() + "x" + m[4].str()) << line;
            const Frame f = Decode(files.back());
            EXPECT_EQ(std::to_string(f.width) + "x" + std::to_string(f.height), m[3].str() + "x" + m[4].str());
        }
        EXPECT_TRUE(logged) << run.Log();
        std::filesystem::remove_all(folders[static_cast<size_t>(i)]);
    }
    ASSERT_FALSE(files[0].empty());
    EXPECT_EQ(files[0], files[1]);
}

TEST(HarnessSetups, AFrameOfTheFirstRoomShowsTheLoadingTextOnBlack) {
    const std::string folder = ProcessTempPath("frame_loading");
    std::filesystem::remove_all(folder);
    // The game sizes its picture for full screen: on a display of the window's size
    // the picture covers the window.
    const ScenarioRun run = RunScenario(
        "{\"seed\": 7, \"display\": {\"width\": 800, \"height\": 480, \"fullscreen\": true},"
        " \"probe\": {\"every\": 0}, \"steps\": [{\"step\": 5, \"save_frame\": \"loading\"}],"
        " \"end\": {\"steps\": 5}}",
        "frame_loading", "-savedir " + ShellQuote(folder));
    EXPECT_EQ(run.status, 0) << run.Log();
    const Frame f = Decode(ReadBytes(folder + "/loading.png"));
    std::filesystem::remove_all(folder);
    ASSERT_GT(f.width, 0);
    // Black all round, under the screen shader's scan lines (every third row from
    // the top, 0x10 grey at alpha 0x60 over black: 6 of 255); near the middle, below
    // the creature, the caption (in the radio font, drawn in its sprite's colour).
    constexpr uint32_t kScanLine = 0x060606u;
    EXPECT_EQ(f.At(0, 0), kScanLine);
    EXPECT_EQ(f.At(0, 1), 0u);
    EXPECT_EQ(f.At(f.width - 1, f.height - 1), f.height % 3 == 1 ? kScanLine : 0u);
    int32_t lit = 0, black = 0;
    for (int32_t y = f.height / 2; y < f.height / 2 + f.height / 5; ++y)
        for (int32_t x = f.width / 4; x < f.width * 3 / 4; ++x) {
            const uint32_t c = f.At(x, y);
            lit += c != 0u && c != kScanLine;
            black += c == 0u || c == kScanLine;
        }
    EXPECT_GT(lit, 20);
    EXPECT_GT(black, lit);
}

}  // namespace harness_setup_tests

#endif  // VELMOR_QUASIVEX_TEST
