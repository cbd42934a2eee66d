// The gamepad builtins (gamepad_builtins.h). Each reads its pad number as an
// integer; a pad outside the slot table answers 0 (an empty text for the
// description) and changes nothing. The button, axis, vibration and colour builtins
// log the missing-service warning once first.
#include "input/gamepad_builtins.h"

#include "core/code/runtime_error.h"
#include "core/console.h"
#include "core/registry/builtin_registry.h"
#include "core/value/builtin_args.h"
#include "core/value/value.h"
#include "input/gamepad.h"

namespace {

// Script calls arrive here through a table of name, function and argument count. Each handler that
// concerns one pad turns argument 0 into a CGamepad pointer, then asks or changes that object and
// writes a real or a string as its result. Button and axis codes pass through Gamepad_MapButton or
// Gamepad_MapAxis before the pad sees them. The setters write no result, and whatever they change
// lives in the pad, as nothing is stored here. InitGamepadFunctions adds the table and then starts
// the pads.
inline void SetReal(ScriptValue& result, double d) { ScriptValue_SetReal(&result, d); }

// Looked up on every call and not kept, since a resize or a shutdown of the slot table can take
// the pad away between two calls.
CGamepad* PadArg(const ScriptValue* args) { return Gamepad_Get(ZQGI32(args, 0)); }

void F_GamepadIsSupported(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    SetReal(result, Gamepad_IsAvailable() ? 1.0 : 0.0);
}

// Counts slots, not plugged-in pads: a table of four slots answers 4 even with none connected, so
// scripts must test each slot.
void F_GamepadGetDeviceCount(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    SetReal(result, Gamepad_SlotCount());
}

void F_GamepadIsConnected(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const CGamepad* pad = PadArg(args);
    SetReal(result, pad != nullptr && pad->Connected() ? 1.0 : 0.0);
}

void F_GamepadGetDescription(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const CGamepad* pad = PadArg(args);
    ScriptValue_NewString(&result, pad != nullptr ? pad->Description() : "");
}

void F_GamepadGetButtonThreshold(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const CGamepad* pad = PadArg(args);
    SetReal(result, pad != nullptr ? pad->threshold : 0.0);
}

void F_GamepadSetButtonThreshold(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    CGamepad* pad = PadArg(args);
    // The slot is tested before the value, so a bad value for a slot outside the table returns
    // without an error message.
    if (pad == nullptr) return;
    const float value = ZQGF(args, 1);
    // Both ends are accepted. A NaN fails the comparisons and takes the error branch, which leaves
    // the old threshold in place.
    if (value >= 0.0f && value <= 1.0f) {
        pad->threshold = value;
    } else {
        Error_Show("Button threshold is outside the accepted range", false);
    }
}

void F_GamepadGetAxisDeadzone(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const CGamepad* pad = PadArg(args);
    SetReal(result, pad != nullptr ? pad->deadZone : 0.0);
}

void F_GamepadSetAxisDeadzone(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    CGamepad* pad = PadArg(args);
    if (pad == nullptr) return;
    const float value = ZQGF(args, 1);
    if (value >= 0.0f && value <= 1.0f) {
        pad->deadZone = value;
    } else {
        Error_Show("Axis dead zone is outside the accepted range", false);
    }
}

void F_GamepadButtonCount(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const CGamepad* pad = PadArg(args);
    // ButtonCount is 0 while the pad is not connected, so this answer does not tell an empty slot
    // from a slot number outside the table.
    SetReal(result, pad != nullptr ? pad->ButtonCount() : 0);
}

void F_GamepadAxisCount(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const CGamepad* pad = PadArg(args);
    SetReal(result, pad != nullptr ? pad->AxisCount() : 0);
}

// A button query of the mapped index, after the warning.
template <bool (CGamepad::*Query)(int32_t) const>
void F_ButtonQuery(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    Gamepad_WarnMissing();
    const CGamepad* pad = PadArg(args);
    // Query is a template argument, so each of the three table rows gets its own function with the
    // signature the table needs. The null test comes first; argument 1 is not read for a missing
    // pad.
    SetReal(result, pad != nullptr && (pad->*Query)(Gamepad_MapButton(ZQGI32(args, 1))) ? 1.0 : 0.0);
}

void F_GamepadButtonValue(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    Gamepad_WarnMissing();
    const CGamepad* pad = PadArg(args);
    SetReal(result, pad != nullptr ? pad->ButtonValue(Gamepad_MapButton(ZQGI32(args, 1))) : 0.0);
}

void F_GamepadAxisValue(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    Gamepad_WarnMissing();
    const CGamepad* pad = PadArg(args);
    SetReal(result, pad != nullptr ? pad->AxisValue(Gamepad_MapAxis(ZQGI32(args, 1))) : 0.0);
}

void F_GamepadSetVibration(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    Gamepad_WarnMissing();
    CGamepad* pad = PadArg(args);
    // The strengths go on unchecked because SetVibration clamps them, so no range error is raised
    // here.
    if (pad != nullptr) pad->SetVibration(ZQGF(args, 1), ZQGF(args, 2));
}

void F_GamepadSetColour(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    Gamepad_WarnMissing();
    const int32_t slot = ZQGI32(args, 0);
    CGamepad* pad = Gamepad_Get(slot);
    if (pad == nullptr) return;
    // The script's colour has red in the low byte; the pad's light takes 0x01RRGGBB.
    const uint32_t colour = static_cast<uint32_t>(ZQGI32(args, 1));
    // Swaps the red and blue bytes, keeps green in place and drops bits 24 to 31 of the input:
    // 0x00332211 becomes 0x01112233.
    const uint32_t light = 0x01000000u | (colour & 0xFFu) << 16 | (colour & 0xFF00u) | (colour >> 16 & 0xFFu);
    LogConsole->Output("setting pad color to 0x%x\n", light);
    pad->SetColour(slot, static_cast<int32_t>(light));
}

}  // namespace

