// The main window and its event pump. The real backend is an SDL2 window with an
// OpenGL context (it runs on SDL's offscreen driver too); the headless backend has
// no window at all: it creates nothing, presents nothing, is always focused and
// only ever reports the quits posted to it.
#pragma once

#include <cstdint>

enum class WindowBackend { Sdl, Headless };

// Chooses the backend for the next window; the SDL backend by default.
void PlatformWindow_SetBackend(WindowBackend backend);
WindowBackend PlatformWindow_Backend();

struct PlatformWindowParams {
    int width = 0;          // client size in pixels
    int height = 0;
    bool fullscreen = false;
    bool borderless = false;
    bool resizable = false;
    bool hidden = false;    // created without being shown
};

// Opens the one main window; false (and a reason in PlatformWindow_LastError) when
// the display or the window cannot be had. A second call replaces nothing and fails.
bool PlatformWindow_Create(const PlatformWindowParams& params, const char* caption);
// Closes the window and its context; nothing when there is none.
void PlatformWindow_Destroy();
bool PlatformWindow_Exists();
const char* PlatformWindow_LastError();

// The OpenGL context of the window (core profile 3.3 where offered, any context
// otherwise). The headless backend answers true and resolves no function.
bool PlatformWindow_CreateContext(bool vsync);
void* PlatformWindow_GetProcAddress(const char* name);
void PlatformWindow_SwapBuffers();

void PlatformWindow_GetClientSize(int* width, int* height);
void PlatformWindow_SetCaption(const char* caption);
void PlatformWindow_Show();
// Asks for the keyboard focus.
void PlatformWindow_Focus();
// Whether the window has the keyboard focus (true until an event says otherwise).
bool PlatformWindow_HasFocus();

// What the pump hands on besides quit and focus. Key codes are SDL key codes,
// buttons 1 left, 2 middle, 3 right as SDL numbers them; the input module turns
// them into its own codes. Unset handlers are skipped.
struct PlatformEventHandlers {
    void (*keyDown)(int32_t key, uint16_t modifiers, bool repeat) = nullptr;
    void (*keyUp)(int32_t key, uint16_t modifiers) = nullptr;
    void (*text)(const char* utf8) = nullptr;
    void (*mouseMove)(int32_t x, int32_t y) = nullptr;
    void (*mouseDown)(int32_t button, int32_t x, int32_t y) = nullptr;
    void (*mouseUp)(int32_t button, int32_t x, int32_t y) = nullptr;
    void (*wheel)(int32_t delta, int32_t x, int32_t y) = nullptr;
    void (*resized)(int32_t width, int32_t height) = nullptr;
    void (*focus)(bool gained) = nullptr;
};
void PlatformEvents_SetHandlers(const PlatformEventHandlers& handlers);

// Takes every waiting event; answers false when a quit arrived among them.
bool PlatformEvents_Pump();
// Posts a quit that the next pump reports.
void PlatformEvents_PostQuit();
