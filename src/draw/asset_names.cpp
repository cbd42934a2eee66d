#include "draw/asset_names.h"

int32_t Font_Find(const char*) { return -1; }
int32_t Shader_Find(const char*) { return -1; }
