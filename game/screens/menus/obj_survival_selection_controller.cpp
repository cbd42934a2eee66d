// The boss rush's selection screen: the challenge text, the best time so far and a
// grid of the ten ships. The player picks an owned ship (`section` 1), then starts
// the run with it (`section` 2, the start button highlighted); cancel goes back a
// level, or from the grid to the title. `section` 0 is leaving: input is ignored
// while the fade runs. Positions are relative to the panel's top-left corner.
#include "qsl.h"

using namespace qsl;

namespace {

// The pause between two moves of a held stick: a fifth of a second.
constexpr double kStickDelay = 0.2;

}  // namespace

QSL_EVENT(obj_survival_selection_controller, Create) {
    call(fn::draw_texture_flush);
    call(scr::utils_gamepad_update_deadzone);
    self[bv::background_hspeed[0]] = -0.1;
    self[bv::background_hspeed[1]] = -0.2;
    self[iv::section] = 1;
    self[iv::check_direction] = 1;
    self[iv::ship_index] = global[gv::ship_id_last];
    self[iv::ship_row] = 1;
    self[iv::ship_col] = 1;
    self[iv::button_spr] = spr::mission_button_start;
    self[iv::best_time_text] = "NONE";
    self[iv::text] =
        "YOU CAME HERE, SO YOU'RE GOOD, BUT... ARE YOU THE BEST OF THE BEST? SHOW YOUR TRUE ABILITY IN THIS BOSS "
        "SURVIVAL MODE. ALL SHIPS HAVE MAX ATTACK AND MAX MOBILITY, THOUGH ONE DEFENSE POINT ONLY.";

    // The best time as minutes:seconds, the seconds always two digits.
    const Value t = call(scr::data_stats_get_value, "survival_best_time");
    if (t > 0) {
        const Value minutes = call(fn::floor, t / 60);
        const Value seconds = call(fn::floor, mod(t, 60));
        if (seconds < 10) {
            self[iv::best_time_text] = call(fn::string, minutes) + ":0" + call(fn::string, seconds);
        } else {
            self[iv::best_time_text] = call(fn::string, minutes) + ":" + call(fn::string, seconds);
        }
    }

    // The ship grid: two rows of five, ship n = (row - 1) x 5 + col. It is not
    // refreshed here, so the ship played last shows selected while the cursor
    // itself starts on the first ship.
    int32_t n = 1;
    for (int32_t row = 1; row <= 2; ++row) {
        for (int32_t col = 1; col <= 5; ++col) {
            Value selector = call(fn::instance_create, self[bv::x] + 120 + 32 * (col - 1),
                                  self[bv::y] + 120 + 32 * (row - 1), obj::survival_ship_selector);
            self[iv::ship_matrix][row][col] = selector;
            set(selector, iv::ship_index, n);
            set(selector, iv::is_selected, Value(n) == self[iv::ship_index]);
            set(selector, iv::is_unlocked, call(scr::data_ship_get_value, n, "unlocked"));
            set(selector, iv::is_purchased, call(scr::data_ship_get_value, n, "purchased"));
            call(scr::survival_ship_update_state, selector);
            n += 1;
        }
    }

    call(scr::audio_bgm_play, snd::bgm_menu, 0, 1);
}

// The end of a stick move's pause.
QSL_EVENT(obj_survival_selection_controller, Alarm(0)) { self[iv::check_direction] = 1; }

