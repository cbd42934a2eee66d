#include "runner/session/frame_loop.h"

#include <algorithm>

#include "audio/sound.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "core/profiler.h"
#include "core/run_flags.h"
#include "core/save_writer.h"
#include "core/timing.h"
#include "core/vm/vm_quit.h"
#include "draw/draw_screen.h"
#include "draw/layers/particles.h"
#include "draw/overlay/debug_panel.h"
#include "draw/overlay/virtual_keys_draw.h"
#include "input/io.h"
#include "input/io_record.h"
#include "net/debugger.h"
#include "net/network.h"
#include "platform/window/window.h"
#include "render/debug/debug_overlay.h"
#include "render/device/graphics_device.h"
#include "render/shader/shader_probe.h"
#include "runner/events/event.h"
#include "runner/events/event_dispatch.h"
#include "runner/session/game_lifecycle.h"
#include "runner/session/game_save.h"
#include "runner/session/room_drawing.h"
#include "runner/session/run_harness.h"
#include "runner/session/startup.h"
#include "runner/world/instance/instance.h"
#include "runner/world/object/gc.h"
#include "runner/world/room/room.h"
#include "services/kavo.h"
#include "services/steam/steam.h"

namespace {

constexpr int32_t kSpeedWithoutRoom = 60;

// The current room's speed, correcting a speed of 0 or less to 1 in the room.
int32_t CurrentSpeed() {
    if (RunVars.Room == nullptr) return kSpeedWithoutRoom;
    if (RunVars.Room->speed <= 0) RunVars.Room->speed = 1;
    return RunVars.Room->speed;
}

// One of the overlay's timing marks, open while this lives.
class TimingSpan {
public:
    TimingSpan(uint32_t colour, const char* name) : open_(Debug_TimingBegin(colour, name) != nullptr) {}
    ~TimingSpan() {
        if (open_) Debug_TimingEnd();
    }
    TimingSpan(const TimingSpan&) = delete;
    TimingSpan& operator=(const TimingSpan&) = delete;

private:
    bool open_;
};

bool UpdateStages();
void RunStep();

// One event stage of the step inside its profiler marker.
template <typename Stage>
void DispatchStage(int32_t marker, Stage stage) {
    ProfilerScope scope(PROFILER_STAGE, marker);
    stage();
}

// After a stage: apply the queued changes, and end the step if a room change is due.
bool StageEndsStep() {
    ApplyPendingChanges();
    return RunFlags.PendingRoom() != PENDING_ROOM_NONE;
}

}  // namespace

void EnterMainLoop() {
    RunVars.LastFrameTime = Timing_GetMicroseconds();
    RunVars.fps = 0;
    RunVars.FpsCount = 0;
    RunVars.FpsSecondStart = Timing_GetMicroseconds();
    RunVars.FrameCount = 0;
    ProcessMessages();
    LogConsole->Output("**********************************.\n");
    LogConsole->Output("Entering main loop.\n");
    LogConsole->Output("**********************************.\n");
    RunVars.LastStepTime = Timing_GetMicroseconds();
}

