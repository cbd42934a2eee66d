#include "runner/builtin_families.h"

#include "audio/audio_builtins.h"
#include "core/registry/builtin_registry.h"
#include "core/registry/builtin_table.h"
#include "core/save_area.h"
#include "data/buffer/buffer_builtins.h"
#include "data/ds/builtins/ds_functions.h"
#include "data/file/file_functions.h"
#include "draw/graphics_builtins.h"
#include "draw/highscore/highscore.h"
#include "draw/highscore/highscore_draw.h"
#include "draw/particles/effects.h"
#include "draw/particles/particle_builtins.h"
#include "input/dialogs/interaction_builtins.h"
#include "input/gamepad.h"
#include "input/gamepad_builtins.h"
#include "input/keyboard_builtins.h"
#include "net/net_builtins.h"
#include "net/net_socket.h"
#include "render/d3d/d3d_builtins.h"
#include "render/shader/shader.h"
#include "render/shader/vertex_format.h"
#include "render/vertex/vertex_builder.h"
#include "runner/actions/action_functions.h"
#include "runner/assets/asset_builtins.h"
#include "runner/commands/game_functions.h"
#include "runner/loader/game_data.h"
#include "runner/misc_functions.h"
#include "runner/run_state.h"
#include "runner/service_families.h"
#include "runner/session/command_line.h"
#include "runner/session/frame_loop.h"
#include "runner/session/startup.h"
#include "runner/world/physics/physics_builtins.h"
#include "runner/world/room/room.h"
#include "runner/world/room/tile_builtins.h"
#include "script/js_global.h"
#include "services/buffer_async.h"
#include "services/http_builtins.h"
#include "services/http_request.h"
#include "services/iap.h"
#include "services/steam/steam.h"
#include "stdlib/math_builtins.h"

namespace {

// The buffer family: data's builtins with the asynchronous saves and loads of the
// services in their place.
void InitBufferFunctions() {
    Function_AddTable(BuiltinFunctionTable{kBufferFunctions, kBufferFunctionCount});
    Function_AddTable(BuiltinFunctionTable{kBufferAsyncFunctions, kBufferAsyncFunctionCount});
    Function_AddTable(BuiltinFunctionTable{kBufferLaterFunctions, kBufferLaterFunctionCount});
}

// The file family: data's files, INI, JSON and zip builtins, then the HTTP requests,
// whose memory budget follows the address space left at this start and whose time
// limit "-httptimeout" sets.
void InitFileAndHttpFunctions() {
    InitFileFunctions();
    Function_AddTable(BuiltinFunctionTable{kHttpFunctions, kHttpFunctionCount});
    HttpLimits limits = HTTP_GetLimits();
    limits.budgetBytes = HTTP_BudgetForAddressSpace();
    if (RunVars.Settings.httpTimeoutSeconds >= 0) limits.wholeTimeMs = RunVars.Settings.httpTimeoutSeconds * 1000;
    HTTP_SetLimits(limits);
}

// The highscore table is read while the builtins are set up, before the start-up
// names the game's save area: name it here first, after the project as the start-up
// does (a game without a project name keeps the area it has).
void LoadHighscores() {
    const char* project = GameData_Header().projectName;
    if (project != nullptr && project[0] != '\0') LoadSave_SetGameName(project);
    Highscore_Load();
}

// The interaction group: input's rows, then the highscore table's, which sit above
// input with the drawing of the table.
void InitInteractionFamily() {
    InitInteractionFunctions();
    Highscore_RegisterFunctions();
}

// The gamepads: polled only for a game whose feature word asks for them.
constexpr uint64_t kFeatureGamepads = 4;
void InitGamepadFamily() {
    Gamepad_SetPollingEnabled((GameData_Header().optionBits & kFeatureGamepads) != 0);
    InitGamepadFunctions();
}

// Steam starts with the app id of the game data being read (its general
// information has just been read), from the program's folder (asked for only when
// there is an app id).
void InitSteamFamily() {
    const auto appId = static_cast<int32_t>(GameData_Header().steamAppId);
    Steam_Configure(appId, appId != 0 ? GetProgramPath() : "");
    InitSteamFunctions();
}

// The effects read the current room's speed and size and the measured frame rate.
void EffectRoomOfRun(EffectRoom* out) {
    out->fps = RunVars.fps;
    if (RunVars.Room == nullptr) return;
    out->speed = RunVars.Room->speed;
    out->width = RunVars.Room->width;
    out->height = RunVars.Room->height;
}

// The network layer dumps every packet it sends and receives under "-networkdebug";
// "-netidletimeout" sets how long a server's connection may go without a whole
// message; "-netshareloopback" counts this machine's peers in the share of one network.
void InitNetworkFamily() {
    Network_Settings().debugDumps = RunVars.Settings.networkDebug;
    if (RunVars.Settings.netIdleTimeoutMs >= 0) Network_Settings().idleTimeoutMs = RunVars.Settings.netIdleTimeoutMs;
    if (RunVars.Settings.netShareLoopback) Network_Settings().shareCountsLoopback = true;
    Network_RegisterFunctions();
}

void InitParticleFamily() {
    Effect_SetRoomSource(EffectRoomOfRun);
    Particle_RegisterFunctions();
}

}  // namespace

