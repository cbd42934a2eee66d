// The title menu: NEW GAME, CONTINUE, BOSS RUSH, STATS, OPTIONS and EXIT in a dark box
// in the middle of the view. CONTINUE is offered once a game has been started and
// saved, BOSS RUSH once stage 6 is cleared; the cursor skips what is not offered.
// NEW GAME over an earlier game asks first (obj_title_controller_new_game).
//
// `keycheck_enabled` 0 hides the menu and stops its input: while the question is
// open, and after a choice that leaves the room.
#include "qsl.h"

using namespace qsl;

namespace {

// The pause between two moves of a held stick: a fifth of a second.
constexpr double kStickDelay = 0.2;

constexpr const char* kEntries[] = {"NEW GAME", "CONTINUE", "BOSS RUSH", "STATS", "OPTIONS", "EXIT"};

}  // namespace

QSL_EVENT(obj_title_controller, Create) {
    call(fn::draw_texture_flush);
    global[gv::pause_active] = true;
    self[bv::background_hspeed[0]] = -0.1;
    self[bv::background_hspeed[1]] = -0.2;
    self[iv::posX] = self[bv::view_wview[0]] * 0.5;
    self[iv::posY] = self[bv::view_hview[0]] * 0.5;
    self[iv::separationY] = 12;
    self[iv::option] = 1;
    self[iv::alpha_disabled] = 0.3;
    self[iv::first_play] = call(scr::data_misc_get_value, "first_play");
    // "qra.sci" is only looked for when "qra.dat" is missing.
    self[iv::continue_enabled] =
        (call(fn::file_exists, "qra.dat") || call(fn::file_exists, "qra.sci")) && !self[iv::first_play];
    if (self[iv::continue_enabled]) self[iv::option] = 2;
    self[iv::keycheck_enabled] = true;
    self[iv::check_direction] = true;
    self[iv::boss_survival] = call(scr::data_stage_get_value, 6, "cleared");
    // Looped; a title music already playing goes on where it is.
    call(scr::audio_bgm_play, snd::bgm_title, 0, 1);
}

// The end of a stick move's pause.
QSL_EVENT(obj_title_controller, Alarm(0)) { self[iv::check_direction] = true; }

