// The platform-service builtins: their registration (names, order, argument
// counts), the stubs' fixed results, and the working ones over the window, the
// input, the room drawing's GUI settings and the run.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/registry/builtin_registry.h"
#include "core/registry/constants.h"
#include "core/registry/variable_registry.h"
#include "core/save_area.h"
#include "core/value/value.h"
#include "core/value/value_array.h"
#include "draw/draw_screen.h"
#include "input/virtual_keys.h"
#include "render/device/graphics_device.h"
#include "render/window/graphics_window.h"
#include "runner/service_families.h"
#include "services/async_requests.h"
#include "services/kavo.h"
#include "support/error_capture.h"
#include "support/log_capture.h"
#include "support/temp_save_area.h"

namespace service_families_test {

// One expected registry row. Its place in the list matters as much as its fields, because row i is
// compared with entry i of the family.
struct Row {
    const char* name;
    // -1 stands in rows such as analytics_event_ext, which the tests below call with three and
    // with four arguments.
    int32_t argc;
};

// Written from the list of the platform services' builtins, in registration order.
const std::vector<Row> kKavoRows = {
    {"Kavo_MouseCheckButton", 2},
    {"device_mouse_check_button", 2},
    {"Kavo_MouseCheckButtonPressed", 2},
    {"device_mouse_check_button_pressed", 2},
    {"Kavo_MouseCheckButtonReleased", 2},
    {"device_mouse_check_button_released", 2},
    {"Kavo_MouseX", 1},
    {"device_mouse_x", 1},
    {"Kavo_MouseY", 1},
    {"device_mouse_y", 1},
    {"Kavo_AddVirtualKey", 5},
    {"virtual_key_add", 5},
    {"Kavo_DeleteVirtualKey", 1},
    {"virtual_key_delete", 1},
    {"Kavo_ShowVirtualKey", 1},
    {"virtual_key_show", 1},
    {"Kavo_HideVirtualKey", 1},
    {"virtual_key_hide", 1},
    {"Kavo_LoginAchievements", 0},
    {"achievement_login", 0},
    {"Kavo_LogoutAchievements", 0},
    {"achievement_logout", 0},
    {"Kavo_AchievementsAvailable", 0},
    {"achievement_available", 0},
    {"Kavo_PostAchievement", 2},
    {"achievement_post", 2},
    {"achievement_increment", 2},
    {"Kavo_PostScore", 2},
    {"achievement_post_score", 2},
    {"achievement_event", 1},
    {"achievement_show_achievements", 0},
    {"achievement_show_leaderboards", 0},
    {"achievement_load_friends", 0},
    {"achievement_load_progress", 0},
    {"achievement_get_challenges", 0},
    {"achievement_reset", 0},
    {"achievement_show", 2},
    {"achievement_get_pic", 1},
    {"achievement_get_info", 1},
    {"achievement_load_leaderboard", 4},
    {"achievement_send_challenge", 5},
    {"achievement_show_challenge_notifications", 3},
    {"cloud_file_save", 2},
    {"cloud_string_save", 2},
    {"cloud_synchronise", 0},
    {"url_open", 1},
    {"Kavo_OpenURL", 1},
    {"url_open_ext", 2},
    {"Kavo_OpenURL_ext", 2},
    {"url_open_full", 3},
    {"Kavo_OpenURL_full", 3},
    {"url_get_domain", 1},
    {"Kavo_EnableAds", 5},
    {"ads_enable", 3},
    {"ads_setup", 2},
    {"ads_set_reward_callback", 1},
    {"ads_event", 1},
    {"ads_event_preload", 1},
    {"ads_engagement_launch", 1},
    {"pocketchange_display_shop", 0},
    {"pocketchange_display_reward", 0},
    {"Kavo_LeaveRating", 4},
    {"shop_leave_rating", 4},
    {"ads_move", 3},
    {"Kavo_DisableAds", 0},
    {"ads_disable", 1},
    {"ads_get_display_width", 1},
    {"ads_get_display_height", 1},
    {"ads_interstitial_available", 0},
    {"ads_interstitial_display", 0},
    {"ads_engagement_available", 1},
    {"ads_engagement_active", 1},
    {"clickable_add", 6},
    {"clickable_add_ext", 8},
    {"clickable_change", 4},
    {"clickable_change_ext", 5},
    {"clickable_delete", 1},
    {"clickable_exists", 1},
    {"clickable_set_style", 2},
    {"playhaven_position_notification_badge", 4},
    {"playhaven_add_notification_badge", 5},
    {"playhaven_hide_notification_badge", 0},
    {"playhaven_update_notification_badge", 0},
    {"Kavo_GetPlatform", 0},
    {"Kavo_GetDevice", 0},
    {"Kavo_GetCPUDetails", 0},
    {"Kavo_GetSessionKey", 0},
    {"Kavo_GetTimer", 0},
    {"get_timer", 0},
    {"Kavo_GetTiltX", 0},
    {"device_get_tilt_x", 0},
    {"Kavo_GetTiltY", 0},
    {"device_get_tilt_y", 0},
    {"Kavo_GetTiltZ", 0},
    {"device_get_tilt_z", 0},
    {"os_get_info", 0},
    {"Kavo_GetConfig", 0},
    {"os_get_config", 0},
    {"Kavo_OF_StartDashboard", 0},
    {"openfeint_start", 0},
    {"Kavo_OF_AddAchievement", 2},
    {"achievement_map_achievement", 2},
    {"Kavo_OF_AddLeaderboard", 3},
    {"achievement_map_leaderboard", 3},
    {"Kavo_OF_SendChallenge", 3},
    {"openfeint_send_challenge", 3},
    {"Kavo_OF_SendInvite", 1},
    {"openfeint_send_invite", 1},
    {"Kavo_OF_SendSocial", 3},
    {"openfeint_send_social", 3},
    {"Kavo_OF_SetURL", 1},
    {"openfeint_set_url", 1},
    {"Kavo_OF_SendChallengeResult", 2},
    {"openfeint_send_result", 2},
    {"Kavo_OF_AcceptChallenge", 0},
    {"openfeint_accept_challenge", 0},
    {"Kavo_OF_IsOnline", 0},
    {"achievement_login_status", 0},
    {"Kavo_SelectPicture", 0},
    {"device_ios_get_imagename", 0},
    {"Kavo_GetPictureSprite", 0},
    {"device_ios_get_image", 0},
    {"Kavo_IsKeypadOpen", 0},
    {"device_is_keypad_open", 0},
    {"facebook_init", 0},
    {"facebook_login", 2},
    {"facebook_graph_request", 4},
    {"facebook_dialog", 3},
    {"facebook_launch_offerwall", 1},
    {"facebook_post_message", 7},
    {"facebook_send_invite", 5},
    {"facebook_logout", 0},
    {"facebook_check_permission", 1},
    {"facebook_request_read_permissions", 1},
    {"facebook_request_publish_permissions", 1},
    {"facebook_status", 0},
    {"facebook_user_id", 0},
    {"facebook_accesstoken", 0},
    {"Kavo_OSPauseEvent", 0},
    {"os_is_paused", 0},
    {"window_has_focus", 0},
    {"code_is_compiled", 0},
    {"vaultkeepLogin", 2},
    {"vaultkeepSave", 2},
    {"vaultkeepLoad", 1},
    {"vaultkeepIsLoggedIn", 0},
    {"vaultkeepIsLoaded", 0},
    {"Kavo_MouseXRaw", 1},
    {"device_mouse_raw_x", 1},
    {"Kavo_MouseYRaw", 1},
    {"device_mouse_raw_y", 1},
    {"os_get_language", 0},
    {"os_get_region", 0},
    {"display_get_dpi_x", 0},
    {"display_get_dpi_y", 0},
    {"os_is_network_connected", 0},
    {"base64_encode", 1},
    {"base64_decode", 1},
    {"md5_string_unicode", 1},
    {"md5_string_utf8", 1},
    {"md5_file", 1},
    {"sha1_string_unicode", 1},
    {"sha1_string_utf8", 1},
    {"sha1_file", 1},
    {"display_set_gui_size", 2},
    {"display_set_gui_maximise", 2},
    {"display_get_gui_width", 0},
    {"display_get_gui_height", 0},
    {"device_mouse_x_to_gui", 0},
    {"device_mouse_y_to_gui", 0},
    {"application_get_position", 0},
    {"device_mouse_x_to_gui", 1},
    {"device_mouse_y_to_gui", 1},
    {"os_powersave_enable", 1},
    {"os_lock_orientation", 1},
    {"analytics_event", 1},
    {"analytics_event_ext", -1},
    {"winphone_tile_title", 1},
    {"winphone_tile_back_title", 1},
    {"winphone_tile_back_content", 1},
    {"winphone_tile_back_content_wide", 1},
    {"winphone_tile_front_image", 1},
    {"winphone_tile_front_image_small", 1},
    {"winphone_tile_front_image_wide", 1},
    {"winphone_tile_back_image", 1},
    {"winphone_tile_back_image_wide", 1},
    {"winphone_tile_icon_image", 1},
    {"winphone_tile_small_icon_image", 1},
    {"winphone_tile_small_background_image", 1},
    {"winphone_tile_count", 1},
    {"winphone_tile_background_color", 1},
    {"winphone_tile_background_colour", 1},
    {"winphone_tile_wide_content", 2},
    {"winphone_tile_cycle_images", -1},
    {"immersion_play_effect", 1},
    {"immersion_stop", 0},
    {"qsl_release_mode", 1},
    {"application_surface_draw_enable", 1},
    {"application_surface_enable", 1},
    {"application_surface_is_enabled", 0},
    {"kvx_player_launch_args", 0},
    {"kvx_player_restarted", 0},
    {"kvx_player_run", 4},
    {"extension_stubfunc_real", 0},
    {"extension_stubfunc_string", 0},
};
// These rows are compared with BuiltinFamily::PlatformServices. The family called Kavo holds the
// longer list above, so the enum names and the list names do not match one to one.
const std::vector<Row> kWin8Rows = {
    {"win8_livetile_tile_notification", 4},
    {"win8_livetile_tile_clear", 0},
    {"win8_livetile_badge_notification", 1},
    {"win8_livetile_badge_clear", 0},
    {"win8_livetile_queue_enable", 1},
    {"win8_appbar_enable", 1},
    {"win8_appbar_add_element", 6},
    {"win8_appbar_remove_element", 1},
    {"win8_share_image", 3},
    {"win8_share_screenshot", 2},
    {"win8_share_file", 3},
    {"win8_share_url", 3},
    {"win8_share_text", 3},
    {"win8_settingscharm_add_entry", 2},
    {"win8_settingscharm_add_html_entry", 3},
    {"win8_settingscharm_add_xaml_entry", 4},
    {"win8_settingscharm_set_xaml_property", 4},
    {"win8_settingscharm_get_xaml_property", 3},
    {"win8_settingscharm_remove_entry", 1},
    {"win8_search_enable", 1},
    {"win8_search_disable", 0},
    {"win8_search_add_suggestions", 1},
    {"win8_device_touchscreen_available", 0},
    {"win8_secondarytile_pin", 8},
    {"win8_secondarytile_delete", 1},
    {"win8_secondarytile_badge_notification", 2},
    {"win8_livetile_notification_begin", 1},
    {"win8_livetile_notification_secondary_begin", 2},
    {"win8_livetile_notification_expiry", 1},
    {"win8_livetile_notification_tag", 1},
    {"win8_livetile_notification_text_add", 1},
    {"win8_livetile_notification_image_add", 1},
    {"win8_livetile_notification_end", 0},
};
const std::vector<Row> kPushRows = {
    {"push_local_notification", 4},
    {"push_get_first_local_notification", 1},
    {"push_get_next_local_notification", 1},
    {"push_cancel_local_notification", 1},
};
// The xboxone_ and xboxlive_ rows run nearly in parallel but are not copies of each other.
// xboxone_chat_set_muted takes 1 argument and xboxlive_chat_set_muted takes 2, and
// xboxlive_generate_player_session_id has no xboxone_ row. Do not derive one half from the other.
const std::vector<Row> kConsoleRows = {
    {"ps4_share_screenshot_enable", 1},
    {"ps4_share_video_enable", 1},
    {"xboxone_get_user_count", 0},
    {"xboxone_get_user", 1},
    {"xboxone_get_activating_user", 1},
    {"xboxone_user_is_active", 1},
    {"xboxone_user_is_guest", 1},
    {"xboxone_user_is_signed_in", 1},
    {"xboxone_user_is_remote", 1},
    {"xboxone_gamedisplayname_for_user", 1},
    {"xboxone_appdisplayname_for_user", 1},
    {"xboxone_user_id_for_user", 1},
    {"xboxone_agegroup_for_user", 1},
    {"xboxone_gamerscore_for_user", 1},
    {"xboxone_reputation_for_user", 1},
    {"xboxone_user_for_pad", 1},
    {"xboxone_pad_count_for_user", 1},
    {"xboxone_pad_for_user", 2},
    {"xboxone_sponsor_for_user", 2},
    {"xboxone_show_account_picker", 2},
    {"xboxone_sprite_add_from_gamerpicture", 4},
    {"xboxone_show_profile_card_for_user", 2},
    {"xboxone_set_savedata_user", 1},
    {"xboxone_get_savedata_user", 0},
    {"xboxone_get_file_error", 0},
    {"xboxone_was_terminated", 0},
    {"xboxone_is_suspending", 0},
    {"xboxone_is_constrained", 0},
    {"xboxone_suspend", 0},
    {"xboxone_show_help", 1},
    {"xboxone_check_privilege", 3},
    {"xboxone_fire_event", -1},
    {"xboxone_get_stats_for_user", -1},
    {"xboxone_stats_setup", 2},
    {"xboxone_set_rich_presence", 3},
    {"xboxone_matchmaking_create", 4},
    {"xboxone_matchmaking_find", 3},
    {"xboxone_matchmaking_start", 1},
    {"xboxone_matchmaking_stop", 1},
    {"xboxone_matchmaking_session_get_users", 1},
    {"xboxone_matchmaking_session_leave", 1},
    {"xboxone_matchmaking_send_invites", 3},
    {"xboxone_matchmaking_set_joinable_session", 2},
    {"xboxone_matchmaking_join_invite", 4},
    {"xboxone_chat_add_user_to_channel", 2},
    {"xboxone_chat_remove_user_from_channel", 2},
    {"xboxone_chat_set_muted", 1},
    {"xboxone_set_service_configuration_id", 1},
    {"xboxlive_get_user_count", 0},
    {"xboxlive_get_user", 1},
    {"xboxlive_get_activating_user", 1},
    {"xboxlive_user_is_active", 1},
    {"xboxlive_user_is_guest", 1},
    {"xboxlive_user_is_signed_in", 1},
    {"xboxlive_user_is_remote", 1},
    {"xboxlive_gamedisplayname_for_user", 1},
    {"xboxlive_appdisplayname_for_user", 1},
    {"xboxlive_user_id_for_user", 1},
    {"xboxlive_agegroup_for_user", 1},
    {"xboxlive_gamerscore_for_user", 1},
    {"xboxlive_reputation_for_user", 1},
    {"xboxlive_user_for_pad", 1},
    {"xboxlive_pad_count_for_user", 1},
    {"xboxlive_pad_for_user", 2},
    {"xboxlive_sponsor_for_user", 2},
    {"xboxlive_show_account_picker", 2},
    {"xboxlive_sprite_add_from_gamerpicture", 4},
    {"xboxlive_show_profile_card_for_user", 2},
    {"xboxlive_generate_player_session_id", 0},
    {"xboxlive_set_savedata_user", 1},
    {"xboxlive_get_savedata_user", 0},
    {"xboxlive_get_file_error", 0},
    {"xboxlive_fire_event", -1},
    {"xboxlive_get_stats_for_user", -1},
    {"xboxlive_stats_setup", 2},
    {"xboxlive_set_rich_presence", 3},
    {"xboxlive_matchmaking_create", 4},
    {"xboxlive_matchmaking_find", 3},
    {"xboxlive_matchmaking_start", 1},
    {"xboxlive_matchmaking_stop", 1},
    {"xboxlive_matchmaking_session_get_users", 1},
    {"xboxlive_matchmaking_session_leave", 1},
    {"xboxlive_matchmaking_send_invites", 3},
    {"xboxlive_matchmaking_set_joinable_session", 2},
    {"xboxlive_matchmaking_join_invite", 4},
    {"xboxlive_chat_add_user_to_channel", 2},
    {"xboxlive_chat_remove_user_from_channel", 2},
    {"xboxlive_chat_set_muted", 2},
    {"xboxlive_set_service_configuration_id", 1},
    {"uwp_was_terminated", 0},
    {"uwp_is_suspending", 0},
    {"uwp_is_constrained", 0},
    {"uwp_suspend", 0},
    {"uwp_show_help", 1},
    {"uwp_check_privilege", 3},
    {"psn_get_leaderboard_score_range", 4},
    {"psn_default_user_name", 0},
    {"psn_name_for_pad", 1},
    {"psn_unlock_trophy", 2},
    {"psn_init_np_libs", 3},
    {"psn_exit_np_libs", 0},
    {"psn_get_leaderboard_score", 2},
    {"psn_post_leaderboard_score", 3},
    {"psn_check_np_availability", 2},
    {"psn_tick_error_dialog", 0},
    {"psn_get_friends_scores", 4},
    {"psn_name_for_user", 1},
    {"psn_default_user", 0},
    {"psn_user_for_pad", 1},
    {"psn_np_commerce_dialog_open", 3},
    {"psn_np_commerce_dialog_tick", 0},
    {"psn_np_notify_plus_feature", 3},
    {"psn_set_content_restriction", 1},
    {"psn_load_modules", 0},
    {"psn_content_restriction_add", 2},
    {"psn_net_check", 1},
    {"psn_setup_trophies", 0},
    {"psn_tick", 0},
    {"psn_init_trophy", 1},
    {"psn_np_status", 1},
    {"matchmaking_reset_create_params", 0},
    {"matchmaking_add_create_param", 2},
    {"matchmaking_session_create", 2},
    {"matchmaking_session_get_users", 1},
    {"matchmaking_session_get_owner", 1},
    {"matchmaking_session_set_closed", 1},
    {"matchmaking_session_set_open", 1},
    {"matchmaking_reset_find_params", 0},
    {"matchmaking_add_find_param", 3},
    {"matchmaking_session_find", 0},
    {"matchmaking_session_join", 1},
    {"matchmaking_session_leave", 1},
    {"matchmaking_session_update", 1},
    {"matchmaking_start", 2},
    {"matchmaking_stop", 0},
    {"matchmaking_send_invites", 3},
    {"matchmaking_tick_invites", 0},
    {"matchmaking_join_invite", 1},
};

// Builds a builtin table holding the four service families for each test and takes it down again.
// Tests call builtins by name through Call, and check results through CallReal for numbers or Show
// for text. Both of these free the result they are given.
class PlatformBuiltinsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Drops a table that an earlier test may have left, so that the one built below comes from
        // the registrars set here.
        Builtin_FreeTable();
        // The registrars have to be in place before InitQSLFunctions, which runs them while it
        // builds the table. A family set later would have no rows in it.
        Builtin_SetFamilyRegistrar(BuiltinFamily::PlatformServices, Platform_RegisterWin8Functions);
        Builtin_SetFamilyRegistrar(BuiltinFamily::PushNotification, Platform_RegisterPushFunctions);
        Builtin_SetFamilyRegistrar(BuiltinFamily::Kavo, Platform_RegisterKavoFunctions);
        Builtin_SetFamilyRegistrar(BuiltinFamily::OtherPlatforms, Platform_RegisterOtherPlatformFunctions);
        InitQSLFunctions();
        // The virtual_key builtins work on this slot table, so it must exist before a test calls
        // them. TearDown frees it again.
        IO_CreateVirtualKeys();
    }
    void TearDown() override {
        IO_FreeVirtualKeys();
        // The tests change state that outlives them: the GUI size, the application surface flags
        // and a pending chain load. It is reset here, and not just at the end of a test, because a
        // failed ASSERT leaves the test body early.
        Draw_ResetScreenState();
        Kavo_ClearChainLoad();
        Kavo_Shutdown();
        // The registrars are cleared as well as the table. Otherwise the next InitQSLFunctions in
        // this process would register these four families for a test that did not ask for them.
        for (BuiltinFamily f : {BuiltinFamily::PlatformServices, BuiltinFamily::PushNotification, BuiltinFamily::Kavo,
                                BuiltinFamily::OtherPlatforms})
            Builtin_SetFamilyRegistrar(f, nullptr);
        Builtin_FreeTable();
    }

    // Calls the first builtin of that name; the result starts undefined.
    ScriptValue Call(const char* name, std::initializer_list<ScriptValue> args = {}) {
        // An unknown name is reported with EXPECT, since gtest's ASSERT macros can only be used in
        // functions that return void.
        int32_t id = -1;
        EXPECT_TRUE(Function_Find(name, &id)) << name;
        // The elements of an initializer_list are const, so they go into a vector, whose values
        // can be handed over by plain pointer and freed afterwards.
        std::vector<ScriptValue> values(args);
        ScriptValue result = ScriptValue::Undefined();
        Builtin_CallByIndex(id, result, nullptr, nullptr, static_cast<int32_t>(values.size()), values.data());
        // Call takes over its arguments and frees them, so a Text value passed in must not be
        // freed or used again by the test. The result is the other way round: it belongs to the
        // caller, who has to free it.
        for (ScriptValue& v : values) ScriptValue_Free(&v);
        return result;
    }
    // Makes a string value that somebody has to free. Passed to Call, it is freed there after the
    // builtin has run.
    static ScriptValue Text(const char* text) {
        ScriptValue v = ScriptValue::Undefined();
        ScriptValue_NewString(&v, text);
        return v;
    }
    static ScriptValue Real(double d) { return ScriptValue::Real(d); }
    // Turns a result into text that can be compared in a table of cases, and frees the value.
    // Strings get quotes, so the string "0" and the number 0 stay apart. Reals lose their
    // fraction: 2.7 would show as 2. Several tests write Show(Call(...)) with no comparison, just
    // to release the result.
    static std::string Show(ScriptValue v) {
        std::string text;
        // Call starts its result undefined, so this kind means the builtin wrote no other value.
        // That is a different outcome from answering 0, and the tests depend on the distinction.
        if (v.Kind() == KIND_UNDEFINED)
            text = "untouched";
        else if (v.IsString())
            text = "\"" + std::string(ScriptValue_GetString(&v) ? ScriptValue_GetString(&v) : "") + "\"";
        else if (v.IsReal())
            text = std::to_string(static_cast<long long>(v.real));
        else
            text = "kind " + std::to_string(v.Kind());
        // Freed once the text is built, because the string branch reads the characters that the
        // value holds.
        ScriptValue_Free(&v);
        return text;
    }
    // For builtins that must answer a number. Another kind fails the test, but the function still
    // returns what the real field holds, so the comparison after it may fail as well.
    double CallReal(const char* name, std::initializer_list<ScriptValue> args = {}) {
        ScriptValue v = Call(name, args);
        EXPECT_TRUE(v.IsReal()) << name;
        const double d = v.real;
        ScriptValue_Free(&v);
        return d;
    }

    // As a member it is built before SetUp and destroyed after TearDown, so the temporary save
    // area is there for the whole of a test.
    TempSaveArea area_{"service_families_test"};
};

