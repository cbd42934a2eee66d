// The window side of the game's code: where the application surface lands with its
// aspect kept, the mouse through (rotated) views and into the room, the cursor
// table, window sizes asked for, display work areas, and the window_* builtins.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/value/value.h"
#include "core/value/value_array.h"
#include "display_window_call.h"
#include "platform/gpu/gpu.h"
#include "platform/gpu/gpu_displays.h"
#include "platform/window/window.h"
#include "render/device/graphics_device.h"
#include "render/texture/surface.h"
#include "render/window/graphics_window.h"
#include "render/window/window_builtins.h"
#include "render/window/window_views.h"
#include "script_value_makers.h"

namespace window_views_test {

// The raw mouse positions the input module would hand the window.
int32_t g_rawX[10] = {};
int32_t g_rawY[10] = {};
int32_t RawX(int32_t device) { return g_rawX[device]; }
int32_t RawY(int32_t device) { return g_rawY[device]; }

// A window of the size asked for with a device on the recording backend (the
// mappings need sizes, not pixels); everything undone afterwards.
class WindowFixture : public ::testing::Test {
protected:
    void Start(int32_t width, int32_t height, uint32_t flags, WindowBackend backend = WindowBackend::Headless) {
        saved_ = LogConsole;
        LogConsole = &log_;
        PlatformWindow_SetBackend(backend);
        Gpu_SetBackend(GpuBackend::Recording);
        RunFlags.DeviceResetCountdown = 0;
        Window_Create(width, height, flags);
        ASSERT_TRUE(Window_Exists()) << PlatformWindow_LastError();
        ASSERT_TRUE(GR_D3D_Init(width, height, flags));
    }
    void TearDown() override {
        Window_ClearViewPorts();
        Window_SetMouseScale(1.0f, 1.0f);
        Window_SetRoomHooks(WindowRoomHooks{});
        Surface_FreeAll();
        Graphics_Shutdown();
        Window_Destroy();
        PlatformWindow_SetBackend(WindowBackend::Sdl);
        Gpu_SetBackend(GpuBackend::OpenGL);
        RunFlags.DeviceResetCountdown = 0;
        if (saved_ != nullptr) LogConsole = saved_;
    }

    // Makes a surface of w x h the application surface.
    static void ApplicationSurface(int32_t width, int32_t height) {
        const int32_t id = Surface_Create(width, height, -1);
        ASSERT_GE(id, 0);
        Surface_SetApplicationId(id);
        ASSERT_TRUE(Surface_Resize(id, width, height));
    }

    TErrStreamConsole log_;
    tagIConsole* saved_ = nullptr;
};

struct Rect {
    int32_t left, top, right, bottom;
    bool operator==(const Rect&) const = default;
};

Rect AppSurfaceRect() {
    Rect r{};
    Graphics_GetAppSurfaceRect(&r.left, &r.top, &r.right, &r.bottom);
    return r;
}

TEST_F(WindowFixture, ApplicationSurfaceKeepsItsAspectWithBands) {
    struct Case {
        int32_t backWidth, backHeight;
        uint32_t flags;
        int32_t appWidth, appHeight;  // 0: no application surface
        Rect want;
    };
    const Case cases[] = {
        {800, 600, 0x10, 400, 240, {0, 60, 800, 540}},   // wider than the window: bands above and below
        {800, 600, 0x10, 300, 300, {100, 0, 700, 600}},  // narrower: bands left and right
        {800, 600, 0x10, 400, 300, {0, 0, 800, 600}},    // the same aspect: no bands
        {800, 600, 0x00, 400, 240, {0, 0, 800, 600}},    // aspect not kept
        {800, 600, 0x10, 0, 0, {0, 0, 800, 600}},        // no application surface
        {640, 480, 0x10, 333, 100, {0, 143, 640, 335}},  // truncated edges: h' = 192.19...
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.appWidth << "x" << c.appHeight << " in " << c.backWidth << "x"
                                        << c.backHeight << " flags " << c.flags);
        Start(c.backWidth, c.backHeight, c.flags);
        if (c.appWidth > 0) ApplicationSurface(c.appWidth, c.appHeight);
        EXPECT_EQ(AppSurfaceRect(), c.want);
        TearDown();
    }
}

