// The game manager: placed in the first room and persistent, it sets the game up
// (save data, display, fonts, shader, input schemes, the sound group, the music
// manager, run defaults), then lives through every room: the screen shake, the
// keys for full screen, scaling and the shader, the pause key, gamepads arriving
// and leaving, the start of the intro once the sound effects have loaded, and the
// drawing of the game picture into the window.
#include "qsl.h"

using namespace qsl;

namespace {

// The inventory's character map of sprite font `i` (one frame of its sprite per
// character, in order), for the font the manager makes of that sprite.
constexpr const char* FontMap(int i) { return game::SPRITE_FONTS[i].map; }

constexpr bool FontIs(int i, int sprite, bool proportional, int separation) {
    return game::SPRITE_FONTS[i].sprite == sprite && game::SPRITE_FONTS[i].proportional == proportional &&
           game::SPRITE_FONTS[i].separation == separation;
}
static_assert(FontIs(0, spr::font_menu_title, true, 1) && FontIs(1, spr::font_menu_title_b, true, 1) &&
                  FontIs(2, spr::font_radio_message, true, 0) && FontIs(3, spr::font_ingame_score, true, 1) &&
                  FontIs(4, spr::font_results_score, true, 1) && FontIs(5, spr::font_game_state, true, 0) &&
                  FontIs(6, spr::font_ship_feature, true, 0) && FontIs(7, spr::font_options_letters, true, 1) &&
                  FontIs(8, spr::font_options_digits, true, 1) && FontIs(9, spr::font_upgrade_digits, true, 1),
              "the manager's fonts are the inventory's, in its order");

}  // namespace

// The game's initialisation.
QSL_EVENT(obj_manager_game, Create) {
    call(scr::data_load);
    // The runner no longer draws the application surface: the Post-Draw does.
    call(fn::application_surface_draw_enable, false);
    global[gv::fullscreen_enabled] = true;
    // The shader's surface, as large as the application surface. In the first room's
    // creation no frame has made the application surface yet: there is none to size
    // it by (and asking would be a runtime error, which opens the error dialog and
    // leaves full screen), so it is made later (the resize, the Post-Draw).
    if (call(fn::surface_exists, self[bv::application_surface])) {
        global[gv::surf_shader] = call(fn::surface_create, call(fn::surface_get_width, self[bv::application_surface]),
                                       call(fn::surface_get_height, self[bv::application_surface]));
    } else {
        global[gv::surf_shader] = -1;
    }
    call(scr::view_resize);
    // Two more resizes, one step and 30 steps from now (Alarm 0).
    global[gv::screen_resize_count] = 2;
    self[bv::alarm[0]] = 1;
    call(fn::draw_set_alpha_test, true);
    call(fn::draw_set_alpha_test_ref_value, 0);
    global[gv::pad_index] = 0;
    global[gv::gamepad_active] = false;
    // The sound effects and voices: the load ends in the Save/Load event.
    call(fn::audio_group_load, game::agrp::sound);
    call(fn::instance_create, 0, 0, game::obj::manager_audio);
    call(scr::audio_update_volume);
    call(fn::randomize);
    call(fn::window_set_cursor, cr_none);
    self[iv::shake_magnitude] = 2;
    self[iv::shake_screen] = false;
    global[gv::bmf_menu_title] = call(fn::font_add_sprite_ext, spr::font_menu_title, FontMap(0), true, 1);
    global[gv::bmf_menu_title_b] = call(fn::font_add_sprite_ext, spr::font_menu_title_b, FontMap(1), true, 1);
    global[gv::bmf_radio_message] = call(fn::font_add_sprite_ext, spr::font_radio_message, FontMap(2), true, 0);
    global[gv::bmf_ingame_score] = call(fn::font_add_sprite_ext, spr::font_ingame_score, FontMap(3), true, 1);
    global[gv::bmf_results_score] = call(fn::font_add_sprite_ext, spr::font_results_score, FontMap(4), true, 1);
    global[gv::bmf_game_state] = call(fn::font_add_sprite_ext, spr::font_game_state, FontMap(5), true, 0);
    global[gv::bmf_ship_feature] = call(fn::font_add_sprite_ext, spr::font_ship_feature, FontMap(6), true, 0);
    global[gv::bmf_options_letters] = call(fn::font_add_sprite_ext, spr::font_options_letters, FontMap(7), true, 1);
    global[gv::bmf_options_digits] = call(fn::font_add_sprite_ext, spr::font_options_digits, FontMap(8), true, 1);
    global[gv::bmf_upgrade_digits] = call(fn::font_add_sprite_ext, spr::font_upgrade_digits, FontMap(9), true, 1);
    global[gv::shader_enabled] = call(scr::data_misc_get_value, "shader");
    call(fn::display_set_gui_size, self[bv::view_wport[0]], self[bv::view_hport[0]]);
    self[iv::u_blur_resolution] = call(fn::shader_get_uniform, game::shd::qra, "u_blur_resolution");
    self[iv::u_blur_amount] = call(fn::shader_get_uniform, game::shd::qra, "u_blur_amount");
    self[iv::u_hicontrast_threshold] = call(fn::shader_get_uniform, game::shd::qra, "u_hicontrast_threshold");
    global[gv::fullscreen_enabled] = true;
    global[gv::pixel_perfect] = call(scr::data_misc_get_value, "pixel_perfect");
    global[gv::keyboard_scheme] = call(scr::data_misc_get_value, "keyboard_scheme");
    call(scr::options_keyboard_scheme_update);
    global[gv::gamepad_scheme] = call(scr::data_misc_get_value, "gamepad_scheme");
    call(scr::options_gamepad_scheme_update);
    global[gv::pause_active] = false;
    global[gv::pause_allowed] = true;
    global[gv::game_paused] = false;
    call(scr::data_stats_load_global_vars);
    global[gv::game_mode] = 1;
    global[gv::stage_id] = 1;
    global[gv::stage_id_last] = 1;
    global[gv::ship_id] = 1;
    global[gv::ship_id_last] = 1;
    // The 160-pixel play column in the middle of the view (120 to 280).
    global[gv::screen_limit_left] = self[bv::view_wview[0]] * 0.5 - 80;
    global[gv::screen_limit_right] = self[bv::view_wview[0]] * 0.5 + 80;
    call(scr::steam_ach_update);
}

