// The graphics group's registration: every table of the group, in the group's
// order, each row with its argument count, as the lists below give them. Each
// table has its own list; the lists are checked in the order the registrar enters
// the tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/registry/builtin_registry.h"
#include "draw/graphics_builtins.h"
#include "graphics_builtin_rows.h"

namespace graphics_builtins_test {

using namespace graphics_rows;

// The tile table is the runner's (its rows are checked with it): a stand-in
// registrar marks its place here.
const Rows kTileStandInRows = {{"tile_table_stand_in", 0}};
void AddTileStandIn() { Function_Add("tile_table_stand_in", nullptr, 0); }

// The group's tables in registration order.
const Tables kTables = {
    {"display and window", &kDisplayWindowRows},
    {"drawing state, colour and primitives", &kDrawingRows},
    {"texture and text", &kTextureTextRows},
    {"sprite and background drawing", &kSpriteBackgroundDrawRows},
    {"tiles", &kTileStandInRows},
    {"surfaces and screen capture", &kSurfaceRows},
    {"skeleton animation", &kSkeletonRows},
};

TEST(GraphicsBuiltins, TablesAreRegisteredInOrderWithTheirArgumentCounts) {
    Builtin_FreeTable();
    Builtin_SetFamilyRegistrar(BuiltinFamily::Graphic, Graphics_RegisterFunctions);
    Graphics_SetTileRegistrar(AddTileStandIn);
    InitQSLFunctions();
    int32_t first = 0, count = 0;
    Builtin_GetFamilyRange(BuiltinFamily::Graphic, &first, &count);

    ExpectRegisteredRows(first, count, kTables);
    Builtin_SetFamilyRegistrar(BuiltinFamily::Graphic, nullptr);
    Graphics_SetTileRegistrar(nullptr);
    Builtin_FreeTable();
}

}  // namespace graphics_builtins_test
