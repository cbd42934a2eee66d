// The set-up pose of the hand-made skeleton drawn for real (Mesa, offscreen) with a
// colour and an alpha, against a CPU reference built from the corners and texture
// coordinates worked out by hand and the page's own texels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/console.h"
#include "core/memory_manager.h"
#include "draw/sprite/skeleton.h"
#include "draw/sprite/sprite.h"
#include "draw/sprite/sprite_assets.h"
#include "platform/skeleton/skeleton_kit.h"
#include "render/pipeline/matrices.h"
#include "render/pipeline/render_states.h"
#include "render/pipeline/vertex_batch.h"
#include "render/texture/pixel_transfers.h"
#include "skeleton_fixture.h"
#include "support/render/real_device.h"
#include "support/render/textured_reference.h"

namespace skeleton_render_test {

namespace fx = skeleton_fixture;

constexpr int32_t kWidth = 200, kHeight = 150;

TEST(SkeletonRenderTest, TheSetUpPoseWithAColourAndAlphaMatchesTheCpuReference) {
    TErrStreamConsole console;
    tagIConsole* saved = LogConsole;
    LogConsole = &console;
    ASSERT_TRUE(OpenRealDevice(kWidth, kHeight));
    ASSERT_TRUE(Graphics_BeginFrame());
    Graphics_SetViewport(0, 0, kWidth, kHeight);
    Graphics_SetViewArea(0, 0, kWidth, kHeight, 0);
    Graphics_SetInterpolation(false);
    Sprite_ResetTable();
    {
        fx::GameFolder game;
        game.WriteHero();
        const int32_t index = Sprite_Add("hero.json", 1, true, true, false, false, 0, 0);
        ASSERT_GE(index, 0) << console.Text();

        // Colour BGR 0x80FF40 (red 0x40, green 0xFF, blue 0x80) at alpha 0.5.
        constexpr uint32_t kVertex = 0x7F40FF80u;
        render_ref::Texture page{32, 32, {}};
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) page.texels.push_back(fx::PageTexel(x, y));
        render_ref::Image want(kWidth, kHeight, 0xFF000000u);
        // The torso: the body's frame turned 90 degrees on the screen and scaled 2 along
        // its x; its top-left corner (102, 76) shows the region's top-left texel.
        const double tx[4] = {102, 102, 118, 118}, ty[4] = {76, 44, 44, 76};
        want.Quad(tx, ty, 0.0f, 0.0f, 0.5f, 0.5f, kVertex, page);
        // The cape on the arm, then the flag weighted between body and arm.
        const Vertex24 meshes[6] = {
            {110, 50, 0, kVertex, 0.5f, 0.0f}, {90, 50, 0, kVertex, 1.0f, 0.0f},  {110, 55, 0, kVertex, 0.5f, 0.5f},
            {110, 60, 0, kVertex, 0.5f, 0.0f}, {110, 51, 0, kVertex, 1.0f, 0.0f}, {102, 50, 0, kVertex, 0.5f, 0.5f},
        };
        want.TriangleList(meshes, 3, page);
        want.TriangleList(meshes + 3, 3, page);

        Graphics_ClearScreen(0xFF000000u, 1.0f, 0, 7);
        Sprite_Data(index)->Draw(0, 100, 80, 1, 1, 0, 0x80FF40u, 0.5f);
        Graphics_Flush();
        int32_t w = kWidth, h = kHeight;
        uint32_t* pixels = Graphics_ReadBackBuffer(kWidth, kHeight, 0, 0, &w, &h);
        ASSERT_TRUE(pixels != nullptr && w == kWidth && h == kHeight);
        std::string report;
        EXPECT_EQ(want.Mismatches(pixels, 3, &report), 0) << report;
        MEM_FREE(pixels);
    }
    Sprite_ResetTable();
    Graphics_EndFrame(false);
    Graphics_Shutdown();
    Window_Destroy();
    LogConsole = saved;
}

}  // namespace skeleton_render_test
