// Pixels between memory and the device on the real device: the drawn 800 x 480
// frame read back, textures and surfaces written and read, copies between textures.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "core/memory_manager.h"
#include "draw/buffer_access/surface_pixels.h"
#include "render/texture/pixel_transfers.h"
#include "render/texture/surface.h"
#include "render/texture/texture.h"
#include "render/texture/texture_list.h"
#include "render_fixture.h"
#include "support/render/real_device.h"

namespace pixel_transfer_test {

using render_test::TargetFixture;

// A frame of 800 x 480 on the window's back buffer.
class FrameReadBackTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = LogConsole;
        LogConsole = &log_;
        ASSERT_TRUE(OpenRealDevice(kWidth, kHeight));
        ASSERT_TRUE(Graphics_BeginFrame());
    }
    void TearDown() override {
        Graphics_EndFrame(false);
        Graphics_Shutdown();
        Window_Destroy();
        LogConsole = saved_;
    }
    static constexpr int kWidth = 800, kHeight = 480;
    TErrStreamConsole log_;
    tagIConsole* saved_ = nullptr;
};

TEST_F(FrameReadBackTest, TheDrawnFrameReadsBackAsDrawn) {
    int32_t bw = 0, bh = 0;
    Graphics_GetBackBufferSize(&bw, &bh);
    ASSERT_EQ(bw, kWidth);
    ASSERT_EQ(bh, kHeight);
    Graphics_ClearScreen(0xFF000000u, 1.0f, 0, 7);
    // Rectangles in three colours; a filled rectangle (x1, y1, x2, y2) covers pixels x1..x2, y1..y2.
    struct Box {
        int x1, y1, x2, y2;
        uint32_t bgr, argb;
    } const boxes[] = {{10, 20, 409, 99, 0x0000FF, 0xFFFF0000u},
                       {300, 50, 799, 300, 0x00FF00, 0xFF00FF00u},
                       {0, 400, 123, 479, 0xFF0000, 0xFF0000FFu}};
    for (const Box& b : boxes) {
        Graphics_SetColour(b.bgr);
        Graphics_DrawRectangle(static_cast<float>(b.x1), static_cast<float>(b.y1), static_cast<float>(b.x2),
                               static_cast<float>(b.y2), false);
    }
    int32_t w = kWidth, h = kHeight;
    uint32_t* pixels = Graphics_ReadBackBuffer(kWidth, kHeight, 0, 0, &w, &h);
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(w, kWidth);
    ASSERT_EQ(h, kHeight);
    int bad = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            uint32_t want = 0xFF000000u;
            for (const Box& b : boxes)
                if (x >= b.x1 && x <= b.x2 && y >= b.y1 && y <= b.y2) want = b.argb;
            if (pixels[y * kWidth + x] != want && ++bad <= 5) ADD_FAILURE() << x << "," << y;
        }
    }
    MEM_FREE(pixels);
    // A region reaching past the frame is cut to it.
    w = 100;
    h = 100;
    pixels = Graphics_ReadBackBuffer(kWidth, kHeight, 750, 430, &w, &h);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 50);
    EXPECT_EQ(h, 50);
    EXPECT_EQ(pixels[0], 0xFF000000u);  // (750, 430)
    MEM_FREE(pixels);
}

// Drawing after the viewport is set lands inside it: a rectangle over the whole
// frame fills exactly the viewport's pixels; a rectangle the device cannot take
// leaves the viewport as it was.
TEST_F(FrameReadBackTest, DrawingLandsInTheDeviceViewport) {
    Graphics_ClearScreen(0xFF000000u, 1.0f, 0, 7);
    const int vx = 100, vy = 60, vw = 200, vh = 120;
    // The rectangle is batched under the whole-frame viewport; setting the viewport
    // draws nothing, so it lands in the new one.
    Graphics_SetDeviceViewport(0, 0, kWidth, kHeight);
    Graphics_SetColour(0x0000FF);
    Graphics_DrawRectangle(0, 0, kWidth - 1, kHeight - 1, false);
    Graphics_SetDeviceViewport(vx, vy, vw, vh);
    for (const std::array<int, 4>& r :
         {std::array{-1, 0, 10, 10}, std::array{0, -1, 10, 10}, std::array{0, 0, 0, 10}, std::array{0, 0, 10, -5}})
        Graphics_SetDeviceViewport(r[0], r[1], r[2], r[3]);
    GpuViewport v;
    ASSERT_EQ(Graphics_Device()->GetViewport(&v), GpuResult::Ok);
    EXPECT_EQ(v.x, uint32_t(vx));
    EXPECT_EQ(v.y, uint32_t(vy));
    EXPECT_EQ(v.width, uint32_t(vw));
    EXPECT_EQ(v.height, uint32_t(vh));
    EXPECT_EQ(v.minZ, 0.0f);
    EXPECT_EQ(v.maxZ, 1.0f);
    int32_t w = kWidth, h = kHeight;
    uint32_t* pixels = Graphics_ReadBackBuffer(kWidth, kHeight, 0, 0, &w, &h);
    ASSERT_NE(pixels, nullptr);
    int bad = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const bool inside = x >= vx && x < vx + vw && y >= vy && y < vy + vh;
            const uint32_t want = inside ? 0xFFFF0000u : 0xFF000000u;
            if (pixels[y * kWidth + x] != want && ++bad <= 5) ADD_FAILURE() << x << "," << y;
        }
    }
    MEM_FREE(pixels);
}

