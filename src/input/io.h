// The input state of a step. The window procedure's handlers write the pending
// copy (`IO.Pending`) whenever events are pumped; once a step `IO_Update` latches it
// into the frame copy (`IO.Frame`), which is all the game ever reads, so one step
// sees one picture and "pressed" and "released" mean: since the previous step.
// Playback of a recording replaces the latch; recording writes the frame of each
// step that ran (input/io_record.h). Main thread only.
//
// Keys are virtual-key codes 0..255 (Shift, Control and Alt arrive as their generic
// code 16, 17, 18 and then their sided one 160..165); mouse buttons are 1 left,
// 2 right, 3 middle (index button - 1); mouse devices 0..9, of which the window
// feeds device 0 only; characters are UTF-16 units.
#pragma once

#include <cstdint>

constexpr int32_t kIOKeyCount = 256;
constexpr int32_t kIOButtonCount = 3;
constexpr int32_t IO_MOUSE_DEVICE_COUNT = 10;
// Typed text: UTF-16 units up to the first 0 unit; a full text (1023 units) starts
// again from its last character.
constexpr int32_t IO_TEXT_UNITS = 1025;
constexpr int32_t IO_TEXT_RESTART_LENGTH = 1023;
constexpr int32_t IO_TOUCH_POINT_COUNT = 128;

// A touch point. Only record 0 is written here, by the left mouse button: its state
// is IO_TOUCH_DOWN while the button is held, 0 after.
constexpr uint32_t IO_TOUCH_DOWN = 0x80000003u;
struct TouchPoint {
    uint32_t state = 0;
    int32_t x = 0;  // window client pixels
    int32_t y = 0;
    int32_t unused = 0;
    int32_t mark = 0;  // set to 0 by the button handlers and the latch
};

// One mouse device of the frame copy.
struct MouseDeviceState {
    int32_t lastButton = 0;
    int32_t currentButton = 0;  // 0 when none
    uint8_t down[kIOButtonCount] = {};
    uint8_t released[kIOButtonCount] = {};
    uint8_t pressed[kIOButtonCount] = {};
    uint8_t wheelUp = 0;
    uint8_t wheelDown = 0;
};

// The frame copy: what the game reads during a step.
struct InputFrameState {
    uint8_t keyDown[kIOKeyCount] = {};
    uint8_t keyReleased[kIOKeyCount] = {};
    uint8_t keyPressed[kIOKeyCount] = {};  // auto-repeat never sets it
    int32_t currentKey = 0;                // keyboard_key
    int32_t lastKey = 0;                   // keyboard_lastkey
    uint16_t lastChar = 0;                 // keyboard_lastchar
    uint16_t text[IO_TEXT_UNITS] = {};     // keyboard_string
    MouseDeviceState mouse[IO_MOUSE_DEVICE_COUNT];
    int32_t rawX[IO_MOUSE_DEVICE_COUNT] = {};  // per device, window client pixels
    int32_t rawY[IO_MOUSE_DEVICE_COUNT] = {};
    int32_t mouseX = 0;  // the system mouse in the window's client area
    int32_t mouseY = 0;
    int32_t cursorScreenX = 0;  // the system cursor on the desktop, at the latch
    int32_t cursorScreenY = 0;
    TouchPoint touch[IO_TOUCH_POINT_COUNT];
};

// The pending copy: what the window's events leave between two latches.
struct PendingInput {
    uint8_t keyDown[kIOKeyCount] = {};
    uint8_t keyPressed[kIOKeyCount] = {};
    uint8_t keyReleased[kIOKeyCount] = {};
    int32_t currentKey = 0;
    int32_t lastKey = 0;
    int32_t previousKey = 0;  // the key that was current when the current one went down
    uint16_t lastChar = 0;
    uint16_t text[IO_TEXT_UNITS] = {};
    int32_t textLength = 0;  // units before the terminator, as the character handler counts
    int32_t lastButton = 0;  // device 0
    int32_t currentButton = 0;
    uint8_t buttonDown[kIOButtonCount] = {};
    uint8_t buttonPressed[kIOButtonCount] = {};
    uint8_t buttonReleased[kIOButtonCount] = {};
    uint8_t wheelUp = 0;
    uint8_t wheelDown = 0;
    int32_t mouseX = 0;
    int32_t mouseY = 0;
};

// The input of the run: the two copies and the live touch block. One instance,
// `IO`; IO_End puts it back to where a process starts.
struct IOState {
    InputFrameState Frame;
    PendingInput Pending;
    // The live touch block the button handlers write; the main loop copies it over
    // the frame's (IO.Frame.touch) before every frame. Start-up clears it.
    TouchPoint LiveTouch[IO_TOUCH_POINT_COUNT];
};
extern IOState IO;

// ---- Life cycle and the step -------------------------------------------------------

