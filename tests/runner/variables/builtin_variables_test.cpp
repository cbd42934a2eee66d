// The script-argument builtin variables: their registration order (their ids) and
// what they read and write of the running call's arguments.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/memory_manager.h"
#include "core/registry/variable_registry.h"
#include "core/run_flags.h"
#include "core/value/value.h"
#include "core/value/value_array.h"
#include "core/vm/vm.h"
#include "platform/dialog/message_box.h"
#include "runner/events/action_relative.h"
#include "runner/variables/builtin_variables.h"

namespace {

// Stands in for a running script call: VMRun points at three arguments, 10, 20 and 30, held by the
// fixture, and the variables are read and written through their table entries. No bytecode is run.
class ArgumentVariablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before anything else, so that an error raised during a test does not wait for
        // someone to close a dialog.
        MessageBox_SetHeadless(true);
        InitBuiltinVariables();
        for (int i = 0; i < 3; ++i) args_[i] = ScriptValue::Real(10.0 * (i + 1));
        VMRun.Args = args_;
        VMRun.ArgCount = 3;
    }
    void TearDown() override {
        // A test may have turned an argument into an array, which owns memory, so the values are
        // freed here. After that VMRun lets go of args_, which ends with the fixture.
        for (ScriptValue& arg : args_) ScriptValue_Free(&arg);
        VMRun.Args = nullptr;
        VMRun.ArgCount = 0;
        BuiltinVariable_FreeAll();
    }

    // A variable's id is its index in BuiltinVariable.Table, which Get and Set rely on.
    static int32_t Id(const char* name) { return BuiltinVariable_Find(name); }
    // The variable's value through its table entry, as the variable access reads it.
    static ScriptValue Get(const char* name, int32_t index = ARRAY_INDEX_NONE) {
        // ARRAY_INDEX_NONE means an access without brackets. A caller that may receive an array
        // has to free the result.
        ScriptValue out = ScriptValue::Unset();
        EXPECT_TRUE(BuiltinVariable.Table[Id(name)].getter(nullptr, index, &out)) << name;
        return out;
    }
    static void Set(const char* name, ScriptValue value, int32_t index = ARRAY_INDEX_NONE) {
        EXPECT_TRUE(BuiltinVariable.Table[Id(name)].setter(nullptr, index, &value)) << name;
        // The value still belongs to this function after the setter returns, so it is freed here.
        ScriptValue_Free(&value);
    }

    ScriptValue args_[3];
};

// The registration lists as written down from the variables' documentation: a
// star marks the settable ones; ARGS stands for argument0* .. argument15*.
const char kInstanceList[] =
    "x*, y*, xprevious*, yprevious*, xstart*, ystart*, hspeed*, vspeed*, direction*, speed*, friction*, "
    "gravity*, gravity_direction*, object_index, id, alarm*, solid*, visible*, persistent*, depth*, "
    "bbox_left, bbox_right, bbox_top, bbox_bottom, sprite_index*, image_index*, image_single*, "
    "image_number, sprite_width, sprite_height, sprite_xoffset, sprite_yoffset, image_xscale*, "
    "image_yscale*, image_angle*, image_alpha*, image_blend*, image_speed*, mask_index*, path_index, "
    "path_position*, path_positionprevious*, path_speed*, path_scale*, path_orientation*, "
    "path_endaction*, timeline_index*, timeline_position*, timeline_speed*, timeline_running*, "
    "timeline_loop*, async_load, iap_data, phy_rotation*, phy_position_x*, phy_position_y*, "
    "phy_angular_velocity*, phy_linear_velocity_x*, phy_linear_velocity_y*, phy_speed_x*, phy_speed_y*, "
    "phy_angular_damping*, phy_linear_damping*, phy_bullet*, phy_fixed_rotation*, phy_active*, phy_mass, "
    "phy_inertia, phy_com_x, phy_com_y, phy_speed, phy_dynamic, phy_kinematic, phy_sleeping, "
    "phy_position_xprevious, phy_position_yprevious, phy_collision_points, phy_collision_x, "
    "phy_collision_y, phy_col_normal_x, phy_col_normal_y, display_aa, delta_time, webgl_enabled";
