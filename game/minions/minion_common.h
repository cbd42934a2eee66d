// What the boss's minions share: steering toward a target in their rectangle, the
// explosion a ship's shot sets off, the wandering that follows their appearance, and
// the end of the explosion that counts the kill.
#pragma once

#include "qsl.h"

namespace minion {

using namespace qsl;

// Turns toward the target by `dir_inc` a step (never within a degree of it). Leaving
// the rectangle draws a new target and turns at the fast rate; coming back turns at
// the slow rate again, and draws a new target too when `newTargetOnReturn`.
inline void Steer(Frame& f, bool newTargetOnReturn) {
    const Value d = f.call(fn::point_direction, f.self[bv::x], f.self[bv::y], f.self[iv::x_new], f.self[iv::y_new]);
    if (f.call(fn::abs, f.self[bv::direction] - d) > 1) {
        f.self[bv::direction] -=
            f.self[iv::dir_inc] * f.call(fn::sign, f.call(fn::angle_difference, f.self[bv::direction], d));
    }
    const Value inside = f.call(fn::point_in_rectangle, f.self[bv::x], f.self[bv::y], f.self[iv::rect_x1],
                                f.self[iv::rect_y1], f.self[iv::rect_x2], f.self[iv::rect_y2]);
    if (!inside && !f.self[iv::was_outside_rect]) {
        f.self[iv::x_new] = f.call(fn::random_range, f.self[iv::rect_x1], f.self[iv::rect_x2]);
        f.self[iv::y_new] = f.call(fn::random_range, f.self[iv::rect_y1], f.self[iv::rect_y2]);
        f.self[iv::was_outside_rect] = 1;
        f.self[iv::dir_inc] = f.self[iv::dir_inc_max];
    }
    if (inside && f.self[iv::was_outside_rect]) {
        f.self[iv::was_outside_rect] = 0;
        f.self[iv::dir_inc] = f.self[iv::dir_inc_min];
        if (newTargetOnReturn) {
            f.self[iv::x_new] = f.call(fn::random_range, f.self[iv::rect_x1], f.self[iv::rect_x2]);
            f.self[iv::y_new] = f.call(fn::random_range, f.self[iv::rect_y1], f.self[iv::rect_y2]);
        }
    }
}

// Hit by a ship's shot (other): stopped, exploding on `hitSprite` with its effect and
// sound; the shot is spent.
inline void Explode(Frame& f, int32_t hitSprite) {
    f.self[iv::state] = 2;
    f.self[bv::sprite_index] = hitSprite;
    f.self[bv::image_index] = 0;
    f.self[bv::speed] = 0;
    f.call(fn::instance_create, f.self[bv::x], f.self[bv::y], game::obj::afx_minion_explosion);
    f.call(scr::audio_sfx_play, game::snd::sfx_minion_explosion);
    for (auto shot : f.with(f.other)) f.call(scr::ingame_projectile_ship_impact);
}

// The appearance over: idle at `speed` in a random heading toward a new target, and
// harmful.
inline void Wander(Frame& f, int32_t idleSprite, double speed) {
    f.self[bv::sprite_index] = idleSprite;
    f.self[bv::image_index] = 0;
    f.self[bv::speed] = speed;
    f.self[bv::direction] = f.call(fn::random, 360);
    f.self[iv::x_new] = f.call(fn::random_range, f.self[iv::rect_x1], f.self[iv::rect_x2]);
    f.self[iv::y_new] = f.call(fn::random_range, f.self[iv::rect_y1], f.self[iv::rect_y2]);
    f.self[iv::state] = 1;
    f.self[iv::can_damage_player] = 1;
}

// The explosion over: one time in seven the pilot remarks on it; the kill is counted
// and the minion removed.
inline void Removed(Frame& f) {
    if (f.call(fn::irandom, 6) == 0) f.call(scr::ingame_radio_start, 4, 0.1, 0, noone);
    f.global[gv::stat_minions_destroyed] += 1;
    f.call(fn::instance_destroy);
}

}  // namespace minion
