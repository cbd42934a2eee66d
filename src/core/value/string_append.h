// Growing a text in place: the join of compiled code's `text += piece`.
#pragma once

#include "core/value/value.h"

// Appends the text of the string `tail` to the string `target` in place when
// `target` is the only holder of its record: the block grows by doubling, so a
// text built by appending is copied a logarithmic number of times, not once per
// piece. False (nothing changed) when either is not a string, the record is
// shared, or the text would pass the string limit: the caller joins as usual.
bool ScriptValue_AppendString(ScriptValue* target, const ScriptValue* tail);
