// The ship, small in the distance, flying left into the Earth with its flame
// trailing on its right. `state`: 0 flying, 1 vanishing (the first touch of the
// Earth: it plays its eight frames in 40 steps), 2 gone (invisible: the controller
// waits for that).
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_ending_final_ship_small, Create) {
    self[bv::x] = 320;
    self[bv::y] = 56;
    self[bv::image_speed] = 0;
    self[bv::hspeed] = -0.5;
    self[iv::state] = 0;
    self[iv::flame] = call(fn::instance_create, 0, 0, obj::ending_final_ship_small_flame);
}

QSL_EVENT(obj_ending_final_ship_small, Step) {
    set(self[iv::flame], bv::x, self[bv::x] + 8);
    set(self[iv::flame], bv::y, self[bv::y]);
}

// Touching the Earth: only the first touch counts.
QSL_EVENT(obj_ending_final_ship_small, Collision(obj_ending_earth)) {
    if (self[iv::state] == 0) {
        call(scr::audio_sfx_play, snd::sfx_ending_ship_disappear);
        self[bv::image_speed] = 0.2;
        set(self[iv::flame], bv::visible, 0);
        self[iv::state] = 1;
    }
}

// Animation End.
QSL_EVENT(obj_ending_final_ship_small, AnimationEnd) {
    if (self[iv::state] == 1) {
        self[bv::visible] = 0;
        self[bv::image_speed] = 0;
        self[iv::state] = 2;
    }
}
