// The fish: stays in the formation and blows up into a ring of eight bullets. The ship
// coming within 48 pixels sets it charging at once; a shot, a shown laser beam or the
// ship's touch first stun it for its hit flash. Its life is never used: every shot is
// spent on it.
#include "enemy_common.h"
#include "qsl.h"

using namespace qsl;

namespace {

void Charge(Frame& f) {
    f.call(fn::instance_create, f.self[bv::x], f.self[bv::y], obj::afx_enemy_fish_charge);
    f.call(scr::audio_sfx_play, snd::sfx_enemy_fish_attack);
    f.self[iv::state] = 7;
    f.self[bv::sprite_index] = spr::enemy_fish_exploding;
    f.self[bv::image_index] = 0;
}

void Stun(Frame& f) {
    f.self[iv::state] = 6;
    f.self[bv::sprite_index] = spr::enemy_fish_hit;
    f.self[bv::image_index] = 0;
}

}  // namespace

QSL_EVENT(obj_enemy_fish, Create) {
    call(fn::event_inherited);
    self[bv::depth] = 0;
}

// Without a ship the distance test does not run.
QSL_EVENT(obj_enemy_fish, Step) {
    call(fn::event_inherited);
    if (!enemy::RunsThisStep(*this)) return;
    if (self[bv::y] >= self[iv::limit_bottom]) call(fn::instance_destroy);
    if (self[iv::state] == 1 && call(fn::instance_exists, obj::player) &&
        call(fn::point_distance, self[bv::x], self[bv::y], get(obj::player, bv::x), get(obj::player, bv::y)) < 48) {
        Charge(*this);
    }
}

QSL_EVENT(obj_enemy_fish, Collision(obj_projectile_ship)) {
    for (auto _ : with(other)) call(scr::ingame_projectile_ship_impact);
    if (self[iv::state] == 1) Stun(*this);
}

QSL_EVENT(obj_enemy_fish, Collision(obj_misc_laser_beam)) {
    if (self[iv::state] == 1 && other[bv::visible]) Stun(*this);
}

QSL_EVENT(obj_enemy_fish, Collision(obj_player)) {
    if (self[iv::state] == 1) {
        Stun(*this);
        for (auto _ : with(other)) call(scr::ingame_player_damage);
    }
}

// The stun over, it charges; the charge over, it explodes into eight bullets at 0 to
// 315 degrees, and counts as destroyed.
QSL_EVENT(obj_enemy_fish, AnimationEnd) {
    if (self[iv::state] == 6) {
        Charge(*this);
    } else if (self[iv::state] == 7) {
        call(scr::audio_sfx_play, snd::sfx_minion_explosion);
        call(scr::audio_sfx_play, snd::sfx_obstacle_mine_explosion);
        call(fn::instance_create, self[bv::x], self[bv::y], obj::afx_minion_explosion);
        for (int32_t d = 0; d < 360; d += 45) {
            call(scr::ingame_bullet_create, self[bv::x], self[bv::y], obj::bullet_enemy_bulb, d, 1.5, false);
        }
        global[gv::stat_enemies_destroyed] += 1;
        call(fn::instance_destroy);
    }
}
