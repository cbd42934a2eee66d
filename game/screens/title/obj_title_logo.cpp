// The game's logo over the title menu.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_title_logo, Create) {
    self[bv::x] = self[bv::view_wview[0]] * 0.5;
    self[bv::y] = 56;
}
