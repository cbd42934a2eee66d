// The ending played by quasivex_test from rm_ending with no input: the sequence row
// by row to the title, the credits from the inventory one after another, the
// asteroid field, the scene objects' motion, saved frames of the credits and the
// last fade; keys and pad buttons change nothing; another seed other asteroids only.
//
// The suite plays five full-length runs (about 6,000 steps each) once, side by side,
// and every test reads them: CTest runs it as one entry (tests/game/CMakeLists.txt).
//
// The radio rows wait for their clip to end, which follows the sound device's own
// clock. The runs compared step by step therefore end each clip at once: before
// every step the controller's `vfx_sound` is set to no sound (-4), so a clip-ended
// row runs in the step after its clip started; the voices, whose positions follow
// the device too, are left out of the compared probes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#ifdef VELMOR_QUASIVEX_TEST

#include "game_tables.h"
#include "render/image/image_decode.h"
#include "scenario_run.h"
#include "support/temp_path.h"

namespace ending_tests {

// ---- Reading probes -------------------------------------------------------------

// The index just past the JSON value starting at `at` (texts skipped whole).
size_t ValueEnd(const std::string& text, size_t at) {
    int depth = 0;
    for (size_t i = at; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\') ++i;
            }
            if (depth == 0) return i + 1;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            if (depth == 0) return i;
            if (--depth == 0) return i + 1;
        } else if (c == ',' && depth == 0) {
            return i;
        }
    }
    return text.size();
}

// The first member `name` of a JSON text; "<none>" when there is none.
std::string Field(const std::string& text, const std::string& name) {
    const std::string key = "\"" + name + "\":";
    const size_t at = text.find(key);
    if (at == std::string::npos) return "<none>";
    const size_t start = at + key.size();
    return text.substr(start, ValueEnd(text, start) - start);
}
double Number(const std::string& text, const std::string& name) {
    const std::string value = Field(text, name);
    return value.empty() || (value[0] != '-' && (value[0] < '0' || value[0] > '9')) ? NAN : std::stod(value);
}
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The records of every instance of `object` in a probe, in id order.
std::vector<std::string> Records(const std::string& probe, const std::string& object) {
    std::vector<std::string> out;
    const std::string key = "{\"object\":\"" + object + "\"";
    for (size_t at = probe.find(key); at != std::string::npos; at = probe.find(key, at + 1)) {
        out.push_back(probe.substr(at, ValueEnd(probe, at) - at));
    }
    return out;
}
std::string Record(const std::string& probe, const std::string& object) {
    const std::vector<std::string> found = Records(probe, object);
    return found.empty() ? "" : found[0];
}

// A probe without its voices, and optionally without every record of one object.
std::string Compared(std::string probe, const std::string& dropObject = "") {
    const std::string voices = "\"voices\":";
    const size_t at = probe.find(voices);
    if (at != std::string::npos) {
        const size_t start = at + voices.size();
        probe.replace(start, ValueEnd(probe, start) - start, "[]");
    }
    if (dropObject.empty()) return probe;
    const std::string key = "{\"object\":\"" + dropObject + "\"";
    for (size_t found = probe.find(key); found != std::string::npos; found = probe.find(key, found)) {
        size_t end = ValueEnd(probe, found);
        if (end < probe.size() && probe[end] == ',') {
            ++end;
        } else if (found > 0 && probe[found - 1] == ',') {
            --found;
        }
        probe.erase(found, end - found);
    }
    return probe;
}

// ---- The runs -------------------------------------------------------------------

constexpr int kLastStep = 9000;  // past the end of every run (about 6,000 steps)
constexpr int kFrameEvery = 20;

struct EndingRun {
    scenario_run::ScenarioRun run;
    std::map<int, std::string> probes;  // by step
    std::string folder;                 // the run's folder (its saved frames)
    const std::string& At(int step) const {
        static const std::string none;
        const auto found = probes.find(step);
        return found == probes.end() ? none : found->second;
    }
    // The controller's state in a step (-1 without a controller).
    int State(int step) const {
        const std::string controller = Record(At(step), "obj_ending_controller");
        return controller.empty() ? -1 : static_cast<int>(Number(controller, "state"));
    }
    // The first step each state is seen in, and the states in the order seen.
    std::map<int, int> first;
    std::vector<int> order;
};

enum Input { kNone, kKeysAndPad };

