// Alien kind 3, an ordinary colour: the parent's fields, then its colour and the sprites
// of its explosion, freeze and crystallized states.
#include "game_assets.h"
#include "qsl.h"

using namespace qsl;
namespace spr = game::spr;

QSL_EVENT(obj_alien_3, Create, 0) {
    call(fn::event_inherited);
    self[iv::sprite_index_explode] = spr::alien_3_explode;
    self[iv::sprite_index_freeze] = spr::alien_3_freeze;
    self[iv::sprite_index_crystallized] = spr::alien_3_crystallized;
    self[iv::alien_type] = 3;
}
