/*
 * Keeps the process-wide state of the one main window and forwards the window, mouse and key calls
 * to the chosen back end, which is SDL until another is set. On top of the back end it fits and
 * centres new client sizes, keeps the last error text, and holds injected keys and quits that the
 * back end could not queue. PlatformEvents_Pump brings these together: held keys go to the
 * handlers first, then the back end's own events, and a posted quit or a caught signal turns the
 * answer false. A signal handler shares only the caught signal number and g_signal with the rest.
 * No lock guards any of this state.
 */
#include "platform/window/window.h"

#include <algorithm>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <initializer_list>

#include "platform/window/quit_signal_age.h"
#include "platform/window/window_backend.h"

// The quit signal caught first (0: none yet); it stays for the rest of the run.
volatile sig_atomic_t PlatformEvents_QuitSignalCaught = 0;

namespace {

// The back end chosen for the process.
struct BackendChoice {
    // The two fields must name the same back end. PlatformWindow_SetBackend writes both, and the
    // defaults agree because Backend() turns a null unit into the SDL one.
    WindowBackend kind = WindowBackend::Sdl;
    WindowBackendUnit* unit = nullptr;  // null until first used: the SDL backend
};
BackendChoice g_backend;

// The quit signals' own: what a second quit signal runs before it ends the process,
// and when the first came (the monotonic clock), for PlatformEvents_QuitSignalAge.
struct QuitSignalState {
    void (*lastWords)() = nullptr;
    // Meaningful only once PlatformEvents_QuitSignalCaught is not 0.
    timespec time{};
};
QuitSignalState g_signal;

// The first signal is only recorded, and the program ends in its own time when a pump reports it.
// Everything here runs in signal context, so only async-signal-safe calls may be added.
void OnQuitSignal(int signal) {
    if (PlatformEvents_QuitSignalCaught != 0) {
        // Asked twice: the player means it, whatever the game is doing. What must
        // not outlive the process (the run's temporary folder) goes first.
        if (g_signal.lastWords != nullptr) g_signal.lastWords();
        // With the default action back in place the process dies by the signal itself, which its
        // parent can see in the exit status. The signal is blocked while its handler runs, so the
        // raised one takes effect as the handler returns.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    // The time is stored before the number, since PlatformEvents_QuitSignalAge takes a number
    // other than 0 to mean that the time is there.
    clock_gettime(CLOCK_MONOTONIC, &g_signal.time);
    PlatformEvents_QuitSignalCaught = signal;
}

// Injected keys the backend could not queue, delivered by the next pump.
struct InjectedKey {
    int32_t virtualKey;
    bool down;
};
constexpr int32_t kInjectedKeyCapacity = 64;

// The main window's state besides what its back end keeps.
struct WindowState {
    // PlatformWindow_Create resets only the focus, the placement, the posted quit and the error
    // text; handlers, cursor and held keys carry over from one window to the next.
    PlatformEventHandlers handlers;
    bool focused = true;
    bool quitPosted = false;  // a quit the backend could not queue
    PlatformCursor cursor = PlatformCursor::Arrow;
    InjectedKey injected[kInjectedKeyCapacity];
    int32_t injectedCount = 0;
    char lastError[256] = "";
    // The game chose where the window stands: size changes keep its corner.
    bool placedByGame = false;
};
WindowState g_window;

// Resolves the default at first use, so every function here works without a call to
// PlatformWindow_SetBackend.
WindowBackendUnit& Backend() {
    if (g_backend.unit == nullptr) g_backend.unit = &WindowBackend_Sdl();
    return *g_backend.unit;
}

}  // namespace

// Text beyond 255 characters is cut off. PlatformWindow_LastError hands out this same buffer, so
// the next error replaces what an earlier caller still points at.
void PlatformWindow_SetLastError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(g_window.lastError, sizeof g_window.lastError, format, args);
    va_end(args);
}

