// A light wandering down the ravines: it follows its path at a pixel a step and
// stops at the path's end.
#include "qsl.h"

using namespace qsl;

namespace {
// path_start's end action: stop at the end of the path.
constexpr int32_t kPathActionStop = 0;
}  // namespace

QSL_EVENT(obj_intro_ravines_light, Create) {
    self[bv::x] = 174;
    self[bv::y] = 78;
    self[bv::image_speed] = 0.2;
    call(fn::path_start, pth::intro_ravines_light, 1, kPathActionStop, true);
}
