// The utility scripts, the music manager, the room transition and the screen flash
// on the real program: quasivex_test runs a scenario from a start room, calls the
// scripts and the test reads the probes (instances with the variables named, the
// voices with their sound, gain, loop and position, the pads with their dead zone)
// and saved frames.
#ifdef VELMOR_QUASIVEX_TEST

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "game_inventory.h"
#include "loaded_inventory.h"
#include "render/image/image_decode.h"
#include "scenario_run.h"
#include "support/temp_path.h"

namespace flow_scripts_tests {

using loaded_inventory::TheInventory;
using scenario_run::RunScenario;
using scenario_run::ScenarioRun;
using scenario_run::ShellQuote;

// ---- Reading probes -------------------------------------------------------------------------

struct Instance {
    std::string object;
    std::map<std::string, std::string> fields;  // the numbers and texts as written
    double Number(const std::string& name) const {
        auto it = fields.find(name);
        return it == fields.end() ? NAN : std::atof(it->second.c_str());
    }
};

struct Voice {
    std::string sound;
    double gain = 0, position = 0;
    int loop = 0;
};

struct Probe {
    int step = 0;
    std::string room;
    std::vector<Instance> instances;
    std::vector<Voice> voices;
    std::map<int, double> deadZones;  // by pad slot
    std::vector<const Instance*> Of(const std::string& object) const {
        std::vector<const Instance*> found;
        for (const Instance& i : instances) {
            if (i.object == object) found.push_back(&i);
        }
        return found;
    }
};

// The flat members of one JSON object's text ("name":value, arrays skipped).
std::map<std::string, std::string> Members(const std::string& text) {
    std::map<std::string, std::string> out;
    static const std::regex member("\"([a-z_0-9]+)\":(\"[^\"]*\"|[-0-9.e+]+)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), member); it != std::sregex_iterator(); ++it) {
        std::string value = (*it)[2].str();
        if (!value.empty() && value.front() == '"') value = value.substr(1, value.size() - 2);
        out[(*it)[1].str()] = value;
    }
    return out;
}

Probe Parse(const std::string& text) {
    Probe p;
    std::smatch m;
    if (std::regex_search(text, m, std::regex("^\\{\"step\":([0-9]+),\"room\":\"([a-z_]+)\""))) {
        p.step = std::stoi(m[1]);
        p.room = m[2];
    }
    const size_t voicesAt = text.find("\"voices\":[");
    const size_t padsAt = text.find("\"pads\":[");
    const std::string instances = text.substr(0, voicesAt);
    static const std::regex object("\\{\"object\":\"([a-z_0-9]+)\"[^}]*\\}");
    for (auto it = std::sregex_iterator(instances.begin(), instances.end(), object); it != std::sregex_iterator();
         ++it) {
        Instance i;
        i.object = (*it)[1];
        i.fields = Members((*it)[0].str());
        p.instances.push_back(i);
    }
    const std::string voices = text.substr(voicesAt, padsAt - voicesAt);
    static const std::regex voice(
        "\\{\"sound\":\"([a-z_0-9]+)\",\"gain\":([-0-9.e]+),\"loop\":([01]),\"position\":([-0-9.e]+)\\}");
    for (auto it = std::sregex_iterator(voices.begin(), voices.end(), voice); it != std::sregex_iterator(); ++it) {
        p.voices.push_back({(*it)[1], std::stod((*it)[2]), std::stod((*it)[4]), std::stoi((*it)[3])});
    }
    const std::string pads = text.substr(padsAt);
    static const std::regex pad("\\{\"pad\":([0-9]+),\"deadzone\":([-0-9.e]+)\\}");
    for (auto it = std::sregex_iterator(pads.begin(), pads.end(), pad); it != std::sregex_iterator(); ++it) {
        p.deadZones[std::stoi((*it)[1])] = std::stod((*it)[2]);
    }
    return p;
}

// The run's probes by step.
std::map<int, Probe> Probes(const ScenarioRun& run) {
    std::map<int, Probe> out;
    for (const std::string& text : run.probes) {
        Probe p = Parse(text);
        out[p.step] = p;
    }
    return out;
}

// The step a scenario's own actions begin at: a start room is reached through the
// game's first fade, which lightens over the start room's first 20 steps.
constexpr int kFrom = 25;

// The game manager's Create makes the music manager at start-up beside itself: two
// instances more than a room places.
constexpr size_t kManagers = 2;

// The instances a room places.
size_t PlacedIn(const std::string& room) {
    for (const gameinv::Room& r : TheInventory().rooms) {
        if (r.name == room) return r.instances.size();
    }
    return 0;
}

// ---- Time text ------------------------------------------------------------------------------

TEST(UtilityScripts, SecondsBecomeMinutesAndTwoDigitSeconds) {
    const std::pair<const char*, const char*> cases[] = {{"9", "0:09"},    {"60", "1:00"},   {"65", "1:05"},
                                                         {"600", "10:00"}, {"59.9", "0:59"}, {"3725", "62:05"},
                                                         {"0", "0:00"}};
    std::string calls;
    for (const auto& c : cases) {
        calls += std::string(calls.empty() ? "" : ", ") +
                 "{\"script\": \"scr_utils_strings_seconds_to_time\", \"args\": [" + c.first + "]}";
    }
    const ScenarioRun run = RunScenario(
        "{\"start\": {\"room\": \"rm_title\"}, \"probe\": {\"every\": 0}, \"steps\":"
        " [{\"step\": 1, \"calls\": [" +
            calls + "]}], \"end\": {\"steps\": 1}, \"bound\": 1200}",
        "seconds_to_time");
    ASSERT_EQ(run.status, 0) << run.Log();
    std::vector<std::string> answers;
    for (const std::string& line : run.lines) {
        const std::string prefix = "step 1 call scr_utils_strings_seconds_to_time -> ";
        if (line.compare(0, prefix.size(), prefix) == 0) answers.push_back(line.substr(prefix.size()));
    }
    ASSERT_EQ(answers.size(), std::size(cases)) << run.Log();
    for (size_t i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(answers[i], std::string("\"") + cases[i].second + "\"") << cases[i].first;
    }
}

// ---- Gamepad dead zone ----------------------------------------------------------------------

// A virtual pad plugged in at step 1; from step 2 each row's set-up and a call of
// scr_utils_gamepad_update_deadzone, one row a step.
TEST(UtilityScripts, ThePadsDeadZoneIsSmallOnlyWhileAStageIsPlayed) {
    struct Row {
        const char* sets;  // JSON set entries
        double deadZone;   // after the call; < 0: as before it
    };
    struct Case {
        const char* room;
        const char* controller;
        std::vector<Row> rows;
    };
    const Case cases[] = {
        {"rm_title",
         nullptr,
         {{"{\"self\": \"global\", \"variable\": \"gamepad_active\", \"value\": 0}", -1},
          {"{\"self\": \"global\", \"variable\": \"gamepad_active\", \"value\": 1}", 0.9}}},
        {"rm_game",
         "obj_controller_game",
         {{"{\"self\": \"obj_controller_game\", \"variable\": \"game_state\", \"value\": 1}", 0.05},
          {"{\"self\": \"global\", \"variable\": \"game_paused\", \"value\": 1}", 0.9},
          {"{\"self\": \"global\", \"variable\": \"game_paused\", \"value\": 0}", 0.05},
          {"{\"self\": \"obj_controller_game\", \"variable\": \"game_state\", \"value\": 2}", 0.9}}},
        {"rm_survival",
         "obj_controller_game_survival",
         {{"{\"self\": \"obj_controller_game_survival\", \"variable\": \"game_state\", \"value\": 1}", 0.05},
          {"{\"self\": \"global\", \"variable\": \"game_paused\", \"value\": 1}", 0.9}}},
    };
    std::vector<std::future<ScenarioRun>> runs;
    for (const Case& c : cases) {
        std::string steps = "{\"step\": 1, \"pad_connect\": 0}";
        int step = 2;
        for (const Row& row : c.rows) {
            steps += ", {\"step\": " + std::to_string(step++) + ", \"set\": [" + row.sets +
                     "], \"calls\": [{\"script\": \"scr_utils_gamepad_update_deadzone\"}]}";
        }
        const std::string json = std::string("{\"start\": {\"room\": \"") + c.room +
                                 "\", \"globals\": {\"gamepad_active\": 1, \"game_paused\": 0}},"
                                 " \"probe\": {\"every\": 1}, \"steps\": [" +
                                 steps + "], \"end\": {\"steps\": " + std::to_string(step) + "}, \"bound\": 1200}";
        runs.push_back(
            std::async(std::launch::async, [json, c] { return RunScenario(json, std::string("deadzone_") + c.room); }));
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.room);
        const ScenarioRun run = runs[i].get();
        ASSERT_EQ(run.status, 0) << run.Log();
        const std::map<int, Probe> probes = Probes(run);
        ASSERT_EQ(probes.at(1).deadZones.size(), 1u) << run.Log();
        double before = probes.at(1).deadZones.begin()->second;
        for (size_t r = 0; r < c.rows.size(); ++r) {
            const int step = static_cast<int>(r) + 2;
            SCOPED_TRACE(step);
            ASSERT_EQ(probes.at(step).deadZones.size(), 1u);
            const double now = probes.at(step).deadZones.begin()->second;
            EXPECT_NEAR(now, c.rows[r].deadZone < 0 ? before : c.rows[r].deadZone, 1e-6);
            before = now;
        }
        // Without an active pad the script answers 0 and sets nothing.
        if (c.controller == nullptr) {
            EXPECT_TRUE(run.Logged("step 2 call scr_utils_gamepad_update_deadzone -> 0"));
        }
    }
}

