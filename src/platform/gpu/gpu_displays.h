// The displays the adapters stand for, with their current and listed modes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gpu/gpu_types.h"

uint32_t GpuDisplay_Count();
// The desktop mode of a display (its place on the desktop in x and y).
bool GpuDisplay_CurrentMode(uint32_t display, GpuDisplayMode* mode);
// A size the first display's desktop mode answers instead of its own (a test program
// standing for a monitor of that size); 0 x 0 gives the display's own back.
void GpuDisplay_SetStandInSize(uint32_t width, uint32_t height);
uint32_t GpuDisplay_ModeCount(uint32_t display);
bool GpuDisplay_Mode(uint32_t display, uint32_t index, GpuDisplayMode* mode);
// "DISPLAY1 <name>".
void GpuDisplay_Name(uint32_t display, char* name, size_t size);
// The part of the display that windows may cover (panels and docks left out).
bool GpuDisplay_UsableBounds(uint32_t display, int32_t* x, int32_t* y, int32_t* width, int32_t* height);
