// Name look-ups of the graphic asset tables that are not loaded yet: fonts and
// shaders. Each answers -1 (no asset of that name).
#pragma once

#include <cstdint>

int32_t Font_Find(const char* name);
int32_t Shader_Find(const char* name);
