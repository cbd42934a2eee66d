// The cutscenes' typewriter text under the picture window. `state`: 0 hidden, 1 a new
// text given, 2 typing, 3 all shown. The first character comes in the step after
// the text is given, then one more every `room_speed` x 0.05 steps; the '#' line
// breaks count as characters.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_intro_text, Create) {
    self[bv::x] = 96;
    self[bv::y] = 144;
    self[iv::w] = 208;
    self[iv::font] = global[gv::bmf_radio_message];
    self[iv::text] = "";
    self[iv::text_copy] = self[iv::text];
    self[iv::char_count] = 0;
    self[iv::show_char] = 1;
    self[iv::state] = 0;
}

// The next character may come.
QSL_EVENT(obj_intro_text, Alarm(0)) { self[iv::show_char] = 1; }

QSL_EVENT(obj_intro_text, Step) {
    if (self[iv::state] == 1) {
        self[iv::char_count] = 1;
        self[iv::state] = 2;
        self[iv::show_char] = 1;
    } else if (self[iv::state] == 2) {
        if (whole(self[iv::show_char]) >= 1) {
            self[iv::text] = call(fn::string_copy, self[iv::text_copy], 1, self[iv::char_count]);
            self[iv::char_count] += 1;
            if (self[iv::char_count] <= call(fn::string_length, self[iv::text_copy])) {
                self[iv::show_char] = 0;
                self[bv::alarm[0]] = self[bv::room_speed] * 0.05;
            } else {
                self[iv::state] = 3;
            }
        }
    }
}

// The part typed so far, 14 pixels from line to line, in white.
QSL_EVENT(obj_intro_text, Draw) {
    if (self[iv::state] != 0) {
        call(fn::draw_set_colour, c_white);
        call(fn::draw_set_font, self[iv::font]);
        call(fn::draw_set_halign, fa_left);
        call(fn::draw_set_valign, fa_top);
        call(fn::draw_text_ext_transformed, self[bv::x], self[bv::y], self[iv::text], 14, -1, 1, 1, 0);
        call(fn::draw_set_alpha, 1);
    }
}
