// A rock of the asteroid field: one of four still frames, in front of the ship
// (type 1) or behind it (type 0), crossing the window from right to left at 3 to 5
// pixels a step while it spins at 5 to 15 degrees a step. It goes once it has left
// the room.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_ending_asteroid, Create) {
    self[iv::type] = call(fn::irandom, 1);
    if (self[iv::type] == 0) {
        self[bv::depth] = 0;
        self[bv::sprite_index] = spr::ending_asteroids_bottom;
    }
    if (self[iv::type] == 1) {
        self[bv::depth] = -2;
        self[bv::sprite_index] = spr::ending_asteroids_top;
    }
    self[bv::image_index] = call(fn::irandom, 3);
    self[bv::image_speed] = 0;
    self[bv::x] = 320;
    self[bv::y] = call(fn::irandom_range, 16, 128);
    self[bv::hspeed] = -call(fn::random_range, 3, 5);
    self[iv::rotation_inc] = call(fn::random_range, 5, 15);
}

QSL_EVENT(obj_ending_asteroid, Step) { self[bv::image_angle] += self[iv::rotation_inc]; }

// Outside the room.
QSL_EVENT(obj_ending_asteroid, OutsideRoom) { call(fn::instance_destroy); }
