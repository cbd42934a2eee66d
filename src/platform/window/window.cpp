#include "platform/window/window.h"

#include <cstdarg>
#include <cstdio>

#include "platform/window/window_backend.h"

namespace {

WindowBackend g_kind = WindowBackend::Sdl;
WindowBackendUnit* g_backend = nullptr;  // null until first used: the SDL backend
PlatformEventHandlers g_handlers;
bool g_focused = true;
bool g_quitPosted = false;  // quits the backend could not queue
char g_lastError[256] = "";

WindowBackendUnit& Backend() {
    if (g_backend == nullptr) g_backend = &WindowBackend_Sdl();
    return *g_backend;
}

}  // namespace

void PlatformWindow_SetLastError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(g_lastError, sizeof g_lastError, format, args);
    va_end(args);
}

void PlatformWindow_SetBackend(WindowBackend backend) {
    g_kind = backend;
    g_backend = backend == WindowBackend::Headless ? &WindowBackend_Headless() : &WindowBackend_Sdl();
}

WindowBackend PlatformWindow_ChooseBackend(WindowBackend preferred, const char** reason) {
    if (reason != nullptr) *reason = nullptr;
    if (preferred == WindowBackend::Sdl && !WindowBackend_Sdl().Available(reason)) preferred = WindowBackend::Headless;
    PlatformWindow_SetBackend(preferred);
    return preferred;
}

WindowBackend PlatformWindow_Backend() { return g_kind; }
const char* PlatformWindow_LastError() { return g_lastError; }

bool PlatformWindow_Create(const PlatformWindowParams& params, const char* caption) {
    if (PlatformWindow_Exists()) {
        PlatformWindow_SetLastError("the main window already exists");
        return false;
    }
    g_focused = true;
    g_lastError[0] = '\0';
    return Backend().Create(params, caption);
}

void PlatformWindow_Destroy() { Backend().Destroy(); }
bool PlatformWindow_Exists() { return Backend().Exists(); }
void* PlatformWindow_Handle() { return Backend().NativeHandle(); }
bool PlatformWindow_CreateContext(bool vsync) { return Backend().CreateContext(vsync); }
void* PlatformWindow_GetProcAddress(const char* name) { return Backend().GetProcAddress(name); }
void PlatformWindow_SwapBuffers() { Backend().SwapBuffers(); }
void PlatformWindow_GetClientSize(int* width, int* height) { Backend().GetClientSize(width, height); }
void PlatformWindow_SetCaption(const char* caption) { Backend().SetCaption(caption); }
void PlatformWindow_ShowCursor(bool shown) { Backend().ShowCursor(shown); }
void PlatformWindow_Show() { Backend().Show(); }
void PlatformWindow_Focus() { Backend().Focus(); }
bool PlatformWindow_HasFocus() { return g_focused; }
void PlatformWindow_SetFullscreen(bool fullscreen) { Backend().SetFullscreen(fullscreen); }

void PlatformWindow_SetClientSize(int width, int height) {
    if (width > 0 && height > 0) Backend().SetClientSize(width, height);
}

void PlatformWindow_GetPosition(int* x, int* y) { Backend().GetPosition(x, y); }
void PlatformWindow_SetPosition(int x, int y) { Backend().SetPosition(x, y); }
void PlatformWindow_GetBorders(int* top, int* left, int* bottom, int* right) {
    Backend().GetBorders(top, left, bottom, right);
}
void PlatformWindow_CaptureMouse(bool capture) { Backend().CaptureMouse(capture); }

void PlatformEvents_SetHandlers(const PlatformEventHandlers& handlers) { g_handlers = handlers; }

void PlatformEvents_PostQuit() {
    if (!Backend().PostQuit()) g_quitPosted = true;
}

bool PlatformEvents_Pump() {
    bool quit = g_quitPosted;
    g_quitPosted = false;
    if (!Backend().Pump(g_handlers, &g_focused)) quit = true;
    return !quit;
}
