// Vector sprites drawn for real (Mesa, offscreen): clip layers mask exactly the
// objects they cover, on the screen and on a surface, and leave the stencil as
// they found it (a second draw, with no stencil clear between, masks the same);
// tiled drawing covers the region whatever the tile flags say.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/memory_manager.h"
#include "draw/sprite/sprite.h"
#include "draw/sprite/sprite_vector.h"
#include "render/pipeline/matrices.h"
#include "render/pipeline/render_states.h"
#include "render/pipeline/vertex_batch.h"
#include "render/texture/pixel_transfers.h"
#include "render/texture/surface.h"
#include "support/render/real_device.h"
#include "vector_block_writer.h"

namespace vb = vectorblock;

namespace vector_sprite_render_test {

constexpr int32_t kWidth = 200, kHeight = 150;

struct Rect {
    float x0, y0, x1, y1;
    bool Inside(double x, double y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
    // Within a pixel of an edge: the rasteriser's choice there is not tested.
    bool Near(double x, double y) const {
        const bool nearX = std::abs(x - x0) < 1.0 || std::abs(x - x1) < 1.0;
        const bool nearY = std::abs(y - y0) < 1.0 || std::abs(y - y1) < 1.0;
        return (nearX && y > y0 - 1 && y < y1 + 1) || (nearY && x > x0 - 1 && x < x1 + 1);
    }
};

class VectorRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = LogConsole;
        LogConsole = &console_;
        ASSERT_TRUE(OpenRealDevice(kWidth, kHeight));
        ASSERT_TRUE(Graphics_BeginFrame());
        Graphics_SetViewport(0, 0, kWidth, kHeight);
        Graphics_SetViewArea(0, 0, kWidth, kHeight, 0);
        Sprite_ResetTable();
    }
    void TearDown() override {
        Sprite_ResetTable();
        Graphics_SetVectorAntialias(false);
        Graphics_EndFrame(false);
        Graphics_Shutdown();
        Window_Destroy();
        LogConsole = saved_;
    }

    CSprite* Load(const vb::Block& b) {
        const std::vector<uint8_t> bytes = vb::Write(b);
        CSprite* s = Sprite_Data(Sprite_AddEmpty());
        if (!s->LoadVector(bytes.data(), bytes.size(), 0, 0)) return nullptr;
        s->kind = SPRITE_KIND_VECTOR;
        return s;
    }

    // Every pixel of the current target against want(x, y) (ARGB, or 0 to skip).
    void Compare(int32_t w, int32_t h, const std::function<uint32_t(int, int)>& want) {
        Graphics_Flush();
        int32_t rw = w, rh = h;
        uint32_t* pixels = Graphics_ReadBackBuffer(w, h, 0, 0, &rw, &rh);
        ASSERT_TRUE(pixels != nullptr && rw == w && rh == h);
        int bad = 0;
        std::string report;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const uint32_t expected = want(x, y);
                if (expected == 0) continue;
                const uint32_t got = pixels[y * w + x] | 0xFF000000u;
                bool near = true;
                for (int k = 0; k < 24; k += 8) {
                    near = near && std::abs(static_cast<int>((got >> k) & 0xFF) -
                                            static_cast<int>((expected >> k) & 0xFF)) <= 3;
                }
                if (!near && ++bad <= 8) {
                    char line[96];
                    std::snprintf(line, sizeof line, "(%d, %d): got %08X want %08X\n", x, y, got, expected);
                    report += line;
                }
            }
        }
        EXPECT_EQ(bad, 0) << report;
        MEM_FREE(pixels);
    }

    TErrStreamConsole console_;
    tagIConsole* saved_ = nullptr;
};

// A clip layer (depth 1, clip depth 3) over red (depth 2) and green (depth 3, still
// clipped) rectangles, then a blue one of depth 4 that escapes it. Drawn at (px, py).
const Rect kClip{20, 20, 60, 60}, kRed{0, 0, 100, 100}, kGreen{40, 40, 80, 80}, kBlue{70, 10, 90, 30};