// Only redirects later calls. A window open on the former back end is not closed and can no longer
// be reached from here, so switch while none exists.
void PlatformWindow_SetBackend(WindowBackend backend) {
    g_backend.kind = backend;
    g_backend.unit = backend == WindowBackend::Headless ? &WindowBackend_Headless() : &WindowBackend_Sdl();
}

WindowBackend PlatformWindow_ChooseBackend(WindowBackend preferred, const char** reason) {
    // Cleared first, so the headless back end chosen by preference leaves no reason behind.
    if (reason != nullptr) *reason = nullptr;
    if (preferred == WindowBackend::Sdl && !WindowBackend_Sdl().Available(reason)) preferred = WindowBackend::Headless;
    PlatformWindow_SetBackend(preferred);
    return preferred;
}

WindowBackend PlatformWindow_Backend() { return g_backend.kind; }
const char* PlatformWindow_LastError() { return g_window.lastError; }
const char* PlatformWindow_VideoDriver() { return Backend().VideoDriver(); }

bool PlatformWindow_Create(const PlatformWindowParams& params, const char* caption) {
    if (PlatformWindow_Exists()) {
        PlatformWindow_SetLastError("the main window already exists");
        return false;
    }
    g_window.focused = true;
    g_window.placedByGame = false;
    g_window.quitPosted = false;  // a quit posted before the window and never pumped ends no run of it
    // Emptied before the attempt, so a text found after a failure belongs to this attempt and not
    // to an older one.
    g_window.lastError[0] = '\0';
    return Backend().Create(params, caption);
}

void PlatformWindow_Destroy() { Backend().Destroy(); }
bool PlatformWindow_Exists() { return Backend().Exists(); }
void* PlatformWindow_Handle() { return Backend().NativeHandle(); }
bool PlatformWindow_CreateContext(bool vsync) { return Backend().CreateContext(vsync); }
void* PlatformWindow_GetProcAddress(const char* name) { return Backend().GetProcAddress(name); }
void PlatformWindow_SwapBuffers() { Backend().SwapBuffers(); }
void PlatformWindow_GetClientSize(int* width, int* height) { Backend().GetClientSize(width, height); }
void PlatformWindow_GetDrawableSize(int* width, int* height) { Backend().GetDrawableSize(width, height); }
void PlatformWindow_SetCaption(const char* caption) { Backend().SetCaption(caption); }
void PlatformWindow_ShowCursor(bool shown) { Backend().ShowCursor(shown); }

void PlatformWindow_SetCursor(PlatformCursor cursor) {
    g_window.cursor = cursor;
    Backend().SetSystemCursor(cursor);
}

PlatformCursor PlatformWindow_Cursor() { return g_window.cursor; }

void PlatformWindow_SetSizeLimits(int minWidth, int minHeight, int maxWidth, int maxHeight) {
    Backend().SetSizeLimits(minWidth, minHeight, maxWidth, maxHeight);
}

void PlatformWindow_WarpMouse(int x, int y) { Backend().WarpMouse(x, y); }

void PlatformWindow_Show() { Backend().Show(); }
void PlatformWindow_Focus() { Backend().Focus(); }
bool PlatformWindow_HasFocus() { return g_window.focused; }
void PlatformWindow_SetFullscreen(bool fullscreen) { Backend().SetFullscreen(fullscreen); }

namespace {

// The window's usable area and frame: the room a client has inside the area.
struct Fit {
    int x = 0, y = 0, width = 0, height = 0;  // the usable area
    int top = 0, left = 0, bottom = 0, right = 0;
    // At least 1 even where the frame is larger than the area, so a size cut to it never reaches
    // 0. An area 1920 wide with borders of 5 on each side leaves 1910.
    int MaxClientWidth() const { return std::max(1, width - left - right); }
    int MaxClientHeight() const { return std::max(1, height - top - bottom); }
};

// On false the borders stay as they were, so callers pass a fresh Fit and use it only on true.
bool TakeFit(Fit* fit) {
    if (!Backend().UsableArea(&fit->x, &fit->y, &fit->width, &fit->height)) return false;
    Backend().GetBorders(&fit->top, &fit->left, &fit->bottom, &fit->right);
    return true;
}

// The client's corner that centres a client of the size in the area.
void CentredCorner(const Fit& fit, int width, int height, int* x, int* y) {
    *x = fit.x + (fit.width - (width + fit.left + fit.right)) / 2 + fit.left;
    *y = fit.y + (fit.height - (height + fit.top + fit.bottom)) / 2 + fit.top;
}

}  // namespace

