// The runner's device over the device layer: start-up lines, frames, clears, the
// reset path and the resize and full-screen countdowns, on the OpenGL backend
// (offscreen on Mesa) and on the recording device.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/console.h"
#include "platform/gpu/gpu.h"
#include "platform/window/window.h"
#include "render/debug/debug_overlay.h"
#include "render/device/display_modes.h"
#include "render/device/graphics_device.h"
#include "render/device/render_state_cache.h"
#include "render/pipeline/matrices.h"
#include "render/pipeline/render_states.h"
#include "render/texture/surface.h"
#include "render/texture/texture_list.h"
#include "render/window/graphics_window.h"

namespace graphics_device_test {

// A window and a device on the backends asked for; everything undone afterwards.
class DeviceFixture : public ::testing::Test {
protected:
    // Order matters here. The log is swapped first so that it catches the window's line as well as
    // the device's, and both backends are chosen before the window and the device are created. An
    // ASSERT in this helper returns from the helper alone, so the macros stop Start and mark the
    // test failed.
    void Start(WindowBackend window, GpuBackend gpu, int32_t width, int32_t height) {
        saved_ = LogConsole;
        LogConsole = &log_;
        PlatformWindow_SetBackend(window);
        Gpu_SetBackend(gpu);
        // The countdown is a global that outlives a test, so a value left by an earlier one would
        // reset the device in the middle of this one.
        RunFlags.DeviceResetCountdown = 0;
        overlay_ = Debug_OverlayFlags();
        Debug_SetOverlayFlags(0);  // the frames hold only what the tests draw
        Window_Create(width, height, 0);
        ASSERT_TRUE(Window_Exists()) << PlatformWindow_LastError();
        ASSERT_TRUE(GR_D3D_Init(width, height, 0));
    }
    // GoogleTest calls this even when a fatal check ended the test early. The device goes before
    // the window it was created on, and the backends go back to SDL and OpenGL for whatever test
    // runs next.
    void TearDown() override {
        Graphics_Shutdown();
        Window_Destroy();
        PlatformWindow_SetBackend(WindowBackend::Sdl);
        Gpu_SetBackend(GpuBackend::OpenGL);
        RunFlags.DeviceResetCountdown = 0;
        Debug_SetOverlayFlags(overlay_);
        if (saved_ != nullptr) LogConsole = saved_;
    }

    // One frame as the frame loop runs it: the reset countdown first.
    static void Frame() {
        // Running the countdown before BeginFrame puts a due reset between two frames, so the
        // clear below already lands on the new back buffer.
        Graphics_RunResetCountdown();
        ASSERT_TRUE(Graphics_BeginFrame());
        Graphics_ClearScreen(0xFF000000u, 1.0f, 0, 7);
        ASSERT_TRUE(Graphics_EndFrame(true));
    }

    // Reads the size from the device's own back buffer rather than from the window, because during
    // a resize the two differ. If the call fails, the outputs keep their old values.
    static void BackBuffer(int32_t* width, int32_t* height) {
        GpuSurface* back = nullptr;
        ASSERT_EQ(Graphics_Device()->GetBackBuffer(&back), GpuResult::Ok);
        *width = static_cast<int32_t>(back->Width());
        *height = static_cast<int32_t>(back->Height());
        // GetBackBuffer hands out a reference that the caller has to give back.
        back->Release();
    }

