// Keyboard and mouse state as the window events leave it, taken over once per step:
// the window's handlers record into the pending state as events arrive, and
// IO_Update makes that the step's state and starts a new pending step. Recording,
// playback, virtual keys and gamepads come with the input subsystem; until then no
// virtual key exists and no gamepad is connected.
#include "input/io.h"

#include <cstring>

uint8_t IO_LiveInputBlock[kIOInputBlockSize];
uint8_t IO_FrameInputBlock[kIOInputBlockSize];

KeyStates IO_Keys;
MouseStates IO_Mouse;

namespace {

KeyStates g_pendingKeys;
MouseStates g_pendingMouse;

inline bool ValidKey(int32_t code) { return code >= 0 && code < kIOKeyCount; }
inline bool ValidButton(int32_t button) { return button >= 1 && button <= kIOButtonCount; }

}  // namespace

void IO_Clear() {
    IO_Keys = KeyStates{};
    IO_Mouse = MouseStates{};
    g_pendingKeys = KeyStates{};
    g_pendingMouse = MouseStates{};
}

void IO_Start() {
    std::memset(IO_FrameInputBlock, 0, sizeof IO_FrameInputBlock);
    IO_Clear();
}

void IO_Update() {
    IO_Keys = g_pendingKeys;
    IO_Mouse = g_pendingMouse;
    std::memset(g_pendingKeys.pressed, 0, sizeof g_pendingKeys.pressed);
    std::memset(g_pendingKeys.released, 0, sizeof g_pendingKeys.released);
    std::memset(g_pendingMouse.pressed, 0, sizeof g_pendingMouse.pressed);
    std::memset(g_pendingMouse.released, 0, sizeof g_pendingMouse.released);
    g_pendingMouse.wheelUp = false;
    g_pendingMouse.wheelDown = false;
}

void IO_End() {}

void IO_DrawVirtualKeys() {}
void IO_ResetVirtualKeys() {}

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
    if (!repeat && g_pendingKeys.down[code] == 0) g_pendingKeys.pressed[code] = 1;
    g_pendingKeys.down[code] = 1;
}

void IO_OnKeyUp(int32_t code) {
    if (!ValidKey(code)) return;
    g_pendingKeys.down[code] = 0;
    g_pendingKeys.released[code] = 1;
}

void IO_OnChar(uint16_t) {}

void IO_OnMouseMove(int32_t x, int32_t y) {
    g_pendingMouse.x = x;
    g_pendingMouse.y = y;
}

void IO_OnMouseDown(int32_t button, int32_t x, int32_t y) {
    IO_OnMouseMove(x, y);
    if (!ValidButton(button)) return;
    if (g_pendingMouse.down[button - 1] == 0) g_pendingMouse.pressed[button - 1] = 1;
    g_pendingMouse.down[button - 1] = 1;
}

void IO_OnMouseUp(int32_t button, int32_t x, int32_t y) {
    IO_OnMouseMove(x, y);
    if (!ValidButton(button)) return;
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
