// Alien kind 8, the speed upgrade's carrier: the parent's fields, then its colour and the sprites
// of its explosion, freeze and crystallized states.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_alien_8, Create) {
    call(fn::event_inherited);
    self[iv::sprite_index_explode] = spr::alien_8_explode;
    self[iv::sprite_index_freeze] = spr::alien_8_freeze;
    self[iv::sprite_index_crystallized] = spr::alien_8_crystallized;
    self[iv::alien_type] = 8;
    self[iv::item_type] = obj::item_upgrade_speed;
}