// The scenario: rm_ending with no input (or keys and pad buttons), every clip ended
// at once unless `realClips`, a frame saved every kFrameEvery steps when `frames`.
// The run with real clip ends probes the credits' texts; the others the ship's
// scale (a probe line stays within the log's 4 KB line).
std::string Scenario(bool realClips, Input input, bool frames) {
    std::map<int, std::vector<std::string>> steps;
    if (!realClips) {
        steps[1].push_back("\"pad_connect\": 0");
        for (int s = 2; s <= kLastStep; ++s) {
            steps[s].push_back(
                "\"set\": [{\"self\": \"obj_ending_controller\", \"variable\": \"vfx_sound\", \"value\": -4}]");
        }
    }
    if (input == kKeysAndPad) {
        // The arrows, Enter, Escape, and the action, cancel and start keys of the three
        // keyboard schemes; between them the pad's face, start, back and d-pad buttons.
        const char* keys[] = {"left", "right", "up", "down", "enter", "escape", "z", "x", "c",    "control",
                              "p",    "j",     "k",  "l",    "w",     "a",      "s", "d", "space"};
        const char* buttons[] = {"a", "b", "x", "y", "start", "back", "dpup", "dpdown", "dpleft", "dpright"};
        int k = 0;
        for (int s = 5; s + 5 < kLastStep; s += 9, ++k) {
            const std::string key = keys[k % std::size(keys)];
            steps[s].push_back("\"keys_down\": [\"" + key + "\"]");
            steps[s + 1].push_back("\"keys_up\": [\"" + key + "\"]");
            const std::string button = buttons[k % std::size(buttons)];
            steps[s + 4].push_back("\"pad\": 0, \"buttons\": {\"" + button + "\": 1}");
            steps[s + 5].push_back("\"pad\": 0, \"buttons\": {\"" + button + "\": 0}");
        }
    }
    if (frames) {
        for (int s = kFrameEvery; s <= kLastStep; s += kFrameEvery) {
            steps[s].push_back("\"save_frame\": \"f" + std::to_string(s) + "\"");
        }
    }
    std::string list;
    for (const auto& [step, fields] : steps) {
        if (!list.empty()) list += ",\n";
        list += "{\"step\": " + std::to_string(step);
        for (const std::string& f : fields) list += ", " + f;
        list += "}";
    }
    // The frames are taken full screen on an 800 x 480 display: the picture fills them.
    const std::string display = frames ? "{\"width\": 800, \"height\": 480, \"fullscreen\": true}"
                                       : "{\"width\": 400, \"height\": 240, \"fullscreen\": false}";
    return "{\"seed\": 7, \"display\": " + display +
           ", "
           "\"start\": {\"room\": \"rm_ending\", \"globals\": {\"shader_enabled\": 0, \"pilot_enabled\": 0}}, "
           "\"probe\": {\"every\": 1, \"variables\": [\"state\", \"finished\", \"title\", \"alpha\", " +
           std::string(realClips ? "\"text\"" : "\"image_xscale\"") +
           "], \"globals\": [\"pause_active\"]}, "
           "\"steps\": [" +
           list + "], \"end\": {\"room\": \"rm_title\"}, \"bound\": 18000}";
}

void Play(EndingRun* out, const std::string& tag, const std::string& scenario, const std::string& extra = "") {
    out->folder = ProcessTempPath("ending_" + tag);
    std::filesystem::remove_all(out->folder);
    std::filesystem::create_directories(out->folder);
    out->run = scenario_run::RunScenario(scenario, "ending_" + tag,
                                         "-savedir " + scenario_run::ShellQuote(out->folder) + " " + extra);
    for (const std::string& probe : out->run.probes) out->probes[static_cast<int>(Number(probe, "step"))] = probe;
    for (const auto& [step, probe] : out->probes) {
        const int state = out->State(step);
        if (state < 0) continue;
        if (out->order.empty() || out->order.back() != state) {
            out->order.push_back(state);
            out->first.emplace(state, step);
        }
    }
}

