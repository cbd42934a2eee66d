// The part_* and effect_* builtins over the particle engine, its drawing and the
// built-in effects. Arguments are read as numbers of any kind (real, integer,
// 64-bit, boolean) and as 0 for anything else, without an error; integers round
// half to even, flags are true from 0.5.
#pragma once

#include "core/registry/builtin_table.h"

// The table in its fixed order (61 names, some the same function under two spellings).
extern const BuiltinFunctionDef kParticleFunctions[];
extern const int32_t kParticleFunctionCount;

// The Particle family's registrar: adds the table.
void Particle_RegisterFunctions();
