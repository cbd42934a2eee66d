// The laser's play: watching the line along its facing, it charges half a second when
// the ship is on it (or a shot hits it), then shows its beam to the edge of the play
// field for a second, and the pilot remarks on it. Shots are spent on it without harm.
// It scrolls on its own and takes its beam with it when it leaves.
#include "qsl.h"

using namespace qsl;

// The laser: watching, with its own beam made at once and kept hidden until it
// fires.
QSL_EVENT(obj_obstacle_laser, Create) {
    call(fn::event_inherited);
    self[bv::image_speed] = 0;
    self[iv::laser] = call(fn::instance_create, self[bv::x], self[bv::y], obj::misc_laser_beam);
    set(self[iv::laser], bv::visible, false);
}

QSL_EVENT(obj_obstacle_laser, Alarm(0)) {
    if (self[iv::o_state] == 6) {
        call(scr::audio_sfx_play, snd::sfx_obstacle_laser);
        self[bv::sprite_index] = spr::obstacle_laser_active;
        self[bv::image_index] = 0;
        self[bv::image_speed] = 0.3;
        // The beam's sprite is one pixel long: its x scale is its length. Up or down it
        // spans the view's height; sideways it ends a pixel inside the play field's
        // edge (its 160 pixels around the middle of the view).
        if (self[bv::image_angle] == 90) {
            set(self[iv::laser], bv::image_xscale, 240);
            self[iv::laser_offset_x] = 0;
            self[iv::laser_offset_y] = -7;
        } else if (self[bv::image_angle] == 270) {
            set(self[iv::laser], bv::image_xscale, 240);
            self[iv::laser_offset_x] = 0;
            self[iv::laser_offset_y] = 7;
        } else if (self[bv::image_angle] == 0) {
            set(self[iv::laser], bv::image_xscale, self[bv::view_wview[0]] * 0.5 + 80 - self[bv::x] - 8);
            self[iv::laser_offset_x] = 7;
            self[iv::laser_offset_y] = 0;
        } else {
            set(self[iv::laser], bv::image_xscale, self[bv::x] - 8 - (self[bv::view_wview[0]] * 0.5 - 80));
            self[iv::laser_offset_x] = -7;
            self[iv::laser_offset_y] = 0;
        }
        set(self[iv::laser], bv::image_angle, self[bv::image_angle]);
        set(self[iv::laser], bv::visible, true);
        set(self[iv::laser], bv::image_index, 0);
        set(self[iv::laser], bv::image_speed, 0.3);
        self[iv::o_state] = 5;
        self[bv::alarm[0]] = self[bv::room_speed];
    } else if (self[iv::o_state] == 5) {
        self[bv::sprite_index] = spr::obstacle_laser_normal;
        self[bv::image_speed] = 0;
        self[bv::image_index] = 0;
        set(self[iv::laser], bv::visible, false);
        self[iv::o_state] = 1;
        call(scr::ingame_radio_start, 9, 0.1, false, noone);
    }
}

// In place of the obstacles' Step: a watching laser in the view charges when the ship
// is within 240 pixels along its facing; a firing one puts its beam on its emitter
// (before its own move, so the beam trails it by a step). Then it scrolls, and past
// the bottom of the play field it destroys its beam and leaves its cell.
QSL_EVENT(obj_obstacle_laser, Step) {
    if (self[iv::o_state] == 1 && self[bv::y] > 0) {
        if (call(fn::collision_line, self[bv::x], self[bv::y],
                 self[bv::x] + call(fn::lengthdir_x, 240, self[bv::image_angle]),
                 self[bv::y] + call(fn::lengthdir_y, 240, self[bv::image_angle]), obj::player, false, false)) {
            call(scr::ingame_obstacle_laser_activate);
        }
    } else if (self[iv::o_state] == 5) {
        set(self[iv::laser], bv::x, self[bv::x] + self[iv::laser_offset_x]);
        set(self[iv::laser], bv::y, self[bv::y] + self[iv::laser_offset_y]);
    }
    self[bv::y] += self[iv::o_speed];
    if (self[bv::y] > self[iv::view_limit_y]) {
        for (auto _ : with(self[iv::laser])) call(fn::instance_destroy);
        call(scr::ingame_matrix_remove_object, self[iv::index_x], self[iv::index_y], true);
    }
}

// The shot is spent, and a watching laser starts to charge, wherever it is.
QSL_EVENT(obj_obstacle_laser, Collision(obj_projectile_ship)) {
    for (auto _ : with(other)) call(scr::ingame_projectile_ship_impact);
    call(scr::ingame_obstacle_laser_activate);
}
