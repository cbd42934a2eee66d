// The README's example game (tools/dataimage/example.json, made by mkdataimage):
// its sprite moves two pixels a step, and the frame it saves from its Draw GUI
// event shows the sprite exactly where its log line says, over the room's colour.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "program_fixture.h"
#include "support/program/frames.h"

namespace example_game_tests {

namespace fs = std::filesystem;
using program_test::ProgramRun;
using program_test::ProgramTest;
using program_test::Quote;
using namespace program_frames;

// What example.json describes: a 640 x 480 room in 0x503020 (BGR), a 32 x 32 sprite
// with its origin at its centre, #F0A020 inside a border at half that.
constexpr int32_t kWidth = 640, kHeight = 480, kSprite = 32, kOrigin = 16;
constexpr uint32_t kRoomBgr = 0x503020;
constexpr uint32_t kFill = Rgb(0xF0, 0xA0, 0x20), kBorder = Rgb(0x78, 0x50, 0x10);

Picture ExpectedFrame(int32_t x, int32_t y) {
    Picture frame{kWidth, kHeight, std::vector<uint32_t>(static_cast<size_t>(kWidth) * kHeight, Bgr(kRoomBgr))};
    const int32_t left = x - kOrigin, top = y - kOrigin;
    for (int32_t py = 0; py < kSprite; ++py) {
        for (int32_t px = 0; px < kSprite; ++px) {
            const bool border = px == 0 || py == 0 || px == kSprite - 1 || py == kSprite - 1;
            frame.rgba[static_cast<size_t>(top + py) * kWidth + left + px] = border ? kBorder : kFill;
        }
    }
    return frame;
}

TEST_F(ProgramTest, TheExampleGameSavesAFrameWithItsSpriteWhereItsLogSays) {
    const std::string make = std::string(Quote(VELMOR_MKDATAIMAGE)) + " " + Quote(VELMOR_EXAMPLE_GAME) + " " +
                             Quote((folder_ / "example.win").string()) + " > /dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const ProgramRun run = Velmor({"-game", "example.win", "-frames", "60", "-virtualclock"});
    EXPECT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.output);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line)) << run.output;
    EXPECT_EQ(line, "Hello from the example game");
    ASSERT_TRUE(std::getline(lines, line)) << run.output;
    int x = 0, y = 0;
    char rest[64] = "";
    ASSERT_EQ(std::sscanf(line.c_str(), "obj_player is drawn at x = %d, y = %d; %63[^\n]", &x, &y, rest), 3) << line;
    EXPECT_EQ(x, 100);  // 40 + 2 a step for 30 steps
    EXPECT_EQ(y, 240);
    EXPECT_STREQ(rest, "this frame is saved as example.png");
    EXPECT_FALSE(std::getline(lines, line)) << run.output;  // said once

    // The save area is the per-user data folder of the game's project.
    const fs::path saved = folder_ / "xdg" / "Example" / "example.png";
    Picture frame;
    ASSERT_TRUE(DecodePng(saved, &frame)) << "no frame at " << saved;
    EXPECT_TRUE(SameFrame(frame, ExpectedFrame(x, y)));
}

}  // namespace example_game_tests
