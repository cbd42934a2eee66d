// The run variables: the state of a run that the runner's modules read and change,
// as the fields of one object, RunVars. This is the runner's bottom unit: it includes
// no other runner header, so the world, the events and the loader read the run
// state without reaching up into the frame loop or the game lifecycle.
//
// The object is RunVars rather than a bare Run: Run is a common method name (every
// test's base class has one), and a member of that name would hide the object.
//
// RunVars has three parts:
// - RunCarried: what the entry's loop keeps from one pass to the next, so what a
//   chained game carries over: the command line and the settings its switches set
//   (a parse resets only some of them), the data and return files, the parameter
//   texts, FirstRun, and what the entry's loop reads after a pass's shut-down (its
//   own flags, the frames the pass ran).
// - RunGameValues and RunGameQueues: the state of the game being run (the current
//   room, the room states, the queued instance changes, the serials, the frame
//   pacing and counters, the score, lives and health with their captions), put back to its start by RunState_Reset when
//   a game ends, as the reset table's row of the run's own state.
// The run flags that core and the renderer read (the headless switches, the
// running flag, the pending room and its request functions, drawing on or off)
// cannot live here, since those layers cannot include the runner's headers: they
// are the fields of RunFlags (core/run_flags.h), reset with this.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/containers.h"

#include "core/run_flags.h"

class CInstance;
class CRoom;
struct SharedString;

constexpr int32_t kRunParamSlots = 100;

// An owned list of argument texts; the first is the program's own path.
struct CommandLine {
    char** args = nullptr;
    int32_t count = 0;
};

// The settings the switches set. Those that ParseCommandLine does not reset keep
// the value an earlier pass left. Switches that modules below the runner read live in
// core/run_flags.h (headless, show errors, compiled execution, the fixed seed) and
// core/timing.h (SleepMargin).
struct RunSettings {
    bool debugMode = false;
    bool trace = false;
    bool noAudio = false;
    bool inAWindow = false;
    bool extensionCallsDisabled = false;  // "-ext"
    bool record = false;
    bool playback = false;
    char* recordFile = nullptr;  // shared by "-record" and "-playback"
    char* dirPath = nullptr;     // "-dir": kept, read by nothing
    bool steam = false;
    bool softwareDevice = false;
    bool intelAdapter = false;  // "-intel" sets both adapter flags
    bool intelSmallVertexBuffer = false;
    bool networkDebug = false;
    int32_t netIdleTimeoutMs = -1;    // "-netidletimeout"; -1: the network's default
    int32_t httpTimeoutSeconds = -1;  // "-httptimeout"; -1: the HTTP requests' default
    bool netShareLoopback = false;    // "-netshareloopback"
    bool vanillaGraphics = false;
    bool consoleOutput = false;
    char* consoleOutputFile = nullptr;
    bool debugOutput = false;
    char* debugOutputFile = nullptr;
    char* profileDumpFile = nullptr;
    int32_t profileDumpInterval = 0;  // seconds between reports; 0 or less: only the last
    // The remote debugger: "-remotedebug PORT" listens on 127.0.0.1 (0: off),
    // "-remotedebugwait" holds the first room until the debugger resumes,
    // "-remotedebugping PORT" announces the runner to that port of 127.0.0.1.
    int32_t remoteDebugPort = 0;
    bool remoteDebugWait = false;
    int32_t remoteDebugPingPort = 0;
    bool sleepMarginGiven = false;  // the margin itself is SleepMargin (core/timing.h)
    bool singleVertexBuffer = true;
    bool noVertexBuffer = false;
    bool vertexBufferGiven = false;
    bool compressTextures = false;
    bool manualVsync = false;
    bool createTexturesOnDemand = false;  // "options.ini" only

    // Switches for unattended runs: end after a number of frames, pace by a virtual
    // clock that advances one frame period per frame and never sleeps, and the event
    // trace file. The fixed seed ("-seed") is RunFlags.FixedRandomSeed (core/run_flags.h).
    int64_t frameLimit = 0;
    bool virtualClock = false;
    char* eventTraceFile = nullptr;

