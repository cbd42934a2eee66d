/*
 * Answers null for every read, leaving both size outputs unwritten.
 */
#include "render/back_buffer_read.h"

uint8_t* Graphics_ReadBackBuffer(int32_t, int32_t, int32_t, int32_t, int32_t*, int32_t*) { return nullptr; }