// Order matters here. The ids go on from the instance list, so argument_relative gets 84 and a
// name inserted anywhere moves every id behind it.
const char kGlobalList[] =
    "argument_relative, argument*, ARGS, argument_count, debug_mode, pointer_invalid, pointer_null, "
    "undefined, null, room*, room_first, room_last, transition_kind*, transition_steps*, score*, lives*, "
    "health*, game_id, game_guid, game_display_name, game_project_name, game_save_id, working_directory, "
    "temp_directory, program_directory, instance_count, instance_id, room_width*, room_height*, "
    "room_caption*, room_speed*, room_persistent*, background_color*, background_showcolor*, "
    "background_colour*, background_showcolour*, background_visible*, background_foreground*, "
    "background_index*, background_x*, background_y*, background_width, background_height, "
    "background_htiled*, background_vtiled*, background_xscale*, background_yscale*, background_hspeed*, "
    "background_vspeed*, background_blend*, background_alpha*, view_enabled*, view_current, "
    "view_visible*, view_xview*, view_yview*, view_wview*, view_hview*, view_xport*, view_yport*, "
    "view_wport*, view_hport*, view_angle*, view_hborder*, view_vborder*, view_hspeed*, view_vspeed*, "
    "view_object*, view_surface_id*, mouse_x, mouse_y, mouse_button*, mouse_lastbutton*, keyboard_key*, "
    "keyboard_lastkey*, keyboard_lastchar*, keyboard_string*, cursor_sprite*, show_score*, show_lives*, "
    "show_health*, caption_score*, caption_lives*, caption_health*, fps, fps_real, current_time, "
    "current_year, current_month, current_day, current_weekday, current_hour, current_minute, "
    "current_second, event_type, event_number, event_object, event_action, secure_mode, error_occurred*, "
    "error_last*, application_surface";

// (name, settable) in order, ARGS expanded.
std::vector<std::pair<std::string, bool>> ParseList(const std::string& list) {
    std::vector<std::pair<std::string, bool>> out;
    size_t at = 0;
    while (at < list.size()) {
        size_t end = list.find(", ", at);
        // The last name has no separator after it, so it runs to the end of the list, and the step
        // of two then ends the loop. In "x*, y*" the names start at 0 and 4; after the second, at
        // is 8, past the size of 6.
        if (end == std::string::npos) end = list.size();
        std::string name = list.substr(at, end - at);
        at = end + 2;
        // ARGS is shorthand and not a variable itself, so sixteen settable names take its place
        // and the entry is skipped.
        if (name == "ARGS") {
            for (int n = 0; n < 16; ++n) out.emplace_back("argument" + std::to_string(n), true);
            continue;
        }
        // The test for an empty name must come first, because back() on an empty string is
        // undefined.
        const bool settable = !name.empty() && name.back() == '*';
        if (settable) name.pop_back();
        out.emplace_back(name, settable);
    }
    return out;
}

TEST_F(ArgumentVariablesTest, AreRegisteredInTheListsOrderWithTheirSetters) {
    const auto instance = ParseList(kInstanceList);
    const auto global = ParseList(kGlobalList);
    // The sizes are fixed separately, so a name lost from a list above is reported as a wrong
    // count and not as a long run of shifted names.
    ASSERT_EQ(instance.size(), 84u);
    ASSERT_EQ(global.size(), 117u);
    auto expected = instance;
    expected.insert(expected.end(), global.begin(), global.end());
    // The platform services' read-only variables close the table.
    for (const char* name : {"os_type", "os_device", "os_version", "os_browser", "browser_width", "browser_height"})
        expected.emplace_back(name, false);
    // Asserted before the loop, which indexes the table by the expected ids and must not go beyond
    // its end.
    ASSERT_EQ(BuiltinVariable.Count, static_cast<int32_t>(expected.size()));
    for (size_t id = 0; id < expected.size(); ++id) {
        SCOPED_TRACE(expected[id].first);
        const BuiltinVariableEntry& entry = BuiltinVariable.Table[id];
        EXPECT_STREQ(entry.name, expected[id].first.c_str());
        EXPECT_EQ(entry.settable, expected[id].second);
        // The settable flag and the setter are checked against the same star, so an entry cannot
        // claim to be writable without a setter, or the reverse.
        EXPECT_EQ(entry.setter != nullptr, expected[id].second);
        EXPECT_NE(entry.getter, nullptr);
    }
    // The British spellings share the American ones' getter and setter.
    EXPECT_EQ(BuiltinVariable.Table[Id("background_colour")].getter,
              BuiltinVariable.Table[Id("background_color")].getter);
    EXPECT_EQ(BuiltinVariable.Table[Id("background_showcolour")].setter,
              BuiltinVariable.Table[Id("background_showcolor")].setter);
    // A second initialisation (a chain-loaded game) gives the same table.
    InitBuiltinVariables();
    // 84 instance, 117 global and 6 platform variables. A second call that appended to the table
    // would give more than 207.
    EXPECT_EQ(BuiltinVariable.Count, 207);
    // In the global list argument_relative is 0, argument is 1 and argument0 to argument15 take 2
    // to 17, so argument_count is 18. Its id is thus 102.
    EXPECT_EQ(Id("argument_count"), 84 + 18);
}

