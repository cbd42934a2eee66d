// The banner in the middle of the view ("MISSION START", "MISSION FAILED", ...): a
// second of nothing, then its voice clip and a fade in, a second and a half held,
// and a rise while it fades out; then its end script runs and it is gone. The two
// end-of-mission clips start the stage-clear or game-over music as it rises.
#include "qsl.h"

using namespace qsl;

// The caller sets the text, the clip and the end script right after; the delay is
// read here only.
QSL_EVENT(obj_controller_text_game_state, Create) {
    self[bv::depth] = -20;
    self[iv::label_state] = 0;
    self[iv::label_alpha] = 0;
    self[iv::label_alpha_step] = 0.03;
    self[iv::label_font] = global[gv::bmf_game_state];
    self[iv::label_text] = noone;
    self[iv::label_sound] = noone;
    self[iv::label_script] = noone;
    self[iv::label_delay] = 1;
    self[bv::x] = self[bv::view_wview[0]] * 0.5;
    self[bv::y] = self[bv::view_hview[0]] * 0.5 - 32;
    self[bv::alarm[0]] = self[bv::room_speed] * self[iv::label_delay];
}

QSL_EVENT(obj_controller_text_game_state, Alarm(0)) {
    if (self[iv::label_state] == 0) {
        if (self[iv::label_sound] != noone) call(scr::audio_vfx_play, self[iv::label_sound]);
        self[iv::label_state] = 1;
    } else if (self[iv::label_state] == 2) {
        if (self[iv::label_sound] == snd::vfx_gs_mission_accomplished) {
            call(scr::audio_bgm_play, snd::bgm_stage_clear, 1, 0);
        } else if (self[iv::label_sound] == snd::vfx_gs_mission_failed) {
            call(scr::audio_bgm_play, snd::bgm_game_over, 1, 0);
        }
        self[iv::label_state] = 3;
        self[bv::vspeed] = -7;
    }
}

QSL_EVENT(obj_controller_text_game_state, Step) {
    if (self[iv::label_state] == 1) {
        self[iv::label_alpha] = call(fn::min, self[iv::label_alpha] + self[iv::label_alpha_step], 1);
        if (self[iv::label_alpha] == 1) {
            self[iv::label_state] = 2;
            self[bv::alarm[0]] = self[bv::room_speed] * 1.5;
        }
    } else if (self[iv::label_state] == 3) {
        self[iv::label_alpha] = call(fn::max, self[iv::label_alpha] - self[iv::label_alpha_step], 0);
        if (self[iv::label_alpha] == 0) {
            self[iv::label_state] = 0;
            if (self[iv::label_script] != noone) execute(self[iv::label_script]);
            call(fn::instance_destroy);
        }
    }
}

// '#' in the text is a line break of the text drawing.
QSL_EVENT(obj_controller_text_game_state, Draw) {
    call(fn::draw_set_colour, c_white);
    call(fn::draw_set_valign, fa_middle);
    call(fn::draw_set_halign, fa_center);
    call(fn::draw_set_font, self[iv::label_font]);
    call(fn::draw_set_alpha, self[iv::label_alpha]);
    call(fn::draw_text, self[bv::x], self[bv::y], self[iv::label_text]);
    call(fn::draw_set_alpha, 1);
}
