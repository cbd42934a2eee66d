// The options and pause overlay played by quasivex_test: opening it with the start
// key and closing it with Escape, the rows and their settings, the key and gamepad
// schemes, saving on close, leaving a stage through the exit button, the display
// switches, the held stick, the frozen picture freed on every close, and the frame.
// Every run goes through the game manager's start-up (it makes the music manager
// the overlay resumes).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#ifdef VELMOR_QUASIVEX_TEST

#include "game_assets.h"
#include "qsl.h"
#include "render/image/image_decode.h"
#include "scenario_run.h"
#include "sci_codec.h"
#include "support/temp_path.h"

namespace options_overlay_tests {

using scenario_run::Global;
using scenario_run::Member;
using scenario_run::ShellQuote;
using scenario_run::Voices;

// A scenario's steps, one entry per step: keys pressed (down in that step, up in the
// next), sets, script calls, raw members, probes and saved frames.
class Steps {
public:
    Steps& Press(int step, const std::string& key) {
        at_[step].down.push_back(key);
        at_[step + 1].up.push_back(key);
        return *this;
    }
    Steps& Call(int step, const std::string& script, const std::string& args = "", const std::string& self = "") {
        std::string call = "{\"script\": \"" + script + "\"";
        if (!args.empty()) call += ", \"args\": [" + args + "]";
        if (!self.empty()) call += ", \"self\": \"" + self + "\"";
        at_[step].calls.push_back(call + "}");
        return *this;
    }
    Steps& Set(int step, const std::string& self, const std::string& variable, const std::string& value) {
        at_[step].sets.push_back("{\"self\": \"" + self + "\", \"variable\": \"" + variable +
                                 "\", \"value\": " + value + "}");
        return *this;
    }
    Steps& Raw(int step, const std::string& member) {
        at_[step].raw.push_back(member);
        return *this;
    }
    Steps& Probe(int step) {
        at_[step].probe = true;
        return *this;
    }
    // The schemes taken from the start globals and the overlay opened at `open`.
    Steps& Open(int open) {
        Call(1, "scr_options_keyboard_scheme_update").Call(1, "scr_options_gamepad_scheme_update");
        return Call(open, "scr_options_open");
    }
    std::string Json() const {
        std::string out = "[";
        for (const auto& [step, s] : at_) {
            if (out.size() > 1) out += ",";
            out += "{\"step\": " + std::to_string(step);
            const auto list = [&](const char* name, const std::vector<std::string>& items, bool quote) {
                if (items.empty()) return;
                out += std::string(", \"") + name + "\": [";
                for (size_t i = 0; i < items.size(); ++i) {
                    if (i > 0) out += ",";
                    out += quote ? "\"" + items[i] + "\"" : items[i];
                }
                out += "]";
            };
            list("keys_down", s.down, true);
            list("keys_up", s.up, true);
            list("set", s.sets, false);
            list("calls", s.calls, false);
            for (const std::string& member : s.raw) out += ", " + member;
            if (s.probe) out += ", \"probe\": true";
            out += "}";
        }
        return out + "]";
    }

private:
    struct Step {
        std::vector<std::string> down, up, sets, calls, raw;
        bool probe = false;
    };
    std::map<int, Step> at_;
};

// The start globals every run shares: pausing allowed and active, the first pad,
// scheme 1 of both, a story stage, the volumes.
std::string StartGlobals(const std::string& more = "") {
    return "\"pause_active\": 1, \"pause_allowed\": 1, \"pad_index\": 0, \"keyboard_scheme\": 1, "
           "\"gamepad_scheme\": 1, \"game_mode\": 1, \"volume_music\": 8, \"volume_sfx\": 10" +
           (more.empty() ? "" : ", " + more);
}

struct OverlayRun {
    int status = -1;
    std::vector<std::string> lines;   // every line of the log, the harness's without their prefix
    std::vector<std::string> probes;  // by position
    std::map<int, std::string> probeAt;
    std::string folder;
    std::string Log() const {
        std::string all;
        for (const std::string& line : lines) all += line + "\n";
        return all;
    }
    bool Logged(const std::string& text) const {
        for (const std::string& line : lines) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }
    const std::string& At(int step) const {
        static const std::string none;
        const auto found = probeAt.find(step);
        return found == probeAt.end() ? none : found->second;
    }
};

// Runs a scenario in its own folder (kept until the test removes it) and reads back
// every line it logged.
OverlayRun Play(const std::string& tag, const std::string& room, const std::string& globals, const Steps& steps,
                int end, const std::string& extra = "", int every = 0) {
    OverlayRun run;
    run.folder = ProcessTempPath("options_" + tag);
    std::filesystem::remove_all(run.folder);
    std::filesystem::create_directories(run.folder);
    const std::string file = run.folder + "/scenario.json";
    const std::string log = ProcessTempPath("options_" + tag + ".log");
    std::filesystem::remove(log);
    std::ofstream(file) << "{\"seed\": 7, " << extra << "\"start\": {\"room\": \"" << room << "\", \"globals\": {"
                        << globals << "}}, \"probe\": {\"every\": " << every
                        << ", \"variables\": [\"option_row\", \"option_button\", "
                           "\"pause_bg\", \"check_direction\"], \"globals\": [\"game_paused\", \"volume_music\", "
                           "\"volume_sfx\", \"pilot_enabled\", \"fullscreen_enabled\", \"pixel_perfect\", "
                           "\"shader_enabled\", \"keyboard_scheme\", \"gamepad_scheme\", \"key_up\", \"key_down\", "
                           "\"key_left\", \"key_right\", \"key_action\", \"key_cancel\", \"key_start\", "
                           "\"gpad_action\", \"gpad_cancel\", \"gpad_start\", \"background_hspeed[0]\", "
                           "\"view_wport[0]\", \"view_hport[0]\"]}, \"steps\": "
                        << steps.Json() << ", \"end\": {\"steps\": " << end << "}, \"bound\": 3600}";
    const std::string command = ShellQuote(VELMOR_QUASIVEX_TEST) + " -scenario " + ShellQuote(file) + " -output " +
                                ShellQuote(log) + " -savedir " + ShellQuote(run.folder + "/run") + " > /dev/null 2>&1";
    const int raw = std::system(command.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream in(log);
    const std::string prefix = "[ harness ] ";
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, prefix.size(), prefix) == 0) line = line.substr(prefix.size());
        run.lines.push_back(line);
        if (line.compare(0, 6, "probe ") == 0) {
            const std::string probe = line.substr(6);
            run.probes.push_back(probe);
            run.probeAt[std::stoi(probe.substr(8))] = probe;
        }
    }
    std::filesystem::remove(log);
    return run;
}

