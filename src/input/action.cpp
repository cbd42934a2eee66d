/*
 * Defines the program-wide argument_relative flag, which starts out false.
 */
#include "input/action.h"

bool argument_relative = false;
