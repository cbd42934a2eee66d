// The asset builtins' registration: the names and argument counts entered for a
// data image of each format, in their fixed order (written out from the builtins'
// documented tables, not from the registrar's own).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/registry/builtin_registry.h"
#include "runner/assets/asset_builtins.h"
#include "runner/loader/game_data.h"

namespace {

// "name count" per entry; "name new/old" where the forms differ, "-" where a form is absent.
const char* const kExpected[] = {
    // Sprites.
    "sprite_name 1",
    "sprite_exists 1",
    "sprite_get_name 1",
    "sprite_get_number 1",
    "sprite_get_width 1",
    "sprite_get_height 1",
    "sprite_get_transparent 1",
    "sprite_get_smooth 1",
    "sprite_get_preload 1",
    "sprite_get_xoffset 1",
    "sprite_get_yoffset 1",
    "sprite_get_bbox_mode 1",
    "sprite_get_bbox_left 1",
    "sprite_get_bbox_right 1",
    "sprite_get_bbox_top 1",
    "sprite_get_bbox_bottom 1",
    "sprite_get_precise 1",
    "sprite_collision_mask 9",
    "sprite_set_cache_size 2",
    "sprite_set_cache_size_ext 3",
    "font_set_cache_size 2",
    "sprite_get_tpe 2",
    "sprite_set_offset 3",
    "sprite_set_bbox_mode 2",
    "sprite_set_bbox 5",
    "sprite_set_precise 2",
    "sprite_set_alpha_from_sprite 2",
    "sprite_add 6/8",
    "sprite_create_from_screen 8/10",
    "sprite_add_from_screen 7/5",
    "sprite_create_from_surface 9/11",
    "sprite_add_from_surface 8/6",
    "sprite_replace 7/9",
    "sprite_add_alpha -/6",
    "sprite_replace_alpha -/7",
    "sprite_add_sprite 1/-",
    "sprite_replace_sprite 2/-",
    "sprite_save_strip 2/-",
    "sprite_delete 1",
    "sprite_duplicate 1",
    "sprite_assign 2",
    "sprite_merge 2",
    "sprite_save 3",
    "sprite_prefetch 1",
    "sprite_prefetch_multi 1",
    // Backgrounds.
    "background_name 1",
    "background_exists 1",
    "background_get_name 1",
    "background_get_width 1",
    "background_get_height 1",
    "background_get_transparent 1",
    "background_get_smooth 1",
    "background_get_preload 1",
    "background_set_alpha_from_background 2",
    "background_create_color 3/4",
    "background_create_colour 3/4",
    "background_replace 4/5",
    "background_create_from_screen 6/7",
    "background_create_from_surface 7/8",
    "background_create_gradient 5/6",
    "background_add 3/4",
    "background_add_alpha -/2",
    "background_replace_alpha -/3",
    "background_add_background 1/-",
    "background_replace_background 2/-",
    "background_delete 1",
    "background_duplicate 1",
    "background_assign 2",
    "background_save 2",
    "background_prefetch 1",
    "background_prefetch_multi 1",
    // Sounds.
    "sound_name 1",
    "sound_exists 1",
    "sound_get_name 1",
    "sound_get_kind 1",
    "sound_get_preload 1",
    "sound_discard 1",
    "sound_restore 1",
    "sound_add 3",
    "sound_replace 4",
    "sound_delete 1",
    // Fonts.
    "font_name 1",
    "font_exists 1",
    "font_get_name 1",
    "font_get_fontname 1",
    "font_get_size 1",
    "font_get_bold 1",
    "font_get_italic 1",
    "font_get_first 1",
    "font_get_last 1",
    "font_add 6",
    "font_replace 7",
    "font_add_sprite 4",
    "font_add_sprite_ext 4",
    "font_replace_sprite 5",
    "font_replace_sprite_ext 5",
    "font_delete 1",
    // Scripts.
    "script_name 1",
    "script_exists 1",
    "script_get_name 1",
    "script_get_text 1",
    "script_execute -1",
    // Paths.
    "path_name 1",
    "path_exists 1",
    "path_get_name 1",
    "path_get_length 1",
    "path_get_time 2",
    "path_get_kind 1",
    "path_get_closed 1",
    "path_get_precision 1",
    "path_get_number 1",
    "path_get_point_x 2",
    "path_get_point_y 2",
    "path_get_point_speed 2",
    "path_get_x 2",
    "path_get_y 2",
    "path_get_speed 2",
    "path_set_kind 2",
    "path_set_closed 2",
    "path_set_precision 2",
    "path_add 0",
    "path_duplicate 1",
    "path_assign 2",
    "path_append 2",
    "path_delete 1",
    "path_add_point 4",
    "path_insert_point 5",
    "path_change_point 5",
    "path_delete_point 2",
    "path_clear_points 1",
    "path_reverse 1",
    "path_mirror 1",
    "path_flip 1",
    "path_rotate 2",
    "path_rescale 3",
    "path_shift 3",
    // Timelines.
    "timeline_name 1",
    "timeline_exists 1",
    "timeline_get_name 1",
    "timeline_add 0",
    "timeline_delete 1",
    "timeline_moment_clear 2",
    "timeline_clear 1",
    "timeline_moment_add 3",
    "timeline_moment_add_script 3",
    "timeline_size 1",
    "timeline_max_moment 1",
    // Objects.
    "object_name 1",
    "object_exists 1",
    "object_get_name 1",
    "object_get_sprite 1",
    "object_get_solid 1",
    "object_get_visible 1",
    "object_get_persistent 1",
    "object_get_depth 1",
    "object_get_mask 1",
    "object_get_parent 1",
    "object_get_physics 1",
    "object_is_ancestor 2",
    "object_set_sprite 2",
    "object_set_solid 2",
    "object_set_visible 2",
    "object_set_persistent 2",
    "object_set_depth 2",
    "object_set_mask 2",
    "object_set_parent 2",
    "object_add 0",
    "object_delete 1",
    "object_event_clear 3",
    "object_event_add 4",
    // Rooms.
    "room_name 1",
    "room_exists 1",
    "room_get_name 1",
    "room_set_width 2",
    "room_set_height 2",
    "room_set_caption 2",
    "room_set_persistent 2",
    "room_set_code 2",
    "room_set_background_color 3",
    "room_set_background_colour 3",
    "room_set_background 12",
    "room_set_view 16",
    "room_set_view_enabled 2",
    "room_add 0",
    "room_duplicate 1",
    "room_assign 2",
    "room_instance_add 4",
    "room_instance_clear 1",
    "room_tile_add 9",
    "room_tile_add_ext 12",
    "room_tile_clear 1",
    // Look-ups.
    "asset_get_index 1",
    "asset_get_type 1",
};

// The expected "name count" lines of one format.
std::vector<std::string> ExpectedFor(bool newer) {
    // Rows are visited in table order and kept in that order, because the caller compares the
    // result with the registered entries position by position.
    std::vector<std::string> lines;
    for (const char* row : kExpected) {
        // Extraction splits at whitespace, so the second token takes the whole count field,
        // whether it is "1", "-1", "6/8" or "-/6".
        std::istringstream in(row);
        std::string name, counts;
        in >> name >> counts;
        // No slash means that both formats enter the name with the same count.
        const size_t slash = counts.find('/');
        // The part before the slash belongs to the newer format and the part after it to the
        // older. "sprite_add 6/8" gives "6" when newer is true and "8" otherwise;
        // "sprite_add_alpha -/6" gives "-" and "6". "script_execute -1" has no slash and stays
        // "-1" for both.
        const std::string count = slash == std::string::npos ? counts
                                  : newer                    ? counts.substr(0, slash)
                                                             : counts.substr(slash + 1);
        // The whole text is compared, so only a lone "-" drops the row, while the count "-1" is
        // kept. An absent form leaves no gap: the next row moves up, as the ids do in the
        // registered table.
        if (count != "-") lines.push_back(name + " " + count);
    }
    return lines;
}

// Registers the asset builtins once per compatibility level and compares the complete list of new
// entries, so an extra, missing, moved or miscounted builtin fails the test.
TEST(AssetRegistration, EachFormatEntersItsFormsInOrder) {
    // The level is global state that outlives this test, so it is put back at the end.
    const int32_t savedLevel = GameData_CompatibilityLevel();
    // One level on each side of the choice made below: 800 selects the forms before the slash, 700
    // those after it.
    for (const int32_t level : {800, 700}) {
        SCOPED_TRACE(level);
        // The level has to be set before registration, since the forms entered are expected to
        // depend on it.
        GameData_SetCompatibilityLevel(level);
        // Taking the count beforehand limits the comparison to what this registration adds,
        // whatever the table already holds.
        const int32_t first = Builtin.Count;
        RegisterResourceFunctions();
        std::vector<std::string> entered;
        for (int32_t i = first; i < Builtin.Count; ++i) {
            // Builds the same "name count" text as ExpectedFor, with a negative count printed as
            // "-1". The string owns its characters, so it does not depend on the table once that
            // is freed.
            entered.push_back(std::string(Builtin.Functions[i].name) + " " +
                              std::to_string(Builtin.Functions[i].argumentCount));
        }
        // Vector equality covers length, order, names and counts together. A mismatch does not end
        // the test here, so the table is still freed and the level still restored.
        EXPECT_EQ(entered, ExpectedFor(level >= 800));
        // Freed in each round so that the 700 entries are not added behind the 800 ones.
        Builtin_FreeTable();
    }
    GameData_SetCompatibilityLevel(savedLevel);
}

// The names that share a routine.
TEST(AssetRegistration, NameAndGetNameShareTheirRoutine) {
    GameData_SetCompatibilityLevel(800);
    RegisterResourceFunctions();
    // Resolves a name to its id and the id to its routine, so two names can be compared by the
    // function they run.
    const auto routine = [](const char* name) {
        int32_t id = -1;
        // An ASSERT macro returns without a value and cannot be used in a lambda that returns one,
        // so a failed look-up is recorded here with the name.
        EXPECT_TRUE(Function_Find(name, &id)) << name;
        BuiltinFunction f = nullptr;
        Builtin_GetEntry(id, nullptr, &f, nullptr);
        return f;
    };
    // Each prefix is joined with both endings: "sprite" compares sprite_name with sprite_get_name.
    for (const char* kind : {"sprite", "background", "sound", "font", "script", "path", "timeline", "object", "room"}) {
        SCOPED_TRACE(kind);
        // The joined strings are temporaries that live until the end of the full expression, so
        // their c_str() pointers stay valid during both look-ups.
        EXPECT_EQ(routine((std::string(kind) + "_name").c_str()), routine((std::string(kind) + "_get_name").c_str()));
    }
    // The two spellings are separate table entries with their own ids; what they must share is the
    // routine.
    EXPECT_EQ(routine("background_create_color"), routine("background_create_colour"));
    EXPECT_EQ(routine("room_set_background_color"), routine("room_set_background_colour"));
    Builtin_FreeTable();
}

}  // namespace
