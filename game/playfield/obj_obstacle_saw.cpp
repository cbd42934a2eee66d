// The saw: resting, not yet active, with its four knives pointing right, up, left
// and down.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_obstacle_saw, Create, 0) {
    call(fn::event_inherited);
    self[bv::image_speed] = 0;
    self[iv::active] = false;
    self[iv::knife_1] = call(sc::scr_ingame_obstacle_saw_create_knife, self[bv::id], 0);
    self[iv::knife_2] = call(sc::scr_ingame_obstacle_saw_create_knife, self[bv::id], 90);
    self[iv::knife_3] = call(sc::scr_ingame_obstacle_saw_create_knife, self[bv::id], 180);
    self[iv::knife_4] = call(sc::scr_ingame_obstacle_saw_create_knife, self[bv::id], 270);
}
