/*
 * Script-facing handlers for the display, the window, the clipboard and process settings. Each
 * reads its arguments, calls the matching function of the window, display, graphics or platform
 * layer, and stores any answer in the result. The tables at the end pair script names with these
 * handlers. No state is kept here: what lasts is held by those layers and by RunFlags, through
 * which some handlers ask for a device reset at a later frame. Given too few arguments, a handler
 * typically returns with the result untouched; clipboard_set_text answers 0 instead, and the view
 * mouse getters fall back to view 0.
 */
#include "render/window/window_builtins.h"

#include <sys/resource.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/registry/builtin_registry.h"
#include "core/value/builtin_args.h"
#include "core/value/value.h"
#include "core/value/value_array.h"
#include "platform/dialog/message_box.h"
#include "platform/window/window.h"
#include "render/debug/debug_overlay.h"
#include "render/device/display_modes.h"
#include "render/device/graphics_device.h"
#include "render/pipeline/render_states.h"
#include "render/pipeline/vertex_batch.h"
#include "render/window/graphics_window.h"
#include "render/window/window_views.h"

// Kept outside the unnamed namespace because the header declares it for other code to name; it
// appears in none of the tables below.
void F_ShowDebugOverlay(ScriptValue&, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    if (argc < 1) return;
    // The flags word is read, changed in the one bit and written back, so the other overlay flags
    // survive the switch.
    if (ZQGB(args, 0))
        Debug_SetOverlayFlags(Debug_OverlayFlags() | DEBUG_OVERLAY_FPS);
    else
        Debug_SetOverlayFlags(Debug_OverlayFlags() & ~DEBUG_OVERLAY_FPS);
}

namespace {

using Args = ScriptValue*;

void F_WindowHandle(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) {
    result = ScriptValue::Pointer(PlatformWindow_Handle());
}

void F_WindowDevice(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) {
    result = ScriptValue::Pointer(Graphics_Device());
}

// The nice value of a priority setting. Raising the priority above normal needs
// privileges a game never has, so 1 to 3 stay at normal; -1 to -3 lower it.
int NiceOf(int32_t setting) {
    // Nice values run against priority: a higher one yields more CPU time to others, and 19 is the
    // lowest priority Linux has. A setting outside -3 .. -1, such as 2 or -7, ends at 0, the
    // normal level.
    switch (setting) {
        case -1:
            return 5;
        case -2:
            return 10;
        case -3:
            return 19;
        default:
            return 0;
    }
}

void F_SetProgramPriority(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 1) return;
    // Linux gives each thread its own nice value; this is the main thread's.
    // Going back up to normal may be refused once lowered; that is kept.
    // The setting is rounded to the nearest whole number (halves to even).
    const double setting = std::nearbyint(ZQGR(args, 0));
    // The range is tested before the cast because converting a double that int32 cannot hold is
    // undefined. A NaN fails both comparisons and becomes 0 as well. For example -2.5 was rounded
    // to -2, passes the test and gives nice 10, while -4 falls outside and gives normal priority.
    const int32_t rounded = setting > -4.0 && setting < 4.0 ? static_cast<int32_t>(setting) : 0;
    // A process id of 0 means the caller. The return value is dropped, so a refused change leaves
    // the old priority and the script is not told.
    setpriority(PRIO_PROCESS, 0, NiceOf(rounded));
}

void F_SetApplicationTitle(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    // A value that is not a string is ignored rather than converted. The title goes straight to
    // the platform window, not through Window_SetCaption, so this call does not update the caption
    // text the window module keeps.
    if (argc < 1 || args[0].Kind() != KIND_STRING) return;
    const char* text = ScriptValue_GetString(&args[0]);
    PlatformWindow_SetCaption(text != nullptr ? text : "");
}

void F_ClipboardHasText(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) {
    ScriptValue_SetReal(&result, Clipboard_HasText() ? 1.0 : 0.0);
}

