// Alien kind 7, the defense upgrade's carrier: the parent's fields, then its colour and the sprites
// of its explosion, freeze and crystallized states.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_alien_7, Create) {
    call(fn::event_inherited);
    self[iv::sprite_index_explode] = spr::alien_7_explode;
    self[iv::sprite_index_freeze] = spr::alien_7_freeze;
    self[iv::sprite_index_crystallized] = spr::alien_7_crystallized;
    self[iv::alien_type] = 7;
    self[iv::item_type] = obj::item_upgrade_defense;
}
