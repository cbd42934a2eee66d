// What SDL leaves to the window manager on X11, done by the runner where no window
// manager does it. Kept apart from the SDL window: the X headers define names (None,
// Window, Display) that clash with the runner's own.
#pragma once

struct SDL_Window;

// A full-screen window that does not cover the area (x, y, width, height) of the
// desktop after SDL's request (an X server without a window manager: nobody answers
// the request) is moved and sized over it. Nothing on drivers other than X11, or
// where the window already covers the area. Answers whether it moved the window.
bool WindowX11_CoverArea(SDL_Window* window, int x, int y, int width, int height);
