// Alien kind 2, an ordinary colour: the parent's fields, then its colour and the sprites
// of its explosion, freeze and crystallized states.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_alien_2, Create) {
    call(fn::event_inherited);
    self[iv::sprite_index_explode] = spr::alien_2_explode;
    self[iv::sprite_index_freeze] = spr::alien_2_freeze;
    self[iv::sprite_index_crystallized] = spr::alien_2_crystallized;
    self[iv::alien_type] = 2;
}
