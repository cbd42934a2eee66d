#include "runner/events/action_relative.h"

bool argument_relative = false;
