// The drag-and-drop action library's shared state.
#pragma once

struct ActionLibraryState {
    // The "relative" flag of the drag-and-drop actions: action_set_relative sets it
    // and the builtin argument_relative reads it. Running an event clears it for the
    // event and restores it afterwards; Event_Reset puts it back.
    bool argument_relative = false;
};

// Read and written by every action and event run.
extern ActionLibraryState Actions;
