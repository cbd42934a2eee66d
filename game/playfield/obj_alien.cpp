// The aliens' common parent: the grid fields every alien kind starts with, idle at
// a random frame of its kind's idle sprite so that neighbours of one colour
// animate out of step.
#include "game_assets.h"
#include "qsl.h"

using namespace qsl;
namespace obj = game::obj;

QSL_EVENT(obj_alien, Create, 0) {
    self[iv::object_type] = 1;
    self[bv::depth] = 0;
    self[bv::image_index] = call(fn::floor, call(fn::random, self[bv::image_number]));
    self[bv::image_speed] = 0.18;
    self[iv::alien_state] = 1;
    self[iv::alien_type] = 0;
    self[iv::alien_speed] = 0;
    self[iv::index_x] = 0;
    self[iv::index_y] = 0;
    self[iv::hit_allowed] = false;
    self[iv::view_limit_y] = self[bv::view_hview[0]] + 32;
    self[iv::tag] = 0;
    self[iv::item_type] = obj::item_gem;
}