int32_t RunFrame() {
    Profiler::BeginFrame();
    // What the save writer could not write is said on this thread.
    LoadSave_PollWrites();
    // Shaders the probe judged while the game ran are compiled before this frame draws.
    ShaderProbe_TakeVerdicts();
    int64_t t0 = Timing_GetMicroseconds();
    if (t0 < RunVars.LastFrameTime) RunVars.LastFrameTime = t0;

    int32_t speed = CurrentSpeed();
    int64_t elapsed = t0 - RunVars.LastFrameTime;
    // The profiler's own time last frame is not the game's: the wait leaves it out.
    if (Profiler_Active) elapsed = std::max<int64_t>(0, elapsed - Profiler::FrameOverhead());
    int64_t sleep = Timing_FrameSleep(speed, elapsed);
    if (RunVars.SleepEnabled && Debug_RoomSpeedSync()) {
        ProfilerScope wait(PROFILER_STAGE, PROFILER_ROOM_SPEED_SYNC);
        Timing_Sleep(sleep);
    }
    if (!RunFlags.Running) {
        Profiler::EndFrame();
        return kSpeedWithoutRoom;
    }

    RunVars.LastFrameTime = t0 + sleep;
    if (RunVars.LastFrameTime < RunVars.FpsSecondStart) RunVars.FpsSecondStart = RunVars.LastFrameTime;
    if (RunVars.LastFrameTime / 1000000 > RunVars.FpsSecondStart / 1000000) {
        RunVars.fps = RunVars.FpsCount;
        RunVars.FpsCount = 0;
        RunVars.FpsSecondStart = RunVars.LastFrameTime;
    }
    ++RunVars.FpsCount;

    {
        ProfilerScope tick(PROFILER_STAGE, PROFILER_SOUND_TICK);
        Sound_Tick();
    }

    if (!DebugLink.Paused) {
        if (RunHarness_Hooks().beforeStep != nullptr) RunHarness_Hooks().beforeStep(RunVars.FrameCount + 1);
        Graphics_RunResetCountdown();
        {
            ProfilerScope begin(PROFILER_STAGE, PROFILER_START_FRAME);
            Graphics_BeginFrame();
        }
        if (Profiler_Active) Profiler::BeginStep();
        DoAStep();
        if (Profiler_Active) Profiler::EndStep();
        // Over the frame: the virtual keys, then the diagnostic overlay.
        Draw_VirtualKeys();
        Debug_DrawOverlay();
        if (RunHarness_Hooks().beforePresent != nullptr) RunHarness_Hooks().beforePresent(RunVars.FrameCount + 1);
        {
            ProfilerScope end(PROFILER_STAGE, PROFILER_END_FRAME);
            Graphics_EndFrame(RunFlags.PendingRoom() < 0 && RunFlags.DrawingEnabled);
        }

        if (Kavo_PendingChainLoad() != nullptr) Run_RequestAbort();
        switch (RunFlags.PendingRoom()) {
            case PENDING_ROOM_END_GAME:
            case PENDING_ROOM_ABORT:
                RunFlags.Running = false;
                return kSpeedWithoutRoom;
            case PENDING_ROOM_RESTART:
                EndGame();
                Gamepad_PostConnectedEvents();
                StartGame();
                break;
            case PENDING_ROOM_LOAD_GAME:
                ApplyPendingGameLoad();
                break;
            case PENDING_ROOM_NONE:
                break;
            default:
                GotoRoom(RunHarness_RoomChange(RunFlags.PendingRoom()));
                break;
        }
    }

    Profiler::EndFrame();
    Debug_Update();
    // The counts of repeated console lines whose second has passed.
    Console_FlushRepeats(false);
    ++RunVars.FrameCount;
    if (RunHarness_Hooks().afterFrame != nullptr && !RunHarness_Hooks().afterFrame(RunVars.FrameCount))
        RunFlags.Running = false;
    if (RunVars.FrameLimit > 0 && RunVars.FrameCount >= RunVars.FrameLimit) RunFlags.Running = false;
    return RunVars.Room != nullptr ? RunVars.Room->speed : kSpeedWithoutRoom;
}

void DoAStep() {
    int64_t now = Timing_GetMicroseconds();
    RunVars.delta_time = now - RunVars.LastStepTime;
    RunVars.LastStepTime = now;

    GC_Collect();
    GameLoad_Apply();

    {
        TimingSpan span(0xFF00FF00u, "IO&Kavo");
        IO_Update();
        Kavo_Tick();
    }

    // Paused for want of focus, the step runs nothing: its input record is dropped.
    if (RunVars.PauseWithoutFocus && !PlatformWindow_HasFocus()) return;

    // The step's input record reaches the recording once the step has run, also
    // when a room change or game_end ended it early (a replay ends it there too);
    // not when a quit cut one of its scripts short inside a loop, since a replay
    // would run that step whole.
    const uint32_t endedByQuit = VMRun.RunsEndedByQuit;
    RunStep();
    if (VMRun.RunsEndedByQuit == endedByQuit) IO_CommitRecord();
}