// A saved frame; its pixel under a room point (the 400 x 240 view fills it).
struct Picture {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
    int Sum(double x, double y) const {
        const auto px = static_cast<size_t>((x + 0.5) * width / 400.0);
        const auto py = static_cast<size_t>((y + 0.5) * height / 240.0);
        const uint8_t* p = &rgba[(py * static_cast<size_t>(width) + px) * 4];
        return p[0] + p[1] + p[2];
    }
};
Picture Frame(const EndingRun& run, int step) {
    Picture f;
    std::ifstream in(run.folder + "/f" + std::to_string(step) + ".png", std::ios::binary);
    const std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const uint8_t* pixels = png.empty() ? nullptr : PNG_DecodeImage(png.data(), png.size(), &f.width, &f.height, false);
    if (pixels != nullptr) f.rgba.assign(pixels, pixels + static_cast<size_t>(f.width) * f.height * 4);
    PNG_FreeImage();
    return f;
}

class Ending : public ::testing::Test {
protected:
    // Played once for the suite, side by side: the run with real clip ends, and the
    // compared runs.
    static void SetUpTestSuite() {
        main_ = new EndingRun;
        reference_ = new EndingRun;
        frames_ = new EndingRun;
        input_ = new EndingRun;
        seed8_ = new EndingRun;
        std::vector<std::future<void>> runs;
        runs.push_back(std::async(std::launch::async, [] { Play(main_, "main", Scenario(true, kNone, false)); }));
        runs.push_back(
            std::async(std::launch::async, [] { Play(reference_, "reference", Scenario(false, kNone, false)); }));
        runs.push_back(
            std::async(std::launch::async, [] { Play(input_, "input", Scenario(false, kKeysAndPad, false)); }));
        runs.push_back(
            std::async(std::launch::async, [] { Play(seed8_, "seed8", Scenario(false, kNone, false), "-seed 8"); }));
        runs.push_back(std::async(std::launch::async, [] { Play(frames_, "frames", Scenario(false, kNone, true)); }));
        for (auto& r : runs) r.get();
    }
    static void TearDownTestSuite() {
        for (EndingRun* r : {main_, reference_, input_, seed8_, frames_}) {
            std::filesystem::remove_all(r->folder);
            delete r;
        }
    }
    static EndingRun* main_;
    static EndingRun* reference_;
    static EndingRun* input_;
    static EndingRun* seed8_;
    static EndingRun* frames_;
};
EndingRun* Ending::main_ = nullptr;
EndingRun* Ending::reference_ = nullptr;
EndingRun* Ending::input_ = nullptr;
EndingRun* Ending::seed8_ = nullptr;
EndingRun* Ending::frames_ = nullptr;

std::string Log(const EndingRun& run) {
    const std::string all = run.run.Log();
    return all.size() > 6000 ? all.substr(all.size() - 6000) : all;
}

// ---- The sequence ---------------------------------------------------------------

// With the clips ending on the device's clock: `state` runs 0 to 41 in order, the
// game reaches the title through one transition, `pause_active` stays 0, and each
// radio line plays its clip with the pilot's voice option off.
TEST_F(Ending, EveryRowRunsInOrderAndTheTitleFollowsOnce) {
    for (const EndingRun* run : {main_, reference_}) {
        ASSERT_EQ(run->run.status, 0) << Log(*run);
        ASSERT_TRUE(run->run.Logged("room rm_title reached")) << Log(*run);
        std::vector<int> expected;
        for (int s = 0; s <= 41; ++s) expected.push_back(s);
        EXPECT_EQ(run->order, expected);
        int transitions = 0;
        bool title = false;
        for (const auto& [step, probe] : run->probes) {
            const std::string room = Field(probe, "room");
            if (room == "\"rm_ending\"") {
                EXPECT_FALSE(title) << "back in the ending at step " << step;
                EXPECT_EQ(Field(Field(probe, "globals"), "pause_active"), "0") << step;
                transitions = std::max(transitions, static_cast<int>(Records(probe, "obj_transition_fade").size()));
            } else if (room == "\"rm_title\"") {
                title = true;
            }
        }
        EXPECT_EQ(transitions, 1);
        EXPECT_TRUE(title);
    }
    // The clip of each radio row plays in the step the row ran.
    const struct {
        int state;
        const char* clip;
    } radio[] = {{3, "vfx_radio_get_damage_4"},
                 {14, "vfx_radio_mission_end_2"},
                 {20, "vfx_radio_ending_a_1"},
                 {35, "vfx_radio_ending_a_2"},
                 {39, "vfx_radio_ending_b_2"}};
    for (const auto& row : radio) {
        SCOPED_TRACE(row.clip);
        const std::string& probe = main_->At(main_->first[row.state]);
        EXPECT_NE(Field(probe, "voices").find(Quoted(row.clip)), std::string::npos) << Field(probe, "voices");
    }
    // Rows waiting on time: half a second, a fade, two seconds, a tenth of a second
    // for the first rock, the last 100-step fade.
    const EndingRun& r = *reference_;
    EXPECT_EQ(r.first.at(1) - r.first.at(0), 31 - 1);  // alarm 30 from the Create: the row runs in step 31
    EXPECT_EQ(r.first.at(2) - r.first.at(1), 20);
    EXPECT_EQ(r.first.at(3) - r.first.at(2), 121);
    EXPECT_EQ(r.first.at(41) - r.first.at(40), 100);
}

