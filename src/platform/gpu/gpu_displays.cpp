// The displays behind the adapters: SDL's displays while SDL video runs, else one
// virtual display (1024 x 768, 32 bits, 60 Hz) so that headless runs and tests
// see the same adapter on every machine.
#include "platform/gpu/gpu_displays.h"

#include <SDL.h>

#include <cstdio>

namespace {

constexpr GpuDisplayMode kVirtualMode{1024, 768, 60, 32, 0, 0};

uint32_t g_standInWidth = 0, g_standInHeight = 0;

bool SdlDisplays() { return SDL_WasInit(SDL_INIT_VIDEO) != 0 && SDL_GetNumVideoDisplays() > 0; }

GpuDisplayMode FromSdl(const SDL_DisplayMode& m, int display) {
    GpuDisplayMode mode;
    mode.width = static_cast<uint32_t>(m.w);
    mode.height = static_cast<uint32_t>(m.h);
    // A display that does not say its rate is taken at 60 Hz, the rate frames pace to.
    mode.refreshRate = m.refresh_rate > 0 ? static_cast<uint32_t>(m.refresh_rate) : 60;
    int bytes = SDL_BYTESPERPIXEL(m.format);
    // Depth goes by whole bytes: a 3-byte format reports 32 bits, a 2-byte one such as RGB565
    // reports 16.
    mode.bitsPerPixel = bytes >= 3 ? 32 : static_cast<uint32_t>(bytes * 8);
    SDL_Rect bounds;
    // An SDL mode carries no position, so the desktop origin is looked up separately.
    if (SDL_GetDisplayBounds(display, &bounds) == 0) {
        mode.x = bounds.x;
        mode.y = bounds.y;
    }
    return mode;
}

}  // namespace

uint32_t GpuDisplay_Count() { return SdlDisplays() ? static_cast<uint32_t>(SDL_GetNumVideoDisplays()) : 1; }

void GpuDisplay_SetStandInSize(uint32_t width, uint32_t height) {
    g_standInWidth = width;
    g_standInHeight = height;
}

bool GpuDisplay_CurrentMode(uint32_t display, GpuDisplayMode* mode) {
    if (display >= GpuDisplay_Count() || mode == nullptr) return false;
    if (!SdlDisplays()) {
        *mode = kVirtualMode;
    } else {
        SDL_DisplayMode m;
        if (SDL_GetDesktopDisplayMode(static_cast<int>(display), &m) != 0) return false;
        *mode = FromSdl(m, static_cast<int>(display));
    }
    // Both sides must be above zero: 640 x 0 changes nothing. Position, rate and depth stay the
    // display's own.
    if (display == 0 && g_standInWidth > 0 && g_standInHeight > 0) {
        mode->width = g_standInWidth;
        mode->height = g_standInHeight;
    }
    return true;
}

uint32_t GpuDisplay_ModeCount(uint32_t display) {
    if (display >= GpuDisplay_Count()) return 0;
    if (!SdlDisplays()) return 1;
    int n = SDL_GetNumDisplayModes(static_cast<int>(display));
    // SDL's negative error code becomes 0, so GpuDisplay_Mode then refuses every index.
    return n > 0 ? static_cast<uint32_t>(n) : 0;
}

bool GpuDisplay_Mode(uint32_t display, uint32_t index, GpuDisplayMode* mode) {
    // This also rejects an unknown display, whose mode count is 0.
    if (index >= GpuDisplay_ModeCount(display) || mode == nullptr) return false;
    if (!SdlDisplays()) {
        *mode = kVirtualMode;
        return true;
    }
    SDL_DisplayMode m;
    if (SDL_GetDisplayMode(static_cast<int>(display), static_cast<int>(index), &m) != 0) return false;
    *mode = FromSdl(m, static_cast<int>(display));
    return true;
}

void GpuDisplay_Name(uint32_t display, char* name, size_t size) {
    if (size == 0) return;
    const char* sdlName = SdlDisplays() ? SDL_GetDisplayName(static_cast<int>(display)) : nullptr;
    // Indexes start at 0 but names at 1: display 0 without an SDL name is "DISPLAY1", with no
    // trailing space. A longer name is cut to fit and still terminated.
    std::snprintf(name, size, "DISPLAY%u%s%s", display + 1, sdlName != nullptr ? " " : "",
                  sdlName != nullptr ? sdlName : "");
}

bool GpuDisplay_UsableBounds(uint32_t display, int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
    GpuDisplayMode mode;
    // On failure the four outputs are left unwritten.
    if (!GpuDisplay_CurrentMode(display, &mode)) return false;
    SDL_Rect r{mode.x, mode.y, static_cast<int>(mode.width), static_cast<int>(mode.height)};
    if (SdlDisplays()) SDL_GetDisplayUsableBounds(static_cast<int>(display), &r);
    *x = r.x;
    *y = r.y;
    *width = r.w;
    *height = r.h;
    return true;
}