namespace {

// The step after its input and the pause: events, particles, drawing, scrolling.
void RunStep() {
    {
        TimingSpan span(0xFF0000FFu, "Update");
        if (!UpdateStages()) return;
    }

    Particle_UpdateAll();

    {
        TimingSpan span(0xFF00FFFFu, "Draw");
        if (RunVars.Room != nullptr) RunVars.Room->RemoveDestroyedInstances();
        if (RunFlags.DrawingEnabled) {
            {
                ProfilerScope draw(PROFILER_STAGE, PROFILER_DRAW_ROOM);
                RoomDrawing_Frame();
            }
            ApplyPendingChanges();
        }
    }

    TimingSpan span(0xFF008080u, "Scroll");
    if (RunVars.Room != nullptr) RunVars.Room->ScrollBackgrounds();
    ApplyPendingChanges();
    ++RunVars.StepCount;
}

// The step's stages from the animation to End Step; false when a room change ends
// the step.
bool UpdateStages() {
    bool anyTimeline = false;
    bool anyPath = false;
    if (RunVars.Room != nullptr) RunVars.Room->AnimateInstances(&anyTimeline, &anyPath);

    DispatchStage(PROFILER_HANDLE_STEP, [] { DispatchStepEvents(EVENT_STEP_BEGIN); });
    if (StageEndsStep()) return false;
    Network_Update();
    Steam_Tick();
    if (StageEndsStep()) return false;
    if (anyTimeline) UpdateTimelines();
    if (StageEndsStep()) return false;
    DispatchStage(PROFILER_HANDLE_ALARM, [] { DispatchAlarmEvents(); });
    if (StageEndsStep()) return false;
    DispatchKeyboardEvents();
    if (StageEndsStep()) return false;
    DispatchJoystickEvents();
    if (StageEndsStep()) return false;
    DispatchStage(PROFILER_HANDLE_MOUSE, [] { DispatchMouseEvents(); });
    if (StageEndsStep()) return false;
    DispatchStage(PROFILER_HANDLE_STEP, [] { DispatchStepEvents(EVENT_STEP_NORMAL); });
    if (StageEndsStep()) return false;
    bool physicsStepped = UpdateMotion(anyPath);
    if (StageEndsStep()) return false;
    DispatchStage(PROFILER_HANDLE_OTHER, [] { DispatchOtherEvents(); });
    if (StageEndsStep()) return false;
    DispatchAsyncEvents();
    if (StageEndsStep()) return false;
    if (!physicsStepped) DispatchStage(PROFILER_HANDLE_COLLISION, [] { DispatchCollisionEvents(); });
    if (StageEndsStep()) return false;
    DispatchStage(PROFILER_HANDLE_STEP, [] { DispatchStepEvents(EVENT_STEP_END); });
    return !StageEndsStep();
}

}  // namespace

bool UpdateMotion(bool anyPath) {
    ProfilerScope marker(PROFILER_STAGE, PROFILER_HANDLE_INSTANCE_MOVEMENT);
    if (RunVars.Room == nullptr) return false;
    if (RunVars.Room->hasPhysicsWorld) {
        ProfilerScope physics(PROFILER_STAGE, PROFILER_PHYSICS_WORLD_UPDATE);
        return RunVars.Room->StepPhysics(CurrentSpeed(), anyPath);
    }
    uint64_t serial = RunVars.EventSerial++;
    RunVars.Room->MoveInstances(serial);
    return false;
}

void ApplyPendingChanges() {
    ProfilerScope marker(PROFILER_STAGE, PROFILER_UPDATE_ACTIVE_LISTS);
    if (RunVars.ObjectChanges.Count() != 0) ApplyObjectChanges();
    if (RunVars.DepthChanges.Count() != 0) ApplyDepthChanges();
    if (RunVars.ActivationChanges != 0) {
        if (RunVars.Room != nullptr) RunVars.Room->ApplyActivation();
        RunVars.ActivationChanges = 0;
    }
}

void ApplyObjectChanges() {
    // Items queued while this runs are handled in the same pass.
    for (int32_t i = 0; i < RunVars.ObjectChanges.Count(); ++i) Instance_UpdateObjectLists(RunVars.ObjectChanges[i]);
    RunVars.ObjectChanges.Clear();
}

void ApplyDepthChanges() {
    if (RunVars.Room != nullptr) {
        for (int32_t i = 0; i < RunVars.DepthChanges.Count(); ++i) {
            CInstance* instance = RunVars.DepthChanges[i];
            if (!Instance_IsDeactivated(instance)) RunVars.Room->UnlinkActive(instance);
        }
        for (int32_t i = 0; i < RunVars.DepthChanges.Count(); ++i) {
            CInstance* instance = RunVars.DepthChanges[i];
            if (!Instance_IsDeactivated(instance)) RunVars.Room->InsertActiveByDepth(instance);
        }
    }
    for (int32_t i = 0; i < RunVars.DepthChanges.Count(); ++i) {
        if (CInstance* instance = RunVars.DepthChanges[i]) instance->depthQueued = false;
    }
    RunVars.DepthChanges.Clear();
}

void ClearPendingChanges() {
    RunVars.ObjectChanges.Clear();
    RunVars.DepthChanges.Clear();
}
