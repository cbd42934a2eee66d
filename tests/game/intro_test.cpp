// The cutscene layers and the story intro played by quasivex_test: the typed text,
// the fade layer and the crop frame driven by script calls in the title room; the
// intro from a fresh start to the title, its backgrounds and narrations row by row,
// the same run twice for one seed; the skip by Enter, the action key of the scheme
// and the pad's action button.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#ifdef VELMOR_QUASIVEX_TEST

#include "render/image/image_decode.h"
#include "scenario_run.h"
#include "support/temp_path.h"

namespace intro_tests {

using scenario_run::Count;
using scenario_run::Global;
using scenario_run::Instance;
using scenario_run::Member;
using scenario_run::ShellQuote;

bool Voice(const std::string& probe, const std::string& sound) {
    return Member(probe, "voices").find("\"sound\":\"" + sound + "\"") != std::string::npos;
}

// One run in a folder of its own (its saved frames), every probe by step.
struct IntroRun {
    int status = -1;
    std::vector<std::string> lines;
    std::map<int, std::string> probes;
    std::vector<std::string> hashes;
    std::string folder;
    std::string scenario, errors;  // the scenario text and what the program printed
    std::string Log() const {
        std::string all = scenario + "\n" + errors + "\n";
        for (const std::string& line : lines) all += line + "\n";
        return all.size() > 20000 ? all.substr(0, 20000) : all;
    }
    const std::string& At(int step) const {
        static const std::string none;
        const auto found = probes.find(step);
        return found == probes.end() ? none : found->second;
    }
    ~IntroRun() {
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }
};

void Play(IntroRun* run, const std::string& tag, const std::string& scenario, const std::string& extra = "") {
    run->folder = ProcessTempPath("intro_" + tag);
    std::filesystem::remove_all(run->folder);
    std::filesystem::create_directories(run->folder);
    const std::string file = run->folder + "/scenario.json";
    const std::string log = run->folder + "/output.log";
    std::ofstream(file) << scenario;
    const std::string command = ShellQuote(VELMOR_QUASIVEX_TEST) + " -scenario " + ShellQuote(file) + " -output " +
                                ShellQuote(log) + " -savedir " + ShellQuote(run->folder + "/run") + " " + extra +
                                " > " + ShellQuote(run->folder + "/printed.txt") + " 2>&1";
    const int raw = std::system(command.c_str());
    run->status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run->scenario = scenario;
    std::ifstream printed(run->folder + "/printed.txt");
    run->errors.assign(std::istreambuf_iterator<char>(printed), std::istreambuf_iterator<char>());
    if (run->errors.size() > 4000) run->errors.resize(4000);
    std::ifstream in(log);
    const std::string prefix = "[ harness ] ";
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, prefix.size(), prefix) != 0) continue;
        line = line.substr(prefix.size());
        run->lines.push_back(line);
        if (line.compare(0, 6, "probe ") == 0) {
            const std::string probe = line.substr(6);
            run->probes[std::stoi(Member(probe, "step"))] = probe;
        }
        if (line.compare(0, 5, "step ") == 0 && line.find(" hash ") != std::string::npos) run->hashes.push_back(line);
    }
}

// A saved frame's pixel under a room point (the view fills the frame).
struct Picture {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
    std::vector<int> At(double x, double y) const {
        const auto px = static_cast<size_t>((x + 0.5) * width / 400.0);
        const auto py = static_cast<size_t>((y + 0.5) * height / 240.0);
        const uint8_t* p = &rgba[(py * static_cast<size_t>(width) + px) * 4];
        return {p[0], p[1], p[2]};
    }
};
Picture Saved(const IntroRun& run, const std::string& name) {
    Picture f;
    std::ifstream in(run.folder + "/run/" + name + ".png", std::ios::binary);
    const std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const uint8_t* pixels = png.empty() ? nullptr : PNG_DecodeImage(png.data(), png.size(), &f.width, &f.height, false);
    if (pixels != nullptr) f.rgba.assign(pixels, pixels + static_cast<size_t>(f.width) * f.height * 4);
    PNG_FreeImage();
    return f;
}

