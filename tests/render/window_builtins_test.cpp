// The window side's builtins of the miscellaneous group: the clipboard round trip
// (SDL's own clipboard under the offscreen driver), the title, the handles and the
// debug overlay switch.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstring>
#include <string>
#include <thread>

#include "core/value/value.h"
#include "platform/dialog/message_box.h"
#include "render/debug/debug_overlay.h"
#include "render/window/window_builtins.h"

namespace window_builtins_test {

ScriptValue CallTable(const BuiltinFunctionDef* defs, int32_t count, const char* name, ScriptValue* args,
                      int32_t argc) {
    ScriptValue result = ScriptValue::Undefined();
    for (int32_t i = 0; i < count; ++i) {
        if (std::strcmp(defs[i].name, name) == 0) defs[i].function(result, nullptr, nullptr, argc, args);
    }
    return result;
}

ScriptValue Clipboard(const char* name, ScriptValue* args = nullptr, int32_t argc = 0) {
    return CallTable(kClipboardFunctions, kClipboardFunctionCount, name, args, argc);
}

// clipboard_set_text of a text.
void SetClipboard(const char* text) {
    ScriptValue value = ScriptValue::Undefined();
    ScriptValue_NewString(&value, text);
    Clipboard("clipboard_set_text", &value, 1);
    ScriptValue_Free(&value);
}

TEST(WindowBuiltins, ClipboardRoundTrip) {
    MessageBox_SetHeadless(false);
    SetClipboard("copied \xc3\xa9");
    EXPECT_EQ(Clipboard("clipboard_has_text").real, 1.0);
    ScriptValue got = Clipboard("clipboard_get_text");
    ASSERT_EQ(got.Kind(), KIND_STRING);
    EXPECT_STREQ(ScriptValue_GetString(&got), "copied \xc3\xa9");
    ScriptValue_Free(&got);

    // "" empties it; a non-text answers 0 and changes nothing.
    SetClipboard("");
    EXPECT_EQ(Clipboard("clipboard_has_text").real, 0.0);
    ScriptValue none = Clipboard("clipboard_get_text");
    EXPECT_EQ(none.Kind(), KIND_STRING);
    EXPECT_EQ(ScriptValue_GetString(&none), nullptr);
    ScriptValue_Free(&none);
    ScriptValue number = ScriptValue::Real(5);
    ScriptValue refused = Clipboard("clipboard_set_text", &number, 1);
    EXPECT_EQ(refused.Kind(), KIND_REAL);
    EXPECT_EQ(refused.real, 0.0);

    // Headless there is no clipboard.
    MessageBox_SetHeadless(true);
    EXPECT_EQ(Clipboard("clipboard_has_text").real, 0.0);
    MessageBox_SetHeadless(false);
}

// Linux keeps a nice value per thread, and an unprivileged one may not raise it
// again: each setting runs on a thread of its own, which starts at the test's.
TEST(WindowBuiltins, ProgramPriorityTakesNiceValuesAUserMaySet) {
    const int start = getpriority(PRIO_PROCESS, 0);
    if (start != 0) GTEST_SKIP() << "the tests run at nice " << start;
    struct Case {
        double setting;
        int nice;
    };
    const Case cases[] = {
        {1, 0},   {2, 0},    {3, 0},  // above normal needs privileges: normal, never real time
        {0, 0},   {7, 0},    {-4, 0},  {-1, 5},    {-2, 10},
        {-3, 19}, {-0.6, 5}, {0.6, 0}, {-2.5, 10},  // rounded to the nearest, halves to even
    };
    for (const Case& c : cases) {
        int got = -100;
        std::thread([&] {
            ScriptValue arg = ScriptValue::Real(c.setting);
            CallTable(kProgramFunctions, kProgramFunctionCount, "set_program_priority", &arg, 1);
            got = getpriority(PRIO_PROCESS, 0);
        }).join();
        EXPECT_EQ(got, c.nice) << c.setting;
    }
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), 0);
}

TEST(WindowBuiltins, HandlesWithoutAWindowAreNull) {
    ScriptValue handle = CallTable(kWindowHandleFunctions, kWindowHandleFunctionCount, "window_handle", nullptr, 0);
    EXPECT_EQ(handle.Kind(), KIND_PTR);
    EXPECT_EQ(handle.ptr, nullptr);
    ScriptValue device = CallTable(kWindowHandleFunctions, kWindowHandleFunctionCount, "window_device", nullptr, 0);
    EXPECT_EQ(device.Kind(), KIND_PTR);
}

TEST(WindowBuiltins, ShowDebugOverlaySwitchesTheFrameRateBit) {
    EXPECT_EQ(Debug_OverlayFlags(), DEBUG_OVERLAY_FPS);  // on at start
    Debug_SetOverlayFlags(0x10 | DEBUG_OVERLAY_FPS);
    ScriptValue result = ScriptValue::Undefined();
    ScriptValue off = ScriptValue::Real(0);
    F_ShowDebugOverlay(result, nullptr, nullptr, 1, &off);
    EXPECT_EQ(Debug_OverlayFlags(), 0x10);
    ScriptValue on = ScriptValue::Bool(true);
    F_ShowDebugOverlay(result, nullptr, nullptr, 1, &on);
    EXPECT_EQ(Debug_OverlayFlags(), 0x10 | DEBUG_OVERLAY_FPS);
    EXPECT_EQ(result.Kind(), KIND_UNDEFINED);
    Debug_SetOverlayFlags(DEBUG_OVERLAY_FPS);
}

}  // namespace window_builtins_test
