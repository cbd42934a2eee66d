// The question NEW GAME asks over an earlier game: "OLD DATA WILL BE DELETED, ARE YOU
// SURE?" with YES and NO, NO chosen at first. Left and right change the answer and
// wrap; only action answers. YES wipes the save data and starts over on the mission
// map; NO brings the title menu back.
#include "qsl.h"

using namespace qsl;

namespace {

// The pause between two moves of a held stick: a fifth of a second.
constexpr double kStickDelay = 0.2;

}  // namespace

QSL_EVENT(obj_title_controller_new_game, Create) {
    self[iv::option] = 2;
    self[iv::check_direction] = true;
}

// The end of a stick move's pause.
QSL_EVENT(obj_title_controller_new_game, Alarm(0)) { self[iv::check_direction] = true; }

QSL_EVENT(obj_title_controller_new_game, Step) {
    self[iv::action_pressed] = call(fn::keyboard_check_pressed, global[gv::key_action]) ||
                               call(fn::keyboard_check_pressed, vk_enter) ||
                               call(fn::gamepad_button_check_pressed, global[gv::pad_index], global[gv::gpad_action]);
    if (self[iv::action_pressed]) {
        if (self[iv::option] == 1) {
            // The title menu stays hidden until the fade has changed the room.
            call(scr::data_delete);
            call(scr::data_initialize);
            call(scr::data_misc_set_value, "first_play", 0);
            call(scr::data_stats_reset);
            call(scr::data_save);
            call(scr::audio_sfx_play, snd::sfx_hud_buy_iap);
            call(scr::utils_transition_fade, rm::mission);
        } else {
            call(scr::audio_sfx_play, snd::sfx_hud_cancel);
            set(obj::title_controller, iv::keycheck_enabled, 1);
        }
        call(fn::instance_destroy);
    }

    if (self[iv::check_direction]) {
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
                self[iv::check_direction] = false;
            }
        } else if (h < 0 || p < 0 || s < 0) {
            call(scr::audio_sfx_play, snd::sfx_hud_cursor);
            self[iv::option] -= 1;
            if (self[iv::option] < 1) self[iv::option] = 2;
            if (s < 0) {
                self[bv::alarm[0]] = self[bv::room_speed] * kStickDelay;
                self[iv::check_direction] = false;
            }
        }
    }
}

// The question above the centre of the view, the answers under it; the one not
// chosen at 0.3.
QSL_EVENT(obj_title_controller_new_game, Draw) {
    call(fn::draw_set_alpha, 1);
    call(fn::draw_set_colour, c_white);
    call(fn::draw_set_halign, fa_center);
    call(fn::draw_set_valign, fa_bottom);
    call(fn::draw_set_font, global[gv::bmf_radio_message]);
    call(fn::draw_text, self[bv::x], self[bv::y], "OLD DATA WILL BE DELETED, ARE YOU SURE?");
    call(fn::draw_set_valign, fa_top);
    call(fn::draw_set_font, global[gv::bmf_results_score]);
    if (self[iv::option] == 2) {
        call(fn::draw_set_alpha, 0.3);
    } else {
        call(fn::draw_set_alpha, 1);
    }
    call(fn::draw_text, self[bv::x] - 16, self[bv::y] + 10, "YES");
    if (self[iv::option] == 1) {
        call(fn::draw_set_alpha, 0.3);
    } else {
        call(fn::draw_set_alpha, 1);
    }
    call(fn::draw_text, self[bv::x] + 16, self[bv::y] + 10, "NO");
    call(fn::draw_set_alpha, 1);
}