// The fade objects of a probe: their alphas.
std::vector<double> FadeAlphas(const Probe& p) {
    std::vector<double> alphas;
    for (const Instance* i : p.Of("obj_transition_fade")) alphas.push_back(i->Number("fade_alpha"));
    return alphas;
}

// ---- Room transitions -----------------------------------------------------------------------

// A scenario written with steps counted from its own first action: every "step" and
// "steps" moved to begin at kFrom.
std::string Shifted(const std::string& json) {
    static const std::regex steps("\"(step|steps)\": ([0-9]+)");
    std::string out;
    auto last = json.cbegin();
    for (auto it = std::sregex_iterator(json.begin(), json.end(), steps); it != std::sregex_iterator(); ++it) {
        out.append(last, json.cbegin() + (*it).position());
        out += "\"" + (*it)[1].str() + "\": " + std::to_string(std::stoi((*it)[2]) + kFrom - 1);
        last = json.cbegin() + (*it).position() + (*it).length();
    }
    out.append(last, json.cend());
    return out;
}

// The probes of a shifted scenario by its own steps.
std::map<int, Probe> ShiftedProbes(const ScenarioRun& run) {
    std::map<int, Probe> out;
    for (const auto& [step, probe] : Probes(run)) out[step - kFrom + 1] = probe;
    return out;
}