// The objects of the live instances, in id order.
std::vector<std::string> Objects(const std::string& probe) {
    std::vector<std::string> out;
    const std::string instances = Member(probe, "instances");
    const std::string key = "{\"object\":\"";
    for (size_t at = instances.find(key); at != std::string::npos; at = instances.find(key, at + 1)) {
        const size_t from = at + key.size();
        out.push_back(instances.substr(from, instances.find('"', from) - from));
    }
    return out;
}
// The instance text of the first instance of `object`.
std::string Instance(const std::string& probe, const std::string& object) {
    const size_t at = probe.find("{\"object\":\"" + object + "\"");
    return at == std::string::npos ? "" : probe.substr(at, probe.find('}', at) - at + 1);
}
std::string Overlay(const std::string& probe, const std::string& variable) {
    const std::string overlay = Instance(probe, "obj_controller_options");
    return overlay.empty() ? "<closed>" : Member(overlay, variable);
}
std::vector<std::string> Sounds(const std::string& probe) {
    std::vector<std::string> out;
    const std::string voices = Member(probe, "voices");
    const std::string key = "{\"sound\":\"";
    for (size_t at = voices.find(key); at != std::string::npos; at = voices.find(key, at + 1)) {
        const size_t from = at + key.size();
        out.push_back(voices.substr(from, voices.find('"', from) - from));
    }
    return out;
}

// The INI text of the run's "qra.sci".
std::string SavedIni(const OverlayRun& run) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(run.folder + "/run")) {
        if (!entry.is_regular_file() || entry.path().filename() != "qra.sci") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string key;
        std::string text;
        if (harness::Sci_Decode(bytes, &key, &text)) return text;
    }
    return "<no qra.sci>";
}

