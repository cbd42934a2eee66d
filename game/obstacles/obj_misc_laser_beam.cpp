// A laser obstacle's beam. It stays in the room for its laser's whole life and acts
// only while shown: it burns the ship (unless the ship is immune to the laser, feature
// 8), takes 9 points a step off a rock and explodes idle aliens. Its frames loop while
// it is shown. Its Create event stands with the formation grid's (game/playfield).
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_misc_laser_beam, Collision, 61) {
    if (self[bv::visible]) {
        for (auto _ : with(other)) {
            if (self[iv::ship_feature] != 8) call(sc::scr_ingame_player_damage);
        }
    }
}

QSL_EVENT(obj_misc_laser_beam, Collision, 55) {
    if (self[bv::visible]) {
        for (auto _ : with(other)) call(sc::scr_ingame_obstacle_rock_damage, 9);
    }
}

QSL_EVENT(obj_misc_laser_beam, Collision, 12) {
    if (self[bv::visible]) {
        for (auto _ : with(other)) call(sc::scr_ingame_alien_explode);
    }
}