    // Why the last parse refused a diagnostic switch ("" when none): "-frames"
    // needs a whole number of frames from 1, "-seed" a whole number, "-eventtrace"
    // a file. The program prints it and ends with status 2 instead of running.
    char switchError[256] = {};
};

// Queued instance changes, applied after every stage of a step.
using InstanceChangeQueue = GrowableArray<CInstance*>;
// Copies of the persistent instances of the room that ended, waiting for the next.
using CarriedInstances = GrowableArray<CInstance*>;

struct RunCarried {
    // The command line the switches are parsed from; a chain-load replaces it.
    struct CommandLine CommandLine;
    char* DataFile = nullptr;    // the game data file, or null
    char* ExitFile = nullptr;    // the game to return to ("-exit"), or null
    char* LaunchArgs = nullptr;  // the rest of a "qxplayer:" token, or null
    // Every token of the last parse in order (parameter_count, parameter_string);
    // the first kRunParamSlots are kept.
    char* Params[kRunParamSlots] = {};
    int32_t ParamCount = 0;
    RunSettings Settings;

    // Frames run since the frame loop was entered: the loop zeroes it when it
    // starts, and the count stays readable after the pass's shut-down.
    int64_t FrameCount = 0;

    bool FirstRun = true;        // cleared at the end of every pass of the entry's loop
    bool LoadFailed = false;     // the pass could not load or start its game
    bool WithoutWindow = false;  // Startup_RunWithoutWindow: a tool's choice for the whole process
};

struct RunGameValues {
    CRoom* Room = nullptr;   // the current room's live state, null when none
    int32_t RoomIndex = -1;  // its index
    // The live state of each started room by room index (null for a room not
    // started or ended non-persistently); its length is at least the room count
    // once the game has started. The game lifecycle deletes the rooms.
    CRoom** RoomStates = nullptr;
    int32_t RoomStateCount = 0;

    int32_t ActivationChanges = 0;  // pending (de)activation requests
    uint64_t EventSerial = 0;       // taken and incremented by every per-step walk
    int32_t StepCount = 0;          // steps run since the game started

    int64_t LastFrameTime = 0;  // when the previous frame's step was due (microseconds)
    int64_t LastStepTime = 0;   // start of the previous step
    int32_t FpsCount = 0;       // frames counted in the current second
    int64_t FpsSecondStart = 0;
    bool SleepEnabled = true;        // frames sleep to their slot; the debugger may clear it
    bool PauseWithoutFocus = false;  // the options' pause while the window is inactive
    // The frame after which the run ends (0 for no limit; "-frames", taken from
    // the settings at every pass).
    int64_t FrameLimit = 0;

    bool CaptionChanged = false;  // the score, lives or health caption changed
    bool ReleaseChecks = true;    // the checked forms of the two-form builtins are bound (release_mode.h)

    // The run-loop values under the names of the builtin variables that read and
    // write them: InitCaptions sets the captions, the score, lives and health and
    // their switches at every start, the frame loop the last two. The captions are
    // shared texts this part owns.
    SharedString* caption_score = nullptr;
    SharedString* caption_lives = nullptr;
    SharedString* caption_health = nullptr;
    int32_t score = 0;
    int32_t lives = -1;
    double health = 100.0;
    bool show_score = true;
    bool show_lives = false;
    bool show_health = false;
    int32_t transition_kind = 0;
    int32_t view_current = 0;
    int32_t cursor_sprite = -1;
    int32_t game_id = 0;
    int64_t delta_time = 0;  // microseconds between the starts of the last two steps
    int32_t fps = 0;         // frames counted in the last whole second
};

struct RunGameQueues {
    InstanceChangeQueue ObjectChanges;    // instances whose object changed
    InstanceChangeQueue DepthChanges;     // instances whose depth changed
    ::CarriedInstances CarriedInstances;  // the game lifecycle deletes the instances
};

struct RunState : RunCarried, RunGameValues, RunGameQueues {};

extern RunState RunVars;

// Puts the game's parts (RunGameValues, RunGameQueues, and RunFlags' game part)
// back to their start, releasing the captions and the queues; RunCarried and
// RunFlags' carried part stay. The rooms and carried instances are deleted by the
// game lifecycle first.
void RunState_Reset();

// Sets RunVars.Room.
void Room_SetCurrent(CRoom* room);