// The handlers read their arguments without checking how many came, so the third value of a row
// must cover the highest index read: vibration reads 0 to 2 and says 3.
const BuiltinFunctionDef kGamepadFunctions[] = {
    {"gamepad_is_supported", F_GamepadIsSupported, 0},
    {"gamepad_get_device_count", F_GamepadGetDeviceCount, 0},
    {"gamepad_is_connected", F_GamepadIsConnected, 1},
    {"gamepad_get_description", F_GamepadGetDescription, 1},
    {"gamepad_get_button_threshold", F_GamepadGetButtonThreshold, 1},
    {"gamepad_set_button_threshold", F_GamepadSetButtonThreshold, 2},
    {"gamepad_get_axis_deadzone", F_GamepadGetAxisDeadzone, 1},
    {"gamepad_set_axis_deadzone", F_GamepadSetAxisDeadzone, 2},
    {"gamepad_button_count", F_GamepadButtonCount, 1},
    {"gamepad_button_check", F_ButtonQuery<&CGamepad::ButtonCheck>, 2},
    {"gamepad_button_check_pressed", F_ButtonQuery<&CGamepad::ButtonPressed>, 2},
    {"gamepad_button_check_released", F_ButtonQuery<&CGamepad::ButtonReleased>, 2},
    {"gamepad_button_value", F_GamepadButtonValue, 2},
    {"gamepad_axis_count", F_GamepadAxisCount, 1},
    {"gamepad_axis_value", F_GamepadAxisValue, 2},
    {"gamepad_set_vibration", F_GamepadSetVibration, 3},
    {"gamepad_set_colour", F_GamepadSetColour, 2},
    {"gamepad_set_color", F_GamepadSetColour, 2},
};
// Worked out where the array's bound is known; the header declares it without one, so other files
// need this count.
const int32_t kGamepadFunctionCount = static_cast<int32_t>(sizeof kGamepadFunctions / sizeof kGamepadFunctions[0]);

void InitGamepadFunctions() {
    Function_AddTable(kGamepadFunctions);
    Gamepad_Init();
}
