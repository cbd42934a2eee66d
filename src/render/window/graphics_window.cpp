/*
 * Runs the game's one main window: it creates it, passes its events on to the game and carries out
 * requests about size, place, caption and cursor. Platform events come in through the handlers
 * that Window_Create installs, update the shared g_window and go out through the hooks in g_input,
 * where a null hook drops the event. A size change is not applied here: it is left with the
 * graphics device as a pending size, and a countdown in RunFlags is armed for the reset.
 * Window_Create must succeed before handlers run, and Window_Destroy takes them away again.
 */
#include "render/window/graphics_window.h"

#include <algorithm>
#include <string>

#include "core/console.h"
#include "core/format.h"
#include "core/run_flags.h"
#include "platform/gpu/gpu_displays.h"
#include "platform/window/window.h"
#include "render/device/display_modes.h"
#include "render/device/graphics_device.h"
#include "services/kavo.h"

namespace {

constexpr int32_t kKeyF4 = 115;
// These four codes are also the characters OnKeyDown sends for their keys, so a changed value
// changes both.
constexpr int32_t kKeyBackspace = 8;
constexpr int32_t kKeyTab = 9;
constexpr int32_t kKeyEnter = 13;
constexpr int32_t kKeyEscape = 27;
constexpr uint32_t kModifierAlt = 2;
constexpr uint32_t kModifierControl = 4;

// What the window shows besides its frame.
struct WindowLook {
    int32_t cursor = 0;  // the script constant last set
    // Kept up to date while the cursor is hidden, so that showing it again brings back the right
    // shape.
    PlatformCursor current = PlatformCursor::Arrow;
    bool showCursor = true;         // the show-cursor option
    uint32_t colour = 0xFF000000u;  // ARGB
    int32_t minWidth = -1, maxWidth = -1, minHeight = -1, maxHeight = -1;
};

struct WindowState {
    // The mouse stays captured while this is above zero.
    int32_t captureCount = 0;  // buttons held down
    int32_t width = 0;         // the client size last taken: the size of the window's
    int32_t height = 0;        // creation, then of every resize
    std::string caption;
    WindowLook look;
};

WindowState g_window;
// Not part of g_window, so the hooks outlive the creation and destruction of a window.
WindowInputHooks g_input;

void SendChar(uint16_t unit) {
    if (g_input.character != nullptr) g_input.character(unit);
}

// The platform takes all four limits in one call, so each setter sends the other three again.
void ApplySizeLimits() {
    PlatformWindow_SetSizeLimits(g_window.look.minWidth, g_window.look.minHeight, g_window.look.maxWidth,
                                 g_window.look.maxHeight);
}

// Zero and negative values become -1, the value the limits start with: 300 stays 300, 0 gives -1.
int32_t Limit(int32_t v) { return v > 0 ? v : -1; }

// Key code 0 is dropped. A key with a sided code is reported twice, first under its general code
// and then under the sided one, but brings at most one character, sent after the key hook has run.
void OnKeyDown(int32_t key, int32_t sided, uint32_t modifiers, bool repeat) {
    if (key == 0) return;
    Window_KeyDown(key, modifiers, repeat);
    if (sided != 0) Window_KeyDown(sided, modifiers, repeat);
    // The characters of keys that the text events do not bring: Backspace, Tab,
    // Enter and Escape, and Control with a letter (1 for A .. 26 for Z). Each
    // auto-repeat brings its character again.
    if (key == kKeyBackspace || key == kKeyTab || key == kKeyEnter || key == kKeyEscape) {
        SendChar(static_cast<uint16_t>(key));
    } else if (key >= 'A' && key <= 'Z' && (modifiers & kModifierControl) != 0 && (modifiers & kModifierAlt) == 0) {
        // Control+C gives 67 - 65 + 1 = 3. Control together with Alt is left out because many
        // layouts type characters with that pair (AltGr).
        SendChar(static_cast<uint16_t>(key - 'A' + 1));
    }
}

void OnKeyUp(int32_t key, int32_t sided, uint32_t modifiers) {
    if (key == 0) return;
    Window_KeyUp(key, modifiers);
    if (sided != 0) Window_KeyUp(sided, modifiers);
}

// One code point of the platform's UTF-8 (sequences of one to four bytes); a
// malformed byte stands for itself as U+FFFD and is passed over.
uint32_t NextCodePoint(const unsigned char** cursor) {
    const unsigned char* p = *cursor;
    const unsigned char lead = *p++;
    int32_t extra = 0;
    uint32_t c = 0xFFFD;
    // The lead byte decides how many bytes follow and which of its bits count. 0x80 to 0xC1 and
    // 0xF5 upwards cannot start a sequence, so they keep the U+FFFD set above.
    if (lead < 0x80) {
        c = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1, c = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2, c = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3, c = lead & 0x07u;
    }
    // Each following byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC. A byte that does
    // not continue the sequence is left unread and starts the next code point; the closing zero is
    // such a byte, so a text cut short is not read past its end.
    for (int32_t i = 0; i < extra; ++i) {
        if ((*p & 0xC0u) != 0x80u) {
            c = 0xFFFD;
            break;
        }
        c = (c << 6) | (*p++ & 0x3Fu);
    }
    *cursor = p;
    return c;
}

// Typed text goes to the text entry as UTF-16 units (a surrogate pair beyond
// U+FFFF).
void OnText(const char* utf8) {
    const auto* cursor = reinterpret_cast<const unsigned char*>(utf8);
    while (*cursor != '\0') {
        uint32_t c = NextCodePoint(&cursor);
        // U+1F600 less 0x10000 is 0xF600, which gives 0xD83D and then 0xDE00. Values above
        // U+10FFFF meet neither branch and send nothing.
        if (c >= 0x10000 && c <= 0x10FFFF) {
            c -= 0x10000;
            SendChar(static_cast<uint16_t>(0xD800 + (c >> 10)));
            SendChar(static_cast<uint16_t>(0xDC00 + (c & 0x3FF)));
        } else if (c < 0x10000) {
            SendChar(static_cast<uint16_t>(c));
        }
    }
}

void OnWheel(int32_t delta, uint32_t modifiers, int32_t x, int32_t y) { Window_MouseWheel(modifiers, delta, x, y); }

void MouseMove(int32_t x, int32_t y) {
    if (g_input.mouseMove != nullptr) g_input.mouseMove(x, y);
}

// Shared byte 1 holds the focus state that Window_SetMouse tests. Only the loss of focus registers
// a pause event.
void OnFocus(bool gained) {
    Graphics_SetSharedByte(1, gained ? 1 : 0);
    if (!gained) Kavo_RegisterPauseEvent();
}

}  // namespace

