// Name look-ups of the graphic asset tables that are not loaded yet: backgrounds,
// fonts and shaders. Each answers -1 (no asset of that name).
#pragma once

#include <cstdint>

int32_t Background_Find(const char* name);
int32_t Font_Find(const char* name);
int32_t Shader_Find(const char* name);

// A background's image size; false when the index names no background.
bool Background_GetSize(int32_t index, int32_t* width, int32_t* height);
