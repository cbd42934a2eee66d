// Alien kind 9, the attack upgrade's carrier: the parent's fields, then its colour and the sprites
// of its explosion, freeze and crystallized states.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_alien_9, Create) {
    call(fn::event_inherited);
    self[iv::sprite_index_explode] = spr::alien_9_explode;
    self[iv::sprite_index_freeze] = spr::alien_9_freeze;
    self[iv::sprite_index_crystallized] = spr::alien_9_crystallized;
    self[iv::alien_type] = 9;
    self[iv::item_type] = obj::item_upgrade_attack;
}
