// The main window of the runner over the platform window layer, and its window
// procedure: the platform's events become the input module's key, character and
// mouse calls, the device's pending size and reset countdown, and the focus state.
#pragma once

#include <cstdint>

// Creates the main window with the game's client size and general flags (1 full
// screen, 0x40 sizeable, 0x4000 borderless) and connects its events; logs "Failed
// to create mainwindow" when it cannot be made.
void Window_Create(int32_t width, int32_t height, uint32_t generalFlags);
bool Window_Exists();
// Shows the window and raises it above the others, with the focus.
void Window_BringToFront();
// Destroys the main window, if any, and forgets it.
void Window_Destroy();

// The window procedure's steps. Keys are virtual-key codes; a Shift, Control or Alt
// key arrives as its generic code (16, 17, 18) and then its sided one (160..165).
void Window_KeyDown(int32_t key, uint32_t modifiers, bool repeat);
void Window_KeyUp(int32_t key, uint32_t modifiers);
// Buttons 1 left, 2 right, 3 middle. The first held button captures the mouse, the
// last release frees it.
void Window_MouseDown(int32_t button, int32_t x, int32_t y);
void Window_MouseUp(int32_t button, int32_t x, int32_t y);
// A wheel turn: up for a positive delta, down for a negative one; answers 1 when
// nothing took it (delta 0), else 0.
int32_t Window_MouseWheel(uint32_t modifiers, int32_t delta, int32_t x, int32_t y);
// The client area took a new size (restored or maximised): arms a device reset 10
// frames later, unless the size is the one the window already has.
void Window_Resized(int32_t width, int32_t height);
// Buttons held now.
int32_t Window_MouseCaptureCount();
// Asks for full screen or the window: nothing when already so; entering full screen
// keeps the back-buffer size to return to; the device resets at the next frame.
void Window_SetFullscreen(bool fullscreen);

// The window caption: set on the window and kept for the message boxes.
void Window_SetCaption(const char* caption);
const char* Window_Caption();
// The mouse cursor over the window: 0 the arrow, -1 none.
void Window_SetCursor(int32_t cursor);
// Sizes the window to the room's views (views are not built yet: the window keeps
// its size).
class CRoom;
void Window_SizeToViews(CRoom* room);
