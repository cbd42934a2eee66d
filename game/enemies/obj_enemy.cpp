// The free-moving enemies' parent: the set-up every kind shares and the scrolling with
// the formation, which every kind's Step runs first, in every state.
#include "qsl.h"

using namespace qsl;

// Still and inactive until the stage starts the formation moving (spd) and the enemy
// enters the view; its life grows with the stages cleared.
QSL_EVENT(obj_enemy, Create) {
    self[bv::depth] = -2;
    self[iv::spd] = 0;
    self[iv::life] = call(scr::data_stage_total_cleared) + 5;
    self[bv::image_speed] = 0.15;
    self[iv::state] = 1;
    self[iv::limit_top] = -16;
    self[iv::limit_bottom] = self[bv::view_hview[0]] + 16;
    self[iv::limit_left] = global[gv::screen_limit_left] + 8;
    self[iv::limit_right] = global[gv::screen_limit_right] - 8;
    self[iv::active] = false;
}

QSL_EVENT(obj_enemy, Step) { self[bv::y] += self[iv::spd]; }