TEST(Transitions, AFadeDarkensForTwentyStepsChangesRoomAndLightensForTwenty) {
    const ScenarioRun run = RunScenario(Shifted(R"({"start": {"room": "rm_title"},
        "probe": {"every": 1, "variables": ["fade_alpha", "fade_direction", "fade_room"]},
        "steps": [{"step": 1, "calls": [{"script": "scr_utils_transition_fade", "args": ["#rm_stats"]}]}],
        "end": {"steps": 42}, "bound": 1200})"),
                                        "fade_stats");
    ASSERT_EQ(run.status, 0) << run.Log();
    const std::map<int, Probe> probes = ShiftedProbes(run);
    for (int step = 1; step <= 42; ++step) {
        SCOPED_TRACE(step);
        const Probe& p = probes.at(step);
        EXPECT_EQ(p.room, step < 20 ? "rm_title" : "rm_stats");
        const std::vector<const Instance*> fades = p.Of("obj_transition_fade");
        if (step >= 40) {
            EXPECT_TRUE(fades.empty());
            EXPECT_EQ(p.instances.size(), PlacedIn("rm_stats") + kManagers);
            continue;
        }
        ASSERT_EQ(fades.size(), 1u);
        const double expected = step <= 20 ? 0.05 * step : 1.0 - 0.05 * (step - 20);
        EXPECT_NEAR(fades[0]->Number("fade_alpha"), expected, 1e-6);
        EXPECT_EQ(fades[0]->Number("fade_direction"), step < 20 ? 1.0 : -1.0);
        EXPECT_EQ(fades[0]->Number("depth"), -22.0);
        EXPECT_EQ(fades[0]->fields.at("fade_room"), "10");
    }
}

