#include "runner/session/runner_reset.h"

#include "audio/audio_builtins.h"
#include "audio/engine/audio_debug.h"
#include "audio/engine/audio_emitter.h"
#include "audio/engine/audio_voice.h"
#include "audio/legacy/legacy_sound.h"
#include "audio/sound.h"
#include "core/code/code.h"
#include "core/code/current_event.h"
#include "core/code/runtime_error.h"
#include "core/common.h"
#include "core/profiler.h"
#include "core/registry/builtin_registry.h"
#include "core/registry/constants.h"
#include "core/registry/variable_access.h"
#include "core/registry/variable_registry.h"
#include "core/save_area.h"
#include "core/save_writer.h"
#include "core/value/value.h"
#include "core/value/value_array.h"
#include "core/value/value_string.h"
#include "core/vm/vm.h"
#include "data/buffer/buffer.h"
#include "data/ds/ds_common.h"
#include "data/file/file_functions.h"
#include "data/file/file_system.h"
#include "draw/draw_screen.h"
#include "draw/font/font.h"
#include "draw/font/text.h"
#include "draw/highscore/highscore.h"
#include "draw/layers/background.h"
#include "draw/layers/particles.h"
#include "draw/layers/room_layers.h"
#include "draw/overlay/debug_panel.h"
#include "draw/sprite/sprite.h"
#include "input/dialogs/dialogs.h"
#include "input/dialogs/interaction_builtins.h"
#include "input/gamepad.h"
#include "input/io.h"
#include "net/debugger.h"
#include "net/extension_calls.h"
#include "net/extension_packages.h"
#include "net/network.h"
#include "physics/physics_fixture.h"
#include "physics/physics_guard.h"
#include "physics/physics_joint.h"
#include "render/d3d/d3d_lights.h"
#include "render/d3d/d3d_primitives.h"
#include "render/d3d/model3d.h"
#include "render/device/display_modes.h"
#include "render/device/graphics_device.h"
#include "render/pipeline/primitives.h"
#include "render/shader/shader.h"
#include "render/shader/vertex_format.h"
#include "render/texture/texture_draw.h"
#include "render/vertex/vertex_builder.h"
#include "render/window/graphics_window.h"
#include "runner/actions/action_functions.h"
#include "runner/commands/instance_commands.h"
#include "runner/commands/motion_commands.h"
#include "runner/commands/motion_grid.h"
#include "runner/debug/debug_refs.h"
#include "runner/debug/debug_writers.h"
#include "runner/events/event.h"
#include "runner/events/event_dispatch.h"
#include "runner/events/timeline.h"
#include "runner/loader/game_data.h"
#include "runner/loader/options.h"
#include "runner/loader/working_directory.h"
#include "runner/session/draw_event_pass.h"
#include "runner/session/frame_loop.h"
#include "runner/session/game_lifecycle.h"
#include "runner/session/game_save.h"
#include "runner/session/room_drawing.h"
#include "runner/session/startup.h"
#include "runner/world/instance/instance.h"
#include "runner/world/instance/instance_list.h"
#include "runner/world/object/object.h"
#include "runner/world/object/object_lists.h"
#include "runner/world/path.h"
#include "runner/world/room/room.h"
#include "runner/world/script.h"
#include "script/js_global.h"
#include "script/math_support.h"
#include "services/async_requests.h"
#include "services/buffer_async.h"
#include "services/http_request.h"
#include "services/iap.h"
#include "services/kavo.h"
#include "services/online/achievement_cache.h"
#include "services/steam/steam.h"
#include "stdlib/date_builtins.h"

