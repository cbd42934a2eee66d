// One credits entry at a time on the lower black bar: the heading over the body,
// centred. An entry fades in over 100 steps, stays four seconds, fades out over 100
// steps and then reports `finished`; `scr_ending_text_display` starts the next.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_ending_credits_text, Create) {
    self[iv::title] = "";
    self[iv::text] = "";
    self[iv::alpha] = 0;
    self[iv::alpha_new] = 1;
    self[iv::alpha_inc] = 0.01;
    self[iv::finished] = 0;
}

// The hold is over.
QSL_EVENT(obj_ending_credits_text, Alarm(0)) { self[iv::alpha_new] = 0; }

QSL_EVENT(obj_ending_credits_text, Step) {
    if (self[iv::alpha] < self[iv::alpha_new]) {
        self[iv::alpha] = call(fn::min, self[iv::alpha] + self[iv::alpha_inc], 1);
        if (self[iv::alpha] >= 1) self[bv::alarm[0]] = self[bv::room_speed] * 4;
    } else if (self[iv::alpha] > self[iv::alpha_new]) {
        self[iv::alpha] = call(fn::max, 0, self[iv::alpha] - self[iv::alpha_inc]);
        if (self[iv::alpha] <= 0) self[iv::finished] = 1;
    }
}

QSL_EVENT(obj_ending_credits_text, Draw) {
    call(fn::draw_set_colour, c_white);
    call(fn::draw_set_alpha, self[iv::alpha]);
    call(fn::draw_set_halign, fa_center);
    call(fn::draw_set_valign, fa_top);
    call(fn::draw_set_font, global[gv::bmf_menu_title]);
    call(fn::draw_text, 200, 144, self[iv::title]);
    call(fn::draw_set_font, global[gv::bmf_radio_message]);
    call(fn::draw_text, 200, 164, self[iv::text]);
    call(fn::draw_set_alpha, 1);
}
