// The parent of every shot on the play field, the ship's included: it steers toward a
// wanted direction and speed, homes on an instance or a point, turns or spins its
// image, bounces off or dies at the sides of the play column, leaves a trail and hurts
// the ship on contact. The runner's motion moves it after its Step.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_bullet, Create) {
    self[bv::depth] = -3;
    self[iv::owner] = 2;
    self[iv::damage_power] = 1;
    self[bv::image_speed] = 0.35;
    // The play column, taken once: half the view's width -/+ 80.
    self[iv::view_limit_left] = self[bv::view_wview[0]] * 0.5 - 80;
    self[iv::view_limit_right] = self[bv::view_wview[0]] * 0.5 + 80;
    self[iv::can_bounce] = 0;
    self[iv::dir_new] = self[bv::direction];
    self[iv::dir_inc] = 1;
    self[iv::spd_new] = self[bv::speed];
    self[iv::spd_inc] = 0.01;
    self[iv::rotate_to_direction] = 0;
    self[iv::rot_inc] = 0;
    self[iv::target] = noone;
    self[iv::target_x] = 0;
    self[iv::target_y] = 0;
    self[iv::particle_afx] = noone;
    self[iv::particle_allowed] = 1;
    self[iv::particle_delay] = 0.1;
    self[iv::damage_allowed] = 1;
    self[iv::is_small_bullet] = 0;
}

// The trail may leave its next effect.
QSL_EVENT(obj_bullet, Alarm(0)) { self[iv::particle_allowed] = 1; }

QSL_EVENT(obj_bullet, Step) {
    // At a side of the play column: an effect turned to the way it came, then a bounce
    // (mirrored across the vertical, put back 1 pixel inside) or the end of the bullet.
    // A bullet ended here still runs the rest of this step.
    if (self[bv::x] <= self[iv::view_limit_left] || self[bv::x] >= self[iv::view_limit_right]) {
        const Value effect = call(fn::instance_create, self[bv::x], self[bv::y], obj::afx_hit_on_player);
        set(effect, bv::image_angle, self[bv::direction]);
        if (self[iv::can_bounce]) {
            self[bv::direction] = call(scr::utils_maths_direction_reflection, self[bv::direction], 0);
            self[iv::dir_new] = self[bv::direction];
            if (self[bv::x] <= self[iv::view_limit_left]) {
                self[bv::x] = self[iv::view_limit_left] + 1;
            } else {
                self[bv::x] = self[iv::view_limit_right] - 1;
            }
        } else {
            call(fn::instance_destroy);
        }
    }

    // Homing, recomputed every step: an instance or object target before a point. A
    // target with no instance left keeps the wanted direction it had.
    if (self[iv::target] != noone) {
        const Value target_x = get(self[iv::target], bv::x);
        const Value target_y = get(self[iv::target], bv::y);
        if (target_x.IsReal() && target_y.IsReal()) {
            self[iv::dir_new] = call(fn::point_direction, self[bv::x], self[bv::y], target_x, target_y);
        }
    } else if (self[iv::target_x] != 0 || self[iv::target_y] != 0) {
        self[iv::dir_new] = call(fn::point_direction, self[bv::x], self[bv::y], self[iv::target_x], self[iv::target_y]);
    }

    // Turning by the whole rate along the shorter arc (never shortened); within half a
    // degree, and with nothing to home on, the wanted direction becomes the current one.
    if (self[bv::direction] != self[iv::dir_new]) {
        if (call(fn::abs, self[bv::direction] - self[iv::dir_new]) > 0.5) {
            self[bv::direction] =
                self[bv::direction] -
                self[iv::dir_inc] * call(fn::sign, call(fn::angle_difference, self[bv::direction], self[iv::dir_new]));
        } else if (self[iv::target] == noone) {
            self[iv::dir_new] = self[bv::direction];
        }
    }

    // The speed ramps to the wanted speed and stops on it.
    if (self[bv::speed] != self[iv::spd_new]) {
        if (self[iv::spd_new] > self[bv::speed]) {
            self[bv::speed] = call(fn::min, self[bv::speed] + self[iv::spd_inc], self[iv::spd_new]);
        } else {
            self[bv::speed] = call(fn::max, self[bv::speed] - self[iv::spd_inc], self[iv::spd_new]);
        }
    }

    // The image follows the direction, or spins.
    if (self[iv::rotate_to_direction]) {
        self[bv::image_angle] = self[bv::direction];
    } else if (self[iv::rot_inc] != 0) {
        self[bv::image_angle] = self[bv::image_angle] + self[iv::rot_inc];
    }

    // The trail: one effect where the bullet is before this step's motion, then a wait.
    if (self[iv::particle_afx] != noone && whole(self[iv::particle_allowed]) > 0) {
        call(fn::instance_create, self[bv::x], self[bv::y], self[iv::particle_afx]);
        self[iv::particle_allowed] = 0;
        self[bv::alarm[0]] = self[bv::room_speed] * self[iv::particle_delay];
    }
}

// On the ship (other): the ship's own shots and harmless bullets pass; a small bullet
// breaks on a ship immune to them; any other is spent only when the hit counted.
QSL_EVENT(obj_bullet, Collision(obj_player)) {
    if (self[iv::owner] != 1 && self[iv::damage_allowed]) {
        if (whole(self[iv::is_small_bullet]) > 0 && other[iv::ship_feature] == 2) {
            call(scr::audio_sfx_play, snd::sfx_small_bullet_impact);
            const Value effect = call(fn::instance_create, self[bv::x], self[bv::y], obj::afx_hit_on_player);
            set(effect, bv::image_angle, self[bv::direction]);
            call(fn::instance_destroy);
        } else {
            for (auto ship : with(other)) {
                if (call(scr::ingame_player_damage)) {
                    for (auto bullet : with(other)) {
                        const Value effect =
                            call(fn::instance_create, self[bv::x], self[bv::y], obj::afx_hit_on_player);
                        set(effect, bv::image_angle, self[bv::direction]);
                        call(fn::instance_destroy);
                    }
                }
            }
        }
    }
}

QSL_EVENT(obj_bullet, OutsideView(0)) { call(fn::instance_destroy); }