// The view's mapping as the test works it out: the window position scaled to view
// units from the port's corner, then turned about the view's centre by the view's
// angle (the view shows the room turned the other way).
std::pair<int32_t, int32_t> ExpectedInView(const WindowViewPort& p, double x, double y) {
    const double ux = (x - p.portX) * p.viewWidth / p.portWidth;
    const double vy = (y - p.portY) * p.viewHeight / p.portHeight;
    const std::complex<double> centre(p.viewX + p.viewWidth / 2.0, p.viewY + p.viewHeight / 2.0);
    std::complex<double> offset(ux - p.viewWidth / 2.0, vy - p.viewHeight / 2.0);
    offset *= std::polar(1.0, p.angle * M_PI / 180.0);
    const std::complex<double> room = centre + offset;
    return {static_cast<int32_t>(std::lround(room.real())), static_cast<int32_t>(std::lround(room.imag()))};
}

TEST_F(WindowFixture, MouseThroughARotatedView) {
    Start(640, 480, 0);
    // Port 400 x 300 at (100, 50) showing 200 x 150 of the room at (1000, 2000).
    for (float angle : {90.0f, 0.0f, 30.0f, -135.0f}) {
        SCOPED_TRACE(testing::Message() << "angle " << angle);
        Window_SetViewPort(3, 100, 50, 400, 300, 1000, 2000, 200, 150, angle, -1);
        const WindowViewPort& port = *Window_ViewPort(3);
        // (Even positions: the view's half scale lands on no half.)
        const int32_t points[][2] = {{100, 50}, {300, 200}, {498, 348}, {138, 290}, {0, 0}, {620, 470}};
        for (const auto& p : points) {
            int32_t rx = 0, ry = 0;
            ASSERT_TRUE(Window_MapMouseToView(3, p[0], p[1], &rx, &ry));
            const auto want = ExpectedInView(port, p[0], p[1]);
            EXPECT_EQ(rx, want.first) << p[0] << "," << p[1];
            EXPECT_EQ(ry, want.second) << p[0] << "," << p[1];
        }
    }
    // Turned a quarter: the port's top-left corner shows the view's bottom-left.
    Window_SetViewPort(3, 0, 0, 200, 200, 0, 0, 200, 200, 90.0f, -1);
    int32_t rx = 0, ry = 0;
    ASSERT_TRUE(Window_MapMouseToView(3, 0, 0, &rx, &ry));
    EXPECT_EQ(rx, 200);
    EXPECT_EQ(ry, 0);
}

TEST_F(WindowFixture, UnusableViewPortsLeaveTheOutputsUnchanged) {
    Start(640, 480, 0);
    Window_SetViewPort(0, 0, 0, 0, 480, 0, 0, 640, 480, 0, -1);    // port width 0
    Window_SetViewPort(1, 0, 0, 640, 0, 0, 0, 640, 480, 0, -1);    // port height 0
    Window_SetViewPort(2, 0, 0, 640, 480, 0, 0, 640, 480, 0, -1);  // cleared below
    Window_ClearViewPort(2);
    EXPECT_EQ(Window_ViewPortCount(), 2);
    for (int32_t v : {0, 1, 2, 5, 32, -1}) {
        int32_t rx = 12345, ry = -777;
        EXPECT_FALSE(Window_MapMouseToView(v, 10, 20, &rx, &ry)) << v;
        EXPECT_EQ(rx, 12345);
        EXPECT_EQ(ry, -777);
    }
    // A cleared record keeps its values; index 32 is ignored.
    EXPECT_EQ(Window_ViewPort(2)->portWidth, 640.0f);
    Window_SetViewPort(32, 0, 0, 1, 1, 0, 0, 1, 1, 0, -1);
    EXPECT_EQ(Window_ViewPortCount(), 2);
    Window_ClearViewPorts();
    EXPECT_EQ(Window_ViewPortCount(), 0);
}

WindowRoomShape g_room;
bool g_haveRoom = false;
bool TestRoom(WindowRoomShape* shape) {
    *shape = g_room;
    return g_haveRoom;
}

