// The Array constructor (JS_InitArray builds it with Array.prototype).
//
// Main thread only.
#pragma once

#include <cstdint>

struct ScriptValue;
class CInstance;

// The Array constructor's call and [[Construct]] (builtin signature): one
// argument is the length (read as uint32) of an Array of missing elements, any
// other count lists the elements.
void JS_ArrayConstructor(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