struct Cleanup {
    const OverlayRun& run;
    ~Cleanup() { std::filesystem::remove_all(run.folder); }
};

// A saved frame's pixels (RGBA rows) and the room pixel under a point of view 0,
// the view filling the frame.
struct Frame {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
    const uint8_t* Room(double x, double y) const {
        const auto px = static_cast<size_t>((x + 0.5) * width / 400.0);
        const auto py = static_cast<size_t>((y + 0.5) * height / 240.0);
        return &rgba[(py * static_cast<size_t>(width) + px) * 4];
    }
    std::string Colour(double x, double y) const {
        const uint8_t* p = Room(x, y);
        char text[16];
        std::snprintf(text, sizeof text, "%02x%02x%02x", p[0], p[1], p[2]);
        return text;
    }
};

Frame SavedFrame(const OverlayRun& run, const std::string& name) {
    Frame f;
    std::ifstream in(run.folder + "/run/" + name + ".png", std::ios::binary);
    const std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const uint8_t* pixels = png.empty() ? nullptr : PNG_DecodeImage(png.data(), png.size(), &f.width, &f.height, false);
    if (pixels != nullptr) {
        f.rgba.assign(pixels, pixels + static_cast<size_t>(f.width) * static_cast<size_t>(f.height) * 4);
    }
    PNG_FreeImage();
    return f;
}

const std::vector<std::string> kFrozen = {"obj_manager_game", "obj_manager_audio", "obj_controller_options"};

// The scheme's start key opens the overlay through the game manager: the game
// paused, only the two managers and the overlay active. Escape closes it with the
// cancel sound under every scheme; the start key pressed while it is open closes it
// through the manager, before the overlay's own Step (no second cancel sound).
TEST(OptionsOverlay, TheStartKeyFreezesTheRoomAndEscapeClosesItUnderEveryScheme) {
    const struct {
        int scheme;
        const char* start;
    } schemes[] = {{1, "c"}, {2, "p"}, {3, "l"}};
    for (const auto& scheme : schemes) {
        SCOPED_TRACE(scheme.scheme);
        Steps steps;
        steps.Call(1, "scr_options_keyboard_scheme_update");
        steps.Press(3, scheme.start).Probe(3).Press(6, "escape").Probe(6);
        steps.Press(9, scheme.start).Probe(9).Press(12, scheme.start).Probe(12);
        const OverlayRun run = Play("start" + std::to_string(scheme.scheme), "rm_title",
                                    StartGlobals("\"keyboard_scheme\": " + std::to_string(scheme.scheme)), steps, 13);
        const Cleanup cleanup{run};
        ASSERT_EQ(run.status, 0) << run.Log();
        EXPECT_EQ(Global(run.At(3), "game_paused"), "1") << run.At(3);
        EXPECT_EQ(Objects(run.At(3)), kFrozen) << run.At(3);
        EXPECT_EQ(Global(run.At(6), "game_paused"), "0") << run.At(6);
        EXPECT_EQ(Overlay(run.At(6), "option_row"), "<closed>");
        EXPECT_EQ(Voices(run.At(6), "snd_sfx_hud_cancel").size(), 1u) << run.At(6);
        const std::vector<std::string> room = Objects(run.At(6));
        EXPECT_NE(std::find(room.begin(), room.end(), "obj_title_controller"), room.end()) << run.At(6);
        EXPECT_EQ(Objects(run.At(9)), kFrozen) << run.At(9);
        EXPECT_EQ(Overlay(run.At(12), "option_row"), "<closed>") << run.At(12);
        EXPECT_EQ(Global(run.At(12), "game_paused"), "0");
        EXPECT_LE(Voices(run.At(12), "snd_sfx_hud_cancel").size(), Voices(run.At(9), "snd_sfx_hud_cancel").size())
            << run.At(12);
    }
}

