// The main window of the runner over the platform window layer, and its window
// procedure: the platform's events become the input module's key, character and
// mouse calls (through the input hooks the input module installs), the device's
// pending size and reset countdown, and the focus state.
#pragma once

#include <cstdint>
#include <vector>

enum class PlatformCursor;

// What the window procedure hands to the input module, which sits above the
// renderer and installs this table itself (IO_ConnectWindow, from the wiring).
// Without an entry the event goes nowhere and a raw position reads 0.
struct WindowInputHooks {
    void (*keyDown)(int32_t key, bool repeat) = nullptr;
    void (*keyUp)(int32_t key) = nullptr;
    void (*character)(uint16_t unit) = nullptr;  // a UTF-16 unit of typed text
    void (*mouseMove)(int32_t x, int32_t y) = nullptr;
    void (*mouseDown)(int32_t button, int32_t x, int32_t y) = nullptr;
    void (*mouseUp)(int32_t button, int32_t x, int32_t y) = nullptr;
    void (*wheelUp)(bool* handled) = nullptr;
    void (*wheelDown)(bool* handled) = nullptr;
    // A mouse device's raw window position (device 0: the system mouse).
    int32_t (*rawX)(int32_t device) = nullptr;
    int32_t (*rawY)(int32_t device) = nullptr;
};
void Window_SetInputHooks(const WindowInputHooks& hooks);
const WindowInputHooks& Window_InputHooks();
// A raw mouse position through the hooks (0 without them).
int32_t Window_RawMouseX(int32_t device);
int32_t Window_RawMouseY(int32_t device);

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

// The window caption: a copy of the text (null: empty), set on the window and kept
// for the message boxes. Applying pushes the kept text to the window again.
void Window_SetCaption(const char* caption);
const char* Window_Caption();
void Window_ApplyCaption(bool force);
bool Window_GetFullscreen();

// The mouse cursor: a script cursor constant (0 or -2 arrow, -1 or -5 none, -3
// cross, -4 I-beam, -6 .. -9 the sizing arrows, -10 up arrow, -11 wait, -12 and -21
// hand, -13 .. -18 no, -19 app starting, -20 help, -22 size all; other values are
// only kept). While the game shows the cursor (the show-cursor option) the chosen
// system cursor is set; otherwise the window has none.
void Window_SetCursor(int32_t cursor);
int32_t Window_GetCursor();
void Window_SetShowCursorOption(bool shown);
// The system cursor of a cursor constant; false for a value outside the table.
bool Window_CursorOf(int32_t cursor, PlatformCursor* kind);

// The colour around the application surface: BGR, kept with alpha 255.
void Window_SetColour(uint32_t colour);
uint32_t Window_GetColour();
// Limits of the client size the user may drag to; 0 or less: none.
void Window_SetMinWidth(int32_t width);
void Window_SetMaxWidth(int32_t width);
void Window_SetMinHeight(int32_t height);
void Window_SetMaxHeight(int32_t height);
// The client area's top-left corner on the desktop; later size changes keep it.
void Window_SetPosition(int32_t x, int32_t y);
// Asks for a client size at the next device reset: nothing for sizes of 0 or less;
// the size is kept as pending, and unless it is the current size (or full screen) a
// reset is armed 10 frames on (a countdown already at 1 or above 10 is kept).
void Window_SetSize(int32_t width, int32_t height);
// Position, size, and the window stays where it is put at the reset.
void Window_SetRectangle(int32_t x, int32_t y, int32_t width, int32_t height);
// Moves the window so that its outer rectangle is centred on the usable part of its
// display (later size changes centre it again).
void Window_Center();
int32_t Window_GetX();
int32_t Window_GetY();
int32_t Window_GetWidth();
int32_t Window_GetHeight();
int32_t Window_GetWindowedWidth();
int32_t Window_GetWindowedHeight();
// For each display: the part of (x1, y1, x2, y2) on its work area (zeros when they
// do not overlap), then the work area itself, as left, top, right, bottom; 8 values
// a display appended to *out. Answers the number of displays.
int32_t Window_GetVisibleRects(double x1, double y1, double x2, double y2, std::vector<double>* out);
// Device 0's raw window position.
int32_t Window_MouseGetX();
int32_t Window_MouseGetY();
// Moves the mouse to a client position, only while the window has the focus.
void Window_SetMouse(int32_t x, int32_t y);
bool Window_HasFocus();
