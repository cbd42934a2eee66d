// The game manager and the display scaling on the real program (quasivex_test): the
// resize's table of displays, the boot from a fresh save to the intro (with and
// without sound), the shader key with its saved setting and its frames, the screen
// shake under a fade, gamepads arriving and leaving, and a start room reached
// through the first room.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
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
#include "sci_codec.h"
#include "support/temp_path.h"

namespace game_manager_tests {

using scenario_run::Member;
using scenario_run::ShellQuote;

// A run of a scenario with every line of its log: the game's own lines and the
// harness's (without their prefix, marked by `harness`).
struct GameRun {
    int status = -1;
    std::vector<std::string> lines;
    std::vector<bool> harness;
    std::string Log() const {
        std::string all;
        for (const std::string& l : lines) all += l + "\n";
        return all;
    }
    bool Logged(const std::string& text) const {
        for (const std::string& l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    // The probe of step `step` (its JSON text), or "".
    std::string Probe(int64_t step) const {
        const std::string key = "probe {\"step\":" + std::to_string(step) + ",";
        for (size_t i = 0; i < lines.size(); ++i)
            if (harness[i] && lines[i].compare(0, key.size(), key) == 0) return lines[i].substr(6);
        return "";
    }
    // The step each game line was logged in: the step of the next probe after it.
    // (-1 when no probe follows.)
    int64_t StepOf(size_t line) const {
        static const std::regex probe("probe \\{\"step\":([0-9]+),.*");
        for (size_t i = line + 1; i < lines.size(); ++i) {
            std::smatch m;
            if (harness[i] && std::regex_match(lines[i], m, probe)) return std::stoll(m[1]);
        }
        return -1;
    }
};

GameRun RunScenario(const std::string& json, const std::string& tag, const std::string& extra = "") {
    const std::string file = ProcessTempPath("manager_" + tag + ".json");
    const std::string log = ProcessTempPath("manager_" + tag + ".log");
    std::ofstream(file) << json;
    std::filesystem::remove(log);
    const std::string command = ShellQuote(VELMOR_QUASIVEX_TEST) + " -scenario " + ShellQuote(file) + " -output " +
                                ShellQuote(log) + " " + extra + " > /dev/null 2>&1";
    GameRun run;
    const int raw = std::system(command.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream in(log);
    const std::string prefix = "[ harness ] ";
    for (std::string line; std::getline(in, line);) {
        const bool harness = line.compare(0, prefix.size(), prefix) == 0;
        run.lines.push_back(harness ? line.substr(prefix.size()) : line);
        run.harness.push_back(harness);
    }
    std::filesystem::remove(file);
    std::filesystem::remove(log);
    return run;
}

double Number(const std::string& text, const std::string& name) {
    const std::string value = Member(text, name);
    return value.empty() || value[0] == '<' || value[0] == '"' ? NAN : std::stod(value);
}
std::string Globals(const std::string& probe) { return Member(probe, "globals"); }
std::string Room(const std::string& probe) { return Member(probe, "room"); }
bool Has(const std::string& probe, const std::string& object) {
    return probe.find("{\"object\":\"" + object + "\"") != std::string::npos;
}

// A saved frame's pixels, RGB.
struct Frame {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
    const uint8_t* At(int32_t x, int32_t y) const {
        return &rgba[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
    }
    int Max(int32_t x, int32_t y) const {
        const uint8_t* p = At(x, y);
        return std::max({p[0], p[1], p[2]});
    }
    double Sum(int32_t x, int32_t y) const {
        const uint8_t* p = At(x, y);
        return static_cast<double>(p[0]) + p[1] + p[2];
    }
};

Frame ReadFrame(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Frame f;
    const uint8_t* pixels = PNG_DecodeImage(png.data(), png.size(), &f.width, &f.height, false);
    if (pixels != nullptr) {
        f.rgba.assign(pixels, pixels + static_cast<size_t>(f.width) * static_cast<size_t>(f.height) * 4);
    }
    PNG_FreeImage();
    return f;
}

// ---- Display scaling --------------------------------------------------------------------

struct ResizeCase {
    int display[2];
    bool fullScreen;
    bool pixelPerfect;
    int surface[2];
    int port[2];
    int offset[2];
};

TEST(ViewResize, EachDisplayGivesItsSurfacePortAndPlaceAndTheNextRoomKeepsThem) {
    const ResizeCase cases[] = {
        {{1920, 1080}, false, true, {800, 480}, {800, 480}, {0, 0}},
        {{1920, 1080}, true, true, {1200, 720}, {1200, 720}, {360, 180}},
        {{1920, 1080}, true, false, {1200, 720}, {1800, 1080}, {60, 0}},
        {{1366, 768}, true, false, {1200, 720}, {1280, 768}, {43, 0}},
        {{1366, 768}, true, true, {1200, 720}, {1200, 720}, {83, 24}},
        {{3840, 2160}, true, true, {1200, 720}, {1200, 720}, {1320, 720}},
        // Smaller than the base size: the whole factor stays 1 (never an empty surface).
        {{320, 200}, true, true, {400, 240}, {400, 240}, {-40, -20}},
    };
    std::vector<std::future<GameRun>> runs;
    for (const ResizeCase& c : cases) {
        // The display is what the game sees of the monitor (the run itself is in a
        // window); the settings are set and the resize called at the start room's
        // first step, then the game fades to another room.
        const std::string json =
            "{\"display\": {\"width\": " + std::to_string(c.display[0]) +
            ", \"height\": " + std::to_string(c.display[1]) +
            ", \"fullscreen\": false}, \"start\": {\"room\": \"rm_title\"},"
            " \"probe\": {\"every\": 0, \"globals\": [\"surface_w\", \"surface_h\", \"surface_x\", \"surface_y\","
            " \"view_wport[0]\", \"view_hport[0]\", \"view_wview[0]\", \"view_hview[0]\", \"view_visible[0]\"]},"
            " \"steps\": [{\"step\": 1, \"set\": [{\"self\": \"global\", \"variable\": \"fullscreen_enabled\", "
            "\"value\": " +
            (c.fullScreen ? "1" : "0") +
            "}, {\"self\": \"global\", \"variable\": \"pixel_perfect\", \"value\": " + (c.pixelPerfect ? "1" : "0") +
            "}], \"calls\": [{\"script\": \"scr_view_resize\"}], \"probe\": true},"
            " {\"step\": 2, \"calls\": [{\"script\": \"scr_utils_transition_fade\", \"args\": [\"#rm_stats\"]}]}],"
            " \"end\": {\"room\": \"rm_stats\"}, \"bound\": 100}";
        runs.push_back(std::async(std::launch::async, [json, c] {
            return RunScenario(json, "resize" + std::to_string(c.display[0]) + (c.pixelPerfect ? "p" : "f") +
                                         (c.fullScreen ? "" : "w"));
        }));
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        const ResizeCase& c = cases[i];
        SCOPED_TRACE(std::to_string(c.display[0]) + "x" + std::to_string(c.display[1]) +
                     (c.fullScreen ? " full screen" : " windowed") + (c.pixelPerfect ? " pixel-perfect" : ""));
        const GameRun run = runs[i].get();
        ASSERT_EQ(run.status, 0) << run.Log();
        const std::string first = Globals(run.Probe(1));
        ASSERT_FALSE(first.empty()) << run.Log();
        EXPECT_EQ(Number(first, "surface_w"), c.surface[0]) << first;
        EXPECT_EQ(Number(first, "surface_h"), c.surface[1]) << first;
        EXPECT_NEAR(Number(first, "view_wport[0]"), c.port[0], 0.5) << first;
        EXPECT_NEAR(Number(first, "view_hport[0]"), c.port[1], 0.5) << first;
        EXPECT_NEAR(Number(first, "surface_x"), c.offset[0], 0.5) << first;
        EXPECT_NEAR(Number(first, "surface_y"), c.offset[1], 0.5) << first;
        EXPECT_EQ(Number(first, "view_wview[0]"), 400) << first;
        EXPECT_EQ(Number(first, "view_hview[0]"), 240) << first;
        EXPECT_TRUE(
            run.Logged("[ QRA ] New resolution: " + std::to_string(c.port[0]) + " x " + std::to_string(c.port[1])))
            << run.Log();
        // The room the fade went to has the same view and port.
        std::string last;
        for (size_t l = 0; l < run.lines.size(); ++l) {
            if (run.harness[l] && run.lines[l].compare(0, 6, "probe ") == 0) last = run.lines[l].substr(6);
        }
        ASSERT_EQ(Room(last), "\"rm_stats\"") << run.Log();
        const std::string next = Globals(last);
        for (const char* name : {"view_wport[0]", "view_hport[0]", "view_wview[0]", "view_hview[0]"}) {
            EXPECT_NEAR(Number(next, name), Number(first, name), 0.5) << name << " " << next;
        }
        EXPECT_EQ(Number(next, "view_visible[0]"), 1) << next;
    }
}

// ---- The boot ---------------------------------------------------------------------------

constexpr const char* kFontGlobals[] = {
    "bmf_menu_title", "bmf_menu_title_b", "bmf_radio_message",   "bmf_ingame_score",   "bmf_results_score",
    "bmf_game_state", "bmf_ship_feature", "bmf_options_letters", "bmf_options_digits", "bmf_upgrade_digits"};

std::string BootScenario(int32_t steps) {
    std::string globals = "\"game_mode\", \"stage_id\", \"screen_limit_left\", \"screen_limit_right\"";
    for (const char* font : kFontGlobals) globals += std::string(", \"") + font + "\"";
    return "{\"seed\": 7, \"display\": {\"width\": 1920, \"height\": 1080, \"fullscreen\": true},"
           " \"probe\": {\"every\": 1, \"globals\": [" +
           globals + "]}, \"end\": {\"steps\": " + std::to_string(steps) + "}}";
}

TEST(GameManager, AFreshBootLoadsScalesThreeTimesAndFadesToTheIntroOnceTheSoundsHaveLoaded) {
    const GameRun run = RunScenario(BootScenario(70), "boot");
    ASSERT_EQ(run.status, 0) << run.Log();
    int64_t loadingAt = -1, loadedAt = -1;
    std::vector<int64_t> resizes;
    for (size_t i = 0; i < run.lines.size(); ++i) {
        if (run.harness[i]) continue;
        if (run.lines[i] == "[QRA] LOADING DATA..." && loadingAt < 0) loadingAt = run.StepOf(i);
        if (run.lines[i] == "Audio Group Loaded: 1") loadedAt = run.StepOf(i);
        if (run.lines[i].rfind("[ QRA ] New resolution: ", 0) == 0) {
            EXPECT_EQ(run.lines[i], "[ QRA ] New resolution: 1200 x 720");
            resizes.push_back(run.StepOf(i));
        }
    }
    // The save is loaded first, in the manager's creation (before the first step).
    EXPECT_EQ(loadingAt, 1) << run.Log();
    // Three resizes: in the creation, one step later and 30 steps after that.
    ASSERT_EQ(resizes.size(), 3u) << run.Log();
    EXPECT_LE(resizes[2], 32);
    EXPECT_EQ(resizes[2] - resizes[1], 30);
    ASSERT_GT(loadedAt, 0) << run.Log();
    EXPECT_FALSE(run.Logged("ERROR")) << run.Log();

    // The intro 20 steps after the load (the fade darkens in 20 steps), no fade 20
    // steps later.
    int64_t introAt = -1;
    for (int64_t step = 1; step <= 70 && introAt < 0; ++step) {
        const std::string probe = run.Probe(step);
        if (Room(probe) == "\"rm_intro\"") introAt = step;
        if (introAt < 0) {
            EXPECT_EQ(Room(probe), "\"rm_initialize\"") << step;
        }
    }
    EXPECT_EQ(introAt, loadedAt + 20) << run.Log();
    EXPECT_FALSE(Has(run.Probe(introAt + 20), "obj_transition_fade")) << run.Probe(introAt + 20);
    EXPECT_TRUE(Has(run.Probe(introAt), "obj_manager_game"));
    EXPECT_TRUE(Has(run.Probe(introAt), "obj_manager_audio"));

    const std::string globals = Globals(run.Probe(1));
    EXPECT_EQ(Number(globals, "game_mode"), 1) << globals;
    EXPECT_EQ(Number(globals, "stage_id"), 1) << globals;
    EXPECT_EQ(Number(globals, "screen_limit_left"), 120) << globals;
    EXPECT_EQ(Number(globals, "screen_limit_right"), 280) << globals;
    // Ten fonts, each its own.
    std::vector<double> fonts;
    for (const char* font : kFontGlobals) {
        const double id = Number(globals, font);
        EXPECT_GE(id, 0) << font << " " << globals;
        for (double other : fonts) EXPECT_NE(id, other) << font;
        fonts.push_back(id);
    }
}

TEST(GameManager, WithoutSoundTheBootStillReachesTheIntro) {
    const GameRun run =
        RunScenario("{\"seed\": 7, \"probe\": {\"every\": 0}, \"end\": {\"room\": \"rm_intro\"}, \"bound\": 100}",
                    "noaudio", "-noaudio");
    EXPECT_EQ(run.status, 0) << run.Log();
    EXPECT_TRUE(run.Logged("Audio Group Loaded: 1")) << run.Log();
    EXPECT_TRUE(run.Logged("room rm_intro reached")) << run.Log();
}

// A start room comes after the first room's set-up: the fonts made and the save
// loaded when its first step runs.
TEST(GameManager, AStartRoomArrivesWithTheFontsAndTheSaveLoaded) {
    const GameRun run = RunScenario(
        "{\"start\": {\"room\": \"rm_title\"}, \"probe\": {\"every\": 1, \"globals\": [\"bmf_menu_title\","
        " \"bmf_radio_message\", \"game_data\", \"pixel_perfect\"]}, \"end\": {\"steps\": 2}, \"bound\": 100}",
        "start");
    ASSERT_EQ(run.status, 0) << run.Log();
    const std::string probe = run.Probe(1);
    EXPECT_EQ(Room(probe), "\"rm_title\"") << run.Log();
    const std::string globals = Globals(probe);
    EXPECT_GE(Number(globals, "bmf_menu_title"), 0) << globals;
    EXPECT_GE(Number(globals, "bmf_radio_message"), 0) << globals;
    EXPECT_GE(Number(globals, "game_data"), 0) << globals;
    EXPECT_EQ(Number(globals, "pixel_perfect"), 1) << globals;
    EXPECT_TRUE(run.Logged("[QRA] LOADING DATA...")) << run.Log();
}

// ---- Keys and the shader ----------------------------------------------------------------

// The mean brightness of the rows of a region by row mod 3, darkest over brightest.
double ScanLineRatio(const Frame& f, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    double sum[3] = {0, 0, 0};
    for (int32_t y = top; y < bottom; ++y)
        for (int32_t x = left; x < right; ++x) sum[y % 3] += f.Sum(x, y);
    const double least = std::min({sum[0], sum[1], sum[2]});
    const double most = std::max({sum[0], sum[1], sum[2]});
    return most > 0 ? least / most : 0.0;
}

TEST(GameManager, KeyThreeFlipsTheShaderSavesItAtOnceAndTheFramesShowItsScanLines) {
    const std::string folder = ProcessTempPath("manager_shader");
    std::filesystem::remove_all(folder);
    // On a 1920 x 1080 monitor, pixel-perfect (a fresh save): the 1200 x 720 picture at
    // (360, 180). The title room's backgrounds fill the picture.
    const GameRun run = RunScenario(
        "{\"display\": {\"width\": 1920, \"height\": 1080, \"fullscreen\": true}, \"start\": {\"room\": \"rm_title\"},"
        " \"probe\": {\"every\": 1, \"globals\": [\"shader_enabled\", \"surface_x\", \"surface_y\"]},"
        " \"steps\": [{\"step\": 12, \"save_frame\": \"on\"}, {\"step\": 13, \"keys_down\": [\"3\"]},"
        "  {\"step\": 14, \"keys_up\": [\"3\"]}, {\"step\": 16, \"save_frame\": \"off\"}],"
        " \"end\": {\"steps\": 16}, \"bound\": 100}",
        "shader", "-savedir " + ShellQuote(folder));
    ASSERT_EQ(run.status, 0) << run.Log();
    EXPECT_EQ(Number(Globals(run.Probe(12)), "shader_enabled"), 1) << run.Probe(12);
    EXPECT_EQ(Number(Globals(run.Probe(13)), "shader_enabled"), 0) << run.Probe(13);
    EXPECT_EQ(Number(Globals(run.Probe(16)), "shader_enabled"), 0) << run.Probe(16);
    EXPECT_EQ(Number(Globals(run.Probe(16)), "surface_x"), 360);
    EXPECT_EQ(Number(Globals(run.Probe(16)), "surface_y"), 180);

    const Frame on = ReadFrame(folder + "/on.png");
    const Frame off = ReadFrame(folder + "/off.png");
    ASSERT_EQ(on.width, 1920);
    ASSERT_EQ(on.height, 1080);
    ASSERT_EQ(off.width, 1920);
    for (const Frame* f : {&on, &off}) {
        SCOPED_TRACE(f == &on ? "shader on" : "shader off");
        // The picture lies at (360, 180), 1200 x 720: its edges differ from the
        // window around them.
        int32_t leftEdge = 0, rightEdge = 0;
        for (int32_t y = 180; y < 900; ++y) {
            const uint8_t* left = f->At(0, y);
            const uint8_t* right = f->At(1919, y);
            leftEdge += !std::equal(left, left + 3, f->At(360, y)) && std::equal(left, left + 3, f->At(359, y));
            rightEdge += !std::equal(right, right + 3, f->At(1559, y)) && std::equal(right, right + 3, f->At(1560, y));
        }
        EXPECT_GT(leftEdge, 700);
        EXPECT_GT(rightEdge, 700);
        // (Rows 0, 177 and 180 lie under the same row of the overlay's lines.)
        for (int32_t x = 360; x < 1560; x += 25) {
            EXPECT_TRUE(std::equal(f->At(x, 0), f->At(x, 0) + 3, f->At(x, 177))) << x;
            EXPECT_FALSE(std::equal(f->At(x, 177), f->At(x, 177) + 3, f->At(x, 180))) << x;
        }
    }
    // Without the shader the window around the picture is one colour.
    int64_t outside = 0;
    for (int32_t y = 0; y < 1080; y += 2)
        for (int32_t x = 0; x < 1920; x += 2)
            if (x < 360 || x >= 1560 || y < 180 || y >= 900)
                outside += !std::equal(off.At(0, 0), off.At(0, 0) + 3, off.At(x, y));
    EXPECT_EQ(outside, 0);
    // With the shader, one row in three is darkened by the overlay's line (a grey
    // line at alpha 0x60: over the title's dark layers well over a tenth darker);
    // without, the rows are alike. The overlay is tiled
    // in the Post-Draw, over the whole window: its lines also cross the bars, to
    // the window's right and bottom edges (over black they are a faint grey).
    EXPECT_LT(ScanLineRatio(on, 360, 180, 1560, 900), 0.9);
    EXPECT_GT(ScanLineRatio(off, 360, 180, 1560, 900), 0.95);
    EXPECT_LT(ScanLineRatio(on, 1560, 0, 1920, 1080), 0.2);
    EXPECT_LT(ScanLineRatio(on, 0, 900, 1920, 1080), 0.2);
    EXPECT_GT(on.Sum(1919, 1077), 0);
    EXPECT_EQ(off.Sum(1919, 1077), 0);
    std::filesystem::remove_all(folder);
}

TEST(GameManager, TheShaderSettingIsSavedInTheStepTheKeyIsPressed) {
    const std::string folder = ProcessTempPath("manager_sci");
    std::filesystem::remove_all(folder);
    const GameRun run = RunScenario(
        "{\"probe\": {\"every\": 0}, \"start\": {\"room\": \"rm_title\"},"
        " \"steps\": [{\"step\": 2, \"keys_down\": [\"3\"]}], \"end\": {\"steps\": 2}, \"bound\": 100}",
        "sci", "-savedir " + ShellQuote(folder));
    ASSERT_EQ(run.status, 0) << run.Log();
    std::string sci;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.path().filename() != "qra.sci") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        sci.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    std::filesystem::remove_all(folder);
    std::string text;
    ASSERT_TRUE(harness::Sci_Decode(sci, nullptr, &text)) << sci;
    const size_t misc = text.find("[MISC]");
    ASSERT_NE(misc, std::string::npos) << text;
    EXPECT_NE(text.find("shader=\"0", misc), std::string::npos) << text;
}

// ---- The shake ----------------------------------------------------------------------------

TEST(GameManager, AShakeMovesTheViewByAtMostTwoForHalfASecondAndAFadeStillCoversThePicture) {
    const std::string folder = ProcessTempPath("manager_shake");
    std::filesystem::remove_all(folder);
    const GameRun run = RunScenario(
        "{\"display\": {\"width\": 1920, \"height\": 1080, \"fullscreen\": true}, \"start\": {\"room\": \"rm_title\"},"
        " \"probe\": {\"every\": 1, \"globals\": [\"view_xview[0]\", \"view_yview[0]\"], \"variables\": "
        "[\"fade_alpha\"]},"
        " \"steps\": [{\"step\": 1, \"calls\": [{\"script\": \"scr_utils_screen_shake\", \"args\": [10, 0.5]},"
        "   {\"script\": \"scr_utils_transition_fade\", \"args\": [\"#rm_stats\"]}]},"
        "  {\"step\": 18, \"save_frame\": \"faded\"}],"
        " \"end\": {\"steps\": 40}, \"bound\": 100}",
        "shake", "-savedir " + ShellQuote(folder));
    ASSERT_EQ(run.status, 0) << run.Log();
    int moved = 0;
    for (int64_t step = 1; step <= 40; ++step) {
        const std::string globals = Globals(run.Probe(step));
        const double x = Number(globals, "view_xview[0]"), y = Number(globals, "view_yview[0]");
        if (step < 30) {
            EXPECT_LE(std::fabs(x), 2.0) << step;
            EXPECT_LE(std::fabs(y), 2.0) << step;
            moved += x != 0 || y != 0;
        } else {
            // Alarm 1, set to 30 steps, puts the view back.
            EXPECT_EQ(x, 0) << step << " " << globals;
            EXPECT_EQ(y, 0) << step << " " << globals;
        }
    }
    EXPECT_GT(moved, 20);

    // The fade at step 18, nearly dark, covers the whole shaken picture.
    const std::string probe = run.Probe(18);
    // (The fade the game's start came through may still be lightening: the newest.)
    const size_t fade = probe.rfind("{\"object\":\"obj_transition_fade\"");
    ASSERT_NE(fade, std::string::npos) << probe;
    const double alpha = Number(probe.substr(fade), "fade_alpha");
    EXPECT_GE(alpha, 0.85) << probe;
    const Frame f = ReadFrame(folder + "/faded.png");
    std::filesystem::remove_all(folder);
    ASSERT_EQ(f.width, 1920);
    int brightest = 0;
    for (int32_t y = 180; y < 900; ++y)
        for (int32_t x = 360; x < 1560; ++x) brightest = std::max(brightest, f.Max(x, y));
    // What the cover lets through, raised at most by the shader's contrast (x 1.27).
    EXPECT_LE(brightest, static_cast<int>((1.0 - alpha) * 255.0 * 1.27) + 4);
}

// ---- Gamepads -------------------------------------------------------------------------------

TEST(GameManager, TheThirdPadConnectedBecomesThePadAndLosingItKeepsItsIndex) {
    const GameRun run = RunScenario(
        "{\"probe\": {\"every\": 1, \"globals\": [\"pad_index\", \"gamepad_active\"]},"
        " \"watch\": [\"obj_manager_game Other_75\"],"
        " \"steps\": [{\"step\": 2, \"pad_connect\": 0}, {\"step\": 3, \"pad_connect\": 1},"
        "  {\"step\": 4, \"pad_connect\": 2}, {\"step\": 6, \"pad_lose\": 2}], \"end\": {\"steps\": 7}}",
        "pads");
    ASSERT_EQ(run.status, 0) << run.Log();
    EXPECT_TRUE(
        run.Logged("step 4 event obj_manager_game Other_75 async_load \"event_type\"=\"gamepad discovered\" "
                   "\"pad_index\"=2"))
        << run.Log();
    EXPECT_TRUE(run.Logged("Event = gamepad discovered")) << run.Log();
    EXPECT_TRUE(run.Logged("Pad = 2")) << run.Log();
    const std::string connected = run.Probe(4);
    EXPECT_EQ(Number(Globals(connected), "pad_index"), 2) << connected;
    EXPECT_EQ(Number(Globals(connected), "gamepad_active"), 1) << connected;
    std::smatch deadZone;
    ASSERT_TRUE(std::regex_search(connected, deadZone, std::regex("\\{\"pad\":2,\"deadzone\":([0-9.]+)\\}")))
        << connected;
    EXPECT_NEAR(std::stod(deadZone[1]), 0.9, 1e-6);
    EXPECT_TRUE(run.Logged("Event = gamepad lost")) << run.Log();
    const std::string lost = run.Probe(6);
    EXPECT_EQ(Number(Globals(lost), "pad_index"), 2) << lost;
    EXPECT_EQ(Number(Globals(lost), "gamepad_active"), 0) << lost;
}

}  // namespace game_manager_tests

#endif  // VELMOR_QUASIVEX_TEST
