// One flame of a flamethrower's burst: it burns the ship in every step of contact
// (unless the ship is immune to fire, feature 7) without being used up, and goes out at
// the end of its animation, 28 steps. Aliens it touches explode (their own event).
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_misc_fire, Create) {
    self[bv::image_speed] = 0.25;
    self[bv::depth] = -3;
}

QSL_EVENT(obj_misc_fire, Collision(obj_player)) {
    for (auto _ : with(other)) {
        if (self[iv::ship_feature] != 7) call(scr::ingame_player_damage);
    }
}

QSL_EVENT(obj_misc_fire, AnimationEnd) { call(fn::instance_destroy); }