QSL_EVENT(obj_title_controller, Step) {
    if (!self[iv::keycheck_enabled]) return;

    self[iv::action_pressed] = call(fn::keyboard_check_pressed, global[gv::key_action]) ||
                               call(fn::keyboard_check_pressed, vk_enter) ||
                               call(fn::gamepad_button_check_pressed, global[gv::pad_index], global[gv::gpad_action]);
    if (self[iv::action_pressed]) {
        if (self[iv::option] == 1) {
            call(scr::audio_sfx_play, snd::sfx_hud_accept);
            if (self[iv::continue_enabled]) {
                call(fn::instance_create, self[bv::view_wview[0]] * 0.5, self[bv::view_hview[0]] * 0.5,
                     obj::title_controller_new_game);
                self[iv::keycheck_enabled] = false;
            } else {
                self[iv::keycheck_enabled] = false;
                call(scr::data_misc_set_value, "first_play", 0);
                call(scr::data_save);
                call(scr::utils_transition_fade, rm::mission);
                call(fn::instance_destroy);
            }
        } else if (self[iv::option] == 2) {
            if (self[iv::continue_enabled]) {
                self[iv::keycheck_enabled] = false;
                call(scr::audio_sfx_play, snd::sfx_hud_accept);
                call(scr::utils_transition_fade, rm::mission);
                call(fn::instance_destroy);
            } else {
                call(scr::audio_sfx_play, snd::sfx_hud_error);
            }
        } else if (self[iv::option] == 3) {
            self[iv::keycheck_enabled] = false;
            call(scr::audio_sfx_play, snd::sfx_hud_accept);
            call(scr::utils_transition_fade, rm::survival_selection);
            call(fn::instance_destroy);
        } else if (self[iv::option] == 4) {
            self[iv::keycheck_enabled] = false;
            call(scr::audio_sfx_play, snd::sfx_hud_accept);
            call(scr::utils_transition_fade, rm::stats);
            call(fn::instance_destroy);
        } else if (self[iv::option] == 5) {
            // The overlay sounds its own opening and freezes the title until it closes.
            call(scr::options_open);
        } else if (self[iv::option] == 6) {
            call(fn::game_end);
        }
    }

    // Up and down skip the entries not offered, both ways, and wrap; keys and d-pad
    // move once per press, a stick move pauses every move for a fifth of a second.
    if (self[iv::check_direction]) {
        const Value v = call(fn::keyboard_check_pressed, global[gv::key_down]) -
                        call(fn::keyboard_check_pressed, global[gv::key_up]);
        const Value p = call(fn::gamepad_button_check_pressed, global[gv::pad_index], gp_padd) -
                        call(fn::gamepad_button_check_pressed, global[gv::pad_index], gp_padu);
        const Value s = call(fn::sign, call(fn::gamepad_axis_value, global[gv::pad_index], gp_axislv));
        if (v > 0 || p > 0 || s > 0) {
            call(scr::audio_sfx_play, snd::sfx_hud_cursor);
            self[iv::option] += 1;
            if (self[iv::option] == 2 && !self[iv::continue_enabled]) self[iv::option] = 3;
            if (self[iv::option] == 3 && !self[iv::boss_survival]) self[iv::option] = 4;
            if (self[iv::option] > 6) self[iv::option] = 1;
            if (s > 0) {
                self[bv::alarm[0]] = self[bv::room_speed] * kStickDelay;
                self[iv::check_direction] = false;
            }
        } else if (v < 0 || p < 0 || s < 0) {
            call(scr::audio_sfx_play, snd::sfx_hud_cursor);
            self[iv::option] -= 1;
            if (self[iv::option] == 3 && !self[iv::boss_survival]) self[iv::option] = 2;
            if (self[iv::option] == 2 && !self[iv::continue_enabled]) self[iv::option] = 1;
            if (self[iv::option] < 1) self[iv::option] = 6;
            if (s < 0) {
                self[bv::alarm[0]] = self[bv::room_speed] * kStickDelay;
                self[iv::check_direction] = false;
            }
        }
    }
}

// Each entry is drawn in black and then in white over it: the dimmed entries come
// out dark grey over the box instead of letting the stars through.
QSL_EVENT(obj_title_controller, Draw) {
    if (!self[iv::keycheck_enabled]) return;

    call(fn::draw_set_colour, c_black);
    call(fn::draw_set_alpha, 0.8);
    call(fn::draw_roundrect_colour_ext, self[iv::posX] - 44, self[iv::posY] - 12, self[iv::posX] + 43,
         self[iv::posY] - 12 + Value(6) * self[iv::separationY] + 8, 16, 16, c_black, c_black, false);
    call(fn::draw_set_valign, fa_middle);
    call(fn::draw_set_halign, fa_center);
    call(fn::draw_set_font, global[gv::bmf_radio_message]);

    Value y = self[iv::posY];
    for (int32_t k = 1; k <= 6; ++k) {
        const char* text = kEntries[k - 1];
        call(fn::draw_set_alpha, 1);
        call(fn::draw_set_colour, c_black);
        call(fn::draw_text, self[iv::posX], y, text);
        call(fn::draw_set_colour, c_white);
        if (self[iv::option] == k) {
            call(fn::draw_set_alpha, 1);
        } else {
            call(fn::draw_set_alpha, self[iv::alpha_disabled]);
        }
        if (k == 2 && !self[iv::continue_enabled]) call(fn::draw_set_alpha, self[iv::alpha_disabled]);
        if (k == 3 && !self[iv::boss_survival]) call(fn::draw_set_alpha, self[iv::alpha_disabled]);
        call(fn::draw_text, self[iv::posX], y, text);
        y += self[iv::separationY];
        call(fn::draw_set_alpha, 1);
    }
    call(fn::draw_set_alpha, 1);
}
