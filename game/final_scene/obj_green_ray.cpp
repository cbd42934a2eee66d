// The ship's green ray: a head at the ship and a body stretched upward to the ray's
// length, which grows by 2 a step toward its target and never shrinks. The end of its
// opening starts the beam's looping sound and wakes the ship's final scene; asked to
// close (state 3), it plays its opening backwards and is gone before frame 0.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_green_ray, Create) {
    self[bv::x] = get(obj::player, bv::x);
    self[bv::y] = get(obj::player, bv::y) - 8;
    self[bv::depth] = get(obj::player, bv::depth) - 1;
    self[bv::image_speed] = 0.2;
    self[iv::state] = 1;
    self[iv::ray_length] = 32;
    self[iv::ray_length_new] = 32;
    self[iv::ray_sound] = noone;
    call(scr::audio_sfx_play, snd::sfx_final_boss_laser_shot);
}

QSL_EVENT(obj_green_ray, Step) {
    if (self[iv::ray_length] < self[iv::ray_length_new]) {
        self[iv::ray_length] = call(fn::min, self[iv::ray_length] + 2, self[iv::ray_length_new]);
    }
    if (self[iv::state] == 3) {
        self[bv::sprite_index] = spr::misc_green_ray_head_start;
        self[bv::image_index] = self[bv::image_number] - 1;
        self[bv::image_speed] = -self[bv::image_speed];
        self[iv::state] = 4;
    } else if (self[iv::state] == 4 && self[bv::image_index] + self[bv::image_speed] <= 0) {
        call(fn::instance_destroy);
    }
}

// Only the end of the opening acts; each loop of the firing head changes nothing.
QSL_EVENT(obj_green_ray, AnimationEnd) {
    if (self[iv::state] == 1) {
        self[iv::state] = 2;
        self[bv::sprite_index] = spr::misc_green_ray_head_loop;
        self[iv::ray_sound] = call(scr::audio_sfx_play_loop, snd::sfx_final_boss_laser_loop);
        set(obj::player, iv::ai_state, 5);
    }
}

// The head, then the body from 6 above the ray's place upward, its frame the head's.
QSL_EVENT(obj_green_ray, Draw) {
    call(fn::draw_self);
    Value body = spr::misc_green_ray_body_start;
    if (self[iv::state] == 2) body = spr::misc_green_ray_body_loop;
    call(fn::draw_sprite_ext, body, self[bv::image_index], self[bv::x], self[bv::y] - 6, 1, self[iv::ray_length] * 0.5,
         0, c_white, 1);
}