TEST(Transitions, AFadeToTheCurrentRoomRestartsItBetweenTheHalves) {
    // The logo's x is moved at the start: a restarted room runs its Create again,
    // which centres it on the view (half the view's width).
    constexpr double kTitleViewWidth = 400.0;  // rm_title's view 0
    const ScenarioRun run = RunScenario(Shifted(R"({"start": {"room": "rm_title"}, "probe": {"every": 1},
        "steps": [{"step": 1, "set": [{"self": "obj_title_logo", "variable": "x", "value": 7}],
                   "calls": [{"script": "scr_utils_transition_fade", "args": ["#rm_title"]}]}],
        "end": {"steps": 41}, "bound": 1200})"),
                                        "fade_retry");
    ASSERT_EQ(run.status, 0) << run.Log();
    const std::map<int, Probe> probes = ShiftedProbes(run);
    for (int step = 1; step <= 41; ++step) {
        SCOPED_TRACE(step);
        const Probe& p = probes.at(step);
        EXPECT_EQ(p.room, "rm_title");
        const std::vector<const Instance*> logos = p.Of("obj_title_logo");
        ASSERT_EQ(logos.size(), 1u);
        EXPECT_EQ(logos[0]->Number("x"), step < 20 ? 7.0 : kTitleViewWidth * 0.5);
        EXPECT_EQ(p.Of("obj_transition_fade").size(), step < 40 ? 1u : 0u);
    }
    EXPECT_EQ(probes.at(41).instances.size(), PlacedIn("rm_title") + kManagers);
}

// Both darken together, and the first to fill asks for the room; once a room change
// is pending the runner runs no more Step events in that step, so the second fills
// one step later, in the new room, and asks for it again: the room is entered twice.
TEST(Transitions, TwoRequestsInOneStepMakeTwoFadesThatEachAskForTheRoom) {
    const ScenarioRun run = RunScenario(Shifted(R"({"start": {"room": "rm_title"},
        "probe": {"every": 1, "variables": ["fade_alpha"]}, "watch": ["obj_stats_controller Create_0"],
        "steps": [{"step": 1, "calls": [{"script": "scr_utils_transition_fade", "args": ["#rm_stats"]},
                                        {"script": "scr_utils_transition_fade", "args": ["#rm_stats"]}]}],
        "end": {"steps": 42}, "bound": 1200})"),
                                        "fade_twice");
    ASSERT_EQ(run.status, 0) << run.Log();
    const std::map<int, Probe> probes = ShiftedProbes(run);
    for (int step = 1; step <= 42; ++step) {
        SCOPED_TRACE(step);
        std::vector<double> alphas = FadeAlphas(probes.at(step));
        std::sort(alphas.begin(), alphas.end());
        // The first fade's alpha, then the second's, one step behind from step 20.
        const auto alpha = [](int s) { return s <= 20 ? 0.05 * s : 1.0 - 0.05 * (s - 20); };
        std::vector<double> expected;
        if (step < 20) {
            expected = {alpha(step), alpha(step)};
        } else if (step < 40) {
            expected = {alpha(step), alpha(step - 1)};
        } else if (step == 40) {
            expected = {alpha(step - 1)};
        }
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(alphas.size(), expected.size());
        for (size_t i = 0; i < alphas.size(); ++i) EXPECT_NEAR(alphas[i], expected[i], 1e-6);
        EXPECT_EQ(probes.at(step).room, step < 20 ? "rm_title" : "rm_stats");
    }
    EXPECT_EQ(probes.at(42).instances.size(), PlacedIn("rm_stats") + kManagers);
    std::vector<std::string> entered;
    for (const std::string& line : run.lines) {
        if (line.find(" event obj_stats_controller Create_0") != std::string::npos) entered.push_back(line);
    }
    ASSERT_EQ(entered.size(), 2u) << run.Log();
    // In two steps running (the watch counts the run's frames).
    EXPECT_EQ(std::stoi(entered[1].substr(5)), std::stoi(entered[0].substr(5)) + 1) << run.Log();
}