    // GoogleTest builds a new fixture object for each test, so the text in here comes from one
    // test alone.
    TErrStreamConsole log_;
    tagIConsole* saved_ = nullptr;
    uint32_t overlay_ = 0;
};

// Runs each test once per GPU backend, with a real SDL window in both cases, so the two devices
// are held to the same expectations.
class DeviceTest : public DeviceFixture, public ::testing::WithParamInterface<GpuBackend> {
protected:
    void SetUp() override { Start(WindowBackend::Sdl, GetParam(), 640, 480); }
};

// The whole log is compared as one string, so an added, missing or reordered line fails on either
// backend.
TEST_P(DeviceTest, StartUpLogsTheDeviceLinesInOrder) {
    EXPECT_STREQ(log_.Text(),
                 "CreateWindowEx\n"
                 "Create D3D9 interface\n"
                 "Enumerate Adapters\n"
                 "Selected Resolution: 640x480\n"
                 "Prepare to create device\n"
                 "Creating D3D device - ARGB=32bit, D24S8, SwapEffect=Copy, Hardware vertex processing\n"
                 "Creating screen render target\n"
                 "Get Device Caps\n"
                 "Graphics initialisation end...\n");
    EXPECT_EQ(std::string(Graphics_Device()->Description()),
              GetParam() == GpuBackend::OpenGL ? Graphics_AdapterDescription() : "Recording device");
    EXPECT_GE(Graphics_AdapterCount(), 1);
    EXPECT_EQ(Graphics_SimultaneousTargets(), 4);
    EXPECT_TRUE(Graphics_GetShaderSupport());
    EXPECT_EQ(Graphics_MultisampleSupport(), 0);
}

// Each round begins twice and ends twice but presents once: the second EndFrame answers false, so
// three rounds give a count of 3, not 6.
TEST_P(DeviceTest, ThreeFramesPresentInTheClearColour) {
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(Graphics_BeginFrame());
        EXPECT_TRUE(Graphics_BeginFrame());  // nested: only counts
        EXPECT_EQ(Graphics_FrameDepth(), 1);
        Graphics_ClearScreen(0xFF0000FFu, 1.0f, 0, 1);  // script colours are BGR: red
        EXPECT_EQ(Graphics_GetPixel(0, 0), 0x0000FFu);
        // Pixels (0, 0) and (639, 479) are opposite corners of the 640x480 back buffer, so the
        // clear is seen to reach its full extent. The value read back carries no alpha byte.
        EXPECT_EQ(Graphics_GetPixel(639, 479), 0x0000FFu);
        ASSERT_TRUE(Graphics_EndFrame(true));
        EXPECT_FALSE(Graphics_EndFrame(true));  // no frame begun
    }
    EXPECT_EQ(Graphics_PresentCount(), 3);
    // Outside a frame, or with flags 0, a clear does nothing.
    Graphics_ClearScreen(0xFFFF0000u, 1.0f, 0, 1);
    ASSERT_TRUE(Graphics_BeginFrame());
    Graphics_ClearScreen(0xFFFF0000u, 1.0f, 0, 0);
    // Still the colour of the third frame, which shows that neither blue clear took effect and
    // that the back buffer keeps its contents across a present.
    EXPECT_EQ(Graphics_GetPixel(5, 5), 0x0000FFu);
    // Ending with false closes the frame without presenting, so the count below stays at 3.
    Graphics_EndFrame(false);
    EXPECT_EQ(Graphics_PresentCount(), 3);
}

// Resize and full-screen countdown: what each request arms and what the frames make of it.
TEST_P(DeviceTest, ResizeWaitsTenFramesAndResetsOnce) {
    Window_Resized(640, 480);  // the size it already has: nothing
    EXPECT_EQ(RunFlags.DeviceResetCountdown, 0);
    Window_Resized(500, 300);
    EXPECT_EQ(RunFlags.DeviceResetCountdown, 10);
    EXPECT_TRUE(Graphics_UserResized());
    int32_t w = 0, h = 0;
    Graphics_GetPendingWindowSize(&w, &h);
    EXPECT_EQ(w, 500);
    EXPECT_EQ(h, 300);
    // Each frame takes one off the countdown: 9 after the first, 1 after the ninth. The back
    // buffer keeps its old 640 width all that time, and only the tenth frame, which reaches 0,
    // resets the device.
    for (int frame = 1; frame <= 9; ++frame) {
        Frame();
        EXPECT_EQ(RunFlags.DeviceResetCountdown, 10 - frame);
        BackBuffer(&w, &h);
        EXPECT_EQ(w, 640) << frame;
    }
    PlatformWindow_GetClientSize(&w, &h);  // the wait sized the window already
    EXPECT_EQ(w, 500);
    EXPECT_EQ(h, 300);
    Frame();
    EXPECT_EQ(RunFlags.DeviceResetCountdown, 0);
    BackBuffer(&w, &h);
    EXPECT_EQ(w, 500);
    EXPECT_EQ(h, 300);
    Graphics_GetPendingWindowSize(&w, &h);
    // A pending width of -1 means that no resize is waiting; the reset has used up the request.
    EXPECT_EQ(w, -1);
    EXPECT_FALSE(Graphics_UserResized());
    // The last pixel of a 500x300 buffer, black from the clear in Frame.
    EXPECT_EQ(Graphics_GetPixel(499, 299), 0u);
}

