#include "draw/asset_names.h"

int32_t Background_Find(const char*) { return -1; }
int32_t Font_Find(const char*) { return -1; }
int32_t Shader_Find(const char*) { return -1; }
bool Background_GetSize(int32_t, int32_t*, int32_t*) { return false; }
