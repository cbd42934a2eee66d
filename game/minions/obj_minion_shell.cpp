// Boss 1's minion, the shell: it appears in a rectangle in the upper half of the play
// column and wanders there at 0.5, steering toward random points. One shot makes it
// explode. Boss 1's bullet freezes an active shell into a crystal that drifts down for
// good, spends every shot and still hurts the ship.
#include "minion_common.h"
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_minion_shell, Create) {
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
    call(scr::audio_sfx_play, snd::sfx_minion_appear);
    self[iv::can_damage_player] = 0;
}

// Steering, while active: toward the target, slowly inside the rectangle; leaving it
// draws a new target and turns fast until the shell is back inside.
QSL_EVENT(obj_minion_shell, Step) {
    if (self[iv::state] == 1 && self[bv::speed] != 0) {
        minion::Steer(*this, false);
    }
}

// Boss 1's bullet (other) freezes an active shell; the bullet flies on.
QSL_EVENT(obj_minion_shell, Collision(obj_bullet_boss_1_3)) {
    if (self[iv::state] == 1) {
        self[iv::state] = 4;
        self[bv::sprite_index] = spr::minion_shell_freeze;
        self[bv::image_index] = 0;
        self[bv::direction] = 270;
        call(scr::audio_sfx_play, snd::sfx_alien_crystallize);
        call(fn::instance_create, self[bv::x], self[bv::y], obj::afx_minion_freeze);
    }
}

// A ship's shot (other): an active shell explodes, a crystal spends the shot; while
// appearing or exploding the shot passes.
QSL_EVENT(obj_minion_shell, Collision(obj_projectile_ship)) {
    if (self[iv::state] == 1) {
        minion::Explode(*this, spr::minion_shell_hit);
    } else if (self[iv::state] == 4) {
        for (auto shot : with(other)) call(scr::ingame_projectile_ship_impact);
    }
}

QSL_EVENT(obj_minion_shell, Collision(obj_player)) {
    if (self[iv::can_damage_player]) {
        for (auto ship : with(other)) call(scr::ingame_player_damage);
    }
}

// The end of the appearance starts the wandering; the end of the explosion counts the
// kill, maybe with a pilot's line, and removes the shell.
QSL_EVENT(obj_minion_shell, AnimationEnd) {
    if (self[bv::sprite_index] == spr::minion_shell_appear) {
        minion::Wander(*this, spr::minion_shell_idle, 0.5);
    } else if (self[bv::sprite_index] == spr::minion_shell_hit) {
        minion::Removed(*this);
    }
}
