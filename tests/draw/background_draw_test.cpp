// Game-data backgrounds drawn for real (Mesa under the offscreen driver), point
// sampled, against a reference worked out here pixel by pixel from the page's
// texels: a 13 x 7 background tiled both ways over a view, and parts of it drawn
// as room tiles are (DrawPart) at scale 2 with a blend colour and alpha. Each case
// runs with the image stored whole and stored trimmed (clear margins).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/memory_manager.h"
#include "draw/layers/background.h"
#include "render/device/graphics_device.h"
#include "render/pipeline/matrices.h"
#include "render/pipeline/render_states.h"
#include "render/pipeline/vertex_batch.h"
#include "render/texture/pixel_transfers.h"
#include "render/texture/texture_list.h"
#include "render/window/graphics_window.h"
#include "support/render/real_device.h"
#include "support/render/textured_reference.h"

namespace background_draw_test {

constexpr int32_t kWidth = 160, kHeight = 96;
constexpr int32_t kFrameW = 13, kFrameH = 7;
constexpr uint32_t kClear = 0xFF305030u;  // the same read as RGB or BGR

// The page: every texel its own opaque colour.
uint32_t PageTexel(int x, int y) {
    return 0xFF000000u | static_cast<uint32_t>(x * 4) << 16 | static_cast<uint32_t>(y * 4) << 8 |
           static_cast<uint32_t>((x * 13 + y * 29) & 0xFF);
}

// A 22-byte entry record: stored w x h at (x, y) of the page, at (xo, yo) of a 13 x 7 frame.
std::vector<uint8_t> Record(int x, int y, int w, int h, int xo, int yo, int page) {
    const int fields[11] = {x, y, w, h, xo, yo, w, h, kFrameW, kFrameH, page};
    std::vector<uint8_t> r(22);
    for (int k = 0; k < 11; ++k) {
        r[2 * k] = static_cast<uint8_t>(fields[k] & 0xFF);
        r[2 * k + 1] = static_cast<uint8_t>((fields[k] >> 8) & 0xFF);
    }
    return r;
}

// How the 13 x 7 frame is stored on the page.
struct Stored {
    const char* name;
    int pageX, pageY, x, y, w, h;  // the stored block and where it sits in the frame
    // The texel at frame point (fx, fy), or false in a clear margin.
    bool At(int fx, int fy, uint32_t* texel) const {
        if (fx < x || fy < y || fx >= x + w || fy >= y + h) return false;
        *texel = PageTexel(pageX + fx - x, pageY + fy - y);
        return true;
    }
};
const Stored kStored[] = {{"whole", 8, 8, 0, 0, 13, 7}, {"trimmed", 32, 32, 2, 1, 9, 5}};

// Floor of a modulo for reals, into [0, m).
int Wrap(double v, int m) {
    const double r = std::fmod(v, m);
    return static_cast<int>(std::floor(r < 0 ? r + m : r));
}

class BackgroundPixelTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = LogConsole;
        LogConsole = &console_;
        ASSERT_TRUE(OpenRealDevice(kWidth, kHeight));
        ASSERT_TRUE(Graphics_BeginFrame());
        Graphics_SetViewport(0, 0, kWidth, kHeight);
        Graphics_SetInterpolation(false);
        std::vector<uint32_t> page(64 * 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) page[static_cast<size_t>(y * 64 + x)] = PageTexel(x, y);
        pageId_ = GR_Texture_CreateFromData(64, 64, page.data(), page.size() * 4);
        ASSERT_TRUE(GR_Texture_Exists(pageId_));
    }
    void TearDown() override {
        Background_Free();
        Graphics_EndFrame(false);
        Graphics_Shutdown();
        Window_Destroy();
        LogConsole = saved_;
    }

    // A game-data background over the stored block; the record lives in `record`.
    CBackground* Make(const Stored& s, std::vector<uint8_t>* record) {
        *record = Record(s.pageX, s.pageY, s.w, s.h, s.x, s.y, pageId_);
        CBackground* b = Background_Data(Background_CreateEmpty());
        b->entry = record->data();
        b->width = kFrameW;
        b->height = kFrameH;
        return b;
    }

    // Draws after clearing and compares every pixel with `want`(i, j, dest).
    void Expect(const std::function<void()>& draw, const std::function<uint32_t(int, int, uint32_t)>& want,
                int tolerance) {
        Graphics_ClearScreen(kClear, 1.0f, 0, 7);
        draw();
        Graphics_Flush();
        int32_t w = kWidth, h = kHeight;
        uint32_t* pixels = Graphics_ReadBackBuffer(kWidth, kHeight, 0, 0, &w, &h);
        ASSERT_TRUE(pixels != nullptr && w == kWidth && h == kHeight);
        int bad = 0;
        std::string report;
        for (int j = 0; j < kHeight; ++j) {
            for (int i = 0; i < kWidth; ++i) {
                const uint32_t expected = want(i, j, kClear), got = pixels[j * kWidth + i];
                bool near = true;
                for (int k = 0; k < 32; k += 8)
                    near = near && std::abs(static_cast<int>((got >> k) & 0xFF) -
                                            static_cast<int>((expected >> k) & 0xFF)) <= tolerance;
                if (!near && ++bad <= 8) {
                    char line[96];
                    std::snprintf(line, sizeof line, "(%d, %d): got %08X want %08X\n", i, j, got, expected);
                    report += line;
                }
            }
        }
        EXPECT_EQ(bad, 0) << report;
        MEM_FREE(pixels);
    }

    TErrStreamConsole console_;
    tagIConsole* saved_ = nullptr;
    int32_t pageId_ = -1;
};

