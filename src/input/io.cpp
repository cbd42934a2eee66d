// The input state of a step: the window's handlers write the pending copy, the
// step's latch publishes it (see io.h).
#include "input/io.h"

#include <cstring>

#include "core/value/value_string.h"
#include "input/gamepad.h"
#include "input/io_record.h"
#include "input/virtual_keys.h"
#include "platform/joystick/joystick.h"
#include "platform/window/window.h"
#include "render/window/graphics_window.h"

// Collects window events between steps and hands each step one fixed picture of them. The IO_On
// handlers write IO.Pending, and the left button also writes LiveTouch[0]; IO_Update clears the
// frame's one-step flags, then plays a recorded frame or latches Pending into IO.Frame, where the
// accessors read. Several setters and clearers write both copies, because the next latch would
// overwrite a value of device 0 or the keyboard placed in the frame alone. IO_Start prepares a run
// and IO_End puts all of this state back.
constinit IOState IO;

namespace {

constexpr uint16_t kBackspace = 8;
constexpr uint16_t kFirstPrintable = 32;

// What the module keeps beside `IO`: the key map and the first latch's mark (IO_Start
// sets both again), and the UTF-8 form of the typed text, rewritten before each read.
struct KeyState {
    // All zeros until EnsureKeyMap fills it, which would turn each key into key 0, so IO_GetKeyMap
    // and IO_SetKeyMap call that first.
    int32_t keyMap[kIOKeyCount] = {};
    bool keyMapReady = false;  // the identity until IO_Start or a change
    bool firstLatch = false;   // set by IO_Start: the first latch drops earlier input
    // Each unit is encoded by itself and a 16-bit value takes at most 3 bytes in UTF-8; the last
    // byte is for the terminator: 1025 * 3 + 1 = 3076.
    char keyboardStringUtf8[IO_TEXT_UNITS * 3 + 1] = {};
};
// constinit makes the compiler refuse a run-time initialiser, so the state is valid before any
// dynamic initialisation runs.
constinit KeyState g_keys;

// The cast folds both bounds into one comparison: -1 becomes 4294967295, which is not below 256.
inline bool ValidKey(int32_t code) { return static_cast<uint32_t>(code) < static_cast<uint32_t>(kIOKeyCount); }
inline bool ValidButton(int32_t button) { return button >= 1 && button <= kIOButtonCount; }
inline bool ValidDevice(int32_t device) { return device >= 0 && device < IO_MOUSE_DEVICE_COUNT; }

void EnsureKeyMap() {
    if (g_keys.keyMapReady) return;
    for (int32_t k = 0; k < kIOKeyCount; ++k) g_keys.keyMap[k] = k;
    g_keys.keyMapReady = true;
}

// Stops at the array's end, so a text without a terminator counts as 1025 units instead of being
// read past its end.
int32_t TextLength(const uint16_t* text) {
    int32_t n = 0;
    while (n < IO_TEXT_UNITS && text[n] != 0) ++n;
    return n;
}

// Sets flags and leaves the others alone, so a second latch within one step keeps the presses the
// first one delivered.
void SetFlags(uint8_t* into, const uint8_t* from, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        if (from[i] != 0) into[i] = 1;
    }
}

// The first latch of the run: whatever arrived before it is dropped by taking the
// frame's state back into the pending copy.
void DropInputBeforeFirstLatch() {
    // The pending mouse position is not taken back, so the first step already sees where the
    // pointer last moved.
    MouseDeviceState& mouse = IO.Frame.mouse[0];
    IO.Pending.lastKey = IO.Frame.lastKey;
    IO.Pending.currentKey = IO.Frame.currentKey;
    IO.Pending.lastChar = IO.Frame.lastChar;
    std::memcpy(IO.Pending.text, IO.Frame.text, sizeof IO.Pending.text);
    // The frame stores no length, so it is counted again; IO_OnChar appends at textLength and
    // would write in the wrong place if it disagreed with the text.
    IO.Pending.textLength = TextLength(IO.Pending.text);
    std::memcpy(IO.Pending.keyDown, IO.Frame.keyDown, sizeof IO.Pending.keyDown);
    std::memcpy(IO.Pending.keyPressed, IO.Frame.keyPressed, sizeof IO.Pending.keyPressed);
    std::memcpy(IO.Pending.keyReleased, IO.Frame.keyReleased, sizeof IO.Pending.keyReleased);
    IO.Pending.currentButton = mouse.currentButton;
    IO.Pending.lastButton = mouse.lastButton;
    std::memcpy(IO.Pending.buttonDown, mouse.down, sizeof IO.Pending.buttonDown);
    std::memcpy(IO.Pending.buttonPressed, mouse.pressed, sizeof IO.Pending.buttonPressed);
    std::memcpy(IO.Pending.buttonReleased, mouse.released, sizeof IO.Pending.buttonReleased);
    IO.Pending.wheelUp = mouse.wheelUp;
    IO.Pending.wheelDown = mouse.wheelDown;
}

