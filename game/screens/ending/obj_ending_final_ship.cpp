// The ship over the final landscape, holding one frame, its engine flame behind its
// tail, hovering slowly on its loop. Told to leave (`state` 1) it speeds off to the
// right; past x 352 it makes the small ship that flies to the Earth, moves the
// controller on and goes, leaving its flame where it was, outside the window.
#include "qsl.h"

using namespace qsl;

namespace {
// path_start's end actions: stop at the end of the path; go on from where it ended.
constexpr int32_t kPathActionStop = 0;
constexpr int32_t kPathActionContinue = 2;
}  // namespace

QSL_EVENT(obj_ending_final_ship, Create) {
    self[bv::image_index] = 4;
    self[bv::image_speed] = 0;
    self[bv::x] = 180;
    self[bv::y] = 72;
    self[iv::flame] = call(fn::instance_create, 0, 0, obj::intro_ship_flame);
    call(fn::path_start, pth::ending_ship_final, 0.1, kPathActionContinue, false);
    self[iv::state] = 0;
}

QSL_EVENT(obj_ending_final_ship, Step) {
    set(self[iv::flame], bv::x, self[bv::x] - 23);
    set(self[iv::flame], bv::y, self[bv::y] + 4);
    if (self[iv::state] == 1) {
        call(fn::path_end);
        call(fn::path_start, pth::ending_ship_final_go_away, 10, kPathActionStop, false);
        self[iv::state] = 2;
    } else if (self[iv::state] == 2) {
        if (self[bv::x] > 352) {
            call(fn::instance_create, 0, 0, obj::ending_final_ship_small);
            for (auto _ : with(obj::ending_controller)) self[iv::state] += 1;
            call(fn::instance_destroy);
        }
    }
}