TEST_F(PlatformBuiltinsTest, FamiliesRegisterTheListsInOrderWithTheirCounts) {
    struct Family {
        // This text goes into the failure messages, as the enum value alone would not say which
        // list is meant.
        const char* what;
        BuiltinFamily family;
        const std::vector<Row>* rows;
    };
    const Family families[] = {{"Windows 8", BuiltinFamily::PlatformServices, &kWin8Rows},
                               {"push", BuiltinFamily::PushNotification, &kPushRows},
                               {"platform services", BuiltinFamily::Kavo, &kKavoRows},
                               {"other platforms", BuiltinFamily::OtherPlatforms, &kConsoleRows}};
    for (const Family& f : families) {
        int32_t first = 0, count = 0;
        Builtin_GetFamilyRange(f.family, &first, &count);
        // The sizes must agree before the loop starts, since the loop runs to the registry's count
        // and uses the same index in the expected list.
        ASSERT_EQ(count, static_cast<int32_t>(f.rows->size())) << f.what;
        for (int32_t i = 0; i < count; ++i) {
            const char* name = nullptr;
            // Starts at -2 because -1 is a count that occurs in the lists. An entry whose count
            // was not written would then not match its row.
            int32_t argc = -2;
            ASSERT_TRUE(Builtin_GetEntry(first + i, &name, nullptr, &argc));
            const Row& row = (*f.rows)[static_cast<size_t>(i)];
            EXPECT_STREQ(name, row.name) << f.what << " row " << i;
            EXPECT_EQ(argc, row.argc) << row.name;
        }
    }
    // 205 rows in the first list and 138 in the console list make 343. The comparison above would
    // still pass if a row vanished from a list and from its registration together; this total
    // would not.
    EXPECT_EQ(kKavoRows.size() + kConsoleRows.size(), 343u);
}