// The rows run in order on one device, and each relies on the state the row before it left: "off
// again" only means something after "on". Requests made within one frame share a countdown of 1,
// so on followed by off still costs one reset but ends windowed, while off when already windowed
// arms nothing.
TEST_P(DeviceTest, FullScreenTogglesResetOnceAndComeBackToTheWindowSize) {
    struct Case {
        const char* name;
        std::vector<bool> requests;  // Window_SetFullscreen calls within one frame
        int32_t countdown;           // armed after them
        bool fullscreen;             // after the next frame
    } const cases[] = {
        {"on", {true}, 1, true},
        {"off again", {false}, 1, false},
        {"on and off in one frame", {true, false}, 1, false},
        {"off while windowed", {false}, 0, false},
    };
    // Full screen takes the size of the adapter's current mode, so the expected size is asked for
    // here instead of being written down.
    GpuDisplayMode display;
    ASSERT_EQ(Graphics_System()->GetAdapterDisplayMode(0, &display), GpuResult::Ok);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool on : c.requests) Window_SetFullscreen(on);
        EXPECT_EQ(RunFlags.DeviceResetCountdown, c.countdown);
        Frame();
        EXPECT_EQ(RunFlags.DeviceResetCountdown, 0);
        EXPECT_EQ(Graphics_IsFullscreen(), c.fullscreen);
        EXPECT_EQ(Graphics_SharedByte(0), c.fullscreen ? 1 : 0);
        int32_t w = 0, h = 0;
        BackBuffer(&w, &h);
        EXPECT_EQ(w, c.fullscreen ? static_cast<int32_t>(display.width) : 640);
        EXPECT_EQ(h, c.fullscreen ? static_cast<int32_t>(display.height) : 480);
        // Sizes reported while in full screen arm nothing.
        Window_Resized(300, 200);
        // In a window, 300x200 differs from the 640x480 in use and arms the ten-frame wait. The
        // countdown and the pending size are then cleared by hand; otherwise the next row would
        // start with a resize under way.
        EXPECT_EQ(RunFlags.DeviceResetCountdown, c.fullscreen ? 0 : 10);
        RunFlags.DeviceResetCountdown = 0;
        Graphics_SetPendingWindowSize(-1, -1);
        Frame();
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, DeviceTest, ::testing::Values(GpuBackend::OpenGL, GpuBackend::Recording),
                         [](const ::testing::TestParamInfo<GpuBackend>& info) {
                             // GoogleTest appends this to the test names, so it must be unique for
                             // each value and hold only letters, digits and underscores.
                             return info.param == GpuBackend::OpenGL ? "OpenGL" : "Recording";
                         });

