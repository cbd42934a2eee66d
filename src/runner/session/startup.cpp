#include "runner/session/startup.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/engine/audio_engine.h"
#include "audio/legacy/legacy_sound.h"
#include "audio/sound.h"
#include "core/code/code.h"
#include "core/code/runtime_error.h"
#include "core/common.h"
#include "core/console.h"
#include "core/crash_note.h"
#include "core/exit_folder.h"
#include "core/format.h"
#include "core/memory_manager.h"
#include "core/profiler.h"
#include "core/registry/builtin_registry.h"
#include "core/registry/constants.h"
#include "core/registry/variable_access.h"
#include "core/registry/variable_registry.h"
#include "core/run_flags.h"
#include "core/save_area.h"
#include "core/save_area_upkeep.h"
#include "core/save_writer.h"
#include "core/static_tables.h"
#include "core/timing.h"
#include "core/value/object_base.h"
#include "core/value/value.h"
#include "core/value/value_string.h"
#include "core/vm/vm.h"
#include "data/file/file_functions.h"
#include "data/file/file_system.h"
#include "draw/draw_screen.h"
#include "draw/graphic_assets.h"
#include "draw/highscore/highscore.h"
#include "draw/layers/particles.h"
#include "draw/particles/particle_draw.h"
#include "draw/particles/particle_shapes.h"
#include "input/dialogs/dialogs.h"
#include "input/io.h"
#include "input/io_record.h"
#include "input/virtual_keys.h"
#include "net/debugger.h"
#include "net/extension_calls.h"
#include "net/network.h"
#include "platform/dialog/error_dialog.h"
#include "platform/dialog/message_box.h"
#include "platform/gpu/gpu_shader_probe.h"
#include "platform/time/clock.h"
#include "platform/window/window.h"
#include "render/debug/debug_overlay.h"
#include "render/device/graphics_device.h"
#include "render/shader/shader_probe.h"
#include "render/texture/texture.h"
#include "render/window/graphics_window.h"
#include "runner/builtin_families.h"
#include "runner/debug/debug_link.h"
#include "runner/events/event_trace.h"
#include "runner/events/timeline.h"
#include "runner/loader/game_data.h"
#include "runner/loader/options.h"
#include "runner/loader/working_directory.h"
#include "runner/session/command_line.h"
#include "runner/session/frame_loop.h"
#include "runner/session/game_lifecycle.h"
#include "runner/session/runner_reset.h"
#include "runner/variables/builtin_variables.h"
#include "runner/wiring.h"
#include "runner/world/instance/instance.h"
#include "runner/world/object/object.h"
#include "runner/world/object/object_lists.h"
#include "runner/world/room/room.h"
#include "runner/world/script.h"
#include "services/http_request.h"
#include "services/kavo.h"
#include "services/steam/steam.h"

