// The default draw of an instance without a Draw event, read from the vertices logged
// at the batch's reservations on the recording device: which path it takes, the
// alpha it draws with and the frame it picks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/memory_manager.h"
#include "draw/sprite/sprite.h"
#include "platform/gpu/gpu.h"
#include "platform/window/window.h"
#include "render/device/graphics_device.h"
#include "render/pipeline/matrices.h"
#include "render/pipeline/primitives.h"
#include "render/texture/texture_list.h"
#include "render/window/graphics_window.h"
#include "runner/world/instance/instance.h"
#include "runner/world/instance/instance_draw.h"
#include "support/render/vertex_log.h"

namespace {

// Every test starts from a fresh headless window, a recording device with an open frame and a
// single four-frame sprite; Draw then returns just the vertices of one default draw, so the tests
// can change the instance between calls and compare.
class InstanceDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both backends are chosen before the window and device exist, since creation uses
        // whichever is selected.
        PlatformWindow_SetBackend(WindowBackend::Headless);
        Gpu_SetBackend(GpuBackend::Recording);
        Window_Create(400, 300, 0);
        ASSERT_TRUE(GR_D3D_Init(400, 300, 0));
        ASSERT_TRUE(Graphics_BeginFrame());
        Graphics_SetViewArea(0, 0, 400, 300, 0);
        Sprite_ResetTable();
        const int32_t page = GR_Texture_Create(256, 256, false);
        // Four 16 x 16 frames side by side at the page's top, origin (8, 8).
        sprite_ = Sprite_AddEmpty();
        CSprite* s = Sprite_Data(sprite_);
        s->width = s->height = 16;
        s->xOrigin = s->yOrigin = 8;
        s->frameCount = 4;
        s->ComputeBoundingRadius();
        s->frameEntries = static_cast<const uint8_t**>(MEM_ALLOC_CLEAR(4 * sizeof(uint8_t*)));
        for (int i = 0; i < 4; ++i) {
            // Each record is eleven 16-bit values stored low byte first, 22 bytes in all. Only the
            // first value differs between frames: frame 3 starts at 48, stored as bytes 48, 0.
            const int fields[11] = {16 * i, 0, 16, 16, 0, 0, 16, 16, 16, 16, page};
            for (int k = 0; k < 11; ++k) {
                records_[i][2 * k] = static_cast<uint8_t>(fields[k] & 0xFF);
                records_[i][2 * k + 1] = static_cast<uint8_t>(fields[k] >> 8);
            }
            // The sprite points into the fixture's own array, so the records must outlive its
            // entry in the table; TearDown resets the table while they still exist.
            s->frameEntries[i] = records_[i];
        }
        instance_ = new CInstance(100.0f, 80.0f, 100001, -1, false);
        instance_->spriteIndex = sprite_;
    }
    void TearDown() override {
        delete instance_;
        Sprite_ResetTable();
        // The draw alpha is global and a test may leave it at 0.5, which would carry over into the
        // next one.
        Graphics_SetAlpha(1.0f);
        Graphics_EndFrame(false);
        Graphics_Shutdown();
        Window_Destroy();
        PlatformWindow_SetBackend(WindowBackend::Sdl);
        Gpu_SetBackend(GpuBackend::OpenGL);
    }
    std::vector<Vertex24> Draw() {
        // The log is opened before the draw so that it catches this draw's vertices.
        VertexLog log;
        Instance_DrawDefault(instance_);
        EXPECT_EQ(Sprite_DrawingInstance(), nullptr);
        return log.TakeVertices24();
    }

    uint8_t records_[4][22] = {};
    int32_t sprite_ = -1;
    CInstance* instance_ = nullptr;
};

TEST_F(InstanceDrawTest, APlainInstanceDrawsWhiteAtTheDrawAlphaAndAnyOtherWithItsOwn) {
    Graphics_SetAlpha(0.5f);
    std::vector<Vertex24> v = Draw();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0].colour, 0x7FFFFFFFu);  // 0.5 x 255 truncated
    // The position less the origin: 100 - 8 = 92 and 80 - 8 = 72.
    EXPECT_TRUE(v[0].x == 92 && v[0].y == 72);

    // Even this tiny scale leaves the plain path, so the instance's own alpha applies: 0xFF, not
    // 0x7F.
    instance_->imageXScale = 1.0001f;
    v = Draw();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0].colour >> 24, 0xFFu);

    // With the scale back at 1, the blend colour alone keeps the draw off the plain path.
    instance_->imageXScale = 1.0f;
    instance_->imageBlend = 0x0000FF;  // red, BGR
    instance_->imageAlpha = 1.0f;
    v = Draw();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0].colour, 0xFFFF0000u);
}

TEST_F(InstanceDrawTest, TheFrameIsFlooredOnThePlainPathAndTakenTowardZeroOtherwise) {
    struct Case {
        float index, xscale;
        // The expected frame after wrapping into 0..3, or -1 where only the vertex count is
        // checked. Index -0.5 floors to -1, hence frame 3, but truncates to 0; 5.7 gives 5, hence
        // frame 1.
        int frame;
    } const cases[] = {
        {-0.5f, 1, 3}, {-0.5f, 2, 0}, {5.7f, 1, 1}, {-1.5f, 2, 3}, {1e30f, 1, -1}, {NAN, 1, 0}, {NAN, 2, 0},
    };
    for (const Case& c : cases) {
        instance_->imageIndex = c.index;
        instance_->imageXScale = c.xscale;
        const std::vector<Vertex24> v = Draw();
        ASSERT_EQ(v.size(), 6u) << c.index;
        if (c.frame >= 0) {
            EXPECT_EQ(v[0].u, static_cast<float>(16 * c.frame) / 256.0f) << c.index << " x" << c.xscale;
        }
    }
    // The scale is still 2 from the last case, so this takes the path that isn't plain.
    instance_->spriteIndex = 99;  // no such sprite
    EXPECT_TRUE(Draw().empty());
}

}  // namespace
