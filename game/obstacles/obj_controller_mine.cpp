// A mine's blast: standing where the mine was when its second explosion phase began,
// it walks once around the mine's eight neighbouring cells, one per step, clockwise on
// the screen from the cell above: an explosion effect 18 pixels out toward the cell,
// and the cell's object damaged. After the eighth it is gone. It never touches the
// mine's own cell and finishes even after the mine has left.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_controller_mine, Create) {
    self[iv::index_x] = 0;
    self[iv::index_y] = 0;
    self[iv::step] = 0;
    self[iv::angle] = 135;
    self[iv::angle_inc] = -45;
    self[iv::radius] = 18;
}

QSL_EVENT(obj_controller_mine, Step) {
    self[iv::step] += 1;
    self[iv::angle] += self[iv::angle_inc];
    call(fn::instance_create, self[bv::x] + call(fn::lengthdir_x, self[iv::radius], self[iv::angle]),
         self[bv::y] + call(fn::lengthdir_y, self[iv::radius], self[iv::angle]), obj::afx_mine_explosion);
    if (self[iv::step] == 1) {
        call(scr::ingame_matrix_damage_object, self[iv::index_x], self[iv::index_y] + 1);
    } else if (self[iv::step] == 2) {
        call(scr::ingame_matrix_damage_object, self[iv::index_x] + 1, self[iv::index_y] + 1);
    } else if (self[iv::step] == 3) {
        call(scr::ingame_matrix_damage_object, self[iv::index_x] + 1, self[iv::index_y]);
    } else if (self[iv::step] == 4) {
        call(scr::ingame_matrix_damage_object, self[iv::index_x] + 1, self[iv::index_y] - 1);
    } else if (self[iv::step] == 5) {
        call(scr::ingame_matrix_damage_object, self[iv::index_x], self[iv::index_y] - 1);
    } else if (self[iv::step] == 6) {
        call(scr::ingame_matrix_damage_object, self[iv::index_x] - 1, self[iv::index_y] - 1);
    } else if (self[iv::step] == 7) {
        call(scr::ingame_matrix_damage_object, self[iv::index_x] - 1, self[iv::index_y]);
    } else if (self[iv::step] == 8) {
        call(scr::ingame_matrix_damage_object, self[iv::index_x] - 1, self[iv::index_y] + 1);
        call(fn::instance_destroy);
    }
}