// The rows: the volumes step by one within 0..10 (a loaded 12 comes back to 10 on
// the first right), every change with the accept sound; rows 3 to 6 flip on left
// and right alike; the row cursor wraps both ways.
TEST(OptionsOverlay, TheRowsChangeTheirSettingsWithinTheirRanges) {
    Steps steps;
    steps.Open(2).Probe(2);
    steps.Set(4, "global", "volume_music", "8").Press(4, "right").Probe(4);
    steps.Set(6, "global", "volume_music", "10").Press(6, "right").Probe(6);
    steps.Set(8, "global", "volume_music", "0").Press(8, "left").Probe(8);
    steps.Set(10, "global", "volume_music", "12").Press(10, "right").Probe(10);
    steps.Press(12, "up").Probe(12).Press(14, "down").Probe(14);
    steps.Press(16, "down").Set(18, "global", "volume_sfx", "10").Press(18, "right").Probe(18);
    const struct {
        int row;
        const char* global;
    } flips[] = {{3, "pilot_enabled"}, {4, "fullscreen_enabled"}, {5, "pixel_perfect"}, {6, "shader_enabled"}};
    int step = 20;
    for (const auto& flip : flips) {
        steps.Set(step, "obj_controller_options", "option_row", std::to_string(flip.row));
        steps.Set(step, "global", flip.global, "0").Press(step, "right").Probe(step);
        steps.Press(step + 2, "left").Probe(step + 2).Press(step + 4, "left").Probe(step + 4);
        step += 6;
    }
    const OverlayRun run = Play("rows", "rm_title", StartGlobals(), steps, step);
    const Cleanup cleanup{run};
    ASSERT_EQ(run.status, 0) << run.Log();
    const auto accepts = [&](int at) { return Voices(run.At(at), "snd_sfx_hud_accept").size(); };
    EXPECT_EQ(Global(run.At(4), "volume_music"), "9");
    EXPECT_EQ(accepts(4), accepts(2) + 1) << run.At(4);
    EXPECT_EQ(Global(run.At(6), "volume_music"), "10");
    EXPECT_EQ(accepts(6), accepts(4) + 1) << run.At(6);  // no change, still the sound
    EXPECT_EQ(Global(run.At(8), "volume_music"), "0");
    EXPECT_EQ(Global(run.At(10), "volume_music"), "10");
    EXPECT_EQ(Overlay(run.At(12), "option_row"), "9");
    EXPECT_EQ(Overlay(run.At(14), "option_row"), "1");
    EXPECT_EQ(Overlay(run.At(18), "option_row"), "2");
    EXPECT_EQ(Global(run.At(18), "volume_sfx"), "10");
    step = 20;
    for (const auto& flip : flips) {
        SCOPED_TRACE(flip.global);
        EXPECT_EQ(Global(run.At(step), flip.global), "1") << run.At(step);
        EXPECT_EQ(Global(run.At(step + 2), flip.global), "0");
        EXPECT_EQ(Global(run.At(step + 4), flip.global), "1");
        step += 6;
    }
}