QSL_EVENT(obj_survival_selection_controller, Step) {
    // The devices, read once: action, cancel, and each direction from the keys, the
    // d-pad and the left stick.
    const Value action = call(fn::keyboard_check_pressed, global[gv::key_action]) ||
                         call(fn::keyboard_check_pressed, vk_enter) ||
                         call(fn::gamepad_button_check_pressed, global[gv::pad_index], global[gv::gpad_action]);
    const Value cancel = call(fn::keyboard_check_pressed, global[gv::key_cancel]) ||
                         call(fn::keyboard_check_pressed, vk_escape) ||
                         call(fn::gamepad_button_check_pressed, global[gv::pad_index], global[gv::gpad_cancel]);
    const Value hKey = call(fn::keyboard_check_pressed, global[gv::key_right]) -
                       call(fn::keyboard_check_pressed, global[gv::key_left]);
    const Value hPad = call(fn::gamepad_button_check_pressed, global[gv::pad_index], gp_padr) -
                       call(fn::gamepad_button_check_pressed, global[gv::pad_index], gp_padl);
    const Value hStick = call(fn::sign, call(fn::gamepad_axis_value, global[gv::pad_index], gp_axislh));
    const Value vKey =
        call(fn::keyboard_check_pressed, global[gv::key_down]) - call(fn::keyboard_check_pressed, global[gv::key_up]);
    const Value vPad = call(fn::gamepad_button_check_pressed, global[gv::pad_index], gp_padd) -
                       call(fn::gamepad_button_check_pressed, global[gv::pad_index], gp_padu);
    const Value vStick = call(fn::sign, call(fn::gamepad_axis_value, global[gv::pad_index], gp_axislv));
    const bool right = hKey > 0 || hPad > 0 || hStick > 0;
    const bool left = hKey < 0 || hPad < 0 || hStick < 0;
    const bool down = vKey > 0 || vPad > 0 || vStick > 0;
    const bool up = vKey < 0 || vPad < 0 || vStick < 0;
    // A move taken with the stick pushed its way pauses the next move.
    const auto stickLock = [&](const Value& stick, int32_t way) {
        if (way > 0 ? stick > 0 : stick < 0) {
            self[bv::alarm[0]] = self[bv::room_speed] * kStickDelay;
            self[iv::check_direction] = 0;
        }
    };

    // The ship grid: a column move, then a row move (the stick's lock holds the second
    // back). Only an owned ship can be taken.
    if (self[iv::section] == 1) {
        if (action) {
            if (whole(call(scr::data_ship_get_value, self[iv::ship_index], "unlocked")) >= 1 &&
                whole(call(scr::data_ship_get_value, self[iv::ship_index], "purchased")) >= 1) {
                self[iv::button_spr] = spr::mission_button_start;
                call(scr::audio_sfx_play, snd::sfx_hud_accept);
                self[iv::section] = 2;
                return;
            }
            call(scr::audio_sfx_play, snd::sfx_hud_error);
        } else if (cancel) {
            call(scr::audio_sfx_play, snd::sfx_hud_cancel);
            call(scr::utils_transition_fade, rm::title);
            self[iv::section] = 0;
        } else {
            if (self[iv::check_direction] >= 1) {
                if (right) {
                    call(scr::audio_sfx_play, snd::sfx_hud_cursor);
                    self[iv::ship_col] += 1;
                    if (self[iv::ship_col] > 5) self[iv::ship_col] = 1;
                    call(scr::survival_ships_update);
                    stickLock(hStick, 1);
                } else if (left) {
                    call(scr::audio_sfx_play, snd::sfx_hud_cursor);
                    self[iv::ship_col] -= 1;
                    if (self[iv::ship_col] < 1) self[iv::ship_col] = 5;
                    call(scr::survival_ships_update);
                    stickLock(hStick, -1);
                }
            }
            if (self[iv::check_direction] >= 1) {
                if (down) {
                    call(scr::audio_sfx_play, snd::sfx_hud_cursor);
                    self[iv::ship_row] += 1;
                    if (self[iv::ship_row] > 2) self[iv::ship_row] = 1;
                    call(scr::survival_ships_update);
                    stickLock(vStick, 1);
                } else if (up) {
                    call(scr::audio_sfx_play, snd::sfx_hud_cursor);
                    self[iv::ship_row] -= 1;
                    if (self[iv::ship_row] < 1) self[iv::ship_row] = 2;
                    call(scr::survival_ships_update);
                    stickLock(vStick, -1);
                }
            }
        }
    }

    // The start button: the run starts with the ship.
    if (self[iv::section] == 2) {
        if (action) {
            call(scr::audio_sfx_play, snd::sfx_hud_accept);
            global[gv::ship_id] = self[iv::ship_index];
            global[gv::ship_id_last] = global[gv::ship_id];
            call(scr::utils_transition_fade, rm::survival);
            self[iv::section] = 0;
        } else if (cancel) {
            call(scr::audio_sfx_play, snd::sfx_hud_cancel);
            self[iv::section] = 1;
            call(scr::survival_ships_update);
        }
    }
}

// The panel, the best time, the challenge text and the start button (lit while it
// has the focus).
QSL_EVENT(obj_survival_selection_controller, Draw) {
    call(fn::draw_self);
    call(fn::draw_set_colour, c_white);
    call(fn::draw_set_font, global[gv::bmf_results_score]);
    call(fn::draw_set_halign, fa_left);
    call(fn::draw_set_valign, fa_bottom);
    call(fn::draw_text, self[bv::x] + 90, self[bv::y] + 28, self[iv::best_time_text]);
    call(fn::draw_set_font, global[gv::bmf_radio_message]);
    call(fn::draw_set_halign, fa_left);
    call(fn::draw_set_valign, fa_top);
    call(fn::draw_text_ext, self[bv::x] + 10, self[bv::y] + 36, self[iv::text], 12, 348);
    call(fn::draw_sprite, self[iv::button_spr], self[iv::section] == 2 ? 1 : 0, self[bv::x] + 184, self[bv::y] + 196);
}
