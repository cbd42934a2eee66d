// The options family: opening, closing and toggling the options overlay (the
// title's settings screen and the stages' pause menu), the keyboard and gamepad
// layouts of each scheme, and the two display switches.
#include "qsl.h"

using namespace qsl;

// The overlay: its Create freezes the room before this returns.
QSL_SCRIPT(scr_options_open) {
    call(fn::instance_create, 0, 0, obj::controller_options);
    return {};
}

// Stores the settings, then wakes the room again and takes the overlay away. After
// the exit button every sound but the current music stops; otherwise the paused
// sounds go on where they were.
QSL_SCRIPT(scr_options_close) {
    call(scr::data_misc_update);
    call(scr::data_save);
    for (auto _ : with(obj::controller_options)) {
        call(fn::instance_activate_all);
        if (self[iv::pressed_exit]) {
            // Every sound asset but the one the music manager plays stops, with
            // every voice of it.
            const Value music = get(obj::manager_audio, iv::bgm_index);
            for (int32_t sound = 0; sound < snd::COUNT; ++sound) {
                if (Value(sound) != music) call(fn::audio_stop_sound, sound);
            }
        } else {
            call(fn::audio_resume_all);
        }
        for (int32_t i = 0; i < 8; ++i) {
            self[bv::background_hspeed[i]] = self[iv::bg_hspeed][i];
            self[bv::background_vspeed[i]] = self[iv::bg_vspeed][i];
        }
        global[gv::game_paused] = false;
        call(scr::utils_gamepad_update_deadzone);
        // The frozen picture is the overlay's alone: freed with it, so that
        // every opening does not leave a full-size sprite behind.
        call(fn::sprite_delete, self[iv::pause_bg]);
        call(fn::instance_destroy);
    }
    return {};
}

// The pause key: opens the overlay, or closes the open one, while pausing is allowed.
QSL_SCRIPT(scr_options_toggle) {
    if (global[gv::pause_allowed]) {
        if (global[gv::game_paused]) {
            call(scr::options_close);
        } else {
            call(scr::options_open);
        }
    }
    return {};
}

// The seven keys of the keyboard scheme: 1 the arrows with Z, X and C; 2 the arrows
// with Control, Escape and P; any other W, A, S, D with J, K and L. A letter key's
// code is its capital letter's.
QSL_SCRIPT(scr_options_keyboard_scheme_update) {
    if (global[gv::keyboard_scheme] == 1) {
        global[gv::key_up] = vk_up;
        global[gv::key_down] = vk_down;
        global[gv::key_left] = vk_left;
        global[gv::key_right] = vk_right;
        global[gv::key_action] = 'Z';
        global[gv::key_cancel] = 'X';
        global[gv::key_start] = 'C';
    } else if (global[gv::keyboard_scheme] == 2) {
        global[gv::key_up] = vk_up;
        global[gv::key_down] = vk_down;
        global[gv::key_left] = vk_left;
        global[gv::key_right] = vk_right;
        global[gv::key_action] = vk_control;
        global[gv::key_cancel] = vk_escape;
        global[gv::key_start] = 'P';
    } else {
        global[gv::key_up] = 'W';
        global[gv::key_down] = 'S';
        global[gv::key_left] = 'A';
        global[gv::key_right] = 'D';
        global[gv::key_action] = 'J';
        global[gv::key_cancel] = 'K';
        global[gv::key_start] = 'L';
    }
    return {};
}

// The gamepad scheme: 1 the first face button acts and the second cancels, any
// other the reverse; start is always the start button.
QSL_SCRIPT(scr_options_gamepad_scheme_update) {
    if (global[gv::gamepad_scheme] == 1) {
        global[gv::gpad_action] = gp_face1;
        global[gv::gpad_cancel] = gp_face2;
    } else {
        global[gv::gpad_action] = gp_face2;
        global[gv::gpad_cancel] = gp_face1;
    }
    global[gv::gpad_start] = gp_start;
    return {};
}

// Full screen on or off, the view fitted at once, and the manager asked to fit it
// again six times while the window settles.
QSL_SCRIPT(scr_options_toggle_fullscreen) {
    global[gv::fullscreen_enabled] = !global[gv::fullscreen_enabled];
    call(fn::window_set_fullscreen, global[gv::fullscreen_enabled]);
    call(scr::view_resize);
    for (auto _ : with(obj::manager_game)) {
        global[gv::screen_resize_count] = 6;
        self[bv::alarm[0]] = 1;
    }
    return {};
}

// Whole-number scaling on or off ("FIT TO SCREEN" is its inverse).
QSL_SCRIPT(scr_options_toggle_pixel_perfect) {
    global[gv::pixel_perfect] = !global[gv::pixel_perfect];
    call(scr::view_resize);
    return {};
}
