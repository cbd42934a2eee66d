// The runner made ready in this process as the program makes it before it loads the
// game, and the game's image read as the program's start reads it: the set-up of the
// in-process tests that load a data image.
#pragma once

#include <string>

#include "answering_registries.h"
#include "audio/sound.h"
#include "core/code/code.h"
#include "core/registry/builtin_table.h"
#include "core/run_flags.h"
#include "core/static_tables.h"
#include "platform/dialog/message_box.h"
#include "platform/time/clock.h"
#include "render/device/graphics_device.h"
#include "render/window/graphics_window.h"
#include "runner/builtin_families.h"
#include "runner/loader/game_data.h"
#include "runner/run_state.h"
#include "runner/session/frame_loop.h"
#include "runner/session/runner_reset.h"
#include "runner/variables/builtin_variables.h"
#include "support/render/real_device.h"

// Tables built, message boxes answered headless, the modules and builtins of an
// earlier test freed and the builtin families and variables installed.
inline void PrepareRunnerTables() {
    StaticTables_Build();
    MessageBox_SetHeadless(true);
    Runner_FreeModules();
    Builtin_FreeTable();
    Runner_InstallBuiltinFamilies();
    InitQSLFunctions();
    InitBuiltinVariables();
}

// The tables, the real offscreen device at the game's 400 x 240, and loader
// registries that answer every name. False when the device does not open.
inline bool PrepareRunnerForGame() {
    PrepareRunnerTables();
    if (!OpenRealDevice(400, 240)) return false;
    GameData_SetRegistries(AnsweringEveryName());
    return true;
}

// No run going and no room pending, the step and frame counters at zero.
inline void ResetRunState() {
    RunFlags.Running = false;
    Run_ClearPendingRoom();
    RunVars.StepCount = 0;
    RunVars.FrameCount = 0;
    RunVars.FrameLimit = 0;
    RunFlags.HeadlessExitAfterRoomCode = false;
}

// Reads the data image at `path`, its code and its chunks.
inline bool ReadGameImage(const std::string& path) {
    GameLoadParams params;
    params.dataFile = path.c_str();
    params.programPath = nullptr;
    return RunnerLoadGame(params, nullptr) && Code_Load(GameData_Image(), GameData_ImageSize()) && LoadGameData();
}

// Undoes a loaded game after its run has ended (EndGame): the sounds and the audio
// device, the room and the modules, the image, the device and window, the clock,
// the default registries, and no run pending.
inline void ReleaseLoadedGame() {
    Sound_Quit();
    RunVars.Room = nullptr;
    Runner_FreeModules();
    GameData_Free();
    Graphics_Shutdown();
    Window_Destroy();
    Clock_SetSource(nullptr);
    GameData_SetRegistries(GameData_DefaultRegistries());
    RunFlags.Running = false;
    Run_ClearPendingRoom();
}
