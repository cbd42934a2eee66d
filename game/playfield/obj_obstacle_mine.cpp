// The mine: animating at rest, no alarm sound playing yet.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_obstacle_mine, Create, 0) {
    call(fn::event_inherited);
    self[bv::image_speed] = 0.15;
    self[iv::mine_sound] = noone;
}