std::string Call(const std::string& script, const std::string& self, const std::string& args = "") {
    return "{\"script\": \"" + script + "\", \"self\": \"" + self + "\", \"args\": [" + args + "]}";
}
std::string Set(const std::string& self, const std::string& variable, const std::string& value) {
    return "{\"self\": \"" + self + "\", \"variable\": \"" + variable + "\", \"value\": " + value + "}";
}

// ---- Layers -------------------------------------------------------------------

// Typing: "AB CD" shows its first character in the step after typing starts, then
// one more every third step, and ends in state 3; a new text given while one types
// starts from its first character; an empty text is done in its first typing step.
// Fading: from black the layer clears in 20 steps and then clears `fade_active`;
// at 0.01 a step a fade out takes 100.
TEST(CutsceneLayers, TextTypesOneCharacterEveryThirdStepAndTheFadeTakesTwentySteps) {
    IntroRun run;
    const std::string t = "@t", f = "@f";
    Play(&run, "layers",
         "{\"seed\": 7, \"start\": {\"room\": \"rm_title\"}, \"probe\": {\"every\": 1, \"variables\": [\"state\", "
         "\"text\", \"fade_alpha\", \"fade_active\"]}, \"steps\": ["
         "{\"step\": 1, \"create\": [{\"object\": \"obj_intro_text\", \"x\": 0, \"y\": 0, \"name\": \"t\"}, "
         "{\"object\": \"obj_intro_fade_layer\", \"x\": 0, \"y\": 0, \"name\": \"f\"}]},"
         "{\"step\": 3, \"calls\": [" +
             Call("scr_intro_text_display", t, "\"AB CD\"") +
             "]},"
             "{\"step\": 20, \"calls\": [" +
             Call("scr_intro_text_display", t, "\"WXYZ\"") +
             "]},"
             "{\"step\": 24, \"calls\": [" +
             Call("scr_intro_text_display", t, "\"QR\"") +
             "]},"
             "{\"step\": 30, \"calls\": [" +
             Call("scr_intro_text_display", t, "\"\"") +
             "]},"
             "{\"step\": 40, \"set\": [" +
             Set(f, "fade_alpha", "1") + "," + Set(f, "fade_alpha_new", "1") + "], \"calls\": [" +
             Call("scr_intro_fade_in", f) +
             "]},"
             "{\"step\": 70, \"set\": [" +
             Set(f, "fade_alpha_inc", "0.01") + "], \"calls\": [" + Call("scr_intro_fade_out", f) +
             "]}], \"end\": {\"steps\": 175}, \"bound\": 3600}");
    ASSERT_EQ(run.status, 0) << run.Log();
    const auto text = [&](int step) { return Member(Instance(run.At(step), "obj_intro_text"), "text"); };
    const auto state = [&](int step) { return Member(Instance(run.At(step), "obj_intro_text"), "state"); };
    const struct {
        int step;
        const char* text;
        const char* state;
    } typing[] = {{2, "\"\"", "0"},      {3, "\"\"", "2"},       {4, "\"A\"", "2"},      {6, "\"A\"", "2"},
                  {7, "\"AB\"", "2"},    {10, "\"AB \"", "2"},   {12, "\"AB \"", "2"},   {13, "\"AB C\"", "2"},
                  {15, "\"AB C\"", "2"}, {16, "\"AB CD\"", "3"}, {19, "\"AB CD\"", "3"}, {20, "\"\"", "2"},
                  {21, "\"W\"", "2"},    {24, "\"\"", "2"},      {25, "\"Q\"", "2"},     {28, "\"QR\"", "3"},
                  {30, "\"\"", "2"},     {31, "\"\"", "3"},      {35, "\"\"", "3"}};
    for (const auto& row : typing) {
        SCOPED_TRACE(row.step);
        EXPECT_EQ(text(row.step), row.text);
        EXPECT_EQ(state(row.step), row.state);
    }

    const auto alpha = [&](int step) {
        return std::stod(Member(Instance(run.At(step), "obj_intro_fade_layer"), "fade_alpha"));
    };
    const auto active = [&](int step) { return Member(Instance(run.At(step), "obj_intro_fade_layer"), "fade_active"); };
    EXPECT_NEAR(alpha(40), 0.95, 1e-6);
    EXPECT_EQ(active(40), "1");
    EXPECT_GT(alpha(58), 0.0);
    EXPECT_EQ(active(58), "1");
    EXPECT_EQ(alpha(59), 0.0);  // 20 steps: 40 to 59
    EXPECT_EQ(active(59), "0");
    EXPECT_EQ(active(69), "0");
    EXPECT_NEAR(alpha(70), 0.01, 1e-6);
    EXPECT_EQ(active(70), "1");
    EXPECT_LT(alpha(168), 1.0);
    EXPECT_EQ(active(168), "1");
    EXPECT_EQ(alpha(169), 1.0);  // 100 steps: 70 to 169
    EXPECT_EQ(active(169), "0");
}

