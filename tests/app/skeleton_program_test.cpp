// A skeleton sprite from the game data, run through the velmor program offscreen:
// an instance of it is drawn by its default draw at a fixed frame (its Create sets
// image_index 15 and image_speed 0) and its Draw GUI saves the frame, which must
// equal a CPU reference of that pose worked out here by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "data_image_assets.h"
#include "data_image_objects.h"
#include "data_image_rooms.h"
#include "data_image_writer.h"
#include "draw/skeleton/skeleton_fixture.h"
#include "program_fixture.h"
#include "sample_game.h"
#include "support/program/frames.h"
#include "support/render/textured_reference.h"

namespace skeleton_program_tests {

namespace fs = std::filesystem;
namespace fx = skeleton_fixture;
using program_test::ProgramRun;
using program_test::ProgramTest;
using namespace program_frames;

constexpr int32_t kW = 200, kH = 150;

class SkeletonProgramTest : public ProgramTest {};

TEST_F(SkeletonProgramTest, AnInstanceOfASkeletonSpriteDrawsItsPoseAtTheFrame) {
    // Builtin variables b1 image_index, b2 image_speed; function 1 screen_save.
    const std::string create = "push.i 15\npop.v.i self.b1\npush.i 0\npop.v.i self.b2\n";
    const std::string save = CallWith(1, {Text("frame.png")});
    dataimage::GameImageDesc d = qasm::LinkedImage(
        qasm::AssembleGameCode({{"gml_Object_obj_hero_Draw_64", save}, {"gml_Object_obj_hero_Create_0", create}},
                               {"", "screen_save"}, {"", "image_index", "image_speed"}));
    d.header.version = 15;
    d.header.projectName = "SkeletonGame";
    d.header.roomOrder = {0};
    d.header.windowWidth = kW;
    d.header.windowHeight = kH;
    d.header.lastInstanceId = 100001;
    d.options = dataimage::OptionsDesc{};
    d.instanceCount = 0;

    dataimage::SpriteDesc hero;
    hero.name = "spr_hero";
    hero.width = hero.height = 64;
    hero.bboxRight = hero.bboxBottom = 63;
    hero.extendedKind = 2;
    hero.extendedData = dataimage::SkeletonSpriteData(fx::Json(), fx::Atlas(), fx::PagePng(), 32, 32);
    d.customChunks.push_back(dataimage::SpriteChunk({hero}));

    dataimage::ObjectDesc object;
    object.name = "obj_hero";
    object.sprite = 0;
    object.events[0] = {{0, 1}};   // Create
    object.events[8] = {{64, 0}};  // Draw GUI only: the Draw event is the default draw
    d.customChunks.push_back(dataimage::ObjectChunk({object}, d.header.version));
    dataimage::RoomDesc room;
    room.name = "rm_hero";
    room.width = kW;
    room.height = kH;
    room.speed = 30;
    room.colour = 0;
    room.instances = {{100, 80, 0, 100001}};
    d.customChunks.push_back(dataimage::RoomChunk({room}));

    const fs::path image = Write("hero.win", dataimage::BuildGameImage(d));
    const ProgramRun run = Velmor({"-game", image.string(), "-frames", "2", "-virtualclock"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("ERROR"), std::string::npos) << run.err;
    const fs::path saved = FindFile(folder_ / "xdg", "frame.png");
    ASSERT_FALSE(saved.empty()) << "no frame saved\n" << run.out << run.err;
    Picture picture;
    ASSERT_TRUE(DecodePng(saved, &picture));
    ASSERT_EQ(picture.width, kW);
    ASSERT_EQ(picture.height, kH);
    std::vector<uint32_t> got;
    for (uint32_t rgba : picture.rgba) got.push_back(RgbaToArgb(rgba) | 0xFF000000u);

    // Frame 15 of the 30 a loop of "wave" (1 s at room speed 30) is 0.5 s in: the arm
    // has turned 45 of its 90 degrees, to 135 on the body's 90, world 225 degrees with
    // the world scales 2 (x) and 0.5 (y) it takes from the body and its own. On the
    // screen (y down) its x axis is 2 (cos 225, -sin 225) = (-1.4142, 1.4142) per unit and
    // its y axis 0.5 (-sin 225, -cos 225) = (0.3536, 0.3536), from (110, 50).
    const double r = std::sqrt(2.0);
    const auto arm = [&](double x, double y, float u, float v) {
        return Vertex24{static_cast<float>(110 - x * r + y * r / 4),
                        static_cast<float>(50 + x * r + y * r / 4),
                        0,
                        0xFFFFFFFFu,
                        u,
                        v};
    };
    render_ref::Texture page{32, 32, {}};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) page.texels.push_back(fx::PageTexel(x, y));
    render_ref::Image want(kW, kH, 0xFF000000u);
    // The torso on the body (not animated), as in the set-up pose.
    const double tx[4] = {102, 102, 118, 118}, ty[4] = {76, 44, 44, 76};
    want.Quad(tx, ty, 0.0f, 0.0f, 0.5f, 0.5f, 0xFFFFFFFFu, page);
    // The cape on the arm; the flag from the body's origin (110, 60), half body (4, 0)
    // and half arm origin (110, 51), and arm (4, 0).
    const Vertex24 meshes[6] = {
        arm(0, 0, 0.5f, 0.0f),
        arm(10, 0, 1.0f, 0.0f),
        arm(0, 10, 0.5f, 0.5f),
        {110, 60, 0, 0xFFFFFFFFu, 0.5f, 0.0f},
        {110, 51, 0, 0xFFFFFFFFu, 1.0f, 0.0f},
        arm(4, 0, 0.5f, 0.5f),
    };
    want.TriangleList(meshes, 3, page);
    want.TriangleList(meshes + 3, 3, page);
    std::string report;
    EXPECT_EQ(want.Mismatches(got.data(), 3, &report), 0) << report;
}

}  // namespace skeleton_program_tests
