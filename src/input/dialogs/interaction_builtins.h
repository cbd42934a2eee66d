// The interaction group's builtins: the dialogs and file choosers (dialogs.h),
// splash screens, the message-box styling family, menus, colour and folder
// choosers and the input-handling calls; and the group's registrar.
#pragma once

#include <cstdint>

#include "core/registry/builtin_table.h"

// {name, function, argument count}, in registration order: the splash, message,
// menu and input rows, then the dialogs.
extern const BuiltinFunctionDef kInteractionFunctions[];
extern const int32_t kInteractionFunctionCount;
extern const BuiltinFunctionDef kDialogFunctions[];
extern const int32_t kDialogFunctionCount;

// The interaction group's rows: the rows above, then the keyboard, mouse and
// joystick builtins (input/keyboard_builtins.h) and the dialogs; the runner's
// registrar of the group adds the highscore table's (draw/highscore/highscore.h)
// after them.
void InitInteractionFunctions();

// The splash screens' settings (splash_set_*) as a process starts.
void Interaction_ResetSplash();
