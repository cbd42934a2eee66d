// Games that draw, run through the velmor program offscreen: the window sized from
// the first room, and a frame drawn through two views into a small application
// surface, letterboxed into the window and saved from Draw GUI with screen_save,
// compared pixel by pixel with a reference computed here from the game's own
// description.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data_image_assets.h"
#include "data_image_objects.h"
#include "data_image_rooms.h"
#include "data_image_writer.h"
#include "program_fixture.h"
#include "qasm_snippets.h"
#include "sample_game.h"
#include "support/program/frames.h"

namespace screen_program_tests {

namespace fs = std::filesystem;
using program_test::ProgramRun;
using program_test::ProgramTest;
using namespace program_frames;

// ---- the views game ----

// One texture page: the block sprite's frame at (0, 0) and the background's tile at (32, 0).
constexpr int32_t kSpriteSize = 32, kTileSize = 16;
uint32_t SpritePixel(int32_t x, int32_t y) {
    if (x < 16) return Rgb(220, 30, 30);
    return y < 16 ? Rgb(240, 220, 40) : Rgb(250, 250, 250);
}
uint32_t TilePixel(int32_t x, int32_t y) { return (x < 8) != (y < 8) ? Rgb(60, 70, 80) : Rgb(150, 160, 170); }

Picture Page() {
    Picture page{64, 32, std::vector<uint32_t>(64 * 32, 0)};
    for (int32_t y = 0; y < kSpriteSize; ++y)
        for (int32_t x = 0; x < kSpriteSize; ++x) page.rgba[static_cast<size_t>(y) * 64 + x] = SpritePixel(x, y);
    for (int32_t y = 0; y < kTileSize; ++y)
        for (int32_t x = 0; x < kTileSize; ++x) page.rgba[static_cast<size_t>(y) * 64 + 32 + x] = TilePixel(x, y);
    return page;
}

// The scene, in room coordinates.
struct Block {
    int32_t x, y;
};
const Block kBlocks[] = {{40, 40}, {430, 100}, {190, 200}};  // the last one crosses view 0's right edge
struct Rect {
    int32_t left, top, right, bottom;  // inclusive
};
constexpr Rect kPainted = {50, 50, 99, 69};  // the painter's Draw event, over the first block
constexpr uint32_t kPaintBgr = 0xC04010;     // draw colour, BGR
constexpr uint32_t kWindowBgr = 0x336699;    // the bars

// Two views of 200 x 240 (room x 0 and 400) in ports of 400 x 600 side by side.
constexpr int32_t kWindowW = 800, kWindowH = 600, kSurfaceW = 400, kSurfaceH = 240;
constexpr int32_t kViewW = 200, kViewH = 240;
constexpr int32_t kViewX[2] = {0, 400};

// Functions (call.i K) and builtin variables (builtin.bK) the code names.
const std::vector<std::string> kFunctions = {"",
                                             "show_debug_message",
                                             "surface_resize",
                                             "draw_set_colour",
                                             "draw_rectangle",
                                             "screen_save",
                                             "window_get_width",
                                             "draw_enable_drawevent"};
const std::vector<std::string> kBuiltins = {"", "application_surface"};

dataimage::GameImageDesc ViewsGame() {
    const std::string painterCreate = CallWith(2, {Builtin(1), Int(kSurfaceW), Int(kSurfaceH)});
    const std::string painterDraw =
        CallWith(3, {Int(kPaintBgr)}) +
        CallWith(4, {Int(kPainted.left), Int(kPainted.top), Int(kPainted.right), Int(kPainted.bottom), Int(0)}) +
        qasm::ShowText("draw");
    const std::string painterGui = CallWith(5, {Text("frame.png")});
    const qasm::SampleGameCode parts = qasm::AssembleGameCode({{"gml_Object_obj_painter_Create_0", painterCreate},
                                                               {"gml_Object_obj_painter_Draw_0", painterDraw},
                                                               {"gml_Object_obj_painter_Draw_64", painterGui}},
                                                              kFunctions, kBuiltins);
    dataimage::GameImageDesc d = qasm::LinkedImage(parts);
    d.header.version = 15;
    d.header.projectName = "ViewsGame";
    d.header.displayName = "Views game";
    d.header.roomOrder = {0};
    d.header.windowWidth = kWindowW;
    d.header.windowHeight = kWindowH;
    d.header.flags = 0x10;  // keep the aspect; no interpolation
    d.options = dataimage::OptionsDesc{};
    d.options->windowColour = static_cast<int32_t>(kWindowBgr);
    d.instanceCount = 0;

    auto refs = std::make_shared<dataimage::TexturePageEntryRefs>();
    dataimage::SpriteDesc sprite;
    sprite.name = "spr_block";
    sprite.width = sprite.height = kSpriteSize;
    sprite.bboxRight = sprite.bboxBottom = kSpriteSize - 1;
    sprite.frameEntries = {0};
    sprite.masks = {std::vector<uint8_t>(kSpriteSize * kSpriteSize, 1)};
    d.customChunks.push_back(dataimage::SpriteChunk({sprite}, refs));
    dataimage::BackgroundDesc background;
    background.name = "bg_check";
    background.entry = 1;
    d.customChunks.push_back(dataimage::BackgroundChunk({background}, refs));
    d.customChunks.push_back(dataimage::TexturePageEntryChunk(
        {Entry(0, 0, kSpriteSize, kSpriteSize), Entry(32, 0, kTileSize, kTileSize)}, refs));
    d.customChunks.push_back(dataimage::TextureChunk({EncodePng(Page())}));

    dataimage::ObjectDesc block;
    block.name = "obj_block";  // no Draw event: drawn by default
    block.sprite = 0;
    dataimage::ObjectDesc painter;
    painter.name = "obj_painter";
    painter.depth = -10;  // over the blocks
    painter.events[0] = {{0, 0}};
    painter.events[8] = {{0, 1}, {64, 2}};
    d.customChunks.push_back(dataimage::ObjectChunk({block, painter}, d.header.version));

    dataimage::RoomDesc room;
    room.name = "rm_views";
    room.width = kWindowW;
    room.height = kWindowH;
    room.speed = 60;
    room.colour = 0x000000;
    room.viewsEnabled = true;
    dataimage::RoomBackgroundDesc tiled;
    tiled.visible = true;
    tiled.index = 0;
    room.backgrounds = {tiled};
    for (int32_t v = 0; v < 2; ++v) {
        dataimage::RoomViewDesc view;
        view.visible = true;
        view.viewX = kViewX[v];
        view.viewWidth = kViewW;
        view.viewHeight = kViewH;
        view.portX = v * kWindowW / 2;
        view.portWidth = kWindowW / 2;
        view.portHeight = kWindowH;
        room.views.push_back(view);
    }
    int32_t id = 100001;
    for (const Block& b : kBlocks) room.instances.push_back({b.x, b.y, 0, id++});
    room.instances.push_back({0, 0, 1, id});
    d.header.lastInstanceId = static_cast<uint32_t>(id);
    d.customChunks.push_back(dataimage::RoomChunk({room}));
    return d;
}

// The room's picture at (x, y): the tiled background, the blocks (sprite origin at
// their top left) and the painter's rectangle over them.
uint32_t RoomPixel(int32_t x, int32_t y) {
    uint32_t colour = TilePixel(x % kTileSize, y % kTileSize);
    for (const Block& b : kBlocks) {
        if (x >= b.x && x < b.x + kSpriteSize && y >= b.y && y < b.y + kSpriteSize)
            colour = SpritePixel(x - b.x, y - b.y);
    }
    if (x >= kPainted.left && x <= kPainted.right && y >= kPainted.top && y <= kPainted.bottom) colour = Bgr(kPaintBgr);
    return colour;
}

// The window: the application surface (each view one to one in its half) doubled
// into 800 x 480 between bars of 60 in the window colour.
Picture ViewsReference() {
    Picture frame{kWindowW, kWindowH, std::vector<uint32_t>(static_cast<size_t>(kWindowW) * kWindowH)};
    const int32_t scale = 2, bar = (kWindowH - kSurfaceH * scale) / 2;
    for (int32_t y = 0; y < kWindowH; ++y) {
        for (int32_t x = 0; x < kWindowW; ++x) {
            uint32_t colour = Bgr(kWindowBgr);
            if (y >= bar && y < kWindowH - bar) {
                const int32_t sx = x / scale, sy = (y - bar) / scale;
                const int32_t view = sx / kViewW;
                colour = RoomPixel(kViewX[view] + sx % kViewW, sy);
            }
            frame.rgba[static_cast<size_t>(y) * kWindowW + x] = colour;
        }
    }
    return frame;
}

// ---- the window-size game ----

dataimage::GameImageDesc WindowSizeGame() {
    const std::string step = "call.i 6(0)\ncall.i 1(1)\npopz.v\n";  // show_debug_message(window_get_width())
    const qasm::SampleGameCode parts =
        qasm::AssembleGameCode({{"gml_Object_obj_probe_Step_0", step}}, kFunctions, kBuiltins);
    dataimage::GameImageDesc d = qasm::LinkedImage(parts);
    d.header.version = 15;
    d.header.projectName = "WindowSizeGame";
    d.header.roomOrder = {0};
    d.header.windowWidth = 640;
    d.header.windowHeight = 480;
    d.header.lastInstanceId = 100001;
    d.options = dataimage::OptionsDesc{};
    d.instanceCount = 0;
    dataimage::ObjectDesc probe;
    probe.name = "obj_probe";
    probe.events[3] = {{0, 0}};
    d.customChunks.push_back(dataimage::ObjectChunk({probe}, d.header.version));
    dataimage::RoomDesc room;
    room.name = "rm_small";
    room.width = 400;
    room.height = 300;
    room.instances = {{0, 0, 0, 100001}};
    d.customChunks.push_back(dataimage::RoomChunk({room}));
    return d;
}

// ---- the draw-events switch ----

// The switch turned off in Create: Step prints every frame, Draw never.
dataimage::GameImageDesc SwitchedOffGame() {
    const std::string create = CallWith(7, {Int(0)});
    const qasm::SampleGameCode parts = qasm::AssembleGameCode({{"gml_Object_obj_quiet_Create_0", create},
                                                               {"gml_Object_obj_quiet_Step_0", qasm::ShowText("step")},
                                                               {"gml_Object_obj_quiet_Draw_0", qasm::ShowText("draw")}},
                                                              kFunctions, kBuiltins);
    dataimage::GameImageDesc d = qasm::LinkedImage(parts);
    d.header.version = 15;
    d.header.projectName = "SwitchedOffGame";
    d.header.roomOrder = {0};
    d.header.lastInstanceId = 100001;
    d.options = dataimage::OptionsDesc{};
    d.instanceCount = 0;
    dataimage::ObjectDesc quiet;
    quiet.name = "obj_quiet";
    quiet.events[0] = {{0, 0}};
    quiet.events[3] = {{0, 1}};
    quiet.events[8] = {{0, 2}};
    d.customChunks.push_back(dataimage::ObjectChunk({quiet}, d.header.version));
    dataimage::RoomDesc room;
    room.name = "rm_quiet";
    room.instances = {{0, 0, 0, 100001}};
    d.customChunks.push_back(dataimage::RoomChunk({room}));
    return d;
}

TEST_F(ProgramTest, TheWindowTakesTheFirstRoomsSizeWithoutViews) {
    const fs::path game = Write("window.win", dataimage::BuildGameImage(WindowSizeGame()));
    const ProgramRun run = Velmor({"-game", game.string(), "-frames", "1", "-virtualclock"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.output, "400\n") << run.out;
}

TEST_F(ProgramTest, WithTheDrawEventsSwitchedOffNoDrawEventRuns) {
    const fs::path game = Write("quiet.win", dataimage::BuildGameImage(SwitchedOffGame()));
    const ProgramRun run = Velmor({"-game", game.string(), "-frames", "3", "-virtualclock"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.output, "step\nstep\nstep\n") << run.out;
}

TEST_F(ProgramTest, TwoViewsIntoASmallApplicationSurfaceAreLetterboxedAndSavedFromDrawGui) {
    const fs::path game = Write("views.win", dataimage::BuildGameImage(ViewsGame()));
    const int frames = 3;
    const ProgramRun run = Velmor({"-game", game.string(), "-frames", std::to_string(frames), "-virtualclock"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The Draw event in every view of every frame.
    EXPECT_EQ(run.output, "draw\ndraw\ndraw\ndraw\ndraw\ndraw\n") << run.out;
    EXPECT_EQ(run.err.find("ERROR"), std::string::npos) << run.err;
    const fs::path saved = FindFile(folder_ / "xdg", "frame.png");
    ASSERT_FALSE(saved.empty()) << "no frame saved";
    Picture frame;
    ASSERT_TRUE(DecodePng(saved, &frame));
    EXPECT_TRUE(SameFrame(frame, ViewsReference()));
}

}  // namespace screen_program_tests
