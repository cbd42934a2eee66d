// The rock: breaks after 10 points of damage; at rest on its single frame.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_obstacle_rock, Create, 0) {
    call(fn::event_inherited);
    self[iv::o_life] = 10;
    self[bv::image_speed] = 0;
}
