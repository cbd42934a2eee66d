/*
 * Binds the names that game scripts use to the window, the input devices, the GUI layer and the
 * run state. A callback reads its arguments from a raw array, hands the work to the module that
 * owns it and stores a number, text or array in the result. Constant tables pair the names with
 * the callbacks, and the registrars at the end add them to the builtin registry between the tables
 * of the online services. Virtual keys pass from call to call as handles: adding a key answers
 * one, and deleting, showing or hiding takes it back.
 */
#include "runner/service_families.h"

#include <cmath>
#include <cstdio>

#include "core/code/runtime_error.h"
#include "core/console.h"
#include "core/registry/builtin_registry.h"
#include "core/registry/variable_registry.h"
#include "core/save_area.h"
#include "core/value/builtin_args.h"
#include "core/value/value.h"
#include "core/value/value_array.h"
#include "draw/draw_screen.h"
#include "input/io.h"
#include "input/virtual_keys.h"
#include "render/device/graphics_device.h"
#include "render/window/graphics_window.h"
#include "render/window/window_views.h"
#include "runner/loader/game_data.h"
#include "runner/session/command_line.h"
#include "runner/session/release_mode.h"
#include "runner/session/startup.h"
#include "services/kavo.h"
#include "services/online/service_builtins.h"
#include "services/os_queries.h"

namespace {

using Args = ScriptValue*;

void SetReal(ScriptValue& result, double d) { ScriptValue_SetReal(&result, d); }
void Report(const char* message) { ReportRuntimeError(message, false); }

// A raw argument as a whole number (nearest), without a kind check.
int32_t RoundedArg(const ScriptValue* args, int32_t index) {
    // The range test is written as a negation so that NaN, which fails both comparisons, also
    // gives 0. What passes still fits after rounding: 2147483646.7 becomes 2147483647. Halves
    // round away from zero, so 2.5 gives 3 and -2.5 gives -3.
    const double d = ScriptValue_NumberOf(&args[index]);
    if (!(d > -2147483648.0 && d < 2147483647.0)) return 0;
    return static_cast<int32_t>(std::lround(d));
}

// ---- mouse per device ----

template <double (*Check)(int32_t button, int32_t device)>
void F_MouseButton(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    // With too few arguments the result is left as the caller set it.
    if (argc < 2) return;
    // Scripts pass the device first and the button second, while the check functions take the
    // button first, so the two are swapped here.
    SetReal(result, Check(RoundedArg(args, 1), RoundedArg(args, 0)));
}

// One query yields both coordinates and the template flag picks the one to answer, so the x and y
// builtins cannot drift apart in how they map the pointer.
template <bool kY>
void F_MouseInRoom(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 1) return;
    int32_t x = 0, y = 0;
    Window_DeviceMouseToRoom(RoundedArg(args, 0), &x, &y);
    SetReal(result, kY ? y : x);
}

template <bool kY>
void F_MouseRaw(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 1) return;
    const int32_t device = ZQGI32(args, 0);
    // Devices are numbered 0 to 9. Any other number answers 0 here, whereas F_MouseToGui leaves
    // its result untouched.
    if (device < 0 || device > 9) {
        SetReal(result, 0);
        return;
    }
    SetReal(result, kY ? Window_RawMouseY(device) : Window_RawMouseX(device));
}

// ---- virtual keys ----

void F_VirtualKeyAdd(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    // The result starts at 0, so each early return below answers 0. A successful call answers at
    // least 1 for slot ids from 0 up, which lets a script tell failure from a handle.
    SetReal(result, 0);
    if (argc != 5) {
        Report("Illegal argument count");
        return;
    }
    // All five arguments are checked before a slot is looked for, so a call with a wrong type
    // changes no key.
    for (int32_t i = 0; i < 5; ++i) {
        if (!args[i].IsNumber()) {
            Report("Illegal argument type");
            return;
        }
    }
    SVirtualKey* key = IO_FindFreeVirtualKey();
    // With no free slot the answer stays 0 and no error is reported.
    if (key == nullptr) return;
    key->left = ZQGI32(args, 0);
    key->top = ZQGI32(args, 1);
    key->width = ZQGI32(args, 2);
    key->height = ZQGI32(args, 3);
    key->keyCode = ZQGI32(args, 4);
    // The sum is formed in 64 bits because left and width come from the script and could overflow
    // a 32-bit addition. A left of 10 and a width of 50 give a right edge of 60.
    key->right = static_cast<int32_t>(static_cast<int64_t>(key->left) + key->width);
    key->bottom = static_cast<int32_t>(static_cast<int64_t>(key->top) + key->height);
    // Assigned rather than or-ed in, so flags left by an earlier key in this slot are dropped.
    // F_VirtualKeyShow sets the visible flag separately.
    key->flags = VIRTUAL_KEY_ACTIVE;
    // The handle is the slot id plus one; HandleSlot takes the one off again.
    SetReal(result, key->id + 1);
}