// Each scheme value gives its keys and buttons; a value past the table takes the
// last layout. The new keys drive the overlay in the next step.
TEST(OptionsOverlay, TheSchemesSetTheKeysAndButtonsThatDriveTheOverlay) {
    const struct {
        int value;
        const char *action, *cancel, *start, *up, *down, *left, *right;
    } keyboards[] = {{1, "90", "88", "67", "38", "40", "37", "39"},
                     {2, "17", "27", "80", "38", "40", "37", "39"},
                     {3, "74", "75", "76", "87", "83", "65", "68"},
                     {7, "74", "75", "76", "87", "83", "65", "68"}};
    const struct {
        int value;
        const char *action, *cancel;
    } pads[] = {{1, "32769", "32770"}, {2, "32770", "32769"}, {0, "32770", "32769"}};
    Steps steps;
    int step = 2;
    for (const auto& k : keyboards) {
        steps.Set(step, "global", "keyboard_scheme", std::to_string(k.value));
        steps.Call(step, "scr_options_keyboard_scheme_update").Probe(step);
        ++step;
    }
    for (const auto& p : pads) {
        steps.Set(step, "global", "gamepad_scheme", std::to_string(p.value));
        steps.Call(step, "scr_options_gamepad_scheme_update").Probe(step);
        ++step;
    }
    // Scheme 2 to 3 on row 7: S moves the cursor at once, the arrows no longer do.
    steps.Set(10, "global", "keyboard_scheme", "2").Call(10, "scr_options_keyboard_scheme_update");
    steps.Call(10, "scr_options_open");
    steps.Set(12, "obj_controller_options", "option_row", "7").Press(12, "right").Probe(12);
    steps.Press(13, "s").Probe(13).Press(15, "down").Probe(15);
    const OverlayRun run = Play("schemes", "rm_title", StartGlobals(), steps, 16);
    const Cleanup cleanup{run};
    ASSERT_EQ(run.status, 0) << run.Log();
    step = 2;
    for (const auto& k : keyboards) {
        SCOPED_TRACE("keyboard " + std::to_string(k.value));
        const std::string& probe = run.At(step++);
        EXPECT_EQ(Global(probe, "key_action"), k.action) << probe;
        EXPECT_EQ(Global(probe, "key_cancel"), k.cancel);
        EXPECT_EQ(Global(probe, "key_start"), k.start);
        EXPECT_EQ(Global(probe, "key_up"), k.up);
        EXPECT_EQ(Global(probe, "key_down"), k.down);
        EXPECT_EQ(Global(probe, "key_left"), k.left);
        EXPECT_EQ(Global(probe, "key_right"), k.right);
    }
    for (const auto& p : pads) {
        SCOPED_TRACE("gamepad " + std::to_string(p.value));
        const std::string& probe = run.At(step++);
        EXPECT_EQ(Global(probe, "gpad_action"), p.action) << probe;
        EXPECT_EQ(Global(probe, "gpad_cancel"), p.cancel);
        EXPECT_EQ(Global(probe, "gpad_start"), "32778");
    }
    EXPECT_EQ(Global(run.At(12), "keyboard_scheme"), "3") << run.At(12);
    EXPECT_EQ(Global(run.At(12), "key_down"), "83");
    EXPECT_EQ(Overlay(run.At(13), "option_row"), "8") << run.At(13);
    EXPECT_EQ(Overlay(run.At(15), "option_row"), "8") << run.At(15);
}

// Closing stores the settings in the save at once, starts the backgrounds again and
// lets the sounds go on: the music never stopped, a paused effect resumes where it
// was.
TEST(OptionsOverlay, ClosingSavesTheSettingsAndResumesTheRoomAndItsSounds) {
    Steps steps;
    steps.Call(1, "scr_audio_bgm_play", "\"#snd_bgm_title\", 0, 1", "obj_manager_audio").Probe(1);
    steps.Call(2, "scr_audio_sfx_play", "\"#snd_sfx_unnamed_132\"");
    steps.Open(3).Probe(3);
    steps.Press(4, "right").Press(6, "right").Press(8, "right").Probe(8);
    steps.Press(10, "escape").Probe(10).Probe(12);
    const OverlayRun run = Play("close", "rm_title", StartGlobals(), steps, 13);
    const Cleanup cleanup{run};
    ASSERT_EQ(run.status, 0) << run.Log();
    const std::string speed = Global(run.At(1), "background_hspeed[0]");
    EXPECT_NE(speed, "0");
    EXPECT_EQ(Global(run.At(3), "background_hspeed[0]"), "0");
    EXPECT_EQ(Global(run.At(10), "background_hspeed[0]"), speed);
    EXPECT_EQ(Global(run.At(8), "volume_music"), "10");
    for (int at : {3, 8, 10, 12}) EXPECT_EQ(Voices(run.At(at), "snd_bgm_title").size(), 1u) << run.At(at);
    const std::vector<std::string> paused = Voices(run.At(3), "snd_sfx_unnamed_132");
    ASSERT_EQ(paused.size(), 1u) << run.At(3);
    EXPECT_EQ(Voices(run.At(8), "snd_sfx_unnamed_132"), paused) << run.At(8);
    const std::vector<std::string> resumed = Voices(run.At(12), "snd_sfx_unnamed_132");
    ASSERT_EQ(resumed.size(), 1u) << run.At(12);
    EXPECT_GE(std::stod(resumed[0]), std::stod(paused[0]));
    EXPECT_NE(SavedIni(run).find("volume_music=\"10.000000\""), std::string::npos) << SavedIni(run);
}

