// The saw's play: once it has entered the view it waits three seconds, thrusts its
// four knives out for a second and pulls them back, over and over. Shots are spent on
// it without harm.
#include "qsl.h"

using namespace qsl;

// The saw: resting, not yet active, with its four knives pointing right, up, left
// and down.
QSL_EVENT(obj_obstacle_saw, Create) {
    call(fn::event_inherited);
    self[bv::image_speed] = 0;
    self[iv::active] = false;
    self[iv::knife_1] = call(scr::ingame_obstacle_saw_create_knife, self[bv::id], 0);
    self[iv::knife_2] = call(scr::ingame_obstacle_saw_create_knife, self[bv::id], 90);
    self[iv::knife_3] = call(scr::ingame_obstacle_saw_create_knife, self[bv::id], 180);
    self[iv::knife_4] = call(scr::ingame_obstacle_saw_create_knife, self[bv::id], 270);
}

QSL_EVENT(obj_obstacle_saw, Alarm(0)) {
    if (self[iv::o_state] == 6) {
        call(scr::audio_sfx_play, snd::sfx_obstacle_saw_knife);
        self[iv::o_state] = 7;
        set(self[iv::knife_1], iv::attack, 1);
        set(self[iv::knife_2], iv::attack, 1);
        set(self[iv::knife_3], iv::attack, 1);
        set(self[iv::knife_4], iv::attack, 1);
        self[bv::alarm[0]] = self[bv::room_speed];
    } else if (self[iv::o_state] == 7) {
        self[iv::o_state] = 1;
        set(self[iv::knife_1], iv::attack, 0);
        set(self[iv::knife_2], iv::attack, 0);
        set(self[iv::knife_3], iv::attack, 0);
        set(self[iv::knife_4], iv::attack, 0);
    }
}

// Scrolls and leaves as every obstacle. The first Step below the top of the view only
// wakes the saw; from the next one, a resting saw starts its wait.
QSL_EVENT(obj_obstacle_saw, Step) {
    call(fn::event_inherited);
    if (!self[iv::active]) {
        if (self[bv::y] > 0) self[iv::active] = true;
    } else if (self[iv::o_state] == 1) {
        self[bv::alarm[0]] = self[bv::room_speed] * 3;
        self[iv::o_state] = 6;
    }
}

QSL_EVENT(obj_obstacle_saw, Collision(obj_projectile_ship)) {
    for (auto _ : with(other)) call(scr::ingame_projectile_ship_impact);
}
