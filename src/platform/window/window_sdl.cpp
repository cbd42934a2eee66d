// The SDL window: an SDL2 window with an OpenGL context (on SDL's offscreen driver
// too), and its event pump in the runner's codes.
#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "platform/window/window_backend.h"
#include "platform/window/window_x11.h"

namespace {

// The runner's modifier bits: 1 Shift, 2 Alt, 4 Control.
uint32_t ModifierBits(Uint16 mod) {
    uint32_t bits = 0;
    // The KMOD masks cover the left and the right key, so either side sets the same bit. Shift
    // with Control gives 1 | 4 = 5.
    if ((mod & KMOD_SHIFT) != 0) bits |= 1;
    if ((mod & KMOD_ALT) != 0) bits |= 2;
    if ((mod & KMOD_CTRL) != 0) bits |= 4;
    return bits;
}

// Call it straight after the SDL call that failed: another SDL call in between may replace the
// error text.
void SetSdlError(const char* what) { PlatformWindow_SetLastError("%s: %s", what, SDL_GetError()); }

// Video starts on first need, from Available or Create, and videoStarted_ guards the calls that
// need SDL but no window. Window and context come and go through Create, CreateContext and
// Destroy, while video, the made cursors and the event type for injected keys outlive them.
// InjectKey and PostQuit put events into the queue that Pump empties.
class SdlWindow final : public WindowBackendUnit {
public:
    // On success video stays started, so a later Create finds it running. On failure *reason is
    // borrowed text that the caller must not free.
    bool Available(const char** reason) override {
        if (!StartVideo()) {
            if (reason != nullptr) *reason = SDL_GetError();
            return false;
        }
        // With no display SDL falls back to a driver that shows nothing: unless the
        // user chose that driver, no window can be shown.
        const char* chosen = SDL_getenv("SDL_VIDEODRIVER");
        // An empty SDL_VIDEODRIVER counts as no choice. A user who names "offscreen" or "dummy"
        // gets true here.
        if (ShowsNothing() && (chosen == nullptr || chosen[0] == '\0')) {
            // The flag is cleared together with the subsystem; otherwise StartVideo would answer
            // true later without starting anything.
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            videoStarted_ = false;
            if (reason != nullptr) *reason = "no display to show a window on (DISPLAY and WAYLAND_DISPLAY are unset)";
            return false;
        }
        return true;
    }