void Window_Create(int32_t width, int32_t height, uint32_t generalFlags) {
    // The client fits the display: a bordered window within the part panels leave free.
    int32_t x = 0, y = 0, usableWidth = 0, usableHeight = 0;
    bool borderless = (generalFlags & 0x4000u) != 0;
    // Without bounds for display 0 the requested size is used as it is. Only the height limit
    // depends on the border.
    if (GpuDisplay_UsableBounds(0, &x, &y, &usableWidth, &usableHeight)) {
        width = std::min(width, Display_GetWidth());
        height = std::min(height, borderless ? Display_GetHeight() : usableHeight);
    }
    PlatformWindowParams params;
    params.width = width;
    params.height = height;
    params.fullscreen = (generalFlags & 0x1u) != 0;
    params.resizable = (generalFlags & 0x40u) != 0;
    params.borderless = (generalFlags & 0x4000u) != 0;
    LogConsole->Output("CreateWindowEx\n");
    // On failure the function returns before it touches g_window or the handlers.
    if (!PlatformWindow_Create(params, "")) {
        LogConsole->Output("Failed to create mainwindow\n");
        LogConsole->Output("%s\n", PlatformWindow_LastError());
        return;
    }
    // A new window starts from default state, so a caption, cursor or size limit set earlier is
    // forgotten here. The size is read back from the platform because it may differ from the one
    // requested.
    g_window = WindowState{};
    PlatformWindow_GetClientSize(&g_window.width, &g_window.height);

    PlatformEventHandlers handlers;
    handlers.keyDown = OnKeyDown;
    handlers.keyUp = OnKeyUp;
    handlers.text = OnText;
    handlers.mouseMove = MouseMove;
    handlers.mouseDown = Window_MouseDown;
    handlers.mouseUp = Window_MouseUp;
    handlers.wheel = OnWheel;
    handlers.resized = Window_Resized;
    handlers.focus = OnFocus;
    PlatformEvents_SetHandlers(handlers);
}

