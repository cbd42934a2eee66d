// The armoured block: 10 points of armour, at rest on its single frame.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_obstacle_block, Create, 0) {
    call(fn::event_inherited);
    self[bv::image_speed] = 0;
    self[iv::life] = 10;
}