using DeviceReset = DeviceFixture;
// The loss is discovered inside BeginFrame, which has to reset the device, restore its states and
// still open the frame, all within one call.
TEST_F(DeviceReset, ALostDeviceFreesSurfacesAndSendsEveryStateAgain) {
    Start(WindowBackend::Sdl, GpuBackend::Recording, 320, 200);
    GpuDevice* device = Graphics_Device();
    int32_t a = Surface_Create(64, 32, -1);
    int32_t b = Surface_Create(16, 16, -1);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_TRUE(Surface_Exists(a));
    // A state the device forgets at a reset, and one of the cache's own.
    RenderStateCache::SetRenderState(24, 7);
    // Setting a state changes the cache; the device's own values are read only after Apply has
    // sent them.
    RenderStateCache::Apply();
    EXPECT_EQ(device->GetRenderState(GpuRenderState::ColorWriteEnable), 7u);
    EXPECT_EQ(device->GetRenderState(GpuRenderState::AlphaBlendEnable), 1u);

    GpuCallLog calls;
    device->SetCallLog(&calls);
    // Makes the next TestCooperativeLevel report a device that needs a reset, which is the first
    // call BeginFrame logs.
    device->AnswerNotResetOnce();
    ASSERT_TRUE(Graphics_BeginFrame());
    // Detached at once, so the log holds the calls of that one BeginFrame and the device keeps no
    // pointer to a local variable.
    device->SetCallLog(nullptr);

    EXPECT_FALSE(Surface_Exists(a));
    EXPECT_FALSE(Surface_Exists(b));
    const std::vector<std::string>& lines = calls.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "TestCooperativeLevel() = device not reset");
    size_t reset = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        // rfind with position 0 tests for a prefix. Index 0 is the cooperative-level line, so a
        // result still at 0 means that no Reset was logged.
        if (lines[i].rfind("Reset(", 0) == 0) reset = i;
    }
    ASSERT_GT(reset, 0u);
    size_t renderStates = 0, samplerStates = 0;
    for (size_t i = reset; i < lines.size(); ++i) {
        renderStates += lines[i].rfind("SetRenderState(", 0) == 0 ? 1 : 0;
        samplerStates += lines[i].rfind("SetSamplerState(", 0) == 0 ? 1 : 0;
    }
    // The device reset and then the reset path each send everything: codes 1..32 less
    // the four that are never sent, and the 32 sampler slots.
    EXPECT_EQ(renderStates, 2 * 29u);
    EXPECT_EQ(samplerStates, 2 * 32u);
    // The scene opens last, after the states have been sent, so nothing is drawn with the device's
    // defaults.
    EXPECT_EQ(lines.back(), "BeginScene()");
    EXPECT_EQ(device->GetRenderState(GpuRenderState::ColorWriteEnable), 7u);
    EXPECT_EQ(device->GetRenderState(GpuRenderState::AlphaBlendEnable), 1u);
    EXPECT_EQ(device->GetRenderState(GpuRenderState::DestBlend), 6u);
    Graphics_EndFrame(true);
}

// The shut-down takes the pipeline the game drew with along with the device: the
// next device starts from the states a process starts with.
TEST_F(DeviceReset, ShutDownPutsThePipelineBackToWhereAProcessStarts) {
    Start(WindowBackend::Headless, GpuBackend::Recording, 320, 200);
    // What a game leaves: 3D mode with fog, a turned view, a perspective projection
    // of its own, a world transform pushed, render and sampler states, a texture, entry records.
    Graphics_Set3DMode(true);
    Graphics_SetFog(true, 0x00FF00u, 10, 100);
    Graphics_SetViewArea(5, 6, 70, 80, 30);
    D3D_SetProjectionPerspective(0, 0, 10, 10, 0);
    D3D_TransformSetTranslation(1, 2, 3);
    // Leaves an entry on the transform stack, so that the check for an empty stack after the
    // shut-down has something to prove.
    ASSERT_TRUE(D3D_TransformStackPush());
    RenderStateCache::SetRenderState(24, 7);
    RenderStateCache::SetSamplerState(3, 2, 1);
    RenderStateCache::Apply();
    ASSERT_GE(GR_Texture_Create(4, 4, false), 0);
    uint8_t record[22] = {};
    const uint8_t* records[] = {record};
    GR_Texture_SetEntries(records, 1);

    // TearDown calls this again, so a second shut-down with no device left has to be harmless. The
    // getters below are likewise read without a device.
    Graphics_Shutdown();

    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float m[16];
    for (int32_t slot : {MATRIX_VIEW, MATRIX_PROJECTION, MATRIX_WORLD}) {
        Graphics_GetMatrix(slot, m);
        EXPECT_EQ(std::memcmp(m, identity, sizeof m), 0) << slot;
    }
    // The combined matrix is checked apart from its three factors, since a stale product could
    // remain after they went back to identity.
    Graphics_GetWorldViewProjection(m);
    EXPECT_EQ(std::memcmp(m, identity, sizeof m), 0);
    float area[5];
    Graphics_GetViewArea(area);
    for (float part : area) EXPECT_EQ(part, -1.0f);
    // Filled with ones so that the zeros expected below can only have come from the call.
    int32_t bounds[4] = {1, 1, 1, 1};
    Graphics_GetViewBounds(&bounds[0], &bounds[1], &bounds[2], &bounds[3]);
    for (int32_t edge : bounds) EXPECT_EQ(edge, 0);
    EXPECT_TRUE(D3D_TransformStackEmpty());
    EXPECT_EQ(Graphics_GetProjectionFlag(), 1);
    EXPECT_FALSE(Graphics_CustomProjection());
    EXPECT_TRUE(Graphics_DepthRange().orthographic);
    EXPECT_EQ(Graphics_DepthRange().nearZ, 1.0f);
    EXPECT_EQ(Graphics_DepthRange().farZ, 32000.0f);

    const DrawGlobals& g = Graphics_Globals;
    EXPECT_FALSE(g.mode3D);
    EXPECT_FALSE(g.fogEnable);
    EXPECT_EQ(g.fogColour, 0u);
    EXPECT_EQ(g.fogEnd, 1.0f);
    EXPECT_EQ(g.viewportWidth, 0);
    EXPECT_EQ(g.viewportHeight, 0);

    // Covers the whole cache, including code 24, which was set to 7 above.
    for (int32_t code = 0; code < RenderStateCache::kRenderCodes; ++code)
        EXPECT_EQ(RenderStateCache::GetRenderState(code), 0u) << code;
    EXPECT_EQ(RenderStateCache::GetSamplerState(3, 2), 0u);
    // An empty mask means that no change from the old game is waiting to be sent to the next
    // device.
    EXPECT_EQ(RenderStateCache::DirtyMask(), 0u);
    const RenderStateCache::SentStates sent = RenderStateCache::LastSent();
    EXPECT_EQ(sent.zEnable + sent.cullMode + sent.fogEnable + sent.lighting, 0u);

    // The texture created above was never freed by the test, so the shut-down itself must have
    // emptied the list.
    EXPECT_EQ(GR_Texture_Count(), 0);
    EXPECT_EQ(GR_Texture_White(), -1);
    TexturePageEntry entry;
    // The record still exists as a local array, but its handle no longer leads to an entry because
    // the entry table is gone.
    EXPECT_FALSE(GR_Texture_ReadEntry(GR_Texture_EntryHandle(record), &entry));
}