bool Window_Exists() { return PlatformWindow_Exists(); }

void Window_Destroy() {
    // The handlers go first, so events raised while the window is being destroyed do not reach the
    // game.
    PlatformEvents_SetHandlers(PlatformEventHandlers{});
    PlatformWindow_Destroy();
    g_window = WindowState{};
}

void Window_KeyDown(int32_t key, uint32_t modifiers, bool repeat) {
    // Alt+F4 in a game that another game started ends this game and returns there.
    if (key == kKeyF4 && (modifiers & kModifierAlt) != 0 && RunFlags.Chained) Run_RequestEndGame();
    if (g_input.keyDown != nullptr) g_input.keyDown(key, repeat);
}

void Window_KeyUp(int32_t key, uint32_t) {
    if (g_input.keyUp != nullptr) g_input.keyUp(key);
}

void Window_MouseDown(int32_t button, int32_t x, int32_t y) {
    // Only the first button held starts the capture, so a drag can leave the window and still be
    // followed.
    if (g_window.captureCount == 0) PlatformWindow_CaptureMouse(true);
    ++g_window.captureCount;
    if (g_input.mouseDown != nullptr) g_input.mouseDown(button, x, y);
}

void Window_MouseUp(int32_t button, int32_t x, int32_t y) {
    // With two buttons down the first release takes the count from 2 to 1 and keeps the capture;
    // the second ends it. A release without a matching press also lands here, which keeps the
    // count from going below zero.
    if (g_window.captureCount <= 1) {
        g_window.captureCount = 0;
        PlatformWindow_CaptureMouse(false);
    } else {
        --g_window.captureCount;
    }
    if (g_input.mouseUp != nullptr) g_input.mouseUp(button, x, y);
}

// Only the sign of delta matters, not its size, and 0 calls no hook. Returns 0 when a hook marked
// the event as handled, otherwise 1.
int32_t Window_MouseWheel(uint32_t, int32_t delta, int32_t, int32_t) {
    bool handled = false;
    if (delta > 0) {
        if (g_input.wheelUp != nullptr) g_input.wheelUp(&handled);
    } else if (delta < 0) {
        if (g_input.wheelDown != nullptr) g_input.wheelDown(&handled);
    }
    return handled ? 0 : 1;
}

void Window_Resized(int32_t width, int32_t height) {
    // A size event that changes nothing (the one of the window's creation) arms no reset.
    // The size the device last took (the window's creation size before it exists).
    int32_t currentWidth = g_window.width, currentHeight = g_window.height;
    if (Graphics_DeviceExists()) Graphics_GetClientSize(&currentWidth, &currentHeight);
    if (Graphics_IsFullscreen() || (width == currentWidth && height == currentHeight)) return;
    g_window.width = width;
    g_window.height = height;
    // A width of 0 is passed on as the pair -1, -1 instead of as a size.
    if (width == 0) {
        Graphics_SetPendingWindowSize(-1, -1);
    } else {
        Graphics_SetPendingWindowSize(width, height);
    }
    // Each further change of size sets the count back to 10, so a window still being dragged keeps
    // putting the reset off.
    RunFlags.DeviceResetCountdown = 10;
}

int32_t Window_MouseCaptureCount() { return g_window.captureCount; }

void Window_BringToFront() {
    PlatformWindow_Show();
    PlatformWindow_Focus();
}

void Window_SetFullscreen(bool fullscreen) { Graphics_SetFullscreenRequest(fullscreen); }

void Window_SetCaption(const char* caption) {
    // A null caption counts as empty. The copy kept here is what Window_ApplyCaption sends again.
    g_window.caption = caption != nullptr ? caption : "";
    PlatformWindow_SetCaption(g_window.caption.c_str());
}

// The pointer leads into g_window and holds only until the caption is next set or the window is
// created or destroyed.
const char* Window_Caption() { return g_window.caption.c_str(); }