namespace {

// The clock of "-virtualclock", from 0 at the start of every game.
VirtualClock g_virtualClock;

void ReleaseCaption(SharedString*& caption) {
    if (caption != nullptr) SharedString_Release(caption);
    caption = nullptr;
}

// A game that cannot be run: end the process with 1 after the end-of-run steps
// (RunVars.LoadFailed), or, chained, return to the launching game.
void FailLoad() {
    if (RunFlags.Chained) {
        Run_RequestEndGame();
        return;
    }
    RunVars.LoadFailed = true;
}

// The switches that take effect outside this module.
void ApplyRunSettings() {
    RunSettings& s = RunVars.Settings;
    MessageBox_SetHeadless(RunFlags.HeadlessNoDialogs);
    Console_SetOutputFile(s.consoleOutput && s.consoleOutputFile != nullptr ? s.consoleOutputFile : "");
    Console_SetDebugOutputFile(s.debugOutput && s.debugOutputFile != nullptr ? s.debugOutputFile : "");
    // The copies are appended to as the run goes: a file that cannot be written is
    // said once, here, and the run goes on without it.
    for (const char* path :
         {s.consoleOutput ? s.consoleOutputFile : nullptr, s.debugOutput ? s.debugOutputFile : nullptr}) {
        if (path == nullptr || path[0] == '\0') continue;
        if (std::FILE* file = std::fopen(path, "ab"); file != nullptr) {
            std::fclose(file);
        } else {
            std::fprintf(stderr, "%s: cannot write %s: %s\n",
                         CommandLine_ProgramName(RunVars.CommandLine.count > 0 ? RunVars.CommandLine.args[0] : nullptr),
                         path, std::strerror(errno));
        }
    }
    RunVars.FrameLimit = s.frameLimit;
    Clock_SetSource(s.virtualClock ? &g_virtualClock : nullptr);
    if (s.eventTraceFile != nullptr && !EventTrace_IsOpen() && !EventTrace_Open(s.eventTraceFile))
        LogConsole->Output("Unable to open the event trace file %s\n", s.eventTraceFile);
}

// "data.win" beside the program, when it opens.
void FindDataFileBesideProgram() {
    const char* program = GetProgramPath();
    const char* slash = std::strrchr(program, '/');
    if (slash == nullptr) return;
    char path[4096];
    if (Format_Bounded(path, sizeof path, "%.*sdata.win", static_cast<int>(slash - program + 1), program) + 1 >=
        sizeof path)
        return;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return;
    std::fclose(file);
    size_t length = std::strlen(path);
    MEM_FREE(RunVars.DataFile);
    RunVars.DataFile = static_cast<char*>(MEM_ALLOC(length + 1));
    std::memcpy(RunVars.DataFile, path, length + 1);
}

// The options file's settings where no switch was given.
void TakeIniSettings(const RunnerIniSettings& ini) {
    RunSettings& s = RunVars.Settings;
    s.debugMode = ini.debugMode;
    s.trace = ini.trace;
    s.singleVertexBuffer = ini.singleVertexBuffer;
    s.noVertexBuffer = ini.noVertexBuffer;
    s.manualVsync = ini.alternateSync;
    s.createTexturesOnDemand = ini.createTexturesOnDemand;
    SleepMargin = ini.sleepMargin;
    VMRun.TraceFlag = s.trace;  // the switch or the file: the interpreter logs each script it enters
}

RunnerIniSettings MakeIniSettings() {
    const RunSettings& s = RunVars.Settings;
    RunnerIniSettings ini;
    ini.debugMode = s.debugMode;
    ini.trace = s.trace;
    ini.singleVertexBuffer = s.singleVertexBuffer;
    ini.noVertexBuffer = s.noVertexBuffer;
    ini.vertexBufferGiven = s.vertexBufferGiven;
    ini.alternateSync = s.manualVsync;
    ini.manualVsyncGiven = s.manualVsync;
    ini.createTexturesOnDemand = s.createTexturesOnDemand;
    ini.sleepMargin = SleepMargin;
    ini.sleepMarginGiven = s.sleepMarginGiven;
    return ini;
}

// The graphics sequence: the device on the main window, then the asset textures.
bool StartGraphics() {
    const GameHeader& header = GameData_Header();
    GraphicsDeviceOptions options;
    options.softwareVertexProcessing = RunVars.Settings.softwareDevice;
    options.manualVsync = RunVars.Settings.manualVsync;
    options.intel = RunVars.Settings.intelAdapter;
    options.vanilla = RunVars.Settings.vanillaGraphics;
    options.vertexBufferMethod = RunVars.Settings.noVertexBuffer ? 2 : RunVars.Settings.singleVertexBuffer ? 0 : 1;
    Graphics_SetDeviceOptions(options);
    TextureM_SetCreateOnDemand(RunVars.Settings.createTexturesOnDemand);
    TextureM_SetCompressTextures(RunVars.Settings.compressTextures);
    LogConsole->Output("GR_D3D_Init()\n");
    if (!GR_D3D_Init(header.windowWidth, header.windowHeight, header.flags)) return false;
    Draw_SetApplicationSurfaceSize(header.windowWidth, header.windowHeight);
    LogConsole->Output("Background_InitTextures()\n");
    Background_InitTextures();
    LogConsole->Output("Sprite_InitTextures()\n");
    Sprite_InitTextures();
    LogConsole->Output("Font_InitTextures()\n");
    Font_InitTextures();
    return true;
}

}  // namespace