// The per-step flags of the frame: pressed and released keys and buttons, wheels.
void ClearStepFlags() {
    // Held state such as keyDown, and the current and last codes, are left alone because they
    // outlive a step.
    std::memset(IO.Frame.keyPressed, 0, sizeof IO.Frame.keyPressed);
    std::memset(IO.Frame.keyReleased, 0, sizeof IO.Frame.keyReleased);
    for (MouseDeviceState& mouse : IO.Frame.mouse) {
        std::memset(mouse.pressed, 0, sizeof mouse.pressed);
        std::memset(mouse.released, 0, sizeof mouse.released);
        mouse.wheelUp = 0;
        mouse.wheelDown = 0;
    }
}

void SetTouch(TouchPoint& point, int32_t x, int32_t y, uint32_t state) {
    point.x = x;
    point.y = y;
    point.mark = 0;
    point.state = state;
}

// With only the left button held, -1 gives 1, 0 gives 0, 1 gives 1 and 2 gives 0. On a device
// outside 0..9 each flag reads false, so button 0 answers 1 there.
double AnyNoneOrOne(int32_t button, int32_t device, bool (*flag)(int32_t, int32_t)) {
    if (button == -1 || button == 0) {
        bool any = false;
        for (int32_t b = 1; b <= kIOButtonCount; ++b) any = any || flag(b, device);
        return (button == -1 ? any : !any) ? 1.0 : 0.0;
    }
    return flag(button, device) ? 1.0 : 0.0;
}

}  // namespace

// ---- Life cycle ---------------------------------------------------------------------

void IO_ConnectWindow() {
    WindowInputHooks hooks;
    hooks.keyDown = &IO_OnKeyDown;
    hooks.keyUp = &IO_OnKeyUp;
    hooks.character = &IO_OnChar;
    hooks.mouseMove = &IO_OnMouseMove;
    hooks.mouseDown = &IO_OnMouseDown;
    hooks.mouseUp = &IO_OnMouseUp;
    hooks.wheelUp = &IO_OnWheelUp;
    hooks.wheelDown = &IO_OnWheelDown;
    hooks.rawX = &IO_DeviceRawX;
    hooks.rawY = &IO_DeviceRawY;
    Window_SetInputHooks(hooks);
}

void IO_Start() {
    for (TouchPoint& point : IO.Frame.touch) point = TouchPoint{};
    IO_Clear();
    IO_ResetKeyMap();
    // Events can still reach the pending copy between this call and the first step; the mark makes
    // the first latch discard them.
    g_keys.firstLatch = true;
    IO_OpenRecordFile();
    IO_CreateVirtualKeys();
}

void IO_End() {
    IO_ForgetRecordFile();
    IO_FreeVirtualKeys();
    PlatformJoystick_CloseAll();
    Gamepad_Shutdown();
    IO = IOState{};  // the mouse position and text too: a next game starts with none
    // The key map back to the identity, and no first latch: a run that ended before
    // its first step drops nothing of the next.
    g_keys = KeyState{};
}

