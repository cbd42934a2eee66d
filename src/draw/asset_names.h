// Name look-up of the shader table, which is not loaded yet: answers -1 (no shader
// of that name). Fonts are found by draw/font.h.
#pragma once

#include <cstdint>

int32_t Shader_Find(const char* name);