void InitGDIPlus() {
    for (TouchPoint& point : IO.LiveTouch) point = TouchPoint{};
}

void ShutdownGDIPlus() {}

namespace {

// The score, lives and health, their captions' switches and the loop's other values
// as a process starts them.
void PutBackRunLoopValues() {
    RunVars.score = 0;
    RunVars.lives = -1;
    RunVars.health = 100.0;
    RunVars.show_score = true;
    RunVars.show_lives = false;
    RunVars.show_health = false;
    RunVars.transition_kind = 0;
    RunVars.view_current = 0;
    RunVars.cursor_sprite = -1;
    RunVars.game_id = 0;
}

}  // namespace

void InitCaptions() {
    RunVars.caption_score = nullptr;
    RunVars.caption_lives = nullptr;
    RunVars.caption_health = nullptr;
    RunVars.caption_score = SharedString::New("Score: '");
    RunVars.caption_lives = SharedString::New("Lives: ");
    RunVars.caption_health = SharedString::New("Health: ");
    PutBackRunLoopValues();
    RunVars.CaptionChanged = false;
    RunVars.StepCount = 0;
    RunFlags.DrawingEnabled = true;
    RunFlags.Running = false;
    DebugLink.Paused = false;
}

void Startup_Reset() { g_virtualClock.Set(0); }

void Startup_RunWithoutWindow() { RunVars.WithoutWindow = true; }

bool InitRunner() {
    Timing_Init();
    const char* noDisplay = nullptr;
    if (RunVars.WithoutWindow) {
        PlatformWindow_ChooseBackend(WindowBackend::Headless, nullptr);
        LogConsole->Output("Running without a window, as asked\n");
    } else if (PlatformWindow_ChooseBackend(WindowBackend::Sdl, &noDisplay) == WindowBackend::Headless) {
        LogConsole->Output("No display (%s): running without a window\n", noDisplay != nullptr ? noDisplay : "unknown");
        // Nothing a user can do ends such a run unless the game ends itself.
        if (RunVars.FrameLimit <= 0)
            LogConsole->Output("Without a window and without -frames, only the game or a signal ends this run\n");
    }
    Common_InitCRCTable();
    InitGDIPlus();
    Constant_RegisterBuiltins();
    Runner_InstallBuiltinFamilies();
    Particle_Init();
    Graphics_SetEmbeddedImages(Particle_ProgramImageTable());
    InitBuiltinVariables();
    InitCaptions();
    Sound_EarlyInit();
    Highscore_Init();
    FileSystem_Init(RunVars.Params, RunVars.ParamCount);
    ClearPendingChanges();
    ProcessMessages();
    return true;
}

