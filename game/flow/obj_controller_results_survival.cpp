// The survival run's results panel over the darkened view: the won or lost badge,
// then the run's time ("FAIL" for a lost run), then the buttons: retry the run, or
// back to the selection screen. A won run's time becomes the best time when there is
// none yet or it is faster; the statistics are saved after every run.
#include "qsl.h"
#include "results_buttons.h"

using namespace qsl;

QSL_EVENT(obj_controller_results_survival, Create) {
    self[bv::depth] = -21;
    self[bv::x] = self[bv::view_wview[0]] * 0.5 - self[bv::sprite_width] * 0.5;
    self[bv::y] = 24;
    self[iv::state] = 0;
    call(scr::audio_sfx_play, snd::sfx_results_appear);
    self[iv::delay] = 0.3;
    self[bv::alarm[0]] = self[bv::room_speed] * self[iv::delay];
    self[iv::is_win] = get(obj::controller_game_survival, iv::game_state) == 2;
    self[iv::font] = global[gv::bmf_results_score];
    self[iv::option] = 1;
    if (self[iv::is_win] > 0.5) self[iv::option] = 2;
    self[iv::check_buttons] = 0;
    self[iv::time_string] = "FAIL";
    if (self[iv::is_win] > 0.5) self[iv::time_string] = get(obj::ui_ingame_boss_timer, iv::seconds_string);
}

QSL_EVENT(obj_controller_results_survival, Alarm(0)) {
    if (self[iv::state] == 0 || self[iv::state] == 1) {
        // The badge, then the time.
        call(scr::audio_sfx_play, snd::sfx_results_appear);
        self[iv::state] += 1;
        self[bv::alarm[0]] = self[bv::room_speed] * self[iv::delay];
    } else if (self[iv::state] == 2) {
        // A won run's time is the new best when there is none yet or it is faster (an
        // equal time is not).
        if (self[iv::is_win] > 0.5) {
            const Value best = call(scr::data_stats_get_value, "survival_best_time");
            const Value time = get(obj::ui_ingame_boss_timer, iv::seconds);
            if (best <= 0 || time < best) {
                call(scr::data_stats_set_value, "survival_best_time", time);
                call(scr::steam_lb_set_value, "lb_best_time_boss_rush", time);
            }
            call(scr::data_stats_check_100);
        }
        call(scr::data_stats_save_global_vars);
        call(scr::data_misc_update);
        call(scr::data_save);
        self[bv::alarm[0]] = self[bv::room_speed] * self[iv::delay];
        self[iv::state] = 3;
    } else if (self[iv::state] == 3) {
        self[iv::state] = 4;
        self[iv::check_buttons] = 1;
    }
}

// The end of a stick move's pause.
QSL_EVENT(obj_controller_results_survival, Alarm(1)) { self[iv::check_buttons] = 1; }

QSL_EVENT(obj_controller_results_survival, Step) {
    if (self[iv::check_buttons] > 0.5) {
        results_buttons::Move(*this);
        if (call(fn::gamepad_button_check_pressed, global[gv::pad_index], global[gv::gpad_action]) ||
            call(fn::keyboard_check_pressed, global[gv::key_action])) {
            call(scr::audio_sfx_play, snd::sfx_hud_accept);
            if (self[iv::option] == 1) {
                call(scr::utils_transition_fade, rm::survival);
            } else {
                call(scr::survival_goto_menu);
            }
            self[iv::check_buttons] = 0;
        }
    }
}

// The dimmed view and the panel, then what the states reached show: the badge, the
// time, and only the highlighted one of the panel's two buttons.
QSL_EVENT(obj_controller_results_survival, Draw) {
    call(fn::draw_set_colour, c_black);
    call(fn::draw_set_alpha, 0.7);
    call(fn::draw_rectangle, self[bv::view_xview[0]], self[bv::view_yview[0]],
         self[bv::view_xview[0]] + self[bv::view_wview[0]], self[bv::view_yview[0]] + self[bv::view_hview[0]], false);
    call(fn::draw_set_colour, c_white);
    call(fn::draw_set_alpha, 1);
    call(fn::draw_self);
    if (self[iv::state] >= 1) {
        if (self[iv::is_win] > 0.5) {
            call(fn::draw_sprite, spr::ui_ingame_results_state_win, 0, self[bv::x] + 56, self[bv::y] + 22);
        } else {
            call(fn::draw_sprite, spr::ui_ingame_results_state_lose, 0, self[bv::x] + 56, self[bv::y] + 22);
        }
    }
    if (self[iv::state] >= 2) {
        call(fn::draw_set_font, self[iv::font]);
        call(fn::draw_set_valign, fa_middle);
        call(fn::draw_set_halign, fa_center);
        call(fn::draw_text, self[bv::x] + 56, self[bv::y] + 52, self[iv::time_string]);
    }
    if (self[iv::state] >= 3) {
        if (self[iv::option] == 1) {
            call(fn::draw_sprite, spr::ui_ingame_results_button_retry, 0, self[bv::x] + 21, self[bv::y] + 76);
        } else {
            call(fn::draw_sprite, spr::ui_ingame_results_button_exit, 0, self[bv::x] + 67, self[bv::y] + 76);
        }
    }
}
