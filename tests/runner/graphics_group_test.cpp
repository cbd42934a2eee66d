// The whole graphics group as the runner registers it: its 286 builtins, the tile
// table in its place among the drawing tables, in the group's order and with their
// argument counts as the lists give them; window_has_focus is not among them.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/registry/builtin_registry.h"
#include "draw/graphics_builtin_rows.h"
#include "runner/builtin_families.h"

namespace {

TEST(GraphicsGroup, TheRunnerRegistersTheWholeGroupInOrder) {
    using namespace graphics_rows;
    const Tables tables = {
        {"display and window", &kDisplayWindowRows},
        {"drawing state, colour and primitives", &kDrawingRows},
        {"texture and text", &kTextureTextRows},
        {"sprite and background drawing", &kSpriteBackgroundDrawRows},
        {"tiles", &kTileRows},
        {"surfaces and screen capture", &kSurfaceRows},
        {"skeleton animation", &kSkeletonRows},
    };
    Builtin_FreeTable();
    Runner_InstallBuiltinFamilies();
    InitQSLFunctions();
    int32_t first = 0, count = 0;
    Builtin_GetFamilyRange(BuiltinFamily::Graphic, &first, &count);
    EXPECT_EQ(count, 286);

    ExpectRegisteredRows(first, count, tables);
    for (int32_t i = first; i < first + count; ++i) {
        const char* name = nullptr;
        ASSERT_TRUE(Builtin_GetEntry(i, &name, nullptr, nullptr));
        EXPECT_NE(std::string(name), "window_has_focus") << i;
    }
    Builtin_FreeTable();
}

}  // namespace
