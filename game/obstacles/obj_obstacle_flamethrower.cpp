// The flamethrower's play: once in the view it waits three seconds, opens, sends a
// burst of 10 flames along its facing, 9 steps apart, closes by playing its opening
// backward and waits again. Shots are spent on it without harm.
#include "qsl.h"

using namespace qsl;

// The flamethrower: closed, with a full burst of 10 flames.
QSL_EVENT(obj_obstacle_flamethrower, Create) {
    call(fn::event_inherited);
    self[bv::image_speed] = 0;
    self[iv::num_shots] = 10;
}

QSL_EVENT(obj_obstacle_flamethrower, Alarm(0)) {
    if (self[iv::o_state] == 6) {
        self[bv::sprite_index] = spr::obstacle_flamethrower_active;
        self[bv::image_index] = 0;
        self[bv::image_speed] = 0.1;
        self[iv::o_state] = 5;
    } else if (self[iv::o_state] == 7) {
        // One flame 6 pixels out along the facing; the burst's first is drawn in front.
        const Value fire = call(fn::instance_create, self[bv::x] + call(fn::lengthdir_x, 6, self[bv::image_angle]),
                                self[bv::y] + call(fn::lengthdir_y, 6, self[bv::image_angle]), obj::misc_fire);
        set(fire, bv::speed, 1);
        set(fire, bv::direction, self[bv::image_angle]);
        set(fire, bv::depth, -self[iv::num_shots]);
        self[iv::num_shots] -= 1;
        if (self[iv::num_shots] > 0) {
            self[bv::alarm[0]] = self[bv::room_speed] * 0.15;
        } else {
            self[bv::sprite_index] = spr::obstacle_flamethrower_active;
            self[bv::image_index] = self[bv::image_number] - 1;
            self[bv::image_speed] = -0.1;
            self[iv::o_state] = 8;
        }
    }
}

// Scrolls and leaves as every obstacle; a resting flamethrower in the view starts its
// wait with a full burst.
QSL_EVENT(obj_obstacle_flamethrower, Step) {
    call(fn::event_inherited);
    if (self[iv::o_state] == 1 && self[bv::y] > 0) {
        self[bv::alarm[0]] = self[bv::room_speed] * 3;
        self[iv::o_state] = 6;
        self[iv::num_shots] = 10;
    }
}

QSL_EVENT(obj_obstacle_flamethrower, Collision(obj_projectile_ship)) {
    for (auto _ : with(other)) call(scr::ingame_projectile_ship_impact);
}

// Fully open: the roar, and the first flame 9 steps later. Closed again (the backward
// animation passed its first frame): at rest.
QSL_EVENT(obj_obstacle_flamethrower, AnimationEnd) {
    if (self[iv::o_state] == 5) {
        call(scr::audio_sfx_play, snd::sfx_obstacle_flamethrower);
        self[iv::o_state] = 7;
        self[bv::image_speed] = 0;
        self[bv::alarm[0]] = self[bv::room_speed] * 0.15;
    } else if (self[iv::o_state] == 8) {
        self[iv::o_state] = 1;
        self[bv::sprite_index] = spr::obstacle_flamethrower_normal;
        self[bv::image_index] = 0;
        self[bv::image_speed] = 0;
    }
}
