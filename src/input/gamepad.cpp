// Gamepads over the platform's game controllers (gamepad.h).
#include "input/gamepad.h"

#include <cmath>
#include <cstring>
#include <iterator>

#include "core/console.h"
#include "core/memory_manager.h"
#include "data/ds/ds_map.h"
#include "input/io.h"
#include "platform/joystick/gamepad.h"
#include "services/async_requests.h"

namespace {

// The pads' slots, whether the step polls them (the game's options set it at every
// start), and whether the missing library was reported.
struct Gamepads {
    // Owning array of owning pointers. Entries may be null between growing the table and filling
    // it, as in Gamepad_Init.
    CGamepad** pads = nullptr;
    // Length of pads; Gamepad_SetSlotCount changes both together.
    int32_t slotCount = 0;
    // Gamepad_Shutdown puts this back to true, and so does a Gamepad_Init that finds slots in use,
    // so a value set earlier has to be set again.
    bool pollingEnabled = true;
    bool warned = false;
};
// constinit makes the compiler reject any initialiser that would need to run at startup, so the
// table is valid before other units' static initialisers use it.
constinit Gamepads g_gamepads;

// Allocates at least one float, so a count of 0 still requests a non-empty block. The values start
// at zero, which reads as nothing pressed.
float* NewValues(int32_t count) {
    return static_cast<float*>(MEM_ALLOC_CLEAR(sizeof(float) * static_cast<size_t>(count > 0 ? count : 1)));
}

// Finds a pad by its address, since a CGamepad does not store its slot. Returns -1 for a pad that
// is not in the table.
int32_t SlotOf(const CGamepad* pad) {
    for (int32_t i = 0; i < g_gamepads.slotCount; ++i) {
        if (g_gamepads.pads[i] == pad) return i;
    }
    return -1;
}

void PostPadEvent(int32_t slot, bool discovered) {
    const int32_t map = CreateDsMap({{"event_type", 0.0, discovered ? "gamepad discovered" : "gamepad lost"},
                                     {"pad_index", static_cast<double>(slot), nullptr}});
    Async_PostMapEvent(map, GAMEPAD_SYSTEM_EVENT);
}

// Polling needs both the game's setting and a started platform layer; scanning, updating and
// Gamepad_Poll all stop here otherwise.
bool PollGate() { return g_gamepads.pollingEnabled && PlatformGamepad_Started(); }

void DescribePad(int32_t slot) { g_gamepads.pads[slot]->SetDescription(GAMEPAD_STANDARD_DESCRIPTION); }

void UpdatePad(int32_t slot, const PlatformGamepadState& state) {
    CGamepad* pad = g_gamepads.pads[slot];
    float buttons[GAMEPAD_BUTTON_COUNT];
    // Bit b becomes entry b as 1.0 or 0.0: a mask of 5 sets entries 0 and 2.
    for (int32_t b = 0; b < GAMEPAD_BUTTON_COUNT; ++b) buttons[b] = (state.buttons >> b) & 1u ? 1.0f : 0.0f;
    // Entries 10 and 11 are overwritten with analogue trigger values after the bit loop, so the
    // order matters. A reading of 128 gives 0.5. Script codes 32775 and 32776 map to these two
    // entries.
    buttons[10] = static_cast<float>(state.leftTrigger) / 256.0f;
    buttons[11] = static_cast<float>(state.rightTrigger) / 256.0f;
    // Dividing by 32768 keeps signed 16-bit readings within -1 to just under 1: -32768 gives -1.0
    // and 16384 gives 0.5.
    const float axes[GAMEPAD_AXIS_COUNT] = {
        static_cast<float>(state.thumbLX) / 32768.0f, static_cast<float>(state.thumbLY) / 32768.0f,
        static_cast<float>(state.thumbRX) / 32768.0f, static_cast<float>(state.thumbRY) / 32768.0f};
    pad->SetValues(buttons, axes);
    // The strengths were clamped to 0..1 by SetVibration, so the product fits 16 bits. The
    // fraction is cut off: 0.5 gives 32767.
    PlatformGamepad_Rumble(slot, static_cast<uint16_t>(pad->LeftVibration() * 65535.0f),
                           static_cast<uint16_t>(pad->RightVibration() * 65535.0f));
}

// The description is emptied first; SetConnected(false) then posts the lost event and zeroes the
// values.
void Lose(int32_t slot) {
    g_gamepads.pads[slot]->SetDescription("");
    g_gamepads.pads[slot]->SetConnected(false);
}

}  // namespace

// ---- CGamepad -----------------------------------------------------------------------

