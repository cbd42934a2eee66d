// Keyboard and mouse state as the window events leave it, taken over once per step:
// the window's handlers record into the pending state as events arrive, and
// IO_Update makes that the step's state and starts a new pending step. Recording,
// playback, virtual keys and gamepads come with the input subsystem; until then no
// virtual key exists and no gamepad is connected.
#include "input/io.h"

#include <cstring>

#include "core/value/value_string.h"

uint8_t IO_LiveInputBlock[kIOInputBlockSize];
uint8_t IO_FrameInputBlock[kIOInputBlockSize];

KeyStates IO_Keys;
MouseStates IO_Mouse;

namespace {

KeyStates g_pendingKeys;
MouseStates g_pendingMouse;

// The keys, character, typed text and buttons of one copy (the step's or the
// pending one). The text is UTF-16 units up to the first 0 unit.
constexpr int32_t kTextUnits = 1025;
constexpr int32_t kTextRestartLength = 1023;
struct TypedInput {
    int32_t currentKey = 0;
    int32_t lastKey = 0;
    uint16_t lastChar = 0;
    uint16_t text[kTextUnits] = {};
    int32_t currentButton = 0;
    int32_t lastButton = 0;
};
TypedInput g_frameTyped;
TypedInput g_pendingTyped;
int32_t g_pendingPreviousKey = 0;  // the key that was current when the current one went down
int32_t g_pendingTextLength = 0;
char g_keyboardStringUtf8[kTextUnits * 3 + 1];

inline bool ValidKey(int32_t code) { return code >= 0 && code < kIOKeyCount; }
inline bool ValidButton(int32_t button) { return button >= 1 && button <= kIOButtonCount; }

}  // namespace

void IO_Clear() {
    IO_Keys = KeyStates{};
    IO_Mouse = MouseStates{};
    g_pendingKeys = KeyStates{};
    g_pendingMouse = MouseStates{};
    const int32_t previousKey = g_pendingPreviousKey;
    g_frameTyped = TypedInput{};
    g_pendingTyped = TypedInput{};
    g_pendingPreviousKey = previousKey;
    g_pendingTextLength = 0;
}

void IO_Start() {
    std::memset(IO_FrameInputBlock, 0, sizeof IO_FrameInputBlock);
    IO_Clear();
}

void IO_Update() {
    IO_Keys = g_pendingKeys;
    IO_Mouse = g_pendingMouse;
    g_frameTyped = g_pendingTyped;
    std::memset(g_pendingKeys.pressed, 0, sizeof g_pendingKeys.pressed);
    std::memset(g_pendingKeys.released, 0, sizeof g_pendingKeys.released);
    std::memset(g_pendingMouse.pressed, 0, sizeof g_pendingMouse.pressed);
    std::memset(g_pendingMouse.released, 0, sizeof g_pendingMouse.released);
    g_pendingMouse.wheelUp = false;
    g_pendingMouse.wheelDown = false;
}

void IO_End() {}

void IO_DrawVirtualKeys() {}

void Gamepad_PostConnectedEvents() {}

// No joystick device layer yet: no device answers.
bool IO_JoystickPresent(int32_t) { return false; }
bool IO_JoystickRead(int32_t, JoystickPosition*) { return false; }

bool IO_KeyDown(int32_t code) { return ValidKey(code) && IO_Keys.down[code] != 0; }
bool IO_KeyPressed(int32_t code) { return ValidKey(code) && IO_Keys.pressed[code] != 0; }
bool IO_KeyReleased(int32_t code) { return ValidKey(code) && IO_Keys.released[code] != 0; }

bool IO_ButtonDown(int32_t button, int32_t device) {
    return device == 0 && ValidButton(button) && IO_Mouse.down[button - 1] != 0;
}
bool IO_ButtonPressed(int32_t button, int32_t device) {
    return device == 0 && ValidButton(button) && IO_Mouse.pressed[button - 1] != 0;
}
bool IO_ButtonReleased(int32_t button, int32_t device) {
    return device == 0 && ValidButton(button) && IO_Mouse.released[button - 1] != 0;
}
bool IO_WheelUp(int32_t device) { return device == 0 && IO_Mouse.wheelUp; }
bool IO_WheelDown(int32_t device) { return device == 0 && IO_Mouse.wheelDown; }

void IO_OnKeyDown(int32_t code, bool repeat) {
    if (!ValidKey(code)) return;
    g_pendingPreviousKey = g_pendingTyped.currentKey;
    g_pendingTyped.lastKey = code;
    g_pendingTyped.currentKey = code;
    if (!repeat && g_pendingKeys.down[code] == 0) g_pendingKeys.pressed[code] = 1;
    g_pendingKeys.down[code] = 1;
}