TEST_F(WindowFixture, MouseIntoTheRoomThroughTheTopmostViewHoldingIt) {
    Start(640, 480, 0);
    Window_SetRoomHooks({&TestRoom});
    g_haveRoom = true;
    g_room = WindowRoomShape{};
    g_room.width = 1280;
    g_room.height = 960;

    // No drawn view: the room's size over the window's.
    int32_t rx = 0, ry = 0;
    Window_MapMouseToRoom(100, 41, &rx, &ry);
    EXPECT_EQ(rx, 200);
    EXPECT_EQ(ry, 82);

    // View 0: the whole window showing (0, 0, 640, 480); view 2: a minimap in the
    // corner (port 480..640 x 0..120) showing the whole room; view 1 visible but drawn
    // to a surface.
    Window_SetViewPort(0, 0, 0, 640, 480, 0, 0, 640, 480, 0, -1);
    Window_SetViewPort(1, 0, 0, 640, 480, 5000, 5000, 10, 10, 0, 4);
    Window_SetViewPort(2, 480, 0, 160, 120, 0, 0, 1280, 960, 0, -1);
    g_room.screenViews = 1u << 0 | 1u << 2;
    Window_MapMouseToRoom(500, 10, &rx, &ry);  // in the minimap
    EXPECT_EQ(rx, 160);
    EXPECT_EQ(ry, 80);
    Window_MapMouseToRoom(100, 300, &rx, &ry);  // outside view 2's world area as mapped: view 0
    EXPECT_EQ(rx, 100);
    EXPECT_EQ(ry, 300);
    // Held by no view: the last mapping tried (view 0's) is the answer.
    g_room.screenViews = 1u << 2;
    Window_MapMouseToRoom(100, 300, &rx, &ry);
    const auto want = ExpectedInView(*Window_ViewPort(2), 100, 300);
    EXPECT_EQ(rx, want.first);
    EXPECT_EQ(ry, want.second);

    // Device positions: above 9 gives (0, 0); without a room the raw position.
    WindowInputHooks input;
    input.rawX = &RawX;
    input.rawY = &RawY;
    Window_SetInputHooks(input);
    g_rawX[4] = 33;
    g_rawY[4] = 44;
    Window_DeviceMouseToRoom(10, &rx, &ry);
    EXPECT_EQ(rx, 0);
    EXPECT_EQ(ry, 0);
    g_haveRoom = false;
    Window_DeviceMouseToRoom(4, &rx, &ry);
    EXPECT_EQ(rx, 33);
    EXPECT_EQ(ry, 44);
    g_rawX[4] = g_rawY[4] = 0;
    Window_SetInputHooks({});
}

TEST_F(WindowFixture, RoomPositionsBackToPixels) {
    Start(640, 480, 0);
    Window_SetViewPort(1, 100, 50, 400, 300, 1000, 2000, 200, 150, 0, -1);
    int32_t px = 0, py = 0;
    Window_GetPixelScaled(1, 1050.0f, 2075.0f, &px, &py);
    EXPECT_EQ(px, 200);
    EXPECT_EQ(py, 200);
    // Through a view turned a quarter, the inverse of the mouse mapping.
    Window_SetViewPort(1, 0, 0, 200, 200, 0, 0, 200, 200, 90.0f, -1);
    Window_GetPixelScaled(1, 200.0f, 0.0f, &px, &py);
    EXPECT_EQ(px, 0);
    EXPECT_EQ(py, 0);
    // No record: the position rounded.
    Window_GetPixelScaled(7, 12.4f, 13.6f, &px, &py);
    EXPECT_EQ(px, 12);
    EXPECT_EQ(py, 14);
}

