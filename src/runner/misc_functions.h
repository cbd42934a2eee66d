// The miscellaneous family of builtins ("Misc.."): events, external calls, the
// window handle, debug output, priority and title, alarms, variables by name, the
// clipboard and the dates, gathered from the subsystems that implement them.
#pragma once

// The family's registrar (BuiltinFamily::Misc), in the group's order:
// event_inherited, event_perform, event_user, event_perform_object; the 21
// external builtins (left out when the runner was started with "-steam");
// window_handle, window_device; show_debug_message, show_debug_overlay;
// set_program_priority, set_application_title; alarm_set, alarm_get; the fourteen
// variable builtins; clipboard_has_text, clipboard_set_text, clipboard_get_text;
// the 49 date builtins. It also hands the "-ext" switch to the extension calls.
void InitMiscFunctions();
