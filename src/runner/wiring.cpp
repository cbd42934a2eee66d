#include "runner/wiring.h"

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
#include "draw/font/font.h"
#include "draw/layers/background.h"
#include "draw/sprite/sprite.h"
#include "input/io.h"
#include "net/debugger.h"
#include "render/device/graphics_device.h"
#include "render/shader/shader.h"
#include "render/texture/surface.h"
#include "render/window/graphics_window.h"
#include "render/window/window_views.h"
#include "runner/events/timeline.h"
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
#include "script/js_object.h"
#include "services/extensions.h"

namespace {

bool FindVertexBuffer(int32_t vertexBuffer, BufferVertexSource* out) {
    VertexBufferView view;
    if (!VertexBuffer_Find(vertexBuffer, &view)) return false;
    out->data = view.data;
    out->vertexCount = view.vertexCount;
    out->stride = view.stride;
    out->frozen = view.frozen;
    return true;
}

void InstallInterpreter() {
    VMHooks_Install();
    VMDebuggerHooks debugger;
    debugger.connected = &Debug_IsConnected;
    debugger.update = &Debug_Update;
    debugger.waitWhilePaused = &Debug_WaitWhilePaused;
    debugger.suspendProfiler = &Debug_SuspendProfiler;
    debugger.lastServiceTime = &Debug_LastServiceTime;
    debugger.debugStringText = &Debug_StringText;
    debugger.debugStringCount = Debug_StringCount();
    VM_SetDebuggerHooks(debugger);
    ScriptException_SetThrowHook(&JS_ThrowHook);
}

// A runtime error leaves full screen before its dialog, clears the input and, when
// fatal, asks the frame loop to end (or, outside a chained game, frees the game and
// ends the process).
void InstallErrorReport() {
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
    Function_SetScriptLookup(&Script_Find);
    Event_SetObjectNameLookup(&Object_NameOrNull);
    Event_SetTimelineNameLookup(&TimeLine_NameOrNull);
    Function_SetExtensionLookup(&Extension_FindFunction);
}

void InstallObjectModel() {
    JS_SetToPrimitiveHook(&JS_ToPrimitiveNumberHook);
    ScriptValue_SetObjectTextHook(&JS_ObjectTextHook);
    Variable_SetAccessorHooks({&JS_AccessorGetHook, &JS_AccessorSetHook});
    Instance_SetObjectModelHooks({&Variable_IsBuiltinGlobalName, &JS_MakeBuiltinAccessor});
}

void InstallWorldServices() {
    InstanceWorld_Install();
}

int32_t CurrentRoomSpeed() { return Run_Room != nullptr ? Run_Room->speed : 0; }

// The audio engine counts fades in frames of the current room.
void InstallAudioHost() { Audio_SetHostHooks({&CurrentRoomSpeed}); }

// A surface target reset re-applies the GUI projection while GUI drawing has one.
void InstallScreenDrawing() { Surface_SetScreenHooks({&Draw_GuiProjectionActive, &Draw_SetDefaultProjection}); }

// The window maps the mouse into the current room through its drawn views.
bool CurrentRoomShape(WindowRoomShape* shape) {
    if (Run_Room == nullptr) return false;
    shape->width = Run_Room->width;
    shape->height = Run_Room->height;
    shape->viewsEnabled = Run_Room->viewsEnabled;
    for (int32_t v = 0; v < 8 && v < ROOM_VIEW_COUNT; ++v) {
        const RoomView& view = Run_Room->views[v];
        if (Run_Room->viewsEnabled && view.visible && view.surfaceId == -1) shape->screenViews |= 1u << v;
    }
    shape->view0Visible = Run_Room->views[0].visible;
    shape->view0PortWidth = Run_Room->views[0].portWidth;
    shape->view0PortHeight = Run_Room->views[0].portHeight;
    return true;
}

void InstallWindowRoom() { Window_SetRoomHooks({&CurrentRoomShape}); }

void InstallDataServices() {
    BufferSurfaceAccess surfaces;
    surfaces.exists = &Surface_Exists;
    surfaces.width = &Surface_GetWidth;
    surfaces.height = &Surface_GetHeight;
    surfaces.readPixels = &Surface_ReadPixels;
    surfaces.writePixels = &Surface_WritePixels;
    Buffer_SetSurfaceAccess(surfaces);
    Buffer_SetVertexAccess({&FindVertexBuffer});
    GameData_SetRegistries(GameData_DefaultRegistries());
    GameData_InstallCodeSource();
}

// Appends `name` when `entry` is unset.
template <typename T>
void Check(std::string& missing, const T& entry, const char* name) {
    if (entry == nullptr) {
        if (!missing.empty()) missing += ' ';
        missing += name;
    }
}

}  // namespace

void Runner_InstallHooks() {
    InstallInterpreter();
    InstallErrorReport();
    InstallNameLookups();
    InstallObjectModel();
    InstallWorldServices();
    InstallDataServices();
    InstallAudioHost();
    InstallScreenDrawing();
    InstallWindowRoom();
}