    // Expects that no window exists, because window_ is overwritten. On failure it is left null,
    // so Exists answers false, and the reason goes to the last error.
    bool Create(const PlatformWindowParams& params, const char* caption) override {
        if (!StartVideo()) {
            SetSdlError("SDL video start-up failed");
            return false;
        }
        // SDL picks the window's pixel format from these attributes, so they have to be set before
        // SDL_CreateWindow.
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
        // The window's own depth and stencil buffers: the graphics device draws its
        // back buffer straight into the window with them (gpu_gl.cpp).
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
        Uint32 flags = SDL_WINDOW_OPENGL;
        // The desktop variant keeps the display's current mode and stretches the window over it,
        // instead of switching the resolution.
        if (params.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        if (params.borderless) flags |= SDL_WINDOW_BORDERLESS;
        if (params.resizable) flags |= SDL_WINDOW_RESIZABLE;
        flags |= params.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
        // A size of zero or less becomes 1, so 0 x 480 is made as 1 x 480.
        int width = params.width > 0 ? params.width : 1;
        int height = params.height > 0 ? params.height : 1;
        window_ = SDL_CreateWindow(caption != nullptr ? caption : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   width, height, flags);
        if (window_ == nullptr) {
            SetSdlError("window creation failed");
            return false;
        }
        // Reads back the size SDL really gave, which can differ from the one asked for, for
        // instance in full screen. GetDrawableSize relies on it for the offscreen drivers.
        SDL_GetWindowSize(window_, &madeWidth_, &madeHeight_);
        return true;
    }

    // The context goes before the window it draws to. Both pointers are nulled, so a second call
    // does nothing and Create may follow. Video is left running.
    void Destroy() override {
        if (context_ != nullptr) {
            SDL_GL_DeleteContext(context_);
            context_ = nullptr;
        }
        if (window_ != nullptr) {
            SDL_DestroyWindow(window_);
            window_ = nullptr;
        }
    }

    bool Exists() const override { return window_ != nullptr; }
    void* NativeHandle() const override { return window_; }
    const char* VideoDriver() const override { return videoStarted_ ? SDL_GetCurrentVideoDriver() : nullptr; }

    // Needs a window. When a context already exists it answers true at once, and the vsync
    // argument of that call has no effect.
    bool CreateContext(bool vsync) override {
        if (window_ == nullptr) {
            PlatformWindow_SetLastError("no window for the graphics context");
            return false;
        }
        if (context_ != nullptr) return true;
        // Core 3.3 first; a driver without it gets whatever context it offers.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        context_ = SDL_GL_CreateContext(window_);
        if (context_ == nullptr) {
            // The reset drops all attributes, and the 3.3 core request with them, so double
            // buffering has to be asked for again before the second try.
            SDL_GL_ResetAttributes();
            SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
            context_ = SDL_GL_CreateContext(window_);
        }
        if (context_ == nullptr) {
            SetSdlError("graphics context creation failed");
            return false;
        }
        // The swap interval belongs to the current context, so the context is made current first.
        // An interval of 1 waits for the display's refresh, 0 does not.
        SDL_GL_MakeCurrent(window_, context_);
        SDL_GL_SetSwapInterval(vsync ? 1 : 0);
        return true;
    }

    void* GetProcAddress(const char* name) override {
        // SDL wants function addresses looked up after a context exists; before that the answer is
        // null.
        return context_ != nullptr ? SDL_GL_GetProcAddress(name) : nullptr;
    }

    void SwapBuffers() override {
        if (window_ != nullptr && context_ != nullptr) SDL_GL_SwapWindow(window_);
    }

    // Without a window the size is 0 x 0. Either pointer may be null when the caller wants one
    // side.
    void GetClientSize(int* width, int* height) override {
        int w = 0, h = 0;
        if (window_ != nullptr) SDL_GetWindowSize(window_, &w, &h);
        if (width != nullptr) *width = w;
        if (height != nullptr) *height = h;
    }

    void GetDrawableSize(int* width, int* height) override {
        int w = 0, h = 0;
        // A window made at 640 x 480 and later set to 800 x 600 still has a 640 x 480 surface on
        // these drivers. That size is reported here, while GetClientSize goes on asking SDL.
        if (window_ != nullptr && ShowsNothing()) {
            // The offscreen driver's surface is made once, at the window's first size.
            w = madeWidth_;
            h = madeHeight_;
        } else if (window_ != nullptr) {
            SDL_GL_GetDrawableSize(window_, &w, &h);
        }
        if (width != nullptr) *width = w;
        if (height != nullptr) *height = h;
    }

    void SetClientSize(int width, int height) override {
        if (window_ != nullptr) SDL_SetWindowSize(window_, width, height);
    }

    void SetCaption(const char* caption) override {
        if (window_ != nullptr) SDL_SetWindowTitle(window_, caption != nullptr ? caption : "");
    }

    void ShowCursor(bool shown) override {
        // Cursor visibility belongs to SDL as a whole and not to the window, so started video is
        // enough here.
        if (videoStarted_) SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
    }

    void SetSystemCursor(PlatformCursor cursor) override {
        if (!videoStarted_) return;
        // None has no cursor image: it hides the cursor and returns before the cache is touched.
        if (cursor == PlatformCursor::None) {
            SDL_ShowCursor(SDL_DISABLE);
            return;
        }
        // A reference into the cache, so the cursor made below is stored in its slot and reused
        // when the same shape is asked for again.
        SDL_Cursor*& made = cursors_[static_cast<int>(cursor)];
        if (made == nullptr) made = SDL_CreateSystemCursor(SystemCursorOf(cursor));
        if (made != nullptr) SDL_SetCursor(made);  // a driver without system cursors keeps its own
        // Shows the cursor again after an earlier None or ShowCursor(false).
        SDL_ShowCursor(SDL_ENABLE);
    }

    void SetSizeLimits(int minWidth, int minHeight, int maxWidth, int maxHeight) override {
        if (window_ == nullptr) return;
        // SDL takes sizes of at least 1; "no limit" is the smallest or a size no display has.
        constexpr int kUnlimited = 32767;
        // Each limit is replaced on its own: (320, 0, 0, 0) gives a minimum of 320 x 1 and a
        // maximum of 32767 x 32767.
        SDL_SetWindowMinimumSize(window_, minWidth > 0 ? minWidth : 1, minHeight > 0 ? minHeight : 1);
        SDL_SetWindowMaximumSize(window_, maxWidth > 0 ? maxWidth : kUnlimited, maxHeight > 0 ? maxHeight : kUnlimited);
    }

    void WarpMouse(int x, int y) override {
        if (window_ != nullptr) SDL_WarpMouseInWindow(window_, x, y);
    }

    void Show() override {
        if (window_ != nullptr) SDL_ShowWindow(window_);
    }

    void Focus() override {
        if (window_ != nullptr) SDL_RaiseWindow(window_);
    }

    void SetFullscreen(bool fullscreen) override {
        if (window_ == nullptr) return;
        // Flags of 0 bring the window back out of full screen.
        SDL_SetWindowFullscreen(window_, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        // Full screen covers the display, also where no window manager takes the
        // request (SDL waited for one a moment): then the window is put there itself.
        const int display = SDL_GetWindowDisplayIndex(window_);
        SDL_Rect bounds;
        // Leaving full screen skips this step. The display index is negative when SDL cannot tell
        // the display, and bounds may be read only after SDL_GetDisplayBounds has answered 0.
        if (fullscreen && display >= 0 && SDL_GetDisplayBounds(display, &bounds) == 0) {
            WindowX11_CoverArea(window_, bounds.x, bounds.y, bounds.w, bounds.h);
        }
    }

    void GetPosition(int* x, int* y) override {
        int px = 0, py = 0;
        if (window_ != nullptr) SDL_GetWindowPosition(window_, &px, &py);
        if (x != nullptr) *x = px;
        if (y != nullptr) *y = py;
    }

    void SetPosition(int x, int y) override {
        if (window_ != nullptr) SDL_SetWindowPosition(window_, x, y);
    }

    void GetBorders(int* top, int* left, int* bottom, int* right) override {
        int t = 0, l = 0, b = 0, r = 0;
        // SDL answers non-zero where it cannot tell the borders; they are then all reported as 0,
        // as they are without a window.
        if (window_ != nullptr && SDL_GetWindowBordersSize(window_, &t, &l, &b, &r) != 0) t = l = b = r = 0;
        if (top != nullptr) *top = t;
        if (left != nullptr) *left = l;
        if (bottom != nullptr) *bottom = b;
        if (right != nullptr) *right = r;
    }

    // Writes the four outputs only when it answers true, and needs all four pointers. Windows that
    // no display shows have no usable area.
    bool UsableArea(int* x, int* y, int* width, int* height) override {
        if (window_ == nullptr || ShowsNothing()) return false;
        const int display = SDL_GetWindowDisplayIndex(window_);
        SDL_Rect area;
        // The order matters: a negative display index must not reach the bounds call, and area
        // holds nothing until that call succeeds.
        if (display < 0 || SDL_GetDisplayUsableBounds(display, &area) != 0 || area.w <= 0 || area.h <= 0) return false;
        *x = area.x;
        *y = area.y;
        *width = area.w;
        *height = area.h;
        return true;
    }

    void CaptureMouse(bool capture) override {
        // While captured, mouse events keep coming when the pointer leaves the window, as a drag
        // needs.
        if (window_ != nullptr) SDL_CaptureMouse(capture ? SDL_TRUE : SDL_FALSE);
    }

    void GetCursorScreenPosition(int32_t* x, int32_t* y) override {
        int px = 0, py = 0;
        // Desktop coordinates, unlike the window coordinates that Pump hands to the mouse
        // handlers.
        if (videoStarted_) SDL_GetGlobalMouseState(&px, &py);
        *x = px;
        *y = py;
    }

    // SDL's key state is indexed by scancode, so the search runs backwards: each held scancode is
    // translated as in Pump and compared with the code asked for. Keys queued by InjectKey do not
    // show up, since they are user events and leave SDL's key state alone.
    bool KeyIsDown(int32_t virtualKey) override {
        if (!videoStarted_) return false;
        int count = 0;
        const Uint8* state = SDL_GetKeyboardState(&count);
        for (int scancode = 0; scancode < count; ++scancode) {
            if (state[scancode] == 0) continue;
            int32_t sided = 0;
            const auto sc = static_cast<SDL_Scancode>(scancode);
            const int32_t code = PlatformKey_Translate(SDL_GetKeyFromScancode(sc), scancode, &sided);
            // A key can match by its main code or by its sided one. A sided code of 0 means there
            // is none, so it must not match a query for 0.
            if (code == virtualKey || (sided != 0 && sided == virtualKey)) return true;
        }
        return false;
    }

    bool NumLockOn() override { return videoStarted_ && (SDL_GetModState() & KMOD_NUM) != 0; }

    // Changes the modifier state inside SDL, which NumLockOn and the modifiers of later key events
    // read. The keyboard's own lock and its light are not switched.
    void SetNumLock(bool on) override {
        if (!videoStarted_) return;
        const SDL_Keymod mod = SDL_GetModState();
        SDL_SetModState(static_cast<SDL_Keymod>(on ? (mod | KMOD_NUM) : (mod & ~KMOD_NUM)));
    }

    bool InjectKey(int32_t virtualKey, bool down) override {
        // An event type of 0 means SDL had none left to register, so the key cannot travel through
        // the queue.
        if (!videoStarted_ || injectedKeyEvent_ == 0) return false;
        SDL_Event event{};
        event.type = injectedKeyEvent_;
        event.user.code = virtualKey;
        // The pointer is used as a flag: any non-null address means pressed, and Pump tests it for
        // null without following it.
        event.user.data1 = down ? &injectedKeyEvent_ : nullptr;
        // SDL_PushEvent answers 1 when the event was queued, 0 when a filter dropped it and a
        // negative value on error. Just the first counts as accepted.
        return SDL_PushEvent(&event) == 1;
    }

    bool PostQuit() override {
        if (!videoStarted_) return false;
        SDL_Event event{};
        event.type = SDL_QUIT;
        // The quit takes its place behind the events already waiting, so Pump delivers those
        // first.
        return SDL_PushEvent(&event) == 1;
    }

    // Empties the queue in order and calls the handlers from inside the loop. A quit does not stop
    // it: events behind the quit are still delivered, and the quit shows in the answer. Each
    // handler may be null, and its events are then dropped.
    bool Pump(const PlatformEventHandlers& handlers, bool* focused) override {
        if (!videoStarted_) return true;
        bool quit = false;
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
                            // *focused is updated before the handler runs, so a handler that looks
                            // at it sees the new state.
                            bool gained = event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
                            *focused = gained;
                            if (handlers.focus != nullptr) handlers.focus(gained);
                            break;
                        }
                        // SDL sends this for size changes made by the program as well as by the
                        // user, so SetClientSize is reported here too.
                        case SDL_WINDOWEVENT_SIZE_CHANGED:
                            if (handlers.resized != nullptr) handlers.resized(event.window.data1, event.window.data2);
                            break;
                        default:
                            break;
                    }
                    break;
                case SDL_KEYDOWN:
                case SDL_KEYUP: {
                    int32_t sided = 0;
                    // Press and release go through the same translation, so both carry the same
                    // pair of codes. Automatic repeats arrive as further presses with the repeat
                    // flag set.
                    int32_t key = PlatformKey_Translate(event.key.keysym.sym, event.key.keysym.scancode, &sided);
                    uint32_t modifiers = ModifierBits(event.key.keysym.mod);
                    if (event.type == SDL_KEYDOWN && handlers.keyDown != nullptr)
                        handlers.keyDown(key, sided, modifiers, event.key.repeat != 0);
                    if (event.type == SDL_KEYUP && handlers.keyUp != nullptr) handlers.keyUp(key, sided, modifiers);
                    break;
                }
                case SDL_TEXTINPUT:
                    // The text lies inside the local event and is overwritten by the next poll, so
                    // a handler that keeps it must copy it.
                    if (handlers.text != nullptr) handlers.text(event.text.text);
                    break;
                case SDL_MOUSEMOTION:
                    if (handlers.mouseMove != nullptr) handlers.mouseMove(event.motion.x, event.motion.y);
                    break;
                case SDL_MOUSEBUTTONDOWN:
                case SDL_MOUSEBUTTONUP: {
                    int32_t button = PlatformMouse_Button(event.button.button);
                    // Button 0 means the runner has no code for it; the event is dropped.
                    if (button == 0) break;
                    if (event.type == SDL_MOUSEBUTTONDOWN && handlers.mouseDown != nullptr)
                        handlers.mouseDown(button, event.button.x, event.button.y);
                    if (event.type == SDL_MOUSEBUTTONUP && handlers.mouseUp != nullptr)
                        handlers.mouseUp(button, event.button.x, event.button.y);
                    break;
                }
                case SDL_MOUSEWHEEL:
                    if (handlers.wheel != nullptr) {
                        int x = 0, y = 0;
                        // The wheel handler wants position and held buttons too, so both are read
                        // from SDL's current mouse state.
                        Uint32 buttons = SDL_GetMouseState(&x, &y);
                        uint32_t modifiers = ModifierBits(SDL_GetModState());
                        // Buttons use the bits above the three of ModifierBits: Control with the
                        // left button gives 4 | 8 = 12.
                        if ((buttons & SDL_BUTTON_LMASK) != 0) modifiers |= 8;
                        if ((buttons & SDL_BUTTON_RMASK) != 0) modifiers |= 16;
                        if ((buttons & SDL_BUTTON_MMASK) != 0) modifiers |= 32;
                        int32_t delta = event.wheel.y;
                        // With a flipped direction SDL reports the opposite sign, so a delta of 1
                        // becomes -1 and the handler sees one convention.
                        if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) delta = -delta;
                        handlers.wheel(delta, modifiers, x, y);
                    }
                    break;
                default:
                    // The type is registered at run time and cannot be a case label, so it is
                    // compared here. The test for 0 keeps an unregistered type from matching.
                    if (event.type == injectedKeyEvent_ && injectedKeyEvent_ != 0) {
                        // The modifiers are those held at delivery, not at the time of InjectKey.
                        PlatformEvents_DeliverInjectedKey(handlers, event.user.code, event.user.data1 != nullptr,
                                                          ModifierBits(SDL_GetModState()));
                    }
                    break;
            }
        }
        return !quit;
    }

