// The developer's logo that opens the intro: in over 50 steps, held for a second and
// a half, out over 50 steps; then it hands the controller on to the scenes.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_intro_logo, Create) {
    self[bv::image_alpha] = 0;
    self[iv::alpha] = 0;
    self[iv::alpha_new] = 1;
    self[iv::alpha_inc] = 0.02;
    self[bv::x] = self[bv::view_wview[0]] / 2;
    self[bv::y] = self[bv::view_hview[0]] / 2;
}

// The hold is over.
QSL_EVENT(obj_intro_logo, Alarm(0)) { self[iv::alpha_new] = 0; }

QSL_EVENT(obj_intro_logo, Step) {
    if (self[iv::alpha] < self[iv::alpha_new]) {
        self[iv::alpha] = call(fn::min, self[iv::alpha] + self[iv::alpha_inc], 1);
        if (self[iv::alpha] == 1) self[bv::alarm[0]] = self[bv::room_speed] * 1.5;
    } else if (self[iv::alpha] > self[iv::alpha_new]) {
        self[iv::alpha] = call(fn::max, 0, self[iv::alpha] - self[iv::alpha_inc]);
        if (self[iv::alpha] == 0) {
            set(obj::intro_controller, iv::state, 2);
            call(fn::instance_destroy);
        }
    }
    self[bv::image_alpha] = self[iv::alpha];
}
