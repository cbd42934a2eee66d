// What the asset builtins share: results, the non-fatal error of misuse and the
// log line, and the rounding of script numbers to indices.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/code/runtime_error.h"
#include "core/console.h"
#include "core/value/builtin_args.h"
#include "core/value/value.h"
#include "runner/assets/asset_builtins.h"

namespace asset_builtins {

using Args = ScriptValue*;

inline void SetReal(ScriptValue& result, double value) { ScriptValue_SetReal(&result, value); }
inline void SetBool(ScriptValue& result, bool value) { ScriptValue_SetReal(&result, value ? 1.0 : 0.0); }
// A new string value holding a copy of the text; empty for null.
inline void SetText(ScriptValue& result, const char* text) {
    ScriptValue_SetString(&result, text != nullptr ? text : "");
}
// Misuse: reported as a runtime error the game may ignore.
inline void Misuse(const char* message) { ReportRuntimeError(message, false); }

// "flag" arguments: the integer above 0 (so 0.9 is false).
inline bool ArgFlag(const Args args, int32_t index) { return ZQGI32(args, index) > 0; }

}  // namespace asset_builtins

// Builtins of other platforms' image formats: r -1 and the log line "unsupported function".
void Asset_Unsupported(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);

// The elements of the one-row array argument of a prefetch builtin, or null after
// logging why not ("<builtin>: parameter should be array of sprite indices\n",
// "<builtin>: array parameter invalid\n").
const SharedArrayRow* Asset_PrefetchRow(const ScriptValue* array, const char* builtin);

// The builtin signature with every parameter allowed to go unused.
#define ASSET_BUILTIN(name)                                                           \
    void name([[maybe_unused]] ScriptValue& result, [[maybe_unused]] CInstance* self, \
              [[maybe_unused]] CInstance* other, [[maybe_unused]] int32_t argc, [[maybe_unused]] ScriptValue* args)
