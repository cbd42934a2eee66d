// The display rows of the graphics group's display and window table: the mode
// requests and the device reset after them, the reset armed for the next frame, the
// vertex-buffer method, the alternate sync, the draw-events switch and the vector
// antialiasing level; and the table's names, order and argument counts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/value/value.h"
#include "display_window_call.h"
#include "render/device/display_modes.h"
#include "render/device/graphics_device.h"
#include "render/pipeline/render_states.h"
#include "render/pipeline/vertex_batch.h"
#include "render/texture/surface.h"
#include "render/window/graphics_window.h"
#include "render/window/window_builtins.h"
#include "script_value_makers.h"
#include "support/render/real_device.h"

namespace display_builtins_test {

// Each test gets a real 64 by 64 device and a console of its own. The settings these builtins
// change are global, so TearDown has to put back each one that a test here may touch.
class DisplayBuiltinsTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = LogConsole;
        // The console is replaced before the device opens, so messages from opening it already go
        // to log_. If opening fails, the ASSERT skips the test body, but TearDown still runs.
        LogConsole = &log_;
        ASSERT_TRUE(OpenRealDevice(64, 64));
    }
    void TearDown() override {
        // A countdown still armed by a test would reset the device of the next one, so it is
        // cleared with the other flags.
        RunFlags.DeviceResetCountdown = 0;
        RunFlags.DrawingEnabled = true;
        Graphics_SetMultisample(0);
        Graphics_SetAlternateSync(false);
        VertexBatch_SetMethod(0);
        Graphics_ResetDrawGlobals();
        // The device is shut down before the window it draws in is destroyed. The old console
        // comes back last, since log_ ends with the fixture and shutdown may still write to it.
        Graphics_Shutdown();
        Window_Destroy();
        Graphics_SetDeviceOptions(GraphicsDeviceOptions{});
        LogConsole = saved_;
    }

    TErrStreamConsole log_;
    tagIConsole* saved_ = nullptr;
};

// Compares all four parts. A 0 means that the part was not asked for, so a setter that fills in
// too much is caught as well.
bool SameRequest(const DisplayModeRequest& a, const DisplayModeRequest& b) {
    return a.width == b.width && a.height == b.height && a.frequency == b.frequency && a.depth == b.depth;
}

TEST_F(DisplayBuiltinsTest, ModeSettersAskOnlyForThePartsAboveZeroAndResetTheDevice) {
    // The frequency depends on the machine, so it is read first and the expected answer to the 60
    // Hz request is worked out from it.
    const int32_t frequency = Display_GetFrequency();
    EXPECT_EQ(CallDisplayWindow("display_get_frequency").real, frequency);
    EXPECT_EQ(CallDisplayWindow("display_get_width").real, Display_GetWidth());
    EXPECT_EQ(CallDisplayWindow("display_get_orientation").real, 0.0);

    // A surface made before a mode change is gone after it (the device was reset).
    const int32_t surface = Surface_Create(8, 8, -1);
    ASSERT_TRUE(Surface_Exists(surface));
    const ScriptValue changed = CallDisplayWindow("display_set_all", {R(0), R(0), R(60), R(0)});
    EXPECT_TRUE(SameRequest(Display_LastRequest(), DisplayModeRequest{0, 0, 60, 0}));
    EXPECT_EQ(changed.real, frequency == 60 ? 1.0 : 0.0);
    // The surface is gone whichever answer the request gave, so the reset does not depend on the
    // mode being accepted.
    EXPECT_FALSE(Surface_Exists(surface));

    // Testing a mode asks nothing and keeps the surfaces.
    const int32_t kept = Surface_Create(8, 8, -1);
    // A width of -5 is not above zero and is recorded as 0, so the request asks for the height
    // alone.
    CallDisplayWindow("display_set_size", {R(-5), R(Display_GetHeight())});
    const DisplayModeRequest before = Display_LastRequest();
    EXPECT_TRUE(SameRequest(before, DisplayModeRequest{0, Display_GetHeight(), 0, 0}));
    EXPECT_FALSE(Surface_Exists(kept));
    const int32_t again = Surface_Create(8, 8, -1);
    const ScriptValue tested = CallDisplayWindow("display_test_all", {R(0), R(0), R(60), R(0)});
    EXPECT_EQ(tested.real, Display_TestMode(0, 0, 60, 0) ? 1.0 : 0.0);
    EXPECT_TRUE(SameRequest(Display_LastRequest(), before));
    EXPECT_TRUE(Surface_Exists(again));
    // The display's own height is the mode it has.
    EXPECT_EQ(CallDisplayWindow("display_set_size", {R(0), R(Display_GetHeight())}).real, 1.0);
    CallDisplayWindow("display_set_colordepth", {R(24)});
    EXPECT_TRUE(SameRequest(Display_LastRequest(), DisplayModeRequest{0, 0, 0, 24}));
    // The frequency is cut to a whole number and not rounded: 75.9 asks for 75.
    CallDisplayWindow("display_set_frequency", {R(75.9)});
    EXPECT_TRUE(SameRequest(Display_LastRequest(), DisplayModeRequest{0, 0, 75, 0}));
}

