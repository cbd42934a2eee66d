// Boss 3's minion, the plant: it comes down from just above the view at 0.4 into a
// rectangle in the upper half of the play column and wanders there; every 2 to 3
// seconds it fires a spinning bullet aimed at the ship. One shot makes it explode;
// touching it always hurts the ship.
#include "minion_common.h"
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_minion_plant, Create) {
    self[bv::depth] = -2;
    self[bv::image_speed] = 0.18;
    self[iv::state] = 1;
    self[iv::rect_x1] = self[bv::view_wview[0]] * 0.5 - 80 + 16;
    self[iv::rect_y1] = 16;
    self[iv::rect_x2] = self[bv::view_wview[0]] * 0.5 + 80 - 16;
    self[iv::rect_y2] = self[bv::view_hview[0]] * 0.5;
    self[iv::was_outside_rect] = 1;
    self[bv::x] = self[bv::view_wview[0]] * 0.5;
    self[bv::y] = -self[bv::sprite_height];
    self[iv::x_new] = self[bv::x];
    self[iv::y_new] = self[bv::y];
    self[iv::dir_inc_min] = 0.5;
    self[iv::dir_inc_max] = 2;
    self[iv::dir_inc] = self[iv::dir_inc_min];
    self[bv::direction] = 270;
    self[bv::speed] = 0.4;
    self[iv::x_new] = call(fn::random_range, self[iv::rect_x1], self[iv::rect_x2]);
    self[iv::y_new] = call(fn::random_range, self[iv::rect_y1], self[iv::rect_y2]);
    self[iv::shoot_allowed] = 1;
}

// The next shot, 2 to 3 seconds away, while active with the ship on screen.
QSL_EVENT(obj_minion_plant, Alarm(0)) {
    if (self[iv::state] == 1) {
        self[bv::sprite_index] = spr::minion_plant_shoot_part_1;
        self[bv::image_index] = 0;
    }
}

// Steering in every state: toward the target, slowly inside the rectangle; leaving it
// draws a new target and turns fast; coming back in draws another.
QSL_EVENT(obj_minion_plant, Step) {
    if (self[bv::speed] != 0) {
        minion::Steer(*this, true);
    }
    if (self[iv::shoot_allowed] && self[iv::state] == 1 && get(obj::player, bv::visible)) {
        self[bv::alarm[0]] = call(fn::random_range, 2, 3) * self[bv::room_speed];
        self[iv::shoot_allowed] = 0;
    }
}

// A ship's shot (other) makes an active plant explode; otherwise it passes.
QSL_EVENT(obj_minion_plant, Collision(obj_projectile_ship)) {
    if (self[iv::state] == 1) {
        minion::Explode(*this, spr::minion_plant_hit);
    }
}

QSL_EVENT(obj_minion_plant, Collision(obj_player)) {
    for (auto ship : with(other)) call(scr::ingame_player_damage);
}

// The first shooting animation ends in the aimed bullet, the second allows the next
// shot; the end of the explosion counts the kill, maybe with a pilot's line, and
// removes the plant.
QSL_EVENT(obj_minion_plant, AnimationEnd) {
    if (self[bv::sprite_index] == spr::minion_plant_hit) {
        minion::Removed(*this);
    } else if (self[bv::sprite_index] == spr::minion_plant_shoot_part_1) {
        call(scr::audio_sfx_play, snd::sfx_minion_shoot);
        const Value b =
            call(scr::ingame_bullet_create, self[bv::x], self[bv::y], obj::bullet_minion_plant,
                 call(fn::point_direction, self[bv::x], self[bv::y], get(obj::player, bv::x), get(obj::player, bv::y)),
                 1.8, 0);
        call(scr::ingame_bullet_set_rotation, b, 20);
        self[bv::sprite_index] = spr::minion_plant_shoot_part_2;
        self[bv::image_index] = 0;
    } else if (self[bv::sprite_index] == spr::minion_plant_shoot_part_2) {
        self[bv::sprite_index] = spr::minion_plant_idle;
        self[bv::image_index] = 0;
        self[iv::shoot_allowed] = 1;
    }
}
