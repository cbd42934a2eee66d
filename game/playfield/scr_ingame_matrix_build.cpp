// Building a stage's formation, once, in the stage controller's Create: the grid
// filled with rows of coloured aliens, the boss-warning marker placed beyond the
// last row, the stage's obstacles, the dead-end repair, the aliens that carry the
// stage's uncollected emeralds and upgrades, and the free-moving enemies. Every
// script here runs as the stage controller and reads the grid record from it.
// The random draws come in a fixed order, so one seed and one save give one layout.
#include "qsl.h"

using namespace qsl;

namespace {

// The special aliens in placing order: the stage value that marks the item as
// collected, the alien that carries it, and the item's number.
struct SpecialAlien {
    const char* key;
    int32_t object;
    int32_t tag;
};
constexpr SpecialAlien kSpecialAliens[] = {
    {"upgrade_speed", obj::alien_8, 3}, {"emerald_1", obj::alien_6, 1},      {"upgrade_defense", obj::alien_7, 1},
    {"emerald_2", obj::alien_6, 2},     {"upgrade_attack", obj::alien_9, 2}, {"emerald_3", obj::alien_6, 3},
};

}  // namespace

QSL_SCRIPT(scr_ingame_matrix_initialize) {
    Value cleared = call(scr::data_stage_total_cleared);
    self[iv::enemy_matrix_x] = 8;
    self[iv::enemy_matrix_y] = cleared * 10 + 50;
    self[iv::enemy_matrix_n] = self[iv::enemy_matrix_x] * self[iv::enemy_matrix_y];
    for (Value i = 0; i < self[iv::enemy_matrix_n]; ++i) self[iv::enemy_matrix][i] = noone;

    self[iv::pos_x_default] = self[bv::view_wview[0]] * 0.5 - 80 + 9;
    self[iv::pos_x] = self[iv::pos_x_default];
    self[iv::pos_y] = -16;
    self[iv::separation] = 20;

    // Rows of aliens: a third of the cells empty; a filled cell holds the row's
    // kind or any of the five, and a row's kind often carries over.
    Value rowKind = call(fn::choose, obj::alien_1, obj::alien_2, obj::alien_3, obj::alien_4, obj::alien_5);
    for (Value j = 0; j < self[iv::enemy_matrix_y]; ++j) {
        if (call(fn::irandom, 2) == 0)
            rowKind = call(fn::choose, obj::alien_1, obj::alien_2, obj::alien_3, obj::alien_4, obj::alien_5);
        for (Value i = 0; i < 8; ++i) {
            if (call(fn::irandom, 2) > 0) {
                Value kind = call(fn::choose, obj::alien_1, obj::alien_2, obj::alien_3, obj::alien_4, obj::alien_5);
                if (call(fn::irandom, 1) > 0) kind = rowKind;
                Value o = call(fn::instance_create, self[iv::pos_x], self[iv::pos_y], kind);
                call(scr::ingame_matrix_add_object, i, j, o);
            }
            self[iv::pos_x] += self[iv::separation];
        }
        self[iv::pos_x] = self[iv::pos_x_default];
        self[iv::pos_y] -= self[iv::separation];
    }

    // The boss-warning marker, 64 pixels beyond the place of a further row.
    set(obj::controller_warning, bv::x, 0);
    set(obj::controller_warning, bv::y, self[iv::pos_y] - 64);

    // The stage's obstacles: rocks first, then its own kinds.
    Value rockDensity = 0.6;
    if (global[gv::stage_id] == 6) rockDensity = 0.4;
    call(scr::ingame_matrix_add_objects, obj::obstacle_rock, rockDensity, 0, 0, 0);
    if (global[gv::stage_id] == 3) {
        call(scr::ingame_matrix_add_objects, obj::obstacle_block, 0.5, 0, 0, 0);
    } else if (global[gv::stage_id] == 4) {
        call(scr::ingame_matrix_add_objects, obj::obstacle_mine, 0.6, 0, 0, 0);
        call(scr::ingame_matrix_add_objects, obj::obstacle_saw, 0.5, 0, 0, 1);
    } else if (global[gv::stage_id] == 5) {
        call(scr::ingame_matrix_add_objects, obj::obstacle_flamethrower, 0.4, 1, 0, 0);
    } else if (global[gv::stage_id] == 6) {
        call(scr::ingame_matrix_add_objects, obj::obstacle_laser, 0.3, 1, 0, 0);
    }

    call(scr::ingame_matrix_fix_dead_ends);

    // The special aliens, one every `segment` rows, each in a cleared patch with
    // its near cell empty; an item already collected keeps its row's ordinary fill.
    Value segment = call(fn::floor, self[iv::enemy_matrix_y] / 7);
    Value row = segment;
    for (const SpecialAlien& special : kSpecialAliens) {
        if (call(scr::data_stage_get_value, global[gv::stage_id], special.key) == 1) {
            row += segment;
            continue;
        }
        Value column = call(fn::irandom, self[iv::enemy_matrix_x] - 1);
        self[iv::pos_x] = self[iv::pos_x_default] + self[iv::separation] * column;
        self[iv::pos_y] = Value(-16) - self[iv::separation] * row;
        call(scr::ingame_matrix_remove_object, column, row, true);
        if (call(fn::irandom, 1) > 0) call(scr::ingame_matrix_remove_object, column - 1, row, true);
        if (call(fn::irandom, 1) > 0) call(scr::ingame_matrix_remove_object, column + 1, row, true);
        if (call(fn::irandom, 1) > 0) call(scr::ingame_matrix_remove_object, column, row + 1, true);
        call(scr::ingame_matrix_remove_object, column, row - 1, true);
        Value o = call(fn::instance_create, self[iv::pos_x], self[iv::pos_y], special.object);
        set(o, iv::tag, special.tag);
        call(scr::ingame_matrix_add_object, column, row, o);
        row += segment;
    }

    // The stage's free-moving enemies (stage 4 has none).
    if (global[gv::stage_id] == 1) {
        call(scr::ingame_matrix_add_enemies, obj::enemy_metroid, 0.9);
    } else if (global[gv::stage_id] == 2) {
        call(scr::ingame_matrix_add_enemies, obj::enemy_larvae, 0.8);
    } else if (global[gv::stage_id] == 3) {
        call(scr::ingame_matrix_add_enemies, obj::enemy_bulb, 0.7);
    } else if (global[gv::stage_id] == 5) {
        call(scr::ingame_matrix_add_enemies, obj::enemy_imp, 0.8);
    } else if (global[gv::stage_id] == 6) {
        call(scr::ingame_matrix_add_enemies, obj::enemy_fish, 0.6);
    }
    return {};
}

