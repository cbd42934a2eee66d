// The ship's life gauge: one frame per life left (scr_ingame_ui_life_set picks it).
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_ui_ingame_life, Create) {
    self[bv::depth] = -20;
    self[bv::image_speed] = 0;
    self[bv::image_index] = 0;
    self[bv::x] = 23;
    self[bv::y] = 34;
}
