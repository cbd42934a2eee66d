/*
 * Answers questions about the first display by reading its current mode afresh on each call, and
 * compares wanted modes with it. The setters all lead to `Display_SetMode`, which remembers the
 * request and reports whether the display already matches it, without changing anything. The mouse
 * functions go through SDL and do nothing until its video part runs.
 */
#include "render/device/display_modes.h"

#include <SDL.h>

#include "platform/gpu/gpu_displays.h"
#include "render/device/graphics_device.h"

namespace {

// A part of 0 or less matches anything: 1920, 1080, 0, 0 fits each 1920 x 1080 mode whatever its
// rate and depth.
bool Matches(const GpuDisplayMode& mode, int32_t width, int32_t height, int32_t frequency, int32_t depth) {
    return (width <= 0 || static_cast<int32_t>(mode.width) == width) &&
           (height <= 0 || static_cast<int32_t>(mode.height) == height) &&
           (frequency <= 0 || static_cast<int32_t>(mode.refreshRate) == frequency) &&
           (depth <= 0 || static_cast<int32_t>(mode.bitsPerPixel) == depth);
}

DisplayModeRequest g_lastRequest;

}  // namespace

int32_t Display_GetWidth() {
    GpuDisplayMode mode;
    return GpuDisplay_CurrentMode(0, &mode) ? static_cast<int32_t>(mode.width) : 0;
}

int32_t Display_GetHeight() {
    GpuDisplayMode mode;
    return GpuDisplay_CurrentMode(0, &mode) ? static_cast<int32_t>(mode.height) : 0;
}

int32_t Display_GetFrequency() {
    GpuDisplayMode mode;
    return GpuDisplay_CurrentMode(0, &mode) ? static_cast<int32_t>(mode.refreshRate) : -1;
}

// `GR_D3D_Init` relies on the -1: it is neither 16 nor 32, so an unreadable mode stops start-up
// there.
int32_t Display_GetColourDepth() {
    GpuDisplayMode mode;
    return GpuDisplay_CurrentMode(0, &mode) ? static_cast<int32_t>(mode.bitsPerPixel) : -1;
}

bool Display_TestMode(int32_t width, int32_t height, int32_t frequency, int32_t depth) {
    GpuDisplayMode mode;
    for (uint32_t i = 0, n = GpuDisplay_ModeCount(0); i < n; ++i) {
        if (GpuDisplay_Mode(0, i, &mode) && Matches(mode, width, height, frequency, depth)) return true;
    }
    // The current mode is tested as well, since it need not be in the list.
    return GpuDisplay_CurrentMode(0, &mode) && Matches(mode, width, height, frequency, depth);
}

bool Display_SetMode(int32_t width, int32_t height, int32_t frequency, int32_t depth) {
    auto part = [](int32_t value) { return value > 0 ? value : 0; };
    // Stored before the test, so a refused mode is remembered too. Negative parts become 0.
    g_lastRequest = DisplayModeRequest{part(width), part(height), part(frequency), part(depth)};
    GpuDisplayMode mode;
    return GpuDisplay_CurrentMode(0, &mode) && Matches(mode, width, height, frequency, depth);
}

DisplayModeRequest Display_LastRequest() { return g_lastRequest; }
void Display_ForgetRequest() { g_lastRequest = DisplayModeRequest{}; }

bool Display_SetSize(int32_t width, int32_t height) { return Display_SetMode(width, height, 0, 0); }
bool Display_SetFrequency(int32_t frequency) { return Display_SetMode(0, 0, frequency, 0); }
bool Display_SetColourDepth(int32_t depth) { return Display_SetMode(0, 0, 0, depth); }

int32_t Display_GetMouseX() {
    int x = 0;
    // Without SDL video the position stays 0.
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_GetGlobalMouseState(&x, nullptr);
    return x;
}

int32_t Display_GetMouseY() {
    int y = 0;
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_GetGlobalMouseState(nullptr, &y);
    return y;
}

void Display_SetMouse(int32_t x, int32_t y) {
    // Shared byte 1 must be 1 for the pointer to move. A fresh device context starts with it at 1.
    if (Graphics_SharedByte(1) == 1 && SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_WarpMouseGlobal(x, y);
}

int32_t Display_GetOrientation() { return 0; }
