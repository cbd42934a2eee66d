// The formation grid's access scripts. The grid lives on the stage controller:
// `enemy_matrix`, one entry per cell in row-major order (row j, column i at
// j * enemy_matrix_x + i), each an instance id or noone. Any instance may call
// get, add and remove: they work on the stage controller's grid through a `with`.
// A column or row is compared as a real against the bounds and truncated toward
// zero only when the entry is looked up. With no stage controller, get answers
// noone and the others false.
#include "qsl.h"

using namespace qsl;

namespace {

// Whether (column, row) lies outside the grid of the current instance.
bool Outside(Frame& frame, const Value& column, const Value& row) {
    return column < 0 || column >= frame.self[iv::enemy_matrix_x] || row < 0 || row >= frame.self[iv::enemy_matrix_y];
}

// The entry index of an in-bounds cell of the current instance's grid.
int32_t EntryIndex(Frame& frame, const Value& column, const Value& row) {
    return whole(Value(whole(row)) * frame.self[iv::enemy_matrix_x] + Value(whole(column)));
}

}  // namespace

// column, row: the cell's entry; noone outside the grid.
QSL_SCRIPT(scr_ingame_matrix_get_object) {
    for (auto _ : with(obj::controller_game)) {
        if (Outside(*this, arg(0), arg(1))) return noone;
        return self[iv::enemy_matrix][EntryIndex(*this, arg(0), arg(1))];
    }
    return noone;
}

// column, row, instance: stores the instance in the cell (whatever held it before
// is left alone) and gives it the cell's indexes. True when stored.
QSL_SCRIPT(scr_ingame_matrix_add_object) {
    for (auto _ : with(obj::controller_game)) {
        if (Outside(*this, arg(0), arg(1))) return false;
        self[iv::enemy_matrix][EntryIndex(*this, arg(0), arg(1))] = arg(2);
        set(arg(2), iv::index_x, arg(0));
        set(arg(2), iv::index_y, arg(1));
        return true;
    }
    return false;
}

// column, row, destroy: empties the cell, destroying what it held when destroy is
// true. True for any cell inside the grid, empty or not.
QSL_SCRIPT(scr_ingame_matrix_remove_object) {
    for (auto _ : with(obj::controller_game)) {
        if (Outside(*this, arg(0), arg(1))) return false;
        const int32_t index = EntryIndex(*this, arg(0), arg(1));
        Value o = self[iv::enemy_matrix][index];
        self[iv::enemy_matrix][index] = noone;
        if (o != noone && arg(2)) {
            for (auto _ : with(o)) call(fn::instance_destroy);
        }
        return true;
    }
    return false;
}

// column, row: a mine blast on one cell. A rock takes 9 points of damage, an alien
// explodes (if idle), a mine explodes; anything else is left alone.
QSL_SCRIPT(scr_ingame_matrix_damage_object) {
    Value o = call(scr::ingame_matrix_get_object, arg(0), arg(1));
    if (o == noone) return {};
    if (get(o, bv::object_index) == obj::obstacle_rock) {
        for (auto _ : with(o)) call(scr::ingame_obstacle_rock_damage, 9);
    } else if (get(o, iv::object_type) == 1) {
        for (auto _ : with(o)) call(scr::ingame_alien_explode);
    } else if (get(o, bv::object_index) == obj::obstacle_mine) {
        for (auto _ : with(o)) call(scr::ingame_obstacle_mine_explode);
    }
    return {};
}

// row, object: whether a cell of the row holds an instance of exactly that object
// (not of a child). Reads the column count of the current instance: the building
// scripts call it as the stage controller.
QSL_SCRIPT(scr_ingame_matrix_object_exists_row) {
    for (Value i = 0; i < self[iv::enemy_matrix_x]; ++i) {
        Value o = call(scr::ingame_matrix_get_object, i, arg(0));
        if (o != noone && get(o, bv::object_index) == arg(1)) return true;
    }
    return false;
}