TEST_F(WindowFixture, CursorConstantsChooseSystemCursors) {
    Start(64, 64, 0, WindowBackend::Sdl);
    Window_SetShowCursorOption(true);
    struct Case {
        int32_t constant;
        PlatformCursor cursor;
    };
    const Case cases[] = {
        {0, PlatformCursor::Arrow},     {-2, PlatformCursor::Arrow},    {-1, PlatformCursor::None},
        {-5, PlatformCursor::None},     {-3, PlatformCursor::Cross},    {-4, PlatformCursor::IBeam},
        {-6, PlatformCursor::SizeNESW}, {-7, PlatformCursor::SizeNS},   {-8, PlatformCursor::SizeNWSE},
        {-9, PlatformCursor::SizeWE},   {-10, PlatformCursor::UpArrow}, {-11, PlatformCursor::Wait},
        {-12, PlatformCursor::Hand},    {-21, PlatformCursor::Hand},    {-13, PlatformCursor::No},
        {-14, PlatformCursor::No},      {-15, PlatformCursor::No},      {-16, PlatformCursor::No},
        {-17, PlatformCursor::No},      {-18, PlatformCursor::No},      {-19, PlatformCursor::AppStarting},
        {-20, PlatformCursor::Help},    {-22, PlatformCursor::SizeAll},
    };
    for (const Case& c : cases) {
        Window_SetCursor(c.constant);
        EXPECT_EQ(Window_GetCursor(), c.constant);
        EXPECT_EQ(PlatformWindow_Cursor(), c.cursor) << c.constant;
    }
    // Values outside the table are only kept.
    Window_SetCursor(-20);
    for (int32_t other : {5, 1, -23, -1000}) {
        Window_SetCursor(other);
        EXPECT_EQ(Window_GetCursor(), other);
        EXPECT_EQ(PlatformWindow_Cursor(), PlatformCursor::Help) << other;
    }
    // A game that hides the cursor has none, whatever it chooses.
    Window_SetShowCursorOption(false);
    EXPECT_EQ(PlatformWindow_Cursor(), PlatformCursor::None);
    Window_SetCursor(-3);
    EXPECT_EQ(PlatformWindow_Cursor(), PlatformCursor::None);
    Window_SetShowCursorOption(true);
    EXPECT_EQ(PlatformWindow_Cursor(), PlatformCursor::Cross);
    Window_SetCursor(0);
}

TEST_F(WindowFixture, SizeRequestsArmTheResetUnlessNothingChanges) {
    Start(320, 200, 0);
    struct Case {
        int32_t width, height, countdownBefore;
        int32_t wantCountdown, wantPendingWidth;
    };
    const Case cases[] = {
        {320, 200, 0, 0, 320},    // the current size: pending, no reset
        {400, 300, 0, 10, 400},   // another size: reset in 10 frames
        {400, 300, 1, 1, 400},    // a reset due next frame stays
        {400, 300, 12, 12, 400},  // a longer countdown stays
        {400, 300, 5, 10, 400},   // a shorter one starts again
        {0, 300, 0, 0, -1},       // no size: nothing
        {400, -1, 0, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " countdown " << c.countdownBefore);
        Graphics_SetPendingWindowSize(-1, -1);
        Graphics_SetUserResized(false);
        RunFlags.DeviceResetCountdown = c.countdownBefore;
        Window_SetSize(c.width, c.height);
        EXPECT_EQ(RunFlags.DeviceResetCountdown, c.wantCountdown);
        int32_t pw = 0, ph = 0;
        Graphics_GetPendingWindowSize(&pw, &ph);
        EXPECT_EQ(pw, c.wantPendingWidth);
        EXPECT_FALSE(Graphics_UserResized());
    }
    RunFlags.DeviceResetCountdown = 0;
    Window_SetRectangle(10, 20, 400, 300);
    EXPECT_TRUE(Graphics_UserResized());
    EXPECT_EQ(RunFlags.DeviceResetCountdown, 10);
    RunFlags.DeviceResetCountdown = 0;
}

