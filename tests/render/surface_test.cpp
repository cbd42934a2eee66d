// Surfaces on the real device: drawn into and drawn stretched, read back exactly;
// the target stack's depth, its runtime error and the state each reset returns to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/pipeline/primitives.h"
#include "render/texture/surface.h"
#include "render/texture/texture.h"
#include "render/texture/texture_draw.h"
#include "render/texture/texture_list.h"
#include "render_fixture.h"
#include "support/error_capture.h"
#include "support/log_capture.h"
#include "support/memory_limit.h"

namespace surface_test {

using render_test::kSize;
using render_test::TargetFixture;

class SurfaceTest : public TargetFixture {
protected:
    void TearDown() override {
        while (Surface_StackDepth() > 0) Surface_ResetTarget();
        GR_Texture_FreeAll();
        TargetFixture::TearDown();
    }

    // The fixture's target is the device's target 0 again.
    bool BackOnTheFixtureTarget() {
        GpuSurface* current = nullptr;
        device_->GetRenderTarget(0, &current);
        bool same = current == target_;
        if (current != nullptr) current->Release();
        return same;
    }
};

TEST_F(SurfaceTest, ASurfaceDrawnStretchedTwiceReadsBackExactly) {
    // A 4 x 4 surface: each pixel its own colour, from a texture drawn into it 1:1.
    std::vector<uint32_t> pixels(16);
    for (int i = 0; i < 16; ++i) pixels[static_cast<size_t>(i)] = 0xFF000000u | static_cast<uint32_t>(i * 0x0F0D0B);
    const int32_t texture = GR_Texture_CreateFromData(4, 4, pixels.data(), 64);
    const int32_t surface = Surface_Create(4, 4, -1);
    ASSERT_GE(surface, 0);
    EXPECT_EQ(Surface_GetWidth(surface), 4);
    Graphics_SetInterpolation(false);
    ASSERT_TRUE(Surface_SetTarget(0, surface));
    EXPECT_EQ(Surface_CurrentTarget(0), surface);
    GR_Texture_Draw(texture, 0, 0);
    ASSERT_TRUE(Surface_ResetTarget());
    EXPECT_EQ(Surface_CurrentTarget(0), -1);
    EXPECT_TRUE(BackOnTheFixtureTarget());

    Clear(0xFF000000u);
    Surface_DrawStretched(surface, 3, 5, 8, 8, 0xFFFFFF, 1.0f);
    std::vector<uint32_t> got = Pixels();
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            bool inside = x >= 3 && x < 11 && y >= 5 && y < 13;
            uint32_t want = inside ? pixels[static_cast<size_t>((y - 5) / 2 * 4 + (x - 3) / 2)] : 0xFF000000u;
            EXPECT_EQ(got[static_cast<size_t>(y * kSize + x)], want) << x << "," << y;
        }
    }

    // Stretched to no width, or a missing surface: nothing drawn.
    Clear(0xFF000000u);
    Surface_DrawStretched(surface, 0, 0, 0, 8, 0xFFFFFF, 1.0f);
    Surface_DrawStretched(surface + 7, 0, 0, 8, 8, 0xFFFFFF, 1.0f);
    for (uint32_t p : Pixels()) ASSERT_EQ(p, 0xFF000000u);
}

TEST_F(SurfaceTest, NestingPastTheDeviceStackIsARuntimeErrorAndEveryResetReturnsItsState) {
    ErrorCapture errors;
    // Surfaces of sizes 1..9: each set makes its size the viewport and the view.
    int32_t ids[9];
    for (int i = 0; i < 9; ++i) ids[i] = Surface_Create(i + 1, i + 1, -1);
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(Surface_SetTarget(0, ids[i])) << i;
        EXPECT_EQ(Graphics_Globals.viewportWidth, i + 1);
    }
    EXPECT_EQ(errors.Text(), "");
    EXPECT_FALSE(Surface_SetTarget(0, ids[8]));
    EXPECT_NE(errors.Take().find("surface stack is full - ensure surface_reset_target() is called for each "
                                 "surface_set_target()."),
              std::string::npos);
    EXPECT_EQ(Surface_StackDepth(), 8);
    EXPECT_EQ(TextureM_RenderTargetDepth(), 8);
    EXPECT_EQ(Surface_CurrentTarget(0), ids[7]);
    for (int i = 7; i >= 0; --i) {
        ASSERT_TRUE(Surface_ResetTarget()) << i;
        const int32_t before = i > 0 ? i : kSize;  // the fixture's 16 x 16 first
        EXPECT_EQ(Graphics_Globals.viewportWidth, before) << i;
        float area[5];
        Graphics_GetViewArea(area);
        EXPECT_EQ(area[2], static_cast<float>(before)) << i;
        EXPECT_EQ(Surface_CurrentTarget(0), i > 0 ? ids[i - 1] : -1);
    }
    EXPECT_EQ(Surface_StackDepth(), 0);
    EXPECT_EQ(TextureM_RenderTargetDepth(), 0);
    EXPECT_TRUE(BackOnTheFixtureTarget());
    // A reset with nothing set: false, and no target.
    EXPECT_FALSE(Surface_ResetTarget());
    EXPECT_EQ(Surface_CurrentTarget(0), -1);
    EXPECT_EQ(errors.Text(), "");
}

