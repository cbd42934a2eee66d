// One-shot effects: explosions, impacts, flashes and trails that play their sprite once
// above the play field and destroy themselves. The mine explosion also hurts the ship.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_afx, Create) {
    self[bv::depth] = -4;
    self[bv::image_speed] = 0.34;
}

QSL_EVENT(obj_afx, AnimationEnd) { call(fn::instance_destroy); }

// The wave plays faster than the other effects.
QSL_EVENT(obj_afx_crystallization_wave, Create) {
    call(fn::event_inherited);
    self[bv::image_speed] = 0.5;
}

// One of three electricity sprites, from its first frame.
QSL_EVENT(obj_afx_electricity, Create) {
    call(fn::event_inherited);
    self[bv::sprite_index] = call(fn::choose, spr::afx_electricity_1, spr::afx_electricity_2, spr::afx_electricity_3);
    self[bv::image_index] = 0;
}

// Every step of contact offers the ship a hit, unless it is immune to explosions.
QSL_EVENT(obj_afx_mine_explosion, Collision(obj_player)) {
    for (auto _ : with(other)) {
        if (self[iv::ship_feature] != 6) call(scr::ingame_player_damage);
    }
}
