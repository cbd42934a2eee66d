// The obstacles' common parent: the grid fields every obstacle kind starts with,
// resting and standing still until the stage moves the formation.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_obstacle, Create, 0) {
    self[iv::object_type] = 2;
    self[bv::depth] = 0;
    self[iv::o_state] = 1;
    self[iv::o_speed] = 0;
    self[iv::o_life] = 0;
    self[iv::index_x] = 0;
    self[iv::index_y] = 0;
    self[iv::view_limit_y] = self[bv::view_hview[0]] + 16;
}
