// The graphics builtin group's rows, table by table in the group's order, each name
// with its argument count: the display and window, drawing, texture and text, sprite
// and background drawing, tile, surface and skeleton builtins.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/registry/builtin_registry.h"

namespace graphics_rows {

// Holds the expected names and argument counts of a group of builtins and compares them with what
// the registry reports. A caller chooses lists, puts them into a Tables value in registration
// order and passes the range the group should fill. The check then walks lists and registry in
// step with one running index, so a row's place matters as much as its content. Tables holds
// pointers to the lists, so the lists must outlive it. The lists are namespace-scope constants,
// which gives each source file that includes this header its own copy.
struct Row {
    // Compared by content and not by address, so the spelling must match the registered name
    // exactly. Where a builtin has both a "color" and a "colour" spelling, each takes a row of its
    // own, since each is a separate registry entry.
    const char* name;
    // Must equal the registered count exactly; 0 stands for a builtin without arguments. The lists
    // below use values from 0 to 16, none negative, which the check relies on for its starting
    // value.
    int32_t argc;
};
using Rows = std::vector<Row>;
// Named tables in registration order.
using Tables = std::vector<std::pair<const char*, const Rows*>>;

// Expects the builtin table's entries from `first` on, `count` of them, to be the
// tables' rows one after the other, with their argument counts.
inline void ExpectRegisteredRows(int32_t first, int32_t count, const Tables& tables) {
    // An absolute position in the builtin table, carried across all lists and not reset between
    // them. With first 10 and lists of 3 and 2 rows, the first list is checked at 10 to 12 and the
    // second at 13 and 14.
    int32_t index = first;
    // The order of the pairs decides which registry entries a list is held against; the order in
    // which the lists are defined in this header plays no part. The table name only labels
    // failures, so moving the last row of one list to the start of the next gives the same result.
    // The list pointer is dereferenced unchecked and must not be null.
    for (const auto& [table, rows] : tables) {
        // An empty list adds nothing and leaves the index where it was, so the following list
        // starts at the same entry.
        for (const Row& row : *rows) {
            // All rows fail on the same source lines, so the trace names the list and row being
            // checked. It lasts for one pass of the loop.
            SCOPED_TRACE(std::string(table) + ": " + row.name);
            // Checked before the look-up so that a surplus row is not compared with an entry of
            // whatever follows the group. With first 10 and count 4, a fifth row arrives at index
            // 14 and fails, as 14 is not below 14. A failed ASSERT returns from this function
            // only, skipping the remaining rows and the final count check; the calling test
            // carries on.
            ASSERT_LT(index, first + count) << "the group ends early";
            // Starts null so that a look-up which succeeds without setting the name fails the
            // string comparison below; EXPECT_STREQ accepts null and treats it as different from
            // any text.
            const char* name = nullptr;
            // A value no row uses. Starting from 0 would let an argument count that was never
            // written pass for the many builtins that take no arguments.
            int32_t argc = -2;
            // Fatal, because the two comparisons below mean nothing without an entry. The null
            // argument is an output this check does not compare.
            ASSERT_TRUE(Builtin_GetEntry(index, &name, nullptr, &argc));
            // Not fatal, so a wrong name and a wrong count are both reported and the walk goes on.
            // One row missing or extra in the middle shifts the later comparisons too, so the
            // first failure reported is the one to start from.
            EXPECT_STREQ(name, row.name);
            EXPECT_EQ(argc, row.argc);
            // Advances once per row, whether or not the comparisons matched, which keeps lists and
            // registry in step after a mismatch.
            ++index;
        }
    }
    // Catches the opposite case to the check in the loop: the range holds more entries than the
    // lists. With first 10, count 6 and five rows, the index ends at 15 instead of 16. Without it,
    // a builtin added at the group's end but not listed would go unnoticed. When there are no rows
    // at all, only a count of 0 passes.
    EXPECT_EQ(index, first + count) << "rows after the last list";
}

// The display and window builtins.
const Rows kDisplayWindowRows = {
    {"display_get_width", 0},
    {"display_get_height", 0},
    {"display_get_colordepth", 0},
    {"display_get_frequency", 0},
    {"display_get_orientation", 0},
    {"display_set_size", 2},
    {"display_set_colordepth", 1},
    {"display_set_frequency", 1},
    {"display_set_all", 4},
    {"display_test_all", 4},
    {"display_reset", 2},
    {"display_mouse_get_x", 0},
    {"display_mouse_get_y", 0},
    {"display_mouse_set", 2},
    {"draw_enable_drawevent", 1},
    {"display_get_windows_vertex_buffer_method", 0},
    {"display_set_windows_vertex_buffer_method", 1},
    {"display_get_windows_alternate_sync", 0},
    {"display_set_windows_alternate_sync", 1},
    {"draw_enable_swf_aa", 1},
    {"draw_set_swf_aa_level", 1},
    {"draw_get_swf_aa_level", 0},
    {"window_set_visible", 1},
    {"window_set_showborder", 1},
    {"window_set_showicons", 1},
    {"window_set_stayontop", 1},
    {"window_set_sizeable", 1},
    {"window_get_visible", 0},
    {"window_get_showborder", 0},
    {"window_get_showicons", 0},
    {"window_get_stayontop", 0},
    {"window_get_sizeable", 0},
    {"window_set_fullscreen", 1},
    {"window_get_fullscreen", 0},
    {"window_set_caption", 1},
    {"window_get_caption", 0},
    {"window_set_cursor", 1},
    {"window_get_cursor", 0},
    {"window_set_color", 1},
    {"window_set_colour", 1},
    {"window_get_color", 0},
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

// The drawing state, colour, shape and user-primitive builtins.
const Rows kDrawingRows = {
    {"draw_set_color", 1},
    {"draw_set_colour", 1},
    {"draw_set_alpha", 1},
    {"draw_get_color", 0},
    {"draw_get_colour", 0},
    {"draw_get_alpha", 0},
    {"make_color", 3},
    {"make_colour", 3},
    {"make_color_rgb", 3},
    {"make_colour_rgb", 3},
    {"make_color_hsv", 3},
    {"make_colour_hsv", 3},
    {"color_get_red", 1},
    {"colour_get_red", 1},
    {"color_get_green", 1},
    {"colour_get_green", 1},
    {"color_get_blue", 1},
    {"colour_get_blue", 1},
    {"color_get_hue", 1},
    {"colour_get_hue", 1},
    {"color_get_saturation", 1},
    {"colour_get_saturation", 1},
    {"color_get_value", 1},
    {"colour_get_value", 1},
    {"merge_color", 3},
    {"merge_colour", 3},
    {"draw_set_blend_mode", 1},
    {"draw_set_blend_mode_ext", 2},
    {"draw_set_color_write_enable", 4},
    {"draw_set_colour_write_enable", 4},
    {"draw_set_alpha_test", 1},
    {"draw_get_alpha_test", 0},
    {"draw_set_alpha_test_ref_value", 1},
    {"draw_get_alpha_test_ref_value", 0},
    {"draw_clear", 1},
    {"draw_clear_alpha", 2},
    {"draw_point", 2},
    {"draw_point_color", 3},
    {"draw_point_colour", 3},
    {"draw_line", 4},
    {"draw_line_width", 5},
    {"draw_line_color", 6},
    {"draw_line_colour", 6},
    {"draw_line_width_color", 7},
    {"draw_line_width_colour", 7},
    {"draw_rectangle", 5},
    {"draw_rectangle_color", 9},
    {"draw_rectangle_colour", 9},
    {"draw_roundrect", 5},
    {"draw_roundrect_ext", 7},
    {"draw_roundrect_color", 7},
    {"draw_roundrect_colour", 7},
    {"draw_roundrect_color_ext", 9},
    {"draw_roundrect_colour_ext", 9},
    {"draw_triangle", 7},
    {"draw_triangle_color", 10},
    {"draw_triangle_colour", 10},
    {"draw_circle", 4},
    {"draw_circle_color", 6},
    {"draw_circle_colour", 6},
    {"draw_ellipse", 5},
    {"draw_ellipse_color", 7},
    {"draw_ellipse_colour", 7},
    {"draw_arrow", 5},
    {"draw_button", 5},
    {"draw_healthbar", 11},
    {"draw_path", 4},
    {"draw_set_circle_precision", 1},
    {"draw_primitive_begin", 1},
    {"draw_primitive_begin_texture", 2},
    {"draw_vertex", 2},
    {"draw_vertex_color", 4},
    {"draw_vertex_colour", 4},
    {"draw_vertex_texture", 4},
    {"draw_vertex_texture_color", 6},
    {"draw_vertex_texture_colour", 6},
    {"draw_primitive_end", 0},
};

// The texture and text builtins.
const Rows kTextureTextRows = {
    {"sprite_get_texture", 2},
    {"background_get_texture", 1},
    {"font_get_texture", 1},
    {"sprite_get_uvs", 2},
    {"background_get_uvs", 2},
    {"font_get_uvs", 2},
    {"texture_exists", 1},
    {"texture_get_width", 1},
    {"texture_get_height", 1},
    {"texture_set_interpolation", 1},
    {"texture_set_interpolation_ext", 2},
    {"texture_set_blending", 1},
    {"texture_set_repeat", 1},
    {"texture_set_repeat_ext", 2},
    {"texture_preload", 1},
    {"texture_set_priority", 2},
    {"draw_set_font", 1},
    {"draw_set_halign", 1},
    {"draw_set_valign", 1},
    {"string_width", 1},
    {"string_height", 1},
    {"string_width_ext", 3},
    {"string_height_ext", 3},
    {"draw_text", 3},
    {"draw_text_ext", 5},
    {"draw_text_transformed", 6},
    {"draw_text_ext_transformed", 8},
    {"draw_text_color", 8},
    {"draw_text_colour", 8},
    {"draw_text_ext_color", 10},
    {"draw_text_ext_colour", 10},
    {"draw_text_transformed_color", 11},
    {"draw_text_transformed_colour", 11},
    {"draw_text_ext_transformed_color", 13},
    {"draw_text_ext_transformed_colour", 13},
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

// The surface and screen-capture builtins.
const Rows kSurfaceRows = {
    {"surface_create", 2},
    {"surface_create_ext", 3},
    {"surface_resize", 3},
    {"surface_exists", 1},
    {"surface_free", 1},
    {"surface_get_width", 1},
    {"surface_get_height", 1},
    {"surface_get_texture", 1},
    {"surface_set_target", 1},
    {"surface_set_target_ext", 2},
    {"surface_reset_target", 0},
    {"draw_surface", 3},
    {"draw_surface_ext", 8},
    {"draw_surface_part", 7},
    {"draw_surface_part_ext", 11},
    {"draw_surface_general", 15},
    {"draw_surface_stretched", 5},
    {"draw_surface_stretched_ext", 7},
    {"draw_surface_tiled", 3},
    {"draw_surface_tiled_ext", 7},
    {"surface_save", 2},
    {"surface_save_part", 6},
    {"surface_getpixel_ext", 3},
    {"surface_getpixel", 3},
    {"surface_copy", 4},
    {"surface_copy_part", 8},
    {"shader_enable_corner_id", 1},
    {"screen_save", 1},
    {"screen_save_part", 5},
    {"draw_getpixel_ext", 2},
    {"draw_getpixel", 2},
};

// The skeleton builtins, with the draw_skeleton functions standing among the others rather than in
// a drawing list. A new entry belongs at the place where it is registered, not at the end or
// beside a similar name, because rows are matched by position.
const Rows kSkeletonRows = {
    {"skeleton_animation_set", 1},
    {"skeleton_animation_set_ext", 2},
    {"skeleton_animation_get", 0},
    {"skeleton_animation_get_ext", 1},
    {"skeleton_animation_get_duration", 1},
    {"skeleton_animation_clear", 1},
    {"skeleton_animation_mix", 3},
    {"skeleton_attachment_set", 2},
    {"skeleton_attachment_get", 2},
    {"skeleton_attachment_create", 8},
    {"skeleton_skin_set", 2},
    {"skeleton_skin_get", 2},
    {"skeleton_collision_draw_set", 1},
    {"skeleton_bone_data_get", 2},
    {"skeleton_bone_data_set", 2},
    {"skeleton_bone_state_get", 2},
    {"skeleton_bone_state_set", 2},
    {"draw_skeleton", 11},
    {"draw_skeleton_time", 11},
    {"draw_skeleton_collision", 9},
    {"skeleton_animation_list", 2},
    {"skeleton_skin_list", 2},
    {"skeleton_slot_data", 2},
};

// The tile builtins (the runner's table, entered by the registrar it installs).
const Rows kTileRows = {
    {"tile_add", 8},
    {"tile_delete", 1},
    {"tile_exists", 1},
    {"tile_get_x", 1},
    {"tile_get_y", 1},
    {"tile_get_left", 1},
    {"tile_get_top", 1},
    {"tile_get_width", 1},
    {"tile_get_height", 1},
    {"tile_get_depth", 1},
    {"tile_get_visible", 1},
    {"tile_get_xscale", 1},
    {"tile_get_yscale", 1},
    {"tile_get_blend", 1},
    {"tile_get_alpha", 1},
    {"tile_get_background", 1},
    {"tile_set_position", 3},
    {"tile_set_visible", 2},
    {"tile_set_background", 2},
    {"tile_set_region", 5},
    {"tile_set_depth", 2},
    {"tile_set_scale", 3},
    {"tile_set_blend", 2},
    {"tile_set_alpha", 2},
    {"tile_layer_hide", 1},
    {"tile_layer_show", 1},
    {"tile_layer_delete", 1},
    {"tile_layer_shift", 3},
    {"tile_layer_delete_at", 3},
    {"tile_layer_depth", 2},
    {"tile_layer_find", 3},
    {"tile_get_count", 0},
    {"tile_get_id", 1},
    {"tile_get_ids", 0},
    {"tile_get_ids_at_depth", 1},
};

}  // namespace graphics_rows
