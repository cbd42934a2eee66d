// The scenario harness's start through the game's first room, in this process on the
// game's data: the run begins in rm_initialize, the game's first change of room goes
// to the scenario's start room, its globals are set as it starts and its steps count
// from its first; a first room never left fails at the bound.
#include <gtest/gtest.h>

#ifdef VELMOR_QUASIVEX_TEST

#include <cstring>
#include <filesystem>
#include <string>

#include "audio/sound.h"
#include "core/code/code.h"
#include "core/memory_manager.h"
#include "core/registry/builtin_table.h"
#include "core/registry/variable_access.h"
#include "core/run_flags.h"
#include "core/static_tables.h"
#include "core/timing.h"
#include "game_assets.h"
#include "game_tables.h"
#include "harness.h"
#include "platform/dialog/message_box.h"
#include "platform/time/clock.h"
#include "render/device/graphics_device.h"
#include "render/window/graphics_window.h"
#include "runner/builtin_families.h"
#include "runner/loader/game_data.h"
#include "runner/run_state.h"
#include "runner/session/frame_loop.h"
#include "runner/session/game_lifecycle.h"
#include "runner/session/run_harness.h"
#include "runner/session/runner_reset.h"
#include "runner/variables/builtin_variables.h"
#include "runner_setup.h"
#include "scenario.h"
#include "support/log_capture.h"
#include "support/render/real_device.h"
#include "support/temp_path.h"

namespace harness_start_tests {

class HarnessStart : public ::testing::Test {
protected:
    void SetUp() override {
        Clock_SetSource(&clock_);
        Timing_Init();
        ASSERT_TRUE(PrepareRunnerForGame());
        ResetRunState();
        const std::string path = (std::filesystem::path(VELMOR_GAME_DATA_DIR) / "data.win").string();
        LogCapture log;
        const bool loaded = ReadGameImage(path) && PrepareAssets();
        ASSERT_TRUE(loaded) << GameData_LastError() << "\n" << log.Text();
        scenario_.startRoom = "rm_title";
        scenario_.startGlobals.push_back({"stage_id", harness::ScenarioValue{false, 2.0, ""}});
        scenario_.probeEvery = 0;
        scenario_.end.kind = harness::EndCondition::Kind::Steps;
        scenario_.end.steps = 3;
        scenario_.bound = 40;
    }
    void TearDown() override {
        RunHarness_Install(RunHarnessHooks{});
        EndGame();
        ReleaseLoadedGame();
    }

    double StageId() {
        int32_t slot = -1;
        for (int32_t i = 0; i < game::GLOBAL_COUNT; ++i)
            if (std::strcmp(game::GLOBAL_NAMES[i], "stage_id") == 0) slot = i;
        ScriptValue value = ScriptValue::Undefined();
        Variable_GetValue(Variable_InstanceOf(Variable.GlobalObject), VARIABLE_ID_SLOT_BASE + slot, ARRAY_INDEX_NONE,
                          &value);
        const double number = (value.kind & KIND_MASK) == KIND_REAL ? ScriptValue_NumberOf(&value) : -1.0;
        ScriptValue_Free(&value);
        return number;
    }

    VirtualClock clock_;
    harness::Scenario scenario_;
};

TEST_F(HarnessStart, TheGamesFirstRoomChangeGoesToTheStartRoomWhoseStepsCountFromOne) {
    harness::Harness_Install(scenario_, ProcessTempPath("harness_start"));
    RunGame();
    ASSERT_EQ(RunVars.RoomIndex, game::rm::initialize);
    for (int i = 0; i < 10; ++i) RunFrame();
    // Still setting up: no step of the scenario has counted, no global is set.
    EXPECT_TRUE(RunFlags.Running);
    EXPECT_EQ(RunVars.RoomIndex, game::rm::initialize);
    EXPECT_NE(StageId(), 2.0);

    // The manager's fade to the intro, as the game makes it.
    Run_RequestRoom(game::rm::intro);
    RunFrame();
    EXPECT_EQ(RunVars.RoomIndex, game::rm::title);
    EXPECT_EQ(StageId(), 2.0);
    const int64_t before = RunVars.FrameCount;
    for (int i = 0; i < 10 && RunFlags.Running; ++i) RunFrame();
    // Ended at the start room's third step.
    EXPECT_FALSE(RunFlags.Running);
    EXPECT_EQ(RunVars.FrameCount, before + 3);
    EXPECT_TRUE(harness::Harness_Succeeded());
}

TEST_F(HarnessStart, AGameThatNeverLeavesItsFirstRoomFailsAtTheBound) {
    harness::Harness_Install(scenario_, ProcessTempPath("harness_start"));
    RunGame();
    for (int i = 0; i < 60 && RunFlags.Running; ++i) RunFrame();
    EXPECT_FALSE(RunFlags.Running);
    EXPECT_EQ(RunVars.FrameCount, 40);
    EXPECT_EQ(RunVars.RoomIndex, game::rm::initialize);
    EXPECT_FALSE(harness::Harness_Succeeded());
}

}  // namespace harness_start_tests

#endif  // VELMOR_QUASIVEX_TEST
