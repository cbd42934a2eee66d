// The mine's play: the ship passing closer than 24 pixels arms it, and it explodes a
// second later, or at once when shot (the shot is spent, but flies on through an
// exploding mine) or touched. The end of the first explosion phase sounds, shakes the
// screen, counts the mine and starts the blast around its cell; the end of the second
// takes it out of the grid.
#include "game_assets.h"
#include "qsl.h"

using namespace qsl;
namespace obj = game::obj;
namespace spr = game::spr;
namespace snd = game::snd;

QSL_EVENT(obj_obstacle_mine, Alarm, 0) { call(sc::scr_ingame_obstacle_mine_explode); }

QSL_EVENT(obj_obstacle_mine, Step, 0) {
    call(fn::event_inherited);
    if (self[iv::o_state] == 1 &&
        call(fn::point_distance, self[bv::x], self[bv::y], get(obj::player, bv::x), get(obj::player, bv::y)) < 24) {
        call(sc::scr_ingame_obstacle_mine_activate);
    }
}

QSL_EVENT(obj_obstacle_mine, Collision, 65) {
    if (self[iv::o_state] == 4) return;
    call(sc::scr_ingame_obstacle_mine_explode);
    call(sc::scr_ingame_radio_start, 8, 0.8, false, noone);
    for (auto _ : with(other)) call(sc::scr_ingame_projectile_ship_impact);
}

QSL_EVENT(obj_obstacle_mine, Other, 7) {
    if (self[bv::sprite_index] == spr::obstacle_mine_explosion_1) {
        call(sc::scr_audio_sfx_play, snd::sfx_obstacle_mine_explosion);
        global[gv::stat_mines_exploded] += 1;
        call(sc::scr_utils_screen_shake, 2, 0.3);
        self[bv::sprite_index] = spr::obstacle_mine_explosion_2;
        const Value blast = call(fn::instance_create, self[bv::x], self[bv::y], obj::controller_mine);
        set(blast, iv::index_x, self[iv::index_x]);
        set(blast, iv::index_y, self[iv::index_y]);
    } else if (self[bv::sprite_index] == spr::obstacle_mine_explosion_2) {
        call(sc::scr_ingame_matrix_remove_object, self[iv::index_x], self[iv::index_y], true);
    }
}
