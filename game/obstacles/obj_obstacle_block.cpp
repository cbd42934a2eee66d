// The armoured block's play: every ship's shot is spent on it. Only a ship that breaks
// blocks (feature 3) wears its armour down by the shot's power; any other ship's shot
// shows the plain impact and leaves it whole. A damaged block keeps its broken look; a
// broken one leaves the grid when its breaking ends, with no item.
#include "qsl.h"

using namespace qsl;

// The armoured block: 10 points of armour, at rest on its single frame.
QSL_EVENT(obj_obstacle_block, Create) {
    call(fn::event_inherited);
    self[bv::image_speed] = 0;
    self[iv::life] = 10;
}

QSL_EVENT(obj_obstacle_block, Collision(obj_projectile_ship)) {
    for (auto _ : with(other)) call(scr::ingame_projectile_ship_impact);
    if (self[iv::o_state] == 3) return;
    self[iv::o_state] = 2;
    if (get(obj::player, iv::ship_feature) != 3) {
        self[bv::sprite_index] = spr::obstacle_block_normal_impact;
        call(scr::ingame_radio_start, 7, 0.5, false, noone);
    } else {
        // The spent shot is still readable: it leaves the room at the end of the step.
        self[iv::life] -= other[iv::damage_power];
        if (self[iv::life] <= 0) {
            call(scr::audio_sfx_play, snd::sfx_obstacle_rock_explosion);
            self[bv::sprite_index] = spr::obstacle_block_destroy;
            self[iv::o_state] = 3;
        } else {
            self[bv::sprite_index] = spr::obstacle_block_broken_impact;
        }
    }
    self[bv::image_index] = 0;
    self[bv::image_speed] = 0.4;
}

QSL_EVENT(obj_obstacle_block, AnimationEnd) {
    if (self[bv::sprite_index] == spr::obstacle_block_normal_impact) {
        self[iv::o_state] = 1;
        self[bv::sprite_index] = spr::obstacle_block_normal;
        self[bv::image_speed] = 0;
    } else if (self[bv::sprite_index] == spr::obstacle_block_broken_impact) {
        self[iv::o_state] = 1;
        self[bv::sprite_index] = spr::obstacle_block_broken;
        self[bv::image_speed] = 0;
    } else if (self[bv::sprite_index] == spr::obstacle_block_destroy) {
        call(scr::ingame_matrix_remove_object, self[iv::index_x], self[iv::index_y], true);
    }
}
