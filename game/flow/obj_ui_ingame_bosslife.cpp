// The boss's life bar: empty at first; its width follows `xscale_new` by 1 % of the
// bar a step, filling or draining.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_ui_ingame_bosslife, Create) {
    self[bv::depth] = -20;
    self[bv::x] = 337;
    self[bv::y] = 33;
    self[bv::image_xscale] = 0;
    self[iv::xscale_new] = 0;
}

QSL_EVENT(obj_ui_ingame_bosslife, Step) {
    if (self[iv::xscale_new] > self[bv::image_xscale]) {
        self[bv::image_xscale] = call(fn::min, self[bv::image_xscale] + 0.01, self[iv::xscale_new]);
    } else if (self[iv::xscale_new] < self[bv::image_xscale]) {
        self[bv::image_xscale] = call(fn::max, self[bv::image_xscale] - 0.01, self[iv::xscale_new]);
    }
}
