/*
 * Tests the window, the graphics device and the event queue together, on the SDL backend and on
 * the headless one. The order matters: choose the backend, create the window, start the device,
 * then begin and end frames. All of this is global state, so the fixture shuts the device down
 * before it destroys the window and then selects SDL again. The event pump tests have no fixture
 * and select SDL again themselves.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/window/window.h"
#include "render/device/graphics_device.h"
#include "render/window/graphics_window.h"

namespace window_device_test {

class WindowDeviceTest : public ::testing::Test {
protected:
    void TearDown() override {
        Graphics_Shutdown();
        Window_Destroy();
        PlatformWindow_SetBackend(WindowBackend::Sdl);
    }
};

// The real backend on SDL's offscreen driver: the device clears the back buffer to
// the colour asked (script colours are BGR), read back before it is presented.
TEST_F(WindowDeviceTest, ClearsToTheColourAsked) {
    PlatformWindow_SetBackend(WindowBackend::Sdl);
    Window_Create(64, 48, 0);
    ASSERT_TRUE(Window_Exists()) << PlatformWindow_LastError();
    ASSERT_TRUE(GR_D3D_Init(64, 48, 0)) << PlatformWindow_LastError();
    // Black looks the same in either byte order, but 0x336699 and 0x0000FF would come back changed
    // if red and blue were swapped.
    for (uint32_t bgr : {0x000000u, 0x336699u, 0x0000FFu}) {
        SCOPED_TRACE(bgr);
        ASSERT_TRUE(Graphics_BeginFrame());
        // The pixel is read back without the 0xFF in the top byte, so it is compared with bgr
        // alone.
        Graphics_ClearScreen(0xFF000000u | bgr, 1.0f, 0, 1 | 2 | 4);
        EXPECT_EQ(Graphics_GetPixel(10, 10), bgr);
        // The last pixel of a 64 by 48 target, which shows that the clear reaches the far corner.
        EXPECT_EQ(Graphics_GetPixel(63, 47), bgr);
        int64_t presents = Graphics_PresentCount();
        EXPECT_TRUE(Graphics_EndFrame(true));
        EXPECT_EQ(Graphics_PresentCount(), presents + 1);
    }
    int32_t w = 0, h = 0;
    Graphics_GetClientSize(&w, &h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
}

TEST_F(WindowDeviceTest, NoDeviceWithoutAWindow) {
    EXPECT_FALSE(GR_D3D_Init(64, 48, 0));
    EXPECT_FALSE(Graphics_BeginFrame());
    EXPECT_FALSE(Graphics_EndFrame(true));
    Graphics_ClearScreen(0xFF000000u, 1.0f, 0, 1);  // nothing to clear, no crash
}

TEST_F(WindowDeviceTest, HeadlessBackendHasAWindowThatDrawsNothing) {
    PlatformWindow_SetBackend(WindowBackend::Headless);
    Window_Create(64, 48, 0);
    EXPECT_TRUE(Window_Exists());
    ASSERT_TRUE(GR_D3D_Init(64, 48, 0));
    EXPECT_TRUE(PlatformWindow_HasFocus());
    EXPECT_TRUE(Graphics_BeginFrame());
    Graphics_ClearScreen(0xFF336699u, 1.0f, 0, 1);
    EXPECT_TRUE(Graphics_EndFrame(true));
    EXPECT_FALSE(Graphics_EndFrame(true));  // no frame begun
    // Starting from -1 proves that the call writes both values.
    int32_t w = -1, h = -1;
    Graphics_GetClientSize(&w, &h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
}

TEST_F(WindowDeviceTest, OnlyOneMainWindow) {
    PlatformWindow_SetBackend(WindowBackend::Headless);
    PlatformWindowParams params;
    params.width = 10;
    params.height = 10;
    EXPECT_TRUE(PlatformWindow_Create(params, "a"));
    EXPECT_FALSE(PlatformWindow_Create(params, "b"));
    PlatformWindow_Destroy();
    EXPECT_FALSE(PlatformWindow_Exists());
}

TEST(EventPump, PostedQuitIsReportedOnce) {
    for (WindowBackend backend : {WindowBackend::Headless, WindowBackend::Sdl}) {
        PlatformWindow_SetBackend(backend);
        PlatformEvents_PostQuit();
        // Reporting the quit uses it up, so the second pump answers true and the same quit cannot
        // end a later loop.
        EXPECT_FALSE(PlatformEvents_Pump());
        EXPECT_TRUE(PlatformEvents_Pump());
    }
    PlatformWindow_SetBackend(WindowBackend::Sdl);
}

// A quit posted before a window exists (an error of a run that ended without
// pumping) ends no run of the window made after it.
TEST(EventPump, AQuitPostedBeforeTheWindowIsDropped) {
    PlatformWindow_SetBackend(WindowBackend::Headless);
    PlatformEvents_PostQuit();
    PlatformWindowParams params;
    params.width = 10;
    params.height = 10;
    ASSERT_TRUE(PlatformWindow_Create(params, "after"));
    // True shows that creating the window dropped the earlier quit. The one posted next, with the
    // window in place, is reported as usual.
    EXPECT_TRUE(PlatformEvents_Pump());
    PlatformEvents_PostQuit();
    EXPECT_FALSE(PlatformEvents_Pump());
    PlatformWindow_Destroy();
    PlatformWindow_SetBackend(WindowBackend::Sdl);
}

}  // namespace window_device_test
