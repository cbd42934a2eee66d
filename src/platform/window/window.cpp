#include "platform/window/window.h"

#include <SDL.h>

#include <cstdio>

namespace {

WindowBackend g_backend = WindowBackend::Sdl;
PlatformEventHandlers g_handlers;
SDL_Window* g_window = nullptr;
SDL_GLContext g_context = nullptr;
bool g_headlessWindow = false;   // a headless "window" exists
int g_headlessWidth = 0;         // and its client size
int g_headlessHeight = 0;
bool g_focused = true;
bool g_quitPosted = false;       // headless quits, and quits posted before SDL started
bool g_videoStarted = false;
char g_lastError[256] = "";

// The runner's modifier bits: 1 Shift, 2 Alt, 4 Control.
uint32_t ModifierBits(Uint16 mod) {
    uint32_t bits = 0;
    if ((mod & KMOD_SHIFT) != 0) bits |= 1;
    if ((mod & KMOD_ALT) != 0) bits |= 2;
    if ((mod & KMOD_CTRL) != 0) bits |= 4;
    return bits;
}

void SetError(const char* what) {
    std::snprintf(g_lastError, sizeof g_lastError, "%s: %s", what, SDL_GetError());
}

bool StartVideo() {
    if (g_videoStarted) return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        SetError("SDL video start-up failed");
        return false;
    }
    g_videoStarted = true;
    // The graphics library stays loaded for the process: windows come and go with
    // restarts, and the driver is not unloaded and reloaded with them.
    SDL_GL_LoadLibrary(nullptr);
    return true;
}

}  // namespace

void PlatformWindow_SetBackend(WindowBackend backend) { g_backend = backend; }
WindowBackend PlatformWindow_Backend() { return g_backend; }
const char* PlatformWindow_LastError() { return g_lastError; }

