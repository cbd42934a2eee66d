// The story stage's results panel over the darkened view: the won or lost badge, the
// run's gems and the player's total appear one after the other, then the gems are
// counted into the total one by one. At the end of the count the outcome goes into
// the save (cleared, the next unlocks, the boss time on a win; the emeralds, the
// items and the upgrade points always; the capped gem total) and is saved, and the
// two buttons are offered: retry the stage, or continue (the ending after the last
// stage won, else the mission map).
#include "qsl.h"
#include "results_buttons.h"

using namespace qsl;

namespace {

// The most gems the player's total keeps.
constexpr int32_t kGemLimit = 9999;

}  // namespace

QSL_EVENT(obj_controller_results, Create) {
    self[bv::depth] = -21;
    self[bv::x] = self[bv::view_wview[0]] * 0.5 - self[bv::sprite_width] * 0.5;
    self[bv::y] = 24;
    self[iv::state] = 0;
    call(scr::audio_sfx_play, snd::sfx_results_appear);
    self[iv::delay] = 0.3;
    self[bv::alarm[0]] = self[bv::room_speed] * self[iv::delay];
    self[iv::is_win] = get(obj::controller_game, iv::game_state) == 2;
    self[iv::gems] = get(obj::controller_game, iv::num_gems);
    self[iv::total_gems] = global[gv::total_gems];
    self[iv::font] = global[gv::bmf_results_score];
    self[iv::option] = 1;
    if (self[iv::is_win] > 0.5) self[iv::option] = 2;
    self[iv::check_buttons] = 0;
}

QSL_EVENT(obj_controller_results, Alarm(0)) {
    if (self[iv::state] == 0 || self[iv::state] == 1) {
        // The badge, then the run's gems.
        call(scr::audio_sfx_play, snd::sfx_results_appear);
        self[iv::state] += 1;
        self[bv::alarm[0]] = self[bv::room_speed] * self[iv::delay];
    } else if (self[iv::state] == 2) {
        // The total; the count starts half a second later.
        call(scr::audio_sfx_play, snd::sfx_results_appear);
        self[iv::state] = 3;
        self[bv::alarm[0]] = self[bv::room_speed] * 0.5;
    } else if (self[iv::state] == 3) {
        if (self[iv::gems] > 0) {
            call(scr::audio_sfx_play, snd::sfx_results_count);
            self[iv::gems] -= 1;
            self[iv::total_gems] += 1;
        }
        if (self[iv::gems] > 0) {
            self[bv::alarm[0]] = self[bv::room_speed] * 0.03;
            return;
        }
        // The count is done: the outcome goes into the save.
        if (self[iv::is_win] > 0.5) {
            call(scr::data_stage_update_boss_time, global[gv::stage_id]);
            call(scr::data_stage_set_value, global[gv::stage_id], "cleared", 1);
            call(scr::data_stage_unlock_next);
        }
        Value emeralds = get(obj::ui_ingame_l, iv::a_emeralds);
        call(scr::data_stage_set_value, global[gv::stage_id], "emerald_1", emeralds[0]);
        call(scr::data_stage_set_value, global[gv::stage_id], "emerald_2", emeralds[1]);
        call(scr::data_stage_set_value, global[gv::stage_id], "emerald_3", emeralds[2]);
        Value items = get(obj::ui_ingame_l, iv::a_upgrades);
        call(scr::data_stage_set_value, global[gv::stage_id], "upgrade_defense", items[0]);
        call(scr::data_stage_set_value, global[gv::stage_id], "upgrade_attack", items[1]);
        call(scr::data_stage_set_value, global[gv::stage_id], "upgrade_speed", items[2]);
        // An upgrade item picked up in this run gives a point of its kind.
        Value picked = get(obj::controller_game, iv::a_upgrades);
        if (picked[0] > 0.5) global[gv::upgrades_defense] += 1;
        if (picked[1] > 0.5) global[gv::upgrades_attack] += 1;
        if (picked[2] > 0.5) global[gv::upgrades_speed] += 1;
        global[gv::total_gems] = call(fn::min, self[iv::total_gems], kGemLimit);
        call(scr::data_stats_save_global_vars);
        call(scr::data_stats_check_100);
        call(scr::data_misc_update);
        call(scr::data_save);
        self[bv::alarm[0]] = self[bv::room_speed] * self[iv::delay];
        self[iv::state] = 4;
    } else if (self[iv::state] == 4) {
        self[iv::state] = 5;
        self[iv::check_buttons] = 1;
    }
}