const char* Runner_MissingHooks() {
    static std::string missing;
    missing.clear();
    const VMServiceHooks& vm = VM_ServiceHooks();
    Check(missing, vm.scriptCode, "vm.scriptCode");
    Check(missing, vm.processMessages, "vm.processMessages");
    Check(missing, vm.extensionCall, "vm.extensionCall");
    Check(missing, vm.gameEnd, "vm.gameEnd");
    Check(missing, vm.instanceId, "vm.instanceId");
    const VMDebuggerHooks& debugger = VM_DebuggerHooks();
    Check(missing, debugger.connected, "debugger.connected");
    Check(missing, debugger.update, "debugger.update");
    Check(missing, debugger.waitWhilePaused, "debugger.waitWhilePaused");
    Check(missing, debugger.suspendProfiler, "debugger.suspendProfiler");
    Check(missing, debugger.lastServiceTime, "debugger.lastServiceTime");
    Check(missing, debugger.debugStringText, "debugger.debugStringText");
    Check(missing, ScriptException_ThrowHook(), "scriptException.throw");
    const ErrorInterpreterHooks& interpreter = Error_InterpreterHooks();
    Check(missing, interpreter.current, "error.current");
    Check(missing, interpreter.frameCount, "error.frameCount");
    Check(missing, interpreter.frame, "error.frame");
    const ErrorServiceHooks& error = Error_ServiceHooks();
    Check(missing, error.leaveFullScreen, "error.leaveFullScreen");
    Check(missing, error.clearInput, "error.clearInput");
    Check(missing, error.debuggerConnected, "error.debuggerConnected");
    Check(missing, error.showInDebugger, "error.showInDebugger");
    Check(missing, error.postQuit, "error.postQuit");
    Check(missing, Error_ExitHook(), "error.exitProcess");
    if (!ShowMessage_HooksComplete()) Check(missing, nullptr, "showMessage");
    static const char* const kAssetKinds[] = {"Object", "Sprite", "Sound", "Audio", "Background", "Path",
                                              "Font", "Timeline", "Script", "Room", "Shader"};
    static_assert(sizeof kAssetKinds / sizeof kAssetKinds[0] == static_cast<size_t>(ConstantAssetKind::Count));
    for (int32_t kind = 0; kind < static_cast<int32_t>(ConstantAssetKind::Count); ++kind)
        Check(missing, Constant_AssetLookup(static_cast<ConstantAssetKind>(kind)), kAssetKinds[kind]);
    Check(missing, Function_ScriptLookup(), "function.script");
    Check(missing, Function_ExtensionLookup(), "function.extension");
    Check(missing, Event_ObjectNameLookup(), "event.objectName");
    Check(missing, Event_TimelineNameLookup(), "event.timelineName");
    Check(missing, JS_ToPrimitiveHook(), "objectModel.toPrimitive");
    Check(missing, ScriptValue_ObjectTextHook(), "objectModel.objectText");
    Check(missing, Variable_AccessorHooks().get, "objectModel.accessorGet");
    Check(missing, Variable_AccessorHooks().set, "objectModel.accessorSet");
    Check(missing, Instance_ObjectModelHooks().isBuiltinGlobalName, "objectModel.isBuiltinGlobalName");
    Check(missing, Instance_ObjectModelHooks().makeBuiltinAccessor, "objectModel.makeBuiltinAccessor");
    Check(missing, Instance_World, "instanceWorld");
    Check(missing, Window_RoomHooks().currentRoom, "window.currentRoom");
    const BufferSurfaceAccess& surfaces = Buffer_GetSurfaceAccess();
    Check(missing, surfaces.exists, "surface.exists");
    Check(missing, surfaces.width, "surface.width");
    Check(missing, surfaces.height, "surface.height");
    Check(missing, surfaces.readPixels, "surface.readPixels");
    Check(missing, surfaces.writePixels, "surface.writePixels");
    Check(missing, Buffer_GetVertexAccess().find, "vertexBuffer.find");
    const CodeGameSource& code = Code_GameSource();
    Check(missing, code.routine, "code.routine");
    Check(missing, code.codeCount, "code.codeCount");
    Check(missing, code.codePresent, "code.codePresent");
    Check(missing, code.record, "code.record");
    Check(missing, code.debugInfo, "code.debugInfo");
    const GameDataRegistries& registries = GameData_Registries();
    Check(missing, registries.registerBuiltins, "registries.registerBuiltins");
    Check(missing, registries.variableSetNewFormat, "registries.variableSetNewFormat");
    Check(missing, registries.functionFind, "registries.functionFind");
    Check(missing, registries.variableFindOrAddName, "registries.variableFindOrAddName");
    Check(missing, registries.variableSizeNameTables, "registries.variableSizeNameTables");
    Check(missing, registries.variableSetName, "registries.variableSetName");
    Check(missing, registries.variableAddLocalTable, "registries.variableAddLocalTable");
    Check(missing, Audio_HostHooks().roomSpeed, "audio.roomSpeed");
    Check(missing, Surface_ScreenHooks().guiProjectionActive, "surface.guiProjectionActive");
    Check(missing, Surface_ScreenHooks().setDefaultProjection, "surface.setDefaultProjection");
    return missing.c_str();
}
