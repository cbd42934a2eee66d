/*
 * Answers every shader look-up with -1, ignoring the name given.
 */
#include "draw/asset_names.h"

int32_t Shader_Find(const char*) { return -1; }
