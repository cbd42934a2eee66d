// Gamepads: four slots, one per pad of the platform's game-controller layer
// (platform/joystick/gamepad.h), each a CGamepad holding 16 button values and 4 axis
// values of the current and the previous poll. The step's input stage polls the
// connected pads (Gamepad_Poll, from IO_Update); pads that come and go are found by a
// scan and announced to the game as asynchronous system events ("gamepad
// discovered", "gamepad lost"). Main thread only.
//
// Buttons 0..15 are the bits of the pad's button word (0 up, 1 down, 2 left, 3 right,
// 4 Start, 5 Back, 6 and 7 the stick presses, 8 and 9 the shoulders, 12..15 A, B, X,
// Y) as 0 or 1, except 10 and 11, the left and right trigger byte / 256. Axes 0..3
// are the left stick's x and y and the right stick's, thumb value / 32768, y up.
#pragma once

#include <cstdint>

constexpr int32_t GAMEPAD_SLOT_COUNT = 4;
constexpr int32_t GAMEPAD_BUTTON_COUNT = 16;
constexpr int32_t GAMEPAD_AXIS_COUNT = 4;
constexpr int32_t GAMEPAD_DESCRIPTION_SIZE = 512;
// The Other event subtype of the asynchronous system event.
constexpr int32_t GAMEPAD_SYSTEM_EVENT = 75;

// Flags an index may carry. In a button query 0x1000 reads an axis as a button (the
// index without its flags names the axis) and 0x2000 takes the axis's negative
// direction; in an axis query 0x1000 reads a button as an axis and 0x8000 inverts.
constexpr int32_t GAMEPAD_INDEX_OTHER_KIND = 0x1000;
constexpr int32_t GAMEPAD_INDEX_NEGATIVE = 0x2000;
constexpr int32_t GAMEPAD_INDEX_IGNORED = 0x4000;
constexpr int32_t GAMEPAD_INDEX_INVERT = 0x8000;

// The text every pad of the platform layer describes itself with.
constexpr const char* GAMEPAD_STANDARD_DESCRIPTION = "Xbox 360 Controller (XInput STANDARD GAMEPAD)";

class CGamepad {
public:
    CGamepad(int32_t buttonCount, int32_t axisCount);
    ~CGamepad();
    CGamepad(const CGamepad&) = delete;
    CGamepad& operator=(const CGamepad&) = delete;

    bool Connected() const { return connected_; }
    // A change posts the pad's event; a pad that is not connected has its values cleared.
    void SetConnected(bool connected);
    // Previous := current, then current := the new values.
    void SetValues(const float* buttons, const float* axes);
    void ClearValues();
    // Null: nothing; otherwise at most 511 characters of the text.
    void SetDescription(const char* text);
    const char* Description() const { return description_; }
    // Each clamped to 0..1.
    void SetVibration(float left, float right);
    float LeftVibration() const { return leftVibration_; }
    float RightVibration() const { return rightVibration_; }
    // Nothing to do on this platform.
    void SetColour(int32_t, int32_t) {}

    float threshold = 0.5f;  // a button value at or above it is down
    float deadZone = 0.0f;

    // 16 / 4 while connected, 0 while not.
    int32_t ButtonCount() const { return connected_ ? buttonCount_ : 0; }
    int32_t AxisCount() const { return connected_ ? axisCount_ : 0; }

    bool ButtonCheck(int32_t index) const;
    bool ButtonPressed(int32_t index) const;
    bool ButtonReleased(int32_t index) const;
    float ButtonValue(int32_t index) const;
    float AxisValue(int32_t index) const;

private:
    float AsButton(int32_t index, const float* axes) const;
    float Button(int32_t index, const float* buttons) const;

    bool connected_ = false;
    int32_t buttonCount_;
    int32_t axisCount_;
    float* previousButtons_;
    float* currentButtons_;
    float* currentAxes_;
    float* previousAxes_;
    float leftVibration_ = 0.0f;
    float rightVibration_ = 0.0f;
    char description_[GAMEPAD_DESCRIPTION_SIZE] = {};
};

// The slot table (its pads may be null only between a resize and Gamepad_Init).
int32_t Gamepad_SlotCount();
CGamepad* Gamepad_Get(int32_t slot);  // null outside the table
void Gamepad_SetSlotCount(int32_t count);

// Starts the platform's game controllers, makes the four pads and scans for pads.
// Called when the gamepad builtins are added; a second call starts afresh.
void Gamepad_Init();
// Destroys the pads (the slot count becomes 0) and closes the platform's pads;
// the rest goes back to where a process starts (polling on, nothing reported).
void Gamepad_Shutdown();
// Whether the platform's game controllers started (gamepad_is_supported).
bool Gamepad_IsAvailable();
// Logs "!!!!! xinput1_3.dll not found. Gamepad support disabled" once while no
// game-controller service is there.
void Gamepad_WarnMissing();

// Pads are scanned and polled only while the game asks for them (bit 2 of the game's
// feature word); on until the runner says otherwise.
void Gamepad_SetPollingEnabled(bool enabled);
bool Gamepad_PollingEnabled();

// Finds connected and lost pads (a lost pad's description becomes empty).
void Gamepad_ScanPads();
// Polls the connected pads; a pad that cannot be read is lost.
void Gamepad_UpdatePads();
// The step's poll: a scan when the platform saw pads come or go, then the pads' poll.
void Gamepad_Poll();

// The codes scripts use (gp_face1 32769 ...) as button and axis indexes; a value
// below 32768 passes unchanged, flags included, any other becomes 0.
int32_t Gamepad_MapButton(int32_t code);
int32_t Gamepad_MapAxis(int32_t code);