// Runs one call per row and compares the shown result. "untouched" and "0" are separate outcomes
// here: ads_enable writes no result, while achievement_login answers the number 0.
TEST_F(PlatformBuiltinsTest, StubResults) {
    // Catches error reports for the whole table of cases, so the check after the loop can say that
    // none of the calls reported one.
    ErrorCapture errors;
    LogCapture log;
    struct Case {
        const char* name;
        std::vector<ScriptValue> args;
        // The text that Show makes of the result, so a string is written with its quotes:
        // "\"IDLE\"" is the string IDLE, and "\"\"" is an empty string.
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"achievement_login", {}, "0"},
        {"achievement_available", {}, "0"},
        {"achievement_post", {Text("a"), Real(1)}, "0"},
        {"achievement_show", {}, "0"},
        {"ads_enable", {Real(0), Real(0), Real(0)}, "untouched"},
        {"ads_get_display_width", {Real(0)}, "0"},
        {"clickable_add", {}, "0"},
        {"Kavo_GetPlatform", {}, "0"},
        {"Kavo_GetDevice", {}, "-1"},
        {"device_get_tilt_x", {}, "0"},
        {"openfeint_start", {}, "untouched"},
        {"openfeint_accept_challenge", {}, "\"\""},
        {"achievement_login_status", {}, "0"},
        {"device_ios_get_image", {}, "-1"},
        {"device_is_keypad_open", {}, "0"},
        {"facebook_login", {}, "0"},
        {"facebook_status", {}, "\"IDLE\""},
        {"facebook_user_id", {}, "\"\""},
        {"os_is_paused", {}, "0"},
        {"code_is_compiled", {}, "1"},
        {"vaultkeepLoad", {}, "\"\""},
        {"device_mouse_raw_x", {Real(10)}, "0"},
        {"device_mouse_raw_y", {Real(-1)}, "0"},
        {"os_powersave_enable", {Real(1)}, "0"},
        {"os_lock_orientation", {Real(1)}, "0"},
        {"analytics_event", {Text("start")}, "untouched"},
        {"immersion_stop", {}, "untouched"},
        {"extension_stubfunc_real", {}, "0"},
        {"extension_stubfunc_string", {}, "\"\""},
        {"xboxone_get_user_count", {}, "-1"},
        {"matchmaking_join_invite", {Real(1)}, "-1"},
        {"push_get_first_local_notification", {Real(0)}, "-1"},
        {"win8_search_disable", {}, "0"},
        {"display_get_dpi_x", {}, "96"},
        {"url_get_domain", {Text("https://example.org/a")}, "\"localhost\""},
    };
    for (const Case& c : cases) {
        int32_t id = -1;
        ASSERT_TRUE(Function_Find(c.name, &id)) << c.name;
        std::vector<ScriptValue> args = c.args;
        ScriptValue result = ScriptValue::Undefined();
        // Calling by index does not enforce the registered count. achievement_show is registered
        // with 2 arguments and clickable_add with 6, yet both are called with none here, answer 0
        // and report no error. A builtin that cares about its count has to check it itself, as
        // achievement_post does in the next test.
        Builtin_CallByIndex(id, result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
        for (ScriptValue& v : args) ScriptValue_Free(&v);
        EXPECT_EQ(Show(result), c.expected) << c.name;
    }
    // An argument error also answers 0, as the next test shows. Without this line a row expecting
    // "0" could pass because its call had been refused.
    EXPECT_EQ(errors.Take(), "");
    // The log is searched and not compared whole, so other lines logged by the calls above do no
    // harm.
    EXPECT_NE(log.Text().find("Windows8 functionality not supported\n"), std::string::npos);
}

