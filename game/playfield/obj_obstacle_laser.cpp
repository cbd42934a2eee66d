// The laser: watching, with its own beam made at once and kept hidden until it
// fires.
#include "game_assets.h"
#include "qsl.h"

using namespace qsl;
namespace obj = game::obj;

QSL_EVENT(obj_obstacle_laser, Create, 0) {
    call(fn::event_inherited);
    self[bv::image_speed] = 0;
    self[iv::laser] = call(fn::instance_create, self[bv::x], self[bv::y], obj::misc_laser_beam);
    set(self[iv::laser], bv::visible, false);
}
