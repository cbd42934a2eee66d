// The bulb: sits in the formation and fires an aimed bullet 1 to 3 seconds after it
// enters the view and after each attack. A hit that cuts an attack short leaves it
// with no timer: it never attacks again.
#include "enemy_common.h"
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_enemy_bulb, Create) {
    call(fn::event_inherited);
    self[iv::allow_shoot] = true;
    self[bv::depth] = 0;
}

QSL_EVENT(obj_enemy_bulb, Alarm(0)) { self[iv::allow_shoot] = true; }

// Entering the view arms its first attack; once active it is removed below the view
// and attacks whenever allowed.
QSL_EVENT(obj_enemy_bulb, Step) {
    call(fn::event_inherited);
    if (!self[iv::active]) {
        if (self[bv::y] > 0) {
            self[iv::active] = true;
            self[iv::allow_shoot] = false;
            self[bv::alarm[0]] = self[bv::room_speed] * call(fn::random_range, 1, 3);
        }
        return;
    }
    if (self[bv::y] >= self[iv::limit_bottom]) call(fn::instance_destroy);
    if (self[iv::state] == 1 && self[iv::allow_shoot]) {
        self[iv::state] = 7;
        self[iv::allow_shoot] = false;
        self[bv::sprite_index] = spr::enemy_bulb_attack_p1;
        self[bv::image_index] = 0;
    }
}

QSL_EVENT(obj_enemy_bulb, Collision(obj_projectile_ship)) { enemy::Hit(*this, spr::enemy_bulb_hit, false); }

// Contact hurts while idle or attacking, at every step of it.
QSL_EVENT(obj_enemy_bulb, Collision(obj_player)) {
    if (self[iv::state] == 1 || self[iv::state] == 7) {
        for (auto _ : with(other)) call(scr::ingame_player_damage);
    }
}

// The attack: one bullet at the ship (straight down with no ship) at the end of its
// first part; at the end of the second, idle with the next attack 1 to 3 seconds
// away.
QSL_EVENT(obj_enemy_bulb, AnimationEnd) {
    if (enemy::HitOver(*this, spr::enemy_bulb_idle)) return;
    if (self[iv::state] != 7) return;
    if (self[bv::sprite_index] == spr::enemy_bulb_attack_p1) {
        call(scr::audio_sfx_play, snd::sfx_minion_shoot);
        const Value aim =
            call(fn::instance_exists, obj::player)
                ? call(fn::point_direction, self[bv::x], self[bv::y], get(obj::player, bv::x), get(obj::player, bv::y))
                : Value(270);
        call(scr::ingame_bullet_create, self[bv::x], self[bv::y], obj::bullet_enemy_bulb, aim, 1, false);
        self[bv::sprite_index] = spr::enemy_bulb_attack_p2;
        self[bv::image_index] = 0;
    } else if (self[bv::sprite_index] == spr::enemy_bulb_attack_p2) {
        self[iv::state] = 1;
        self[bv::sprite_index] = spr::enemy_bulb_idle;
        self[bv::image_index] = 0;
        self[bv::alarm[0]] = self[bv::room_speed] * call(fn::random_range, 1, 3);
    }
}
