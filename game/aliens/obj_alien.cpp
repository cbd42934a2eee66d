// The aliens' play: they scroll down with the formation and leave their cell past the
// bottom of the play field, explode when a ship's shot (once they are in view) or fire
// reaches them, push the ship out of their way, and at the end of an explosion drop
// their item and set off the chain reaction; at the end of a freeze they stay
// crystallized.
#include "qsl.h"

using namespace qsl;

// The aliens' common parent: the grid fields every alien kind starts with, idle at
// a random frame of its kind's idle sprite so that neighbours of one colour
// animate out of step.
QSL_EVENT(obj_alien, Create) {
    self[iv::object_type] = 1;
    self[bv::depth] = 0;
    self[bv::image_index] = call(fn::floor, call(fn::random, self[bv::image_number]));
    self[bv::image_speed] = 0.18;
    self[iv::alien_state] = 1;
    self[iv::alien_type] = 0;
    self[iv::alien_speed] = 0;
    self[iv::index_x] = 0;
    self[iv::index_y] = 0;
    self[iv::hit_allowed] = false;
    self[iv::view_limit_y] = self[bv::view_hview[0]] + 32;
    self[iv::tag] = 0;
    self[iv::item_type] = obj::item_gem;
}

// Down with the formation. Past the bottom of the play field the alien empties its
// cell and is destroyed with it, whatever its state: no sound, item or chain. Shots
// hit it once it is less than 8 pixels above the room's top.
QSL_EVENT(obj_alien, Step) {
    self[bv::y] += self[iv::alien_speed];
    if (self[bv::y] > self[iv::view_limit_y]) {
        call(scr::ingame_matrix_remove_object, self[iv::index_x], self[iv::index_y], true);
    } else if (self[bv::y] + 8 > 0) {
        self[iv::hit_allowed] = true;
    }
}

// A ship's shot: above the view it flies on; otherwise the alien explodes if it is
// idle, the pilot remarks on a crystallized one, and the shot is spent in every state.
QSL_EVENT(obj_alien, Collision(obj_projectile_ship)) {
    if (!self[iv::hit_allowed]) return;
    call(scr::ingame_alien_explode);
    if (self[iv::alien_state] == 4) call(scr::ingame_radio_start, 5, 0.5, false, noone);
    for (auto _ : with(other)) call(scr::ingame_projectile_ship_impact);
}

// Fire explodes an idle alien, in view or not, and burns on.
QSL_EVENT(obj_alien, Collision(obj_misc_fire)) { call(scr::ingame_alien_explode); }

// The ship is pushed away from the alien's centre a pixel at a time until the two no
// longer overlap, along the axis of the larger distance (x when equal; right or down
// when the coordinates are equal). The ship's limits are not consulted: its own Step
// destroys a ship pushed below the play field.
QSL_EVENT(obj_alien, Collision(obj_player)) {
    const bool horizontal =
        call(fn::abs, self[bv::x] - get(obj::player, bv::x)) >= call(fn::abs, self[bv::y] - get(obj::player, bv::y));
    while (call(fn::place_meeting, self[bv::x], self[bv::y], obj::player)) {
        if (horizontal) {
            if (self[bv::x] <= get(obj::player, bv::x)) {
                set(obj::player, bv::x, get(obj::player, bv::x) + 1);
            } else {
                set(obj::player, bv::x, get(obj::player, bv::x) - 1);
            }
        } else {
            if (self[bv::y] <= get(obj::player, bv::y)) {
                set(obj::player, bv::y, get(obj::player, bv::y) + 1);
            } else {
                set(obj::player, bv::y, get(obj::player, bv::y) - 1);
            }
        }
    }
}

// The end of an explosion: its sound and effect, the alien's item drifting with the
// formation and carrying its tag, the chain reaction from its cell, and its end. The
// end of a freeze: crystallized for good. Idle and crystallized aliens loop.
QSL_EVENT(obj_alien, AnimationEnd) {
    if (self[iv::alien_state] == 2) {
        call(scr::audio_sfx_play, snd::sfx_alien_explosion);
        call(fn::instance_create, self[bv::x], self[bv::y], obj::afx_alien_explosion);
        const Value item = call(fn::instance_create, self[bv::x], self[bv::y], self[iv::item_type]);
        set(item, iv::item_speed, self[iv::alien_speed]);
        set(item, iv::tag, self[iv::tag]);
        call(scr::ingame_matrix_start_combo, self[bv::x], self[bv::y], self[iv::index_x], self[iv::index_y],
             self[iv::alien_type]);
        call(fn::instance_destroy);
    } else if (self[iv::alien_state] == 3) {
        self[iv::alien_state] = 4;
        self[bv::sprite_index] = self[iv::sprite_index_crystallized];
        self[bv::image_speed] = 0.15;
        self[bv::image_index] = 0;
    }
}
