// The keyboard, mouse and joystick builtins (keyboard_builtins.h).
#include "input/keyboard_builtins.h"

#include <cmath>

#include "core/registry/builtin_registry.h"
#include "core/run_flags.h"
#include "core/timing.h"
#include "core/value/builtin_args.h"
#include "core/value/safe_math.h"
#include "core/value/value.h"
#include "core/vm/vm.h"
#include "input/io.h"
#include "input/joystick.h"
#include "platform/window/window.h"

namespace {

// Implements the script functions for keyboard, mouse and joystick and lists them in the table at
// the end, which ties each script name to its handler. The handlers share one signature: they read
// their arguments from args and write any answer to result. Some ask the input layer, which holds
// the latched frame and the pending input, while others query the platform or a joystick at the
// moment of the call. The clear and wait functions also pump window messages themselves, and a
// wait ends when the run does.
constexpr int32_t kNoKey = 0;
constexpr int32_t kAnyKey = 1;
constexpr int32_t kAnyButton = -1;
// 50 milliseconds, so a wait looks for input about 20 times a second.
constexpr int64_t kWaitSleepMicroseconds = 50000;

inline void SetReal(ScriptValue& result, double d) { ScriptValue_SetReal(&result, d); }
inline void SetBool(ScriptValue& result, bool b) { ScriptValue_SetReal(&result, b ? 1.0 : 0.0); }

// Arguments taken as the real they hold, with no kind check.
inline double NumberArg(const ScriptValue* args, int32_t i) { return ScriptValue_NumberOf(&args[i]); }
inline int32_t TruncatedArg(const ScriptValue* args, int32_t i) { return Safe_DoubleToInt32(NumberArg(args, i)); }
inline int32_t RoundedArg(const ScriptValue* args, int32_t i) {
    // Under the default rounding mode halves go to the even neighbour: 2.5 becomes 2 and 3.5
    // becomes 4.
    return Safe_DoubleToInt32(std::nearbyint(NumberArg(args, i)));
}

// The window's message pump (the frame loop's, which also notices a quit).
void PumpMessages() {
    if (VM_ServiceHooks().processMessages != nullptr) {
        VM_ServiceHooks().processMessages();
    } else if (!PlatformEvents_Pump()) {
        // With no hook installed, a false answer from the pump ends the run here; the wait loops
        // below rely on this flag to stop.
        RunFlags.Running = false;
    }
}

// Key 0: no key 0..255 has the flag; 1: some key has it; 2..255 the key's flag.
bool KeyFlag(int32_t key, bool (*flag)(int32_t)) {
    if (key == kNoKey || key == kAnyKey) {
        bool any = false;
        // Stops at the first key that has the flag. The scan includes indices 0 and 1, although as
        // arguments those two numbers mean "no key" and "any key".
        for (int32_t k = 0; k < kIOKeyCount && !any; ++k) any = flag(k);
        return key == kAnyKey ? any : !any;
    }
    // The range test comes first, so flag is not called for a negative number or for one such as
    // 300; both answer false.
    return key >= 2 && key < kIOKeyCount && flag(key);
}

// ---- Keyboard --------------------------------------------------------------------

void F_KeyboardCheck(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    // Held keys go through Keyboard_Check, not KeyFlag, so a change to KeyFlag's handling of 0 and
    // 1 affects only the pressed and released checks.
    SetBool(result, Keyboard_Check(ZQGI32(args, 0)));
}

void F_KeyboardCheckPressed(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    SetBool(result, KeyFlag(ZQGI32(args, 0), IO_KeyPressed));
}

void F_KeyboardCheckReleased(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    SetBool(result, KeyFlag(ZQGI32(args, 0), IO_KeyReleased));
}

void F_KeyboardCheckDirect(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    // Asks the platform for the key's state now, not the latched frame.
    SetBool(result, PlatformKey_IsDown(TruncatedArg(args, 0)));
}

constexpr int32_t kNumLockKey = 144;

// On, and the key not being held.
bool NumLockState() { return PlatformKey_NumLockOn() && !PlatformKey_IsDown(kNumLockKey); }

void F_KeyboardGetNumlock(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    SetBool(result, NumLockState());
}

void F_KeyboardSetNumlock(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const bool on = NumberArg(args, 0) >= 0.5;
    // The platform call can only toggle, so the current state is compared first; asking for the
    // state already set does nothing.
    if (NumLockState() != on) PlatformKey_ToggleNumLock();
}

void F_KeyboardKeyPress(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    // Injects only the key going down; the key going up needs a separate keyboard_key_release
    // call.
    PlatformEvents_InjectKey(RoundedArg(args, 0), true);
}

void F_KeyboardKeyRelease(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    PlatformEvents_InjectKey(RoundedArg(args, 0), false);
}

void F_KeyboardSetMap(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    IO_SetKeyMap(ZQGI32(args, 0), ZQGI32(args, 1));
}

void F_KeyboardGetMap(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    SetReal(result, IO_GetKeyMap(ZQGI32(args, 0)));
}

void F_KeyboardUnsetMap(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue*) { IO_ResetKeyMap(); }

void F_KeyboardClear(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const int32_t key = ZQGI32(args, 0);
    // Events still queued are taken in first, so the clear covers them too. With the order
    // reversed, a key press waiting in the queue could show up again right after the clear.
    PumpMessages();
    IO_ClearKey(key);
}

// Waits (pumping the window's events) until a key goes down; the key is left for
// the next latch. A run that ends meanwhile ends the wait.
void F_KeyboardWait(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue*) {
    // The loop waits for a non-zero last key, so an older key has to be wiped first or the wait
    // would end at once.
    IO_SetLastKey(0);
    while (IO.Pending.lastKey == 0 && RunFlags.Running) {
        PumpMessages();
        // Tested again between pump and sleep, so a key or a quit that has just arrived does not
        // cost another 50 milliseconds.
        if (IO.Pending.lastKey != 0 || !RunFlags.Running) break;
        Timing_Sleep(kWaitSleepMicroseconds);
    }
}

// ---- Mouse -------------------------------------------------------------------------

void F_MouseCheckButton(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    // The second argument is the device: the plain mouse functions all work on device 0.
    SetReal(result, IO_DeviceMouseCheck(ZQGI32(args, 0), 0));
}

void F_MouseCheckButtonPressed(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    SetReal(result, IO_DeviceMousePressed(ZQGI32(args, 0), 0));
}

void F_MouseCheckButtonReleased(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    // Rounds the button number through RoundedArg, where the check and pressed versions read
    // theirs with ZQGI32.
    SetReal(result, IO_DeviceMouseReleased(RoundedArg(args, 0), 0));
}

void F_MouseWheelUp(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    SetBool(result, IO_WheelUp(0));
}

void F_MouseWheelDown(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    SetBool(result, IO_WheelDown(0));
}

void F_MouseClear(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const int32_t button = ZQGI32(args, 0);
    // Pumped before clearing for the same reason as in keyboard_clear: queued button events are
    // then wiped as well.
    PumpMessages();
    // -1 clears each button from 1 to kIOButtonCount in turn; any other number is passed on as it
    // is.
    if (button == kAnyButton) {
        for (int32_t b = 1; b <= kIOButtonCount; ++b) IO_ClearButton(b, 0);
    } else {
        IO_ClearButton(button, 0);
    }
}

// Waits until a mouse button goes down (see keyboard_wait).
void F_MouseWait(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue*) {
    // Clears the last button in both the frame and the pending copy. The loop watches only the
    // pending one, which the message pump can change while the step is still running.
    IO.Frame.mouse[0].lastButton = 0;
    IO.Pending.lastButton = 0;
    while (IO.Pending.lastButton == 0 && RunFlags.Running) {
        PumpMessages();
        if (IO.Pending.lastButton != 0 || !RunFlags.Running) break;
        Timing_Sleep(kWaitSleepMicroseconds);
    }
}

void F_DeviceMouseDbclickEnable(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue*) {}

// ---- Joysticks ---------------------------------------------------------------------

int32_t JoystickArg(const ScriptValue* args) { return Joystick_DeviceOfId(TruncatedArg(args, 0)); }

void F_JoystickExists(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    // Any number but 2 means the first joystick, so asking for joystick 5 tells whether the first
    // one is present.
    SetBool(result, IO_JoystickPresent(JoystickArg(args)));
}

void F_JoystickDirection(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    // Passes the script's own number, since Joystick_Direction maps it to a device itself. Mapping
    // it here as well would turn 2 into 1 and then into device 0, the wrong joystick.
    SetReal(result, Joystick_Direction(TruncatedArg(args, 0)));
}

void F_JoystickName(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    JoystickCaps caps;
    // A device that cannot be read gives an empty name, just as the axis and button counts below
    // fall back to 0.
    ScriptValue_SetString(&result, IO_JoystickCaps(JoystickArg(args), &caps) ? caps.name : "");
}

void F_JoystickAxes(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    JoystickCaps caps;
    SetReal(result, IO_JoystickCaps(JoystickArg(args), &caps) ? caps.axes : 0);
}

void F_JoystickButtons(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    JoystickCaps caps;
    SetReal(result, IO_JoystickCaps(JoystickArg(args), &caps) ? caps.buttons : 0);
}

void F_JoystickHasPov(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    JoystickCaps caps;
    SetBool(result, IO_JoystickCaps(JoystickArg(args), &caps) && caps.hasPov);
}

void F_JoystickCheckButton(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const int32_t button = RoundedArg(args, 1);
    JoystickReading reading;
    bool down = false;
    // The range test also guards the shift below: buttons 1 to 32 give shifts of 0 to 31, while a
    // shift by 32 or by a negative amount would be undefined. The device is not read for a button
    // out of range.
    if (button >= 1 && button <= 32 && IO_JoystickReadAll(JoystickArg(args), &reading)) {
        down = (reading.buttons & (1u << (button - 1))) != 0;
    }
    SetBool(result, down);
}

// 0..65535 to -1 .. 1.0000305 (the axis value in single precision over 32767, less 1).
void AxisPosition(ScriptValue& result, const ScriptValue* args, int32_t axis) {
    JoystickReading reading;
    if (!IO_JoystickReadAll(JoystickArg(args), &reading)) {
        // An unreadable joystick reports 0, so a script cannot tell it from a centred axis by this
        // value alone.
        SetReal(result, 0.0);
        return;
    }
    const float value = static_cast<float>(reading.axes[axis]);
    // A platform axis at 0 arrives here as 32768 and gives about 0.00003, not exactly 0, so
    // scripts need a small dead zone rather than a test for equality.
    SetReal(result, static_cast<double>(value) / 32767.0 - 1.0);
}

// The index follows the order X, Y, Z, R, U, V of the axes array and must stay below
// JOYSTICK_AXIS_COUNT.
void F_JoystickXpos(ScriptValue& r, CInstance*, CInstance*, int32_t, ScriptValue* a) { AxisPosition(r, a, 0); }
void F_JoystickYpos(ScriptValue& r, CInstance*, CInstance*, int32_t, ScriptValue* a) { AxisPosition(r, a, 1); }
void F_JoystickZpos(ScriptValue& r, CInstance*, CInstance*, int32_t, ScriptValue* a) { AxisPosition(r, a, 2); }
void F_JoystickRpos(ScriptValue& r, CInstance*, CInstance*, int32_t, ScriptValue* a) { AxisPosition(r, a, 3); }
void F_JoystickUpos(ScriptValue& r, CInstance*, CInstance*, int32_t, ScriptValue* a) { AxisPosition(r, a, 4); }
void F_JoystickVpos(ScriptValue& r, CInstance*, CInstance*, int32_t, ScriptValue* a) { AxisPosition(r, a, 5); }

// Degrees clockwise from up; -1 when centred or unreadable.
void F_JoystickPov(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    JoystickReading reading;
    double degrees = -1.0;
    if (IO_JoystickReadAll(JoystickArg(args), &reading)) {
        degrees = static_cast<double>(reading.pov) / 100.0;
        // The centred value 65535 becomes 655.35 and is turned into -1 here, while real directions
        // such as 4500 become 45 and pass through.
        if (degrees > 360.0) degrees = -1.0;
    }
    SetReal(result, degrees);
}

}  // namespace

