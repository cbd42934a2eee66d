// Boss 6's big rock: it falls down the play column from a random point at its top. It
// takes five points of shots, flashing at each, and then breaks into two small rocks
// flying off down-left and down-right. The ship breaks it whole; below the view it is
// gone.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_minion_rock_big, Create) {
    self[bv::depth] = -2;
    self[bv::direction] = 270;
    self[bv::speed] = call(fn::random_range, 2, 3);
    self[bv::image_speed] = 0.17;
    self[iv::state] = 1;
    self[iv::limit_bottom] = self[bv::view_hview[0]] + 16;
    self[iv::limit_left] = self[bv::view_wview[0]] * 0.5 - 80;
    self[iv::limit_right] = self[bv::view_wview[0]] * 0.5 + 80;
    self[bv::x] = call(fn::random_range, self[iv::limit_left] + 8, self[iv::limit_right] - 8);
    self[bv::y] = -16;
    self[iv::life] = 5;
    call(scr::audio_sfx_play, snd::sfx_rock_big_pass);
}

// The end of the hit flash.
QSL_EVENT(obj_minion_rock_big, Alarm(0)) {
    if (self[iv::state] == 1) self[bv::sprite_index] = spr::minion_rock_big_idle;
}

// Below the view the rock vanishes silently.
QSL_EVENT(obj_minion_rock_big, Step) {
    if (self[bv::y] > self[iv::limit_bottom]) call(fn::instance_destroy);
}

// A ship's shot (other) takes its power off the life and is spent: the rock flashes,
// or at the end of its life breaks into two small rocks put at its own position.
QSL_EVENT(obj_minion_rock_big, Collision(obj_projectile_ship)) {
    if (self[iv::state] != 2) {
        self[iv::life] = self[iv::life] - other[iv::damage_power];
        if (self[iv::life] > 0) {
            self[bv::sprite_index] = spr::minion_rock_big_hit;
            self[bv::alarm[0]] = self[bv::room_speed] * 0.1;
        } else {
            self[bv::speed] = self[bv::speed] * 0.5;
            self[bv::sprite_index] = spr::minion_rock_big_destroy;
            self[bv::image_index] = 0;
            self[iv::state] = 2;
            call(scr::audio_sfx_play, snd::sfx_rock_big_explosion);
            const Value left = call(fn::instance_create, self[bv::x], self[bv::y], obj::minion_rock_small);
            set(left, bv::x, self[bv::x]);
            set(left, bv::y, self[bv::y]);
            set(left, bv::direction, 240);
            const Value right = call(fn::instance_create, self[bv::x], self[bv::y], obj::minion_rock_small);
            set(right, bv::x, self[bv::x]);
            set(right, bv::y, self[bv::y]);
            set(right, bv::direction, 300);
        }
        for (auto shot : with(other)) call(scr::ingame_projectile_ship_impact);
    }
}

// The ship (other) breaks a falling rock whole, and is hurt unless it breaks rocks
// unhurt (feature 9).
QSL_EVENT(obj_minion_rock_big, Collision(obj_player)) {
    if (self[iv::state] == 1) {
        self[bv::speed] = self[bv::speed] * 0.5;
        self[bv::sprite_index] = spr::minion_rock_big_destroy;
        self[bv::image_index] = 0;
        self[iv::state] = 2;
        call(scr::audio_sfx_play, snd::sfx_rock_big_explosion);
        if (other[iv::ship_feature] != 9) {
            for (auto ship : with(other)) call(scr::ingame_player_damage);
        }
    }
}

// The end of the break, maybe with a pilot's line, removes the rock.
QSL_EVENT(obj_minion_rock_big, AnimationEnd) {
    if (self[bv::sprite_index] == spr::minion_rock_big_destroy) {
        if (call(fn::irandom, 6) == 0) call(scr::ingame_radio_start, 4, 0.1, 0, noone);
        call(fn::instance_destroy);
    }
}
