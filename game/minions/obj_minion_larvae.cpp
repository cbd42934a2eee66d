// Boss 2's minion, the larva: it appears at a random point in the upper part of the
// play column, then dives straight down, 0.02 pixels per step faster every step. One
// shot makes it explode.
#include "minion_common.h"
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_minion_larvae, Create) {
    self[bv::depth] = -2;
    self[bv::image_speed] = 0.18;
    self[iv::state] = 3;
    self[iv::rect_x1] = self[bv::view_wview[0]] * 0.5 - 80 + 16;
    self[iv::rect_y1] = 16;
    self[iv::rect_x2] = self[bv::view_wview[0]] * 0.5 + 80 - 16;
    self[iv::rect_y2] = self[bv::view_hview[0]] * 0.5 - 48;
    self[bv::x] = call(fn::random_range, self[iv::rect_x1], self[iv::rect_x2]);
    self[bv::y] = call(fn::random_range, self[iv::rect_y1], self[iv::rect_y2]);
    self[bv::direction] = 270;
    self[bv::speed] = 0;
    call(scr::audio_sfx_play, snd::sfx_minion_appear);
    self[iv::can_damage_player] = 0;
}

// The dive: faster every step while idle, with no limit.
QSL_EVENT(obj_minion_larvae, Step) {
    if (self[bv::sprite_index] == spr::minion_larvae_idle) self[bv::speed] += 0.02;
}

// A ship's shot (other) makes an active larva explode; otherwise it passes.
QSL_EVENT(obj_minion_larvae, Collision(obj_projectile_ship)) {
    if (self[iv::state] == 1) {
        minion::Explode(*this, spr::minion_larvae_hit);
    }
}

QSL_EVENT(obj_minion_larvae, Collision(obj_player)) {
    if (self[iv::can_damage_player]) {
        for (auto ship : with(other)) call(scr::ingame_player_damage);
    }
}

// The end of the appearance starts the dive; the end of the explosion counts the kill,
// maybe with a pilot's line, and removes the larva.
QSL_EVENT(obj_minion_larvae, AnimationEnd) {
    if (self[bv::sprite_index] == spr::minion_larvae_appear) {
        self[bv::sprite_index] = spr::minion_larvae_idle;
        self[bv::image_index] = 0;
        self[iv::state] = 1;
        self[iv::can_damage_player] = 1;
    } else if (self[bv::sprite_index] == spr::minion_larvae_hit) {
        minion::Removed(*this);
    }
}
