// Surfaces: script-visible render targets, each an id naming a render-target
// texture of a size. So far the table and its lifetime (a device reset frees them
// all, as render targets do not survive it); targets, drawing and read-back build
// on it.
#pragma once

#include <cstdint>

class GpuTexture;

// The id of the application surface, the surface a frame is drawn into before it
// reaches the back buffer; kNoApplicationSurface while there is none (at start,
// and after every surface is freed).
constexpr int32_t kNoApplicationSurface = static_cast<int32_t>(0xFEEEDEADu);
extern int32_t Surface_ApplicationId;

// A new surface of w x h (the id given, or a new one for -1); -1 on failure.
int32_t Surface_Create(int32_t width, int32_t height, int32_t id);
bool Surface_Exists(int32_t id);
// Frees one surface.
void Surface_Free(int32_t id, bool force);
// Frees every surface (device reset, shut-down).
void Surface_FreeAll();
int32_t Surface_GetWidth(int32_t id);
int32_t Surface_GetHeight(int32_t id);
// The device texture behind a surface (no reference added); null when unknown.
GpuTexture* Surface_DeviceTexture(int32_t id);
