// Alien kind 5, an ordinary colour: the parent's fields, then its colour and the sprites
// of its explosion, freeze and crystallized states.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_alien_5, Create) {
    call(fn::event_inherited);
    self[iv::sprite_index_explode] = spr::alien_5_explode;
    self[iv::sprite_index_freeze] = spr::alien_5_freeze;
    self[iv::sprite_index_crystallized] = spr::alien_5_crystallized;
    self[iv::alien_type] = 5;
}
