// The main window and its event pump, over one of two backend units
// (window_backend.h): an SDL2 window with an OpenGL context (it runs on SDL's
// offscreen driver too), or the headless window that has no display at all: it
// creates nothing, presents nothing, is always focused and only ever reports the
// quits posted to it.
#pragma once

#include <csignal>
#include <cstdint>

enum class WindowBackend { Sdl, Headless };

// Chooses the backend for the next window; the SDL backend by default.
void PlatformWindow_SetBackend(WindowBackend backend);
// The start-up choice: `preferred`, or the headless backend when SDL cannot open
// windows here (*reason then says why, for the log). Answers the backend chosen.
WindowBackend PlatformWindow_ChooseBackend(WindowBackend preferred, const char** reason);
WindowBackend PlatformWindow_Backend();

struct PlatformWindowParams {
    int width = 0;  // client size in pixels
    int height = 0;
    bool fullscreen = false;
    bool borderless = false;
    bool resizable = false;
    bool hidden = false;  // created without being shown
};

// Opens the one main window; false (and a reason in PlatformWindow_LastError) when
// the display or the window cannot be had. A second call replaces nothing and fails.
// The new window has the focus, and a quit posted before it (and never pumped) is
// dropped.
bool PlatformWindow_Create(const PlatformWindowParams& params, const char* caption);
// Closes the window and its context; nothing when there is none.
void PlatformWindow_Destroy();
bool PlatformWindow_Exists();
// The native window (an SDL_Window*), or null (none, or the headless backend).
void* PlatformWindow_Handle();
const char* PlatformWindow_LastError();
// The SDL video driver the windows are made on ("x11", "wayland", "offscreen"...);
// null before SDL's video starts and on the headless backend.
const char* PlatformWindow_VideoDriver();

// The OpenGL context of the window (core profile 3.3 where offered, any context
// otherwise). The headless backend answers true and resolves no function.
bool PlatformWindow_CreateContext(bool vsync);
void* PlatformWindow_GetProcAddress(const char* name);
void PlatformWindow_SwapBuffers();

void PlatformWindow_GetClientSize(int* width, int* height);
// The size in pixels of the window's default framebuffer, the one drawn into before
// a swap: the client size, but on SDL's offscreen driver the size the window was
// made with (its drawable keeps that size). 0 x 0 without a window.
void PlatformWindow_GetDrawableSize(int* width, int* height);
void PlatformWindow_SetCaption(const char* caption);
// Shows or hides the mouse cursor over the window.
void PlatformWindow_ShowCursor(bool shown);
// The system cursors a game may choose; None hides the cursor. Where the system has
// no cursor of a kind (SDL has no up arrow or help cursor) the arrow stands in.
enum class PlatformCursor {
    Arrow,
    None,
    Cross,
    IBeam,
    SizeNESW,
    SizeNS,
    SizeNWSE,
    SizeWE,
    UpArrow,
    Wait,
    Hand,
    No,
    AppStarting,
    Help,
    SizeAll
};
void PlatformWindow_SetCursor(PlatformCursor cursor);
// The cursor last set (Arrow at start).
PlatformCursor PlatformWindow_Cursor();
// Limits of the client size the user may drag the window to; 0 or less: none.
void PlatformWindow_SetSizeLimits(int minWidth, int minHeight, int maxWidth, int maxHeight);
// Moves the system mouse to a client position of the window.
void PlatformWindow_WarpMouse(int x, int y);
void PlatformWindow_Show();
// Asks for the keyboard focus.
void PlatformWindow_Focus();
// Whether the window has the keyboard focus (true until an event says otherwise).
bool PlatformWindow_HasFocus();
// Full screen is the desktop's own mode (no mode switch); off returns to the window.
void PlatformWindow_SetFullscreen(bool fullscreen);
// A new client size, never larger than the usable part of the display the window
// is on (what panels and docks leave free, less the window's frame). A window whose
// size changes is centred there again; one the game placed (PlatformWindow_Place)
// keeps its corner, moved back onto that part as far as needed. On a driver that
// shows nothing there is no display to fit: the size is taken as it is.
void PlatformWindow_SetClientSize(int width, int height);
// The client area's top-left corner on the desktop, and the frame around the client.
void PlatformWindow_GetPosition(int* x, int* y);
void PlatformWindow_SetPosition(int x, int y);
void PlatformWindow_GetBorders(int* top, int* left, int* bottom, int* right);
// The game puts the client's corner at (x, y): later size changes keep it there.
void PlatformWindow_Place(int x, int y);
// Centres the window on the usable part of its display and forgets a place the game
// chose; false (nothing moved) where there is no display to centre on.
bool PlatformWindow_Center();
// The usable part of the display the window is on, in desktop coordinates; false
// without a window or on a driver that shows nothing.
bool PlatformWindow_UsableArea(int* x, int* y, int* width, int* height);

