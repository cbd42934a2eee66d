#include "draw/surface_pixels.h"

bool Surface_ReadPixels(int32_t, uint32_t*) { return false; }
bool Surface_WritePixels(int32_t, const uint32_t*) { return false; }
