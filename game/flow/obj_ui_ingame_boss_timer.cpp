// The boss timer of the right panel: minutes and seconds of boss fighting, "0:00"
// until the first boss. It counts while started and keeps its seconds across a
// stop, so that a run's several bosses add up.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_ui_ingame_boss_timer, Create) {
    self[bv::depth] = -20;
    self[iv::seconds] = 0;
    self[iv::seconds_string] = "0:00";
    self[iv::active] = false;
    self[iv::font] = global[gv::bmf_ingame_score];
    self[iv::s] = 0;
    self[iv::m] = 0;
}

// Once a second: one more second, shown and counted on only while running.
QSL_EVENT(obj_ui_ingame_boss_timer, Alarm(0)) {
    self[iv::seconds] += 1;
    if (self[iv::active]) {
        self[iv::m] = call(fn::floor, self[iv::seconds] / 60);
        self[iv::s] = call(fn::floor, mod(self[iv::seconds], 60));
        if (self[iv::s] < 10) {
            self[iv::seconds_string] = call(fn::string, self[iv::m]) + ":0" + call(fn::string, self[iv::s]);
        } else {
            self[iv::seconds_string] = call(fn::string, self[iv::m]) + ":" + call(fn::string, self[iv::s]);
        }
        self[bv::alarm[0]] = self[bv::room_speed];
    }
}

QSL_EVENT(obj_ui_ingame_boss_timer, Draw) {
    call(fn::draw_set_alpha, 1);
    call(fn::draw_set_font, self[iv::font]);
    call(fn::draw_set_colour, c_white);
    call(fn::draw_set_valign, fa_top);
    call(fn::draw_set_halign, fa_right);
    call(fn::draw_text, self[bv::x], self[bv::y], self[iv::seconds_string]);
}