// Each row holds the script name, the handler and the argument count. The handlers ignore the
// count they are passed and index args directly, so the number in the row must cover the highest
// index its handler reads: joystick_check_button reads args 0 and 1 and therefore says 2.
const BuiltinFunctionDef kKeyboardMouseFunctions[] = {
    {"keyboard_check", F_KeyboardCheck, 1},
    {"keyboard_check_pressed", F_KeyboardCheckPressed, 1},
    {"keyboard_check_released", F_KeyboardCheckReleased, 1},
    {"keyboard_check_direct", F_KeyboardCheckDirect, 1},
    {"keyboard_get_numlock", F_KeyboardGetNumlock, 0},
    {"keyboard_set_numlock", F_KeyboardSetNumlock, 1},
    {"keyboard_key_press", F_KeyboardKeyPress, 1},
    {"keyboard_key_release", F_KeyboardKeyRelease, 1},
    {"keyboard_set_map", F_KeyboardSetMap, 2},
    {"keyboard_get_map", F_KeyboardGetMap, 1},
    {"keyboard_unset_map", F_KeyboardUnsetMap, 0},
    {"keyboard_clear", F_KeyboardClear, 1},
    {"keyboard_wait", F_KeyboardWait, 0},
    {"mouse_check_button", F_MouseCheckButton, 1},
    {"mouse_check_button_pressed", F_MouseCheckButtonPressed, 1},
    {"mouse_check_button_released", F_MouseCheckButtonReleased, 1},
    {"mouse_wheel_up", F_MouseWheelUp, 0},
    {"mouse_wheel_down", F_MouseWheelDown, 0},
    {"mouse_clear", F_MouseClear, 1},
    {"mouse_wait", F_MouseWait, 0},
    {"device_mouse_dbclick_enable", F_DeviceMouseDbclickEnable, 0},
    {"joystick_exists", F_JoystickExists, 1},
    {"joystick_direction", F_JoystickDirection, 1},
    {"joystick_name", F_JoystickName, 1},
    {"joystick_axes", F_JoystickAxes, 1},
    {"joystick_buttons", F_JoystickButtons, 1},
    {"joystick_has_pov", F_JoystickHasPov, 1},
    {"joystick_check_button", F_JoystickCheckButton, 2},
    {"joystick_xpos", F_JoystickXpos, 1},
    {"joystick_ypos", F_JoystickYpos, 1},
    {"joystick_zpos", F_JoystickZpos, 1},
    {"joystick_rpos", F_JoystickRpos, 1},
    {"joystick_upos", F_JoystickUpos, 1},
    {"joystick_vpos", F_JoystickVpos, 1},
    {"joystick_pov", F_JoystickPov, 1},
};
// Worked out from the table itself, so adding or removing a row needs no change here.
const int32_t kKeyboardMouseFunctionCount =
    static_cast<int32_t>(sizeof kKeyboardMouseFunctions / sizeof kKeyboardMouseFunctions[0]);
