#include <gtest/gtest.h>

#include "core/code/current_event.h"
#include "core/code/runtime_error.h"
#include "core/common.h"
#include "core/registry/builtin_registry.h"
#include "core/registry/constants.h"
#include "core/registry/instance_world.h"
#include "core/registry/variable_access.h"
#include "core/run_flags.h"
#include "core/static_tables.h"
#include "core/value/js_to_number.h"
#include "core/value/value.h"
#include "core/vm/vm.h"
#include "data/buffer/buffer.h"
#include "data/buffer/buffer_builtins.h"
#include "input/io.h"
#include "platform/dialog/message_box.h"
#include "platform/window/window.h"
#include "render/device/graphics_device.h"
#include "render/window/graphics_window.h"
#include "runner/hook_tables.h"
#include "runner/loader/game_data.h"
#include "runner/session/startup.h"
#include "runner/wiring.h"
#include "runner/world/instance/instance.h"
#include "runner/world/room/room.h"
#include "support/error_capture.h"

namespace {

// The program's wiring, taken away again after each test so that the other tests of
// this program see the tables as they were.
class WiringTest : public ::testing::Test {
protected:
    void SetUp() override {
        StaticTables_Build();
        MessageBox_SetHeadless(true);
        VM_Init();
        Runner_InstallHooks();
    }
    void TearDown() override { Runner_ResetHooks(); }
};

TEST_F(WiringTest, EveryHookTableIsCompleteAfterStartUp) { EXPECT_STREQ(Runner_MissingHooks(), ""); }

TEST_F(WiringTest, AnEmptiedTableIsReportedByName) {
    Buffer_SetSurfaceAccess({});
    const std::string missing = Runner_MissingHooks();
    EXPECT_NE(missing.find("surface.0"), std::string::npos);  // exists
    EXPECT_NE(missing.find("surface.4"), std::string::npos);  // writePixels
    EXPECT_EQ(missing.find("vm."), std::string::npos);
}

// The check finds a table's entries from its type: an entry nobody installed is
// reported though no line names it, in any table of the list.
TEST_F(WiringTest, AnEntryLeftUnsetIsReportedWithoutALineOfItsOwn) {
    struct Table {
        void (*first)() = nullptr;
        int32_t count = 0;  // not a hook: never reported
        bool (*second)(int32_t) = nullptr;
        void (*added)(const char*) = nullptr;  // the entry added later
    };
    Table table;
    table.first = [] {};
    table.second = [](int32_t) { return true; };
    HookTables::Report report;
    report.Check("table", table);
    EXPECT_EQ(report.Missing(), "table.3");
    table.added = [](const char*) {};
    HookTables::Report complete;
    complete.Check("table", table);
    EXPECT_EQ(complete.Missing(), "");

    WindowInputHooks input = Window_InputHooks();
    input.mouseMove = nullptr;
    Window_SetInputHooks(input);
    EXPECT_STREQ(Runner_MissingHooks(), "window.input.3");
}

TEST_F(WiringTest, TheResetEmptiesEveryTableTheWiringInstalls) {
    Runner_ResetHooks();
    const std::string missing = Runner_MissingHooks();
    for (const char* table : {"vm.0", "window.input.0", "window.room.0", "instanceWorld", "code.0", "audio.0",
                              "surface.screen.0", "assetLookup.0"})
        EXPECT_NE(missing.find(table), std::string::npos) << table;
    EXPECT_EQ(missing.find("error.interpreter"), std::string::npos);  // VM_Init's stay
    Runner_InstallHooks();
    EXPECT_STREQ(Runner_MissingHooks(), "");
}

// A shown runtime error leaves full screen, clears the keyboard and mouse and, when
// fatal, asks the frame loop to end; a non-fatal one lets the run go on.
struct ErrorPathCase {
    const char* name;
    bool fatal;
};

class ErrorPathTest : public WiringTest, public ::testing::WithParamInterface<ErrorPathCase> {};

TEST_P(ErrorPathTest, ClearsInputLeavesFullScreenAndAsksToQuitWhenFatal) {
    const ErrorPathCase& c = GetParam();
    PlatformWindow_SetBackend(WindowBackend::Headless);
    Window_Create(640, 480, 0x1u);  // full screen
    ASSERT_TRUE(GR_D3D_Init(640, 480, 0x1u));
    ASSERT_TRUE(Graphics_IsFullscreen());
    IO_Clear();
    IO_OnKeyDown(65, false);
    IO_OnMouseDown(1, 10, 10);
    IO_Update();
    ASSERT_TRUE(IO_KeyDown(65));
    ASSERT_TRUE(IO_ButtonDown(1, 0));

    {
        ErrorCapture errors;
        RunFlags.HeadlessNoDialogs = false;  // the path of a shown error, with the dialog itself off
        const bool savedShowErrors = RunFlags.ShowErrors;
        RunFlags.ShowErrors = false;
        RunFlags.Running = true;
        Run_ClearPendingRoom();  // a load that failed earlier in the process may have asked to abort
        ReportRuntimeError("boom", c.fatal);
        RunFlags.ShowErrors = savedShowErrors;

        EXPECT_FALSE(Graphics_IsFullscreen());
        IO_Update();
        EXPECT_FALSE(IO_KeyDown(65));
        EXPECT_FALSE(IO_ButtonDown(1, 0));
        EXPECT_EQ(RunFlags.PendingRoom(), c.fatal ? PENDING_ROOM_ABORT : PENDING_ROOM_NONE);
        ProcessMessages();  // a posted quit arrives with the next pump
        EXPECT_EQ(RunFlags.Running, !c.fatal);
    }
    RunFlags.Running = false;
    IO_Clear();
    Graphics_Shutdown();
    Window_Destroy();
    PlatformWindow_SetBackend(WindowBackend::Sdl);
}

INSTANTIATE_TEST_SUITE_P(Errors, ErrorPathTest,
                         ::testing::Values(ErrorPathCase{"fatal", true}, ErrorPathCase{"nonfatal", false}),
                         [](const ::testing::TestParamInfo<ErrorPathCase>& info) { return info.param.name; });

}  // namespace