// The crop frame: outside the window 96..304 x 16..128 the frame is black; inside
// it the scene shows as it did before the frame was made (both frames taken once
// the fade into the room has gone; the display is the window, so the picture
// fills it).
TEST(CutsceneLayers, TheCropFrameBlackensAllButThePictureWindow) {
    IntroRun run;
    Play(&run, "crop",
         "{\"seed\": 7, \"display\": {\"width\": 800, \"height\": 480, \"fullscreen\": true}, \"start\": "
         "{\"room\": \"rm_title\", \"globals\": {\"shader_enabled\": 0}}, \"probe\": "
         "{\"every\": 0}, \"steps\": [{\"step\": 1, \"create\": [{\"object\": \"obj_intro_planets\", \"x\": 0, \"y\": "
         "0}], \"set\": [" +
             Set("obj_intro_planets", "hspeed", "0") +
             "]}, {\"step\": 30, \"save_frame\": \"before\"},"
             "{\"step\": 31, \"create\": [{\"object\": \"obj_intro_crop_layer\", \"x\": 0, \"y\": 0}, {\"object\": "
             "\"obj_intro_fade_layer\", \"x\": 0, \"y\": 0}]}, {\"step\": 40, \"save_frame\": \"after\"}], \"end\": "
             "{\"steps\": 41}, "
             "\"bound\": 3600}");
    ASSERT_EQ(run.status, 0) << run.Log();
    const Picture before = Saved(run, "before");
    const Picture after = Saved(run, "after");
    ASSERT_GT(before.width, 0) << run.Log();
    ASSERT_EQ(after.width, before.width);
    const std::vector<int> black = {0, 0, 0};
    const struct { double x, y; } outside[] = {{50, 50}, {200, 8}, {200, 180}, {350, 70}, {95, 70}, {305, 70}};
    for (const auto& at : outside) {
        SCOPED_TRACE(std::to_string(at.x) + "," + std::to_string(at.y));
        EXPECT_EQ(after.At(at.x, at.y), black);
    }
    EXPECT_NE(before.At(50, 50), black);  // the title's stars were there
    const struct { double x, y; } inside[] = {{200, 70}, {97, 17}, {303, 127}, {150, 100}};
    for (const auto& at : inside) {
        SCOPED_TRACE(std::to_string(at.x) + "," + std::to_string(at.y));
        EXPECT_EQ(after.At(at.x, at.y), before.At(at.x, at.y));
    }
    EXPECT_NE(after.At(200, 70), black);
}

// ---- The intro ----------------------------------------------------------------

