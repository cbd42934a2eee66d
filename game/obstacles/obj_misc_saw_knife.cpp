// One knife of a saw: it slides out a pixel a step while its saw attacks and back in
// when the saw stops, always placed on the saw, so it scrolls with it; it goes with
// its saw. It hurts the ship in every step of contact and stays.
#include "qsl.h"

using namespace qsl;

// One knife of a saw: retracted, not attacking, with no saw and no facing until
// the saw's knife script sets them.
QSL_EVENT(obj_misc_saw_knife, Create) {
    self[iv::state] = 0;
    self[iv::attack] = 0;
    self[iv::x_origin] = 0;
    self[iv::y_origin] = 0;
    self[iv::x_dir] = 0;
    self[iv::y_dir] = 0;
    self[iv::inc] = 1;
    self[iv::offset] = 0;
    self[iv::max_offset] = 12;
    self[iv::parent] = noone;
    self[bv::direction] = 0;
}

QSL_EVENT(obj_misc_saw_knife, Step) {
    if (!call(fn::instance_exists, self[iv::parent])) {
        call(fn::instance_destroy);
        return;
    }
    if (self[iv::state] == 0 && self[iv::attack] == 1) {
        self[iv::offset] = call(fn::min, self[iv::max_offset], self[iv::offset] + self[iv::inc]);
        if (self[iv::offset] == self[iv::max_offset]) self[iv::state] = 1;
    } else if (self[iv::state] == 1 && self[iv::attack] == 0) {
        self[iv::offset] = call(fn::max, 0, self[iv::offset] - self[iv::inc]);
        if (self[iv::offset] == 0) self[iv::state] = 0;
    }
    self[bv::x] = get(self[iv::parent], bv::x) + self[iv::x_origin] + self[iv::offset] * self[iv::x_dir];
    self[bv::y] = get(self[iv::parent], bv::y) + self[iv::y_origin] + self[iv::offset] * self[iv::y_dir];
}

QSL_EVENT(obj_misc_saw_knife, Collision(obj_player)) {
    for (auto _ : with(other)) call(scr::ingame_player_damage);
}