vb::Block ClipBlock() {
    vb::Block b;
    const vb::Rgba white{255, 255, 255, 255}, red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};
    b.shapes = {vb::SolidRectangle(white, kClip.x0, kClip.y0, kClip.x1, kClip.y1),
                vb::SolidRectangle(red, kRed.x0, kRed.y0, kRed.x1, kRed.y1),
                vb::SolidRectangle(green, kGreen.x0, kGreen.y0, kGreen.x1, kGreen.y1),
                vb::SolidRectangle(blue, kBlue.x0, kBlue.y0, kBlue.x1, kBlue.y1)};
    b.bounds[1] = 100 * 20;
    b.bounds[3] = 100 * 20;
    vb::Frame f;
    vb::Object clip;
    clip.shape = 0;
    clip.depth = 1;
    clip.clipDepth = 3;
    vb::Object o1, o2, o3;
    o1.shape = 1, o1.depth = 2;
    o2.shape = 2, o2.depth = 3;
    o3.shape = 3, o3.depth = 4;
    f.objects = {clip, o1, o2, o3};
    b.frames = {f};
    return b;
}

// What the clip frame drawn at (px, py) shows at pixel (x, y): 0 on an edge.
uint32_t ClipReference(int x, int y, float px, float py) {
    const double sx = x + 0.5 - px, sy = y + 0.5 - py;
    for (const Rect* r : {&kClip, &kRed, &kGreen, &kBlue}) {
        if (r->Near(sx, sy)) return 0;
    }
    // Full channels arrive as 254 at alpha 254 over black: 253.
    if (kBlue.Inside(sx, sy)) return 0xFF0000FDu;
    if (kClip.Inside(sx, sy) && kGreen.Inside(sx, sy)) return 0xFF00FD00u;
    if (kClip.Inside(sx, sy) && kRed.Inside(sx, sy)) return 0xFFFD0000u;
    return 0xFF000000u;
}

TEST_F(VectorRenderTest, AClipLayerMasksTheObjectsUpToItsDepthOnTheScreenAndOnASurface) {
    CSprite* s = Load(ClipBlock());
    ASSERT_NE(s, nullptr);
    for (bool antialias : {false, true}) {
        SCOPED_TRACE(antialias);
        Graphics_SetVectorAntialias(antialias);
        Graphics_ClearScreen(0xFF000000u, 1.0f, 0, 7);
        s->DrawVectorFrame(0, 0, 0, 30, 20, 1, 1, 0, 0xFFFFFF, 1.0f);
        Compare(kWidth, kHeight, [](int x, int y) { return ClipReference(x, y, 30, 20); });
        // Drawn again elsewhere: a stencil left behind would show here.
        Graphics_ClearScreen(0xFF000000u, 1.0f, 0, 1);
        s->DrawVectorFrame(0, 0, 0, 60, 40, 1, 1, 0, 0xFFFFFF, 1.0f);
        Compare(kWidth, kHeight, [](int x, int y) { return ClipReference(x, y, 60, 40); });
    }

    const int32_t surface = Surface_Create(160, 120, -1);
    ASSERT_TRUE(Surface_Exists(surface));
    ASSERT_TRUE(Surface_SetTarget(0, surface));
    Graphics_ClearScreen(0xFF000000u, 1.0f, 0, 7);
    s->DrawVectorFrame(0, 0, 0, 10, 5, 1, 1, 0, 0xFFFFFF, 1.0f);
    Compare(160, 120, [](int x, int y) { return ClipReference(x, y, 10, 5); });
    // Drawn again elsewhere: a stencil count left behind would show.
    Graphics_ClearScreen(0xFF000000u, 1.0f, 0, 1);
    s->DrawVectorFrame(0, 0, 0, 40, 30, 1, 1, 0, 0xFFFFFF, 1.0f);
    Compare(160, 120, [](int x, int y) { return ClipReference(x, y, 40, 30); });
    Surface_ResetTarget();
    Surface_Free(surface, true);
}

TEST_F(VectorRenderTest, TiledWithBothFlagsOffStillCoversTheRegion) {
    vb::Block b;
    b.shapes = {vb::SolidRectangle(vb::Rgba{255, 255, 255, 255}, 0, 0, 20, 10)};
    b.bounds[1] = 20 * 20;
    b.bounds[3] = 10 * 20;
    vb::Frame f;
    f.objects = {vb::Object{}};
    b.frames = {f};
    CSprite* s = Load(b);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->width, 20);
    ASSERT_EQ(s->height, 10);
    Graphics_ClearScreen(0xFF000000u, 1.0f, 0, 7);
    s->DrawVectorTiled(0, 7, 3, 1, 1, false, false, 0, 0, kWidth, kHeight, 0xFFFFFF, 1.0f);
    Compare(kWidth, kHeight, [](int, int) { return 0xFFFDFDFDu; });
}

}  // namespace vector_sprite_render_test
