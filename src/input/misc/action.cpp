/*
 * Defines the program-wide flag argument_relative, which is false from startup until set.
 */
#include "input/misc/action.h"

bool argument_relative = false;
