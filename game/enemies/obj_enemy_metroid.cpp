// The metroid: crawls down at half speed, turns at right angles on grid objects and
// at the sides, and electrocutes the ship it touches, sparking while its attack lasts.
#include "enemy_common.h"
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_enemy_metroid, Create) {
    call(fn::event_inherited);
    self[iv::move_speed_x] = 0;
    self[iv::move_speed_y] = 1;
}

// The spark timer: the Step reads alarm 0 below 0 as run out.
QSL_EVENT(obj_enemy_metroid, Alarm(0)) {}

QSL_EVENT(obj_enemy_metroid, Step) {
    call(fn::event_inherited);
    if (!enemy::RunsThisStep(*this)) return;
    enemy::Crawl(*this);
    enemy::KeepInColumn(*this, false);
    enemy::RemoveOffView(*this);
    if (self[iv::state] == 7 && self[bv::alarm[0]] < 0) {
        call(fn::instance_create, self[bv::x], self[bv::y], obj::afx_electricity);
        self[bv::alarm[0]] = self[bv::room_speed] * call(fn::random_range, 0.05, 0.1);
    }
}

// Out of a grid object, then turned: sideways after a vertical push, up or down after
// a horizontal one; active or not, in every state.
QSL_EVENT(obj_enemy_metroid, Collision(obj_collidable)) {
    const Value o = other[bv::id];
    const enemy::Push push = enemy::PushOut(*this, o);
    if (push.vertical) {
        self[iv::move_speed_x] = call(fn::choose, 1, -1);
        self[iv::move_speed_y] = 0;
    } else if (push.horizontal) {
        self[iv::move_speed_x] = 0;
        self[iv::move_speed_y] = call(fn::choose, 1, -1);
    }
}

QSL_EVENT(obj_enemy_metroid, Collision(obj_projectile_ship)) { enemy::Hit(*this, spr::enemy_metroid_hit, true); }

// The ship touched in state 1: the attack, its first spark at the metroid, and one
// point of damage unless the ship is immune to electricity (feature 1).
QSL_EVENT(obj_enemy_metroid, Collision(obj_player)) {
    if (self[iv::state] != 1) return;
    call(scr::audio_sfx_play, snd::sfx_enemy_metroid_attack);
    self[bv::sprite_index] = spr::enemy_metroid_attack;
    self[bv::image_index] = 0;
    self[iv::state] = 7;
    self[bv::alarm[0]] = self[bv::room_speed] * call(fn::random_range, 0.05, 0.1);
    for (auto _ : with(other)) {
        call(fn::instance_create, other[bv::x], other[bv::y], obj::afx_electricity);
        if (self[iv::ship_feature] != 1) call(scr::ingame_player_damage);
    }
}

// The end of the attack: idle, the spark timer stopped.
QSL_EVENT(obj_enemy_metroid, AnimationEnd) {
    if (enemy::HitOver(*this, spr::enemy_metroid_idle)) return;
    if (self[iv::state] == 7) {
        self[iv::state] = 1;
        self[bv::sprite_index] = spr::enemy_metroid_idle;
        self[bv::image_index] = 0;
        self[bv::alarm[0]] = -1;
    }
}
