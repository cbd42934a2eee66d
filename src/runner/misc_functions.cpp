/*
 * Registers a family of builtins by handing the tables of several subsystems to the function
 * registry, each with its own entry count. The run settings must be filled in beforehand, because
 * they decide the external-call switch and whether the external table is added.
 */
#include "runner/misc_functions.h"

#include "core/registry/builtin_registry.h"
#include "net/extension_calls.h"
#include "net/external_builtins.h"
#include "render/window/window_builtins.h"
#include "runner/events/event_builtins.h"
#include "runner/session/command_line.h"
#include "stdlib/date_builtins.h"
#include "stdlib/debug_builtins.h"
#include "stdlib/variable_builtins.h"

void InitMiscFunctions() {
    External_SetCallsDisabled(RunVars.Settings.extensionCallsDisabled);

    Function_AddTable(BuiltinFunctionTable{kEventFunctions, kEventFunctionCount});
    // With the steam setting on, these names are not registered here, whatever the call switch
    // above says.
    if (!RunVars.Settings.steam) Function_AddTable(BuiltinFunctionTable{kExternalFunctions, kExternalFunctionCount});
    Function_AddTable(BuiltinFunctionTable{kWindowHandleFunctions, kWindowHandleFunctionCount});
    Function_AddTable(BuiltinFunctionTable{kDebugFunctions, kDebugFunctionCount});
    Function_Add("show_debug_overlay", F_ShowDebugOverlay, 1);
    Function_AddTable(BuiltinFunctionTable{kProgramFunctions, kProgramFunctionCount});
    Function_AddTable(BuiltinFunctionTable{kAlarmFunctions, kAlarmFunctionCount});
    Function_AddTable(BuiltinFunctionTable{kVariableFunctions, kVariableFunctionCount});
    Function_AddTable(BuiltinFunctionTable{kClipboardFunctions, kClipboardFunctionCount});
    Function_AddTable(BuiltinFunctionTable{kDateFunctions, kDateFunctionCount});
}
