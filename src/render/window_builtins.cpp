/*
 * Gives scripts their access to the window and the process: native handles, priority, title,
 * clipboard and the overlay's frame-rate bit. The functions in the unnamed namespace can be
 * reached from elsewhere only through the three tables at the end, which pair a script name with a
 * function and a number. F_ShowDebugOverlay stands outside them and shares Debug_OverlayFlags with
 * the code that draws the overlay. Functions that take an argument test the count themselves
 * before reading it, and the two that take text also test that it is a string.
 */
#include "render/window_builtins.h"

#include <sys/resource.h>

#include <string>

#include "core/value/builtin_args.h"
#include "core/value/value.h"
#include "platform/dialog/message_box.h"
#include "platform/window/window.h"
#include "render/graphics_device.h"

// The frame-rate bit is set from the start, so the line counts as on until a script turns it off.
int32_t Debug_OverlayFlags = DEBUG_OVERLAY_FPS;

// Changes only the frame-rate bit and keeps the others: a word of 3 becomes 1 when switched off. A
// call without an argument leaves the word as it was.
void F_ShowDebugOverlay(ScriptValue&, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    if (argc < 1) return;
    if (ZQGB(args, 0))
        Debug_OverlayFlags |= DEBUG_OVERLAY_FPS;
    else
        Debug_OverlayFlags &= ~DEBUG_OVERLAY_FPS;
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
    // Settings outside -3 to 3 also take the default, so -4 gives a nice value of 0, not 19.
    switch (setting) {
        case -1: return 5;
        case -2: return 10;
        case -3: return 19;
        default: return 0;
    }
}

void F_SetProgramPriority(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 1) return;
    // Linux gives each thread its own nice value; this is the main thread's.
    // Going back up to normal may be refused once lowered; that is kept.
    setpriority(PRIO_PROCESS, 0, NiceOf(ZQGI32(args, 0)));
}

void F_SetApplicationTitle(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    // The kind is tested before the text is fetched, so a number is ignored and not turned into a
    // title.
    if (argc < 1 || args[0].Kind() != KIND_STRING) return;
    const char* text = ScriptValue_GetString(&args[0]);
    PlatformWindow_SetCaption(text != nullptr ? text : "");
}

void F_ClipboardHasText(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) {
    ScriptValue_SetReal(&result, Clipboard_HasText() ? 1.0 : 0.0);
}

void F_ClipboardSetText(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 1 || args[0].Kind() != KIND_STRING) {
        ScriptValue_SetReal(&result, 0.0);
        return;
    }
    const char* text = ScriptValue_GetString(&args[0]);
    Clipboard_SetText(text != nullptr ? text : "");
}

void F_ClipboardGetText(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) {
    std::string text;
    // Without clipboard text the result is still set as a string, made from a null pointer, so the
    // script does not keep an unset result.
    if (Clipboard_GetText(&text))
        ScriptValue_SetString(&result, text.c_str());
    else
        ScriptValue_SetString(&result, nullptr);
}

}  // namespace

const BuiltinFunctionDef kWindowHandleFunctions[] = {
    {"window_handle", F_WindowHandle, 0},
    {"window_device", F_WindowDevice, 0},
};
// The counts come from the array sizes, so a row added to a table is counted without another
// change.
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