bool PlatformWindow_Create(const PlatformWindowParams& params, const char* caption) {
    if (PlatformWindow_Exists()) {
        std::snprintf(g_lastError, sizeof g_lastError, "the main window already exists");
        return false;
    }
    g_focused = true;
    g_lastError[0] = '\0';
    if (g_backend == WindowBackend::Headless) {
        g_headlessWindow = true;
        g_headlessWidth = params.width;
        g_headlessHeight = params.height;
        return true;
    }
    if (!StartVideo()) return false;
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    Uint32 flags = SDL_WINDOW_OPENGL;
    if (params.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (params.borderless) flags |= SDL_WINDOW_BORDERLESS;
    if (params.resizable) flags |= SDL_WINDOW_RESIZABLE;
    flags |= params.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    int width = params.width > 0 ? params.width : 1;
    int height = params.height > 0 ? params.height : 1;
    g_window = SDL_CreateWindow(caption != nullptr ? caption : "", SDL_WINDOWPOS_CENTERED,
                                SDL_WINDOWPOS_CENTERED, width, height, flags);
    if (g_window == nullptr) {
        SetError("window creation failed");
        return false;
    }
    return true;
}

void PlatformWindow_Destroy() {
    if (g_context != nullptr) {
        SDL_GL_DeleteContext(g_context);
        g_context = nullptr;
    }
    if (g_window != nullptr) {
        SDL_DestroyWindow(g_window);
        g_window = nullptr;
    }
    g_headlessWindow = false;
}

bool PlatformWindow_Exists() { return g_window != nullptr || g_headlessWindow; }

bool PlatformWindow_CreateContext(bool vsync) {
    if (g_headlessWindow) return true;
    if (g_window == nullptr) {
        std::snprintf(g_lastError, sizeof g_lastError, "no window for the graphics context");
        return false;
    }
    if (g_context != nullptr) return true;
    // Core 3.3 first; a driver without it gets whatever context it offers.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    g_context = SDL_GL_CreateContext(g_window);
    if (g_context == nullptr) {
        SDL_GL_ResetAttributes();
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        g_context = SDL_GL_CreateContext(g_window);
    }
    if (g_context == nullptr) {
        SetError("graphics context creation failed");
        return false;
    }
    SDL_GL_MakeCurrent(g_window, g_context);
    SDL_GL_SetSwapInterval(vsync ? 1 : 0);
    return true;
}

void* PlatformWindow_GetProcAddress(const char* name) {
    if (g_context == nullptr) return nullptr;
    return SDL_GL_GetProcAddress(name);
}

void PlatformWindow_SwapBuffers() {
    if (g_window != nullptr && g_context != nullptr) SDL_GL_SwapWindow(g_window);
}

void PlatformWindow_GetClientSize(int* width, int* height) {
    int w = 0, h = 0;
    if (g_window != nullptr) {
        SDL_GetWindowSize(g_window, &w, &h);
    } else if (g_headlessWindow) {
        w = g_headlessWidth;
        h = g_headlessHeight;
    }
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
}

void PlatformWindow_SetCaption(const char* caption) {
    if (g_window != nullptr) SDL_SetWindowTitle(g_window, caption != nullptr ? caption : "");
}

void PlatformWindow_ShowCursor(bool shown) {
    if (g_videoStarted && g_backend == WindowBackend::Sdl) SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
}

void PlatformWindow_Show() {
    if (g_window != nullptr) SDL_ShowWindow(g_window);
}

void PlatformWindow_Focus() {
    if (g_window != nullptr) SDL_RaiseWindow(g_window);
}

bool PlatformWindow_HasFocus() { return g_focused; }

void PlatformWindow_SetFullscreen(bool fullscreen) {
    if (g_window != nullptr) SDL_SetWindowFullscreen(g_window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

void PlatformWindow_SetClientSize(int width, int height) {
    if (width <= 0 || height <= 0) return;
    if (g_window != nullptr) {
        SDL_SetWindowSize(g_window, width, height);
    } else if (g_headlessWindow) {
        g_headlessWidth = width;
        g_headlessHeight = height;
    }
}

void PlatformWindow_GetPosition(int* x, int* y) {
    int px = 0, py = 0;
    if (g_window != nullptr) SDL_GetWindowPosition(g_window, &px, &py);
    if (x != nullptr) *x = px;
    if (y != nullptr) *y = py;
}

void PlatformWindow_SetPosition(int x, int y) {
    if (g_window != nullptr) SDL_SetWindowPosition(g_window, x, y);
}

void PlatformWindow_GetBorders(int* top, int* left, int* bottom, int* right) {
    int t = 0, l = 0, b = 0, r = 0;
    if (g_window != nullptr && SDL_GetWindowBordersSize(g_window, &t, &l, &b, &r) != 0) t = l = b = r = 0;
    if (top != nullptr) *top = t;
    if (left != nullptr) *left = l;
    if (bottom != nullptr) *bottom = b;
    if (right != nullptr) *right = r;
}

void PlatformWindow_CaptureMouse(bool capture) {
    if (g_window != nullptr) SDL_CaptureMouse(capture ? SDL_TRUE : SDL_FALSE);
}


void PlatformEvents_SetHandlers(const PlatformEventHandlers& handlers) { g_handlers = handlers; }

void PlatformEvents_PostQuit() {
    if (g_videoStarted && g_backend == WindowBackend::Sdl) {
        SDL_Event event{};
        event.type = SDL_QUIT;
        if (SDL_PushEvent(&event) == 1) return;
    }
    g_quitPosted = true;
}

bool PlatformEvents_Pump() {
    bool quit = g_quitPosted;
    g_quitPosted = false;
    if (!g_videoStarted || g_backend != WindowBackend::Sdl) return !quit;

    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        switch (event.type) {
            case SDL_QUIT:
                quit = true;
                break;
            case SDL_WINDOWEVENT:
                switch (event.window.event) {
                    case SDL_WINDOWEVENT_FOCUS_GAINED:
                    case SDL_WINDOWEVENT_FOCUS_LOST: {
                        bool gained = event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
                        g_focused = gained;
                        if (g_handlers.focus != nullptr) g_handlers.focus(gained);
                        break;
                    }
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                        if (g_handlers.resized != nullptr) g_handlers.resized(event.window.data1, event.window.data2);
                        break;
                    default:
                        break;
                }
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                int32_t sided = 0;
                int32_t key = PlatformKey_Translate(event.key.keysym.sym, event.key.keysym.scancode, &sided);
                uint32_t modifiers = ModifierBits(event.key.keysym.mod);
                if (event.type == SDL_KEYDOWN && g_handlers.keyDown != nullptr)
                    g_handlers.keyDown(key, sided, modifiers, event.key.repeat != 0);
                if (event.type == SDL_KEYUP && g_handlers.keyUp != nullptr) g_handlers.keyUp(key, sided, modifiers);
                break;
            }
            case SDL_TEXTINPUT:
                if (g_handlers.text != nullptr) g_handlers.text(event.text.text);
                break;
            case SDL_MOUSEMOTION:
                if (g_handlers.mouseMove != nullptr) g_handlers.mouseMove(event.motion.x, event.motion.y);
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                int32_t button = PlatformMouse_Button(event.button.button);
                if (button == 0) break;
                if (event.type == SDL_MOUSEBUTTONDOWN && g_handlers.mouseDown != nullptr)
                    g_handlers.mouseDown(button, event.button.x, event.button.y);
                if (event.type == SDL_MOUSEBUTTONUP && g_handlers.mouseUp != nullptr)
                    g_handlers.mouseUp(button, event.button.x, event.button.y);
                break;
            }
            case SDL_MOUSEWHEEL:
                if (g_handlers.wheel != nullptr) {
                    int x = 0, y = 0;
                    Uint32 buttons = SDL_GetMouseState(&x, &y);
                    uint32_t modifiers = ModifierBits(SDL_GetModState());
                    if ((buttons & SDL_BUTTON_LMASK) != 0) modifiers |= 8;
                    if ((buttons & SDL_BUTTON_RMASK) != 0) modifiers |= 16;
                    if ((buttons & SDL_BUTTON_MMASK) != 0) modifiers |= 32;
                    int32_t delta = event.wheel.y;
                    if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) delta = -delta;
                    g_handlers.wheel(delta, modifiers, x, y);
                }
                break;
            default:
                break;
        }
    }
    return !quit;
}
