/*
 * Compares the window's real place and size, as the X server knows them, with the area asked for,
 * and moves, resizes and raises it when they differ.
 */
#include "platform/window/window_x11.h"

#include <SDL.h>
#include <SDL_syswm.h>

bool WindowX11_CoverArea(SDL_Window* window, int x, int y, int width, int height) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo reads the version from the struct, so it is filled in first.
    SDL_VERSION(&info.version);
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return false;
    }
    ::Display* display = info.info.x11.display;
    const ::Window xWindow = info.info.x11.window;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, xWindow, &attributes) == 0) return false;
    int rootX = 0, rootY = 0;
    ::Window child = 0;
    // The attributes' own x and y are relative to the parent window, so the corner is translated
    // to root coordinates.
    XTranslateCoordinates(display, xWindow, attributes.root, 0, 0, &rootX, &rootY, &child);
    if (rootX == x && rootY == y && attributes.width == width && attributes.height == height) return false;
    XMoveResizeWindow(display, xWindow, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XRaiseWindow(display, xWindow);
    // Done before the next frame is drawn: the device takes the display's size now.
    XSync(display, False);
    return true;
#else
    (void)window, (void)x, (void)y, (void)width, (void)height;
    return false;
#endif
}
