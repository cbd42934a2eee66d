// The question before an upgrade point is spent: "DO YOU WANT TO BOOST THIS SHIP'S
// <STAT>?" with YES and NO (NO first). Only the action key or the pad's action
// button answers; the controller waits on level 5 while it is open.
#include "qsl.h"

using namespace qsl;

namespace {

// The pause between two moves of a held stick: a fifth of a second.
constexpr double kStickDelay = 0.2;

}  // namespace

QSL_EVENT(obj_mission_upgrade_confirmation, Create) {
    call(scr::audio_sfx_play, snd::sfx_hud_accept);
    self[bv::x] = self[bv::view_wview[0]] / 2;
    self[bv::y] = self[bv::view_hview[0]] / 2;
    for (auto _ : with(obj::mission_controller)) self[iv::section] = 5;
    self[iv::upgrade_option] = get(obj::mission_controller, iv::upgrade_option);
    self[iv::ship_id] = get(obj::mission_controller, iv::ship_index);
    if (self[iv::upgrade_option] == 3) {
        self[iv::upgrade_word] = "MOBILITY";
        self[iv::upgrade_key] = "mobility_inc";
    } else if (self[iv::upgrade_option] == 2) {
        self[iv::upgrade_word] = "ATTACK";
        self[iv::upgrade_key] = "attack_inc";
    } else if (self[iv::upgrade_option] == 1) {
        self[iv::upgrade_word] = "DEFENSE";
        self[iv::upgrade_key] = "defense_inc";
    }
    self[iv::upgrade_text] = Value("DO YOU WANT TO BOOST THIS SHIP'S ") + self[iv::upgrade_word] + "?";
    self[iv::option] = 2;
    self[iv::check_direction] = 1;
}

// The end of a stick move's pause.
QSL_EVENT(obj_mission_upgrade_confirmation, Alarm(0)) { self[iv::check_direction] = 1; }

QSL_EVENT(obj_mission_upgrade_confirmation, Step) {
    // YES spends one point of the row's kind on the ship and saves; either answer
    // closes the question.
    if (call(fn::keyboard_check_pressed, global[gv::key_action]) ||
        call(fn::gamepad_button_check_pressed, global[gv::pad_index], global[gv::gpad_action])) {
        if (self[iv::option] == 1) {
            Value v = call(scr::data_ship_get_value, self[iv::ship_id], self[iv::upgrade_key]) + 1;
            call(scr::data_ship_set_value, self[iv::ship_id], self[iv::upgrade_key], v);
            if (self[iv::upgrade_option] == 1) {
                global[gv::upgrades_defense] -= 1;
                set(obj::mission_controller, iv::ship_defense_inc, v);
            } else if (self[iv::upgrade_option] == 2) {
                global[gv::upgrades_attack] -= 1;
                set(obj::mission_controller, iv::ship_attack_inc, v);
            } else if (self[iv::upgrade_option] == 3) {
                global[gv::upgrades_speed] -= 1;
                set(obj::mission_controller, iv::ship_mobility_inc, v);
            }
            call(scr::data_misc_update);
            call(scr::data_save);
            call(scr::audio_sfx_play, snd::sfx_hud_buy_iap);
        } else if (self[iv::option] == 2) {
            call(scr::audio_sfx_play, snd::sfx_hud_cancel);
        }
        set(obj::mission_controller, iv::section, 4);
        call(fn::instance_destroy);
    }

    // Left and right move between YES and NO.
    if (self[iv::check_direction] > 0.5) {
        const Value h = call(fn::keyboard_check_pressed, global[gv::key_right]) -
                        call(fn::keyboard_check_pressed, global[gv::key_left]);
        const Value p = call(fn::gamepad_button_check_pressed, global[gv::pad_index], gp_padr) -
                        call(fn::gamepad_button_check_pressed, global[gv::pad_index], gp_padl);
        const Value s = call(fn::sign, call(fn::gamepad_axis_value, global[gv::pad_index], gp_axislh));
        if (h > 0 || p > 0 || s > 0) {
            call(scr::audio_sfx_play, snd::sfx_hud_cursor);
            self[iv::option] += 1;
            if (self[iv::option] > 2) self[iv::option] = 1;
            if (s > 0) {
                self[bv::alarm[0]] = self[bv::room_speed] * kStickDelay;
                self[iv::check_direction] = 0;
            }
        } else if (h < 0 || p < 0 || s < 0) {
            call(scr::audio_sfx_play, snd::sfx_hud_cursor);
            self[iv::option] -= 1;
            if (self[iv::option] < 1) self[iv::option] = 2;
            if (s < 0) {
                self[bv::alarm[0]] = self[bv::room_speed] * kStickDelay;
                self[iv::check_direction] = 0;
            }
        }
    }
}

// A dark band across the middle of the view, the question and the two answers, the
// one not under the cursor dimmed.
QSL_EVENT(obj_mission_upgrade_confirmation, Draw) {
    call(fn::draw_set_colour, c_black);
    call(fn::draw_set_alpha, 0.9);
    call(fn::draw_rectangle, 0, 96, self[bv::view_wview[0]], 144, false);
    call(fn::draw_set_alpha, 1);
    call(fn::draw_set_colour, c_white);
    call(fn::draw_set_halign, fa_center);
    call(fn::draw_set_valign, fa_bottom);
    call(fn::draw_set_font, global[gv::bmf_radio_message]);
    call(fn::draw_text, self[bv::x], self[bv::y] - 4, self[iv::upgrade_text]);
    call(fn::draw_set_valign, fa_top);
    call(fn::draw_set_font, global[gv::bmf_results_score]);
    call(fn::draw_set_alpha, self[iv::option] == 2 ? 0.3 : 1);
    call(fn::draw_text, self[bv::x] - 16, self[bv::y] + 4, "YES");
    call(fn::draw_set_alpha, self[iv::option] == 1 ? 0.3 : 1);
    call(fn::draw_text, self[bv::x] + 16, self[bv::y] + 4, "NO");
    call(fn::draw_set_alpha, 1);
}
