// The picture of the intro's middle scenes, in the window: the controller swaps its
// sprite from scene to scene and it keeps animating whatever it shows.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_intro_emeralds, Create) {
    self[bv::x] = 96;
    self[bv::y] = 16;
    self[bv::image_speed] = 0.1;
}
