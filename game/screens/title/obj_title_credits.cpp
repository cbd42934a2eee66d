// The credits line at the foot of the title.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_title_credits, Create) {
    self[bv::x] = self[bv::view_wview[0]] * 0.5;
    self[bv::y] = self[bv::view_hview[0]] - 16;
}