void StartRunner() {
    LogConsole->Output(
        "\n***************************************\n*     Kavo Runner v%d.%d(%d)[r%d]    *\n"
        "***************************************\t \n",
        1, 0, 999, 32908);

    Audio_SetNoAudio(RunVars.Settings.noAudio);
    GameLoadParams params;
    params.dataFile = RunVars.DataFile;
    params.programPath = GetProgramPath();
    params.chained = RunFlags.Chained;
    params.inWindow = RunVars.Settings.inAWindow;
    RunnerIniSettings ini = MakeIniSettings();
    if (!RunnerLoadGame(params, &ini)) {
        if (GameData_LastError()[0] != '\0') LogConsole->Output("%s\n", GameData_LastError());
        FailLoad();
        return;
    }
    TakeIniSettings(ini);
    // The loader settles the data file's name (absolute, or the program for an
    // embedded image); the game folder follows it.
    if (const char* source = GameData_SourceName(); source != nullptr && source != RunVars.DataFile) {
        char* copy = String_Dup(source);
        MEM_FREE(RunVars.DataFile);
        RunVars.DataFile = copy;
    }
    Startup_FreePaths(true);
    LoadSave_SetGameFolder(GetGameFolder());
    WorkingDirectory_Init(RunVars.DataFile);

    LogConsole->Output("Get Resolution\n");
    if (!Code_Load(GameData_Image(), GameData_ImageSize())) {
        LogConsole->Output("Failed to load the game\n");
        char message[1024];
        Format_Bounded(message, sizeof message, "Unable to load the game data: %s", GameData_LastError());
        ShowMessage(message);
        FailLoad();
        return;
    }
    const GameHeader& header = GameData_Header();
    // An image may be well formed and still hold nothing to start: refuse it here
    // rather than run an empty window forever.
    const char* missing =
        header.roomOrderCount <= 0 ? "it names no room, and a game with no room cannot start" : nullptr;
    if (missing != nullptr) {
        LogConsole->Output("Failed to load the game\n");
        char message[1024];
        Format_Bounded(message, sizeof message, "Unable to load the game data: %s", missing);
        ShowMessage(message);
        FailLoad();
        return;
    }
    // The save area of this game, named after its project.
    SetSaveFolderName(header.projectName);
    GetSavePrePend();
    // Files a killed run left half-written there are of no use to anyone.
    LoadSave_RemoveStaleTemporaries();
    RunVars.game_id = header.gameId;

    LogConsole->Output("Create Window\n");
    Window_Create(header.windowWidth, header.windowHeight, header.flags);
    if (header.displayName != nullptr) Window_SetCaption(header.displayName);
    // The default colour until the options give the game's (the frame clears to it
    // outside the views and the application surface).
    Window_SetColour(static_cast<uint32_t>(Options.WindowColour));

    LogConsole->Output("Init Graphics\n");
    if (!StartGraphics()) {
        LogConsole->Output("Failed to start the graphics device\n");
        FailLoad();
        return;
    }

    LogConsole->Output("IO Init\n");
    IO_SetRecordFile(RunVars.Settings.record, RunVars.Settings.playback, RunVars.Settings.recordFile);
    IO_Start();
    // The virtual buttons of "options.ini", into the table IO_Start made.
    IO_LoadVirtualButtons(GameData_OptionsIni());
    LogConsole->Output("Process Messages\n");
    ProcessMessages();
    LogConsole->Output("Splash!\n");
    Splash_Show();
    LogConsole->Output("Start Frame\n");
    Graphics_BeginFrame();
    LogConsole->Output("Part Create Textures\n");
    Particle_CreateTextures();
    LogConsole->Output("Debug Init Remote Interface\n");
    Debug_InitRemoteInterface();
    if (RunVars.Settings.remoteDebugPort > 0)
        DebugLink_Start(RunVars.Settings.remoteDebugPort, RunVars.Settings.remoteDebugWait,
                        RunVars.Settings.remoteDebugPingPort);
    LogConsole->Output("VM Init\n");
    VM_Init();
    Runner_InstallHooks();
    LogConsole->Output("Create Score Form\n");
    LogConsole->Output("Create Load Form\n");
    LogConsole->Output("Create Error Form\n");
    ErrorDialog_Init();
    LogConsole->Output("Do The Work\n");
    if (!PrepareGame()) FailLoad();
}

