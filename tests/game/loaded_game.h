// The game's data image (data.win as the build writes it) loaded in this process by
// the runner with the quasivex program's link, on the real offscreen device and a
// virtual clock: the fixture of the in-process tests of the image and its drawing.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "audio/sound.h"
#include "core/code/code.h"
#include "core/registry/builtin_registry.h"
#include "core/registry/builtin_table.h"
#include "core/static_tables.h"
#include "core/timing.h"
#include "platform/dialog/message_box.h"
#include "platform/time/clock.h"
#include "render/device/graphics_device.h"
#include "render/window/graphics_window.h"
#include "runner/builtin_families.h"
#include "runner/loader/game_data.h"
#include "runner/run_state.h"
#include "runner/session/frame_loop.h"
#include "runner/session/game_lifecycle.h"
#include "runner/session/runner_reset.h"
#include "runner/variables/builtin_variables.h"
#include "runner/wiring.h"
#include "runner_setup.h"
#include "support/log_capture.h"
#include "support/render/real_device.h"

class LoadedGameImage : public ::testing::Test {
protected:
    void SetUp() override { Load(); }
    void TearDown() override {
        EndGame();
        ReleaseLoadedGame();
        Runner_ResetHooks();
    }

    // Loads the image with the program's hook wiring installed, as the program runs
    // it (draw_self reads the drawing instance through it).
    void Load() {
        Clock_SetSource(&clock_);
        Timing_Init();
        ASSERT_TRUE(PrepareRunnerForGame());
        Runner_InstallHooks();
        ResetRunState();

        const std::string path = (std::filesystem::path(VELMOR_GAME_DATA_DIR) / "data.win").string();
        LogCapture log;
        loaded_ = ReadGameImage(path) && PrepareAssets();
        log_ = log.Text();
        ASSERT_TRUE(loaded_) << GameData_LastError() << "\n" << log_;
    }

    VirtualClock clock_;
    bool loaded_ = false;
    std::string log_;
};