// The pending window resizes: one now, then every 30 steps while some remain.
QSL_EVENT(obj_manager_game, Alarm(0)) {
    call(scr::view_resize);
    if (global[gv::screen_resize_count].Get().IsReal()) global[gv::screen_resize_count] -= 1;
    if (global[gv::screen_resize_count] > 0) self[bv::alarm[0]] = self[bv::room_speed] * 0.5;
}

// The end of a shake: the view back in its place.
QSL_EVENT(obj_manager_game, Alarm(1)) {
    self[bv::view_xview[0]] = 0;
    self[bv::view_yview[0]] = 0;
    self[bv::alarm[1]] = -1;
    self[iv::shake_screen] = false;
}

QSL_EVENT(obj_manager_game, Step) {
    // A shaking view takes a new offset every step.
    if (self[iv::shake_screen]) {
        self[bv::view_xview[0]] = call(fn::random_range, -self[iv::shake_magnitude], self[iv::shake_magnitude]);
        self[bv::view_yview[0]] = call(fn::random_range, -self[iv::shake_magnitude], self[iv::shake_magnitude]);
    }
    // "1", or Alt with Enter: full screen; "2": pixel-perfect scaling; "3": the
    // screen shader, saved at once.
    self[iv::key_fs] = call(fn::keyboard_check_pressed, call(fn::ord, "1"));
    if (self[iv::key_fs]) call(scr::options_toggle_fullscreen);
    if (call(fn::keyboard_check, vk_alt) && call(fn::keyboard_check_pressed, vk_enter)) {
        call(scr::options_toggle_fullscreen);
    }
    self[iv::key_pp] = call(fn::keyboard_check_pressed, call(fn::ord, "2"));
    if (self[iv::key_pp]) call(scr::options_toggle_pixel_perfect);
    self[iv::key_sh] = call(fn::keyboard_check_pressed, call(fn::ord, "3"));
    if (self[iv::key_sh]) {
        global[gv::shader_enabled] = !global[gv::shader_enabled];
        call(scr::data_misc_update);
        call(scr::data_save);
    }
    // The pause overlay, once the title screen allows it.
    if (global[gv::pause_active] &&
        (call(fn::keyboard_check_pressed, global[gv::key_start]) ||
         call(fn::gamepad_button_check_pressed, global[gv::pad_index], global[gv::gpad_start]))) {
        call(scr::options_toggle);
    }
    if (call(fn::steam_is_screenshot_requested)) call(scr::steam_screenshot_share);
}

