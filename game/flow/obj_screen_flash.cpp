// A flash of colour over the whole view that fades as it is drawn and removes
// itself: white by default, 20 frames long; its creator may change `color` or `spd`
// right after creating it.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_screen_flash, Create) {
    self[bv::depth] = -22;
    self[iv::alpha] = 1;
    self[iv::spd] = 0.05;
    self[iv::color] = c_white;
}

// Drawn, then fainter by `spd`; gone once it is drawn at nothing.
QSL_EVENT(obj_screen_flash, Draw) {
    call(fn::draw_set_colour, self[iv::color]);
    call(fn::draw_set_alpha, self[iv::alpha]);
    call(fn::draw_rectangle, self[bv::view_xview[0]], self[bv::view_yview[0]],
         self[bv::view_xview[0]] + self[bv::view_wview[0]], self[bv::view_yview[0]] + self[bv::view_hview[0]], false);
    call(fn::draw_set_alpha, 1);
    self[iv::alpha] = call(fn::max, self[iv::alpha] - self[iv::spd], 0);
    if (self[iv::alpha] == 0) call(fn::instance_destroy);
}