// The slot a handle names, or null after reporting the error.
SVirtualKey* HandleSlot(ScriptValue& result, int32_t argc, Args args, int32_t* index) {
    // The result is 0 whether or not the handle is good, so deleting, showing and hiding all
    // answer 0.
    SetReal(result, 0);
    if (argc != 1) {
        Report("Illegal argument count");
        return nullptr;
    }
    if (!args[0].IsNumber()) {
        Report("Illegal argument");
        return nullptr;
    }
    const int32_t handle = ZQGI32(args, 0);
    // The range is tested before the lookup, so the slot index passed on is at least 0 and below
    // IO_VIRTUAL_KEY_SLOTS: handle 1 names slot 0. The caller's index is written only when a slot
    // is found.
    SVirtualKey* key = handle >= 1 && handle <= IO_VIRTUAL_KEY_SLOTS ? IO_VirtualKey(handle - 1) : nullptr;
    if (key == nullptr) {
        Report("Illegal virtual key handle");
        return nullptr;
    }
    *index = handle - 1;
    return key;
}

// Deletion goes by slot index rather than by pointer, which is why HandleSlot hands back both.
void F_VirtualKeyDelete(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    int32_t index = 0;
    if (HandleSlot(result, argc, args, &index) != nullptr) IO_DeleteVirtualKey(index);
}

// Showing and hiding change a single flag and keep the others, so a hidden key remains active. The
// casts are needed because the bit operations widen the 16-bit flags to int.
template <bool kShow>
void F_VirtualKeyShow(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    int32_t index = 0;
    SVirtualKey* key = HandleSlot(result, argc, args, &index);
    if (key == nullptr) return;
    if (kShow)
        key->flags = static_cast<int16_t>(key->flags | VIRTUAL_KEY_VISIBLE);
    else
        key->flags = static_cast<int16_t>(key->flags & ~VIRTUAL_KEY_VISIBLE);
}

// ---- run and window facts ----

void F_GetConfig(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) {
    // The configuration name may be null, in which case the script gets an empty text.
    const char* name = GameData_Header().configName;
    ScriptValue_SetString(&result, name != nullptr ? name : "");
}

void F_WindowHasFocus(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) {
    SetReal(result, Window_HasFocus() ? 1.0 : 0.0);
}

// ---- the GUI layer ----

void ReapplyGuiTransform() {
    // The transform is applied again only while the GUI projection is in use. At other times the
    // callers below change just the stored settings.
    if (Draw_GuiProjectionActive()) Draw_ApplyGUITransform();
}

// Setting a size and maximising exclude each other: this call puts the scales and offsets back to
// their defaults and clears the maximise flag. All fields are written before the transform is
// reapplied, since applying it earlier would use a mix of old and new values.
void F_SetGuiSize(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 2) return;
    DrawGuiSettings& gui = Draw_GuiSettings();
    gui.width = ZQGI32(args, 0);
    gui.height = ZQGI32(args, 1);
    gui.maximiseXScale = gui.maximiseYScale = 1.0f;
    gui.maximiseXOffset = gui.maximiseYOffset = 2147483648.0f;
    gui.maximise = false;
    ReapplyGuiTransform();
    SetReal(result, 0);
}