// The exit button of a story stage: the settings saved, every sound but the music
// stopped, and a fade to the mission map.
TEST(OptionsOverlay, TheExitButtonOfAStageSavesAndFadesToTheMissionMapWithTheMusicAlone) {
    Steps steps;
    steps.Call(1, "scr_audio_bgm_play", "\"#snd_bgm_stage_1\", 0, 1", "obj_manager_audio");
    steps.Call(2, "scr_audio_sfx_play", "\"#snd_sfx_unnamed_132\"");
    steps.Open(3).Set(4, "global", "volume_sfx", "3");
    steps.Set(4, "obj_controller_options", "option_row", "9").Press(4, "right").Probe(4);
    steps.Press(6, "z").Probe(6).Probe(60);
    const OverlayRun run = Play("exit", "rm_game", StartGlobals(), steps, 60);
    const Cleanup cleanup{run};
    ASSERT_EQ(run.status, 0) << run.Log();
    EXPECT_EQ(Overlay(run.At(4), "option_button"), "2") << run.At(4);
    EXPECT_EQ(Overlay(run.At(6), "option_row"), "<closed>") << run.At(6);
    EXPECT_EQ(Global(run.At(6), "game_paused"), "0");
    EXPECT_EQ(Sounds(run.At(6)), std::vector<std::string>{"snd_bgm_stage_1"}) << run.At(6);
    EXPECT_EQ(Member(run.At(60), "room"), "\"rm_mission\"") << run.At(60);
    EXPECT_NE(SavedIni(run).find("volume_sfx=\"3.000000\""), std::string::npos) << SavedIni(run);
}

// The display rows: "FIT TO SCREEN" flips the scaling and the port at once (1200 x
// 720 whole-number scaled, 1800 x 1080 fitted, on a 1920 x 1080 display); "FULL
// SCREEN" flips the window and has the manager fit the view six times more while
// it settles: at once, one step later, then every 30 steps.
TEST(OptionsOverlay, TheDisplayRowsSwitchScalingAndFullScreen) {
    Steps steps;
    steps.Open(40);
    steps.Set(42, "obj_controller_options", "option_row", "5").Press(42, "right").Press(44, "left");
    steps.Set(50, "obj_controller_options", "option_row", "4").Press(50, "right");
    const OverlayRun run = Play("display", "rm_title", StartGlobals(), steps, 215,
                                "\"display\": {\"width\": 1920, \"height\": 1080, \"fullscreen\": true}, ", 1);
    const Cleanup cleanup{run};
    ASSERT_EQ(run.status, 0) << run.Log();
    const auto port = [&](int at) {
        return Global(run.At(at), "view_wport[0]") + "x" + Global(run.At(at), "view_hport[0]");
    };
    const std::string pixelPerfect = Global(run.At(41), "pixel_perfect");
    EXPECT_EQ(Global(run.At(42), "pixel_perfect"), pixelPerfect == "1" ? "0" : "1");
    EXPECT_EQ(Global(run.At(44), "pixel_perfect"), pixelPerfect);
    EXPECT_EQ(port(41), pixelPerfect == "1" ? "1200x720" : "1800x1080");
    EXPECT_EQ(port(42), pixelPerfect == "1" ? "1800x1080" : "1200x720");
    EXPECT_EQ(port(44), port(41));

    EXPECT_EQ(Global(run.At(49), "fullscreen_enabled"), "1");
    EXPECT_EQ(Global(run.At(50), "fullscreen_enabled"), "0");
    // A line the game logs belongs to the step after the last one the harness hashed.
    std::vector<int> resized;
    int last = 0;
    for (const std::string& line : run.lines) {
        int step = 0;
        if (std::sscanf(line.c_str(), "step %d room", &step) == 1 && line.find(" hash ") != std::string::npos) {
            last = step;
        }
        if (line.find("[ QRA ] New resolution") != std::string::npos && last >= 49) resized.push_back(last + 1);
    }
    EXPECT_EQ(resized, (std::vector<int>{50, 51, 81, 111, 141, 171, 201})) << run.Log();
}

