// The flamethrower: closed, with a full burst of 10 flames.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_obstacle_flamethrower, Create, 0) {
    call(fn::event_inherited);
    self[bv::image_speed] = 0;
    self[iv::num_shots] = 10;
}