// object, density, orient, several per row, clear neighbours: floor(rows x density)
// attempts, each at a random cell; without several per row, an attempt on a row
// that already holds this object is lost. Whatever stood in the cell is destroyed.
QSL_SCRIPT(scr_ingame_matrix_add_objects) {
    Value attempts = call(fn::floor, self[iv::enemy_matrix_y] * arg(1));
    for (Value n = 0; n < attempts; ++n) {
        Value column = call(fn::irandom, self[iv::enemy_matrix_x] - 1);
        Value row = call(fn::irandom, self[iv::enemy_matrix_y] - 1);
        if (!arg(3)) {
            if (call(scr::ingame_matrix_object_exists_row, row, arg(0))) continue;
        }
        call(scr::ingame_matrix_remove_object, column, row, true);
        self[iv::pos_x] = self[iv::pos_x_default] + self[iv::separation] * column;
        self[iv::pos_y] = Value(-16) - self[iv::separation] * row;
        Value o = call(fn::instance_create, self[iv::pos_x], self[iv::pos_y], arg(0));
        call(scr::ingame_matrix_add_object, column, row, o);
        if (arg(4)) {
            call(scr::ingame_matrix_remove_object, column + 1, row, true);
            call(scr::ingame_matrix_remove_object, column - 1, row, true);
            call(scr::ingame_matrix_remove_object, column, row + 1, true);
            call(scr::ingame_matrix_remove_object, column, row - 1, true);
        }
        // A random facing that never points out past an edge column; a laser
        // never faces down.
        if (arg(2) == 1) {
            Value angle;
            if (arg(0) == obj::obstacle_laser) {
                angle = call(fn::choose, 0, 90, 180);
                if (column == 0 && angle == 180) {
                    angle = call(fn::choose, 0, 90);
                } else if (column == self[iv::enemy_matrix_x] - 1 && angle == 0) {
                    angle = call(fn::choose, 90, 180);
                }
            } else {
                angle = call(fn::choose, 0, 90, 180, 270);
                if (column == 0 && angle == 180) {
                    angle = call(fn::choose, 0, 90, 270);
                } else if (column == self[iv::enemy_matrix_x] - 1 && angle == 0) {
                    angle = call(fn::choose, 90, 180, 270);
                }
            }
            set(o, bv::image_angle, angle);
        }
    }
    return {};
}