void Window_ApplyCaption(bool) { PlatformWindow_SetCaption(g_window.caption.c_str()); }

bool Window_GetFullscreen() { return Graphics_IsFullscreen(); }

// Script cursors are zero or negative and index the table by their negated value: -3 is Cross, -22
// is SizeAll, and -23 is refused. On false, kind is left unwritten.
bool Window_CursorOf(int32_t cursor, PlatformCursor* kind) {
    static const PlatformCursor kTable[] = {
        PlatformCursor::Arrow,    PlatformCursor::None,   PlatformCursor::Arrow,    PlatformCursor::Cross,
        PlatformCursor::IBeam,    PlatformCursor::None,   PlatformCursor::SizeNESW, PlatformCursor::SizeNS,
        PlatformCursor::SizeNWSE, PlatformCursor::SizeWE, PlatformCursor::UpArrow,  PlatformCursor::Wait,
        PlatformCursor::Hand,     PlatformCursor::No,     PlatformCursor::No,       PlatformCursor::No,
        PlatformCursor::No,       PlatformCursor::No,     PlatformCursor::No,       PlatformCursor::AppStarting,
        PlatformCursor::Help,     PlatformCursor::Hand,   PlatformCursor::SizeAll,
    };
    constexpr int32_t kCount = static_cast<int32_t>(sizeof kTable / sizeof kTable[0]);
    if (cursor > 0 || -cursor >= kCount) return false;
    *kind = kTable[-cursor];
    return true;
}

void Window_SetCursor(int32_t cursor) {
    // The constant is stored even when the table does not know it; Window_GetCursor then returns
    // it while the shape on screen stays as it was.
    g_window.look.cursor = cursor;
    PlatformCursor kind = PlatformCursor::Arrow;
    if (!Window_CursorOf(cursor, &kind)) return;
    g_window.look.current = kind;
    if (g_window.look.showCursor) PlatformWindow_SetCursor(kind);
}

int32_t Window_GetCursor() { return g_window.look.cursor; }

void Window_SetShowCursorOption(bool shown) {
    g_window.look.showCursor = shown;
    PlatformWindow_SetCursor(shown ? g_window.look.current : PlatformCursor::None);
}

// The alpha is forced to opaque and taken off again on reading: 0x80123456 is stored as 0xFF123456
// and read as 0x123456.
void Window_SetColour(uint32_t colour) { g_window.look.colour = 0xFF000000u | (colour & 0xFFFFFFu); }
uint32_t Window_GetColour() { return g_window.look.colour & 0xFFFFFFu; }

void Window_SetMinWidth(int32_t width) {
    g_window.look.minWidth = Limit(width);
    ApplySizeLimits();
}
void Window_SetMaxWidth(int32_t width) {
    g_window.look.maxWidth = Limit(width);
    ApplySizeLimits();
}
void Window_SetMinHeight(int32_t height) {
    g_window.look.minHeight = Limit(height);
    ApplySizeLimits();
}
void Window_SetMaxHeight(int32_t height) {
    g_window.look.maxHeight = Limit(height);
    ApplySizeLimits();
}

// The platform places windows by their client area; a window the game placed keeps
// its corner when its size changes (others are centred again).
void Window_SetPosition(int32_t x, int32_t y) { PlatformWindow_Place(x, y); }

void Window_SetSize(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return;
    // The user-resized flag is saved and put back, so setting the pending size leaves it as it
    // was.
    const bool userResized = Graphics_UserResized();
    Graphics_SetPendingWindowSize(width, height);
    Graphics_SetUserResized(userResized);
    if (Graphics_IsFullscreen() || (width == Window_GetWidth() && height == Window_GetHeight())) return;
    // A countdown at 1 is left to finish and one above 10 is not shortened; anything else becomes
    // 10, so 0 and 5 both do.
    if (RunFlags.DeviceResetCountdown != 1 && RunFlags.DeviceResetCountdown <= 10) RunFlags.DeviceResetCountdown = 10;
}

void Window_SetRectangle(int32_t x, int32_t y, int32_t width, int32_t height) {
    Window_SetPosition(x, y);
    Window_SetSize(width, height);
    // Must follow Window_SetSize, which restores the flag's earlier value. It is set even when the
    // size was refused.
    Graphics_SetUserResized(true);
}