void F_ClipboardSetText(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    // The type is checked before the string is read, so a number or an array answers 0 and leaves
    // the clipboard as it was.
    if (argc < 1 || args[0].Kind() != KIND_STRING) {
        ScriptValue_SetReal(&result, 0.0);
        return;
    }
    const char* text = ScriptValue_GetString(&args[0]);
    // A string value may hold a null pointer; it is passed on as empty text.
    Clipboard_SetText(text != nullptr ? text : "");
}

void F_ClipboardGetText(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) {
    std::string text;
    // A failed read hands over a null string instead of the local buffer, which keeps the failure
    // path separate from a clipboard that really holds text.
    if (Clipboard_GetText(&text))
        ScriptValue_SetString(&result, text.c_str());
    else
        ScriptValue_SetString(&result, nullptr);
}

// ---- window_* ----

void AnswerReal(ScriptValue& result, double value) { ScriptValue_SetReal(&result, value); }

// Builtins with a fixed answer or none.
void F_Nothing(ScriptValue&, CInstance*, CInstance*, int32_t, Args) {}
// F_One and F_Zero answer for window properties whose setters are bound to F_Nothing, so a script
// reads the same value back whatever it has set: visible is 1; border, icons, stay-on-top and
// sizeable are 0.
void F_One(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) { AnswerReal(result, 1.0); }
void F_Zero(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) { AnswerReal(result, 0.0); }

void F_SetFullscreen(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc >= 1) Window_SetFullscreen(ZQGB(args, 0));
}
void F_GetFullscreen(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) {
    AnswerReal(result, Window_GetFullscreen() ? 1.0 : 0.0);
}

void F_SetCaption(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc >= 1) Window_SetCaption(ZQGS(args, 0));
}
void F_GetCaption(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) {
    ScriptValue_SetString(&result, Window_Caption());
}

void F_SetCursor(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc >= 1) Window_SetCursor(ZQGI32(args, 0));
}
void F_GetCursor(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) { AnswerReal(result, Window_GetCursor()); }

void F_SetColour(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc >= 1) Window_SetColour(ZQGU32(args, 0));
}
// The colour is unsigned and goes to a double, which holds every 32-bit value exactly. With the
// top byte at 255 it stays positive: 0xFF0000FF reads as 4278190335, not as a negative number.
void F_GetColour(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) { AnswerReal(result, Window_GetColour()); }

// The setter is a template argument, so each limit gets its own function with the plain handler
// signature the table needs, and one body serves the four limits.
template <void (*Setter)(int32_t)>
void F_SetLimit(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc >= 1) Setter(ZQGI32(args, 0));
}

void F_SetPosition(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc >= 2) Window_SetPosition(ZQGI32(args, 0), ZQGI32(args, 1));
}
void F_SetSize(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc >= 2) Window_SetSize(ZQGI32(args, 0), ZQGI32(args, 1));
}
void F_SetRectangle(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    // All four values are needed; with three or fewer neither the position nor the size changes.
    if (argc >= 4) Window_SetRectangle(ZQGI32(args, 0), ZQGI32(args, 1), ZQGI32(args, 2), ZQGI32(args, 3));
}
void F_Center(ScriptValue&, CInstance*, CInstance*, int32_t, Args) { Window_Center(); }

// The getter twin of F_SetLimit: one body for the integer getters without arguments. An int32
// converts to the answer's double without loss.
template <int32_t (*Getter)()>
void F_GetInt(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) {
    AnswerReal(result, Getter());
}

void F_GetVisibleRects(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 4) return;
    std::vector<double> values;
    // The vector is filled before the result is touched. Each display adds 8 values, so with two
    // displays the array has 16 elements and the second display's overlap starts at index 8, its
    // work area at index 12.
    Window_GetVisibleRects(ZQGR(args, 0), ZQGR(args, 1), ZQGR(args, 2), ZQGR(args, 3), &values);
    // Whatever the result held is released first, since the next lines overwrite its fields. The
    // value is then reset to undefined before it becomes an array, so no field of the old kind is
    // left over.
    ScriptValue_Free(&result);
    result = ScriptValue::Undefined();
    result.kind = KIND_ARRAY;
    // The new array is created with the result as its argument, so the result must already be in
    // its final place and kind here.
    result.arr = SharedArray_New(&result);
    for (size_t i = 0; i < values.size(); ++i) {
        const ScriptValue element = ScriptValue::Real(values[i]);
        // Elements are written in rising index order, which keeps the flat layout of left, top,
        // right, bottom that scripts index into.
        ScriptValue_ArraySetElement(&result, &element, static_cast<int32_t>(i));
    }
}