TEST_F(DisplayBuiltinsTest, DisplayResetTakesTheLevelsLowByteAtTheNextFrame) {
    struct Case {
        double level;
        int32_t samples;
    };
    // The low byte of 260 (0x104) is 4, and that of 8 + 256 * 7 = 1800 is 8. For -254 it is 2, as
    // in two's complement. A level of 3 is no accepted sample count and gives 0.
    for (const Case& c : {Case{260, 4}, Case{3, 0}, Case{16, 16}, Case{8 + 256 * 7, 8}, Case{-254, 2}}) {
        SCOPED_TRACE(c.level);
        // The countdown is cleared on each pass, so the 1 checked below was set by this call and
        // is not left from the one before.
        RunFlags.DeviceResetCountdown = 0;
        EXPECT_EQ(CallDisplayWindow("display_reset", {R(c.level), R(0)}).Kind(), KIND_UNDEFINED);
        EXPECT_EQ(Graphics_RequestedMultisample(), c.samples);
        EXPECT_EQ(RunFlags.DeviceResetCountdown, 1);  // not reset yet
    }
    // The countdown's reset happens when the next frame begins.
    const int32_t surface = Surface_Create(8, 8, -1);
    EXPECT_TRUE(Surface_Exists(surface));
    // The countdown goes from 1 to 0, and reaching 0 resets the device, which takes the surface
    // with it.
    Graphics_RunResetCountdown();
    EXPECT_EQ(RunFlags.DeviceResetCountdown, 0);
    EXPECT_FALSE(Surface_Exists(surface));
}

TEST_F(DisplayBuiltinsTest, VertexBufferMethodKeepsItsValueForUnknownMethods) {
    // The list ends on 2, a value other than the start value 0, so the loop below can tell a kept
    // method from one set back to the default.
    for (int32_t method : {1, 2, 0, 2}) {
        EXPECT_EQ(CallDisplayWindow("display_set_windows_vertex_buffer_method", {R(method)}).real, 0.0);
        EXPECT_EQ(CallDisplayWindow("display_get_windows_vertex_buffer_method").real, method);
    }
    for (double other : {5.0, -1.0, 3.0}) {
        EXPECT_EQ(CallDisplayWindow("display_set_windows_vertex_buffer_method", {R(other)}).real, 0.0);
        EXPECT_EQ(CallDisplayWindow("display_get_windows_vertex_buffer_method").real, 2.0);
    }
}

TEST_F(DisplayBuiltinsTest, AlternateSyncArmsTheResetAndAnswersZero) {
    EXPECT_EQ(CallDisplayWindow("display_get_windows_alternate_sync").real, 0.0);
    EXPECT_EQ(CallDisplayWindow("display_set_windows_alternate_sync", {R(1)}).real, 0.0);
    EXPECT_EQ(CallDisplayWindow("display_get_windows_alternate_sync").real, 1.0);
    EXPECT_EQ(RunFlags.DeviceResetCountdown, 1);
    // Cleared by hand so that the second setter call has to arm the reset again; switching the
    // sync off needs a reset just as switching it on does.
    RunFlags.DeviceResetCountdown = 0;
    CallDisplayWindow("display_set_windows_alternate_sync", {R(0.5)});  // a flag: true only above 0.5
    EXPECT_EQ(CallDisplayWindow("display_get_windows_alternate_sync").real, 0.0);
    EXPECT_EQ(RunFlags.DeviceResetCountdown, 1);
}

TEST_F(DisplayBuiltinsTest, DrawEventSwitchAndVectorAntialiasing) {
    CallDisplayWindow("draw_enable_drawevent", {R(0)});
    EXPECT_FALSE(RunFlags.DrawingEnabled);
    CallDisplayWindow("draw_enable_drawevent", {ScriptValue::Bool(true)});
    EXPECT_TRUE(RunFlags.DrawingEnabled);

    CallDisplayWindow("draw_enable_swf_aa", {R(1)});
    EXPECT_TRUE(Graphics_GetVectorAntialias());
    EXPECT_EQ(CallDisplayWindow("draw_get_swf_aa_level").real, 1.0);  // the start value
    ScriptValue text = ScriptValue::Undefined();
    ScriptValue_NewString(&text, "0.5");
    struct Case {
        const char* name;
        ScriptValue level;
        double stored;
    };
    // Levels are held to 0..1 and stored as a 32-bit real, so 0.1 reads back as the nearest float,
    // not as the double 0.1. Integers and booleans are converted first: 3 becomes 1 after the
    // limit.
    const Case cases[] = {
        {"above one", R(1.5), 1.0},
        {"below zero", R(-2), 0.0},
        {"between", R(0.25), 0.25},
        {"32-bit real", R(0.1), static_cast<double>(0.1f)},
        {"int32", ScriptValue::Int32(3), 1.0},
        {"int64 zero", ScriptValue::Int64(0), 0.0},
        {"bool", ScriptValue::Bool(true), 1.0},
        {"text is 0, no error", text, 0.0},
        {"undefined is 0", ScriptValue::Undefined(), 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Several cases in a row expect 0, so 0.75 is stored before each. A call that ignored its
        // argument would leave 0.75 behind and be noticed.
        CallDisplayWindow("draw_set_swf_aa_level", {R(0.75)});
        CallDisplayWindow("draw_set_swf_aa_level", {c.level});
        EXPECT_EQ(CallDisplayWindow("draw_get_swf_aa_level").real, c.stored);
    }
    ScriptValue_Free(&text);
}

}  // namespace display_builtins_test
