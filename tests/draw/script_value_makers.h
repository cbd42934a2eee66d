// Script values the draw tests pass to builtins.
#pragma once

#include "core/value/value.h"

inline ScriptValue Real(double d) { return ScriptValue::Real(d); }