// The credits: eight entries from the inventory in order, each fading in over 100
// steps, held 240, faded out over 100, `finished` before the next starts in the
// following step, about 441 steps apart; the pilot's last lines only after the
// eighth.
TEST_F(Ending, CreditEntriesFollowOneAnotherInTheInventorysOrder) {
    for (const EndingRun* run : {main_, reference_}) {
        const EndingRun& r = *run;
        ASSERT_EQ(r.run.status, 0) << Log(r);
        auto credits = [&](int step) { return Record(r.At(step), "obj_ending_credits_text"); };
        // An entry starts where `finished` drops back to 0 (the first when the object
        // is made).
        std::vector<int> starts;
        for (const auto& [step, probe] : r.probes) {
            const std::string now = credits(step);
            if (now.empty()) continue;
            const std::string before = credits(step - 1);
            if (before.empty() || (Field(before, "finished") == "1" && Field(now, "finished") == "0")) {
                ASSERT_LT(starts.size(), 8u) << step;
                const game::CreditEntry& expected = game::CREDITS[starts.size()];
                EXPECT_EQ(Field(now, "title"), Quoted(expected.heading)) << step;
                if (run == main_) {
                    EXPECT_EQ(Field(now, "text"), Quoted(expected.body)) << step;
                }
                starts.push_back(step);
            }
        }
        ASSERT_EQ(starts.size(), 8u);
        EXPECT_EQ(r.State(starts[0]), 26);
        for (size_t i = 0; i < starts.size(); ++i) {
            SCOPED_TRACE(i);
            const int s = starts[i];
            int full = 0, out = 0;
            for (int step = s; step < s + 600 && out == 0; ++step) {
                const std::string now = credits(step);
                if (full == 0 && Number(now, "alpha") == 1.0) full = step;
                if (Field(now, "finished") == "1") out = step;
                EXPECT_EQ(Field(now, "title"), Quoted(game::CREDITS[i].heading)) << step;
            }
            EXPECT_NEAR(full - s, 100, 1);          // in over 100 steps
            EXPECT_NEAR(out - full, 240 + 100, 1);  // held 240, out over 100
            if (i + 1 < starts.size()) {
                EXPECT_EQ(starts[i + 1], out + 1);
            }
        }
        // The last lines wait for the eighth entry to fade out, then two seconds.
        EXPECT_GT(r.first.at(34), starts[7] + 438);
    }
}