CGamepad::CGamepad(int32_t buttonCount, int32_t axisCount)
    : buttonCount_(buttonCount),
      axisCount_(axisCount),
      previousButtons_(NewValues(buttonCount)),
      currentButtons_(NewValues(buttonCount)),
      currentAxes_(NewValues(axisCount)),
      previousAxes_(NewValues(axisCount)) {
    LogConsole->Output("GAMEPAD: %d axis values (last) at %p\n", axisCount_, static_cast<void*>(previousAxes_));
}

CGamepad::~CGamepad() {
    MEM_FREE(previousButtons_);
    MEM_FREE(currentButtons_);
    MEM_FREE(currentAxes_);
    MEM_FREE(previousAxes_);
}

// An event is posted on a change of state only, so repeating the same value is quiet. Passing
// false clears the values each time, even for a pad already disconnected.
void CGamepad::SetConnected(bool connected) {
    const bool old = connected_;
    connected_ = connected;
    if (old != connected) PostPadEvent(SlotOf(this), connected);
    if (!connected_) ClearValues();
}

// The current values move to the previous ones before being overwritten, and the pressed and
// released tests compare the two. A second call in the same step would therefore hide an edge. The
// inputs must hold at least buttonCount_ and axisCount_ floats.
void CGamepad::SetValues(const float* buttons, const float* axes) {
    const size_t buttonBytes = sizeof(float) * static_cast<size_t>(buttonCount_);
    const size_t axisBytes = sizeof(float) * static_cast<size_t>(axisCount_);
    std::memcpy(previousButtons_, currentButtons_, buttonBytes);
    std::memcpy(previousAxes_, currentAxes_, axisBytes);
    std::memcpy(currentButtons_, buttons, buttonBytes);
    std::memcpy(currentAxes_, axes, axisBytes);
}

// Both generations are zeroed, so a button held when the pad was lost does not count as released
// afterwards.
void CGamepad::ClearValues() {
    std::memset(previousButtons_, 0, sizeof(float) * static_cast<size_t>(buttonCount_));
    std::memset(currentButtons_, 0, sizeof(float) * static_cast<size_t>(buttonCount_));
    std::memset(currentAxes_, 0, sizeof(float) * static_cast<size_t>(axisCount_));
    std::memset(previousAxes_, 0, sizeof(float) * static_cast<size_t>(axisCount_));
}

void CGamepad::SetDescription(const char* text) {
    // Null and unchanged text are ignored. The comparison covers the part that fits the buffer, so
    // a longer text with the same beginning counts as unchanged.
    if (text == nullptr || std::strncmp(description_, text, sizeof description_ - 1) == 0) return;
    std::strncpy(description_, text, sizeof description_ - 1);
    // strncpy adds no terminator when the text fills the space, so it is set explicitly.
    description_[sizeof description_ - 1] = '\0';
}

// Limits both strengths to 0..1; a NaN becomes 0, because fmax returns its other operand. The
// values reach the motors at the next UpdatePad.
void CGamepad::SetVibration(float left, float right) {
    leftVibration_ = std::fmin(std::fmax(left, 0.0f), 1.0f);
    rightVibration_ = std::fmin(std::fmax(right, 0.0f), 1.0f);
}

// Reads one half of an axis as a button value. With a dead zone of 0.2, -0.6 on the negative half
// gives 0.6, and -0.1 gives 0. The flag bits have to be removed before the range check. The value
// is not rescaled as in AxisValue.
float CGamepad::AsButton(int32_t index, const float* axes) const {
    index &= ~(GAMEPAD_INDEX_OTHER_KIND | GAMEPAD_INDEX_IGNORED);
    const bool negative = (index & GAMEPAD_INDEX_NEGATIVE) != 0;
    index &= ~GAMEPAD_INDEX_NEGATIVE;
    if (index < 0 || index >= axisCount_) return 0.0f;
    const float v = axes[index];
    if (negative) return v < -deadZone ? std::fabs(v) : 0.0f;
    return v > deadZone ? v : 0.0f;
}

// Checks the upper bound only; callers have already turned away negative indexes.
float CGamepad::Button(int32_t index, const float* buttons) const {
    return index < buttonCount_ ? buttons[index] : 0.0f;
}

bool CGamepad::ButtonCheck(int32_t index) const {
    // Negative indexes must leave before the flag tests, because their high bits would look like
    // flags.
    if (index < 0) return false;
    if (index & GAMEPAD_INDEX_OTHER_KIND) return AsButton(index, currentAxes_) >= threshold;
    return index < buttonCount_ && currentButtons_[index] >= threshold;
}

