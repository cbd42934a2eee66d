#include "runner/events/action_relative.h"

// The single shared instance; its relative flag starts out false.
ActionLibraryState Actions;
