/*
 * Checks how frames are paced and what one frame does to the run's state. The pacing arithmetic is
 * tested first as plain functions, then the real wait is run against a clock that the test
 * scripts, and then whole frames run on a virtual clock with a headless window and device. The
 * fixtures install their clock before Timing_Init and take it out in TearDown, so elapsed times
 * can be compared exactly. RunVars, RunFlags and SleepMargin are globals that outlive a test, so a
 * test that changes one relies on its fixture or its own last lines to put it back. The last test
 * reads an event trace back from its file.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/run_flags.h"
#include "core/timing.h"
#include "input/io_record.h"
#include "platform/time/clock.h"
#include "platform/window/window.h"
#include "render/debug/debug_overlay.h"
#include "render/device/graphics_device.h"
#include "render/window/graphics_window.h"
#include "runner/events/event_trace.h"
#include "runner/session/frame_loop.h"
#include "runner/session/game_lifecycle.h"
#include "runner/world/room/room.h"
#include "services/kavo.h"
#include "support/temp_path.h"

namespace {

// A clock that records the coarse sleeps and moves a fixed step per busy-wait turn;
// a test may make it jump back during the wait.
class ScriptedClock final : public TimeSource {
public:
    int64_t NowMicroseconds() override { return now; }
    void SleepMicroseconds(int64_t microseconds) override {
        sleeps.push_back(microseconds);
        now += microseconds;
    }
    // The target is ignored: a turn moves the clock by spinStep whatever is left, so a wait can
    // overrun its end by less than one step.
    void WaitToward(int64_t) override {
        ++spins;
        now += spinStep;
        // spins only grows, so the jump happens once in the clock's life.
        if (jumpBackAfterSpins > 0 && spins == jumpBackAfterSpins) now -= jumpBack;
    }

    int64_t now = 1000000;
    int64_t spinStep = 100;
    int spins = 0;
    int jumpBackAfterSpins = 0;
    int64_t jumpBack = 0;
    std::vector<int64_t> sleeps;
};

struct FrameSleepCase {
    int32_t speed;
    int64_t elapsed;
    int64_t sleep;
};

TEST(FramePacing, FrameSleepIsTheSlotLessTheTimeSpent) {
    // The slot is 1000000 / speed in whole microseconds, less the elapsed time and not below 0:
    // speed 30 gives 33333 - 5000 = 28333. Speed 0 gets the same one-second slot as speed 1, and
    // speed 3000000 divides down to an empty slot.
    const FrameSleepCase cases[] = {
        {30, 5000, 28333},                                    // truncated
        {60, 0, 16666},    {60, 16666, 0},  {60, 20000, 0},   // a late step sleeps 0, no catch-up
        {60, 5000000, 0},  {1, 0, 1000000}, {0, 0, 1000000},  // never longer than a second
        {1000000, 0, 1},   {3000000, 0, 0},
    };
    for (const FrameSleepCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "speed " << c.speed << " elapsed " << c.elapsed);
        EXPECT_EQ(Timing_FrameSleep(c.speed, c.elapsed), c.sleep);
    }
}

struct CoarseCase {
    int64_t sleep;
    int32_t margin;
    int64_t milliseconds;
};

TEST(FramePacing, CoarseSleepStopsAMarginShortOfTheEnd) {
    // The margin is in milliseconds and the sleep in microseconds: (28333 - 10 x 1000) / 1000 =
    // 18, rounded down so that the timer never takes time meant for the busy wait.
    const CoarseCase cases[] = {
        {28333, 10, 18},     {28333, 0, 28},            // margin 0: the whole slot on the timer
        {16666, 10, 6},      {5000, 10, 0},             // shorter than the margin: all busy wait
        {3000000, 10, 2990}, {3000000, 2147483647, 0},  // margin x 1000 is computed in 64 bits
        {999, 0, 0},
    };
    for (const CoarseCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sleep << " us, margin " << c.margin);
        EXPECT_EQ(Timing_CoarseSleepMilliseconds(c.sleep, c.margin), c.milliseconds);
    }
}

class TimingSleepTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlatformWindow_SetBackend(WindowBackend::Headless);
        // The clock goes in before Timing_Init, so any time read from here on is the scripted one.
        Clock_SetSource(&clock);
        Timing_Init();
        SleepMargin = 10;
    }
    void TearDown() override {
        // The clock is a member of the fixture and is destroyed after TearDown, so the global
        // source must let go of it here.
        Clock_SetSource(nullptr);
        SleepMargin = 10;
    }
    ScriptedClock clock;
};

struct SleepCase {
    const char* name;
    int64_t request;
    int32_t margin;
    // The coarse sleeps expected, in microseconds; empty when the busy wait does all the work.
    std::vector<int64_t> coarse;
    int64_t slept;  // at least
};

TEST_F(TimingSleepTest, CoarseWaitThenBusyWaitToTheEnd) {
    // In the first case the timer takes 18000 and leaves 10333, which needs 104 turns of 100, so
    // 28400 pass. The capped case sleeps 2990000 and spins away the last 10000.
    const SleepCase cases[] = {
        {"room speed 30 after a 5 ms step", 28333, 10, {18000}, 28333},
        {"margin 0", 28333, 0, {28000}, 28333},
        {"short sleep is all busy wait", 4000, 10, {}, 4000},
        {"capped at three seconds", 5000000, 10, {2990000}, 3000000},
        {"nothing", 0, 10, {}, 0},
        {"negative", -5, 10, {}, 0},
    };
    for (const SleepCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one clock, so its list of sleeps is emptied, and the time slept is taken
        // as a difference because the clock runs on.
        clock.sleeps.clear();
        SleepMargin = c.margin;
        int64_t start = Timing_GetMicroseconds();
        Timing_Sleep(c.request);
        int64_t slept = Timing_GetMicroseconds() - start;
        EXPECT_EQ(clock.sleeps, c.coarse);
        EXPECT_GE(slept, c.slept);
        // The wait may pass its end by less than one busy-wait turn.
        EXPECT_LT(slept, c.slept + clock.spinStep + 1);
    }
}

// 8000 is shorter than the 10 ms margin, so the whole wait is spinning. The third turn puts the
// clock 49700 before the start; a wait that looked only at the end time would spin 577 turns more.
TEST_F(TimingSleepTest, BusyWaitStopsWhenTheClockGoesBack) {
    clock.jumpBackAfterSpins = 3;
    clock.jumpBack = 50000;
    Timing_Sleep(8000);
    EXPECT_EQ(clock.spins, 3);
}

TEST_F(TimingSleepTest, AQuitDuringTheWaitEndsTheRun) {
    // Set first, so that the false below can only come from the sleep taking up the quit.
    RunFlags.Running = true;
    PlatformEvents_PostQuit();
    Timing_Sleep(1000);
    EXPECT_FALSE(RunFlags.Running);
}

// Frames paced by a virtual clock, with a headless window and device.
class FrameLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlatformWindow_SetBackend(WindowBackend::Headless);
        Clock_SetSource(&clock);
        Timing_Init();
        Window_Create(640, 480, 0);
        ASSERT_TRUE(GR_D3D_Init(640, 480, 0));
        RunVars.Room = nullptr;
        Run_ClearPendingRoom();
        RunVars.FrameLimit = 0;
        RunVars.SleepEnabled = true;
        RunVars.StepCount = 0;
        RunFlags.Running = true;
        // Comes last, once the clock and the run's state are in place; the tests count on the
        // first frame then waiting a whole slot.
        EnterMainLoop();
    }
    void TearDown() override {
        RunFlags.Running = false;
        // A test may have pointed this at a room on its own stack, which is gone by now.
        RunVars.Room = nullptr;
        Run_ClearPendingRoom();
        RunVars.FrameLimit = 0;
        RunVars.SleepEnabled = true;  // as every run starts (a test turns it off)
        Kavo_ClearChainLoad();
        // The device goes before the window it was set up after, and the clock is released last.
        Graphics_Shutdown();
        Window_Destroy();
        Clock_SetSource(nullptr);
    }
    VirtualClock clock;
};

TEST_F(FrameLoopTest, WithoutARoomFramesRunAtSixty) {
    int64_t start = Timing_GetMicroseconds();
    int64_t presents = Graphics_PresentCount();
    for (int i = 0; i < 120; ++i) EXPECT_EQ(RunFrame(), 60);
    // A step takes no time on the virtual clock, so the sleeps alone move it: 120 slots of 1000000
    // / 60 = 16666, without the fraction.
    EXPECT_EQ(Timing_GetMicroseconds() - start, 120 * 16666);
    EXPECT_EQ(RunVars.StepCount, 120);
    EXPECT_EQ(Graphics_PresentCount() - presents, 120);
    // 60 slots come to 999960, just under a second, so a counted second may hold one frame more or
    // less.
    EXPECT_GE(RunVars.fps, 59);
    EXPECT_LE(RunVars.fps, 61);
    EXPECT_EQ(RunVars.delta_time, 16666);
}

TEST_F(FrameLoopTest, RoomSpeedZeroIsCorrectedToOneInTheRoom) {
    CRoom room;
    room.speed = 0;
    RunVars.Room = &room;
    int64_t start = Timing_GetMicroseconds();
    EXPECT_EQ(RunFrame(), 1);
    // The correction is written back to the room, not just used for this frame's slot.
    EXPECT_EQ(room.speed, 1);
    EXPECT_EQ(Timing_GetMicroseconds() - start, 1000000);
}

TEST_F(FrameLoopTest, AClockBehindTheLastFrameNeverGivesANegativeElapsedTime) {
    // The last frame lies five seconds ahead, as after a clock set back. The elapsed time must
    // count as 0, giving a plain 16666 slot; taken as -5000000 it would lengthen the sleep.
    RunVars.LastFrameTime = Timing_GetMicroseconds() + 5000000;
    RunVars.FpsSecondStart = RunVars.LastFrameTime + 1000000;
    int64_t t0 = Timing_GetMicroseconds();
    RunFrame();
    EXPECT_EQ(RunVars.LastFrameTime, t0 + 16666);
    EXPECT_EQ(Timing_GetMicroseconds(), t0 + 16666);
    // The start of the fps second was ahead too and must be pulled back with the frame time.
    EXPECT_LE(RunVars.FpsSecondStart, RunVars.LastFrameTime);
}

TEST_F(FrameLoopTest, ALateFrameSleepsNothingAndNoCatchUpBurstFollows) {
    // The previous step overran its slot by far.
    int64_t t0 = Timing_GetMicroseconds();
    // 50000 spent against a slot of 16666 leaves 33334 overdue. That debt is dropped: the frame
    // time becomes t0, and the next frame is measured from there.
    RunVars.LastFrameTime = t0 - 50000;
    RunFrame();
    EXPECT_EQ(Timing_GetMicroseconds(), t0);  // no sleep
    EXPECT_EQ(RunVars.LastFrameTime, t0);
    RunFrame();
    EXPECT_EQ(Timing_GetMicroseconds(), t0 + 16666);  // a whole slot again
}

TEST_F(FrameLoopTest, WithoutSleepFramesRunUnpaced) {
    RunVars.SleepEnabled = false;
    int64_t start = Timing_GetMicroseconds();
    for (int i = 0; i < 10; ++i) RunFrame();
    // With sleeping off nothing moves the virtual clock, yet the steps are still counted.
    EXPECT_EQ(Timing_GetMicroseconds(), start);
    EXPECT_EQ(RunVars.StepCount, 10);
}

TEST_F(FrameLoopTest, AQuitDuringTheSleepEndsTheFrameWithoutAStep) {
    PlatformEvents_PostQuit();
    // The frame still reports its speed, although the quit seen in the sleep stops it before the
    // step.
    EXPECT_EQ(RunFrame(), 60);
    EXPECT_FALSE(RunFlags.Running);
    EXPECT_EQ(RunVars.StepCount, 0);
}

TEST_F(FrameLoopTest, AFrameLimitEndsTheRun) {
    RunVars.FrameLimit = 3;
    int frames = 0;
    // The bound of 10 keeps a limit that fails to work from hanging the test.
    while (RunFlags.Running && frames < 10) {
        RunFrame();
        ++frames;
    }
    EXPECT_EQ(frames, 3);
}

struct PendingCase {
    const char* name;
    // A plain function pointer, so a request that needs an argument is wrapped in a lambda without
    // captures.
    void (*request)();
    bool running;
};

TEST_F(FrameLoopTest, PendingRoomCodes) {
    const PendingCase cases[] = {
        {"end game", &Run_RequestEndGame, false}, {"abort", &Run_RequestAbort, false},
        {"restart", &Run_RequestRestart, true},   {"load game", [] { Run_RequestLoadGame(nullptr); }, true},
        {"none", &Run_ClearPendingRoom, true},
    };
    for (const PendingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases that end the run leave this false for the next one.
        RunFlags.Running = true;
        c.request();
        RunFrame();
        EXPECT_EQ(RunFlags.Running, c.running);
    }
}

TEST_F(FrameLoopTest, ARoomChangeEndsTheStepAndTheFrameIsNotPresented) {
    int64_t presents = Graphics_PresentCount();
    int32_t steps = RunVars.StepCount;
    Run_RequestRoom(3);
    RunFrame();
    EXPECT_EQ(RunVars.StepCount, steps);  // the step stopped after its first stage
    EXPECT_EQ(Graphics_PresentCount(), presents);
    EXPECT_EQ(RunFlags.PendingRoom(), PENDING_ROOM_NONE);  // carried out at the end of the frame
    EXPECT_TRUE(RunFlags.Running);
}

TEST_F(FrameLoopTest, DrawingDisabledRunsTheStepButPresentsNothing) {
    int64_t presents = Graphics_PresentCount();
    RunFlags.DrawingEnabled = false;
    RunFrame();
    // The fixture does not reset this flag, so it is put back before the checks.
    RunFlags.DrawingEnabled = true;
    EXPECT_EQ(RunVars.StepCount, 1);
    EXPECT_EQ(Graphics_PresentCount(), presents);
}

// The overlay's marks a step opens, closed in their order inside the frame's "Total".
TEST_F(FrameLoopTest, AStepTimesItsStagesForTheOverlay) {
    struct Case {
        const char* name;
        bool roomChange;
        std::vector<std::string> marks;
    };
    const Case cases[] = {
        {"whole step", false, {"Total", "IO&Kavo", "Update", "Draw", "Scroll"}},
        {"ended by a room change", true, {"Total", "IO&Kavo", "Update"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Debug_TimingReset();
        if (c.roomChange) Run_RequestRoom(3);
        // The step is called without its frame, so a requested room is not carried out here and is
        // cleared by hand below.
        DoAStep();
        Run_ClearPendingRoom();
        std::vector<std::string> names;
        for (int32_t i = 0; i < Debug_TimingMarkCount(); ++i) names.push_back(Debug_TimingMarkAt(i)->name);
        EXPECT_EQ(names, c.marks);
        // The step leaves "Total" open, since it belongs to the frame around it.
        EXPECT_EQ(Debug_TimingOpenDepth(), 1);  // only "Total"
        // Starts at 2 because mark 0 encloses the others and mark 1 has none beside it to follow.
        // Equal times pass, as the virtual clock may stand still between stages.
        for (int32_t i = 2; i < Debug_TimingMarkCount(); ++i) {
            EXPECT_GE(Debug_TimingMarkAt(i)->start, Debug_TimingMarkAt(i - 1)->end) << names[static_cast<size_t>(i)];
        }
    }
    // Marks 1 and 2 are "IO&Kavo" and "Update" in both cases, so the marks left by the last case
    // will do.
    EXPECT_EQ(Debug_TimingMarkAt(1)->colour, 0xFF00FF00u);
    EXPECT_EQ(Debug_TimingMarkAt(2)->colour, 0xFF0000FFu);
}

// A recorded step's input reaches the file once the step has run: a whole step, or
// one a room change ended early (its replay ends there too). A frame that a quit
// during the sleep ends before its step leaves none.
TEST_F(FrameLoopTest, AStepThatRanLeavesOneRecord) {
    const std::string path = ProcessTempPath("frame_loop_record.bin");
    IO_SetRecordFile(true, false, path.c_str());
    IO_OpenRecordFile();
    // Opens the file afresh at its end, where the position is the size, while the recorder still
    // has it open; a record not yet written out would show as missing.
    auto size = [&path] {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        return static_cast<long>(in.tellg());
    };
    RunFrame();
    EXPECT_EQ(size(), IO_RECORD_FRAME_BYTES);
    Run_RequestRoom(3);
    DoAStep();
    Run_ClearPendingRoom();
    EXPECT_EQ(size(), 2 * IO_RECORD_FRAME_BYTES);
    PlatformEvents_PostQuit();
    RunFrame();
    EXPECT_FALSE(RunFlags.Running);
    IO_CloseRecordFile();
    IO_SetRecordFile(false, false, nullptr);
    // Measured again after closing, so a record held back until then would be seen.
    EXPECT_EQ(size(), 2 * IO_RECORD_FRAME_BYTES);
    std::remove(path.c_str());
}

TEST_F(FrameLoopTest, AChainLoadEndsTheRun) {
    Kavo_RequestChainLoad("/games/next.win", "/games/this.win", "next");
    RunFrame();
    EXPECT_FALSE(RunFlags.Running);
    // The abort code is still set after the frame, unlike a room change, which is back to none by
    // then; TearDown clears it and the chain load.
    EXPECT_EQ(RunFlags.PendingRoom(), PENDING_ROOM_ABORT);
}

TEST_F(FrameLoopTest, QueuedChangesAreAppliedAndEmptied) {
    // Null entries stand in for instances: applying the changes must pass over them and still
    // empty the lists.
    RunVars.ObjectChanges.Push(nullptr);
    RunVars.DepthChanges.Push(nullptr);
    RunVars.ActivationChanges = 2;
    ApplyPendingChanges();
    EXPECT_EQ(RunVars.ObjectChanges.Count(), 0);
    EXPECT_EQ(RunVars.DepthChanges.Count(), 0);
    EXPECT_EQ(RunVars.ActivationChanges, 0);
    for (int i = 0; i < 100; ++i) RunVars.ObjectChanges.Push(nullptr);
    EXPECT_EQ(RunVars.ObjectChanges.Count(), 100);
    ClearPendingChanges();
    EXPECT_EQ(RunVars.ObjectChanges.Count(), 0);
    // The lists live in RunVars and the fixture does not release them, so the test does.
    RunVars.ObjectChanges.Release();
    RunVars.DepthChanges.Release();
}

TEST(EventTrace, OneLinePerEventWithTheFrame) {
    std::string path = ProcessTempPath("event_trace.txt");
    EventTrace_Write(1, 2, 3, 4, 5);  // nothing open: nothing written, no crash
    ASSERT_TRUE(EventTrace_Open(path.c_str()));
    // The step count becomes the first number of each line, ahead of the five arguments in their
    // order.
    RunVars.StepCount = 7;
    EventTrace_Write(12, 3, 0, 100001, 100001);
    EventTrace_Write(4, 7, 5, 100002, -4);
    EventTrace_Close();
    // This test has no fixture to restore the count.
    RunVars.StepCount = 0;
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "7 12 3 0 100001 100001\n7 4 7 5 100002 -4\n");
    EXPECT_FALSE(EventTrace_Open(""));
    std::remove(path.c_str());
}

}  // namespace