void F_MouseSet(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc >= 2) Window_SetMouse(ZQGI32(args, 0), ZQGI32(args, 1));
}

// Device 0's mouse through view port v (kY: the y coordinate).
template <bool kY>
void F_ViewMouseGet(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    int32_t x = 0, y = 0;
    // When the view cannot be mapped, for instance because its port is not in use, the call still
    // leaves the mouse position relative to the application surface in x and y, and that is what
    // the script gets.
    Window_ViewMouseGet(argc >= 1 ? ZQGI32(args, 0) : 0, &x, &y);
    AnswerReal(result, kY ? y : x);
}
// Device 0's mouse in the room.
template <bool kY>
void F_ViewsMouseGet(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) {
    int32_t x = 0, y = 0;
    // No view is chosen by the caller: the mapping looks through the room's views itself. Both
    // coordinates are computed on each call and kY picks one, so reading x and y takes two full
    // mappings.
    Window_DeviceMouseToRoom(0, &x, &y);
    AnswerReal(result, kY ? y : x);
}

// ---- display_* and the drawing switches ----

// A display-mode change answers whether the mode changed, then resets the device at
// once (which frees every surface).
void AnswerModeChange(ScriptValue& result, bool changed) {
    // The answer is stored before the reset. The reset follows even when the mode did not change,
    // so surfaces are lost on a failed call too and must be made again by the script.
    AnswerReal(result, changed ? 1.0 : 0.0);
    Graphics_ResetDevice();
}

template <int32_t (*Getter)()>
void F_DisplayGet(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) {
    AnswerReal(result, Getter());
}

void F_DisplaySetSize(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    // The argument check comes before the mode change, so a short call causes no device reset
    // either.
    if (argc < 2) return;
    AnswerModeChange(result, Display_SetSize(ZQGI32(args, 0), ZQGI32(args, 1)));
}
void F_DisplaySetColourDepth(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 1) return;
    AnswerModeChange(result, Display_SetColourDepth(ZQGI32(args, 0)));
}
void F_DisplaySetFrequency(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 1) return;
    AnswerModeChange(result, Display_SetFrequency(ZQGI32(args, 0)));
}
void F_DisplaySetAll(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 4) return;
    AnswerModeChange(result, Display_SetMode(ZQGI32(args, 0), ZQGI32(args, 1), ZQGI32(args, 2), ZQGI32(args, 3)));
}
void F_DisplayTestAll(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 4) return;
    // Testing a mode goes around AnswerModeChange on purpose of its result: it only answers 1 or
    // 0, and the device and its surfaces stay.
    AnswerReal(result,
               Display_TestMode(ZQGI32(args, 0), ZQGI32(args, 1), ZQGI32(args, 2), ZQGI32(args, 3)) ? 1.0 : 0.0);
}

// Antialiasing (the level's low byte) and vsync take effect at the reset the next
// frame begins with.
void F_DisplayReset(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 2) return;
    // Bits above the low byte are dropped before the level is passed on: 260 becomes 4 and 256
    // becomes 0.
    Graphics_SetMultisample(ZQGI32(args, 0) & 0xFF);
    Graphics_SetVsyncFlag(ZQGB(args, 1));
    // A countdown of 1 defers the reset to the next frame, so surfaces stay usable for the rest of
    // this one, unlike with the display_set_ calls, which reset at once. Any longer countdown
    // already running is replaced.
    RunFlags.DeviceResetCountdown = 1;
}

void F_DisplayMouseSet(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc >= 2) Display_SetMouse(ZQGI32(args, 0), ZQGI32(args, 1));
}

void F_EnableDrawEvent(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    // Just a flag for the frame loop to read; nothing is drawn or dropped at the moment of the
    // call.
    if (argc >= 1) RunFlags.DrawingEnabled = ZQGB(args, 0);
}

