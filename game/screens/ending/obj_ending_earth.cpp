// The Earth, creeping into the window from the right.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_ending_earth, Create) {
    self[bv::x] = 336;
    self[bv::y] = 56;
    self[bv::hspeed] = -0.05;
}