bool PrepareGame() {
    std::srand(2101988);
    if (!LoadGameData() || !GameData_VerifyCode()) {
        LogConsole->Output("Failed to load the game\n");
        // Shown like a failure of the first pass, so it reaches the standard error
        // also when headless.
        char message[1024];
        Format_Bounded(message, sizeof message, "Unable to load the game data: %s", GameData_LastError());
        ShowMessage(message);
        return false;
    }
    RunVars.PauseWithoutFocus = Options.PauseWithoutFocus;
    Variable_PrepareSlotFlags();
    LogConsole->Output("PrepareGame()\n");
    if (!PrepareAssets()) return false;
    LogConsole->Output("Run_Start\n");
    RunGame();
    return true;
}

void FinishRunner() {
    Runner_FinishModules();
    if (Profiler::Initialised() && Profiler::HasDumpFile() && Profiler::DumpFileName() != nullptr) Profiler::Dump();
}

void ShutdownRunner() {
    Highscore_Save();
    if (!RunVars.LoadFailed) Debug_DumpFPSStats();  // no frame ran when the load failed
    Runner_ResetModules();
    // The counts of repeated lines still held are said as the run ends.
    Console_FlushRepeats(true);
}

void ChainLoadGame() {
    const char* program = GetProgramPath();
    if (const ChainLoadRequest* request = Kavo_PendingChainLoad(); request != nullptr) {
        CommandLine line;
        CommandLine_Append(line, program);
        CommandLine_Append(line, "-game");
        CommandLine_Append(line, request->game);
        if (request->returnFile != nullptr) {
            CommandLine_Append(line, "-exit");
            CommandLine_Append(line, request->returnFile);
            std::printf("-game \"%s\" -exit \"%s\"\n", request->game, request->returnFile);
            std::fflush(stdout);
            RunFlags.Chained = true;
        }
        CommandLine_Free(RunVars.CommandLine);
        RunVars.CommandLine = line;
        RunFlags.Restart = true;
        SetSavePrePend(request->saveFolder != nullptr ? request->saveFolder : "");
        Kavo_ClearChainLoad();
    } else if (RunVars.ExitFile != nullptr) {
        Error_ResetRun();
        CommandLine line;
        CommandLine_Append(line, program);
        CommandLine_Append(line, "-game");
        CommandLine_Append(line, RunVars.ExitFile);
        CommandLine_Free(RunVars.CommandLine);
        RunVars.CommandLine = line;
        RunFlags.Chained = false;
        RunFlags.Restart = true;
        MEM_FREE(RunVars.ExitFile);
        RunVars.ExitFile = nullptr;
        SetSavePrePend("");
        SetSaveFolderName("");
    }
}

void ResetRunLoop() {
    ClearQuitRequest();
    ReleaseCaption(RunVars.caption_score);
    ReleaseCaption(RunVars.caption_lives);
    ReleaseCaption(RunVars.caption_health);
    Run_FreeLoadFile();
    MEM_FREE(RunVars.DataFile);
    RunVars.DataFile = nullptr;
    Startup_FreePaths(true);
    WorkingDirectory_Free();
    RunVars.game_id = 0;
    Instance_FreeSlots();
    ObjectPool_Free();
}

void Runner_ExitAfterFatalError(int status) {
    // The error may stop the game anywhere, deep in an event: no event runs again,
    // the rooms and what the run made are freed, then everything the end of a run frees.
    DeleteRoomStates();
    RunVars.Room = nullptr;
    FinishRunner();
    ShutdownRunner();
    ResetRunLoop();
    EventTrace_Close();
    Clock_SetSource(nullptr);
    CommandLine_FreeAll();
    Startup_FreePaths(false);
    StaticTables_Teardown();
    std::exit(status);
}

void Runner_ExitOnQuitSignal() {
    LogConsole->Output("Quit signal %d: the run ends inside the game's code\n", PlatformEvents_QuitSignal());
    Runner_ExitAfterFatalError(0);
}

