// The skeleton animation builtins (skeleton_*, draw_skeleton*): the calling
// instance's skeleton state (animations, tracks, mixes, skins, attachments, bones),
// skeleton sprites drawn directly, and the names of a skeleton sprite put into
// ds_lists. Without a state each answers its no-state value (0, -1 or ""), reporting
// nothing; only the three list builtins report errors. Main thread only.
#pragma once

#include <cstdint>

#include "core/registry/builtin_table.h"

// The builtin table, in registration order.
extern const BuiltinFunctionDef kSkeletonFunctions[];
extern const int32_t kSkeletonFunctionCount;
