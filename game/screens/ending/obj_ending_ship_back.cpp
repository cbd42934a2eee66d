// The player's ship seen from behind, hovering in a small loop; told to fly away
// (`state` 1) it shrinks to nothing in 100 steps and stays there.
#include "qsl.h"

using namespace qsl;

namespace {
// path_start's end action: go on from where the path ended (a closed path repeats).
constexpr int32_t kPathActionContinue = 2;
}  // namespace

QSL_EVENT(obj_ending_ship_back, Create) {
    self[iv::state] = 0;
    self[bv::image_speed] = 0.5;
    self[bv::x] = 200;
    self[bv::y] = 64;
    call(fn::path_start, pth::ending_ship_back, 0.3, kPathActionContinue, false);
}

QSL_EVENT(obj_ending_ship_back, Step) {
    if (self[iv::state] == 1) {
        self[bv::image_xscale] = call(fn::max, 0, self[bv::image_xscale] - 0.01);
        self[bv::image_yscale] = self[bv::image_xscale];
    }
}
