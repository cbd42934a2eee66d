// The builtins the window side adds to the miscellaneous group: the window
// handle and the device, the process priority, the title, the clipboard, and the
// debug overlay switch with the overlay's flags word.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/registry/builtin_table.h"

// The display and window builtins of the graphics group, in their registration
// order: the display mode, the mouse on the display and the drawing switches (draw
// events, vertex-buffer method, alternate sync, vector antialiasing), then the
// window (full screen, caption, cursor, colour, limits, position and size, displays,
// the mouse in the window and views).
extern const BuiltinFunctionDef kDisplayWindowFunctions[];
extern const int32_t kDisplayWindowFunctionCount;
// window_handle, window_device (registration order).
extern const BuiltinFunctionDef kWindowHandleFunctions[];
extern const int32_t kWindowHandleFunctionCount;
// show_debug_overlay: the frame graph and frames-per-second line of the debug
// overlay (render/debug/debug_overlay.h) on or off.
void F_ShowDebugOverlay(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
// set_program_priority, set_application_title.
extern const BuiltinFunctionDef kProgramFunctions[];
extern const int32_t kProgramFunctionCount;
// clipboard_has_text, clipboard_set_text, clipboard_get_text.
extern const BuiltinFunctionDef kClipboardFunctions[];
extern const int32_t kClipboardFunctionCount;