// The system event: gamepads arriving and leaving.
QSL_EVENT(obj_manager_game, AsyncSystem) {
    call(fn::show_debug_message, Value("Event = ") + call(fn::ds_map_find_value, self[bv::async_load], "event_type"));
    call(fn::show_debug_message,
         Value("Pad = ") + call(fn::string, call(fn::ds_map_find_value, self[bv::async_load], "pad_index")));
    if (call(fn::ds_map_find_value, self[bv::async_load], "event_type") == "gamepad discovered") {
        global[gv::pad_index] = call(fn::ds_map_find_value, self[bv::async_load], "pad_index");
        call(fn::gamepad_set_axis_deadzone, global[gv::pad_index], 0.9);
        call(fn::gamepad_set_button_threshold, global[gv::pad_index], 0.1);
        global[gv::gamepad_active] = true;
    }
    if (call(fn::ds_map_find_value, self[bv::async_load], "event_type") == "gamepad lost") {
        global[gv::gamepad_active] = false;
    }
}

// The Save/Load event: an audio group has loaded (any group starts the intro).
QSL_EVENT(obj_manager_game, AsyncSaveLoad) {
    if (call(fn::ds_map_find_value, self[bv::async_load], "type") == "audiogroup_load") {
        call(fn::show_debug_message,
             Value("Audio Group Loaded: ") +
                 call(fn::string, call(fn::ds_map_find_value, self[bv::async_load], "group_id")));
        call(scr::audio_update_volume);
        call(scr::utils_transition_fade, game::rm::intro);
    }
}

// Post-Draw: the only place the game picture reaches the window, at the place and
// size the resize chose; with the shader on, through the screen shader and under
// the scan lines of the CRT overlay.
QSL_EVENT(obj_manager_game, PostDraw) {
    if (!global[gv::shader_enabled]) {
        call(fn::draw_surface_stretched, self[bv::application_surface], global[gv::surface_x], global[gv::surface_y],
             self[bv::view_wport[0]], self[bv::view_hport[0]]);
    } else {
        // Surfaces are lost with the graphics device: make it again.
        if (!call(fn::surface_exists, global[gv::surf_shader])) {
            global[gv::surf_shader] =
                call(fn::surface_create, call(fn::surface_get_width, self[bv::application_surface]),
                     call(fn::surface_get_height, self[bv::application_surface]));
        }
        call(fn::surface_set_target, global[gv::surf_shader]);
        call(fn::shader_set, game::shd::qra);
        call(fn::shader_set_uniform_f, self[iv::u_blur_resolution],
             call(fn::surface_get_width, self[bv::application_surface]),
             call(fn::surface_get_height, self[bv::application_surface]));
        call(fn::shader_set_uniform_f, self[iv::u_blur_amount], 0.9);
        call(fn::shader_set_uniform_f, self[iv::u_hicontrast_threshold], 0.27);
        call(fn::draw_surface, self[bv::application_surface], 0, 0);
        call(fn::surface_reset_target);
        call(fn::shader_reset);
        call(fn::draw_surface_stretched, global[gv::surf_shader], global[gv::surface_x], global[gv::surface_y],
             self[bv::view_wport[0]], self[bv::view_hport[0]]);
        call(fn::draw_background_tiled, game::bck::bg_crt_final, 0, 0);
    }
}
