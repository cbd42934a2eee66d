// A laser obstacle's beam. It stays in the room for its laser's whole life and acts
// only while shown: it burns the ship (unless the ship is immune to the laser, feature
// 8), takes 9 points a step off a rock and explodes idle aliens. Its frames loop while
// it is shown.
#include "qsl.h"

using namespace qsl;

// A laser obstacle's beam: drawn in front of the formation.
QSL_EVENT(obj_misc_laser_beam, Create) { self[bv::depth] = -3; }

QSL_EVENT(obj_misc_laser_beam, Collision(obj_player)) {
    if (self[bv::visible]) {
        for (auto _ : with(other)) {
            if (self[iv::ship_feature] != 8) call(scr::ingame_player_damage);
        }
    }
}

QSL_EVENT(obj_misc_laser_beam, Collision(obj_obstacle_rock)) {
    if (self[bv::visible]) {
        for (auto _ : with(other)) call(scr::ingame_obstacle_rock_damage, 9);
    }
}

QSL_EVENT(obj_misc_laser_beam, Collision(obj_alien)) {
    if (self[bv::visible]) {
        for (auto _ : with(other)) call(scr::ingame_alien_explode);
    }
}