TEST(DeviceViewport, WithoutADeviceNothingHappens) {
    ASSERT_EQ(Graphics_Device(), nullptr);
    Graphics_SetDeviceViewport(0, 0, 10, 10);
    EXPECT_EQ(Graphics_Device(), nullptr);
}

class TransferTest : public TargetFixture {
protected:
    void TearDown() override {
        GR_Texture_FreeAll();
        TargetFixture::TearDown();
    }
};

TEST_F(TransferTest, TexturesAndSurfacesAreWrittenAndReadBack) {
    const uint32_t block[6] = {0xFF102030u, 0xFF405060u, 0x80708090u, 0xFFA0B0C0u, 0x01D0E0F0u, 0xFF000001u};
    // A plain texture and a surface (a render target), each 4 x 4.
    CTextureM* plain = GR_Texture_Get(GR_Texture_Create(4, 4, false));
    const int32_t surface = Surface_Create(4, 4, -1);
    CTextureM* target = GR_Texture_Get(Surface_GetTexture(surface));
    for (CTextureM* texture : {plain, target}) {
        ASSERT_NE(texture, nullptr);
        Graphics_WriteTexture(block, texture, 1, 2, 3, 2);
        // Read with a region reaching past the texture: the outer part is zero.
        uint32_t* got = Graphics_ReadTexture(texture, 1, 2, 4, 3);
        ASSERT_NE(got, nullptr);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 4; ++x) {
                uint32_t want = (y < 2 && x < 3) ? block[y * 3 + x] : 0u;
                EXPECT_EQ(got[y * 4 + x], want) << texture->renderTarget << " " << x << "," << y;
            }
        }
        MEM_FREE(got);
        EXPECT_EQ(Graphics_ReadTexture(texture, 4, 0, 2, 2), nullptr);  // nothing inside
    }
    // The buffer builtins' whole-surface access.
    std::vector<uint32_t> all(16, 0x12345678u), back(16);
    ASSERT_TRUE(Surface_WritePixels(surface, all.data()));
    ASSERT_TRUE(Surface_ReadPixels(surface, back.data()));
    EXPECT_EQ(back, all);
    EXPECT_FALSE(Surface_ReadPixels(surface + 1, back.data()));
}

TEST_F(TransferTest, ACopyStartingLeftOfTheSourceIsCut) {
    const int32_t from = Surface_Create(8, 8, -1), to = Surface_Create(8, 8, -1);
    CTextureM* source = GR_Texture_Get(Surface_GetTexture(from));
    CTextureM* dest = GR_Texture_Get(Surface_GetTexture(to));
    std::vector<uint32_t> pixels(64);
    for (int i = 0; i < 64; ++i) pixels[static_cast<size_t>(i)] = 0xFF000000u | static_cast<uint32_t>(i);
    Graphics_WriteTexture(pixels.data(), source, 0, 0, 8, 8);
    std::vector<uint32_t> zero(64, 0);
    Graphics_WriteTexture(zero.data(), dest, 0, 0, 8, 8);
    // sx = -3: width - 3 columns land at dx + 3.
    ASSERT_TRUE(Graphics_CopyTexture(dest, 1, 0, source, -3, 0, 6, 1));
    uint32_t* got = Graphics_ReadTexture(dest, 0, 0, 8, 1);
    ASSERT_NE(got, nullptr);
    const uint32_t want[8] = {0, 0, 0, 0, 0xFF000000u, 0xFF000001u, 0xFF000002u, 0};
    for (int x = 0; x < 8; ++x) EXPECT_EQ(got[x], want[x]) << x;
    MEM_FREE(got);
}

}  // namespace pixel_transfer_test