int Velmor_Main(int argc, const char* const* argv) {
    // Started as the shader probe's child: only that runs. A program whose main hands
    // Velmor_Main its own arguments is routed here; one that passes others calls
    // GpuShaderProbe_RunIfChild first itself, or no probe can run (and no shader
    // compiles unprobed).
    if (int status = 0; GpuShaderProbe_RunIfChild(argc, argv, &status)) return status;
    ShaderProbe_SetOn(true);
    struct ProbeOff {
        ~ProbeOff() { ShaderProbe_SetOn(false); }
    } probeOff;
    const char* program = CommandLine_ProgramName(argc > 0 ? argv[0] : nullptr);
    for (int i = 1; i < argc; ++i) {
        if (CommandLine_IsHelp(argv[i])) {
            CommandLine_WriteUsage(stdout, program);
            return 0;
        }
    }
    CommandLine_Set(RunVars.CommandLine, argc, argv);
    UnpackFlattenedFiles();
    PlatformEvents_CatchQuitSignals();
    // A write past the file-size limit (ulimit -f) fails with an error the writer
    // reports and recovers from, rather than ending the process half-way.
    std::signal(SIGXFSZ, SIG_IGN);
    // A crash (here or in a library: a driver compiling a shader) says what it was
    // doing in one line and leaves no temporary folder behind.
    Crash_InstallHandlers();
    // A second quit signal ends the process at once, its temporary folder removed first.
    PlatformEvents_SetSecondSignalAction([] { ExitFolder_Remove(); });

    do {
        RunFlags.Restart = false;
        RunVars.LoadFailed = false;
        // Each game (a chained one too) starts with no console line seen, so its
        // start-up lines are all printed.
        Console_FlushRepeats(true);
        Console_ForgetRepeats();
        FindDataFileBesideProgram();
        ParseCommandLine(RunVars.CommandLine);
        if (RunVars.Settings.switchError[0] != '\0') {
            // A diagnostic switch with a value it cannot use: nothing runs.
            std::fprintf(stderr, "%s: %s\n", program, RunVars.Settings.switchError);
            CommandLine_WriteUsage(stderr, program);
            Startup_FreePaths(false);
            CommandLine_FreeAll();
            return 2;
        }
        if (CommandLine_Has(RunVars.CommandLine, "-headless")) UnitTest_InstallHandlers();
        if (RunVars.DataFile != nullptr && RunVars.DataFile[0] != '\0') {
            char* absolute = MakeAbsolutePath(RunVars.DataFile);
            MEM_FREE(RunVars.DataFile);
            RunVars.DataFile = absolute;
        }
        if (RunVars.FirstRun && (RunVars.DataFile == nullptr || RunVars.DataFile[0] == '\0') &&
            !GameData_HasEmbeddedImage()) {
            // Nothing to run: say how to name a game, and start nothing.
            std::fprintf(stderr, "%s: no game to run: name one with -game FILE, or place data.win beside the program\n",
                         program);
            Startup_FreePaths(false);
            CommandLine_FreeAll();
            return 1;
        }
        ApplyRunSettings();

        if (!InitRunner()) break;
        StartRunner();
        PlatformWindow_Focus();
        while (RunFlags.Running) {
            std::memcpy(IO.Frame.touch, IO.LiveTouch, sizeof IO.Frame.touch);
            RunFrame();
            ProcessMessages();
        }
        EndGame();

        FinishRunner();
        PostQuit();
        ShutdownRunner();
        if (RunVars.LoadFailed) break;
        if (PlatformEvents_QuitSignal() != 0) {
            // Nothing chained or returned to runs after a quit signal: a launcher
            // and its game would else take turns for ever.
            Kavo_ClearChainLoad();
            break;
        }
        ChainLoadGame();
        ResetRunLoop();
        RunVars.FirstRun = false;
    } while (RunFlags.Restart);

    int status = RunVars.LoadFailed ? 1 : 0;
    if (RunVars.LoadFailed) ResetRunLoop();
    EventTrace_Close();
    Clock_SetSource(nullptr);
    CommandLine_FreeAll();
    Startup_FreePaths(false);
    return status;
}