// The defaults go in first and the arguments given then replace them from the left, so a call with
// one argument sets the x scale alone. Width and height become -1, which makes F_GetGuiSize fall
// back to the window's size.
void F_SetGuiMaximise(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    DrawGuiSettings& gui = Draw_GuiSettings();
    gui.maximiseXScale = gui.maximiseYScale = 1.0f;
    gui.maximiseXOffset = gui.maximiseYOffset = 2147483648.0f;
    gui.maximise = true;
    gui.width = gui.height = -1;
    if (argc > 0) gui.maximiseXScale = ZQGF(args, 0);
    if (argc > 1) gui.maximiseYScale = ZQGF(args, 1);
    if (argc > 2) gui.maximiseXOffset = ZQGF(args, 2);
    if (argc > 3) gui.maximiseYOffset = ZQGF(args, 3);
    ReapplyGuiTransform();
}

template <bool kHeight>
void F_GetGuiSize(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) {
    const DrawGuiSettings& gui = Draw_GuiSettings();
    const int32_t size = kHeight ? gui.height : gui.width;
    // A negative size means none is set, and the window's own size is answered. Zero counts as a
    // set size.
    SetReal(result, size >= 0 ? size : (kHeight ? Window_GetHeight() : Window_GetWidth()));
}

// Turns a raw window coordinate into a GUI coordinate by taking off the bar before the application
// surface and scaling what remains.
template <bool kY>
void F_MouseToGui(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 1) return;
    const int32_t device = ZQGI32(args, 0);
    if (device < 0 || device > 9) return;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    Graphics_GetAppSurfaceRect(&left, &top, &right, &bottom);
    const DrawGuiSettings& gui = Draw_GuiSettings();
    const int32_t offset = kY ? top : left;
    const int32_t guiSize = kY ? gui.height : gui.width;
    // The offset is taken off twice, on the footing that the bars on both sides are equally wide.
    // A window 1280 wide with a left edge of 160 leaves 960; a GUI width of 480 then gives a scale
    // of 0.5.
    const double divisor = static_cast<double>(kY ? Window_GetHeight() : Window_GetWidth()) - 2.0 * offset;
    // A window no wider than its bars (or a GUI size not set) maps one to one.
    const double scale = guiSize >= 0 && divisor > 0.0 ? guiSize / divisor : 1.0;
    const int32_t raw = kY ? Window_RawMouseY(device) : Window_RawMouseX(device);
    // With those numbers a raw x of 400 gives (400 - 160) * 0.5 = 120. Over the left bar the
    // answer is negative, and floor takes it down: 159 gives -0.5 and so -1.
    SetReal(result, std::floor((raw - offset) * scale));
}

void F_ApplicationGetPosition(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) {
    int32_t rect[4] = {};
    Graphics_GetAppSurfaceRect(&rect[0], &rect[1], &rect[2], &rect[3]);
    // The old value is freed before the result is overwritten, or what it holds would leak. The
    // result is then made an array of four numbers, in the order left, top, right, bottom.
    ScriptValue_Free(&result);
    result = ScriptValue::Undefined();
    result.kind = KIND_ARRAY;
    result.arr = SharedArray_New(&result);
    for (int32_t i = 0; i < 4; ++i) {
        const ScriptValue element = ScriptValue::Real(rect[i]);
        ScriptValue_ArraySetElement(&result, &element, i);
    }
}

void F_LockOrientation(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    // The accepted orientations change nothing on this platform.
    if (argc >= 1) ZQGR(args, 0);
    SetReal(result, 0);
}

// ---- release mode and the application surface ----

void F_ReleaseMode(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    // The sense is inverted: an argument of 0 turns release mode on and 1 turns it off.
    if (argc >= 1) SetReleaseMode(ZQGR(args, 0) < 0.5);
}

// Script truth is a number above 0.5, so exactly 0.5 counts as false here and in
// F_AppSurfaceEnable.
void F_AppSurfaceDrawEnable(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc >= 1) Draw_SetApplicationSurfaceDrawn(ZQGR(args, 0) > 0.5);
}

void F_AppSurfaceEnable(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc >= 1) Draw_EnableApplicationSurface(ZQGR(args, 0) > 0.5);
}

void F_AppSurfaceIsEnabled(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) {
    SetReal(result, Draw_ApplicationSurfaceEnabled() ? 1.0 : 0.0);
}

// ---- the game launcher ----