void Window_Center() {
    // On the usable part of the window's display; where no display shows the window,
    // on the primary display's size.
    if (PlatformWindow_Center()) return;
    int top = 0, left = 0, bottom = 0, right = 0;
    PlatformWindow_GetBorders(&top, &left, &bottom, &right);
    const int32_t outerWidth = Window_GetWidth() + left + right;
    const int32_t outerHeight = Window_GetHeight() + top + bottom;
    // The frame is centred as a whole, then the left and top borders are added to reach the client
    // corner. On 1920 wide, an 800 client with borders of 8 has an outer width of 816, so x is 552
    // + 8 = 560.
    PlatformWindow_SetPosition((Display_GetWidth() - outerWidth) / 2 + left,
                               (Display_GetHeight() - outerHeight) / 2 + top);
}

namespace {

struct Pair {
    int x = 0, y = 0;
};
Pair ClientPosition() {
    Pair p;
    PlatformWindow_GetPosition(&p.x, &p.y);
    return p;
}
// Asks the platform at each call, unlike the size in g_window, which changes only at creation and
// in Window_Resized.
Pair ClientSize() {
    Pair p;
    PlatformWindow_GetClientSize(&p.x, &p.y);
    return p;
}

}  // namespace

int32_t Window_GetX() { return ClientPosition().x; }
int32_t Window_GetY() { return ClientPosition().y; }
int32_t Window_GetWidth() { return ClientSize().x; }
int32_t Window_GetHeight() { return ClientSize().y; }

int32_t Window_GetWindowedWidth() {
    int32_t width = 0;
    Graphics_GetWindowedSize(&width, nullptr);
    return width;
}

int32_t Window_GetWindowedHeight() {
    int32_t height = 0;
    Graphics_GetWindowedSize(nullptr, &height);
    return height;
}

// Appends eight numbers per display: the overlap with the given rectangle, then the display's
// usable bounds, both as left, top, right, bottom. Returns the number of displays, not of values.
int32_t Window_GetVisibleRects(double x1, double y1, double x2, double y2, std::vector<double>* out) {
    const auto count = static_cast<int32_t>(GpuDisplay_Count());
    for (int32_t i = 0; i < count; ++i) {
        int32_t x = 0, y = 0, w = 0, h = 0;
        GpuDisplay_UsableBounds(static_cast<uint32_t>(i), &x, &y, &w, &h);
        const double left = x, top = y, right = static_cast<double>(x) + w, bottom = static_cast<double>(y) + h;
        // Rectangles that only touch do not overlap and give four zeros, so the groups stay
        // aligned. With displays spanning 0 to 1920 and 1920 to 3840, x from 1800 to 2000 gives
        // 1800 to 1920, then 1920 to 2000.
        if (x2 > left && x1 < right && y2 > top && y1 < bottom) {
            out->insert(out->end(), {std::max(x1, left), std::max(y1, top), std::min(x2, right), std::min(y2, bottom)});
        } else {
            out->insert(out->end(), {0.0, 0.0, 0.0, 0.0});
        }
        out->insert(out->end(), {left, top, right, bottom});
    }
    return count;
}

int32_t Window_MouseGetX() { return Window_RawMouseX(0); }
int32_t Window_MouseGetY() { return Window_RawMouseY(0); }

void Window_SetInputHooks(const WindowInputHooks& hooks) { g_input = hooks; }
const WindowInputHooks& Window_InputHooks() { return g_input; }
int32_t Window_RawMouseX(int32_t device) { return g_input.rawX != nullptr ? g_input.rawX(device) : 0; }
int32_t Window_RawMouseY(int32_t device) { return g_input.rawY != nullptr ? g_input.rawY(device) : 0; }

void Window_SetMouse(int32_t x, int32_t y) {
    // The pointer is moved only while the byte written by OnFocus is set, so a game in the
    // background does not pull it away.
    if (Graphics_SharedByte(1) != 0) PlatformWindow_WarpMouse(x, y);
}

// Existence is tested first, so the platform is not asked about the focus of a window that is not
// there.
bool Window_HasFocus() { return PlatformWindow_Exists() && PlatformWindow_HasFocus(); }