// The asteroid field: no rock before state 12, the first a tenth of a second after
// it, one every half to one second until state 16, none made after; every rock goes
// once it is out of the room (a 32 x 32 rock turned any way reaches at most 23
// pixels from its centre, and moves at most 5 a step).
TEST_F(Ending, AsteroidsFlyFromStateTwelveUntilTheLastHasLeft) {
    for (const EndingRun* run : {main_, reference_, seed8_}) {
        const EndingRun& r = *run;
        ASSERT_EQ(r.run.status, 0) << Log(r);
        int previous = 0;
        std::vector<int> made;
        int lastSeen = 0;
        for (const auto& [step, probe] : r.probes) {
            const std::vector<std::string> rocks = Records(probe, "obj_ending_asteroid");
            const int count = static_cast<int>(rocks.size());
            if (count > 0) lastSeen = step;
            if (step < r.first.at(13)) {
                EXPECT_EQ(count, 0) << step;  // row 12 runs as 13 is first seen
            }
            if (count > previous) {
                EXPECT_EQ(count, previous + 1) << step;
                made.push_back(step);
                EXPECT_LE(step, r.first.at(17)) << step;
            }
            for (const std::string& rock : rocks) {
                const double x = Number(rock, "x");
                const double y = Number(rock, "y");
                EXPECT_GT(x, -28.0) << step << " " << rock;
                EXPECT_LE(x, 320.0) << step;
                EXPECT_GE(y, 16.0);
                EXPECT_LE(y, 128.0);
                // In front of the ship, or behind it.
                EXPECT_EQ(Field(rock, "depth"), Field(rock, "sprite") == "\"spr_ending_asteroids_top\"" ? "-2" : "0")
                    << rock;
            }
            previous = count;
        }
        ASSERT_GE(made.size(), 2u);
        EXPECT_EQ(made[0] - r.first.at(13), 7);  // alarm 6 set in the row's step
        for (size_t i = 1; i < made.size(); ++i) {
            EXPECT_GE(made[i] - made[i - 1], 31) << made[i];
            EXPECT_LE(made[i] - made[i - 1], 62) << made[i];
        }
        // The last rock leaves: no asteroid is left over for the later scenes.
        EXPECT_LT(lastSeen, r.first.at(17) + 120);
        EXPECT_GT(lastSeen, 0);
    }
}

// The scene objects: the ravine on its last frame from about 350 steps on; the ship
// seen from behind at scale 0 100 steps after the flash and there until it goes; the
// escaping ship's x past 200 when state 10 comes and past 400 when state 11 comes;
// the final ship's flame left where it was; the small ship vanishing about 40 steps
// after it meets the Earth, before the last fade, and unmoved by later touches.
TEST_F(Ending, SceneObjectsMoveAsTheirRowsSay) {
    {
        const EndingRun& r = *reference_;
        ASSERT_EQ(r.run.status, 0) << Log(r);
        auto record = [&](int step, const char* object) { return Record(r.At(step), object); };

        // Ravines: made in the step state 1 is first seen.
        const int made = r.first.at(1);
        ASSERT_EQ(Records(r.At(made), "obj_ending_ravine").size(), 2u);
        EXPECT_NEAR(Number(record(made, "obj_ending_ravine"), "x"), 96 - 0.2, 1e-4);
        EXPECT_NEAR(Number(Records(r.At(made), "obj_ending_ravine")[1], "x"), 304 + 0.2, 1e-4);
        EXPECT_LT(Number(record(made + 345, "obj_ending_ravine"), "image_index"), 7.0);
        for (int step = made + 355; step < r.first.at(8); ++step) {
            for (const std::string& wall : Records(r.At(step), "obj_ending_ravine")) {
                EXPECT_EQ(Number(wall, "image_index"), 7.0) << step;
            }
        }
        EXPECT_EQ(Records(r.At(r.first.at(8)), "obj_ending_ravine").size(), 0u);

        // The ship seen from behind shrinks from the flash on.
        const int flash = r.first.at(6);
        EXPECT_EQ(Records(r.At(flash), "obj_screen_flash").size(), 1u);
        EXPECT_GT(Number(record(flash + 97, "obj_ending_ship_back"), "image_xscale"), 0.0);
        int zero = 0;
        for (int step = flash; step < r.first.at(8); ++step) {
            const std::string ship = record(step, "obj_ending_ship_back");
            if (ship.empty()) break;
            if (zero == 0 && Number(ship, "image_xscale") == 0.0) zero = step;
            if (zero != 0) {
                EXPECT_EQ(Number(ship, "image_xscale"), 0.0) << step;
            }
        }
        EXPECT_NEAR(zero - flash, 100, 2);

        // The escaping ship: state 10 comes in the step after its x passed 200 (the row
        // reads the position the last step left), state 11 after it passed 400.
        for (const auto& [state, limit] : {std::pair{10, 200.0}, std::pair{11, 400.0}}) {
            const int at = r.first.at(state);
            EXPECT_GT(Number(record(at - 1, "obj_ending_ship_escape"), "x"), limit) << state;
            EXPECT_LE(Number(record(at - 2, "obj_ending_ship_escape"), "x"), limit) << state;
        }

        // The final ship leaves its flame where it was, outside the window.
        int gone = 0;
        for (int step = r.first.at(24); step < r.first.at(39); ++step) {
            if (record(step, "obj_ending_final_ship").empty()) {
                gone = step;
                break;
            }
        }
        ASSERT_GT(gone, 0);
        EXPECT_EQ(gone, r.first.at(38));
        const std::string flame = record(gone, "obj_intro_ship_flame");
        ASSERT_FALSE(flame.empty());
        EXPECT_GT(Number(flame, "x"), 304.0);
        for (int step = gone; step < r.first.at(41); step += 10) {
            EXPECT_EQ(Field(record(step, "obj_intro_ship_flame"), "x"), Field(flame, "x")) << step;
        }
        EXPECT_EQ(Records(r.At(gone), "obj_ending_final_ship_small").size(), 1u);

        // The small ship meets the Earth, vanishes about 40 steps later, then the
        // last fade; later touches change nothing.
        int met = 0, vanished = 0, touchingAfter = 0;
        for (int step = gone; step < r.first.at(41); ++step) {
            const std::string ship = record(step, "obj_ending_final_ship_small");
            const std::string earth = record(step, "obj_ending_earth");
            if (met == 0 && Field(ship, "state") == "1") met = step;
            if (vanished == 0 && Field(ship, "visible") == "0") vanished = step;
            if (vanished != 0 && step > vanished) {
                EXPECT_EQ(Field(ship, "state"), "2") << step;
                EXPECT_EQ(Field(ship, "visible"), "0") << step;
                EXPECT_EQ(Field(record(step, "obj_ending_final_ship_small_flame"), "visible"), "0") << step;
                if (std::fabs(Number(ship, "x") - Number(earth, "x")) < 20) ++touchingAfter;
            }
        }
        ASSERT_GT(met, 0);
        EXPECT_EQ(Field(record(met, "obj_ending_final_ship_small_flame"), "visible"), "0");
        EXPECT_NEAR(vanished - met, 40, 2);
        EXPECT_GE(r.first.at(40), vanished);
        EXPECT_LE(r.first.at(40) - vanished, 1);
        EXPECT_EQ(r.first.at(41) - r.first.at(40), 100);
        EXPECT_GT(touchingAfter, 30);
    }
}