TEST_F(ArgumentVariablesTest, ReadTheRunningCallsArguments) {
    EXPECT_EQ(Get("argument_count").real, 3.0);
    EXPECT_EQ(Get("argument0").real, 10.0);
    EXPECT_EQ(Get("argument2").real, 30.0);
    // An index on the plain "argument" picks the argument of that number, so this reads the same
    // value as argument1.
    EXPECT_EQ(Get("argument", 1).real, 20.0);
    // An argument the call does not have reads undefined.
    EXPECT_EQ(Get("argument3").Kind(), KIND_UNDEFINED);
    EXPECT_EQ(Get("argument15").Kind(), KIND_UNDEFINED);
    Actions.argument_relative = true;
    EXPECT_EQ(Get("argument_relative").real, 1.0);
    // This global is not reset by TearDown, so the test itself leaves it false.
    Actions.argument_relative = false;
    EXPECT_EQ(Get("argument_relative").real, 0.0);
}

TEST_F(ArgumentVariablesTest, WriteTheArgumentsTheCallHas) {
    Set("argument1", ScriptValue::Real(5.0));
    // VMRun.Args points at args_, so a write through the variable shows directly in the fixture's
    // array.
    EXPECT_EQ(args_[1].real, 5.0);
    Set("argument", ScriptValue::Real(6.0), 2);
    EXPECT_EQ(args_[2].real, 6.0);
    // An index outside 0..15 counts as 0.
    Set("argument", ScriptValue::Real(7.0), 40);
    EXPECT_EQ(args_[0].real, 7.0);
    // Beyond the count nothing is written.
    Set("argument5", ScriptValue::Real(8.0));
    EXPECT_EQ(VMRun.ArgCount, 3);
    EXPECT_EQ(Get("argument5").Kind(), KIND_UNDEFINED);
}

TEST_F(ArgumentVariablesTest, ElementsOfAnArrayArgument) {
    // argument1[3] = 4.5 makes it an array; reading it back by element.
    Set("argument1", ScriptValue::Real(4.5), 3);
    // The argument held the number 20 before; writing an element replaced it with an array.
    ASSERT_EQ(args_[1].Kind(), KIND_ARRAY);
    EXPECT_EQ(Get("argument1", 3).real, 4.5);
    // Elements below the one written exist as well and read as 0.
    EXPECT_EQ(Get("argument1", 0).real, 0.0);
    ScriptValue whole = Get("argument1");
    EXPECT_EQ(whole.Kind(), KIND_ARRAY);
    // Read without an index, the argument comes back as a whole array, which this test has to
    // release.
    ScriptValue_Free(&whole);
}

// Index 3 is the first one past the three arguments. The variable argument3 reads as undefined in
// the same situation, but this direct call ends the program.
TEST_F(ArgumentVariablesTest, ReadingAnArgumentTheCallDoesNotHaveIsFatal) {
    // The child starts the test program anew and goes through SetUp again, so it has the same
    // three arguments. The dialog flag is set only inside the child and does not reach other
    // tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            RunFlags.HeadlessNoDialogs = true;
            ScriptValue out = ScriptValue::Unset();
            BuiltinVariable_GetArgument(nullptr, 3, &out);
        },
        ::testing::ExitedWithCode(1), "illegal access of argument, argument is not provided to script");
}

}  // namespace
