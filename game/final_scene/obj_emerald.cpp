// An emerald of the final scene: it leaves from above the play column straight for the
// ship (which stands still then), and once caught lengthens the green ray's target by 4
// and plays its pick animation where it was caught.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_emerald, Create) {
    self[bv::x] = call(fn::random_range, self[bv::view_wview[0]] * 0.5 - 80, self[bv::view_wview[0]] * 0.5 + 80);
    self[bv::y] = -16;
    self[bv::depth] = get(obj::green_ray, bv::depth) - 1;
    self[bv::direction] =
        call(fn::point_direction, self[bv::x], self[bv::y], get(obj::player, bv::x), get(obj::player, bv::y));
    self[bv::speed] = 5;
    self[bv::image_speed] = 0.2;
    self[iv::state] = 1;
}

// Caught once: the touches of the pick animation that follow add nothing.
QSL_EVENT(obj_emerald, Collision(obj_player)) {
    if (self[iv::state] == 1) {
        call(scr::audio_sfx_play, snd::sfx_final_boss_emerald_get);
        self[iv::state] = 2;
        self[bv::sprite_index] = spr::item_emerald_pick;
        self[bv::speed] = 0;
        set(obj::green_ray, iv::ray_length_new, get(obj::green_ray, iv::ray_length_new) + 4);
    }
}

QSL_EVENT(obj_emerald, AnimationEnd) {
    if (self[iv::state] == 2) call(fn::instance_destroy);
}
