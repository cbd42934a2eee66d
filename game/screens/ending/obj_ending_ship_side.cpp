// The ship seen from the side in the asteroid field, weaving on its loop.
#include "qsl.h"

using namespace qsl;

namespace {
// path_start's end action: go on from where the path ended (a closed path repeats).
constexpr int32_t kPathActionContinue = 2;
}  // namespace

QSL_EVENT(obj_ending_ship_side, Create) {
    self[bv::x] = 96;
    self[bv::y] = 72;
    call(fn::path_start, pth::ending_ship_side, 0.3, kPathActionContinue, true);
}