void PlatformWindow_SetClientSize(int width, int height) {
    if (width <= 0 || height <= 0) return;
    Fit fit;
    if (!TakeFit(&fit)) {
        Backend().SetClientSize(width, height);
        return;
    }
    width = std::min(width, fit.MaxClientWidth());
    height = std::min(height, fit.MaxClientHeight());
    int oldWidth = 0, oldHeight = 0;
    // Read before the change, because afterwards the old size is gone and a real change could not
    // be told from a repeated request.
    Backend().GetClientSize(&oldWidth, &oldHeight);
    Backend().SetClientSize(width, height);
    // Asking for the size it already has must not move the window, or one the user dragged
    // elsewhere would jump back to the centre.
    if (width == oldWidth && height == oldHeight) return;
    int x = 0, y = 0;
    if (g_window.placedByGame) {
        // Kept at its corner, and back on the area where it would leave it.
        Backend().GetPosition(&x, &y);
        // The bounds count the frame, so the borders stay on the area as well as the client. With
        // an area from 0 to 1920, borders of 5 and a client 800 wide, x may run from 5 to 1115,
        // and a corner at 1500 moves to 1115.
        x = std::clamp(x, fit.x + fit.left, fit.x + fit.width - fit.right - width);
        y = std::clamp(y, fit.y + fit.top, fit.y + fit.height - fit.bottom - height);
    } else {
        // Centres the window with its frame, then steps in to the client's corner: for the same
        // 800 in 1920, (1920 - 810) / 2 + 5 gives 560.
        CentredCorner(fit, width, height, &x, &y);
    }
    Backend().SetPosition(x, y);
}

void PlatformWindow_GetPosition(int* x, int* y) { Backend().GetPosition(x, y); }
// Unlike PlatformWindow_Place this leaves placedByGame alone, so the next size change may centre
// the window again.
void PlatformWindow_SetPosition(int x, int y) { Backend().SetPosition(x, y); }
void PlatformWindow_GetBorders(int* top, int* left, int* bottom, int* right) {
    Backend().GetBorders(top, left, bottom, right);
}

void PlatformWindow_Place(int x, int y) {
    g_window.placedByGame = true;
    Backend().SetPosition(x, y);
}

bool PlatformWindow_Center() {
    Fit fit;
    // Returns before the flag is cleared, so a failed centring keeps the place the game chose.
    if (!TakeFit(&fit)) return false;
    g_window.placedByGame = false;
    int width = 0, height = 0, x = 0, y = 0;
    Backend().GetClientSize(&width, &height);
    CentredCorner(fit, width, height, &x, &y);
    Backend().SetPosition(x, y);
    return true;
}

bool PlatformWindow_UsableArea(int* x, int* y, int* width, int* height) {
    return Backend().UsableArea(x, y, width, height);
}
void PlatformWindow_CaptureMouse(bool capture) { Backend().CaptureMouse(capture); }

void PlatformMouse_GetCursorScreenPosition(int32_t* x, int32_t* y) { Backend().GetCursorScreenPosition(x, y); }

bool PlatformKey_IsDown(int32_t virtualKey) { return g_window.focused && Backend().KeyIsDown(virtualKey); }
bool PlatformKey_NumLockOn() { return Backend().NumLockOn(); }