void F_LaunchArgs(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) {
    // The text is what ApplyLaunchToken kept from the command line, or empty when no such token
    // was given.
    ScriptValue_SetString(&result, RunVars.LaunchArgs != nullptr ? RunVars.LaunchArgs : "");
}

// Answers 0 during the first pass of the entry's loop and 1 in later ones, as FirstRun is cleared
// when a pass ends.
void F_Restarted(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) {
    SetReal(result, RunVars.FirstRun ? 0.0 : 1.0);
}

// Chains to a game file of the game folder at the end of the frame. A file found
// only in the save area (where downloads land) is refused.
void F_PlayerRun(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 2) return;
    const char* game = ZQGS(args, 0);
    const char* folder = ZQGS(args, 1);
    if (game == nullptr || game[0] == '\0') return;
    // The check runs on the name as the script gave it, before any path is built, so a refused
    // name leaves no request behind.
    if (!LoadSave_GameFileExists(game)) {
        LogConsole->Output("kvx_player_run: \"%s\" is not a game file of the game folder; not started\n", game);
        return;
    }
    char gamePath[1024];
    char savePath[1024];
    LoadSave_MapGamePath(gamePath, sizeof gamePath, game);
    LoadSave_MapSavePath(savePath, sizeof savePath, folder != nullptr ? folder : "");
    // A return file already set is passed along, so a chain of games still leads back to where it
    // began. Without one, the chained game returns to the game now running.
    const char* returnFile = RunVars.ExitFile != nullptr ? RunVars.ExitFile : RunVars.DataFile;
    Kavo_RequestChainLoad(gamePath, returnFile, savePath);
}

// Both names of a pair share one callback and one argument count, so a change to the callback
// reaches both.
const BuiltinFunctionDef kDeviceMouse[] = {
    {"Kavo_MouseCheckButton", F_MouseButton<IO_DeviceMouseCheck>, 2},
    {"device_mouse_check_button", F_MouseButton<IO_DeviceMouseCheck>, 2},
    {"Kavo_MouseCheckButtonPressed", F_MouseButton<IO_DeviceMousePressed>, 2},
    {"device_mouse_check_button_pressed", F_MouseButton<IO_DeviceMousePressed>, 2},
    {"Kavo_MouseCheckButtonReleased", F_MouseButton<IO_DeviceMouseReleased>, 2},
    {"device_mouse_check_button_released", F_MouseButton<IO_DeviceMouseReleased>, 2},
    {"Kavo_MouseX", F_MouseInRoom<false>, 1},
    {"device_mouse_x", F_MouseInRoom<false>, 1},
    {"Kavo_MouseY", F_MouseInRoom<true>, 1},
    {"device_mouse_y", F_MouseInRoom<true>, 1},
    {"Kavo_AddVirtualKey", F_VirtualKeyAdd, 5},
    {"virtual_key_add", F_VirtualKeyAdd, 5},
    {"Kavo_DeleteVirtualKey", F_VirtualKeyDelete, 1},
    {"virtual_key_delete", F_VirtualKeyDelete, 1},
    {"Kavo_ShowVirtualKey", F_VirtualKeyShow<true>, 1},
    {"virtual_key_show", F_VirtualKeyShow<true>, 1},
    {"Kavo_HideVirtualKey", F_VirtualKeyShow<false>, 1},
    {"virtual_key_hide", F_VirtualKeyShow<false>, 1},
};

const BuiltinFunctionDef kConfig[] = {
    {"Kavo_GetConfig", F_GetConfig, 0},
    {"os_get_config", F_GetConfig, 0},
};

const BuiltinFunctionDef kFocus[] = {
    {"window_has_focus", F_WindowHasFocus, 0},
};

const BuiltinFunctionDef kMouseRaw[] = {
    {"Kavo_MouseXRaw", F_MouseRaw<false>, 1},
    {"device_mouse_raw_x", F_MouseRaw<false>, 1},
    {"Kavo_MouseYRaw", F_MouseRaw<true>, 1},
    {"device_mouse_raw_y", F_MouseRaw<true>, 1},
};

