// The profiler: where the time of each frame goes. Markers opened and closed
// around runner stages (category 6), code-object runs and script calls
// (category 1, the code index) and builtin calls of the interpreter (category 0,
// the builtin's index) build a call tree whose nodes count calls and
// microseconds; frame and step times are kept beside it. With a dump file the
// profiler runs from the start and rewrites a text report every interval and at
// the end of the run; without one it waits for the remote debugger, which turns
// it on, suspends it while the game is held and takes the data (and the
// per-frame records) in its frame replies.
//
// Every marker site tests `Profiler_Active` before it calls, so a profiler that is
// off costs one flag test per site. The time spent inside BeginMarker is charged
// to an overhead that every measurement and the frame loop's wait leave out.
// Times come from the platform clock source (virtual in tests). Main thread only.
#pragma once

#include <cstdint>

class IBuffer;

// Set by a frame begin that measures; cleared by one that does not, by
// Profiler::Enable(false), by Profiler::Suspend(true) and by the reset. The rest
// of the profiler's state lives in profiler.cpp; this flag stands apart so the
// interpreter's check at every script call is one load.
extern bool Profiler_Active;

// Marker categories and the runner-stage ids (the report's "[name]" lines).
constexpr int32_t PROFILER_BUILTIN = 0;
constexpr int32_t PROFILER_CODE = 1;
constexpr int32_t PROFILER_STAGE = 6;

enum ProfilerStage : int32_t {
    PROFILER_HANDLE_COLLISION = 0,
    PROFILER_COLLISION_INSTANCE = 1,
    PROFILER_COMPUTE_BOUNDING_BOX = 2,
    PROFILER_PRECISE_COLLISION = 3,
    PROFILER_HANDLE_STEP = 4,
    PROFILER_HANDLE_INSTANCE_MOVEMENT = 5,
    PROFILER_PHYSICS_WORLD_UPDATE = 6,
    PROFILER_UPDATE_ACTIVE_LISTS = 7,
    PROFILER_HANDLE_ALARM = 8,
    PROFILER_HANDLE_MOUSE = 9,
    PROFILER_HANDLE_OTHER = 10,
    PROFILER_PARTICLE_UPDATE = 11,
    PROFILER_DRAW_ROOM = 12,
    PROFILER_DRAW_THE_ROOM = 13,
    PROFILER_GRAPHICS_FLUSH = 14,
    PROFILER_SPRITE_DRAW = 15,
    PROFILER_SPRITE_DRAW_SIMPLE = 16,
    PROFILER_SOUND_TICK = 17,
    PROFILER_PROCESS_MESSAGES = 18,
    PROFILER_MAINLOOP_PROCESS = 19,
    PROFILER_ROOM_SPEED_SYNC = 20,
    PROFILER_DO_A_STEP = 21,
    PROFILER_ROUND_TRIP = 22,
    PROFILER_PROFILE_CODE = 23,
    PROFILER_TICK_DEBUGGER = 24,
    PROFILER_START_FRAME = 25,
    PROFILER_END_FRAME = 26,
    PROFILER_STAGE_COUNT = 27,
};

class Profiler {
public:
    // Sets the profiler up for the run: with a dump file (already mapped by the
    // caller where it needs mapping) it is enabled at once and reports every
    // `intervalSeconds` (0 or less: only at the end); without one (null or empty)
    // it keeps per-frame records for the debugger and waits to be enabled.
    // `gamePath` heads the report. A second call starts over.
    static void Init(const char* dumpFile, int32_t intervalSeconds, const char* gamePath = nullptr);
    // Frees everything Init made (shut-down); a profiler never set up is left alone.
    static void Destroy();

    static void BeginFrame();
    static void EndFrame();
    // Around the game step, only while Profiler_Active: the step's time and its
    // "[DoAStep]" marker.
    static void BeginStep();
    static void EndStep();
    // Only while Profiler_Active. EndMarker closes the innermost open marker (none
    // open: nothing).
    static void BeginMarker(int32_t category, int32_t id);
    static void EndMarker();

    static void Enable(bool enable);
    static void Suspend(bool suspend);

    // Writes the report to the dump file: "Dumping profile data to %s\n", or
    // "...FAILED to open file\n" with the data kept.
    static void Dump();
    // The data for the debugger's frame reply: a single s32 0 inside a frame or
    // before any measured frame; else the totals, the node table and (record
    // mode) the frame records, after which the data starts again.
    static void SendToDebugger(IBuffer* reply);
    // Forgets the frame count, the totals and the call tree (a new root).
    static void ResetFrameData();

    // The overhead of the last frame that ended, published by BeginFrame for the
    // frame loop's wait (0 when that frame begin did not measure).
    static int64_t FrameOverhead();

    static bool Initialised();
    static bool HasDumpFile();
    static const char* DumpFileName();
    // A report's platform name: the 20 names by platform code, "?" outside.
    static const char* PlatformName(int32_t code);
    // The report's name of a marker: "[stage]", a builtin's or a code object's
    // name, or "<?>".
    static void MarkerName(int32_t category, int32_t id, char* out, int32_t capacity);
};

// A marker open for the life of the scope when the profiler is active at its
// start (closed only if it still is at the end).
class ProfilerScope {
public:
    ProfilerScope(int32_t category, int32_t id) : open_(Profiler_Active) {
        if (open_) Profiler::BeginMarker(category, id);
    }
    ~ProfilerScope() {
        if (open_ && Profiler_Active) Profiler::EndMarker();
    }
    ProfilerScope(const ProfilerScope&) = delete;
    ProfilerScope& operator=(const ProfilerScope&) = delete;

private:
    bool open_;
};
