// The player's ship on the launch pad, with its engine flame behind its tail.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_intro_ship, Create) {
    self[bv::image_speed] = 0.4;
    self[bv::x] = 200;
    self[bv::y] = 72;
    self[iv::flame] = call(fn::instance_create, 0, 0, obj::intro_ship_flame);
}

// The flame follows the ship.
QSL_EVENT(obj_intro_ship, Step) {
    set(self[iv::flame], bv::x, self[bv::x] - 23);
    set(self[iv::flame], bv::y, self[bv::y] + 4);
}