void F_GetVertexBufferMethod(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) {
    AnswerReal(result, VertexBatch_Method());
}
// 0 one dynamic buffer, 1 pooled buffers, 2 no buffer; any other method is left.
void F_SetVertexBufferMethod(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 1) return;
    const int32_t method = ZQGI32(args, 0);
    // Pending drawing is flushed before the method changes, so that what was queued under the old
    // method is submitted under it. The flush also happens for a method out of range, such as 3,
    // which then changes nothing; the answer is 0 either way.
    Graphics_Flush();
    if (method >= 0 && method <= 2) VertexBatch_SetMethod(method);
    AnswerReal(result, 0.0);
}

void F_GetAlternateSync(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) {
    AnswerReal(result, Graphics_GetAlternateSync() ? 1.0 : 0.0);
}
void F_SetAlternateSync(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 1) return;
    Graphics_SetAlternateSync(ZQGB(args, 0));
    // Asks for the reset at the next frame, as display_reset does. It is armed even when the value
    // passed equals the current setting.
    RunFlags.DeviceResetCountdown = 1;
    AnswerReal(result, 0.0);
}

void F_EnableVectorAntialias(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc >= 1) Graphics_SetVectorAntialias(ZQGB(args, 0));
}
// The level is read as a number whatever the argument holds (integers and booleans
// by value, anything else 0), never as a type error.
void F_SetVectorAntialiasLevel(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    // The argument is passed by address to a reader that takes the value as it is, and is then
    // narrowed to float, so a level read back may differ from the double given in its last digits.
    if (argc >= 1) Graphics_SetVectorAntialiasLevel(static_cast<float>(ScriptValue_NumberOf(&args[0])));
}
void F_GetVectorAntialiasLevel(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) {
    AnswerReal(result, Graphics_GetVectorAntialiasLevel());
}

}  // namespace