// The frame: the frozen picture shows through at one tenth around the panel (black
// at 0.9 over it), and the row bar stands at 16 + (row - 1) x 15, 13 pixels high.
TEST(OptionsOverlay, TheFrameDarkensTheFrozenPictureAndMarksTheRow) {
    Steps steps;
    steps.Raw(40, "\"save_frame\": \"before\"").Open(41);
    steps.Set(42, "obj_controller_options", "option_row", "3").Raw(43, "\"save_frame\": \"row3\"");
    steps.Set(44, "obj_controller_options", "option_row", "5").Raw(45, "\"save_frame\": \"row5\"");
    // A display the whole-number scaled view fills (three times 400 x 240).
    const OverlayRun run = Play("frame", "rm_title", StartGlobals("\"shader_enabled\": 0"), steps, 46,
                                "\"display\": {\"width\": 1200, \"height\": 720, \"fullscreen\": true}, ");
    const Cleanup cleanup{run};
    ASSERT_EQ(run.status, 0) << run.Log();
    const Frame before = SavedFrame(run, "before");
    const Frame row3 = SavedFrame(run, "row3");
    const Frame row5 = SavedFrame(run, "row5");
    ASSERT_GT(before.width, 0) << run.Log();
    ASSERT_EQ(row3.width, before.width);
    ASSERT_EQ(row5.width, before.width);
    ASSERT_EQ(before.width * 240, before.height * 400) << before.width << "x" << before.height;

    // Around the panel (96..304 x 16..208) and clear of the button (168..232 x 208..224):
    // the differences between the frozen picture's colours come through at one tenth
    // (how the darkened picture then lies over the window's own background is the
    // frame composition's, not the overlay's).
    const struct {
        double x, y;
    } around[] = {{20, 20}, {36, 20}, {380, 30}, {364, 30}, {20, 120}, {380, 120}, {50, 225}, {350, 225}};
    int compared = 0;
    for (const auto& a : around) {
        for (const auto& b : around) {
            for (int c = 0; c < 3; ++c) {
                const int was = before.Room(a.x, a.y)[c] - before.Room(b.x, b.y)[c];
                if (was < 30) continue;
                ++compared;
                const int now = row3.Room(a.x, a.y)[c] - row3.Room(b.x, b.y)[c];
                EXPECT_NEAR(now, was * 0.1, 3) << a.x << "," << a.y << " against " << b.x << "," << b.y;
            }
        }
    }
    EXPECT_GT(compared, 4);
    // The bar's right part, clear of the labels and the values: row 3's bar spans
    // 46..58, row 5's 76..88; the panel shows elsewhere.
    const double x = 300;
    EXPECT_EQ(row3.Colour(x, 48), row5.Colour(x, 78));
    EXPECT_EQ(row3.Colour(x, 56), row5.Colour(x, 86));
    EXPECT_NE(row3.Colour(x, 48), row5.Colour(x, 48));
    EXPECT_EQ(row3.Colour(x, 44), row5.Colour(x, 44));  // the panel above both
    EXPECT_EQ(row3.Colour(x, 60), row5.Colour(x, 60));  // below row 3's, above row 5's
    EXPECT_EQ(row3.Colour(x, 60), row5.Colour(x, 48));
    EXPECT_EQ(row3.Colour(x, 78), row5.Colour(x, 60));
}

// In any other room the button row holds one button: left and right only sound,
// action closes the overlay and the room stays.
TEST(OptionsOverlay, OutsideAStageTheButtonRowOnlyClosesTheOverlay) {
    Steps steps;
    steps.Open(2).Probe(2).Press(4, "up").Probe(4).Press(6, "right").Probe(6).Press(8, "left").Probe(8);
    steps.Press(10, "z").Probe(10).Probe(40);
    const OverlayRun run = Play("title_button", "rm_title", StartGlobals(), steps, 40);
    const Cleanup cleanup{run};
    ASSERT_EQ(run.status, 0) << run.Log();
    EXPECT_EQ(Overlay(run.At(4), "option_row"), "9");
    EXPECT_EQ(Overlay(run.At(6), "option_button"), "1");
    EXPECT_EQ(Voices(run.At(6), "snd_sfx_hud_accept").size(), Voices(run.At(4), "snd_sfx_hud_accept").size() + 1)
        << run.At(6);
    EXPECT_EQ(Overlay(run.At(8), "option_button"), "1");
    EXPECT_EQ(Overlay(run.At(10), "option_row"), "<closed>");
    EXPECT_EQ(Global(run.At(10), "game_paused"), "0");
    EXPECT_EQ(Member(run.At(40), "room"), "\"rm_title\"");
}

