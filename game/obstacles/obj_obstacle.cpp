// The obstacles' common play: they scroll down with the formation and leave their cell
// past the bottom of the play field, and push the ship out of their way (a mine the
// ship runs into explodes). Their Create events stand with the formation grid's
// (game/playfield).
#include "game_assets.h"
#include "qsl.h"

using namespace qsl;
namespace obj = game::obj;

// Down with the formation. Past the bottom of the play field the obstacle empties its
// cell and is destroyed with it, whatever its state.
QSL_EVENT(obj_obstacle, Step, 0) {
    self[bv::y] += self[iv::o_speed];
    if (self[bv::y] > self[iv::view_limit_y]) {
        call(sc::scr_ingame_matrix_remove_object, self[iv::index_x], self[iv::index_y], true);
    }
}

// The ship is pushed away from the obstacle's centre a pixel at a time until the two no
// longer overlap, along the axis of the larger distance (x when equal; right or down
// when the coordinates are equal); then a mine explodes (unless it already does).
QSL_EVENT(obj_obstacle, Collision, 61) {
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
    if (self[bv::object_index] == obj::obstacle_mine) call(sc::scr_ingame_obstacle_mine_explode);
}
