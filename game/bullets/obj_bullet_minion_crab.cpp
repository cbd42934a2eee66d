// The crab minion's bullet: small, and it can be shot down. A shot breaks it (its hit
// sprite, harmless from then on) and is spent; the breaking bullet flies on, lets
// further shots through and is gone when its hit animation ends.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_bullet_minion_crab, Create) {
    call(fn::action_inherited);
    self[iv::is_small_bullet] = 1;
}

QSL_EVENT(obj_bullet_minion_crab, Collision(obj_projectile_ship)) {
    if (self[bv::sprite_index] == spr::bullet_enemy_crab_normal) {
        self[bv::sprite_index] = spr::bullet_enemy_crab_hit;
        self[bv::image_index] = 0;
        self[iv::damage_allowed] = 0;
        for (auto shot : with(other)) call(scr::ingame_projectile_ship_impact);
    }
}

QSL_EVENT(obj_bullet_minion_crab, AnimationEnd) {
    if (self[bv::sprite_index] == spr::bullet_enemy_crab_hit) call(fn::instance_destroy);
}