using DeviceStartUp = DeviceFixture;
// OpenGL is asked for but needs a real window, so start-up carries on with the recording device
// instead of failing.
TEST_F(DeviceStartUp, AHeadlessWindowFallsBackToTheRecordingDevice) {
    Start(WindowBackend::Headless, GpuBackend::OpenGL, 320, 200);
    EXPECT_STREQ(Graphics_Device()->Description(), "Recording device");
    // The reason in the brackets is not fixed, so the text before it and the text after it are
    // matched separately.
    EXPECT_NE(std::strstr(log_.Text(), "Create D3D9 interface\nOpenGL not available ("), nullptr) << log_.Text();
    EXPECT_NE(std::strstr(log_.Text(), "): using the recording device\nEnumerate Adapters\n"), nullptr);
}

// Uses a window without any graphics device, and no fixture, so it creates and destroys that
// window itself.
TEST(DisplayModes, TheCurrentModeIsTheOnlyOneToSet) {
    PlatformWindow_SetBackend(WindowBackend::Sdl);
    Window_Create(64, 48, 0);
    int32_t width = Display_GetWidth(), height = Display_GetHeight();
    EXPECT_GT(width, 0);
    EXPECT_GT(height, 0);
    EXPECT_EQ(Display_GetColourDepth(), 32);
    EXPECT_GT(Display_GetFrequency(), 0);
    EXPECT_TRUE(Display_TestMode(width, height, 0, 0));
    // Zeros are accepted as no demand, while a width one pixel off the current one is refused
    // below.
    EXPECT_TRUE(Display_TestMode(0, 0, 0, 32));
    EXPECT_FALSE(Display_TestMode(width + 1, height, 0, 0));
    EXPECT_TRUE(Display_SetSize(width, height));
    EXPECT_FALSE(Display_SetColourDepth(16));
    EXPECT_EQ(Display_GetOrientation(), 0);
    Window_Destroy();
}

}  // namespace graphics_device_test
