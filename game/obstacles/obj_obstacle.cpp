// The obstacles' common play: they scroll down with the formation and leave their cell
// past the bottom of the play field, and push the ship out of their way (a mine the
// ship runs into explodes).
#include "qsl.h"

using namespace qsl;

// The obstacles' common parent: the grid fields every obstacle kind starts with,
// resting and standing still until the stage moves the formation.
QSL_EVENT(obj_obstacle, Create) {
    self[iv::object_type] = 2;
    self[bv::depth] = 0;
    self[iv::o_state] = 1;
    self[iv::o_speed] = 0;
    self[iv::o_life] = 0;
    self[iv::index_x] = 0;
    self[iv::index_y] = 0;
    self[iv::view_limit_y] = self[bv::view_hview[0]] + 16;
}

// Down with the formation. Past the bottom of the play field the obstacle empties its
// cell and is destroyed with it, whatever its state.
QSL_EVENT(obj_obstacle, Step) {
    self[bv::y] += self[iv::o_speed];
    if (self[bv::y] > self[iv::view_limit_y]) {
        call(scr::ingame_matrix_remove_object, self[iv::index_x], self[iv::index_y], true);
    }
}

// The ship is pushed away from the obstacle's centre a pixel at a time until the two no
// longer overlap, along the axis of the larger distance (x when equal; right or down
// when the coordinates are equal); then a mine explodes (unless it already does).
QSL_EVENT(obj_obstacle, Collision(obj_player)) {
    const bool horizontal =
        call(fn::abs, self[bv::x] - get(obj::player, bv::x)) >= call(fn::abs, self[bv::y] - get(obj::player, bv::y));
    while (call(fn::place_meeting, self[bv::x], self[bv::y], obj::player)) {
        if (horizontal) {
            if (self[bv::x] <= get(obj::player, bv::x)) {
                set(obj::player, bv::x, get(obj::player, bv::x) + 1);
            } else {
                set(obj::player, bv::x, get(obj::player, bv::x) - 1);
            }
        } else {
            if (self[bv::y] <= get(obj::player, bv::y)) {
                set(obj::player, bv::y, get(obj::player, bv::y) + 1);
            } else {
                set(obj::player, bv::y, get(obj::player, bv::y) - 1);
            }
        }
    }
    if (self[bv::object_index] == obj::obstacle_mine) call(scr::ingame_obstacle_mine_explode);
}
