// The ship's shots: the parent of the five power levels (which differ only in their
// sprite). Its shots are the player's, so they never hurt the ship.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_projectile_ship, Create) {
    call(fn::event_inherited);
    self[iv::owner] = 1;
    self[iv::damage_power] = 1;
}