// ---- Input and seeds ------------------------------------------------------------

void ExpectSameSteps(const EndingRun& a, const EndingRun& b, const std::string& drop = "") {
    ASSERT_EQ(a.run.status, 0) << Log(a);
    ASSERT_EQ(b.run.status, 0) << Log(b);
    ASSERT_EQ(a.probes.size(), b.probes.size());
    int differences = 0;
    for (const auto& [step, probe] : a.probes) {
        if (Compared(probe, drop) != Compared(b.At(step), drop) && ++differences <= 3) {
            ADD_FAILURE() << "step " << step << "\n" << Compared(probe, drop) << "\n" << Compared(b.At(step), drop);
        }
    }
    EXPECT_EQ(differences, 0);
}

// Arrows, Enter, Escape and the action, cancel and start keys of every keyboard
// scheme, and the pad's face, start, back and d-pad buttons, pressed throughout
// change nothing: the run is the one without input, step for step (which also shows
// one seed giving one sequence).
TEST_F(Ending, KeysAndPadButtonsChangeNothing) { ExpectSameSteps(*reference_, *input_); }

// Another seed changes the asteroids and the alarm that times them, nothing else.
TEST_F(Ending, AnotherSeedChangesTheAsteroidsOnly) {
    const EndingRun& a = *reference_;
    const EndingRun& b = *seed8_;
    ASSERT_EQ(b.run.status, 0) << Log(b);
    // The controller's alarm 1 times the rocks: left out.
    auto masked = [](const std::string& probe) {
        std::string text = Compared(probe, "obj_ending_asteroid");
        const std::string key = "{\"object\":\"obj_ending_controller\"";
        const size_t at = text.find(key);
        if (at != std::string::npos) {
            const size_t alarms = text.find("\"alarms\":[", at) + 10;
            const size_t comma = text.find(',', alarms);
            text.replace(comma + 1, text.find(',', comma + 1) - comma - 1, "*");
        }
        return text;
    };
    ASSERT_EQ(a.probes.size(), b.probes.size());
    int differences = 0, rocksDiffer = 0;
    for (const auto& [step, probe] : a.probes) {
        if (masked(probe) != masked(b.At(step)) && ++differences <= 3) {
            ADD_FAILURE() << "step " << step << "\n" << masked(probe) << "\n" << masked(b.At(step));
        }
        if (Records(probe, "obj_ending_asteroid") != Records(b.At(step), "obj_ending_asteroid")) ++rocksDiffer;
    }
    EXPECT_EQ(differences, 0);
    EXPECT_GT(rocksDiffer, 100);
}

