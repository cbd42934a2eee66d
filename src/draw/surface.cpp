/*
 * Stands in for surfaces by refusing every request: nothing exists, sizes are zero, pixels stay
 * untouched.
 */
#include "draw/surface.h"

bool Surface_Exists(int32_t) { return false; }
int32_t Surface_GetWidth(int32_t) { return 0; }
int32_t Surface_GetHeight(int32_t) { return 0; }
bool Surface_ReadPixels(int32_t, uint32_t*) { return false; }
bool Surface_WritePixels(int32_t, const uint32_t*) { return false; }