void IO_LatchInput() {
    // Has to come before the copying below, which would otherwise publish the early input. The
    // mark is cleared at once, so the drop happens once per IO_Start.
    if (g_keys.firstLatch) {
        DropInputBeforeFirstLatch();
        g_keys.firstLatch = false;
    }
    // Asked of the platform now, while the client position below is the one the last mouse event
    // left, so the two need not agree.
    PlatformMouse_GetCursorScreenPosition(&IO.Frame.cursorScreenX, &IO.Frame.cursorScreenY);
    // The one system mouse feeds raw device 0, the plain mouse position and touch record 0. The
    // record therefore follows the pointer even with no button held; its state is not changed
    // here.
    IO.Frame.rawY[0] = IO.Pending.mouseY;
    IO.Frame.mouseY = IO.Pending.mouseY;
    IO.LiveTouch[0].y = IO.Pending.mouseY;
    IO.Frame.rawX[0] = IO.Pending.mouseX;
    IO.Frame.mouseX = IO.Pending.mouseX;
    IO.LiveTouch[0].x = IO.Pending.mouseX;

    // The codes, the text and the held keys are copied but stay in the pending copy, since later
    // events build on them.
    IO.Frame.lastKey = IO.Pending.lastKey;
    IO.Frame.currentKey = IO.Pending.currentKey;
    IO.Frame.lastChar = IO.Pending.lastChar;
    std::memcpy(IO.Frame.text, IO.Pending.text, sizeof IO.Frame.text);
    std::memcpy(IO.Frame.keyDown, IO.Pending.keyDown, sizeof IO.Frame.keyDown);
    IO.LiveTouch[0].mark = 0;
    // A key tapped between two latches has keyDown 0 by now, but both of its flags are still 1, so
    // the step does not miss the tap.
    SetFlags(IO.Frame.keyPressed, IO.Pending.keyPressed, kIOKeyCount);
    SetFlags(IO.Frame.keyReleased, IO.Pending.keyReleased, kIOKeyCount);

    MouseDeviceState& mouse = IO.Frame.mouse[0];
    mouse.currentButton = IO.Pending.currentButton;
    mouse.lastButton = IO.Pending.lastButton;
    std::memcpy(mouse.down, IO.Pending.buttonDown, sizeof mouse.down);
    // The wheel flags are assigned rather than merged, so a second latch within a step replaces
    // them.
    mouse.wheelUp = IO.Pending.wheelUp;
    mouse.wheelDown = IO.Pending.wheelDown;
    SetFlags(mouse.pressed, IO.Pending.buttonPressed, kIOButtonCount);
    SetFlags(mouse.released, IO.Pending.buttonReleased, kIOButtonCount);

    // Without these clears one press would be merged into the frame again at each latch and look
    // like a new press every step.
    std::memset(IO.Pending.keyPressed, 0, sizeof IO.Pending.keyPressed);
    std::memset(IO.Pending.keyReleased, 0, sizeof IO.Pending.keyReleased);
    IO.Pending.wheelUp = 0;
    IO.Pending.wheelDown = 0;
    std::memset(IO.Pending.buttonPressed, 0, sizeof IO.Pending.buttonPressed);
    std::memset(IO.Pending.buttonReleased, 0, sizeof IO.Pending.buttonReleased);
}

void IO_Update() {
    // Must precede the latch, which only adds pressed and released flags; those of the previous
    // step would otherwise stay set.
    ClearStepFlags();
    if (IO_PlaybackActive()) {
        IO_PlaybackFrame();
    } else {
        IO_LatchInput();
        // Follows the latch because that copies keyDown whole and would wipe key states put into
        // the frame before it.
        IO_UpdateVirtualKeys();
        Gamepad_Poll();
    }
    if (IO_RecordActive()) IO_RecordFrame();
}

void IO_Clear() {
    // One zero unit empties the text, as readers stop at the first 0; older units may remain
    // behind it.
    IO.Frame.text[0] = 0;
    std::memcpy(IO.Pending.text, IO.Frame.text, sizeof IO.Pending.text);
    IO.Pending.textLength = 0;
    IO_ClearKeys();
    MouseDeviceState& mouse = IO.Frame.mouse[0];
    mouse.lastButton = 0;
    mouse.currentButton = 0;
    mouse.wheelUp = 0;
    mouse.wheelDown = 0;
    std::memset(mouse.down, 0, sizeof mouse.down);
    std::memset(mouse.pressed, 0, sizeof mouse.pressed);
    std::memset(mouse.released, 0, sizeof mouse.released);
    IO.Pending.lastButton = 0;
    IO.Pending.currentButton = 0;
    IO.Pending.wheelUp = 0;
    IO.Pending.wheelDown = 0;
    std::memset(IO.Pending.buttonDown, 0, sizeof IO.Pending.buttonDown);
    std::memset(IO.Pending.buttonPressed, 0, sizeof IO.Pending.buttonPressed);
    std::memset(IO.Pending.buttonReleased, 0, sizeof IO.Pending.buttonReleased);
}