// An alien walled in on its left, right and far sides, at least two of them aliens
// of other colours, takes the colour of one of those. Rows from the last down to 1;
// the scan sees its own changes.
QSL_SCRIPT(scr_ingame_matrix_fix_dead_ends) {
    for (Value j = self[iv::enemy_matrix_y] - 1; j >= 1; --j) {
        for (Value i = 0; i < self[iv::enemy_matrix_x]; ++i) {
            Value o = call(scr::ingame_matrix_get_object, i, j);
            if (o == noone || get(o, iv::object_type) != 1) continue;
            Value left = call(scr::ingame_matrix_get_object, i - 1, j);
            Value right = call(scr::ingame_matrix_get_object, i + 1, j);
            Value far = call(scr::ingame_matrix_get_object, i, j + 1);
            if (left == noone || right == noone || far == noone) continue;
            const Value type = get(o, iv::alien_type);
            const bool leftOther = get(left, iv::object_type) == 1 && get(left, iv::alien_type) != type;
            const bool rightOther = get(right, iv::object_type) == 1 && get(right, iv::alien_type) != type;
            const bool farOther = get(far, iv::object_type) == 1 && get(far, iv::alien_type) != type;
            Value kind = noone;
            if (leftOther && rightOther) {
                Value r = call(fn::irandom_range, 1, 2);
                if (r == 2) {
                    kind = get(right, bv::object_index);
                } else {
                    kind = get(left, bv::object_index);
                }
            } else if (leftOther && farOther) {
                kind = get(left, bv::object_index);
            } else if (rightOther && farOther) {
                kind = get(right, bv::object_index);
            }
            if (kind != noone) {
                Value ox = get(o, bv::x);
                Value oy = get(o, bv::y);
                call(scr::ingame_matrix_remove_object, i, j, true);
                Value replacement = call(fn::instance_create, ox, oy, kind);
                call(scr::ingame_matrix_add_object, i, j, replacement);
            }
        }
    }
    return {};
}

// object, density: floor(rows x density) attempts at random cells; an empty cell
// gets the enemy at its position. Enemies are not stored in the grid, and two
// attempts on one cell make two enemies there.
QSL_SCRIPT(scr_ingame_matrix_add_enemies) {
    Value attempts = call(fn::floor, self[iv::enemy_matrix_y] * arg(1));
    for (Value n = 0; n < attempts; ++n) {
        Value column = call(fn::irandom, self[iv::enemy_matrix_x] - 1);
        Value row = call(fn::irandom, self[iv::enemy_matrix_y] - 1);
        if (call(scr::ingame_matrix_get_object, column, row) != noone) continue;
        self[iv::pos_x] = self[iv::pos_x_default] + self[iv::separation] * column;
        self[iv::pos_y] = Value(-16) - self[iv::separation] * row;
        call(fn::instance_create, self[iv::pos_x], self[iv::pos_y], arg(0));
    }
    return {};
}
