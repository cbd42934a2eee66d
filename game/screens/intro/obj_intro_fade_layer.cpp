// The full-screen fade of the cutscenes, in front of everything. `fade_alpha` moves
// by `fade_alpha_inc` a step toward `fade_alpha_new`; `fade_active`, set by the fade
// scripts, is cleared when the opacity arrives at 0 or 1.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_intro_fade_layer, Create) {
    self[iv::fade_alpha] = 0;
    self[iv::fade_alpha_new] = 0;
    self[iv::fade_alpha_inc] = 0.05;
    self[iv::fade_color] = c_black;
    self[iv::fade_active] = 0;
}

QSL_EVENT(obj_intro_fade_layer, Step) {
    if (self[iv::fade_alpha] < self[iv::fade_alpha_new]) {
        self[iv::fade_alpha] = call(fn::min, self[iv::fade_alpha] + self[iv::fade_alpha_inc], 1);
        if (self[iv::fade_alpha] >= 1) self[iv::fade_active] = 0;
    } else if (self[iv::fade_alpha] > self[iv::fade_alpha_new]) {
        self[iv::fade_alpha] = call(fn::max, 0, self[iv::fade_alpha] - self[iv::fade_alpha_inc]);
        if (self[iv::fade_alpha] <= 0) self[iv::fade_active] = 0;
    }
}

// Drawn every step, also when clear.
QSL_EVENT(obj_intro_fade_layer, Draw) {
    call(fn::draw_set_colour, self[iv::fade_color]);
    call(fn::draw_set_alpha, self[iv::fade_alpha]);
    call(fn::draw_rectangle, 0, 0, 400, 240, false);
    call(fn::draw_set_colour, c_white);
    call(fn::draw_set_alpha, 1);
}