void PlatformKey_ToggleNumLock() {
    constexpr int32_t kNumLock = 144;
    // The state turns over before the key events are queued, so a handler that asks for it on the
    // press finds the new one.
    Backend().SetNumLock(!Backend().NumLockOn());
    PlatformEvents_InjectKey(kNumLock, true);
    PlatformEvents_InjectKey(kNumLock, false);
}

// Keys the back end refuses wait here for the next pump; once 64 are waiting, further ones are
// dropped.
void PlatformEvents_InjectKey(int32_t virtualKey, bool down) {
    if (Backend().InjectKey(virtualKey, down)) return;
    if (g_window.injectedCount < kInjectedKeyCapacity)
        g_window.injected[g_window.injectedCount++] = InjectedKey{virtualKey, down};
}

// Codes 160 to 165 are left and right pairs of 16, 17 and 18, so halving the offset finds the
// generic code: 163 gives 16 + 3 / 2 = 17. The other way, 17 gives 160 + 1 * 2 = 162, the left
// key. Other codes pass unchanged with a side of 0.
void PlatformEvents_DeliverInjectedKey(const PlatformEventHandlers& handlers, int32_t virtualKey, bool down,
                                       uint32_t modifiers) {
    constexpr int32_t kLeftShift = 160, kRightAlt = 165, kShift = 16, kAlt = 18;
    int32_t key = virtualKey;
    int32_t sided = 0;
    if (virtualKey >= kLeftShift && virtualKey <= kRightAlt) {
        key = kShift + (virtualKey - kLeftShift) / 2;
        sided = virtualKey;
    } else if (virtualKey >= kShift && virtualKey <= kAlt) {
        sided = kLeftShift + (virtualKey - kShift) * 2;
    }
    if (down && handlers.keyDown != nullptr) handlers.keyDown(key, sided, modifiers, false);
    if (!down && handlers.keyUp != nullptr) handlers.keyUp(key, sided, modifiers);
}

// The struct is copied, so the caller's own need not outlive the call.
void PlatformEvents_SetHandlers(const PlatformEventHandlers& handlers) { g_window.handlers = handlers; }

void PlatformEvents_PostQuit() {
    // The quit is kept in one place only, so a single post is not reported by two pumps.
    if (!Backend().PostQuit()) g_window.quitPosted = true;
}

void PlatformEvents_CatchQuitSignals() {
    struct sigaction action {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    // All three are blocked while the handler runs, so a different quit signal cannot interrupt it
    // halfway on the same thread.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signal);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

int PlatformEvents_QuitSignal() { return PlatformEvents_QuitSignalCaught; }

double PlatformEvents_QuitSignalAge() {
    if (PlatformEvents_QuitSignalCaught == 0) return 0.0;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanosecond part may be negative and the sum still holds: from 10.9 s to 12.1 s it is 2 -
    // 0.8 = 1.2.
    return static_cast<double>(now.tv_sec - g_signal.time.tv_sec) +
           static_cast<double>(now.tv_nsec - g_signal.time.tv_nsec) * 1e-9;
}

void PlatformEvents_SetSecondSignalAction(void (*action)()) { g_signal.lastWords = action; }

bool PlatformEvents_Pump() {
    // A posted quit is used up by this pump, but the caught signal is never cleared, so every
    // later pump answers false too.
    bool quit = g_window.quitPosted || PlatformEvents_QuitSignalCaught != 0;
    g_window.quitPosted = false;
    // Keys the backend could not queue come before the backend's own events.
    const int32_t injected = g_window.injectedCount;
    g_window.injectedCount = 0;
    for (int32_t i = 0; i < injected; ++i) {
        PlatformEvents_DeliverInjectedKey(g_window.handlers, g_window.injected[i].virtualKey, g_window.injected[i].down,
                                          0);
    }
    // Runs even when a quit is already known, so waiting events still reach the handlers and the
    // back end can update the focus.
    if (!Backend().Pump(g_window.handlers, &g_window.focused)) quit = true;
    return !quit;
}