void IO_OnKeyUp(int32_t code) {
    if (!ValidKey(code)) return;
    // Releasing the current key hands it back to the key that was current before,
    // while that one is still held.
    if (code == g_pendingTyped.currentKey) {
        const int32_t previous = g_pendingPreviousKey;
        const bool previousHeld = ValidKey(previous) && g_pendingKeys.down[previous] == 1;
        g_pendingTyped.currentKey = previousHeld && previous != code ? previous : 0;
    }
    g_pendingKeys.down[code] = 0;
    g_pendingKeys.released[code] = 1;
}

void IO_OnChar(uint16_t unit) {
    g_pendingTyped.lastChar = unit;
    uint16_t* text = g_pendingTyped.text;
    if (g_pendingTextLength >= kTextRestartLength) {
        // A full text starts again from its last character.
        const uint16_t last = text[g_pendingTextLength - 1];
        std::memset(text, 0, sizeof g_pendingTyped.text);
        text[0] = last;
        g_pendingTextLength = 1;
    }
    if (unit == 8) {
        if (text[0] != 0 && g_pendingTextLength > 0) {
            --g_pendingTextLength;
            text[g_pendingTextLength] = 0;
        }
        return;
    }
    if (unit < 32) return;
    text[g_pendingTextLength++] = unit;
    text[g_pendingTextLength] = 0;
}

void IO_OnMouseMove(int32_t x, int32_t y) {
    g_pendingMouse.x = x;
    g_pendingMouse.y = y;
}

void IO_OnMouseDown(int32_t button, int32_t x, int32_t y) {
    IO_OnMouseMove(x, y);
    if (!ValidButton(button)) return;
    g_pendingTyped.lastButton = button;
    g_pendingTyped.currentButton = button;
    if (g_pendingMouse.down[button - 1] == 0) g_pendingMouse.pressed[button - 1] = 1;
    g_pendingMouse.down[button - 1] = 1;
}

void IO_OnMouseUp(int32_t button, int32_t x, int32_t y) {
    IO_OnMouseMove(x, y);
    if (!ValidButton(button)) return;
    g_pendingTyped.currentButton = 0;
    g_pendingMouse.down[button - 1] = 0;
    g_pendingMouse.released[button - 1] = 1;
}

void IO_OnWheelUp(bool* handled) {
    g_pendingMouse.wheelUp = true;
    if (handled != nullptr) *handled = true;
}

void IO_OnWheelDown(bool* handled) {
    g_pendingMouse.wheelDown = true;
    if (handled != nullptr) *handled = true;
}

int32_t IO_GetCurrentKey() { return g_frameTyped.currentKey; }
int32_t IO_GetLastKey() { return g_frameTyped.lastKey; }

void IO_SetCurrentKey(int32_t key) {
    if (ValidKey(key)) g_frameTyped.currentKey = key;
}

void IO_SetLastKey(int32_t key) {
    g_frameTyped.lastKey = key;
    g_pendingTyped.lastKey = key;
    g_pendingTyped.currentKey = 0;
}

uint16_t IO_GetLastChar() { return g_frameTyped.lastChar; }

void IO_SetLastChar(uint16_t unit) {
    g_frameTyped.lastChar = unit;
    g_pendingTyped.lastChar = unit;
}

const char* IO_GetKeyboardString() {
    char* cursor = g_keyboardStringUtf8;
    for (int32_t i = 0; i < kTextUnits && g_frameTyped.text[i] != 0; ++i) UTF8_Encode(&cursor, g_frameTyped.text[i]);
    *cursor = '\0';
    return g_keyboardStringUtf8;
}

void IO_SetKeyboardString(const char* text) {
    std::memset(g_frameTyped.text, 0, sizeof g_frameTyped.text);
    int32_t n = 0;
    if (text != nullptr) {
        const char* cursor = text;
        while (n < kTextUnits - 1 && *cursor != '\0') {
            g_frameTyped.text[n++] = static_cast<uint16_t>(UTF8_Decode(&cursor));
        }
    }
    std::memcpy(g_pendingTyped.text, g_frameTyped.text, sizeof g_frameTyped.text);
    g_pendingTextLength = n;
}

int32_t IO_GetCurrentButton(int32_t device) { return device == 0 ? g_frameTyped.currentButton : 0; }
int32_t IO_GetLastButton(int32_t device) { return device == 0 ? g_frameTyped.lastButton : 0; }

void IO_SetCurrentButton(int32_t button, int32_t device) {
    if (device == 0 && ValidButton(button)) g_frameTyped.currentButton = button;
}

void IO_SetLastButton(int32_t button, int32_t device) {
    if (device == 0 && ValidButton(button)) g_frameTyped.lastButton = button;
}
