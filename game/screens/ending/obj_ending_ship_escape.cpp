// The ship escaping the exploding planet: it grows from nothing to full size over
// 200 steps while it sweeps down and to the right out of the window.
#include "qsl.h"

using namespace qsl;

namespace {
// path_start's end action: stop at the end of the path.
constexpr int32_t kPathActionStop = 0;
}  // namespace

QSL_EVENT(obj_ending_ship_escape, Create) {
    self[bv::image_speed] = 0.3;
    self[bv::image_xscale] = 0;
    self[bv::x] = 128;
    self[bv::y] = 48;
    call(fn::path_start, pth::ending_ship_escape, 1, kPathActionStop, true);
}

QSL_EVENT(obj_ending_ship_escape, Step) {
    self[bv::image_xscale] = call(fn::min, self[bv::image_xscale] + 0.005, 1);
    self[bv::image_yscale] = self[bv::image_xscale];
}
