// The graphics group's registration: every table of the group, in the group's
// order, each row with its argument count, as the lists below give them. Each
// table has its own list; the lists are checked in the order the registrar enters
// the tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/registry/builtin_registry.h"
#include "draw/graphics_builtins.h"

namespace {

struct Row {
    const char* name;
    int32_t argc;
};
using Rows = std::vector<Row>;

// The display and window builtins.
const Rows kDisplayWindowRows = {
    {"window_set_visible", 1},
    {"window_get_visible", 0},
    {"window_set_fullscreen", 1},
    {"window_get_fullscreen", 0},
    {"window_set_showborder", 1},
    {"window_get_showborder", 0},
    {"window_set_showicons", 1},
    {"window_get_showicons", 0},
    {"window_set_stayontop", 1},
    {"window_get_stayontop", 0},
    {"window_set_sizeable", 1},
    {"window_get_sizeable", 0},
    {"window_set_caption", 1},
    {"window_get_caption", 0},
    {"window_set_cursor", 1},
    {"window_get_cursor", 0},
    {"window_set_color", 1},
    {"window_get_color", 0},
    {"window_set_colour", 1},
    {"window_get_colour", 0},
    {"window_set_min_width", 1},
    {"window_set_max_width", 1},
    {"window_set_min_height", 1},
    {"window_set_max_height", 1},
    {"window_set_position", 2},
    {"window_set_size", 2},
    {"window_set_rectangle", 4},
    {"window_center", 0},
    {"window_default", 0},
    {"window_get_x", 0},
    {"window_get_y", 0},
    {"window_get_width", 0},
    {"window_get_height", 0},
    {"window_get_visible_rects", 4},
    {"window_mouse_get_x", 0},
    {"window_mouse_get_y", 0},
    {"window_mouse_set", 2},
    {"window_view_mouse_get_x", 1},
    {"window_view_mouse_get_y", 1},
    {"window_views_mouse_get_x", 0},
    {"window_views_mouse_get_y", 0},
    {"window_view_mouse_set", 3},
    {"window_views_mouse_set", 2},
};

// The sprite and background drawing builtins.
const Rows kSpriteBackgroundDrawRows = {
    {"draw_sprite", 4},
    {"draw_sprite_ext", 9},
    {"draw_sprite_part", 8},
    {"draw_sprite_part_ext", 12},
    {"draw_sprite_general", 16},
    {"draw_sprite_stretched", 6},
    {"draw_sprite_stretched_ext", 8},
    {"draw_sprite_tiled", 4},
    {"draw_sprite_tiled_ext", 8},
    {"draw_sprite_pos", 11},
    {"draw_self", 0},
    {"draw_background", 3},
    {"draw_background_ext", 8},
    {"draw_background_part", 7},
    {"draw_background_part_ext", 11},
    {"draw_background_general", 15},
    {"draw_background_stretched", 5},
    {"draw_background_stretched_ext", 7},
    {"draw_background_tiled", 3},
    {"draw_background_tiled_ext", 7},
};

// The tile table is the runner's (its rows are checked with it): a stand-in
// registrar marks its place here.
const Rows kTileStandInRows = {{"tile_table_stand_in", 0}};
void AddTileStandIn() { Function_Add("tile_table_stand_in", nullptr, 0); }

const Rows kWindowFocusRows = {{"window_has_focus", 0}};

// The group's tables in registration order.
const std::vector<std::pair<const char*, const Rows*>> kTables = {
    {"display and window", &kDisplayWindowRows},
    {"sprite and background drawing", &kSpriteBackgroundDrawRows},
    {"tiles", &kTileStandInRows},
    {"window focus", &kWindowFocusRows},
};

TEST(GraphicsBuiltins, TablesAreRegisteredInOrderWithTheirArgumentCounts) {
    Builtin_FreeTable();
    Builtin_SetFamilyRegistrar(BuiltinFamily::Graphic, Graphics_RegisterFunctions);
    Graphics_SetTileRegistrar(AddTileStandIn);
    InitQSLFunctions();
    int32_t first = 0, count = 0;
    Builtin_GetFamilyRange(BuiltinFamily::Graphic, &first, &count);

    int32_t index = first;
    for (const auto& [table, rows] : kTables) {
        for (const Row& row : *rows) {
            SCOPED_TRACE(std::string(table) + ": " + row.name);
            ASSERT_LT(index, first + count) << "the group ends early";
            const char* name = nullptr;
            int32_t argc = -2;
            ASSERT_TRUE(Builtin_GetEntry(index, &name, nullptr, &argc));
            EXPECT_STREQ(name, row.name);
            EXPECT_EQ(argc, row.argc);
            ++index;
        }
    }
    EXPECT_EQ(index, first + count) << "rows after the last list";
    Builtin_SetFamilyRegistrar(BuiltinFamily::Graphic, nullptr);
    Graphics_SetTileRegistrar(nullptr);
    Builtin_FreeTable();
}

}  // namespace