// A fresh start with no input: the controller's state runs 0 to 34 in order, each
// row leaving the backgrounds as its row of the sequence sets them, and the game
// reaches the title.
TEST(Intro, AFreshStartPlaysEveryRowInOrderAndEndsInTheTitle) {
    IntroRun run;
    Play(&run, "boot",
         "{\"seed\": 7, \"probe\": {\"every\": 1, \"variables\": [\"state\"], \"globals\": [\"background_index[0]\", "
         "\"background_x[0]\", \"background_y[0]\", \"background_hspeed[0]\", \"background_vspeed[0]\", "
         "\"background_htiled[0]\", \"background_vtiled[0]\", \"background_visible[0]\", \"background_index[1]\", "
         "\"background_x[1]\", \"background_y[1]\", \"background_hspeed[1]\", \"background_vspeed[1]\", "
         "\"background_htiled[1]\", \"background_vtiled[1]\", \"background_visible[1]\"]}, "
         "\"end\": {\"room\": \"rm_title\"}, \"bound\": 6000}");
    ASSERT_EQ(run.status, 0) << run.Log();
    ASSERT_TRUE(run.lines.back().find("rm_title reached") != std::string::npos) << run.lines.back();

    // The step each state is first seen at, and the order they come in.
    std::vector<int> order;
    std::map<int, int> first;
    for (const auto& [step, probe] : run.probes) {
        const std::string controller = Instance(probe, "obj_intro_controller");
        if (controller.empty()) continue;
        const int state = std::stoi(Member(controller, "state"));
        if (order.empty() || order.back() != state) {
            order.push_back(state);
            first.emplace(state, step);
        }
    }
    std::vector<int> expected;
    for (int s = 0; s <= 34; ++s) expected.push_back(s);
    ASSERT_EQ(order, expected);

    // Background settings of a row, read in the step its row ran (`state` + 1
    // first seen): index, x, y, htiled, vtiled, hspeed, vspeed; -1 for "not
    // checked" where the runner has moved the layer since (x and y of a moving
    // layer are checked as moved by one step of its speed).
    struct Row {
        int state, layer;
        const char *index, *x, *y, *htiled, *vtiled, *hspeed, *vspeed;
    };
    const Row rows[] = {
        {2, 0, "112", "0.0500000007", "16", "1", "0", "0.0500000007", "0"},
        {6, 0, "113", "96", "15.6999998", "0", "0", "0", "-0.300000012"},
        {10, 0, "-4", "96", "16", "0", "0", "0", "0"},
        {25, 0, "114", "128", "19", "0", "1", "0", "3"},
        {29, 0, "112", "95.9800034", "16", "1", "1", "-0.0199999996", "0"},
        {29, 1, "115", "91", "16", "1", "0", "-5", "0"},
        {31, 1, "116", "91", "16", "0", "0", "-5", "0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("state " + std::to_string(row.state) + " layer " + std::to_string(row.layer));
        const std::string& probe = run.At(first[row.state + 1]);
        const std::string k = "[" + std::to_string(row.layer) + "]";
        EXPECT_EQ(Global(probe, "background_index" + k), row.index);
        EXPECT_EQ(Global(probe, "background_x" + k), row.x);
        EXPECT_EQ(Global(probe, "background_y" + k), row.y);
        EXPECT_EQ(Global(probe, "background_visible" + k), "1");
        EXPECT_EQ(Global(probe, "background_htiled" + k), row.htiled);
        EXPECT_EQ(Global(probe, "background_vtiled" + k), row.vtiled);
        EXPECT_EQ(Global(probe, "background_hspeed" + k), row.hspeed);
        EXPECT_EQ(Global(probe, "background_vspeed" + k), row.vspeed);
    }
    // The first rows leave layer 1 alone until the launch.
    EXPECT_EQ(Global(run.At(first[28]), "background_visible[1]"), "0");

    // State 8 lasts until the colony has risen 112 pixels, whatever the clip does.
    // (The layer scrolls after the Step: the row sees the step's end position in
    // the next step.)
    for (int step = first[8]; step < first[9] - 1; ++step) {
        EXPECT_GT(std::stod(Global(run.At(step), "background_y[0]")), -96.0) << step;
    }
    EXPECT_LE(std::stod(Global(run.At(first[9] - 1), "background_y[0]")), -96.0);
    EXPECT_EQ(Global(run.At(first[9]), "background_y[0]"), "-96");
    EXPECT_EQ(Global(run.At(first[9]), "background_vspeed[0]"), "0");
    // From 16 to -96 at 0.3 a step, counted from the step row 6 set it moving.
    EXPECT_NEAR(first[9] - first[7], 374, 1);

    // Rows waiting on time: the logo (50 steps in, 90 held, 50 out; its last step
    // hands over), a half-second pause (alarm 30: 31 steps), the launch's four
    // seconds (alarm 240) and a fade.
    EXPECT_EQ(first[2] - first[1], 50 + 90 + 49) << first[1];
    EXPECT_EQ(first[10] - first[9], 31);
    EXPECT_EQ(first[32] - first[31], 241);
    EXPECT_EQ(first[33] - first[32], 241);
    EXPECT_EQ(first[4] - first[3], 20);  // a fade

    // Rows waiting on a narration: the clip (the inventory's placeholder length, heard
    // on the run's clock) is over in the step after the one whose sound reaches its
    // end, floor(length x 60) + 1 steps after the row that started it.
    const struct {
        int state;
        const char* clip;
        double length;
    } narrations[] = {{4, "snd_vfx_intro_1", 1.74},  {12, "snd_vfx_intro_3", 1.78}, {15, "snd_vfx_intro_4", 1.79},
                      {19, "snd_vfx_intro_5", 1.80}, {23, "snd_vfx_intro_6", 1.81}, {27, "snd_vfx_intro_7", 1.75}};
    for (const auto& n : narrations) {
        SCOPED_TRACE(n.clip);
        EXPECT_TRUE(Voice(run.At(first[n.state]), n.clip)) << run.At(first[n.state]);
        EXPECT_EQ(first[n.state + 1] - first[n.state], static_cast<int>(std::floor(n.length * 60.0 + 1e-9)) + 1);
    }
}

// The same seed twice: both runs reach the title through the same probes, step for
// step, the voices' positions included (the sound follows the run's clock).
TEST(Intro, TwoRunsWithOneSeedReachTheTitleWithTheSameHashes) {
    const std::string scenario =
        "{\"seed\": 31, \"probe\": {\"every\": 1, \"variables\": [\"state\", \"text\", \"fade_alpha\"]}, "
        "\"end\": {\"room\": \"rm_title\"}, \"bound\": 6000}";
    IntroRun a, b;
    std::thread other([&] { Play(&b, "seed_b", scenario); });
    Play(&a, "seed_a", scenario);
    other.join();
    ASSERT_EQ(a.status, 0) << a.Log();
    ASSERT_EQ(b.status, 0) << b.Log();
    ASSERT_TRUE(a.lines.back().find("rm_title reached") != std::string::npos) << a.lines.back();
    ASSERT_GT(a.hashes.size(), 2000u);
    ASSERT_EQ(a.hashes.size(), b.hashes.size());
    for (size_t i = 0; i < a.hashes.size(); ++i) {
        if (a.hashes[i] == b.hashes[i]) continue;
        const int step = std::stoi(a.hashes[i].substr(5));  // "step N ..."
        FAIL() << a.hashes[i] << "\n" << b.hashes[i] << "\n" << a.At(step) << "\n" << b.At(step);
    }
}

// The skip at different points of the sequence: Enter at states 0, 5, 13 and 20,
// and the pad's action button. The narration stops in the skip's step, the music
// plays on, state 1000, one transition on the way, the title about 20 steps later.
// The narrating rows are reached by setting `state` (quicker than playing up to them).
struct SkipCase {
    const char* name;
    int state;      // the state the skip finds
    int narrating;  // the row whose narration plays then (-1: none)
    const char* voice;
    bool pad;
};

void CheckSkip(const SkipCase& row) {
    {
        SCOPED_TRACE(row.name);
        // (After the fade that brought the game into the room has gone.)
        const int skip = row.state == 0 ? 30 : 72;
        std::string steps = "{\"step\": 1, \"pad_connect\": 0}";
        if (row.narrating >= 0) {
            steps += ",{\"step\": 70, \"set\": [" +
                     Set("obj_intro_controller", "state", std::to_string(row.narrating)) + "]}";
            steps += ",{\"step\": 71, \"set\": [" + Set("obj_intro_controller", "state", std::to_string(row.state)) +
                     "," + Set("obj_intro_controller", "alarm[0]", "30") + "]}";
        }
        steps += ",{\"step\": " + std::to_string(skip) +
                 (row.pad ? ", \"pad\": 0, \"buttons\": {\"a\": 1}}" : ", \"keys_down\": [\"enter\"]}");
        steps += ",{\"step\": " + std::to_string(skip + 1) +
                 (row.pad ? ", \"pad\": 0, \"buttons\": {\"a\": 0}}" : ", \"keys_up\": [\"enter\"]}");
        IntroRun run;
        Play(&run, row.name,
             "{\"seed\": 7, \"start\": {\"room\": \"rm_intro\"}, \"probe\": {\"every\": 1, \"variables\": "
             "[\"state\"]}, \"steps\": [" +
                 steps + "], \"end\": {\"room\": \"rm_title\"}, \"bound\": 3600}");
        ASSERT_EQ(run.status, 0) << run.Log();
        const std::string& before = run.At(skip - 1);
        const std::string& after = run.At(skip);
        EXPECT_EQ(Member(Instance(before, "obj_intro_controller"), "state"), std::to_string(row.state));
        EXPECT_EQ(Member(Instance(after, "obj_intro_controller"), "state"), "1000");
        if (row.narrating >= 0) {
            EXPECT_TRUE(Voice(before, row.voice)) << before;
            EXPECT_FALSE(Voice(after, row.voice)) << after;
            EXPECT_TRUE(Voice(before, "snd_bgm_intro")) << before;
            EXPECT_TRUE(Voice(after, "snd_bgm_intro")) << after;
        } else {
            EXPECT_FALSE(Voice(after, "snd_bgm_intro"));  // not started yet: nothing to stop
        }
        int title = 0;
        for (const auto& [step, probe] : run.probes) {
            if (step < skip) continue;
            EXPECT_LE(Count(probe, "obj_transition_fade"), 1) << step;
            if (title == 0 && Member(probe, "room") == "\"rm_title\"") title = step;
        }
        EXPECT_GE(Count(after, "obj_transition_fade"), 1);
        EXPECT_NEAR(title - skip, 20, 2);
    }
}

TEST(Intro, TheSkipStopsTheNarrationAndFadesToTheTitle) {
    const SkipCase rows[] = {{"state0", 0, -1, "", false},
                             {"state5", 5, 3, "snd_vfx_intro_1", false},
                             {"state13", 13, 11, "snd_vfx_intro_3", false},
                             {"state20", 20, 18, "snd_vfx_intro_5", false}};
    for (const SkipCase& row : rows) CheckSkip(row);
}

TEST(Intro, ThePadsActionButtonSkips) { CheckSkip({"pad", 5, 3, "snd_vfx_intro_1", true}); }

// Under keyboard scheme 3 the action key is J: Enter and J skip, Z does not.
TEST(Intro, UnderKeyboardSchemeThreeEnterAndJSkipAndZDoesNot) {
    const struct {
        const char* key;
        bool skips;
    } rows[] = {{"enter", true}, {"j", true}, {"z", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        IntroRun run;
        const std::string key = row.key;
        Play(&run, std::string("scheme3_") + row.key,
             "{\"seed\": 7, \"start\": {\"room\": \"rm_intro\", \"globals\": {\"keyboard_scheme\": 3}}, \"probe\": "
             "{\"every\": 1, \"variables\": [\"state\"], \"globals\": [\"key_action\"]}, \"steps\": [{\"step\": 1, "
             "\"calls\": [" +
                 Call("scr_options_keyboard_scheme_update", "obj_intro_controller") +
                 "]}, {\"step\": 10, \"keys_down\": [\"" + key + "\"]}, {\"step\": 11, \"keys_up\": [\"" + key +
                 "\"]}], \"end\": {\"steps\": 40}, \"bound\": 3600}");
        ASSERT_EQ(run.status, 0) << run.Log();
        EXPECT_EQ(Global(run.At(10), "key_action"), "74");
        EXPECT_EQ(Member(Instance(run.At(10), "obj_intro_controller"), "state"), row.skips ? "1000" : "0");
        EXPECT_EQ(Count(run.At(12), "obj_transition_fade"),
                  Count(run.At(9), "obj_transition_fade") + (row.skips ? 1 : 0));
    }
}

}  // namespace intro_tests

#endif  // VELMOR_QUASIVEX_TEST