// What the pump hands on besides quit and focus, in the runner's codes: keys as
// virtual-key codes (PlatformKey_Translate), modifier bits 1 Shift, 2 Alt,
// 4 Control (the wheel adds 8 left, 16 right, 32 middle button held), mouse buttons
// 1 left, 2 right, 3 middle, positions in client pixels. Unset handlers are skipped.
struct PlatformEventHandlers {
    // sidedKey: 160..165 for the left or right Shift, Control or Alt, else 0.
    void (*keyDown)(int32_t virtualKey, int32_t sidedKey, uint32_t modifiers, bool repeat) = nullptr;
    void (*keyUp)(int32_t virtualKey, int32_t sidedKey, uint32_t modifiers) = nullptr;
    void (*text)(const char* utf8) = nullptr;
    void (*mouseMove)(int32_t x, int32_t y) = nullptr;
    void (*mouseDown)(int32_t button, int32_t x, int32_t y) = nullptr;
    void (*mouseUp)(int32_t button, int32_t x, int32_t y) = nullptr;
    void (*wheel)(int32_t delta, uint32_t modifiers, int32_t x, int32_t y) = nullptr;
    void (*resized)(int32_t width, int32_t height) = nullptr;  // restored or maximised to this size
    void (*focus)(bool gained) = nullptr;
};
void PlatformEvents_SetHandlers(const PlatformEventHandlers& handlers);

// The virtual-key code of an SDL key (its key code, else its scan code for keys
// whose code follows no fixed table, such as punctuation on other layouts); 0 for
// keys without one. *sided receives 160..165 for a left or right Shift, Control or
// Alt, else 0.
int32_t PlatformKey_Translate(int32_t sdlKey, int32_t sdlScancode, int32_t* sided);
// The runner's button number (1 left, 2 right, 3 middle) of an SDL button; 0 for others.
int32_t PlatformMouse_Button(int32_t sdlButton);

// Keeps mouse events coming while a button is held outside the window.
void PlatformWindow_CaptureMouse(bool capture);
// The system cursor on the desktop (0, 0 without a display).
void PlatformMouse_GetCursorScreenPosition(int32_t* x, int32_t* y);

// Whether a key with this virtual-key code is held right now, by the system's
// keyboard state while the window has the focus (false without it).
bool PlatformKey_IsDown(int32_t virtualKey);
// Whether Num Lock is on; turning it over also sends its key press and release.
bool PlatformKey_NumLockOn();
void PlatformKey_ToggleNumLock();
// Puts a key press (down) or release of a virtual-key code into the event queue:
// the next pump hands it to the key handlers like a key of the keyboard, in order
// with the other events (a sided code 160..165 as its generic code and itself, a
// generic 16, 17, 18 as the left key).
void PlatformEvents_InjectKey(int32_t virtualKey, bool down);
// The key handlers' call of an injected key (the backends' pumps use it).
void PlatformEvents_DeliverInjectedKey(const PlatformEventHandlers& handlers, int32_t virtualKey, bool down,
                                       uint32_t modifiers);

// Takes every waiting event; answers false when a quit arrived among them, and
// from the first caught quit signal on.
bool PlatformEvents_Pump();
// Catches SIGINT, SIGTERM and SIGHUP as a request to quit that every later pump
// reports; a second of them ends the process at once, by that signal.
void PlatformEvents_CatchQuitSignals();
// The first quit signal caught (SIGINT, SIGTERM or SIGHUP), or 0 when none came.
int PlatformEvents_QuitSignal();
// The same, read where a call costs too much (the interpreter looks at it at every
// branch and builtin call, so a script ends soon after the signal). The process's:
// signals come to the process, and the run a signal ends chains no game after it.
extern volatile sig_atomic_t PlatformEvents_QuitSignalCaught;
// What a second quit signal runs (async-signal-safe only) before it ends the
// process: the runner removes its temporary folder there.
void PlatformEvents_SetSecondSignalAction(void (*action)());
// Posts a quit that the next pump reports.
void PlatformEvents_PostQuit();