// ---- Handlers -----------------------------------------------------------------------

void IO_OnKeyDown(int32_t code, bool repeat) {
    // The map is applied as the event arrives, so all state is kept under the mapped code: after
    // IO_SetKeyMap(65, 37), pressing 65 sets keyDown[37], and queries for 65 see nothing.
    const int32_t k = IO_GetKeyMap(code);
    if (!ValidKey(k)) return;
    // Remembers one step back: with 65 held, pressing 66 leaves previousKey 65, and releasing 66
    // makes 65 current again.
    IO.Pending.previousKey = IO.Pending.currentKey;
    IO.Pending.lastKey = k;
    IO.Pending.currentKey = k;
    // Both tests are needed. keyDown stops a second down event that is not marked as a repeat;
    // repeat stops a held key from counting as newly pressed after IO_ClearKey has zeroed its
    // keyDown.
    if (IO.Pending.keyDown[k] != 1 && !repeat) IO.Pending.keyPressed[k] = 1;
    IO.Pending.keyDown[k] = 1;
}

void IO_OnKeyUp(int32_t code) {
    const int32_t k = IO_GetKeyMap(code);
    if (!ValidKey(k)) return;
    // Releasing the current key hands it back to the key that was current before,
    // while that one is still held.
    if (k == IO.Pending.currentKey) {
        const int32_t previous = IO.Pending.previousKey;
        const bool previousHeld = ValidKey(previous) && IO.Pending.keyDown[previous] == 1;
        // An auto-repeat stores the current key over itself in previousKey, and keyDown[k] is
        // still 1 here, so without the previous != k test the released key would remain current.
        IO.Pending.currentKey = previousHeld && previous != k ? previous : 0;
    }
    IO.Pending.keyDown[k] = 0;
    IO.Pending.keyReleased[k] = 1;
}

void IO_OnChar(uint16_t unit) {
    IO.Pending.lastChar = unit;
    uint16_t* text = IO.Pending.text;
    int32_t& length = IO.Pending.textLength;
    // Recounts a length outside 0..1024 before it is used as an index.
    if (length < 0 || length >= IO_TEXT_UNITS) length = TextLength(text);
    // At 1023 units, text[1022] moves to the front and the new character becomes the second unit.
    // Typing thus never writes beyond text[1023], the terminator of a 1023-unit text.
    if (length >= IO_TEXT_RESTART_LENGTH) {
        // A full text starts again from its last character.
        const uint16_t last = text[length - 1];
        std::memset(text, 0, sizeof IO.Pending.text);
        text[0] = last;
        length = 1;
    }
    // A backspace on an empty text skips this branch and is dropped by the control-character test
    // below, though lastChar already holds 8.
    if (unit == kBackspace && text[0] != 0) {
        if (length > 0) --length;
        text[length] = 0;
        return;
    }
    if (unit < kFirstPrintable) return;
    text[length++] = unit;
    text[length] = 0;
}

void IO_OnMouseMove(int32_t x, int32_t y) {
    IO.Pending.mouseX = x;
    IO.Pending.mouseY = y;
}

void IO_OnMouseDown(int32_t button, int32_t x, int32_t y) {
    // The position is taken even when the button is not one of 1..3.
    IO_OnMouseMove(x, y);
    if (!ValidButton(button)) return;
    IO.Pending.lastButton = button;
    IO.Pending.currentButton = button;
    if (IO.Pending.buttonDown[button - 1] == 0) IO.Pending.buttonPressed[button - 1] = 1;
    IO.Pending.buttonDown[button - 1] = 1;
    if (button == 1) SetTouch(IO.LiveTouch[0], x, y, IO_TOUCH_DOWN);
}

void IO_OnMouseUp(int32_t button, int32_t x, int32_t y) {
    IO_OnMouseMove(x, y);
    if (!ValidButton(button)) return;
    // No other held button takes over, as happens with keys; lastButton keeps its value.
    IO.Pending.currentButton = 0;
    IO.Pending.buttonDown[button - 1] = 0;
    // Unlike a key, a button pressed and released between two latches reaches the frame with only
    // its released flag.
    IO.Pending.buttonPressed[button - 1] = 0;
    IO.Pending.buttonReleased[button - 1] = 1;
    if (button == 1) SetTouch(IO.LiveTouch[0], x, y, 0);
}