// A held stick moves one row at once and one more every 12 steps; a held d-pad
// button moves once.
TEST(OptionsOverlay, AHeldStickRepeatsEveryTwelveStepsAndAHeldButtonMovesOnce) {
    Steps steps;
    steps.Raw(1, "\"pad_connect\": 0").Open(3);
    steps.Raw(5, "\"pad\": 0, \"axes\": {\"lefty\": 1}");
    steps.Raw(45, "\"pad\": 0, \"axes\": {\"lefty\": 0}");
    steps.Raw(60, "\"pad\": 0, \"buttons\": {\"dpdown\": 1}");
    steps.Raw(70, "\"pad\": 0, \"buttons\": {\"dpdown\": 0}");
    // The pad's cancel button closes the overlay: the sign that the pad reaches the
    // game at all.
    steps.Raw(80, "\"pad\": 0, \"buttons\": {\"b\": 1}");
    const OverlayRun run = Play("stick", "rm_title", StartGlobals(), steps, 81, "", 1);
    const Cleanup cleanup{run};
    ASSERT_EQ(run.status, 0) << run.Log();
    ASSERT_EQ(Overlay(run.At(81), "option_row"), "<closed>") << run.At(81);
    const auto row = [&](int at) { return Overlay(run.At(at), "option_row"); };
    EXPECT_EQ(row(4), "1");
    EXPECT_EQ(row(5), "2");
    EXPECT_EQ(row(16), "2");
    EXPECT_EQ(row(17), "3");
    EXPECT_EQ(row(28), "3");
    EXPECT_EQ(row(29), "4");
    EXPECT_EQ(row(41), "5");
    EXPECT_EQ(row(59), "5");
    EXPECT_EQ(row(60), "6");
    EXPECT_EQ(row(70), "6") << run.At(70);
}

// Every close frees the frozen picture: after fifty openings and closings each of
// their sprites is gone (a sprite's name reads "<undefined>" once deleted), and the
// picture of an open overlay is there.
TEST(OptionsOverlay, EveryCloseFreesTheFrozenPicture) {
    Steps steps;
    for (int i = 0; i < 50; ++i) steps.Call(2, "scr_options_open").Call(2, "scr_options_close");
    const int first = game::spr::COUNT;
    steps.Set(3, "obj_manager_audio", "sprite_index", std::to_string(first)).Probe(3);
    steps.Set(4, "obj_manager_audio", "sprite_index", std::to_string(first + 49)).Probe(4);
    steps.Call(5, "scr_options_open").Set(5, "obj_manager_audio", "sprite_index", std::to_string(first + 50));
    steps.Probe(5);
    const OverlayRun run = Play("sprites", "rm_title", StartGlobals(), steps, 5);
    const Cleanup cleanup{run};
    ASSERT_EQ(run.status, 0) << run.Log();
    EXPECT_EQ(Member(Instance(run.At(3), "obj_manager_audio"), "sprite"), "\"<undefined>\"") << run.At(3);
    EXPECT_EQ(Member(Instance(run.At(4), "obj_manager_audio"), "sprite"), "\"<undefined>\"") << run.At(4);
    EXPECT_EQ(Overlay(run.At(5), "pause_bg"), std::to_string(first + 50)) << run.At(5);
    EXPECT_EQ(Member(Instance(run.At(5), "obj_manager_audio"), "sprite"),
              "\"__newsprite" + std::to_string(first + 50) + "\"");
}

}  // namespace options_overlay_tests

#endif  // VELMOR_QUASIVEX_TEST
