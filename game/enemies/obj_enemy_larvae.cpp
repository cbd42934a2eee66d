// The larva: crawls like the metroid but climbs at the sides; it spits a bullet
// straight down at the ship passing just below it, and climbs away from a ship that
// comes near, then rests from fleeing for 5 seconds.
#include "enemy_common.h"
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_enemy_larvae, Create) {
    call(fn::event_inherited);
    self[iv::move_speed_x] = 0;
    self[iv::move_speed_y] = 0;
    self[iv::is_moving] = false;
    self[iv::waiting] = false;
}

// The cool-down over: a new flight may start; the larva keeps its speeds.
QSL_EVENT(obj_enemy_larvae, Alarm(0)) { self[iv::waiting] = false; }

// In state 1 the sprite follows is_moving, then the attack test comes before the
// flight. Without a ship neither test runs.
QSL_EVENT(obj_enemy_larvae, Step) {
    call(fn::event_inherited);
    if (!enemy::RunsThisStep(*this)) return;
    enemy::Crawl(*this);
    enemy::KeepInColumn(*this, true);
    enemy::RemoveOffView(*this);
    if (self[iv::state] != 1) return;
    if (!self[iv::is_moving] && self[bv::sprite_index] != spr::enemy_larvae_idle) {
        self[bv::sprite_index] = spr::enemy_larvae_idle;
        self[bv::image_index] = 0;
    }
    if (self[iv::is_moving] && self[bv::sprite_index] != spr::enemy_larvae_move) {
        self[bv::sprite_index] = spr::enemy_larvae_move;
        self[bv::image_index] = 0;
    }
    if (!call(fn::instance_exists, obj::player)) return;
    if (self[bv::y] < get(obj::player, bv::y) && call(fn::abs, self[bv::x] - get(obj::player, bv::x)) < 8 &&
        call(fn::point_distance, self[bv::x], self[bv::y], get(obj::player, bv::x), get(obj::player, bv::y)) < 120) {
        self[iv::state] = 7;
        self[iv::is_moving] = false;
        self[iv::move_speed_x] = 0;
        self[iv::move_speed_y] = 0;
        self[bv::sprite_index] = spr::enemy_larvae_attack_p1;
        self[bv::image_index] = 0;
    } else if (!self[iv::waiting] && call(fn::point_distance, self[bv::x], self[bv::y], get(obj::player, bv::x),
                                          get(obj::player, bv::y)) < 64) {
        self[iv::move_speed_y] = -1;
        self[iv::is_moving] = true;
        self[iv::waiting] = true;
        self[bv::alarm[0]] = self[bv::room_speed] * 5;
    }
}

// Only a travelling larva reacts to a grid object: out of it, then sideways after a
// vertical push, standing after a horizontal one (both: standing).
QSL_EVENT(obj_enemy_larvae, Collision(obj_collidable)) {
    if (!self[iv::active] || !self[iv::is_moving]) return;
    const Value o = other[bv::id];
    const enemy::Push push = enemy::PushOut(*this, o);
    if (push.vertical) {
        self[iv::move_speed_x] = call(fn::choose, 1, -1);
        self[iv::move_speed_y] = 0;
        self[iv::is_moving] = true;
    }
    if (push.horizontal) {
        self[iv::move_speed_x] = 0;
        self[iv::move_speed_y] = 0;
        self[iv::is_moving] = false;
    }
}

QSL_EVENT(obj_enemy_larvae, Collision(obj_projectile_ship)) { enemy::Hit(*this, spr::enemy_larvae_hit, true); }

// Contact hurts while idle or attacking, at every step of it.
QSL_EVENT(obj_enemy_larvae, Collision(obj_player)) {
    if (self[iv::state] == 1 || self[iv::state] == 7) {
        for (auto _ : with(other)) call(scr::ingame_player_damage);
    }
}

// The attack: one bullet straight down at the end of its first part, idle at the end
// of the second.
QSL_EVENT(obj_enemy_larvae, AnimationEnd) {
    if (enemy::HitOver(*this, spr::enemy_larvae_idle)) return;
    if (self[iv::state] != 7) return;
    if (self[bv::sprite_index] == spr::enemy_larvae_attack_p1) {
        call(scr::audio_sfx_play, snd::sfx_minion_shoot);
        call(scr::ingame_bullet_create, self[bv::x], self[bv::y] + 4, obj::bullet_enemy_larvae, 270, 1, false);
        self[bv::sprite_index] = spr::enemy_larvae_attack_p2;
        self[bv::image_index] = 0;
    } else if (self[bv::sprite_index] == spr::enemy_larvae_attack_p2) {
        self[iv::state] = 1;
        self[bv::sprite_index] = spr::enemy_larvae_idle;
        self[bv::image_index] = 0;
    }
}
