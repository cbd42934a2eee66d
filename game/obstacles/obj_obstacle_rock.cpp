// The rock's play: a ship's shot damages it by the shot's power and is spent, while a
// breaking rock lets shots through; a hit rock rests on the last frame of its impact,
// a broken one leaves the grid when its breaking ends.
#include "qsl.h"

using namespace qsl;

// The rock: breaks after 10 points of damage; at rest on its single frame.
QSL_EVENT(obj_obstacle_rock, Create) {
    call(fn::event_inherited);
    self[iv::o_life] = 10;
    self[bv::image_speed] = 0;
}

QSL_EVENT(obj_obstacle_rock, Collision(obj_projectile_ship)) {
    if (self[iv::o_state] == 3) return;
    call(scr::ingame_obstacle_rock_damage, other[iv::damage_power]);
    call(scr::ingame_radio_start, 6, 0.5, false, noone);
    for (auto _ : with(other)) call(scr::ingame_projectile_ship_impact);
}

QSL_EVENT(obj_obstacle_rock, AnimationEnd) {
    if (self[iv::o_state] == 2) {
        self[bv::image_speed] = 0;
        self[bv::image_index] = self[bv::image_number] - 1;
    } else if (self[iv::o_state] == 3) {
        call(scr::ingame_matrix_remove_object, self[iv::index_x], self[iv::index_y], true);
    }
}