void Runner_InstallBuiltinFamilies() {
    Builtin_SetFamilyRegistrar(BuiltinFamily::Steam, InitSteamFamily);
    Builtin_SetFamilyRegistrar(BuiltinFamily::HighscoreLoad, LoadHighscores);
    Builtin_SetFamilyRegistrar(BuiltinFamily::Game, RegisterGameFunctions);
    Builtin_SetFamilyRegistrar(BuiltinFamily::Math, InitMathFunctions);
    Builtin_SetFamilyRegistrar(BuiltinFamily::Resource, RegisterResourceFunctions);
    Graphics_SetTileRegistrar(Tile_RegisterFunctions);
    Builtin_SetFamilyRegistrar(BuiltinFamily::Graphic, Graphics_RegisterFunctions);
    Builtin_SetFamilyRegistrar(BuiltinFamily::Action, InitActionFunctions);
    Highscore_SetDrawRegistrar(Highscore_RegisterDrawFunctions);
    Builtin_SetFamilyRegistrar(BuiltinFamily::Graphics3D, D3D_RegisterBuiltins);
    Builtin_SetFamilyRegistrar(BuiltinFamily::Interaction, InitInteractionFamily);
    Builtin_SetFamilyRegistrar(BuiltinFamily::Particle, InitParticleFamily);
    Builtin_SetFamilyRegistrar(BuiltinFamily::Misc, InitMiscFunctions);
    Builtin_SetFamilyRegistrar(BuiltinFamily::DataStructures, InitDSFunctions);
    Builtin_SetFamilyRegistrar(BuiltinFamily::Sound, InitSoundFunctions);
    Builtin_SetFamilyRegistrar(BuiltinFamily::File, InitFileAndHttpFunctions);
    Builtin_SetFamilyRegistrar(BuiltinFamily::Physics, Physics_RegisterFunctions);
    Builtin_SetFamilyRegistrar(BuiltinFamily::Gamepad, InitGamepadFamily);
    Builtin_SetFamilyRegistrar(BuiltinFamily::Buffer, InitBufferFunctions);
    Builtin_SetFamilyRegistrar(BuiltinFamily::VertexBuffer, VertexBuilder_RegisterBuiltins);
    Builtin_SetFamilyRegistrar(BuiltinFamily::Networking, InitNetworkFamily);
    Builtin_SetFamilyRegistrar(BuiltinFamily::Shader, Shader_RegisterBuiltins);
    Builtin_SetFamilyRegistrar(BuiltinFamily::VertexFormat, VertexFormat_RegisterBuiltins);
    Builtin_SetFamilyRegistrar(BuiltinFamily::PlatformServices, Platform_RegisterWin8Functions);
    Builtin_SetFamilyRegistrar(BuiltinFamily::PushNotification, Platform_RegisterPushFunctions);
    Builtin_SetFamilyRegistrar(BuiltinFamily::Kavo, Platform_RegisterKavoFunctions);
    Builtin_SetFamilyRegistrar(BuiltinFamily::ObjectModel, JS_RegisterBuiltins);
    Builtin_SetFamilyRegistrar(BuiltinFamily::InAppPurchase, InitIAPFunctions);
    Builtin_SetFamilyRegistrar(BuiltinFamily::OtherPlatforms, Platform_RegisterOtherPlatformFunctions);
}
