/*
 * Hands function pointers to the modules that must call upwards, and keeps a list of those tables
 * so that they can be checked and emptied. Runner_InstallHooks runs one small step per area; a
 * step passes on functions of other modules or adapters defined here that copy between two
 * modules' structures. The adapters look up the current room, the path or the instance when they
 * are called, so nothing has to be installed again when the room changes. Installing and listing
 * are separate: a new table needs both an install step and a row in kHookTables, or
 * Runner_MissingHooks and Runner_ResetHooks pass it by.
 */
#include "runner/wiring.h"

#include <array>
#include <string>

#include "audio/assets/audio_asset.h"
#include "audio/engine/audio_engine.h"
#include "audio/legacy/legacy_sound.h"
#include "audio/legacy/sound_hardware.h"
#include "core/code/code.h"
#include "core/code/current_event.h"
#include "core/code/fatal_exit.h"
#include "core/code/runtime_error.h"
#include "core/common.h"
#include "core/registry/builtin_registry.h"
#include "core/registry/constants.h"
#include "core/registry/instance_world.h"
#include "core/registry/variable_access.h"
#include "core/value/js_to_number.h"
#include "core/value/value.h"
#include "core/vm/vm.h"
#include "data/buffer/buffer.h"
#include "data/buffer/buffer_builtins.h"
#include "draw/buffer_access/surface_pixels.h"
#include "draw/buffer_access/vertex_buffer.h"
#include "draw/draw_screen.h"
#include "draw/drawing_builtins.h"
#include "draw/font/font.h"
#include "draw/layers/background.h"
#include "draw/sprite/skeleton.h"
#include "draw/sprite/sprite.h"
#include "draw/sprite/sprite_draw_builtins.h"
#include "input/io.h"
#include "net/debugger.h"
#include "net/extension_packages.h"
#include "net/network.h"
#include "render/device/graphics_device.h"
#include "render/shader/shader.h"
#include "render/texture/surface.h"
#include "render/window/graphics_window.h"
#include "render/window/window_views.h"
#include "runner/debug/debug_link.h"
#include "runner/events/event.h"
#include "runner/events/event_dispatch.h"
#include "runner/events/timeline.h"
#include "runner/hook_tables.h"
#include "runner/loader/game_data.h"
#include "runner/run_state.h"
#include "runner/session/startup.h"
#include "runner/vm_hooks.h"
#include "runner/world/instance/instance.h"
#include "runner/world/instance/instance_list.h"
#include "runner/world/object/object.h"
#include "runner/world/path.h"
#include "runner/world/room/room.h"
#include "runner/world/script.h"
#include "script/js_call.h"
#include "script/js_convert.h"
#include "script/js_error.h"
#include "script/js_object.h"

