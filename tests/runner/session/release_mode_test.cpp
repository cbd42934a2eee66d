#include <gtest/gtest.h>

#include "core/registry/builtin_registry.h"
#include "data/ds/builtins/ds_builtins.h"
#include "runner/builtin_families.h"
#include "runner/session/release_mode.h"

// The release-mode switch rebinds the grid accessors by name: the fast forms
// while checks are off, the checked forms (as registered) when they are back on.
TEST(ReleaseMode, SwitchesTheGridAccessors) {
    Runner_InstallBuiltinFamilies();
    InitQSLFunctions();
    auto bound = [](const char* name) {
        int32_t id = -1;
        BuiltinFunction function = nullptr;
        EXPECT_TRUE(Function_Find(name, &id));
        Builtin_GetEntry(id, nullptr, &function, nullptr);
        return function;
    };
    EXPECT_TRUE(RunVars.ReleaseChecks);
    EXPECT_EQ(bound("ds_grid_set"), F_DsGridSet);
    EXPECT_EQ(bound("ds_grid_get"), F_DsGridGet);
    SetReleaseMode(false);
    EXPECT_FALSE(RunVars.ReleaseChecks);
    EXPECT_EQ(bound("ds_grid_set"), DS_GridSetUnchecked);
    EXPECT_EQ(bound("ds_grid_get"), DS_GridGetUnchecked);
    SetReleaseMode(true);
    EXPECT_TRUE(RunVars.ReleaseChecks);
    EXPECT_EQ(bound("ds_grid_set"), F_DsGridSet);
    EXPECT_EQ(bound("ds_grid_get"), F_DsGridGet);
    Builtin_FreeTable();
}
