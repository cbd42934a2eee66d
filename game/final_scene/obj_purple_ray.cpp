// The last boss's purple ray: a head below the boss and a body stretched downward to
// the ray's length, which grows by 2 a step toward its target and never shrinks.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_purple_ray, Create) {
    self[bv::x] = get(obj::boss_6, bv::x);
    self[bv::y] = get(obj::boss_6, bv::y) + 12;
    self[bv::depth] = get(obj::boss_6, bv::depth) - 1;
    self[bv::image_speed] = 0.2;
    self[iv::state] = 1;
    self[iv::ray_length] = 96;
    self[iv::ray_length_new] = 96;
}

QSL_EVENT(obj_purple_ray, Step) {
    if (self[iv::ray_length] < self[iv::ray_length_new]) {
        self[iv::ray_length] = call(fn::min, self[iv::ray_length] + 2, self[iv::ray_length_new]);
    }
}

QSL_EVENT(obj_purple_ray, AnimationEnd) {
    if (self[iv::state] == 1) {
        self[iv::state] = 2;
        self[bv::sprite_index] = spr::misc_purple_ray_head_loop;
    }
}

// The head, then the body from 10 below the ray's place downward, its frame the head's.
QSL_EVENT(obj_purple_ray, Draw) {
    call(fn::draw_self);
    Value body = spr::misc_purple_ray_body_loop;
    if (self[iv::state] == 1) body = spr::misc_purple_ray_body_start;
    call(fn::draw_sprite_ext, body, self[bv::image_index], self[bv::x], self[bv::y] + 10, 1, self[iv::ray_length] * 0.5,
         0, c_white, 1);
}