// Start-up ("IO Init"): clears both copies and the frame's touch points, makes the
// key map the identity, opens the recording or playback file when one was asked
// for (IO_SetRecordFile), creates the virtual-key table; the first latch after it
// drops whatever arrived before it.
void IO_Start();
// Installs the window procedure's input hooks (render/window/graphics_window.h):
// keys, characters, mouse and wheel arrive through the IO_On* calls below, and
// the window reads the raw mouse positions back. The wiring runs it at start-up.
void IO_ConnectWindow();
// Once per step, the step's input stage: clears the frame's per-step flags, then
// plays back one recorded frame, or latches the pending copy and applies the
// virtual keys and polls the gamepads; when recording, takes the frame the step
// will see as its record, which the frame loop commits once the step has run
// (IO_CommitRecord, input/io_record.h).
void IO_Update();
// The pending copy becomes the frame copy (pressed and released flags are added to
// the frame's, then cleared in the pending copy).
void IO_LatchInput();
// Empty text in both copies, IO_ClearKeys, and device 0's buttons and wheel in both
// copies. The mouse position and devices 1..9 are left as they are.
void IO_Clear();
// Shut-down: the first latch drops nothing any more (a run that ended before its
// first step leaves no drop to a later one), closes the recording or playback file
// and forgets which was asked for, frees the virtual-key table, closes the joysticks
// and the gamepads (Gamepad_Shutdown), and puts `IO` back to where a process starts.
void IO_End();

// ---- Handlers the window procedure calls --------------------------------------------

void IO_OnKeyDown(int32_t code, bool repeat);
void IO_OnKeyUp(int32_t code);
// Every character event, control characters (backspace 8 among them) included.
void IO_OnChar(uint16_t unit);
void IO_OnMouseMove(int32_t x, int32_t y);
void IO_OnMouseDown(int32_t button, int32_t x, int32_t y);
void IO_OnMouseUp(int32_t button, int32_t x, int32_t y);
// Set the pending wheel flag; *handled tells the window the event was taken.
void IO_OnWheelUp(bool* handled);
void IO_OnWheelDown(bool* handled);

// ---- Accessors ----------------------------------------------------------------------

// The frame's flags; false for codes outside 0..255.
bool IO_KeyDown(int32_t code);
bool IO_KeyPressed(int32_t code);
bool IO_KeyReleased(int32_t code);
// Down, pressed and released of one key in both copies (0..255 only).
void IO_ClearKey(int32_t code);
// Every key flag, the current and last key and the last character in both copies
// (the pending previous key stays).
void IO_ClearKeys();

int32_t IO_GetCurrentKey();
int32_t IO_GetLastKey();
// For 0..255 only; lasts until the next latch takes the pending current key.
void IO_SetCurrentKey(int32_t key);
// Frame and pending last key; the pending current key becomes 0.
void IO_SetLastKey(int32_t key);
uint16_t IO_GetLastChar();
void IO_SetLastChar(uint16_t unit);
// The frame's typed text as UTF-8, in a buffer of the input module that the next
// call overwrites.
const char* IO_GetKeyboardString();
// At most the first 1024 characters of the text (null: empty) become the frame's
// text and the pending one; the pending last character is left alone.
void IO_SetKeyboardString(const char* text);

// Devices 0..9 (others answer 0 and are ignored).
int32_t IO_GetCurrentButton(int32_t device);
int32_t IO_GetLastButton(int32_t device);
// Frame value only, for buttons 1..3 (anything else, 0 included, is ignored).
void IO_SetCurrentButton(int32_t button, int32_t device);
void IO_SetLastButton(int32_t button, int32_t device);
// Buttons 1..3 of devices 0..9; false outside.
bool IO_ButtonDown(int32_t button, int32_t device);
bool IO_ButtonPressed(int32_t button, int32_t device);
bool IO_ButtonReleased(int32_t button, int32_t device);
bool IO_WheelUp(int32_t device);
bool IO_WheelDown(int32_t device);
// Down, pressed and released of one button of the frame copy, for device 0 also of
// the pending copy.
void IO_ClearButton(int32_t button, int32_t device);
// Button -1 (any): 1 when any of 1..3 has the flag; 0 (none): 1 when none has it;
// 1..3: the button's flag; anything else 0.
double IO_DeviceMouseCheck(int32_t button, int32_t device);
double IO_DeviceMousePressed(int32_t button, int32_t device);
double IO_DeviceMouseReleased(int32_t button, int32_t device);
// The frame's mouse position in window client pixels, and a device's raw position
// (0 for devices outside 0..9).
int32_t IO_MouseX();
int32_t IO_MouseY();
int32_t IO_DeviceRawX(int32_t device);
int32_t IO_DeviceRawY(int32_t device);

// The key map: entry k is the code key k is taken as; a code outside 0..255 makes
// the key give no key input (its characters still arrive).
int32_t IO_GetKeyMap(int32_t code);  // the code itself outside 0..255
void IO_SetKeyMap(int32_t code, int32_t newCode);
void IO_ResetKeyMap();

// Key 0 (no key): true when no key 0..255 is down; 1 (any key): true when one is;
// 2..255 the key's down flag; anything else false. Compiled code calls it directly.
bool Keyboard_Check(int32_t key);

// ---- Gamepads (input/gamepad.h) -----------------------------------------------------

// Posts a "gamepad discovered" event for every connected pad (on a game restart).
void Gamepad_PostConnectedEvents();
