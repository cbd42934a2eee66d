// The script builtins of the six container kinds, one static table per kind in
// registration order. InitDSFunctions (data/ds/builtins/ds_functions.h) registers them after
// ds_set_precision and ds_exists: stacks, queues, lists, maps, priority queues,
// grids.
#pragma once

#include <cstdint>

#include "core/registry/builtin_table.h"

extern const BuiltinFunctionDef kDSStackFunctions[];
extern const BuiltinFunctionDef kDSQueueFunctions[];
extern const BuiltinFunctionDef kDSListFunctions[];
extern const BuiltinFunctionDef kDSMapFunctions[];
extern const BuiltinFunctionDef kDSPriorityFunctions[];
extern const BuiltinFunctionDef kDSGridFunctions[];

// Entries of each table (each file checks its table against its count).
constexpr int32_t kDSStackFunctionCount = 11;
constexpr int32_t kDSQueueFunctionCount = 12;
constexpr int32_t kDSListFunctionCount = 21;
constexpr int32_t kDSMapFunctionCount = 26;
constexpr int32_t kDSPriorityFunctionCount = 16;
constexpr int32_t kDSGridFunctionCount = 40;

// ---------------------------------------------------------------------------
// Grid cell access

// The checked ds_grid_set(index, x, y, value) and ds_grid_get(index, x, y): a dead
// grid is the index error; a cell outside the grid changes nothing and writes
// "Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]" ("reading" for the
// get) to the message
// console (ds_grid_get then answers undefined).
void F_DsGridSet(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
void F_DsGridGet(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);

// The forms release mode binds: no index error and no bounds message. They still
// never read or write outside a live grid's cells: a dead grid or a cell outside
// the grid stores nothing and gets undefined, silently. Inside a live grid they
// give exactly what the checked forms give.
void DS_GridSetUnchecked(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
void DS_GridGetUnchecked(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);

// Rebinds ds_grid_set and ds_grid_get in the builtin table: the checked forms
// (checked true, as registered) or the unchecked ones. Called by the runner's
// release-mode switch.
void DS_InitGridAccessors(bool checked);