private:
    // The offscreen and dummy drivers: windows that no display shows.
    static bool ShowsNothing() {
        // The driver name is null while video is not started, which counts as not one of these
        // drivers.
        const char* driver = SDL_GetCurrentVideoDriver();
        return driver != nullptr && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
    }

    // Does its work once. When SDL refuses, the flag stays false and the next call tries again.
    bool StartVideo() {
        if (videoStarted_) return true;
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
        videoStarted_ = true;
        // Key presses the game injects come back through the queue as events of their own.
        const Uint32 type = SDL_RegisterEvents(1);
        // SDL answers (Uint32)-1 when no event type is left; it is stored as 0, on which InjectKey
        // refuses.
        injectedKeyEvent_ = type != static_cast<Uint32>(-1) ? type : 0;
        // The graphics library stays loaded for the process: windows come and go with
        // restarts, and the driver is not unloaded and reloaded with them.
        SDL_GL_LoadLibrary(nullptr);
        return true;
    }

    // SetSystemCursor handles None before coming here, so None does not reach the default arrow.
    static SDL_SystemCursor SystemCursorOf(PlatformCursor cursor) {
        switch (cursor) {
            case PlatformCursor::Cross:
                return SDL_SYSTEM_CURSOR_CROSSHAIR;
            case PlatformCursor::IBeam:
                return SDL_SYSTEM_CURSOR_IBEAM;
            case PlatformCursor::SizeNESW:
                return SDL_SYSTEM_CURSOR_SIZENESW;
            case PlatformCursor::SizeNS:
                return SDL_SYSTEM_CURSOR_SIZENS;
            case PlatformCursor::SizeNWSE:
                return SDL_SYSTEM_CURSOR_SIZENWSE;
            case PlatformCursor::SizeWE:
                return SDL_SYSTEM_CURSOR_SIZEWE;
            case PlatformCursor::Wait:
                return SDL_SYSTEM_CURSOR_WAIT;
            case PlatformCursor::Hand:
                return SDL_SYSTEM_CURSOR_HAND;
            case PlatformCursor::No:
                return SDL_SYSTEM_CURSOR_NO;
            case PlatformCursor::AppStarting:
                return SDL_SYSTEM_CURSOR_WAITARROW;
            case PlatformCursor::SizeAll:
                return SDL_SYSTEM_CURSOR_SIZEALL;
            default:
                return SDL_SYSTEM_CURSOR_ARROW;  // arrow, up arrow, help
        }
    }

    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    int madeWidth_ = 0, madeHeight_ = 0;  // the size the window was made with
    // One slot for each cursor value, filled on first use. The size takes SizeAll as the highest
    // value: a cursor added after it needs a larger array.
    SDL_Cursor* cursors_[static_cast<int>(PlatformCursor::SizeAll) + 1] = {};
    bool videoStarted_ = false;
    Uint32 injectedKeyEvent_ = 0;
};

}  // namespace

// One backend for the process, built on the first call. Building it does not touch SDL.
WindowBackendUnit& WindowBackend_Sdl() {
    static SdlWindow backend;
    return backend;
}