// ---- Saved frames ---------------------------------------------------------------------------

struct Picture {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
    const uint8_t* At(int32_t x, int32_t y) const {
        return &rgba[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
    }
    // The largest of the red, green and blue values at a pixel.
    int Brightest(int32_t x, int32_t y) const { return std::max({At(x, y)[0], At(x, y)[1], At(x, y)[2]}); }
};

Picture ReadPicture(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Picture f;
    const uint8_t* pixels = PNG_DecodeImage(bytes.data(), bytes.size(), &f.width, &f.height, false);
    if (pixels != nullptr) {
        f.rgba.assign(pixels, pixels + static_cast<size_t>(f.width) * static_cast<size_t>(f.height) * 4);
    }
    PNG_FreeImage();
    return f;
}

// With the view moved 50 px right, the covers lie over the whole picture: the fade's
// black at 0.95 (its darkest drawn frame: the room changes in the step it is full)
// leaves at most 5 % of any colour; the flash's red is all there is. The display is
// the window's size, so the picture is the whole window.
TEST(Transitions, CoversAreDrawnOverTheViewWhereverItIs) {
    const std::string folder = ProcessTempPath("cover_frames");
    std::filesystem::remove_all(folder);
    const ScenarioRun run = RunScenario(Shifted(R"({"display": {"width": 800, "height": 480, "fullscreen": true},
        "start": {"room": "rm_title"}, "probe": {"every": 0, "globals": ["view_xview[0]"]},
        "steps": [{"step": 1, "set": [{"self": "global", "variable": "view_xview[0]", "value": 50}],
                   "calls": [{"script": "scr_utils_transition_fade", "args": ["#rm_stats"]}], "save_frame": "light"},
                  {"step": 19, "save_frame": "dark", "probe": true},
                  {"step": 41, "create": [{"object": "obj_screen_flash", "x": 0, "y": 0, "name": "f"}],
                   "set": [{"self": "@f", "variable": "color", "value": 255},
                           {"self": "global", "variable": "view_xview[0]", "value": 50}], "save_frame": "red"}],
        "end": {"steps": 41}, "bound": 1200})"),
                                        "cover_frames", "-savedir " + ShellQuote(folder));
    ASSERT_EQ(run.status, 0) << run.Log();
    ASSERT_FALSE(run.probes.empty()) << run.Log();
    EXPECT_NE(run.probes[0].find("\"view_xview[0]\":50"), std::string::npos) << run.probes[0];
    const Picture light = ReadPicture(folder + "/light.png");
    const Picture dark = ReadPicture(folder + "/dark.png");
    const Picture red = ReadPicture(folder + "/red.png");
    std::filesystem::remove_all(folder);
    ASSERT_GT(light.width, 0);
    ASSERT_EQ(dark.width, light.width);
    ASSERT_EQ(red.width, light.width);
    // The lower right quarter of the window holds the view's right edge, past the
    // room's 400 px (a cover drawn at the room's corner would leave it bare). The
    // game manager's Post-Draw, once written, may draw the screen's scan lines over it.
    int lightest = 0, darkest = 0, notRed = 0;
    for (int32_t y = 0; y < light.height; ++y) {
        for (int32_t x = 0; x < light.width; ++x) lightest = std::max(lightest, light.Brightest(x, y));
    }
    for (int32_t y = light.height / 2; y < light.height; ++y) {
        for (int32_t x = light.width / 2; x < light.width; ++x) {
            darkest = std::max(darkest, dark.Brightest(x, y));
            const uint8_t* p = red.At(x, y);
            notRed += (p[2] < 128 || p[1] > 16 || p[0] > 16) ? 1 : 0;  // blue, green, red, alpha
        }
    }
    EXPECT_GT(lightest, 100);  // the room shows through the first step's cover
    EXPECT_LE(darkest, 13);    // 255 x 0.05
    EXPECT_EQ(notRed, 0);
}