TEST_F(BackgroundPixelTest, TiledBothWaysOverAViewEveryPixelIsItsTile) {
    // The view shows the room from (20, 10); the tiles are aligned on (3, 2).
    Graphics_SetViewArea(20, 10, kWidth, kHeight, 0);
    for (const Stored& s : kStored) {
        SCOPED_TRACE(s.name);
        std::vector<uint8_t> record;
        const CBackground* b = Make(s, &record);
        Expect([&] { b->DrawTiled(3, 2, 1, 1, true, true, 0, 0, 400, 300, 0xFFFFFF, 1); },
               [&](int i, int j, uint32_t dest) {
                   uint32_t texel = 0;
                   const double rx = 20 + i + 0.5, ry = 10 + j + 0.5;
                   return s.At(Wrap(rx - 3, kFrameW), Wrap(ry - 2, kFrameH), &texel) ? texel : dest;
               },
               0);
    }
}

TEST_F(BackgroundPixelTest, PartsAtScaleTwoWithBlendAndAlphaAreTheStoredTexelsBlended) {
    Graphics_SetViewArea(0, 0, kWidth, kHeight, 0);
    struct Part {
        int left, top, w, h, x, y;
    };
    const Part parts[] = {{1, 1, 10, 5, 4, 6}, {4, 2, 6, 4, 60, 30}, {0, 0, 13, 7, 100, 50}};
    // Blend 0x4080FF (BGR) at alpha 0.5.
    const uint32_t colour = 0x7FFF8040u;
    for (const Stored& s : kStored) {
        SCOPED_TRACE(s.name);
        std::vector<uint8_t> record;
        const CBackground* b = Make(s, &record);
        Expect(
            [&] {
                for (const Part& p : parts) b->DrawPart(p.left, p.top, p.w, p.h, p.x, p.y, 2, 2, 0x4080FF, 0.5f);
            },
            [&](int i, int j, uint32_t dest) {
                for (const Part& p : parts) {
                    const double px = i + 0.5 - p.x, py = j + 0.5 - p.y;
                    if (px < 0 || py < 0 || px >= 2 * p.w || py >= 2 * p.h) continue;
                    uint32_t texel = 0;
                    const int fx = p.left + static_cast<int>(px / 2), fy = p.top + static_cast<int>(py / 2);
                    if (s.At(fx, fy, &texel)) return render_ref::ModulateOver(dest, texel, colour);
                }
                return dest;
            },
            2);
    }
}

}  // namespace background_draw_test
