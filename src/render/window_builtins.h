// The builtins the window side adds to the miscellaneous group: the window
// handle and the device, the process priority, the title, the clipboard, and the
// debug overlay switch with the overlay's flags word.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/registry/builtin_table.h"

// The debug overlay's flags word: bit 1 (value 2) shows the frame-rate line.
constexpr int32_t DEBUG_OVERLAY_FPS = 2;
extern int32_t Debug_OverlayFlags;

// window_handle, window_device (registration order).
extern const BuiltinFunctionDef kWindowHandleFunctions[];
extern const int32_t kWindowHandleFunctionCount;
// show_debug_overlay.
void F_ShowDebugOverlay(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
// set_program_priority, set_application_title.
extern const BuiltinFunctionDef kProgramFunctions[];
extern const int32_t kProgramFunctionCount;
// clipboard_has_text, clipboard_set_text, clipboard_get_text.
extern const BuiltinFunctionDef kClipboardFunctions[];
extern const int32_t kClipboardFunctionCount;
