// Boss 5's minion, the crab: it appears in a rectangle in the upper half of the play
// column and wanders there at 0.4; every 2 to 3 seconds it fires one bullet straight
// down, which the ship can shoot down. One shot makes it explode.
#include "minion_common.h"
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_minion_crab, Create) {
    self[bv::depth] = -2;
    self[bv::image_speed] = 0.18;
    self[iv::state] = 3;
    self[iv::rect_x1] = self[bv::view_wview[0]] * 0.5 - 80 + 16;
    self[iv::rect_y1] = 64;
    self[iv::rect_x2] = self[bv::view_wview[0]] * 0.5 + 80 - 16;
    self[iv::rect_y2] = self[bv::view_hview[0]] * 0.5;
    self[iv::was_outside_rect] = 0;
    self[bv::x] = call(fn::random_range, self[iv::rect_x1], self[iv::rect_x2]);
    self[bv::y] = call(fn::random_range, self[iv::rect_y1], self[iv::rect_y2]);
    self[iv::x_new] = self[bv::x];
    self[iv::y_new] = self[bv::y];
    self[iv::dir_inc_min] = 0.5;
    self[iv::dir_inc_max] = 2;
    self[iv::dir_inc] = self[iv::dir_inc_min];
    self[bv::direction] = 270;
    self[bv::speed] = 0;
    self[iv::shoot_allowed] = 1;
    self[iv::attack_count] = 0;
    call(scr::audio_sfx_play, snd::sfx_minion_appear);
    self[iv::can_damage_player] = 0;
}

// The shot: the shooting animation and one bullet straight down.
QSL_EVENT(obj_minion_crab, Alarm(0)) {
    if (self[iv::state] == 1) {
        self[bv::sprite_index] = spr::minion_crab_shoot;
        self[bv::image_index] = 0;
        call(scr::audio_sfx_play, snd::sfx_minion_shoot);
        call(scr::ingame_bullet_create, self[bv::x], self[bv::y], obj::bullet_minion_crab, 270, 2, 1);
    }
}

// Steering in every state: toward the target, slowly inside the rectangle; leaving it
// draws a new target and turns fast until the crab is back inside. Then the next shot
// is scheduled while active with the ship on screen.
QSL_EVENT(obj_minion_crab, Step) {
    if (self[bv::speed] != 0) {
        minion::Steer(*this, false);
    }
    if (self[iv::shoot_allowed] && self[iv::state] == 1 && get(obj::player, bv::visible)) {
        self[iv::shoot_allowed] = 0;
        self[bv::alarm[0]] = call(fn::random_range, 2, 3) * self[bv::room_speed];
    }
}

// A ship's shot (other) makes an active crab explode; otherwise it passes.
QSL_EVENT(obj_minion_crab, Collision(obj_projectile_ship)) {
    if (self[iv::state] == 1) {
        minion::Explode(*this, spr::minion_crab_hit);
    }
}

QSL_EVENT(obj_minion_crab, Collision(obj_player)) {
    if (self[iv::can_damage_player]) {
        for (auto ship : with(other)) call(scr::ingame_player_damage);
    }
}

// The end of the appearance starts the wandering, the end of the shooting animation
// allows the next shot; the end of the explosion counts the kill, maybe with a pilot's
// line, and removes the crab.
QSL_EVENT(obj_minion_crab, AnimationEnd) {
    if (self[bv::sprite_index] == spr::minion_crab_appear) {
        minion::Wander(*this, spr::minion_crab_idle, 0.4);
    } else if (self[bv::sprite_index] == spr::minion_crab_hit) {
        minion::Removed(*this);
    } else if (self[bv::sprite_index] == spr::minion_crab_shoot) {
        self[bv::sprite_index] = spr::minion_crab_idle;
        self[bv::image_index] = 0;
        self[iv::state] = 1;
        self[iv::shoot_allowed] = 1;
    }
}