namespace {

// Translates the draw module's view of a vertex buffer into the structure the buffer module knows,
// so neither needs the other's type. On false, out is left as it was.
bool FindVertexBuffer(int32_t vertexBuffer, BufferVertexSource* out) {
    VertexBufferView view;
    if (!VertexBuffer_Find(vertexBuffer, &view)) return false;
    out->data = view.data;
    out->vertexCount = view.vertexCount;
    out->stride = view.stride;
    out->frozen = view.frozen;
    return true;
}

// Connects the interpreter to the runner's services first, then to the debugger, then sets the
// hook for thrown script exceptions, which is a table of its own.
void InstallInterpreter() {
    VMHooks_Install();
    VMDebuggerHooks debugger;
    debugger.connected = &Debug_IsConnected;
    debugger.update = &Debug_Update;
    debugger.waitWhilePaused = &Debug_WaitWhilePaused;
    // The address is handed over, not the time, so the interpreter sees later changes to the
    // field.
    debugger.lastServiceTime = &DebugLink.LastServiceTime;
    debugger.debugStringText = &Debug_StringText;
    // Unlike the entries above it, this is a number read once, here: a count that changed after
    // the wiring would not reach the interpreter.
    debugger.debugStringCount = Debug_StringCount();
    VM_SetDebuggerHooks(debugger);
    ScriptException_SetThrowHook(&JS_ThrowHook);
}

// The debugger link reads the game through the runner: its commands, the game's
// structure, the picker, the first room and the message pump.
void InstallDebuggerLink() { Debug_SetLinkHooks(DebugLink_Hooks()); }

// A runtime error leaves full screen before its dialog, clears the input and, when
// fatal, asks the frame loop to end (or, outside a chained game, frees the game and
// ends the process).
void InstallErrorReport() {
    // Three separate hooks serve errors: this table for what happens around the dialog, the exit
    // hook for the end after a fatal one, and the message box's own pair, which leaves full screen
    // through the same function.
    ErrorServiceHooks services;
    services.leaveFullScreen = &Graphics_LeaveFullscreen;
    services.clearInput = &IO_Clear;
    services.debuggerConnected = &Debug_IsConnected;
    services.showInDebugger = &Debug_ShowError;
    services.postQuit = &PostQuit;
    Error_SetServiceHooks(services);
    Error_SetExitHook(&Runner_ExitAfterFatalError);
    ShowMessage_SetHooks(&Graphics_LeaveFullscreen, &Window_Caption);
}

// Lets core turn asset names into indices, one finder per asset kind. Sound and Audio are
// different kinds with different finders, so both must be set.
void InstallNameLookups() {
    Constant_SetAssetLookup(ConstantAssetKind::Object, &Object_Find);
    Constant_SetAssetLookup(ConstantAssetKind::Sprite, &Sprite_Find);
    Constant_SetAssetLookup(ConstantAssetKind::Sound, &Sound_Find);
    Constant_SetAssetLookup(ConstantAssetKind::Audio, &Audio_FindAsset);
    Constant_SetAssetLookup(ConstantAssetKind::Background, &Background_Find);
    Constant_SetAssetLookup(ConstantAssetKind::Path, &Path_Find);
    Constant_SetAssetLookup(ConstantAssetKind::Font, &Font_Find);
    Constant_SetAssetLookup(ConstantAssetKind::Timeline, &TimeLine_Find);
    Constant_SetAssetLookup(ConstantAssetKind::Script, &Script_Find);
    Constant_SetAssetLookup(ConstantAssetKind::Room, &Room_Find);
    Constant_SetAssetLookup(ConstantAssetKind::Shader, &Shader_Find);
    // The same finder as for the Script constants, set again because function names are resolved
    // through a hook of their own.
    Function_SetScriptLookup(&Script_Find);
    // These two go the other way, from an index to a name, and use the variants that can answer
    // null.
    Event_SetObjectNameLookup(&Object_NameOrNull);
    Event_SetTimelineNameLookup(&TimeLine_NameOrNull);
    Function_SetExtensionLookup(&Extension_FindFunction);
}

// Connects core's values, variables and interpreter to the script object model: conversion to a
// number, the text of an object, accessor properties, the interpreter's object operations and the
// publishing of scripts.
void InstallObjectModel() {
    JS_SetToPrimitiveHook(&JS_ToPrimitiveNumberHook);
    ScriptValue_SetObjectTextHook(&JS_ObjectTextHook);
    Variable_SetAccessorHooks({&JS_AccessorGetHook, &JS_AccessorSetHook});
    VM_SetObjectModelHooks(JS_InterpreterHooks());
    Script_SetPublisher(&JS_PublishScript);
}

void InstallWorldServices() { InstanceWorld_Install(); }

// Answers 0 while no room is current, so a caller that divides by the speed has to allow for that.
int32_t CurrentRoomSpeed() { return RunVars.Room != nullptr ? RunVars.Room->speed : 0; }

// The audio engine counts fades in frames of the current room.
void InstallAudioHost() { Audio_SetHostHooks({&CurrentRoomSpeed}); }

// A surface target reset re-applies the GUI projection while GUI drawing has one.
void InstallScreenDrawing() { Surface_SetScreenHooks({&Draw_GuiProjectionActive, &Draw_SetDefaultProjection}); }

// The window maps the mouse into the current room through its drawn views.
bool CurrentRoomShape(WindowRoomShape* shape) {
    // With no current room the answer is false and shape stays untouched.
    if (RunVars.Room == nullptr) return false;
    shape->width = RunVars.Room->width;
    shape->height = RunVars.Room->height;
    shape->viewsEnabled = RunVars.Room->viewsEnabled;
    // The bound of 8 limits the mask to bits 0 to 7, and ROOM_VIEW_COUNT keeps the index inside
    // the room's array, whichever is smaller.
    for (int32_t v = 0; v < 8 && v < ROOM_VIEW_COUNT; ++v) {
        const RoomView& view = RunVars.Room->views[v];
        // Bit v stands for view v, counted only when views are on, the view is visible and it has
        // no surface of its own (-1). Views 0 and 2 alone give 1 | 4 = 5. Bits are only added
        // here, so the mask starts from what the caller's shape holds.
        if (RunVars.Room->viewsEnabled && view.visible && view.surfaceId == -1) shape->screenViews |= 1u << v;
    }
    // View 0 is reported even when the room's views are off; viewsEnabled tells the caller whether
    // it counts.
    shape->view0Visible = RunVars.Room->views[0].visible;
    shape->view0PortWidth = RunVars.Room->views[0].portWidth;
    shape->view0PortHeight = RunVars.Room->views[0].portHeight;
    return true;
}

void InstallWindowRoom() { Window_SetRoomHooks({&CurrentRoomShape}); }

// The sprite drawing builtins read the calling instance's sprite, frame and placement.
bool ReadSpriteDrawInstance(const CInstance* instance, SpriteDrawInstance* out) {
    // A call without an instance gets false and leaves out unchanged; otherwise the fields are a
    // snapshot, and later changes to the instance do not show in it.
    if (instance == nullptr) return false;
    out->spriteIndex = instance->spriteIndex;
    out->imageIndex = instance->imageIndex;
    out->x = instance->x;
    out->y = instance->y;
    out->xscale = instance->imageXScale;
    out->yscale = instance->imageYScale;
    out->angle = instance->imageAngle;
    out->blend = instance->imageBlend;
    out->alpha = instance->imageAlpha;
    return true;
}

void InstallSpriteDrawing() { SpriteDraw_SetInstanceReader(&ReadSpriteDrawInstance); }

// Skeletons read an instance's skeleton state, raise its Other event of a pose, and
// read the current room's speed.
void InstallSkeletons() {
    SkeletonInstanceHooks hooks;
    // GetSkeletonAnim may create the state on this call, or replace one whose sprite data is gone,
    // so the pointer should be asked for again and not kept. It is null when the sprite has no
    // data.
    hooks.state = [](CInstance* instance) { return instance->GetSkeletonAnim(); };
    hooks.animationEvent = [](CInstance* instance) {
        // The instance is passed twice, so it stands in both instance roles of the event.
        PerformInstanceEvent(instance, instance, EVENT_OTHER, SKELETON_ANIMATION_EVENT);
    };
    // Without a room the speed is 0.0 here, whereas CInstance::GetImageNumber falls back to 30.
    hooks.roomSpeed = [] { return RunVars.Room != nullptr ? static_cast<double>(RunVars.Room->speed) : 0.0; };
    // Writes the field directly, narrowed to float, with no check against the number of frames.
    hooks.setImageIndex = [](CInstance* instance, double index) { instance->imageIndex = static_cast<float>(index); };
    Skeleton_SetInstanceHooks(hooks);
}
// draw_path draws from the path table.
bool DrawPath(int32_t index, float x, float y, bool absolute) {
    // The path is looked up on each draw, so an index whose path is gone gives false and draws
    // nothing.
    const CPath* path = Path_Get(index);
    if (path == nullptr) return false;
    path->Draw(x, y, absolute);
    return true;
}

void InstallPathDrawing() { Draw_SetPathDrawer(&DrawPath); }

// The network's events run the Networking event of the listening instances.
void InstallNetworkEvents() { Network_SetEventHooks({&DispatchNetworkEvent}); }

// The window procedure hands its keys, characters, mouse and wheel to the input module.
void InstallWindowInput() { IO_ConnectWindow(); }

// Gives the buffer module its access to surfaces and vertex buffers, and the loader its registries
// and code source.
void InstallDataServices() {
    BufferSurfaceAccess surfaces;
    surfaces.exists = &Surface_Exists;
    surfaces.width = &Surface_GetWidth;
    surfaces.height = &Surface_GetHeight;
    surfaces.readPixels = &Surface_ReadPixels;
    surfaces.writePixels = &Surface_WritePixels;
    Buffer_SetSurfaceAccess(surfaces);
    Buffer_SetVertexAccess({&FindVertexBuffer});
    // Runner_ResetHooks sets these same defaults, so this table is never left empty by a reset.
    GameData_SetRegistries(GameData_DefaultRegistries());
    GameData_InstallCodeSource();
}

}  // namespace