// The end of a stick move's pause.
QSL_EVENT(obj_controller_results, Alarm(1)) { self[iv::check_buttons] = 1; }

QSL_EVENT(obj_controller_results, Step) {
    // Action during the count adds the rest at once; the next alarm ends the count.
    if (self[iv::state] == 3 && self[iv::gems] > 0) {
        if (call(fn::gamepad_button_check_pressed, global[gv::pad_index], global[gv::gpad_action]) ||
            call(fn::keyboard_check_pressed, global[gv::key_action])) {
            self[iv::total_gems] += self[iv::gems];
            self[iv::gems] = 0;
        }
    }
    if (self[iv::check_buttons] > 0.5) {
        results_buttons::Move(*this);
        if (call(fn::gamepad_button_check_pressed, global[gv::pad_index], global[gv::gpad_action]) ||
            call(fn::keyboard_check_pressed, global[gv::key_action])) {
            call(scr::audio_sfx_play, snd::sfx_hud_accept);
            if (self[iv::option] == 1) {
                call(scr::utils_transition_fade, rm::game);
            } else if (self[iv::is_win] > 0.5 && global[gv::stage_id] == 6) {
                call(scr::utils_transition_fade, rm::ending);
            } else {
                call(scr::utils_transition_fade, rm::mission);
            }
            self[iv::check_buttons] = 0;
        }
    }
}

// The dimmed view and the panel, then what the states reached show: the badge, the
// run's gems, the total, and only the highlighted one of the panel's two buttons.
QSL_EVENT(obj_controller_results, Draw) {
    call(fn::draw_set_colour, c_black);
    call(fn::draw_set_alpha, 0.7);
    call(fn::draw_rectangle, self[bv::view_xview[0]], self[bv::view_yview[0]],
         self[bv::view_xview[0]] + self[bv::view_wview[0]], self[bv::view_yview[0]] + self[bv::view_hview[0]], false);
    call(fn::draw_set_colour, c_white);
    call(fn::draw_set_alpha, 1);
    call(fn::draw_self);
    call(fn::draw_set_font, self[iv::font]);
    call(fn::draw_set_valign, fa_middle);
    call(fn::draw_set_halign, fa_center);
    if (self[iv::state] >= 1) {
        if (self[iv::is_win] > 0.5) {
            call(fn::draw_sprite, spr::ui_ingame_results_state_win, 0, self[bv::x] + 56, self[bv::y] + 22);
        } else {
            call(fn::draw_sprite, spr::ui_ingame_results_state_lose, 0, self[bv::x] + 56, self[bv::y] + 22);
        }
    }
    if (self[iv::state] >= 2) {
        call(fn::draw_text, self[bv::x] + 63, self[bv::y] + 46, call(fn::string, self[iv::gems]));
    }
    if (self[iv::state] >= 3) {
        call(fn::draw_text, self[bv::x] + 56, self[bv::y] + 88, call(fn::string, self[iv::total_gems]));
    }
    if (self[iv::state] >= 5) {
        if (self[iv::option] == 1) {
            call(fn::draw_sprite, spr::ui_ingame_results_button_retry, 0, self[bv::x] + 21, self[bv::y] + 108);
        } else {
            call(fn::draw_sprite, spr::ui_ingame_results_button_exit, 0, self[bv::x] + 67, self[bv::y] + 108);
        }
    }
}