namespace {

// When a row runs: at the end of the frames (before the quit is posted), in the
// shut-down only (the services, devices and tables the program starts again for
// every game), or with the game's modules, which the test fixtures reset too.
enum class Stage { Finish, Session, Game };

// One module's reset: what puts its state back to where a process starts, and the
// source files (by file name) whose file-scope state it covers.
struct ModuleReset {
    Stage stage;
    void (*reset)();
    const char* files;
};

// Every module's reset, in the order they need (rooms and carried instances before
// the objects their instances name, code objects after the rooms that share them,
// the buffers before the formats they name). tests/runner/reset_table_test.cpp
// fails on a source file of src/ holding mutable file-scope state that no row, nor
// kProcessWide, nor kNotResetYet names.
const ModuleReset kModuleResets[] = {
    {Stage::Finish, &Dialog_Shutdown, "dialogs.cpp"},  // an open dialog's program is ended and reaped
    {Stage::Finish, &IO_End, "io.cpp io_record.cpp virtual_keys.cpp"},
    {Stage::Finish, [] { Sound_Quit(); },
     "sound.cpp audio_engine.cpp audio_asset.cpp audio_group.cpp audio_recording.cpp audio_stream.cpp "
     "audio_sync_group.cpp"},
    {Stage::Session, &Kavo_Shutdown, "kavo.cpp"},
    {Stage::Session, &Debug_StopServer, "debugger.cpp"},
    {Stage::Session, &Network_Shutdown, "network.cpp net_socket.cpp rely.cpp"},
    {Stage::Session, &External_FreeAll, "extension_calls.cpp"},
    // With its parts, whose state changes only while Steam runs.
    {Stage::Session, &Steam_Shutdown,
     "steam.cpp steam_cloud.cpp steam_leaderboards.cpp steam_overlay.cpp steam_user_stats.cpp steam_workshop.cpp"},
    {Stage::Session, &File_CloseAll, "file_functions.cpp file_handles.cpp ini_builtins.cpp"},
    // The save files still queued reach the disk before the program ends.
    {Stage::Session, &LoadSave_WaitForWrites, "save_writer.cpp"},
    {Stage::Session, &FileSystem_Shutdown, "file_system.cpp"},
    {Stage::Session, &Constant_FreeAll, "constants.cpp"},
    // The direct-call slots go back to no entry with the table.
    {Stage::Session, &Builtin_FreeTable, "builtin_registry.cpp ds_list_builtins.cpp"},
    {Stage::Session, &Variable_FreeNameTables, "variable_registry.cpp"},
    {Stage::Game, &GameSave_Reset, "game_save.cpp"},
    {Stage::Game, &Layer_ReleasePools, "room_layers.cpp"},  // before the instances and rooms its nodes refer to
    {Stage::Game,
     [] {
         DeleteRoomStates();  // the live rooms RunVars.RoomStates holds
         FreeCarriedInstances();
     },
     "game_lifecycle.cpp"},
    {Stage::Game, &Room_Free, "room_table.cpp room_instances.cpp"},
    {Stage::Game, &PhysicsFixture_DeleteAll, "physics_fixture.cpp"},
    {Stage::Game, &PhysicsJoint_DeleteAll, "physics_joint.cpp"},
    {Stage::Game, &Physics_RemoveAssertHandler, "physics_guard.cpp"},  // debug mode ends with the run
    {Stage::Game, &DeleteAllInstances, "instance_list.cpp"},
    {Stage::Game, &ClearPendingChanges, "frame_loop.cpp"},
    {Stage::Game, &Code_FreeTable, "code.cpp"},  // the creation codes the rooms shared
    {Stage::Game, &ObjectLists_FreeAll, "object_lists.cpp"},
    {Stage::Game, &Object_Free, "object.cpp"},
    {Stage::Game,
     [] {
         Sprite_Free();
         Sprite_Shutdown();
     },
     "sprite.cpp"},
    {Stage::Game, &Background_Free, "background.cpp"},
    {Stage::Game, &Font_Free, "font.cpp"},
    {Stage::Game, &Text_Shutdown, "text.cpp"},        // the built-in font and the text state
    {Stage::Game, &Sound_Clear, "legacy_sound.cpp"},  // the legacy sound table read from SOND
    {Stage::Game, &Script_Free, "script.cpp"},
    {Stage::Game, &TimeLine_Free, "timeline.cpp"},
    {Stage::Game, &Path_FreeAll, "path.cpp"},
    {Stage::Game, &MPGrid_FreeAll, "motion_grid.cpp"},
    {Stage::Game, &MP_ResetPotentialSettings, "motion_commands.cpp"},
    // The shaders' texts lie in the image; the probe still judging them stops with them.
    {Stage::Game, &Shader_FreeAll, "shader.cpp"},
    {Stage::Game, &VertexBuilder_FreeAll, "vertex_builder.cpp"},  // the buffers before the formats they name
    {Stage::Game, &Model3D_FreeAll, "model3d.cpp"},
    {Stage::Game, &VertexFormat_Reset, "vertex_format.cpp"},
    {Stage::Game, &GameData_Free, "game_data.cpp"},
    {Stage::Game, &Instance_FreeSlots, "instance.cpp"},  // the loaded game's global object and slot count
    // The next game's header turns the object model on again if it uses it.
    {Stage::Game, &Variable_ResetState, "variable_access.cpp"},
    {Stage::Game, &BufferAsync_Reset, "buffer_async.cpp"},     // an open buffer group and its pending items
    {Stage::Game, &IAP_Reset, "iap.cpp"},                      // the store's catalogue, purchases and queued answers
    {Stage::Game, &Draw_ResetScreenState, "draw_screen.cpp"},  // the GUI settings and the application surface
    {Stage::Game, &RoomDrawing_Reset, "room_drawing.cpp"},     // the mouse factors of the views
    {Stage::Game, &Gamepad_Shutdown, "gamepad.cpp"},           // the pads made when the builtins were registered
    {Stage::Game, &Highscore_Free, "highscore.cpp"},
    {Stage::Game, &DS_FreeAll, "ds_common.cpp"},                  // the containers, and the tables' high-water marks
    {Stage::Game, &LoadSave_ClearAllowedPaths, "save_area.cpp"},  // the files the dialogs allowed
    {Stage::Game, &Error_Reset, "runtime_error.cpp"},             // error_last, error_occurred, an abort under way
    {Stage::Game, &Buffer_FreeAll, "buffer.cpp"},                 // the next buffer made is index 0 again
    {Stage::Game, &Audio_FreeEmitters, "audio_emitter.cpp"},      // emitters, and the listener mask
    {Stage::Game, &Audio_ResetVoiceIds, "audio_voice.cpp"},       // voices, and the voice ids
    {Stage::Game, &Random_Reset, "common.cpp"},                   // the generator as seed 0 leaves it
    // The interpreter's rows.
    {Stage::Game, &Event_ResetCurrent, "current_event.cpp"},    // the event being run
    {Stage::Game, &Array_ResetAccessState, "value_array.cpp"},  // the last access error, the scratch element
    {Stage::Game, &Value_ResetSettings, "value_string.cpp"},    // the epsilon, the string limit
    {Stage::Game, &VM_ResetRuns, "vm_debug.cpp vm_exec.cpp"},   // breakpoints, the step asked, the runs' depth

    // The language's library and the data structures' rows.
    {Stage::Game, &File_EndSearch, "file_builtins.cpp"},  // a search file_find_first left open
    // The object model's prototypes and builtins object (the instances' row collected them); the
    // property keys js_call.cpp and js_object.cpp intern are the same for every game and stay.
    {Stage::Game, &JS_ForgetBuiltIns,
     "date_prototype.cpp js_array.cpp js_convert.cpp js_error.cpp js_global.cpp js_call.cpp js_object.cpp"},
    {Stage::Game, &JS_MathRandomReset, "math_support.cpp"},  // Math.random's generator
    // date_set_timezone's choice; the date strings' locale, made once, stays the process's.
    {Stage::Game, [] { Date_SetLocalTime(true); }, "date_builtins.cpp"},

    // Drawing, rendering, audio and input rows.
    {Stage::Game, &Frustum_Reset, "d3d_lights.cpp"},
    {Stage::Game, &D3D_ResetPrimitives, "d3d_primitives.cpp"},  // a primitive begun and not ended
    {Stage::Game, &Display_ForgetRequest, "display_modes.cpp"},
    {Stage::Game, &Graphics_ResetPrimitives, "primitives.cpp"},  // the drawing colour, alpha and circle precision
    {Stage::Game, &GR_Texture_ResetDrawSettings, "texture_draw.cpp"},

    {Stage::Game, &AudioBuiltins_ForgetNoAudioGroups, "audio_builtins.cpp"},   // the groups "-noaudio" marked loaded
    {Stage::Game, [] { Audio_SetDebugDrawing(nullptr); }, "audio_debug.cpp"},  // the audio pages draw on the overlay
    {Stage::Game, &Font_ResetFrameCache, "font_draw.cpp"},  // the sprite fonts' frames, which name the game's sprites
    {Stage::Game, &Debug_ResetPanel, "debug_panel.cpp"},    // the game the panel shows, the clicks counted
    {Stage::Game, [] { Sprite_SetDrawingInstance(nullptr); }, "sprite_draw.cpp"},  // the instance being drawn
    {Stage::Game, &Interaction_ResetSplash, "interaction_builtins.cpp"},           // the splash screens' settings

    // The runner's events, actions, debugging and world; physics; the services' rows.
    {Stage::Game, &Action_Reset, "action_drawing.cpp action_functions.cpp"},  // the particle slots
    {Stage::Game, &Command_ForgetRegion, "instance_commands.cpp"},
    {Stage::Game, &Event_Reset, "event.cpp action_relative.cpp"},  // the depth and the relative flag
    {Stage::Game, &Dispatch_Reset, "event_dispatch.cpp"},          // the mouse, the joysticks, async_load
    {Stage::Game, &Option_Reset, "options.cpp"},
    {Stage::Game, &WorkingDirectory_Free, "working_directory.cpp"},
    {Stage::Game, [] { Instances.MotionChanges = 0; }, "instance.cpp"},  // the motion count
    {Stage::Game, &Extension_Free, "extension_packages.cpp"},
    // The debugger's handles, watches and caches: the link's, which the session keeps.
    {Stage::Session,
     [] {
         DebugRef_Reset();
         DebugWatch_Reset();
         DebugCmd_Reset();
     },
     "debug_refs.cpp debug_watch.cpp debug_commands.cpp"},
    {Stage::Session, &AchievementCache_Reset, "achievement_cache.cpp"},  // after the service saved it

    // The run's own state.
    {Stage::Game, &RunState_Reset, "run_state.cpp run_flags.cpp"},  // RunVars and RunFlags but their carried parts
    {Stage::Game, &Startup_Reset, "startup.cpp"},                   // the virtual clock
    {Stage::Game, &DrawEventPass_Reset, "draw_event_pass.cpp"},

    {Stage::Session, &HTTP_StopWorkers, "http_request.cpp"},
    {Stage::Session, &HTTP_FreeRequests, "async_requests.cpp"},
    {Stage::Session, &Particle_Shutdown, "particle_draw.cpp particle_engine.cpp effects.cpp"},
    {Stage::Session, &VM_FreeWithList, "vm_call.cpp"},
    {Stage::Session, &BuiltinVariable_FreeAll, "variable_registry.cpp"},
    {Stage::Session, &Sound_DestroyAll, "legacy_sound.cpp"},
    {Stage::Session, &Profiler::Destroy, "profiler.cpp"},
    {Stage::Session, &Graphics_Shutdown,
     "graphics_device.cpp texture.cpp surface.cpp debug_overlay.cpp pixel_transfers.cpp vertex_batch.cpp "
     "render_state_cache.cpp render_states.cpp matrices.cpp texture_list.cpp"},
    {Stage::Session, &Window_Destroy, "graphics_window.cpp"},
};

// Files whose file-scope state is truly the process's, each group with why.
struct ProcessWide {
    const char* files;
    const char* why;
};
const ProcessWide kProcessWide[] = {
    {"startup_files.cpp",
     "the program's and game's folders and the save folder a launcher chose: what a chained game carries over; the "
     "entry's loop resets the rest itself"},
    {"console.cpp crash_note.cpp exit_folder.cpp memory_manager.cpp static_tables.cpp timing.cpp",
     "the process's consoles, crash handlers, temporary folder, memory counters, table registry and clock start"},
    {"gpu_displays.cpp gpu_gl_shader.cpp gpu_gl_states.cpp gpu_gl_system.cpp gpu_gl_vertex_buffer.cpp "
     "gpu_shader_probe.cpp gpu_system.cpp gamepad_headless.cpp gamepad_sdl.cpp joystick.cpp joystick_headless.cpp "
     "joystick_sdl.cpp window.cpp window_headless.cpp window_sdl.cpp clock.cpp thread.cpp skeleton_atlas.cpp "
     "message_box.cpp error_dialog.cpp",
     "the platform's back ends, its OpenGL entry points and what it found out about the machine, chosen once"},
    {"sound_hardware.cpp cd_audio.cpp music_player.cpp sound_loopback.cpp audio_ogg.cpp font_glyph_cache.cpp "
     "image_decode.cpp",
     "libraries opened once (ALSA, the CD and music players, the loopback device, the Ogg log sink, FreeType, PNG)"},
    {"string_builtins.cpp string_prototype.cpp os_queries.cpp machine_id.cpp json_convert.cpp "
     "event_names.cpp",
     "the locale, the system's name, the machine id and texts made once from constants"},
    {"object_base.cpp", "the object model's interned property keys and node pools, the same for every game"},
    {"js_to_number.cpp vm_exceptions.cpp vm_run_state.cpp value.cpp buffer_builtins.cpp drawing_builtins.cpp "
     "sprite_draw_builtins.cpp skeleton.cpp window_views.cpp instance_world.cpp wiring.cpp",
     "hook tables (kHookTables in runner/wiring.cpp), installed again by the wiring at every start"},
    {"line_table.cpp vm_verify.cpp builtin_args.cpp", "scratch texts rewritten before every read"},
    {"run_harness.cpp", "the game test program's harness, installed by the test for the whole process"},
    {"shader_probe.cpp",
     "the shader probe's switch, turned on by the program's entry for the whole process (the probe still judging "
     "a game's shaders is stopped by Shader_FreeAll, the shaders' row)"},
    {"event_trace.cpp",
     "the event trace the command line opens: one file for the process, a chained game's events go on in it"},
    {"iap_store.cpp iap_scripted_store.cpp",
     "the store's back end and the scripted stand-in a test installs for the process, with its script and the "
     "record of calls the test reads after the game"},
    {"gc.cpp",
     "the collections' stamp: what a collection reaches keeps its number, so the count only grows (a count begun "
     "again would meet stamps an object kept)"},
    {"instance_vars.cpp", "the instance record's fixed size, counted once from its fields' types"},
    {"ds_map.cpp", "the maps' serial numbers, unique for the process's life and never seen by a game"},
    {"vm_decode.cpp",
     "the execution forms' generation, which only grows: a form made before a later change never passes as current"},
    {"vm_run.cpp", "the stackless run's scope slots, which every such run writes before it reads them"},
    {"desktop_opener.cpp",
     "the desktop opener's one-a-second limit and the thread that reaps its openers: a chained game does not get a "
     "fresh allowance"},
    {"graphics_builtins.cpp",
     "the tile builtins' registrar, installed again by the start-up (Runner_InstallBuiltinFamilies) at every start"},
    {"sprite_vector_draw.cpp room_physics.cpp",
     "scratch points (a vector strip's, the bodies' places before a physics step) rewritten before every read"},
};

// Files holding state that the restart does not reset yet: none. A file is listed
// here only while its reset is being made, so the table test names it meanwhile.
const char* const kNotResetYet = "";

void RunRows(bool (*take)(Stage stage)) {
    for (const ModuleReset& row : kModuleResets)
        if (take(row.stage)) row.reset();
}

}  // namespace

void Runner_FreeModules() {
    RunRows([](Stage stage) { return stage == Stage::Game; });
}

void Runner_FinishModules() {
    RunRows([](Stage stage) { return stage == Stage::Finish; });
}

void Runner_ResetModules() {
    RunRows([](Stage stage) { return stage != Stage::Finish; });
}

std::string Runner_ResetTableFiles(ResetTableList list) {
    std::string files;
    auto add = [&files](const char* names) {
        if (!files.empty()) files += ' ';
        files += names;
    };
    switch (list) {
        case ResetTableList::Rows:
            for (const ModuleReset& row : kModuleResets) add(row.files);
            break;
        case ResetTableList::ProcessWide:
            for (const ProcessWide& row : kProcessWide) add(row.files);
            break;
        case ResetTableList::NotResetYet:
            add(kNotResetYet);
            break;
    }
    return files;
}