// ---- Screen flash ---------------------------------------------------------------------------

TEST(ScreenFlash, AFlashFadesAsItIsDrawnAndIsGoneAfterTwentyFrames) {
    // A red one from step 1, a white one (the default) from step 4.
    const ScenarioRun run = RunScenario(Shifted(R"({"start": {"room": "rm_title"},
        "probe": {"every": 1, "variables": ["alpha", "spd", "color"]},
        "steps": [{"step": 1, "create": [{"object": "obj_screen_flash", "x": 0, "y": 0, "name": "r"}],
                   "set": [{"self": "@r", "variable": "color", "value": 255}]},
                  {"step": 4, "create": [{"object": "obj_screen_flash", "x": 0, "y": 0}]}],
        "end": {"steps": 24}, "bound": 1200})"),
                                        "flash");
    ASSERT_EQ(run.status, 0) << run.Log();
    const std::map<int, Probe> probes = ShiftedProbes(run);
    for (int step = 1; step <= 24; ++step) {
        SCOPED_TRACE(step);
        std::map<std::string, double> alphaByColour;
        for (const Instance* i : probes.at(step).Of("obj_screen_flash")) {
            EXPECT_EQ(i->Number("depth"), -22.0);
            EXPECT_EQ(i->Number("spd"), 0.05);
            alphaByColour[i->fields.at("color")] = i->Number("alpha");
        }
        const std::pair<const char*, int> flashes[] = {{"255", 1}, {"16777215", 4}};
        for (const auto& [colour, from] : flashes) {
            const int drawn = step - from + 1;
            if (drawn < 1) continue;
            if (drawn >= 20) {
                EXPECT_EQ(alphaByColour.count(colour), 0u) << colour;
            } else {
                ASSERT_EQ(alphaByColour.count(colour), 1u) << colour;
                EXPECT_NEAR(alphaByColour[colour], 1.0 - 0.05 * drawn, 1e-6) << colour;
            }
        }
    }
    EXPECT_EQ(probes.at(24).instances.size(), PlacedIn("rm_title") + kManagers);
}

// ---- Music ----------------------------------------------------------------------------------