TEST_F(WindowFixture, VisibleRectsPerDisplayWorkArea) {
    Start(64, 64, 0, WindowBackend::Sdl);
    const auto displays = static_cast<int32_t>(GpuDisplay_Count());
    ASSERT_GE(displays, 1);
    int32_t x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(GpuDisplay_UsableBounds(0, &x, &y, &w, &h));
    struct Case {
        double x1, y1, x2, y2;
        std::vector<double> want;  // the first display's eight values
    };
    const Case cases[] = {
        {x + 10.0, y + 20.0, x + 30.0, y + 40.0, {x + 10.0, y + 20.0, x + 30.0, y + 40.0}},
        {x - 50.0, y - 50.0, x + 5.0, y + 6.0, {double(x), double(y), x + 5.0, y + 6.0}},
        {x + w - 1.0, y + h - 1.0, x + w + 99.0, y + h + 99.0, {x + w - 1.0, y + h - 1.0, x + w + 0.0, y + h + 0.0}},
        {x - 100.0, y - 100.0, double(x), double(y), {0, 0, 0, 0}},  // touching is not overlapping
        {-1e9, -1e9, -1e9 + 10, -1e9 + 10, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<double> values;
        EXPECT_EQ(Window_GetVisibleRects(c.x1, c.y1, c.x2, c.y2, &values), displays);
        ASSERT_EQ(values.size(), static_cast<size_t>(8 * displays));
        std::vector<double> want = c.want;
        want.insert(want.end(), {double(x), double(y), double(x) + w, double(y) + h});
        EXPECT_EQ(std::vector<double>(values.begin(), values.begin() + 8), want) << c.x1 << "," << c.y1;
    }
}

TEST_F(WindowFixture, WindowBuiltins) {
    Start(320, 200, 0);
    // The caption is kept whole, however long, and "" empties it.
    const std::string longCaption(2000, 'q');
    for (const std::string& caption : {std::string("Quasi \xc3\xa9"), longCaption, std::string()}) {
        ScriptValue text = Text(caption.c_str());
        CallDisplayWindow("window_set_caption", {text});
        ScriptValue_Free(&text);
        ScriptValue got = CallDisplayWindow("window_get_caption");
        ASSERT_EQ(got.Kind(), KIND_STRING);
        const char* s = ScriptValue_GetString(&got);
        EXPECT_EQ(std::string(s != nullptr ? s : ""), caption);
        ScriptValue_Free(&got);
    }
    CallDisplayWindow("window_set_colour", {ScriptValue::Real(static_cast<double>(0x7F123456u))});
    EXPECT_EQ(CallDisplayWindow("window_get_color").real, static_cast<double>(0x123456));
    EXPECT_EQ(CallDisplayWindow("window_get_width").real, 320.0);
    EXPECT_EQ(CallDisplayWindow("window_get_height").real, 200.0);
    EXPECT_EQ(CallDisplayWindow("window_get_visible").real, 1.0);
    CallDisplayWindow("window_set_visible", {ScriptValue::Real(0)});
    EXPECT_EQ(CallDisplayWindow("window_get_visible").real, 1.0);
    EXPECT_EQ(CallDisplayWindow("window_get_sizeable").real, 0.0);
    EXPECT_EQ(CallDisplayWindow("window_get_fullscreen").real, 0.0);
    CallDisplayWindow("window_set_cursor", {ScriptValue::Real(-4)});
    EXPECT_EQ(CallDisplayWindow("window_get_cursor").real, -4.0);
    CallDisplayWindow("window_set_cursor", {ScriptValue::Real(0)});

    // The visible rectangles: 8 reals a display.
    ScriptValue rects = CallDisplayWindow("window_get_visible_rects", {ScriptValue::Real(0), ScriptValue::Real(0),
                                                                       ScriptValue::Real(10), ScriptValue::Real(10)});
    ASSERT_EQ(rects.Kind(), KIND_ARRAY);
    ASSERT_EQ(rects.arr->rowCount, 1);
    EXPECT_EQ(rects.arr->rows[0].length, static_cast<int32_t>(8 * GpuDisplay_Count()));
    ScriptValue_Free(&rects);

    // The mouse in the window and, without a room, in the views.
    WindowInputHooks input;
    input.rawX = &RawX;
    input.rawY = &RawY;
    Window_SetInputHooks(input);
    g_rawX[0] = 17;
    g_rawY[0] = 23;
    EXPECT_EQ(CallDisplayWindow("window_mouse_get_x").real, 17.0);
    EXPECT_EQ(CallDisplayWindow("window_mouse_get_y").real, 23.0);
    EXPECT_EQ(CallDisplayWindow("window_views_mouse_get_x").real, 17.0);
    Window_SetViewPort(0, 0, 0, 320, 200, 100, 100, 640, 400, 0, -1);
    EXPECT_EQ(CallDisplayWindow("window_view_mouse_get_x", {ScriptValue::Real(0)}).real, 134.0);
    EXPECT_EQ(CallDisplayWindow("window_view_mouse_get_y", {ScriptValue::Real(0)}).real, 146.0);
    EXPECT_EQ(CallDisplayWindow("window_view_mouse_get_y", {ScriptValue::Real(1)}).real, 23.0);
    g_rawX[0] = g_rawY[0] = 0;
    Window_SetInputHooks({});
    EXPECT_TRUE(Window_HasFocus());
}

}  // namespace window_views_test
