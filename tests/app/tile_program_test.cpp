// Room tiles through the velmor program offscreen: a Create event adds tiles with
// tile_add (whole and part of a background) at two depths and shifts one depth's
// tiles with tile_layer_shift; Draw GUI saves the frame with screen_save, which is
// compared pixel by pixel with the picture worked out here from the tiles' places.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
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

namespace tile_program_tests {

namespace fs = std::filesystem;
using program_frames::CallWith;
using program_frames::DecodePng;
using program_frames::EncodePng;
using program_frames::FindFile;
using program_frames::Int;
using program_frames::Picture;
using program_frames::Rgb;
using program_frames::SameFrame;
using program_frames::Text;
using program_test::ProgramRun;
using program_test::ProgramTest;

// The background: 16 x 16, every texel its own colour, at (0, 0) of the page.
constexpr int32_t kTileSize = 16;
uint32_t TilePixel(int32_t x, int32_t y) {
    return Rgb(static_cast<uint32_t>(x * 15), static_cast<uint32_t>(y * 15), static_cast<uint32_t>(60 + (x ^ y) * 9));
}

constexpr int32_t kRoomW = 160, kRoomH = 120;

// The tiles as added: background part (left, top, width, height), place, depth.
struct TileAdd {
    int32_t left, top, width, height, x, y, depth;
};
const TileAdd kTiles[] = {
    {0, 0, 16, 16, 8, 8, 100},
    {4, 2, 10, 12, 60, 8, 100},
    {8, 0, 8, 16, 8, 60, 200},
    {0, 0, 16, 16, 120, 90, 300},
};
constexpr int32_t kShiftDepth = 100, kShiftX = 5, kShiftY = 3;

const std::vector<std::string> kFunctions = {"", "tile_add", "tile_layer_shift", "screen_save"};
const std::vector<std::string> kBuiltins = {""};

dataimage::GameImageDesc TilesGame() {
    std::string create;
    for (const TileAdd& t : kTiles)
        create += CallWith(
            1, {Int(0), Int(t.left), Int(t.top), Int(t.width), Int(t.height), Int(t.x), Int(t.y), Int(t.depth)});
    create += CallWith(2, {Int(kShiftDepth), Int(kShiftX), Int(kShiftY)});
    const std::string gui = CallWith(3, {Text("frame.png")});
    const qasm::SampleGameCode parts = qasm::AssembleGameCode(
        {{"gml_Object_obj_tiler_Create_0", create}, {"gml_Object_obj_tiler_Draw_64", gui}}, kFunctions, kBuiltins);
    dataimage::GameImageDesc d = qasm::LinkedImage(parts);
    d.header.version = 15;
    d.header.projectName = "TilesGame";
    d.header.roomOrder = {0};
    d.header.windowWidth = kRoomW;
    d.header.windowHeight = kRoomH;
    d.header.lastInstanceId = 100001;
    d.header.flags = 0x10;  // no interpolation
    d.options = dataimage::OptionsDesc{};
    d.instanceCount = 0;

    Picture page{32, 32, std::vector<uint32_t>(32 * 32, 0)};
    for (int32_t y = 0; y < kTileSize; ++y)
        for (int32_t x = 0; x < kTileSize; ++x) page.rgba[static_cast<size_t>(y) * 32 + x] = TilePixel(x, y);
    auto refs = std::make_shared<dataimage::TexturePageEntryRefs>();
    dataimage::BackgroundDesc background;
    background.name = "bg_tiles";
    background.entry = 0;
    d.customChunks.push_back(dataimage::BackgroundChunk({background}, refs));
    dataimage::TexturePageEntryDesc entry;
    const int16_t fields[10] = {0, 0, kTileSize, kTileSize, 0, 0, kTileSize, kTileSize, kTileSize, kTileSize};
    std::memcpy(entry.fields, fields, sizeof fields);
    d.customChunks.push_back(dataimage::TexturePageEntryChunk({entry}, refs));
    d.customChunks.push_back(dataimage::TextureChunk({EncodePng(page)}));

    dataimage::ObjectDesc tiler;
    tiler.name = "obj_tiler";
    tiler.events[0] = {{0, 0}};
    tiler.events[8] = {{64, 1}};
    d.customChunks.push_back(dataimage::ObjectChunk({tiler}, d.header.version));

    dataimage::RoomDesc room;
    room.name = "rm_tiles";
    room.width = kRoomW;
    room.height = kRoomH;
    room.colour = 0x000000;
    room.instances = {{0, 0, 0, 100001}};
    d.customChunks.push_back(dataimage::RoomChunk({room}));
    return d;
}

// The room colour, with each tile's part of the background at its place (the
// shifted depth moved); no two tiles overlap.
Picture Reference() {
    Picture frame{kRoomW, kRoomH, std::vector<uint32_t>(static_cast<size_t>(kRoomW) * kRoomH, Rgb(0, 0, 0))};
    for (const TileAdd& t : kTiles) {
        const int32_t x0 = t.x + (t.depth == kShiftDepth ? kShiftX : 0);
        const int32_t y0 = t.y + (t.depth == kShiftDepth ? kShiftY : 0);
        for (int32_t y = 0; y < t.height; ++y)
            for (int32_t x = 0; x < t.width; ++x)
                if (x0 + x < kRoomW && y0 + y < kRoomH)
                    frame.rgba[static_cast<size_t>(y0 + y) * kRoomW + x0 + x] = TilePixel(t.left + x, t.top + y);
    }
    return frame;
}

TEST_F(ProgramTest, TilesAddedAndShiftedInCreateAreDrawnWhereTheyWereMoved) {
    const fs::path game = Write("tiles.win", dataimage::BuildGameImage(TilesGame()));
    const ProgramRun run = Velmor({"-game", game.string(), "-frames", "2", "-virtualclock"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("ERROR"), std::string::npos) << run.err;
    const fs::path saved = FindFile(folder_ / "xdg", "frame.png");
    ASSERT_FALSE(saved.empty()) << "no frame saved";
    Picture frame;
    ASSERT_TRUE(DecodePng(saved, &frame));
    EXPECT_TRUE(SameFrame(frame, Reference()));
}

}  // namespace tile_program_tests
