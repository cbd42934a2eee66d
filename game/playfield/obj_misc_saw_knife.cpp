// One knife of a saw: retracted, not attacking, with no saw and no facing until
// the saw's knife script sets them.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_misc_saw_knife, Create, 0) {
    self[iv::state] = 0;
    self[iv::attack] = 0;
    self[iv::x_origin] = 0;
    self[iv::y_origin] = 0;
    self[iv::x_dir] = 0;
    self[iv::y_dir] = 0;
    self[iv::inc] = 1;
    self[iv::offset] = 0;
    self[iv::max_offset] = 12;
    self[iv::parent] = noone;
    self[bv::direction] = 0;
}
