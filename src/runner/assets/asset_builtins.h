// The asset builtins: the script-level front ends of the asset tables (sprites,
// backgrounds, sounds, fonts, scripts, paths, timelines, objects, rooms) and the two
// look-ups by name. They keep no state: each reads its arguments, finds the asset
// in the table of its owner and answers from it or hands the work over.
//
// A kind's table is a list of rows in registration order. A few builtins have an
// older argument list that games of an older data format bind; a row gives the
// argument count of both forms, and a form that a format does not have is not
// entered at all.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/registry/builtin_table.h"

// Argument count of a form a data format does not enter.
constexpr int32_t ASSET_FORM_ABSENT = -2;

struct AssetFunctionDef {
    const char* name;
    BuiltinFunction function;
    int32_t newerCount;  // format 800 and above
    int32_t olderCount;  // below 800
};

struct AssetFunctionList {
    const AssetFunctionDef* defs;
    int32_t count;
};

template <size_t N>
constexpr AssetFunctionList AssetFunctions_List(const AssetFunctionDef (&defs)[N]) {
    return {defs, static_cast<int32_t>(N)};
}

// The families in registration order.
AssetFunctionList AssetFunctions_Sprites();
AssetFunctionList AssetFunctions_Backgrounds();
AssetFunctionList AssetFunctions_Sounds();
AssetFunctionList AssetFunctions_Fonts();
AssetFunctionList AssetFunctions_Scripts();
AssetFunctionList AssetFunctions_Paths();
AssetFunctionList AssetFunctions_Timelines();
AssetFunctionList AssetFunctions_Objects();
AssetFunctionList AssetFunctions_Rooms();
AssetFunctionList AssetFunctions_Lookup();
// All of them, in registration order.
using AssetFamily = AssetFunctionList (*)();
extern const AssetFamily kAssetFamilies[10];

// script_execute passes at most this many arguments after the script index.
constexpr int32_t SCRIPT_EXECUTE_MAX_ARGUMENTS = 15;
// script_execute (script, arguments...): runs the script (the index tested
// truncated, run rounded) and answers its result.
void F_ScriptExecute(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);

// Enters every asset builtin into the builtin function table in the order above,
// with the forms of the loaded data's format (GameData_CompatibilityLevel).
void RegisterResourceFunctions();