// Each row is the script name, the handler and the argument count. The handlers check argc
// themselves as well, so a changed count must be changed in both places. The order of rows is the
// registration order and should be kept. Both spellings of colour share one handler, and names
// bound to F_Nothing stay callable without effect.
const BuiltinFunctionDef kDisplayWindowFunctions[] = {
    {"display_get_width", F_DisplayGet<Display_GetWidth>, 0},
    {"display_get_height", F_DisplayGet<Display_GetHeight>, 0},
    {"display_get_colordepth", F_DisplayGet<Display_GetColourDepth>, 0},
    {"display_get_frequency", F_DisplayGet<Display_GetFrequency>, 0},
    {"display_get_orientation", F_DisplayGet<Display_GetOrientation>, 0},
    {"display_set_size", F_DisplaySetSize, 2},
    {"display_set_colordepth", F_DisplaySetColourDepth, 1},
    {"display_set_frequency", F_DisplaySetFrequency, 1},
    {"display_set_all", F_DisplaySetAll, 4},
    {"display_test_all", F_DisplayTestAll, 4},
    {"display_reset", F_DisplayReset, 2},
    {"display_mouse_get_x", F_DisplayGet<Display_GetMouseX>, 0},
    {"display_mouse_get_y", F_DisplayGet<Display_GetMouseY>, 0},
    {"display_mouse_set", F_DisplayMouseSet, 2},
    {"draw_enable_drawevent", F_EnableDrawEvent, 1},
    {"display_get_windows_vertex_buffer_method", F_GetVertexBufferMethod, 0},
    {"display_set_windows_vertex_buffer_method", F_SetVertexBufferMethod, 1},
    {"display_get_windows_alternate_sync", F_GetAlternateSync, 0},
    {"display_set_windows_alternate_sync", F_SetAlternateSync, 1},
    {"draw_enable_swf_aa", F_EnableVectorAntialias, 1},
    {"draw_set_swf_aa_level", F_SetVectorAntialiasLevel, 1},
    {"draw_get_swf_aa_level", F_GetVectorAntialiasLevel, 0},
    {"window_set_visible", F_Nothing, 1},
    {"window_set_showborder", F_Nothing, 1},
    {"window_set_showicons", F_Nothing, 1},
    {"window_set_stayontop", F_Nothing, 1},
    {"window_set_sizeable", F_Nothing, 1},
    {"window_get_visible", F_One, 0},
    {"window_get_showborder", F_Zero, 0},
    {"window_get_showicons", F_Zero, 0},
    {"window_get_stayontop", F_Zero, 0},
    {"window_get_sizeable", F_Zero, 0},
    {"window_set_fullscreen", F_SetFullscreen, 1},
    {"window_get_fullscreen", F_GetFullscreen, 0},
    {"window_set_caption", F_SetCaption, 1},
    {"window_get_caption", F_GetCaption, 0},
    {"window_set_cursor", F_SetCursor, 1},
    {"window_get_cursor", F_GetCursor, 0},
    {"window_set_color", F_SetColour, 1},
    {"window_set_colour", F_SetColour, 1},
    {"window_get_color", F_GetColour, 0},
    {"window_get_colour", F_GetColour, 0},
    {"window_set_min_width", F_SetLimit<Window_SetMinWidth>, 1},
    {"window_set_max_width", F_SetLimit<Window_SetMaxWidth>, 1},
    {"window_set_min_height", F_SetLimit<Window_SetMinHeight>, 1},
    {"window_set_max_height", F_SetLimit<Window_SetMaxHeight>, 1},
    {"window_set_position", F_SetPosition, 2},
    {"window_set_size", F_SetSize, 2},
    {"window_set_rectangle", F_SetRectangle, 4},
    {"window_center", F_Center, 0},
    {"window_default", F_Nothing, 0},
    {"window_get_x", F_GetInt<Window_GetX>, 0},
    {"window_get_y", F_GetInt<Window_GetY>, 0},
    {"window_get_width", F_GetInt<Window_GetWidth>, 0},
    {"window_get_height", F_GetInt<Window_GetHeight>, 0},
    {"window_get_visible_rects", F_GetVisibleRects, 4},
    {"window_mouse_get_x", F_GetInt<Window_MouseGetX>, 0},
    {"window_mouse_get_y", F_GetInt<Window_MouseGetY>, 0},
    {"window_mouse_set", F_MouseSet, 2},
    {"window_view_mouse_get_x", F_ViewMouseGet<false>, 1},
    {"window_view_mouse_get_y", F_ViewMouseGet<true>, 1},
    {"window_views_mouse_get_x", F_ViewsMouseGet<false>, 0},
    {"window_views_mouse_get_y", F_ViewsMouseGet<true>, 0},
    {"window_view_mouse_set", F_Nothing, 3},
    {"window_views_mouse_set", F_Nothing, 2},
};
// The count is worked out here because the header declares the array without a size, so sizeof
// works only where the rows are visible. Rows can be added without touching it.
const int32_t kDisplayWindowFunctionCount =
    static_cast<int32_t>(sizeof kDisplayWindowFunctions / sizeof kDisplayWindowFunctions[0]);

// Kept apart from the big table, with a count of its own, so that these two can be registered at
// another point in the order.
const BuiltinFunctionDef kWindowHandleFunctions[] = {
    {"window_handle", F_WindowHandle, 0},
    {"window_device", F_WindowDevice, 0},
};
const int32_t kWindowHandleFunctionCount =
    static_cast<int32_t>(sizeof kWindowHandleFunctions / sizeof kWindowHandleFunctions[0]);

const BuiltinFunctionDef kProgramFunctions[] = {
    {"set_program_priority", F_SetProgramPriority, 1},
    {"set_application_title", F_SetApplicationTitle, 1},
};
const int32_t kProgramFunctionCount = static_cast<int32_t>(sizeof kProgramFunctions / sizeof kProgramFunctions[0]);

const BuiltinFunctionDef kClipboardFunctions[] = {
    {"clipboard_has_text", F_ClipboardHasText, 0},
    {"clipboard_set_text", F_ClipboardSetText, 1},
    {"clipboard_get_text", F_ClipboardGetText, 0},
};
const int32_t kClipboardFunctionCount =
    static_cast<int32_t>(sizeof kClipboardFunctions / sizeof kClipboardFunctions[0]);