bool CGamepad::ButtonPressed(int32_t index) const {
    if (index < 0) return false;
    if (index & GAMEPAD_INDEX_OTHER_KIND) {
        return AsButton(index, currentAxes_) >= threshold && AsButton(index, previousAxes_) < threshold;
    }
    return index < buttonCount_ && currentButtons_[index] >= threshold && previousButtons_[index] < threshold;
}

// The mirror of ButtonPressed: at or above the threshold in the previous values, below it now.
bool CGamepad::ButtonReleased(int32_t index) const {
    if (index < 0) return false;
    if (index & GAMEPAD_INDEX_OTHER_KIND) {
        return AsButton(index, currentAxes_) < threshold && AsButton(index, previousAxes_) >= threshold;
    }
    return index < buttonCount_ && currentButtons_[index] < threshold && previousButtons_[index] >= threshold;
}

float CGamepad::ButtonValue(int32_t index) const {
    if (index < 0) return 0.0f;
    if (index & GAMEPAD_INDEX_OTHER_KIND) return AsButton(index, currentAxes_);
    return Button(index, currentButtons_);
}

float CGamepad::AxisValue(int32_t index) const {
    if (index < 0) return 0.0f;
    // A button read as an axis returns its raw value, without dead zone or inversion.
    if (index & GAMEPAD_INDEX_OTHER_KIND) return Button(index & ~GAMEPAD_INDEX_OTHER_KIND, currentButtons_);
    const float sign = (index & GAMEPAD_INDEX_INVERT) != 0 ? -1.0f : 1.0f;
    // The flag has to go before the bounds check, or an inverted axis would be taken as out of
    // range.
    index &= ~GAMEPAD_INDEX_INVERT;
    if (index >= axisCount_) return 0.0f;
    float v = currentAxes_[index];
    const float d = deadZone;
    // Rescales what lies beyond the dead zone so the output starts at 0 instead of jumping: with d
    // = 0.2, -0.6 becomes (0.6 - 0.2) / 0.8 = 0.5 and takes back its sign, giving -0.5.
    if (d > 0.0f) {
        const float magnitude = std::fabs(v);
        if (magnitude < d) return 0.0f;
        // A dead zone of 1 leaves only full deflection, which reads as its sign
        // rather than dividing by zero.
        const float scaled = d >= 1.0f ? 1.0f : (magnitude - d) / (1.0f - d);
        v = v < 0.0f ? -scaled : scaled;
    }
    return sign * v;
}

// ---- The slot table -----------------------------------------------------------------

int32_t Gamepad_SlotCount() { return g_gamepads.slotCount; }

// The table keeps ownership of the pad; callers must not delete it or hold it across a resize or
// shutdown.
CGamepad* Gamepad_Get(int32_t slot) {
    return slot >= 0 && slot < g_gamepads.slotCount ? g_gamepads.pads[slot] : nullptr;
}

void Gamepad_SetSlotCount(int32_t count) {
    if (count < 0) count = 0;
    // Pads beyond the new count are deleted while the old array still exists. When the table
    // grows, this loop does nothing.
    for (int32_t i = count; i < g_gamepads.slotCount; ++i) delete g_gamepads.pads[i];
    if (count == 0) {
        MEM_FREE(g_gamepads.pads);
        g_gamepads.pads = nullptr;
        g_gamepads.slotCount = 0;
        return;
    }
    auto* pads = static_cast<CGamepad**>(MEM_ALLOC_CLEAR(sizeof(CGamepad*) * static_cast<size_t>(count)));
    // Surviving pads keep their objects and state. Going from 4 to 2 slots keeps 0 and 1; growing
    // leaves the added entries null from the cleared allocation.
    for (int32_t i = 0; i < count && i < g_gamepads.slotCount; ++i) pads[i] = g_gamepads.pads[i];
    MEM_FREE(g_gamepads.pads);
    g_gamepads.pads = pads;
    g_gamepads.slotCount = count;
}

// ---- Life cycle -----------------------------------------------------------------------

void Gamepad_Init() {
    // A repeated start first tears down the old pads, so they are not leaked when the slots are
    // refilled.
    if (g_gamepads.slotCount > 0) Gamepad_Shutdown();
    PlatformGamepad_Start();
    Gamepad_SetSlotCount(GAMEPAD_SLOT_COUNT);
    for (int32_t i = 0; i < GAMEPAD_SLOT_COUNT; ++i)
        g_gamepads.pads[i] = new CGamepad(GAMEPAD_BUTTON_COUNT, GAMEPAD_AXIS_COUNT);
    // The platform is refreshed before the first scan, so pads already plugged in are found and
    // announced at once.
    if (PollGate()) PlatformGamepad_Update();
    Gamepad_ScanPads();
}