// ---- Saved frames ---------------------------------------------------------------

// Frames of a run taken full screen: the crop frame black around the picture window
// while the landscape shows and no entry yet; a credits entry at full strength,
// heading and body each centred on x 200 on the lower bar, the rest of the bar
// black; the bar black again after the eighth entry; under the last fade nothing
// of the scene left (one flat colour over the whole picture).
TEST_F(Ending, FramesShowTheCreditsOnTheLowerBarAndEndCovered) {
    const EndingRun& r = *frames_;
    ASSERT_EQ(r.run.status, 0) << Log(r);
    int quiet = 0, shown = 0, between = 0, covered = 0;
    for (int step = kFrameEvery; step < r.first.at(41) + 20; step += kFrameEvery) {
        const std::string credits = Record(r.At(step), "obj_ending_credits_text");
        const int state = r.State(step);
        if (quiet == 0 && state == 25) quiet = step;  // the landscape faded in, no credits yet
        if (shown == 0 && !credits.empty() && Number(credits, "alpha") == 1.0) shown = step;
        if (between == 0 && state == 34) between = step;
        if (covered == 0 && state == 41) covered = step;
    }
    ASSERT_GT(quiet, 0);
    ASSERT_GT(shown, 0);
    ASSERT_GT(between, 0);
    ASSERT_GT(covered, 0);

    // Outside the window: black; inside, the scene.
    const Picture q = Frame(r, quiet);
    ASSERT_GT(q.width, 0) << quiet;
    int lit = 0, unlit = 0;
    for (double y = 2; y < 240; y += 6) {
        for (double x = 2; x < 400; x += 6) {
            const bool window = x >= 96 && x < 304 && y >= 16 && y < 128;
            if (window) {
                lit += q.Sum(x, y) > 0 ? 1 : 0;
            } else if (q.Sum(x, y) != 0) {
                ++unlit;
            }
        }
    }
    EXPECT_EQ(unlit, 0);
    EXPECT_GT(lit, 300);

    // A credits entry: lit pixels in the heading's band (from y 144) and the body's
    // (from y 164), each spread evenly around x 200; the bar black below them.
    const Picture c = Frame(r, shown);
    auto band = [&](double top, double* left, double* right) {
        *left = 400;
        *right = -1;
        for (double y = top; y < top + 10; y += 0.5) {
            for (double x = 0; x < 400; x += 0.5) {
                if (c.Sum(x, y) > 0) {
                    *left = std::min(*left, x);
                    *right = std::max(*right, x);
                }
            }
        }
    };
    double left = 0, right = 0;
    band(129, &left, &right);  // between the window and the heading
    EXPECT_LT(right, left) << "lit above the heading";
    band(144, &left, &right);
    ASSERT_GT(right, left) << "no heading at step " << shown;
    EXPECT_NEAR((left + right) / 2, 200, 2) << left << ".." << right;
    band(164, &left, &right);
    ASSERT_GT(right, left) << "no body at step " << shown;
    EXPECT_NEAR((left + right) / 2, 200, 2) << left << ".." << right;
    band(190, &left, &right);
    EXPECT_LT(right, left) << "lit below the body";

    // After the eighth entry: the bar is black.
    const Picture e = Frame(r, between);
    int barLit = 0;
    for (double y = 140; y < 180; y += 1) {
        for (double x = 60; x < 340; x += 1) barLit += e.Sum(x, y) > 0 ? 1 : 0;
    }
    EXPECT_EQ(barLit, 0);

    // Under the last fade: one flat grey over the whole picture, window included.
    const Picture d = Frame(r, covered);
    const int flat = d.Sum(200, 70);
    int other = 0;
    for (double y = 2; y < 240; y += 4) {
        for (double x = 2; x < 400; x += 4) other += d.Sum(x, y) != flat ? 1 : 0;
    }
    EXPECT_EQ(other, 0);
    EXPECT_EQ(flat % 3, 0);  // grey: red, green and blue alike
}

}  // namespace ending_tests

#endif  // VELMOR_QUASIVEX_TEST
