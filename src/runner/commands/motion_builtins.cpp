// The motion builtins until their commands land: each answers 0.
#include "runner/commands/motion_builtins.h"

#include "core/value/value.h"

#define VELMOR_DEFINE_MOTION_BUILTIN(name, function, count)                             \
    void function(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) { \
        ScriptValue_SetReal(&result, 0.0);                                              \
    }
VELMOR_MOTION_FUNCTIONS_BEFORE_BOUNCE_SOLID(VELMOR_DEFINE_MOTION_BUILTIN)
VELMOR_MOTION_FUNCTIONS_AFTER_BOUNCE_SOLID(VELMOR_DEFINE_MOTION_BUILTIN)