void IO_OnWheelUp(bool* handled) {
    // A flag and not a count: several notches between two latches read as one.
    IO.Pending.wheelUp = 1;
    if (handled != nullptr) *handled = true;
}

void IO_OnWheelDown(bool* handled) {
    IO.Pending.wheelDown = 1;
    if (handled != nullptr) *handled = true;
}

// ---- Keys ---------------------------------------------------------------------------

bool IO_KeyDown(int32_t code) { return ValidKey(code) && IO.Frame.keyDown[code] != 0; }
bool IO_KeyPressed(int32_t code) { return ValidKey(code) && IO.Frame.keyPressed[code] != 0; }
bool IO_KeyReleased(int32_t code) { return ValidKey(code) && IO.Frame.keyReleased[code] != 0; }

void IO_ClearKey(int32_t code) {
    if (!ValidKey(code)) return;
    // The pending copy is cleared as well, or the next latch would bring the held key back. A
    // later auto-repeat event marks it down again, but not pressed.
    IO.Frame.keyDown[code] = IO.Frame.keyPressed[code] = IO.Frame.keyReleased[code] = 0;
    IO.Pending.keyDown[code] = IO.Pending.keyPressed[code] = IO.Pending.keyReleased[code] = 0;
}

void IO_ClearKeys() {
    IO.Frame.lastKey = IO.Frame.currentKey = 0;
    IO.Frame.lastChar = 0;
    IO.Pending.lastKey = IO.Pending.currentKey = 0;
    IO.Pending.lastChar = 0;
    std::memset(IO.Frame.keyDown, 0, sizeof IO.Frame.keyDown);
    std::memset(IO.Frame.keyPressed, 0, sizeof IO.Frame.keyPressed);
    std::memset(IO.Frame.keyReleased, 0, sizeof IO.Frame.keyReleased);
    std::memset(IO.Pending.keyDown, 0, sizeof IO.Pending.keyDown);
    std::memset(IO.Pending.keyPressed, 0, sizeof IO.Pending.keyPressed);
    std::memset(IO.Pending.keyReleased, 0, sizeof IO.Pending.keyReleased);
}

int32_t IO_GetCurrentKey() { return IO.Frame.currentKey; }
int32_t IO_GetLastKey() { return IO.Frame.lastKey; }

void IO_SetCurrentKey(int32_t key) {
    if (ValidKey(key)) IO.Frame.currentKey = key;
}

void IO_SetLastKey(int32_t key) {
    IO.Frame.lastKey = key;
    IO.Pending.lastKey = key;
    // From the next latch on there is no current key until another key event sets one; the frame's
    // current key stays for the rest of this step.
    IO.Pending.currentKey = 0;
}

uint16_t IO_GetLastChar() { return IO.Frame.lastChar; }

void IO_SetLastChar(uint16_t unit) {
    IO.Frame.lastChar = unit;
    IO.Pending.lastChar = unit;
}

const char* IO_GetKeyboardString() {
    char* cursor = g_keys.keyboardStringUtf8;
    for (int32_t i = 0; i < IO_TEXT_UNITS && IO.Frame.text[i] != 0; ++i) UTF8_Encode(&cursor, IO.Frame.text[i]);
    *cursor = '\0';
    return g_keys.keyboardStringUtf8;
}

void IO_SetKeyboardString(const char* text) {
    // Zeroing the whole array supplies the terminator for any length, as the loop stops at 1024
    // units and leaves text[1024] untouched.
    std::memset(IO.Frame.text, 0, sizeof IO.Frame.text);
    int32_t n = 0;
    if (text != nullptr) {
        const char* cursor = text;
        while (n < IO_TEXT_UNITS - 1 && *cursor != '\0') {
            IO.Frame.text[n++] = static_cast<uint16_t>(UTF8_Decode(&cursor));
        }
    }
    std::memcpy(IO.Pending.text, IO.Frame.text, sizeof IO.Frame.text);
    // Typing goes on from here. A text set to 1023 units or more restarts from its last character
    // at the next character event.
    IO.Pending.textLength = n;
}

