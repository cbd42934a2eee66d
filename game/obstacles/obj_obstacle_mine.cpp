// The mine's play: the ship passing closer than 24 pixels arms it, and it explodes a
// second later, or at once when shot (the shot is spent, but flies on through an
// exploding mine) or touched. The end of the first explosion phase sounds, shakes the
// screen, counts the mine and starts the blast around its cell; the end of the second
// takes it out of the grid.
#include "qsl.h"

using namespace qsl;

// The mine: animating at rest, no alarm sound playing yet.
QSL_EVENT(obj_obstacle_mine, Create) {
    call(fn::event_inherited);
    self[bv::image_speed] = 0.15;
    self[iv::mine_sound] = noone;
}

QSL_EVENT(obj_obstacle_mine, Alarm(0)) { call(scr::ingame_obstacle_mine_explode); }

QSL_EVENT(obj_obstacle_mine, Step) {
    call(fn::event_inherited);
    if (self[iv::o_state] == 1 &&
        call(fn::point_distance, self[bv::x], self[bv::y], get(obj::player, bv::x), get(obj::player, bv::y)) < 24) {
        call(scr::ingame_obstacle_mine_activate);
    }
}

QSL_EVENT(obj_obstacle_mine, Collision(obj_projectile_ship)) {
    if (self[iv::o_state] == 4) return;
    call(scr::ingame_obstacle_mine_explode);
    call(scr::ingame_radio_start, 8, 0.8, false, noone);
    for (auto _ : with(other)) call(scr::ingame_projectile_ship_impact);
}

QSL_EVENT(obj_obstacle_mine, AnimationEnd) {
    if (self[bv::sprite_index] == spr::obstacle_mine_explosion_1) {
        call(scr::audio_sfx_play, snd::sfx_obstacle_mine_explosion);
        global[gv::stat_mines_exploded] += 1;
        call(scr::utils_screen_shake, 2, 0.3);
        self[bv::sprite_index] = spr::obstacle_mine_explosion_2;
        const Value blast = call(fn::instance_create, self[bv::x], self[bv::y], obj::controller_mine);
        set(blast, iv::index_x, self[iv::index_x]);
        set(blast, iv::index_y, self[iv::index_y]);
    } else if (self[bv::sprite_index] == spr::obstacle_mine_explosion_2) {
        call(scr::ingame_matrix_remove_object, self[iv::index_x], self[iv::index_y], true);
    }
}
