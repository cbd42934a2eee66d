/*
 * Builds the list of builtins the interaction group should hold and compares it, row by row, with
 * what the registry holds once the runner has installed its families. Each row pairs a name with
 * an argument count. The registry is read through the range of the Interaction family, so the
 * order of registration is checked along with the names. Highscore rows carry a marker in place of
 * a count, and the test swaps in the registered count before it compares. Installing the families
 * has to come before InitQSLFunctions, and the table is freed at the end.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/registry/builtin_registry.h"
#include "runner/builtin_families.h"

namespace {

using Row = std::pair<std::string, int32_t>;

// The interaction group as a game sees it: its own rows, then the keyboard, mouse
// and joystick builtins, the dialogs and the highscore table, with their argument
// counts.
std::vector<Row> ExpectedInteractionOrder() {
    // The order of this vector is the expected order of registration, so a builtin added to the
    // group needs its row at the same place here. A row in the wrong position fails the comparison
    // even when its name and count are right.
    std::vector<Row> rows{{"splash_set_caption", 1}};
    // These nine builtins differ only in the end of their names and take one argument each, so the
    // loop puts the prefix in front: "border" becomes "splash_set_border" with count 1. With the
    // caption row before them they make the first ten rows.
    for (const char* flag :
         {"fullscreen", "adapt", "border", "top", "main", "cursor", "interrupt", "stop_key", "stop_mouse"}) {
        rows.emplace_back(std::string("splash_set_") + flag, 1);
    }
    const std::vector<Row> rest{{"splash_set_size", 2},
                                {"splash_set_color", 1},
                                {"splash_set_scale", 1},
                                {"splash_show_video", 2},
                                {"splash_show_image", 2},
                                {"splash_show_text", 2},
                                {"show_image", 3},
                                {"show_video", 3},
                                {"show_text", 4},
                                {"show_error", 2},
                                {"show_info", 0},
                                {"load_info", 1},
                                {"show_message_ext", 4},
                                {"message_background", 1},
                                {"message_button", 1},
                                {"message_text_font", 4},
                                {"message_button_font", 4},
                                {"message_input_font", 4},
                                {"message_alpha", 1},
                                {"message_mouse_color", 1},
                                {"message_input_color", 1},
                                {"message_position", 2},
                                {"message_size", 2},
                                {"message_caption", 2},
                                {"show_menu", 2},
                                {"show_menu_pos", 4},
                                {"get_color", 1},
                                {"get_directory", 1},
                                {"get_directory_alt", 2},
                                {"io_clear", 0},
                                {"io_handle", 0},
                                {"browser_input_capture", 1},
                                // keyboard, mouse and joystick
                                {"keyboard_check", 1},
                                {"keyboard_check_pressed", 1},
                                {"keyboard_check_released", 1},
                                {"keyboard_check_direct", 1},
                                {"keyboard_get_numlock", 0},
                                {"keyboard_set_numlock", 1},
                                {"keyboard_key_press", 1},
                                {"keyboard_key_release", 1},
                                {"keyboard_set_map", 2},
                                {"keyboard_get_map", 1},
                                {"keyboard_unset_map", 0},
                                {"keyboard_clear", 1},
                                {"keyboard_wait", 0},
                                {"mouse_check_button", 1},
                                {"mouse_check_button_pressed", 1},
                                {"mouse_check_button_released", 1},
                                {"mouse_wheel_up", 0},
                                {"mouse_wheel_down", 0},
                                {"mouse_clear", 1},
                                {"mouse_wait", 0},
                                {"device_mouse_dbclick_enable", 0},
                                {"joystick_exists", 1},
                                {"joystick_direction", 1},
                                {"joystick_name", 1},
                                {"joystick_axes", 1},
                                {"joystick_buttons", 1},
                                {"joystick_has_pov", 1},
                                {"joystick_check_button", 2},
                                {"joystick_xpos", 1},
                                {"joystick_ypos", 1},
                                {"joystick_zpos", 1},
                                {"joystick_rpos", 1},
                                {"joystick_upos", 1},
                                {"joystick_vpos", 1},
                                {"joystick_pov", 1},
                                // dialogs
                                {"show_message", 1},
                                {"show_question", 1},
                                {"show_message_async", 1},
                                {"show_question_async", 1},
                                {"get_string", 2},
                                {"get_string_async", 2},
                                {"get_integer", 2},
                                {"get_integer_async", 2},
                                {"get_login_async", 2},
                                {"get_open_filename", 2},
                                {"get_save_filename", 2},
                                {"get_open_filename_ext", 4},
                                {"get_save_filename_ext", 4}};
    // Appending keeps the sequence unbroken: the ten splash rows built above come first, then this
    // block, then the highscore names.
    rows.insert(rows.end(), rest.begin(), rest.end());
    for (const char* name :
         {"highscore_show", "highscore_set_background", "highscore_set_border", "highscore_set_font",
          "highscore_set_strings", "highscore_set_colors", "highscore_show_ext", "highscore_clear", "highscore_add",
          "highscore_add_current", "highscore_value", "highscore_name", "draw_highscore"}) {
        // The value -2 is a marker and not an expected count. The test looks for it and takes over
        // the registered count, so for these thirteen rows only the name and the position are
        // checked here.
        rows.emplace_back(name, -2);  // counts checked by the highscore tests
    }
    return rows;
}

}  // namespace

TEST(InteractionFamily, RegistersEveryRowInOrderWithItsArgumentCount) {
    Runner_InstallBuiltinFamilies();
    InitQSLFunctions();
    int32_t first = 0, count = 0;
    // The family is one contiguous run of registry indices, given as a start and a length. The
    // loop below therefore covers the indices from first up to, but not including, first + count.
    Builtin_GetFamilyRange(BuiltinFamily::Interaction, &first, &count);
    std::vector<Row> registered;
    for (int32_t i = first; i < first + count; ++i) {
        const BuiltinFunctionEntry* entry = Builtin_Entry(i);
        registered.emplace_back(entry->name, entry->argumentCount);
    }
    std::vector<Row> expected = ExpectedInteractionOrder();
    // This has to stop the test on a mismatch, because the loop below reads registered[i] for each
    // index of the expected list.
    ASSERT_EQ(registered.size(), expected.size());
    // The four terms are the group's own rows, the input devices, the dialogs and the highscore
    // table, 103 in all. The sum guards the expected list itself: a row dropped from both the list
    // and the registry would still pass the size check above.
    EXPECT_EQ(expected.size(), 42u + 35u + 13u + 13u);
    for (size_t i = 0; i < expected.size(); ++i) {
        // After this step a highscore row can differ from the registered one only by its name.
        if (expected[i].second == -2) expected[i].second = registered[i].second;
    }
    EXPECT_EQ(registered, expected);
    Builtin_FreeTable();
}