int32_t IO_GetKeyMap(int32_t code) {
    if (!ValidKey(code)) return code;
    EnsureKeyMap();
    return g_keys.keyMap[code];
}

void IO_SetKeyMap(int32_t code, int32_t newCode) {
    if (!ValidKey(code)) return;
    // The identity must exist before the entry is written; filled in later, it would overwrite the
    // change.
    EnsureKeyMap();
    // newCode is stored without a range test, as the handlers test the mapped code: with -1 they
    // return before touching any key state.
    g_keys.keyMap[code] = newCode;
}

void IO_ResetKeyMap() {
    g_keys.keyMapReady = false;
    EnsureKeyMap();
}

bool Keyboard_Check(int32_t key) {
    if (key == 0 || key == 1) {
        bool any = false;
        for (int32_t k = 0; k < kIOKeyCount && !any; ++k) any = IO.Frame.keyDown[k] != 0;
        // With key 65 held, 1 gives true and 0 gives false.
        return key == 1 ? any : !any;
    }
    return key >= 2 && IO_KeyDown(key);
}

// ---- Mouse --------------------------------------------------------------------------

int32_t IO_GetCurrentButton(int32_t device) { return ValidDevice(device) ? IO.Frame.mouse[device].currentButton : 0; }
int32_t IO_GetLastButton(int32_t device) { return ValidDevice(device) ? IO.Frame.mouse[device].lastButton : 0; }

void IO_SetCurrentButton(int32_t button, int32_t device) {
    // For device 0 the next latch replaces this with the pending button; the latch does not touch
    // the other devices.
    if (ValidDevice(device) && ValidButton(button)) IO.Frame.mouse[device].currentButton = button;
}

void IO_SetLastButton(int32_t button, int32_t device) {
    if (ValidDevice(device) && ValidButton(button)) IO.Frame.mouse[device].lastButton = button;
}

bool IO_ButtonDown(int32_t button, int32_t device) {
    return ValidDevice(device) && ValidButton(button) && IO.Frame.mouse[device].down[button - 1] != 0;
}
bool IO_ButtonPressed(int32_t button, int32_t device) {
    return ValidDevice(device) && ValidButton(button) && IO.Frame.mouse[device].pressed[button - 1] != 0;
}
bool IO_ButtonReleased(int32_t button, int32_t device) {
    return ValidDevice(device) && ValidButton(button) && IO.Frame.mouse[device].released[button - 1] != 0;
}
bool IO_WheelUp(int32_t device) { return ValidDevice(device) && IO.Frame.mouse[device].wheelUp != 0; }
bool IO_WheelDown(int32_t device) { return ValidDevice(device) && IO.Frame.mouse[device].wheelDown != 0; }

void IO_ClearButton(int32_t button, int32_t device) {
    if (!ValidDevice(device) || !ValidButton(button)) return;
    MouseDeviceState& mouse = IO.Frame.mouse[device];
    mouse.down[button - 1] = mouse.pressed[button - 1] = mouse.released[button - 1] = 0;
    // The pending copy holds the buttons of device 0 alone, so for another device the frame is all
    // there is to clear.
    if (device != 0) return;
    IO.Pending.buttonDown[button - 1] = IO.Pending.buttonPressed[button - 1] = IO.Pending.buttonReleased[button - 1] =
        0;
}

double IO_DeviceMouseCheck(int32_t button, int32_t device) { return AnyNoneOrOne(button, device, IO_ButtonDown); }
double IO_DeviceMousePressed(int32_t button, int32_t device) { return AnyNoneOrOne(button, device, IO_ButtonPressed); }
double IO_DeviceMouseReleased(int32_t button, int32_t device) {
    return AnyNoneOrOne(button, device, IO_ButtonReleased);
}

int32_t IO_MouseX() { return IO.Frame.mouseX; }
int32_t IO_MouseY() { return IO.Frame.mouseY; }
// Also installed as the window's rawX hook by IO_ConnectWindow, so its signature must keep
// matching the hook's type.
int32_t IO_DeviceRawX(int32_t device) { return ValidDevice(device) ? IO.Frame.rawX[device] : 0; }
int32_t IO_DeviceRawY(int32_t device) { return ValidDevice(device) ? IO.Frame.rawY[device] : 0; }