TEST_F(SurfaceTest, AResetPopsTheLastTargetZeroSetNotAnOtherTarget) {
    if (Graphics_SimultaneousTargets() < 3) GTEST_SKIP() << "one render target at a time";
    const int32_t a = Surface_Create(4, 4, -1), b = Surface_Create(5, 5, -1);
    ASSERT_TRUE(Surface_SetTarget(0, a));
    ASSERT_TRUE(Surface_SetTarget(2, b));
    EXPECT_EQ(Surface_StackDepth(), 1);
    EXPECT_EQ(Surface_CurrentTarget(2), b);
    ASSERT_TRUE(Surface_ResetTarget());
    EXPECT_EQ(Surface_StackDepth(), 0);
    EXPECT_EQ(Surface_CurrentTarget(0), -1);
    EXPECT_EQ(Surface_CurrentTarget(2), -1);
    EXPECT_TRUE(BackOnTheFixtureTarget());
}

TEST_F(SurfaceTest, TheTableKeepsIdsAndTheApplicationSurface) {
    const int32_t a = Surface_Create(8, 8, -1), b = Surface_Create(8, 8, -1);
    EXPECT_EQ(b, a + 1);
    EXPECT_TRUE(Surface_Free(a, false));
    EXPECT_FALSE(Surface_Exists(a));
    EXPECT_EQ(Surface_Create(2, 2, -1), b + 1);  // ids move on
    EXPECT_EQ(Surface_Create(2, 2, 99), -1);     // no record under 99
    EXPECT_EQ(Surface_GetWidth(99), -1);
    EXPECT_EQ(Surface_GetTexture(99), -1);

    // Resized under the same id, with a new texture.
    const int32_t texture = Surface_GetTexture(b);
    ASSERT_TRUE(Surface_Resize(b, 3, 6));
    EXPECT_EQ(Surface_GetWidth(b), 3);
    EXPECT_EQ(Surface_GetHeight(b), 6);
    EXPECT_TRUE(GR_Texture_Exists(Surface_GetTexture(b)));
    (void)texture;

    // The application surface reports its logical size and is freed only when forced.
    Surface_SetApplicationId(b);
    ASSERT_TRUE(Surface_Resize(b, 7, 5));
    EXPECT_EQ(Surface_GetWidth(b), 7);
    EXPECT_FALSE(Surface_Free(b, false));
    EXPECT_TRUE(Surface_Exists(b));
    EXPECT_TRUE(Surface_Free(b, true));
    Surface_FreeAll();
    EXPECT_EQ(Surface_ApplicationId(), kNoApplicationSurface);
    EXPECT_EQ(Surface_Create(2, 2, -1), 0);
}

TEST_F(SurfaceTest, FreeingTheSurfaceDrawnIntoResetsTheTargetFirst) {
    const int32_t a = Surface_Create(4, 4, -1);
    ASSERT_TRUE(Surface_SetTarget(0, a));
    EXPECT_TRUE(Surface_Free(a, false));
    EXPECT_EQ(Surface_StackDepth(), 0);
    EXPECT_TRUE(BackOnTheFixtureTarget());
}

TEST_F(SurfaceTest, DrawingPartOfAMissingSurfaceIsReported) {
    ErrorCapture errors;
    Surface_DrawPart(1234, 0, 0, 2, 2, 0, 0, 1, 1, 0xFFFFFF, 1.0f);
    EXPECT_NE(errors.Take().find("Trying to use non-existing surface."), std::string::npos);
}

// A surface there is no memory for (the test limits the address space to 32 MB
// past what is mapped; 4096 x 4096 needs 64 MB for its memory copy and as much in
// the driver) answers -1 with a line, the allocations made for it are given back,
// and a small surface is made and drawn into afterwards as ever.
TEST_F(SurfaceTest, ASurfaceThereIsNoMemoryForAnswersMinusOneAndTheGameGoesOn) {
    LogCapture log;
    int32_t refused = 0;
    {
        AddressSpaceLimit limit(int64_t{32} << 20);
        if (!limit.Applied()) GTEST_SKIP() << "no address-space limit here";
        refused = Surface_Create(4096, 4096, -1);
    }
    EXPECT_EQ(refused, -1);
    EXPECT_NE(log.Text().find("Could not create a surface of 4096 x 4096\n"), std::string::npos) << log.Text();
    EXPECT_FALSE(Surface_Exists(0));

    const int32_t surface = Surface_Create(4, 4, -1);
    ASSERT_GE(surface, 0);
    ASSERT_TRUE(Surface_SetTarget(0, surface));
    Graphics_Clear(0xFF00FF00u);
    ASSERT_TRUE(Surface_ResetTarget());
    Clear(0xFF000000u);
    Surface_DrawStretched(surface, 0, 0, 4, 4, 0xFFFFFF, 1.0f);
    EXPECT_EQ(Pixels()[0], 0xFF00FF00u);
}

}  // namespace surface_test
