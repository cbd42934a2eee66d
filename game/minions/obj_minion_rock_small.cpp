// Boss 6's small rock: it falls down the play column from a random point at its top.
// A shot, the ship or a side of the column breaks it; below the view it is gone.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_minion_rock_small, Create) {
    self[bv::depth] = -2;
    self[bv::direction] = 270;
    self[bv::speed] = call(fn::random_range, 3, 4);
    self[bv::image_speed] = 0.19;
    self[iv::state] = 1;
    self[iv::limit_bottom] = self[bv::view_hview[0]] + 16;
    self[iv::limit_left] = self[bv::view_wview[0]] * 0.5 - 80;
    self[iv::limit_right] = self[bv::view_wview[0]] * 0.5 + 80;
    self[bv::x] = call(fn::random_range, self[iv::limit_left] + 8, self[iv::limit_right] - 8);
    self[bv::y] = -16;
}

// Below the view the rock vanishes silently; a falling rock at a side of the column
// breaks.
QSL_EVENT(obj_minion_rock_small, Step) {
    if (self[bv::y] > self[iv::limit_bottom]) {
        call(fn::instance_destroy);
    } else if (self[iv::state] == 1 && (self[bv::x] <= self[iv::limit_left] || self[bv::x] >= self[iv::limit_right])) {
        self[bv::direction] = 270;
        self[bv::speed] = self[bv::speed] * 0.5;
        self[bv::sprite_index] = spr::minion_rock_small_destroy;
        self[bv::image_index] = 0;
        self[iv::state] = 2;
        call(scr::audio_sfx_play, snd::sfx_rock_small_explosion);
    }
}

// A ship's shot (other) breaks a falling rock and is spent; a breaking rock lets it
// pass.
QSL_EVENT(obj_minion_rock_small, Collision(obj_projectile_ship)) {
    if (self[iv::state] == 1) {
        self[bv::direction] = 270;
        self[bv::speed] = self[bv::speed] * 0.5;
        self[bv::sprite_index] = spr::minion_rock_small_destroy;
        self[bv::image_index] = 0;
        self[iv::state] = 2;
        call(scr::audio_sfx_play, snd::sfx_rock_small_explosion);
        for (auto shot : with(other)) call(scr::ingame_projectile_ship_impact);
    }
}

// The ship (other) breaks a falling rock, and is hurt unless it breaks rocks unhurt
// (feature 9).
QSL_EVENT(obj_minion_rock_small, Collision(obj_player)) {
    if (self[iv::state] == 1) {
        self[bv::direction] = 270;
        self[bv::speed] = self[bv::speed] * 0.5;
        self[bv::sprite_index] = spr::minion_rock_small_destroy;
        self[bv::image_index] = 0;
        self[iv::state] = 2;
        call(scr::audio_sfx_play, snd::sfx_rock_small_explosion);
        for (auto ship : with(other)) {
            if (self[iv::ship_feature] != 9) call(scr::ingame_player_damage);
        }
    }
}

// The end of the break, maybe with a pilot's line, removes the rock.
QSL_EVENT(obj_minion_rock_small, AnimationEnd) {
    if (self[bv::sprite_index] == spr::minion_rock_small_destroy) {
        if (call(fn::irandom, 6) == 0) call(scr::ingame_radio_start, 4, 0.1, 0, noone);
        call(fn::instance_destroy);
    }
}
