// Text a player reads, in frames quasivex_test saved full screen on an 800 x 480
// display: on the title and its confirmation, the options, the statistics, the
// mission map and its ship card, the HUD, the results and the tutorial, the text in
// a box where the screen draws it stands at least 4.5:1 (relative luminance) against
// the background around it. The tutorial's fourth page draws its "’".
#ifdef VELMOR_QUASIVEX_TEST

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "stage_scenario.h"
#include "support/temp_path.h"

namespace readable_screens_tests {

using namespace stage_scenario;
using scenario_run::FolderRun;
using scenario_run::RunScenarioInFolder;

const char* const kDisplay = "\"display\": {\"width\": 800, \"height\": 480, \"fullscreen\": true}";

// A save of a game played before (so NEW GAME asks first), with 120 gems.
const char* const kPlayedSave =
    "[{\"name\": \"qra.sci\", \"ini\": "
    "\"[MISC]\\r\\nfirst_play=\\\"0.000000\\\"\\r\\nshow_tutorial=\\\"0.000000\\\"\\r\\n"
    "total_gems=\\\"120.000000\\\"\\r\\n\"}]";

double Luminance(uint32_t bgr) {
    const auto linear = [](uint32_t byte) {
        const double c = static_cast<double>(byte & 0xFFu) / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(bgr) + 0.7152 * linear(bgr >> 8) + 0.0722 * linear(bgr >> 16);
}

double Contrast(uint32_t a, uint32_t b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A box of the 400 x 240 view where a screen draws text.
struct Box {
    const char* what;
    int x1, y1, x2, y2;
};

// What a box shows, row by row of the frame (the screen's scan lines darken every
// third row of the view): the background of a row is the colour most of it has; the
// text is the pixels that stand apart from it at all (1.5:1), and the readable ones
// those at 4.5:1 or more.
struct Reading {
    uint32_t background = 0;  // of the box's first row
    int ink = 0, readable = 0;
};

Reading Read(const Frame& f, const Box& b) {
    Reading r;
    for (int py = b.y1 * f.height / 240; py < b.y2 * f.height / 240; ++py) {
        std::map<uint32_t, int> count;
        std::vector<uint32_t> row;
        for (int px = b.x1 * f.width / 400; px < b.x2 * f.width / 400; ++px) {
            const uint8_t* p = &f.rgba[(static_cast<size_t>(py) * static_cast<size_t>(f.width) + px) * 4];
            const uint32_t c = static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
            ++count[c];
            row.push_back(c);
        }
        uint32_t background = 0;
        int most = 0;
        for (const auto& [c, n] : count)
            if (n > most) most = n, background = c;
        if (py == b.y1 * f.height / 240) r.background = background;
        for (uint32_t c : row) {
            const double ratio = Contrast(c, background);
            if (ratio >= 1.5) ++r.ink;
            if (ratio >= 4.5) ++r.readable;
        }
    }
    return r;
}

// One screen: the scenario that reaches it and saves the frame, and the boxes of text.
struct Screen {
    const char* name;
    std::string scenario;
    std::vector<Box> boxes;
};

std::string Leg(const std::string& start, const std::string& save, const std::string& steps, int end) {
    return std::string("{\"seed\": 7, ") + kDisplay + ", \"save\": " + save + ", \"start\": " + start +
           ", \"steps\": [" + steps + "], \"end\": {\"steps\": " + std::to_string(end) + "}, \"bound\": 3600}";
}
std::string Press(int step, const char* key) {
    return "{\"step\": " + std::to_string(step) + ", \"keys_down\": [\"" + key +
           "\"]}, {\"step\": " + std::to_string(step + 1) + ", \"keys_up\": [\"" + key + "\"]}";
}
std::string Shot(int step, const char* name) {
    return "{\"step\": " + std::to_string(step) + ", \"save_frame\": \"" + name + "\"}";
}

std::vector<Screen> Screens() {
    const std::string game = "{\"room\": \"rm_game\", \"globals\": {\"stage_id\": 1, \"ship_id\": 1}}";
    // The opening banner's script dropped: the field stays still under the HUD.
    const std::string quiet =
        "{\"step\": 1, \"set\": [{\"self\": \"obj_controller_text_game_state\", \"variable\": \"label_script\", "
        "\"value\": -4}]}";
    return {
        {"title",
         Leg("{\"room\": \"rm_title\"}", "[]", Shot(90, "title"), 91),
         // A fresh save: NEW GAME is selected, plain white.
         {{"NEW GAME", 176, 116, 224, 124}}},
        {"confirmation",
         Leg("{\"room\": \"rm_title\"}", kPlayedSave,
             Press(60, "up") + "," + Press(80, "enter") + "," + Shot(120, "confirm"), 121),
         // Over the stars and the planet, no panel: the question and the "NO" preselected.
         {{"question", 60, 112, 340, 120}, {"NO", 214, 130, 236, 138}}},
        {"options",
         Leg("{\"room\": \"rm_title\"}", "[]",
             Press(60, "down") + "," + Press(70, "down") + "," + Press(100, "enter") + "," + Shot(140, "options"), 141),
         // "MUSIC" on the selected row, "SOUND" on the panel, the music volume's digits.
         {{"MUSIC", 103, 18, 200, 26}, {"SOUND", 103, 33, 200, 41}, {"volume", 250, 20, 300, 28}}},
        {"statistics",
         Leg("{\"room\": \"rm_stats\"}", "[]", Shot(60, "stats"), 61),
         // A label (light blue) and its value (white) of the first row.
         {{"label", 20, 20, 100, 28}, {"value", 150, 20, 192, 28}}},
        {"map",
         Leg("{\"room\": \"rm_mission\"}", kPlayedSave, Shot(60, "map"), 61),
         // The gem total and the ship card's name and price.
         {{"gems", 84, 196, 108, 204}, {"name", 300, 39, 362, 47}, {"price", 330, 56, 362, 64}}},
        {"shop",
         Leg("{\"room\": \"rm_mission\"}", kPlayedSave, Press(40, "enter") + "," + Shot(80, "shop"), 81),
         // On the ship row: the ship's feature text and its upgrade point counters.
         {{"feature", 260, 134, 364, 143}, {"points", 310, 197, 320, 205}}},
        {"hud",
         Leg(game, "[]", quiet + "," + Shot(120, "hud"), 121),
         // The gem count and the boss timer's "0:00".
         {{"gems", 62, 60, 73, 68}, {"timer", 366, 58, 389, 66}}},
        {"results",
         Leg(game, "[]",
             quiet +
                 ", {\"step\": 40, \"set\": [{\"self\": \"obj_controller_game\", \"variable\": \"num_gems\", "
                 "\"value\": 7}], \"calls\": [{\"script\": \"scr_ingame_control_lose\"}]}, " +
                 Shot(200, "results"),
             201),
         // The run's gems and the total.
         {{"gems", 196, 66, 218, 74}, {"total", 188, 108, 212, 116}}},
        {"tutorial",
         Leg("{\"room\": \"rm_tutorial\", \"globals\": {\"stage_id\": 1, \"ship_id\": 1}}", "[]",
             Press(30, "enter") + "," + Press(40, "enter") + "," + Press(50, "enter") + "," + Shot(600, "tutorial"),
             601),
         // The heading, the fourth page's first line, typed by then, and the "’" of
         // "SHIPS’ STATS" at the start of its third line (a space there without it).
         {{"HOW TO PLAY", 160, 32, 240, 40}, {"page", 32, 160, 200, 168}, {"’", 64, 188, 69, 192}}},
    };
}

TEST(ReadableScreens, EveryScreensTextStandsOutFromItsBackground) {
    const std::vector<Screen> screens = Screens();
    std::vector<std::future<FolderRun*>> runs;
    for (const Screen& s : screens)
        runs.push_back(std::async(std::launch::async, [&s] {
            auto* run = new FolderRun;
            RunScenarioInFolder(run, s.scenario, std::string("readable_") + s.name);
            return run;
        }));
    for (size_t i = 0; i < screens.size(); ++i) {
        const std::unique_ptr<FolderRun> run(runs[i].get());
        const Screen& s = screens[i];
        SCOPED_TRACE(s.name);
        ASSERT_EQ(run->status, 0) << run->Log();
        std::string file;
        for (const auto& entry : std::filesystem::directory_iterator(run->Run()))
            if (entry.path().extension() == ".png") file = entry.path().stem().string();
        const Frame f(run->Run(), file);
        ASSERT_GT(f.width, 0) << run->Log();
        for (const Box& b : s.boxes) {
            SCOPED_TRACE(b.what);
            const Reading r = Read(f, b);
            // Some text is there, and nearly all of it at 4.5:1 (a scaled glyph's edge
            // pixels may blend with the background).
            EXPECT_GE(r.ink, 8) << std::hex << r.background;
            EXPECT_GE(r.readable, r.ink * 8 / 10)
                << std::hex << r.background << std::dec << " " << r.readable << " of " << r.ink;
        }
    }
}

}  // namespace readable_screens_tests

#endif  // VELMOR_QUASIVEX_TEST