// The game's manager, a looped track started; asked
// again; faded out over one second; the setting applied while it fades; the faded
// track asked again; another track; that one restarted without loop.
TEST(MusicManager, ItOwnsOneTrackAtTheMusicSettingAndFadesItWithoutStoppingIt) {
    // The statistics room starts no music of its own (the title's controller does).
    const ScenarioRun run = RunScenario(Shifted(R"({"start": {"room": "rm_stats"},
        "probe": {"every": 1, "variables": ["bgm_index", "bgm_sound", "bgm_loop", "bgm_length", "bgm_loop_point",
                                            "bgm_is_fading"]},
        "steps": [{"step": 1, "set": [{"self": "global", "variable": "volume_music", "value": 7},
                           {"self": "global", "variable": "volume_sfx", "value": 5}],
                   "calls": [{"script": "scr_audio_bgm_play", "args": ["#snd_bgm_title", 0, 1]}]},
                  {"step": 2, "calls": [{"script": "scr_audio_bgm_play", "args": ["#snd_bgm_title", 0, 1]}]},
                  {"step": 3, "calls": [{"script": "scr_audio_bgm_fade_out", "args": [1]}]},
                  {"step": 66, "set": [{"self": "global", "variable": "volume_music", "value": 9}],
                   "calls": [{"script": "scr_audio_update_volume"}]},
                  {"step": 67, "calls": [{"script": "scr_audio_bgm_play", "args": ["#snd_bgm_title", 0, 1]}]},
                  {"step": 68, "calls": [{"script": "scr_audio_bgm_play", "args": ["#snd_bgm_menu", 0, 1]}]},
                  {"step": 69, "calls": [{"script": "scr_audio_bgm_play", "args": ["#snd_bgm_menu", 1, 0]}]}],
        "end": {"steps": 69}, "bound": 1200})"),
                                        "music");
    ASSERT_EQ(run.status, 0) << run.Log();
    const std::map<int, Probe> probes = ShiftedProbes(run);
    auto manager = [&](int step) {
        const std::vector<const Instance*> found = probes.at(step).Of("obj_manager_audio");
        EXPECT_EQ(found.size(), 1u) << step;
        return found.empty() ? Instance{} : *found[0];
    };
    auto voice = [&](int step) {
        const std::vector<Voice>& voices = probes.at(step).voices;
        EXPECT_EQ(voices.size(), 1u) << step;  // one track at a time, never a second
        return voices.empty() ? Voice{} : voices[0];
    };

    const Instance first = manager(1);
    EXPECT_EQ(first.Number("bgm_index"), 133.0);
    EXPECT_GT(first.Number("bgm_sound"), 400000.0);
    EXPECT_EQ(first.Number("bgm_loop"), 1.0);
    EXPECT_NEAR(first.Number("bgm_length"), 9.0 - 1.0 / 15.0, 1e-6);
    EXPECT_NEAR(first.Number("bgm_loop_point"), 4.273, 1e-9);
    EXPECT_EQ(first.Number("bgm_is_fading"), 0.0);
    EXPECT_EQ(voice(1).sound, "snd_bgm_title");
    EXPECT_EQ(voice(1).gain, 0.7);
    EXPECT_EQ(voice(1).loop, 0);  // looped by the manager, not the engine

    // Asked again without restart: nothing changes.
    for (const char* name : {"bgm_index", "bgm_sound", "bgm_loop", "bgm_length", "bgm_loop_point", "bgm_is_fading"}) {
        EXPECT_EQ(manager(2).fields.at(name), first.fields.at(name)) << name;
    }
    EXPECT_EQ(voice(2).gain, 0.7);

    // The fade: 1000 ms are 62 frames of 1000 div 60 ms; the track plays on.
    EXPECT_EQ(manager(3).Number("bgm_is_fading"), 1.0);
    double previous = voice(3).gain;
    for (int step = 4; step <= 64; ++step) {
        const double gain = voice(step).gain;
        EXPECT_LT(gain, previous) << step;
        EXPECT_GT(gain, 0.0) << step;
        previous = gain;
    }
    EXPECT_EQ(voice(65).gain, 0.0);
    EXPECT_EQ(voice(65).sound, "snd_bgm_title");
    // The setting applied while it fades, and the same track asked again: silent still.
    EXPECT_EQ(voice(66).gain, 0.0);
    EXPECT_EQ(voice(67).gain, 0.0);
    EXPECT_EQ(manager(67).Number("bgm_sound"), first.Number("bgm_sound"));
    EXPECT_EQ(manager(67).Number("bgm_is_fading"), 1.0);

    // Another track clears the fade and plays at the music setting.
    const Instance menu = manager(68);
    EXPECT_EQ(voice(68).sound, "snd_bgm_menu");
    EXPECT_EQ(voice(68).gain, 0.9);
    EXPECT_EQ(menu.Number("bgm_is_fading"), 0.0);
    EXPECT_EQ(menu.Number("bgm_index"), 134.0);
    EXPECT_NEAR(menu.Number("bgm_loop_point"), 1.546, 1e-9);

    // Restarted without loop: a new sound; the end and loop points stay.
    const Instance again = manager(69);
    EXPECT_NE(again.Number("bgm_sound"), menu.Number("bgm_sound"));
    EXPECT_EQ(again.Number("bgm_loop"), 0.0);
    EXPECT_EQ(again.Number("bgm_length"), menu.Number("bgm_length"));
    EXPECT_EQ(again.Number("bgm_loop_point"), menu.Number("bgm_loop_point"));
    EXPECT_EQ(voice(69).sound, "snd_bgm_menu");
    EXPECT_EQ(voice(69).gain, 0.9);
}

}  // namespace flow_scripts_tests

#endif  // VELMOR_QUASIVEX_TEST
