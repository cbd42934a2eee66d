// The planet along the bottom of the menu rooms, its two frames alternating every
// five steps.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_title_planet, Create) {
    self[bv::x] = 0;
    self[bv::y] = self[bv::view_hview[0]];
    self[bv::image_speed] = 0.2;
}
