// The black frame of the cutscenes: it leaves open only the picture window, x 96 to
// 304 and y 16 to 128, and hides whatever the scene objects draw outside it.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_intro_crop_layer, Draw) {
    call(fn::draw_set_alpha, 1);
    call(fn::draw_set_colour, c_black);
    call(fn::draw_rectangle, 0, 0, 400, 16, false);
    call(fn::draw_rectangle, 0, 128, 400, 240, false);
    call(fn::draw_rectangle, 0, 0, 96, 240, false);
    call(fn::draw_rectangle, 304, 0, 400, 240, false);
    call(fn::draw_set_colour, c_white);
}
