// The visible virtual keys drawn as white rectangles over the window, for real on
// the OpenGL device (SDL's offscreen driver), read back from the back buffer.
#include <gtest/gtest.h>

#include <string>

#include "core/console.h"
#include "draw/overlay/virtual_keys_draw.h"
#include "input/io.h"
#include "input/virtual_keys.h"
#include "platform/gpu/gpu.h"
#include "platform/window/window.h"
#include "render/device/graphics_device.h"
#include "render/pipeline/matrices.h"
#include "render/pipeline/render_states.h"
#include "render/pipeline/vertex_batch.h"
#include "render/window/graphics_window.h"
#include "support/render/real_device.h"

namespace virtual_keys_draw_test {

constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;

// Each test starts with a frame already open on a black window and the key system started. SetUp
// and TearDown mirror each other, so a step added to one needs its counterpart in the other.
class VirtualKeyDrawing : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = LogConsole;
        LogConsole = &log_;
        ASSERT_TRUE(OpenRealDevice(kWidth, kHeight));
        ASSERT_TRUE(Graphics_BeginFrame());
        Graphics_ClearScreen(0x000000u, 1.0f, 0, 7);
        IO_Start();
    }
    // GoogleTest also runs this after a failed ASSERT in SetUp, so the frame is ended only if a
    // device exists.
    void TearDown() override {
        IO_End();
        if (Graphics_DeviceExists()) Graphics_EndFrame(false);
        Graphics_Shutdown();
        Window_Destroy();
        // Restored last, so shutdown still logs to log_, and before log_ is destroyed with the
        // fixture, which would leave the global pointer dangling.
        LogConsole = saved_;
    }

    // Stores the far edges along with the size: left 8 and width 16 give right 24, the first
    // column outside the key.
    static SVirtualKey* AddKey(int32_t left, int32_t top, int32_t width, int32_t height, int16_t flags) {
        SVirtualKey* key = IO_FindFreeVirtualKey();
        key->flags = flags;
        key->left = left;
        key->top = top;
        key->width = width;
        key->height = height;
        key->right = left + width;
        key->bottom = top + height;
        return key;
    }

    tagIConsole* saved_ = nullptr;
    TErrStreamConsole log_;
};

TEST_F(VirtualKeyDrawing, VisibleKeysAreWhiteRectanglesOverTheWindow) {
    AddKey(8, 8, 16, 8, VIRTUAL_KEY_ACTIVE | VIRTUAL_KEY_VISIBLE);
    AddKey(40, 30, 10, 10, VIRTUAL_KEY_VISIBLE);  // shown though not active
    AddKey(0, 0, 64, 48, VIRTUAL_KEY_ACTIVE);     // active but hidden: not drawn
    // The state the game's drawing left: a view elsewhere, culling on.
    Graphics_SetViewArea(100.0f, 100.0f, 32.0f, 32.0f, 0.0f);
    Graphics_SetCulling(true);
    // Captured after the view was moved, so the comparison at the end shows that drawing the keys
    // leaves the caller's projection in place.
    float before[16];
    Graphics_GetMatrix(MATRIX_PROJECTION, before);

    Draw_VirtualKeys();
    Graphics_Flush();

    // A pixel is covered when its centre lies inside the rectangle.
    auto inside = [](int32_t x, int32_t y) {
        // Upper bounds are exclusive: column 23 has its centre at 23.5, inside the edge at 24,
        // while column 24 has it at 24.5, outside.
        return (x >= 8 && x < 24 && y >= 8 && y < 16) || (x >= 40 && x < 50 && y >= 30 && y < 40);
    };
    int32_t wrong = 0;
    std::string first;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            const uint32_t expected = inside(x, y) ? 0xFFFFFFu : 0x000000u;
            // The mask drops the top byte, so only the colour is compared.
            const uint32_t got = Graphics_GetPixel(x, y) & 0xFFFFFFu;
            // The counter rises only on a mismatch, and the old value is 0 just once, so first
            // keeps the earliest bad pixel in row order.
            if (got != expected && wrong++ == 0) first = std::to_string(x) + "," + std::to_string(y);
        }
    }
    EXPECT_EQ(wrong, 0) << "first wrong pixel at " << first;
    float after[16];
    Graphics_GetMatrix(MATRIX_PROJECTION, after);
    for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(after[i], before[i]);
}

TEST_F(VirtualKeyDrawing, WithNoVisibleKeyNothingIsDrawnOrReserved) {
    AddKey(8, 8, 16, 8, VIRTUAL_KEY_ACTIVE);
    // Empties pending work before the log is attached, so that setup calls are not recorded.
    Graphics_Flush();
    GpuCallLog calls;
    Graphics_Device()->SetCallLog(&calls);
    Draw_VirtualKeys();
    // Flushed while the log is still attached, so geometry that was merely batched would show up
    // too.
    Graphics_Flush();
    Graphics_Device()->SetCallLog(nullptr);
    // The message is evaluated only on failure, when the list has a front element.
    EXPECT_TRUE(calls.Lines().empty()) << calls.Lines().front();
}

// Pure arithmetic, so no fixture or device is needed. The surface width is 240 - 2 * 20 = 200,
// giving corners (40, 40) and (80, 120).
TEST(VirtualKeyPlacementTest, TheGuiLayerIsScaledOntoTheApplicationSurface) {
    SVirtualKey key;
    key.left = 10;
    key.top = 20;
    key.right = 30;
    key.bottom = 60;
    VirtualKeyPlacement at;
    at.guiWidth = 100;
    at.guiHeight = 80;
    at.windowWidth = 240;
    at.windowHeight = 160;
    at.offsetX = 20;  // letterboxed: the surface is 200 x 160 in the middle
    float x0, y0, x1, y1;
    IO_VirtualKeyCorners(key, at, &x0, &y0, &x1, &y1);
    EXPECT_FLOAT_EQ(x0, 10.0f / 100.0f * 200.0f + 20.0f);
    EXPECT_FLOAT_EQ(y0, 20.0f / 80.0f * 160.0f);
    EXPECT_FLOAT_EQ(x1, 30.0f / 100.0f * 200.0f + 20.0f);
    EXPECT_FLOAT_EQ(y1, 60.0f / 80.0f * 160.0f);
}

}  // namespace virtual_keys_draw_test
