// The chain reaction, run by every alien whose explosion ends: its cell is emptied,
// its idle orthogonal neighbours of the same colour explode in turn (each runs this
// again 10 steps later), and an explosion that sets off no one freezes its idle
// neighbours instead. Everything happens on the stage controller's grid.
#include "qsl.h"

using namespace qsl;

namespace {

// The entry index of cell (column, row) of the current instance's grid.
int32_t Entry(Frame& frame, const Value& column, const Value& row) {
    return whole(Value(whole(row)) * frame.self[iv::enemy_matrix_x] + Value(whole(column)));
}

}  // namespace

// x, y, column, row, colour of the alien whose explosion ended.
QSL_SCRIPT(scr_ingame_matrix_start_combo) {
    const Value x = arg(0);
    const Value y = arg(1);
    const Value column = arg(2);
    const Value row = arg(3);
    const Value colour = arg(4);
    for (auto _ : with(obj::controller_game)) {
        Value count = 0;
        // The neighbours met, left, right, far (row + 1) and near (row - 1).
        Value slots[4] = {noone, noone, noone, noone};

        // The exploded alien leaves the grid; its speed goes to the wave.
        const int32_t own = Entry(*this, column, row);
        const Value exploded = self[iv::enemy_matrix][own];
        self[iv::enemy_matrix][own] = noone;
        const Value speed = get(exploded, iv::alien_speed);

        // Each neighbour cell inside the grid: an alien there takes its slot whatever
        // its state; an idle one of the same colour explodes and counts.
        const Value cells[4][2] = {{column - 1, row}, {column + 1, row}, {column, row + 1}, {column, row - 1}};
        const bool outside[4] = {column - 1 < 0, column + 1 >= self[iv::enemy_matrix_x],
                                 row + 1 >= self[iv::enemy_matrix_y], row - 1 < 0};
        for (int32_t k = 0; k < 4; ++k) {
            if (outside[k]) continue;
            const Value o = self[iv::enemy_matrix][Entry(*this, cells[k][0], cells[k][1])];
            if (o == noone || get(o, iv::object_type) != 1) continue;
            slots[k] = o;
            if (get(o, iv::alien_state) == 1 && get(o, iv::alien_type) == colour) {
                count += 1;
                for (auto _ : with(o)) call(scr::ingame_alien_explode);
            }
        }

        // The end of a branch: every idle neighbour freezes; one sound and one wave,
        // scrolling with the formation, when any did.
        if (count == 0) {
            Value frozen = 0;
            for (const Value& o : slots) {
                if (o == noone) continue;
                for (auto _ : with(o)) frozen = Value(whole(frozen) | whole(call(scr::ingame_alien_freeze)));
            }
            if (frozen > 0.5) {
                call(scr::audio_sfx_play, snd::sfx_alien_crystallize);
                const Value wave = call(fn::instance_create, x, y, obj::afx_crystallization_wave);
                set(wave, bv::vspeed, speed);
            }
        }
    }
    return {};
}
