// The drag-and-drop action library's shared state.
#pragma once

// The "relative" flag of the drag-and-drop actions: action_set_relative sets it and
// the builtin argument_relative reads it. Running an event clears it for the event
// and restores it afterwards.
extern bool argument_relative;
