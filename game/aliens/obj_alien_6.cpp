// Alien kind 6, the emerald carrier: the parent's fields, then its colour and the sprites
// of its explosion, freeze and crystallized states.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_alien_6, Create) {
    call(fn::event_inherited);
    self[iv::sprite_index_explode] = spr::alien_6_explode;
    self[iv::sprite_index_freeze] = spr::alien_6_freeze;
    self[iv::sprite_index_crystallized] = spr::alien_6_crystallized;
    self[iv::alien_type] = 6;
    self[iv::item_type] = obj::item_emerald;
}
