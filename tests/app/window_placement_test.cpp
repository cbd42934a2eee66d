// The game's window on a real X server (Xvfb, 1280 x 800, no window manager): sized
// to its first room at room start, never larger than the display, and centred on
// it again at that size; a game whose header asks for full screen covers the
// display from its first step. The session (window_on_display.sh) waits, bounded,
// until the X server reports the window where it is expected; the game prints what
// it sees itself (window_get_x, _y, _width, _height, display_get_width, _height)
// every step.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "data_image_objects.h"
#include "data_image_rooms.h"
#include "data_image_writer.h"
#include "program_fixture.h"
#include "sample_game.h"

namespace window_placement_tests {

namespace fs = std::filesystem;
using program_test::ProgramTest;
using program_test::Quote;
using program_test::ReadFile;

const std::vector<std::string> kFunctions = {"",
                                             "show_debug_message",
                                             "window_get_x",
                                             "window_get_y",
                                             "window_get_width",
                                             "window_get_height",
                                             "display_get_width",
                                             "display_get_height"};
constexpr size_t kPrinted = 6;  // numbers printed a step

// A 640 x 480 game whose one room is `room`; its probe shows the window's place
// and size and the display's size every step, one number a line.
dataimage::GameImageDesc PlacementGame(dataimage::RoomDesc room, uint32_t flags) {
    std::string step;
    for (int f = 2; f <= 7; ++f) step += "call.i " + std::to_string(f) + "(0)\ncall.i 1(1)\npopz.v\n";
    const qasm::SampleGameCode parts =
        qasm::AssembleGameCode({{"gml_Object_obj_probe_Step_0", step}}, kFunctions, {""});
    dataimage::GameImageDesc d = qasm::LinkedImage(parts);
    d.header.version = 15;
    d.header.projectName = "PlacementGame";
    d.header.displayName = "Placement game";
    d.header.roomOrder = {0};
    d.header.windowWidth = 640;
    d.header.windowHeight = 480;
    d.header.flags = flags;
    d.header.lastInstanceId = 100001;
    d.options = dataimage::OptionsDesc{};
    d.instanceCount = 0;
    dataimage::ObjectDesc probe;
    probe.name = "obj_probe";
    probe.events[3] = {{0, 0}};
    d.customChunks.push_back(dataimage::ObjectChunk({probe}, d.header.version));
    room.instances = {{0, 0, 0, 100001}};
    d.customChunks.push_back(dataimage::RoomChunk({room}));
    return d;
}

TEST_F(ProgramTest, TheWindowSizedToItsRoomIsCentredAndFitsTheDisplayAndAFullScreenGameCoversIt) {
    if (std::system("command -v Xvfb > /dev/null && command -v xdotool > /dev/null") != 0) {
        GTEST_SKIP() << "Xvfb and xdotool are needed";
    }
    // Views asking for more than the display: the window is the display, at (0, 0).
    dataimage::RoomDesc large;
    large.name = "rm_large";
    large.width = 2000;
    large.height = 1200;
    large.viewsEnabled = true;
    dataimage::RoomViewDesc view;
    view.visible = true;
    view.viewWidth = view.portWidth = 1600;
    view.viewHeight = view.portHeight = 1000;
    large.views = {view};
    // A room smaller than the game's window: the window shrinks to it, centred.
    dataimage::RoomDesc small;
    small.name = "rm_small";
    small.width = 400;
    small.height = 300;
    struct Case {
        const char* file;
        dataimage::RoomDesc room;
        uint32_t flags;  // the header's general flags: 1 full screen
        int x, y, width, height;
    };
    const Case cases[] = {
        {"large.win", large, 0, 0, 0, 1280, 800},
        {"small.win", small, 0, (1280 - 400) / 2, (800 - 300) / 2, 400, 300},
        // Full screen: the room's size is only the size a window would have.
        {"full.win", small, 1, 0, 0, 1280, 800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Write(c.file, dataimage::BuildGameImage(PlacementGame(c.room, c.flags)));
        const std::string command =
            "cd " + Quote(folder_.string()) + " && XDG_DATA_HOME=" + Quote((folder_ / "xdg").string()) +
            " SDL_VIDEODRIVER=x11 ALSOFT_DRIVERS=null timeout 900 sh " +
            Quote(VELMOR_TEST_SOURCES "/window_on_display.sh") + " " + Quote(VELMOR_PROGRAM) + " " + c.file +
            " 'Placement game' " + std::to_string(c.x) + " " + std::to_string(c.y) + " " + std::to_string(c.width) +
            " " + std::to_string(c.height);
        EXPECT_EQ(std::system(command.c_str()), 0)
            << ReadFile(folder_ / "session.log") << ReadFile(folder_ / "err.txt");
        // The game sees the same place and size, and the display; in full screen
        // from its first step on.
        const std::string output = ReadFile(folder_ / "output.txt");
        std::istringstream lines(output);
        std::vector<std::string> first, last(kPrinted);
        size_t count = 0;
        for (std::string line; std::getline(lines, line); ++count) {
            if (count < kPrinted) first.push_back(line);
            last[count % kPrinted] = line;
        }
        ASSERT_GE(count, kPrinted) << output;
        const std::vector<std::string> placed = {
            std::to_string(c.x), std::to_string(c.y), std::to_string(c.width), std::to_string(c.height), "1280", "800"};
        EXPECT_EQ(last, placed) << output;
        if (c.flags == 1) {
            EXPECT_EQ(first, placed) << output;
        }
    }
}

}  // namespace window_placement_tests
