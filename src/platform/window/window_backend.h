// The window backends behind window.h: the SDL window with its OpenGL context, and
// the headless window that has no display at all. window.cpp holds the one chosen
// backend and forwards every PlatformWindow_* and PlatformEvents_* call to it.
#pragma once

#include "platform/window/window.h"

class WindowBackendUnit {
public:
    virtual ~WindowBackendUnit() = default;
    // Whether the backend can open windows here; on false, *reason says why.
    virtual bool Available(const char** reason) = 0;
    virtual bool Create(const PlatformWindowParams& params, const char* caption) = 0;
    virtual void Destroy() = 0;
    virtual bool Exists() const = 0;
    // The native window, or null.
    virtual void* NativeHandle() const = 0;
    // The video driver windows are made on; null when there is none.
    virtual const char* VideoDriver() const { return nullptr; }
    virtual bool CreateContext(bool vsync) = 0;
    virtual void* GetProcAddress(const char* name) = 0;
    virtual void SwapBuffers() = 0;
    virtual void GetClientSize(int* width, int* height) = 0;
    virtual void GetDrawableSize(int* width, int* height) = 0;
    virtual void SetClientSize(int width, int height) = 0;
    virtual void SetCaption(const char* caption) = 0;
    virtual void ShowCursor(bool shown) = 0;
    virtual void SetSystemCursor(PlatformCursor cursor) = 0;
    virtual void SetSizeLimits(int minWidth, int minHeight, int maxWidth, int maxHeight) = 0;
    virtual void WarpMouse(int x, int y) = 0;
    virtual void Show() = 0;
    virtual void Focus() = 0;
    virtual void SetFullscreen(bool fullscreen) = 0;
    virtual void GetPosition(int* x, int* y) = 0;
    virtual void SetPosition(int x, int y) = 0;
    virtual void GetBorders(int* top, int* left, int* bottom, int* right) = 0;
    // The usable part of the window's display (see PlatformWindow_UsableArea).
    virtual bool UsableArea(int* x, int* y, int* width, int* height) = 0;
    virtual void CaptureMouse(bool capture) = 0;
    virtual void GetCursorScreenPosition(int32_t* x, int32_t* y) = 0;
    // The keyboard state of the system (see PlatformKey_IsDown).
    virtual bool KeyIsDown(int32_t virtualKey) = 0;
    virtual bool NumLockOn() = 0;
    virtual void SetNumLock(bool on) = 0;
    // Queues a key event; false when this backend has no queue (the caller keeps it).
    virtual bool InjectKey(int32_t virtualKey, bool down) = 0;
    // Answers false when the quit could not be queued (the caller keeps it).
    virtual bool PostQuit() = 0;
    // Hands every waiting event to `handlers`; *focused follows focus changes.
    // Answers false when a quit arrived among them.
    virtual bool Pump(const PlatformEventHandlers& handlers, bool* focused) = 0;
};

WindowBackendUnit& WindowBackend_Sdl();
WindowBackendUnit& WindowBackend_Headless();

// The last failure of a backend, for PlatformWindow_LastError.
void PlatformWindow_SetLastError(const char* format, ...) __attribute__((format(printf, 1, 2)));