// Each row gives one bad call and the message it must report. The rows cover a wrong count, a
// wrong type, and handles or slot numbers outside their range.
TEST_F(PlatformBuiltinsTest, ArgumentErrorsAreReportedAndAnswerZero) {
    ErrorCapture errors;
    struct Case {
        const char* name;
        std::vector<ScriptValue> args;
        const char* error;
    };
    // Virtual key handles start at 1, so 0 lies just below the first one, and 129 is refused too.
    // A handle given as text gets the plain "Illegal argument" message, not the one about handles.
    // Advertising slots refuse both 5 and -1.
    const std::vector<Case> cases = {
        {"achievement_post", {Text("a")}, "Illegal argument count"},
        {"achievement_post", {Real(1), Real(1)}, "Illegal argument type"},
        {"achievement_login", {Real(1)}, "Illegal argument count"},
        {"cloud_string_save", {Text("a")}, "Illegal argument count"},
        {"cloud_file_save", {Text("a"), Real(2)}, "Illegal argument type"},
        {"Kavo_EnableAds", {Real(0), Real(0), Real(0), Real(0), Text("x")}, "Illegal argument type"},
        {"virtual_key_add", {Real(0), Real(0), Real(1), Real(1)}, "Illegal argument count"},
        {"virtual_key_delete", {Real(0)}, "Illegal virtual key handle"},
        {"virtual_key_show", {Real(129)}, "Illegal virtual key handle"},
        {"virtual_key_hide", {Text("1")}, "Illegal argument"},
        {"ads_get_display_height", {Real(5)}, "Illegal advertising slot number"},
        {"ads_move", {Real(0), Real(0), Real(-1)}, "Illegal advertising slot number"},
    };
    for (const Case& c : cases) {
        int32_t id = -1;
        ASSERT_TRUE(Function_Find(c.name, &id)) << c.name;
        std::vector<ScriptValue> args = c.args;
        ScriptValue result = ScriptValue::Undefined();
        Builtin_CallByIndex(id, result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
        for (ScriptValue& v : args) ScriptValue_Free(&v);
        const std::string shown = Show(result);
        // ads_move is checked for its message alone; what it leaves in the result is not compared.
        if (std::string(c.name) != "ads_move") {
            EXPECT_EQ(shown, "0") << c.name;
        }
        // The message is taken right after the call it belongs to, inside the loop, so it is
        // matched with this row and not with the table as a whole.
        EXPECT_NE(errors.Take().find(c.error), std::string::npos) << c.name << " should report " << c.error;
    }
}

TEST_F(PlatformBuiltinsTest, AnalyticsPairsMustBeTextAndNumber) {
    ErrorCapture errors;
    // The first argument is the event name and the rest are read as pairs. "score" with 3 is a
    // pair; "trailing" has no partner, and such a leftover is accepted without an error.
    Show(Call("analytics_event_ext", {Text("level"), Text("score"), Real(3), Text("trailing")}));
    EXPECT_EQ(errors.Take(), "");
    // The pair after the name is 3 with 3. Its first half is a number where text is wanted, so the
    // call is reported as malformed.
    Show(Call("analytics_event_ext", {Text("level"), Real(3), Real(3)}));
    EXPECT_NE(errors.Take().find("malformed analytics parameter must be string, number pair"), std::string::npos);
}

TEST_F(PlatformBuiltinsTest, CloudSavesTakeARequestIdAndPostNothing) {
    // Reading the next id does not use it up, since the first save below is expected to get this
    // same number. With a next id of 7, the save answers 7, the synchronise 8, and the next id is
    // then 9.
    const int32_t before = Async_NextRequestId();
    EXPECT_EQ(CallReal("cloud_string_save", {Text("data"), Text("desc")}), before);
    EXPECT_EQ(CallReal("cloud_synchronise"), before + 1);
    EXPECT_EQ(Async_NextRequestId(), before + 2) << "the next HTTP request takes an id of its own";

    ErrorCapture errors;
    LogCapture log;
    // A file that cannot be opened answers 0 and uses no id: the successful save at the end still
    // gets before + 2.
    EXPECT_EQ(CallReal("cloud_file_save", {Text("missing.sav"), Text("desc")}), 0);
    EXPECT_EQ(log.Text(), "ERROR!!! :: Failed to open file: missing.sav\n");
    std::filesystem::create_directories(area_.Save());
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before the builtin opens it. The save folder is created first, because opening an ofstream
    // does not create missing folders.
    std::ofstream(area_.Save() / "here.sav") << "saved";
    EXPECT_EQ(CallReal("cloud_file_save", {Text("here.sav"), Text("desc")}), before + 2);
}

TEST_F(PlatformBuiltinsTest, PauseNoticeLastsOneStep) {
    Kavo_RegisterPauseEvent();
    // The registered pause shows after the first tick and is gone after the second. A game that
    // polls os_is_paused therefore has a single step in which to see it.
    Kavo_Tick();
    EXPECT_EQ(CallReal("os_is_paused"), 1);
    Kavo_Tick();
    EXPECT_EQ(CallReal("os_is_paused"), 0);
}

TEST_F(PlatformBuiltinsTest, GuiSizeAndMaximise) {
    // Before a size has been set, the GUI width is that of the window.
    EXPECT_EQ(CallReal("display_get_gui_width"), Window_GetWidth());
    EXPECT_EQ(CallReal("display_set_gui_size", {Real(480), Real(270)}), 0);
    EXPECT_EQ(CallReal("display_get_gui_width"), 480);
    EXPECT_EQ(CallReal("display_get_gui_height"), 270);
    // Setting a fixed size and maximising exclude each other: this call leaves maximise off, and
    // the maximise call below drops the 480 by 270 size.
    EXPECT_FALSE(Draw_GuiSettings().maximise);

    // Called with no arguments, although registered with 2. It writes no result, whereas
    // display_set_gui_size answers 0.
    EXPECT_EQ(Show(Call("display_set_gui_maximise")), "untouched");
    EXPECT_EQ(CallReal("display_get_gui_width"), Window_GetWidth());
    EXPECT_EQ(CallReal("display_get_gui_height"), Window_GetHeight());
    EXPECT_TRUE(Draw_GuiSettings().maximise);
    // This value marks an offset that was not given. It turns up again below for the y offset,
    // when the call passes three arguments and leaves out the fourth.
    EXPECT_EQ(Draw_GuiSettings().maximiseXOffset, 2147483648.0f);

    // The arguments are x scale, y scale, x offset and y offset, in that order. Three are given,
    // so 2, 3 and 10 land in the first three fields and the y offset keeps its "not given" value.
    Show(Call("display_set_gui_maximise", {Real(2), Real(3), Real(10)}));
    EXPECT_EQ(Draw_GuiSettings().maximiseXScale, 2.0f);
    EXPECT_EQ(Draw_GuiSettings().maximiseYScale, 3.0f);
    EXPECT_EQ(Draw_GuiSettings().maximiseXOffset, 10.0f);
    EXPECT_EQ(Draw_GuiSettings().maximiseYOffset, 2147483648.0f);

    // No window to divide by: the mouse maps one to one; a device past 9 is not read.
    Show(Call("display_set_gui_size", {Real(480), Real(270)}));
    // With a scale of one, the expected result is the raw mouse position of device 0 rounded down.
    // The multiplication by 1.0 makes it a double for std::floor, like the result it is compared
    // with.
    EXPECT_EQ(CallReal("device_mouse_x_to_gui", {Real(0)}), std::floor(Window_RawMouseX(0) * 1.0));
    // Device 10 is the first one past the range, and the builtin leaves the result alone instead
    // of answering 0, which would look like a real position.
    EXPECT_EQ(Show(Call("device_mouse_y_to_gui", {Real(10)})), "untouched");
}

// Two separate flags are tested: whether the application surface is enabled, and whether it is
// drawn. Both are switched off and then on, so neither check can pass just because the flag
// already had the wanted value. They are on again when the flag part ends.
TEST_F(PlatformBuiltinsTest, ApplicationSurfaceFlags) {
    Show(Call("application_surface_enable", {Real(0)}));
    EXPECT_EQ(CallReal("application_surface_is_enabled"), 0);
    Show(Call("application_surface_enable", {Real(1)}));
    EXPECT_EQ(CallReal("application_surface_is_enabled"), 1);
    Show(Call("application_surface_draw_enable", {Real(0)}));
    EXPECT_FALSE(Draw_ApplicationSurfaceDrawn());
    Show(Call("application_surface_draw_enable", {Real(1)}));
    EXPECT_TRUE(Draw_ApplicationSurfaceDrawn());

    ScriptValue position = Call("application_get_position");
    // Asserted before the elements are read, because the loop below treats the value as an array.
    ASSERT_EQ(position.Kind(), KIND_ARRAY);
    int32_t rect[4] = {};
    Graphics_GetAppSurfaceRect(&rect[0], &rect[1], &rect[2], &rect[3]);
    // The array must hold the four numbers in the same order in which Graphics_GetAppSurfaceRect
    // fills its outputs.
    for (int32_t i = 0; i < 4; ++i) {
        // A new undefined value for each element, so a read that wrote nothing could not pass on
        // the number from the previous round.
        ScriptValue element = ScriptValue::Undefined();
        ScriptValue_ArrayGet(&element, &position, i);
        EXPECT_EQ(element.real, rect[i]);
    }
    // The array was returned by Call and so belongs to this test. It goes through neither Show nor
    // CallReal, which would have freed it.
    ScriptValue_Free(&position);
}

TEST_F(PlatformBuiltinsTest, VirtualKeysTakeSlotsByHandle) {
    // The arguments are x, y, width, height and key code. The slot keeps edges and not sizes:
    // right is 10 + 30 = 40 and bottom is 20 + 40 = 60. The answer is a handle one higher than the
    // slot index, so handle 1 is slot 0.
    EXPECT_EQ(CallReal("virtual_key_add", {Real(10), Real(20), Real(30), Real(40), Real(65)}), 1);
    // The pointer is kept for the rest of the test. The later calls change the slot in place, so
    // it shows the new flags each time they are read.
    const SVirtualKey* key = IO_VirtualKey(0);
    // A new key is active but not visible; showing it is a separate call.
    EXPECT_EQ(key->flags, VIRTUAL_KEY_ACTIVE);
    EXPECT_EQ(key->right, 40);
    EXPECT_EQ(key->bottom, 60);
    EXPECT_EQ(key->keyCode, 65);
    EXPECT_EQ(CallReal("virtual_key_add", {Real(0), Real(0), Real(1), Real(1), Real(66)}), 2);
    Show(Call("virtual_key_show", {Real(1)}));
    // Show adds the visible bit to the flags and hide removes it again. The active bit has to
    // survive both, or hiding a key would also free its slot.
    EXPECT_EQ(key->flags, VIRTUAL_KEY_ACTIVE | VIRTUAL_KEY_VISIBLE);
    Show(Call("virtual_key_hide", {Real(1)}));
    EXPECT_EQ(key->flags, VIRTUAL_KEY_ACTIVE);
    Show(Call("virtual_key_delete", {Real(1)}));
    // With no flags left the slot counts as free, and the next add takes it.
    EXPECT_EQ(key->flags, 0);
    // Slot 0 is used again although handle 2 is still taken, so the search starts from the front
    // of the table. A game that keeps an old handle 1 would now be addressing the new key.
    EXPECT_EQ(CallReal("virtual_key_add", {Real(0), Real(0), Real(1), Real(1), Real(67)}), 1) << "the freed slot";
}

TEST_F(PlatformBuiltinsTest, PlayerRunChainsOnlyToGameFolderFiles) {
    // mkdtemp writes the chosen name over the six X characters, so this must be a writable array
    // and not a pointer to a literal.
    char folder[] = "/tmp/velmor_platform_game_XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    LoadSave_SetGameFolder(folder);
    std::ofstream(std::filesystem::path(folder) / "next.win") << "game";
    std::filesystem::create_directories(area_.Save());
    // This file exists, but in the save area and not in the game folder. The call below must be
    // refused because of where the file lies, not because it is missing.
    std::ofstream(area_.Save() / "downloaded.win") << "game";

    LogCapture log;
    // A refused request shows in three ways: the result is left alone, no chain load is pending,
    // and the log names the file.
    EXPECT_EQ(Show(Call("kvx_player_run", {Text("downloaded.win"), Text("slot"), Real(0), Real(0)})), "untouched");
    EXPECT_EQ(Kavo_PendingChainLoad(), nullptr);
    EXPECT_NE(log.Text().find("downloaded.win"), std::string::npos);

    // The same call with a file from the game folder leaves a pending request. The call does not
    // start the other game itself; it records what to load.
    Show(Call("kvx_player_run", {Text("next.win"), Text("slot"), Real(0), Real(0)}));
    const ChainLoadRequest* request = Kavo_PendingChainLoad();
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(std::filesystem::path(request->game), std::filesystem::path(folder) / "next.win");
    // Finding the save area's path at position 0 means the request's save folder begins with it.
    // The rest of the path is left open.
    EXPECT_EQ(std::string(request->saveFolder).find(area_.Save().string()), 0u);

    // The request pointer is not used after this line, as the pending request it was read from is
    // cleared.
    Kavo_ClearChainLoad();
    std::filesystem::remove_all(folder);
    // The temporary folder has just been deleted, so the game folder setting must not go on naming
    // it in later tests.
    LoadSave_SetGameFolder("");
}

TEST_F(PlatformBuiltinsTest, ReadOnlyPlatformVariables) {
    // Empties the variable table first, so that the names looked up below can come from
    // Platform_RegisterVariables alone.
    BuiltinVariable_FreeAll();
    Platform_RegisterVariables();
    struct Case {
        const char* name;
        double value;
    };
    // The values agree with the constants in the next test: 0 is os_windows, and -1 is both
    // device_ios_unknown and browser_not_a_browser. The browser sizes are read from the window
    // when the test runs, so no fixed size is assumed.
    const Case cases[] = {{"os_type", 0},
                          {"os_device", -1},
                          {"os_browser", -1},
                          {"browser_width", static_cast<double>(Window_GetWidth())},
                          {"browser_height", static_cast<double>(Window_GetHeight())}};
    for (const Case& c : cases) {
        const int32_t index = BuiltinVariable_Find(c.name);
        // Asserted because a negative index, meaning the name was not found, would be used to
        // address the table two lines down.
        ASSERT_GE(index, 0) << c.name;
        ScriptValue value = ScriptValue::Undefined();
        // The getter is called without an instance and with array index 0, as these variables do
        // not belong to one. It reports success through its return value and writes the number
        // through the pointer.
        ASSERT_TRUE(BuiltinVariable.Table[index].getter(nullptr, 0, &value));
        EXPECT_EQ(value.real, c.value) << c.name;
        // A variable is read-only when it has no setter, so the null pointer itself is what is
        // checked.
        EXPECT_EQ(BuiltinVariable.Table[index].setter, nullptr) << c.name;
    }
    BuiltinVariable_FreeAll();
}

// Written from the list of the platform services' constants, in registration order.
TEST(PlatformConstants, AreRegisteredInOrderWithTheirValues) {
    // Several names share a value, such as os_win32 and os_windows at 0, so a check of the values
    // alone could miss two swapped rows. Names and values are both compared, place by place.
    const std::vector<std::pair<const char*, double>> rows = {
        {"os_unknown", -1},
        {"os_win32", 0},
        {"os_windows", 0},
        {"os_macosx", 1},
        {"os_psp", 2},
        {"os_ios", 3},
        {"os_android", 4},
        {"os_symbian", 5},
        {"os_linux", 6},
        {"os_winphone", 7},
        {"os_tizen", 8},
        {"os_win8native", 9},
        {"os_wiiu", 10},
        {"os_3ds", 11},
        {"os_psvita", 12},
        {"os_bb10", 13},
        {"os_ps4", 14},
        {"os_xboxone", 15},
        {"os_ps3", 16},
        {"os_xbox360", 17},
        {"os_uwp", 18},
        {"os_amazon", 19},
        {"os_llvm_win32", 65536},
        {"os_llvm_macosx", 65537},
        {"os_llvm_psp", 65538},
        {"os_llvm_ios", 65539},
        {"os_llvm_android", 65540},
        {"os_llvm_symbian", 65541},
        {"os_llvm_linux", 65542},
        {"os_llvm_winphone", 65543},
        {"device_ios_unknown", -1},
        {"device_ios_iphone", 0},
        {"device_ios_iphone_retina", 1},
        {"device_ios_ipad", 2},
        {"device_ios_ipad_retina", 3},
        {"device_ios_iphone5", 4},
        {"device_emulator", 256},
        {"device_tablet", 2},
        {"browser_not_a_browser", -1},
        {"browser_unknown", 0},
        {"browser_ie", 1},
        {"browser_firefox", 2},
        {"browser_chrome", 3},
        {"browser_safari", 4},
        {"browser_safari_mobile", 5},
        {"browser_opera", 6},
        {"browser_android_default", 7},
        {"browser_windows_store", 8},
        {"browser_tizen", 9},
        {"browser_ie_mobile", 10},
        {"of_challenge_win", 0},
        {"of_challenge_lose", 1},
        {"of_challenge_tie", 2},
        {"leaderboard_type_number", 0},
        {"leaderboard_type_time_mins_secs", 1},
        {"achievement_our_info", 1002},
        {"achievement_friends_info", 1003},
        {"achievement_leaderboard_info", 1004},
        {"achievement_achievement_info", 1005},
        {"achievement_pic_loaded", 1006},
        {"achievement_challenge_completed", 1007},
        {"achievement_challenge_completed_by_remote", 1008},
        {"achievement_challenge_received", 1009},
        {"achievement_challenge_list_received", 1010},
        {"achievement_challenge_launched", 1011},
        {"achievement_filter_all_players", 0},
        {"achievement_filter_friends_only", 1},
        {"achievement_filter_favorites_only", 2},
        {"achievement_type_achievement_challenge", 0},
        {"achievement_type_achievement_score", 1},
        {"asset_unknown", -1},
        {"asset_object", 0},
        {"asset_sprite", 1},
        {"asset_sound", 2},
        {"asset_room", 3},
        {"asset_background", 4},
        {"asset_path", 5},
        {"asset_script", 6},
        {"asset_font", 7},
        {"asset_timeline", 8},
        {"ds_type_map", 1},
        {"ds_type_list", 2},
        {"ds_type_stack", 3},
        {"ds_type_queue", 4},
        {"ds_type_grid", 5},
        {"ds_type_priority", 6},
        {"fb_login_default", 0},
        {"fb_login_fallback_to_webview", 1},
        {"fb_login_no_fallback_to_webview", 2},
        {"fb_login_forcing_webview", 3},
        {"fb_login_use_system_account", 4},
        {"fb_login_forcing_safari", 5},
    };
    // The number 92 is used again below to check where the block ends, so the list has to have
    // exactly this length.
    ASSERT_EQ(rows.size(), 92u);
    // Constants left by an earlier test are dropped first. They would shift the positions and the
    // total count that the checks below rely on.
    Constant_FreeAll();
    Constant_RegisterBuiltins();
    int32_t first = -1;
    // Looks for os_unknown, the first expected row, since the platform constants follow other
    // constants in the table. There is no break, so if the name occurred twice the later place
    // would be taken.
    for (int32_t i = 0; i < Constant.Count; ++i)
        if (std::string(Constant.Names[i]) == rows[0].first) first = i;
    ASSERT_GE(first, 0);
    // Besides fixing the block's place at the end of the table, this keeps the loop below in
    // range: its highest index is first + 91, the last constant there is.
    ASSERT_EQ(first + 92, Constant.Count) << "the platform constants close the table";
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_STREQ(Constant.Names[first + static_cast<int32_t>(i)], rows[i].first);
        EXPECT_EQ(Constant.Values[first + static_cast<int32_t>(i)].real, rows[i].second) << rows[i].first;
    }
    Constant_FreeAll();
}

}  // namespace service_families_test
