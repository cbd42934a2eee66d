// The "Game.." family of builtins: motion, collision, instance, room and game
// commands, saved games, transitions, sleep and the geometric predicates, 91
// entries registered in their fixed order.
#pragma once

#include <cstdint>

#include "core/registry/builtin_table.h"

extern const BuiltinFunctionDef kGameFunctions[];
extern const int32_t kGameFunctionCount;

// The family's registrar (BuiltinFamily::Game).
void RegisterGameFunctions();
