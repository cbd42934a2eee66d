// The planets of the first scene, drifting left across the star field.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_intro_planets, Create) {
    self[bv::x] = 128;
    self[bv::y] = 16;
    self[bv::hspeed] = -0.1;
}
