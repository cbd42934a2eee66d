// A game that bursts particles, run through the velmor program offscreen: still,
// one-coloured square particles made in a Create event and saved from Draw GUI with
// screen_save, compared pixel by pixel with our square picture blended here.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "data_image_objects.h"
#include "data_image_rooms.h"
#include "data_image_writer.h"
#include "program_fixture.h"
#include "qasm_snippets.h"
#include "sample_game.h"
#include "support/program/frames.h"

namespace particle_program_tests {

namespace fs = std::filesystem;
using program_frames::CallWith;
using program_frames::FindFile;
using program_frames::Int;
using program_test::ProgramRun;
using program_test::ProgramTest;

constexpr int32_t kRoomW = 320, kRoomH = 240;
// Red is the low byte: the room is red 0x10, green 0x20, blue 0x30, the particles red 0xFF, green
// 0xC0, blue 0x40.
constexpr uint32_t kRoomBgr = 0x302010, kParticleBgr = 0x40C0FF;
constexpr int32_t kX = 100, kY = 80;

// The functions the code calls (call.i K).
const std::vector<std::string> kFunctions = {"",
                                             "part_system_create",
                                             "part_type_create",
                                             "part_type_shape",
                                             "part_type_colour1",
                                             "part_particles_create",
                                             "screen_save"};

// The Create code makes one system and one type, then bursts three particles at one point; the
// Draw GUI code saves the frame. The call numbers are positions in kFunctions, so reordering that
// list changes what is called.
dataimage::GameImageDesc BurstGame() {
    // The first system and type of a run are both index 0.
    const std::string create = CallWith(1, {}) + CallWith(2, {}) + CallWith(3, {Int(0), Int(2)}) +
                               CallWith(4, {Int(0), Int(kParticleBgr)}) +
                               CallWith(5, {Int(0), Int(kX), Int(kY), Int(0), Int(3)});
    const std::string gui = CallWith(6, {"push.s \"particles.png\"\nconv.s.v\n"});
    // The order here gives the indices the event table uses: Create is code 0, Draw GUI code 1.
    const qasm::SampleGameCode parts = qasm::AssembleGameCode(
        {{"gml_Object_obj_burst_Create_0", create}, {"gml_Object_obj_burst_Draw_64", gui}}, kFunctions, {""});
    dataimage::GameImageDesc d = qasm::LinkedImage(parts);
    d.header.version = 15;
    d.header.projectName = "BurstGame";
    d.header.roomOrder = {0};
    d.header.flags = 0x10;  // no interpolation
    d.header.lastInstanceId = 100001;
    d.options = dataimage::OptionsDesc{};
    d.instanceCount = 0;
    dataimage::ObjectDesc burst;
    burst.name = "obj_burst";
    burst.events[0] = {{0, 0}};
    burst.events[8] = {{64, 1}};
    d.customChunks.push_back(dataimage::ObjectChunk({burst}, d.header.version));
    dataimage::RoomDesc room;
    room.name = "rm_burst";
    room.width = kRoomW;
    room.height = kRoomH;
    room.colour = kRoomBgr;
    room.instances = {{0, 0, 0, 100001}};
    d.customChunks.push_back(dataimage::RoomChunk({room}));
    return d;
}

// RGBA words, red in the low byte.
uint32_t Rgba(uint32_t bgr) { return (bgr & 0xFF) | (bgr & 0xFF00) | (bgr & 0xFF0000) | 0xFF000000u; }

TEST_F(ProgramTest, BurstParticlesAreTheSquarePictureBlendedOverTheRoom) {
    const fs::path game = Write("burst.win", dataimage::BuildGameImage(BurstGame()));
    const ProgramRun run = Velmor({"-game", game.string(), "-frames", "3", "-virtualclock", "-seed", "7"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("ERROR"), std::string::npos) << run.err;
    // The fixture sets XDG_DATA_HOME to this folder, so the game's save area is searched for under
    // it.
    const fs::path saved = FindFile(folder_ / "xdg", "particles.png");
    ASSERT_FALSE(saved.empty()) << "no frame saved";

    png_image image;
    std::memset(&image, 0, sizeof image);
    // libpng's simplified reader needs a zeroed structure with its version set before the first
    // call; the format is chosen between the two calls.
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, saved.c_str()));
    image.format = PNG_FORMAT_RGBA;
    // RGBA output is four bytes a pixel, red first, so on a little-endian machine each word has
    // red in its low byte, as in Rgba.
    std::vector<uint32_t> got(static_cast<size_t>(image.width) * image.height);
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, got.data(), 0, nullptr));
    // The loop below indexes with kRoomW, so a picture of another size has to stop the test here.
    ASSERT_EQ(static_cast<int32_t>(image.width), kRoomW);
    ASSERT_EQ(static_cast<int32_t>(image.height), kRoomH);

    int wrong = 0;
    std::string first;
    for (int32_t y = 0; y < kRoomH; ++y) {
        for (int32_t x = 0; x < kRoomW; ++x) {
            uint32_t want = Rgba(kRoomBgr);
            // The 64 by 64 picture is centred on the burst: its corner is at 68,48, and its opaque
            // part covers x 70 to 129 and y 50 to 109.
            const int32_t tx = x - (kX - 32), ty = y - (kY - 32);
            if (tx >= 0 && ty >= 0 && tx < 64 && ty < 64) {
                // Our square picture: opaque from texel 2 to 61 both ways, clear around.
                const double a = tx >= 2 && tx <= 61 && ty >= 2 && ty <= 61 ? 1.0 : 0.0;
                // One blend stands for all three stacked particles: alpha is only 0 or 1, so
                // repeating it changes nothing. The opaque part gives 0xFF40C0FF, the clear border
                // the room's 0xFF302010.
                uint32_t mixed = 0xFF000000u;
                for (int c = 0; c < 3; ++c) {
                    const double p = (kParticleBgr >> (8 * c)) & 0xFF, r = (kRoomBgr >> (8 * c)) & 0xFF;
                    mixed |= static_cast<uint32_t>(std::lround(p * a + r * (1 - a))) << (8 * c);
                }
                want = mixed;
            }
            // Alpha is filled in so that both words print alike; only the three colour channels
            // are compared, each allowed to differ by one.
            const uint32_t have = got[static_cast<size_t>(y) * kRoomW + x] | 0xFF000000u;
            bool near = true;
            for (int c = 0; c < 3; ++c)
                near = near && std::abs(static_cast<int>((have >> (8 * c)) & 0xFF) -
                                        static_cast<int>((want >> (8 * c)) & 0xFF)) <= 1;
            // The count rises only for a pixel that is off, and the first one supplies the text,
            // so a bad frame gives one message instead of up to 76800.
            if (!near && wrong++ == 0) {
                char text[96];
                std::snprintf(text, sizeof text, "at %d,%d: %08X, want %08X", x, y, have, want);
                first = text;
            }
        }
    }
    EXPECT_EQ(wrong, 0) << first;
}

}  // namespace particle_program_tests