void Gamepad_Shutdown() {
    // The pads are deleted without passing through SetConnected, so shutting down posts no lost
    // events.
    Gamepad_SetSlotCount(0);
    PlatformGamepad_Stop();
    g_gamepads = Gamepads{};
}

bool Gamepad_IsAvailable() { return PlatformGamepad_Started(); }

void Gamepad_WarnMissing() {
    if (PlatformGamepad_Started() || g_gamepads.warned) return;
    g_gamepads.warned = true;
    LogConsole->Output("!!!!! xinput1_3.dll not found. Gamepad support disabled\n");
}

void Gamepad_SetPollingEnabled(bool enabled) { g_gamepads.pollingEnabled = enabled; }
bool Gamepad_PollingEnabled() { return g_gamepads.pollingEnabled; }

void Gamepad_ScanPads() {
    if (!PollGate()) return;
    for (int32_t i = 0; i < GAMEPAD_SLOT_COUNT && i < g_gamepads.slotCount; ++i) {
        PlatformGamepadState state;
        if (PlatformGamepad_Read(i, &state)) {
            if (!g_gamepads.pads[i]->Connected()) {
                // Posts the discovered event while the description is still the old one; the text
                // is set on the next line.
                g_gamepads.pads[i]->SetConnected(true);
                DescribePad(i);
            }
        } else {
            if (g_gamepads.pads[i]->Connected()) g_gamepads.pads[i]->SetDescription("");
            // Called for every empty slot on each scan. It posts an event just for a pad that was
            // connected, but clears the values in either case.
            g_gamepads.pads[i]->SetConnected(false);
        }
    }
}

void Gamepad_UpdatePads() {
    if (!PollGate()) return;
    for (int32_t i = 0; i < GAMEPAD_SLOT_COUNT && i < g_gamepads.slotCount; ++i) {
        if (!g_gamepads.pads[i]->Connected()) continue;
        PlatformGamepadState state;
        if (PlatformGamepad_Read(i, &state)) {
            UpdatePad(i, state);
        } else {
            // A failed read drops the pad immediately instead of waiting for the next scan.
            Lose(i);
        }
    }
}

void Gamepad_Poll() {
    if (!PollGate()) return;
    // A scan runs only when the platform update returns true. It comes before the value update, so
    // a newly found pad gets its values in the same step.
    if (PlatformGamepad_Update()) Gamepad_ScanPads();
    Gamepad_UpdatePads();
}

// Announces the connected pads again without changing their state. The null test covers slots not
// yet filled.
void Gamepad_PostConnectedEvents() {
    for (int32_t i = 0; i < g_gamepads.slotCount; ++i) {
        if (g_gamepads.pads[i] != nullptr && g_gamepads.pads[i]->Connected()) PostPadEvent(i, true);
    }
}

// ---- Script codes -----------------------------------------------------------------------

namespace {

// Values below this are taken as plain indexes and pass through both mapping functions unchanged.
constexpr int32_t kFirstCode = 32768;
// gp_face1 (32769) .. gp_padr (32784) as button indexes.
constexpr int32_t kButtonOfCode[] = {12, 13, 14, 15, 8, 9, 10, 11, 5, 4, 6, 7, 0, 1, 2, 3};
constexpr int32_t kFirstButtonCode = 32769;
// gp_axislh (32785) .. gp_axisrv (32788) as axis indexes.
constexpr int32_t kAxisOfCode[] = {0, 1 | GAMEPAD_INDEX_INVERT, 2, 3 | GAMEPAD_INDEX_INVERT};
constexpr int32_t kFirstAxisCode = 32785;

}  // namespace

// Code 32769 is entry 0 and gives button 12; 32781 is entry 12 and gives button 0. Codes from
// 32768 up that fall outside the table, such as 32768 or 32785, also give 0.
int32_t Gamepad_MapButton(int32_t code) {
    if (code < kFirstCode) return code;
    const int32_t i = code - kFirstButtonCode;
    return i >= 0 && i < static_cast<int32_t>(std::size(kButtonOfCode)) ? kButtonOfCode[i] : 0;
}

// Code 32786 gives axis 1 with the invert flag, which AxisValue turns into a change of sign. Codes
// outside the table, button codes included, fall back to axis 0.
int32_t Gamepad_MapAxis(int32_t code) {
    if (code < kFirstCode) return code;
    const int32_t i = code - kFirstAxisCode;
    return i >= 0 && i < static_cast<int32_t>(std::size(kAxisOfCode)) ? kAxisOfCode[i] : 0;
}