const BuiltinFunctionDef kGui[] = {
    {"display_set_gui_size", F_SetGuiSize, 2},
    {"display_set_gui_maximise", F_SetGuiMaximise, 2},
    {"display_get_gui_width", F_GetGuiSize<false>, 0},
    {"display_get_gui_height", F_GetGuiSize<true>, 0},
    {"device_mouse_x_to_gui", F_MouseToGui<false>, 0},
    {"device_mouse_y_to_gui", F_MouseToGui<true>, 0},
    {"application_get_position", F_ApplicationGetPosition, 0},
    // The device-mouse names again, with their own argument count.
    {"device_mouse_x_to_gui", F_MouseToGui<false>, 1},
    {"device_mouse_y_to_gui", F_MouseToGui<true>, 1},
};

const BuiltinFunctionDef kOrientation[] = {
    {"os_lock_orientation", F_LockOrientation, 1},
};

const BuiltinFunctionDef kSurfaceAndLauncher[] = {
    {"qsl_release_mode", F_ReleaseMode, 1},
    {"application_surface_draw_enable", F_AppSurfaceDrawEnable, 1},
    {"application_surface_enable", F_AppSurfaceEnable, 1},
    {"application_surface_is_enabled", F_AppSurfaceIsEnabled, 0},
    {"kvx_player_launch_args", F_LaunchArgs, 0},
    {"kvx_player_restarted", F_Restarted, 0},
    {"kvx_player_run", F_PlayerRun, 4},
};

// ---- variables ----

bool GetReal(ScriptValue* out, double value) {
    // Answers true so that each getter below can be a single return statement.
    ScriptValue_SetReal(out, value);
    return true;
}
bool GetOsType(CInstance*, int32_t, ScriptValue* out) { return GetReal(out, 0); }
// Serves both os_device and os_browser, which have the same fixed value here.
bool GetMinusOne(CInstance*, int32_t, ScriptValue* out) { return GetReal(out, -1); }
bool GetOsVersion(CInstance*, int32_t, ScriptValue* out) { return GetReal(out, OS_GetVersion()); }
// The browser size is the window's size, read afresh at each access.
bool GetBrowserWidth(CInstance*, int32_t, ScriptValue* out) { return GetReal(out, Window_GetWidth()); }
bool GetBrowserHeight(CInstance*, int32_t, ScriptValue* out) { return GetReal(out, Window_GetHeight()); }

}  // namespace

// Kavo_Start runs before any row is added. The calls after it fix the order in which rows reach
// the registry, with this unit's tables set among those of the services.
void Platform_RegisterKavoFunctions() {
    Kavo_Start();
    Function_AddTable(kDeviceMouse);
    Function_AddTable(kServiceAchievementCloudFunctions);
    PlatformServices_AddUrlRows();
    Function_AddTable(kServiceAdsFunctions);
    PlatformServices_AddOsInfoRow();
    Function_AddTable(kConfig);
    Function_AddTable(kServiceSocialFunctions);
    Function_AddTable(kFocus);
    Function_AddTable(kServiceCompiledFunctions);
    Function_AddTable(kMouseRaw);
    PlatformServices_AddOsQueryRows();
    Function_AddTable(kGui);
    Function_AddTable(kServicePowerFunctions);
    Function_AddTable(kOrientation);
    Function_AddTable(kServiceAnalyticsFunctions);
    Function_AddTable(kSurfaceAndLauncher);
    Function_AddTable(kServiceExtensionStubFunctions);
}

void Platform_RegisterWin8Functions() { PlatformServices_RegisterWin8(); }
void Platform_RegisterPushFunctions() { PlatformServices_RegisterPush(); }
void Platform_RegisterOtherPlatformFunctions() { Function_AddTable(kServiceConsoleFunctions); }

// The null in the last place stands where a setter would go, which leaves these variables
// read-only.
void Platform_RegisterVariables() {
    BuiltinVariable_Add("os_type", GetOsType, nullptr);
    BuiltinVariable_Add("os_device", GetMinusOne, nullptr);
    BuiltinVariable_Add("os_version", GetOsVersion, nullptr);
    BuiltinVariable_Add("os_browser", GetMinusOne, nullptr);
    BuiltinVariable_Add("browser_width", GetBrowserWidth, nullptr);
    BuiltinVariable_Add("browser_height", GetBrowserHeight, nullptr);
}