// The setters take whole tables, so running this again replaces the entries with the same
// functions.
void Runner_InstallHooks() {
    InstallInterpreter();
    InstallDebuggerLink();
    InstallErrorReport();
    InstallNameLookups();
    InstallObjectModel();
    InstallWorldServices();
    InstallDataServices();
    InstallAudioHost();
    InstallScreenDrawing();
    InstallWindowRoom();
    InstallWindowInput();
    InstallSpriteDrawing();
    InstallSkeletons();
    InstallPathDrawing();
    InstallNetworkEvents();
}

namespace {

// Collects the lookups, which core holds one per kind, into one array so that the report can treat
// them as a single table. The position is the kind's number: an unset lookup of kind 3 shows as
// "assetLookup.3".
std::array<ConstantAssetLookup, static_cast<size_t>(ConstantAssetKind::Count)> AssetLookups() {
    std::array<ConstantAssetLookup, static_cast<size_t>(ConstantAssetKind::Count)> lookups{};
    for (size_t kind = 0; kind < lookups.size(); ++kind)
        lookups[kind] = Constant_AssetLookup(static_cast<ConstantAssetKind>(kind));
    return lookups;
}

// Clears the lookups by walking the kinds up to Count, so a kind added before Count is covered
// without a change here.
void ResetAssetLookups() {
    for (int32_t kind = 0; kind < static_cast<int32_t>(ConstantAssetKind::Count); ++kind)
        Constant_SetAssetLookup(static_cast<ConstantAssetKind>(kind), nullptr);
}

// Every hook table, once: its name in the report, how it is read, and how a test
// empties it again (null: VM_Init installs it, and it stays).
struct HookTable {
    const char* name;
    // The name comes in as a parameter because a plain function pointer cannot carry a captured
    // one.
    void (*check)(HookTables::Report& report, const char* name);
    void (*reset)();
};
// Builds one row. The read expression is pasted into the lambda's body, so it runs at each check
// and sees the hooks as they are then, not as they were when the array was built. The lambda
// captures nothing, which lets it convert to a function pointer. A comma in an argument must stand
// inside parentheses, or the preprocessor splits it.
#define VELMOR_HOOK_TABLE(name, read, reset)                                                  \
    {                                                                                         \
        name, [](HookTables::Report& report, const char* n) { report.Check(n, read); }, reset \
    }

// The tables are checked and reset in this order. A row's reader and reset must address the same
// table, or a reset would leave the reported one filled.
const HookTable kHookTables[] = {
    VELMOR_HOOK_TABLE("vm", VM_ServiceHooks(), [] { VM_SetServiceHooks({}); }),
    VELMOR_HOOK_TABLE("debugger", VM_DebuggerHooks(), [] { VM_SetDebuggerHooks({}); }),
    VELMOR_HOOK_TABLE("debugger.link", Debug_LinkHooks(), [] { Debug_SetLinkHooks({}); }),
    VELMOR_HOOK_TABLE("scriptException", ScriptException_ThrowHook(), [] { ScriptException_SetThrowHook(nullptr); }),
    VELMOR_HOOK_TABLE("error.interpreter", Error_InterpreterHooks(), nullptr),
    VELMOR_HOOK_TABLE("error", Error_ServiceHooks(), [] { Error_SetServiceHooks({}); }),
    VELMOR_HOOK_TABLE("error.exitProcess", Error_ExitHook(), [] { Error_SetExitHook(nullptr); }),
    VELMOR_HOOK_TABLE("showMessage", ShowMessage_Hooks(), [] { ShowMessage_SetHooks(nullptr, nullptr); }),
    VELMOR_HOOK_TABLE("assetLookup", AssetLookups(), &ResetAssetLookups),
    VELMOR_HOOK_TABLE("function.script", Function_ScriptLookup(), [] { Function_SetScriptLookup(nullptr); }),
    VELMOR_HOOK_TABLE("function.extension", Function_ExtensionLookup(), [] { Function_SetExtensionLookup(nullptr); }),
    VELMOR_HOOK_TABLE("event.objectName", Event_ObjectNameLookup(), [] { Event_SetObjectNameLookup(nullptr); }),
    VELMOR_HOOK_TABLE("event.timelineName", Event_TimelineNameLookup(), [] { Event_SetTimelineNameLookup(nullptr); }),
    VELMOR_HOOK_TABLE("objectModel.toPrimitive", JS_ToPrimitiveHook(), [] { JS_SetToPrimitiveHook(nullptr); }),
    VELMOR_HOOK_TABLE("objectModel.objectText", ScriptValue_ObjectTextHook(),
                      [] { ScriptValue_SetObjectTextHook(nullptr); }),
    VELMOR_HOOK_TABLE("objectModel.accessor", Variable_AccessorHooks(), [] { Variable_SetAccessorHooks({}); }),
    VELMOR_HOOK_TABLE("objectModel.interpreter", VM_ObjectModelHooks(), [] { VM_SetObjectModelHooks({}); }),
    VELMOR_HOOK_TABLE("instanceWorld", Instance_World, [] { Instance_SetWorld(nullptr); }),
    VELMOR_HOOK_TABLE("window.room", Window_RoomHooks(), [] { Window_SetRoomHooks({}); }),
    VELMOR_HOOK_TABLE("window.input", Window_InputHooks(), [] { Window_SetInputHooks({}); }),
    VELMOR_HOOK_TABLE("surface", Buffer_GetSurfaceAccess(), [] { Buffer_SetSurfaceAccess({}); }),
    VELMOR_HOOK_TABLE("vertexBuffer", Buffer_GetVertexAccess(), [] { Buffer_SetVertexAccess({}); }),
    VELMOR_HOOK_TABLE("code", Code_GameSource(), [] { Code_SetGameSource({}); }),
    VELMOR_HOOK_TABLE("registries", GameData_Registries(),
                      [] { GameData_SetRegistries(GameData_DefaultRegistries()); }),
    VELMOR_HOOK_TABLE("audio", Audio_HostHooks(), [] { Audio_SetHostHooks({}); }),
    VELMOR_HOOK_TABLE("surface.screen", Surface_ScreenHooks(), [] { Surface_SetScreenHooks({}); }),
    VELMOR_HOOK_TABLE("spriteDraw.instance", SpriteDraw_InstanceReader(),
                      [] { SpriteDraw_SetInstanceReader(nullptr); }),
    VELMOR_HOOK_TABLE("skeleton.instance", Skeleton_InstanceHooks(), [] { Skeleton_SetInstanceHooks({}); }),
    VELMOR_HOOK_TABLE("draw.path", Draw_PathDrawer(), [] { Draw_SetPathDrawer(nullptr); }),
    VELMOR_HOOK_TABLE("network.events", Network_EventHooks(), [] { Network_SetEventHooks({}); }),
};
#undef VELMOR_HOOK_TABLE

}  // namespace

const char* Runner_MissingHooks() {
    // Static so that the returned pointer outlives the call; the text holds until the next call
    // overwrites it.
    static std::string missing;
    // A new report each time, so hooks installed since the last call no longer appear.
    HookTables::Report report;
    for (const HookTable& table : kHookTables) table.check(report, table.name);
    missing = report.Missing();
    return missing.c_str();
}

void Runner_ResetHooks() {
    // Rows without a reset are skipped, which keeps the interpreter's error hooks in place.
    for (const HookTable& table : kHookTables)
        if (table.reset != nullptr) table.reset();
}
