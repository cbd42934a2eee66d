// What the free-moving enemies share: the activation as they enter the view, the
// half-speed crawl of the metroid and the larva with their push out of grid objects,
// a ship's shot on the four killable kinds and the end of their hit animation.
#pragma once

#include "qsl.h"

namespace enemy {

using namespace qsl;

// Above the view an enemy only scrolls: the first Step with y > 0 makes it active and
// does nothing else. True when the kind's own rules run in this Step.
inline bool RunsThisStep(Frame& f) {
    if (f.self[iv::active]) return true;
    if (f.self[bv::y] > 0) f.self[iv::active] = true;
    return false;
}

// The metroid's and the larva's crawl: half their own speeds a step.
inline void Crawl(Frame& f) {
    f.self[bv::x] += f.self[iv::move_speed_x] * 0.5;
    f.self[bv::y] += f.self[iv::move_speed_y] * 0.5;
}

// At a side limit a crawler is put back on it and goes on vertically: the larva
// climbs, the metroid goes up or down at random.
inline void KeepInColumn(Frame& f, bool climbs) {
    if (f.self[bv::x] > f.self[iv::limit_right]) {
        f.self[bv::x] = f.self[iv::limit_right];
        f.self[iv::move_speed_y] = climbs ? Value(-1) : f.call(fn::choose, 1, -1);
        f.self[iv::move_speed_x] = 0;
    } else if (f.self[bv::x] < f.self[iv::limit_left]) {
        f.self[bv::x] = f.self[iv::limit_left];
        f.self[iv::move_speed_y] = climbs ? Value(-1) : f.call(fn::choose, 1, -1);
        f.self[iv::move_speed_x] = 0;
    }
}

// Past the top or the bottom of the view an active crawler or imp is removed, neither
// counted nor shown. The event goes on after it.
inline void RemoveOffView(Frame& f) {
    if (f.self[bv::y] >= f.self[iv::limit_bottom] || f.self[bv::y] <= f.self[iv::limit_top]) {
        f.call(fn::instance_destroy);
    }
}

// Out of the grid object `o` one pixel at a time, along the axis on which the enemy
// lies farther from o's origin (x when equal).
struct Push {
    bool vertical = false;
    bool horizontal = false;
};
inline Push PushOut(Frame& f, const Value& o) {
    Push push;
    while (f.call(fn::place_meeting, f.self[bv::x], f.self[bv::y], o)) {
        if (f.call(fn::abs, f.self[bv::x] - get(o, bv::x)) < f.call(fn::abs, f.self[bv::y] - get(o, bv::y))) {
            if (f.self[bv::y] < get(o, bv::y)) {
                f.self[bv::y] -= 1;
            } else {
                f.self[bv::y] += 1;
            }
            push.vertical = true;
        } else {
            if (f.self[bv::x] < get(o, bv::x)) {
                f.self[bv::x] -= 1;
            } else {
                f.self[bv::x] += 1;
            }
            push.horizontal = true;
        }
    }
    return push;
}

// A ship's shot (other) on a metroid, larva, bulb or imp: a dying enemy lets it fly
// on; otherwise it costs the shot's power in life, flashing the hit sprite, or at 0
// the enemy starts dying (the movers stopped) with the explosion and its sound. The
// shot is spent.
inline void Hit(Frame& f, int32_t hitSprite, bool stopsMoving) {
    if (f.self[iv::state] == 2) return;
    f.self[iv::life] -= f.other[iv::damage_power];
    if (f.self[iv::life] > 0) {
        f.self[iv::state] = 6;
        f.self[bv::sprite_index] = hitSprite;
        f.self[bv::image_index] = 0;
    } else {
        f.self[iv::state] = 2;
        f.self[bv::sprite_index] = hitSprite;
        f.self[bv::image_index] = 0;
        if (stopsMoving) {
            f.self[iv::move_speed_x] = 0;
            f.self[iv::move_speed_y] = 0;
        }
        f.call(fn::instance_create, f.self[bv::x], f.self[bv::y], game::obj::afx_minion_explosion);
        f.call(scr::audio_sfx_play, game::snd::sfx_minion_explosion);
    }
    for (auto _ : f.with(f.other)) f.call(scr::ingame_projectile_ship_impact);
}

// The end of the hit animation: a dying enemy is counted and removed, a hit one is
// idle again. False in any other state.
inline bool HitOver(Frame& f, int32_t idleSprite) {
    if (f.self[iv::state] == 2) {
        f.global[gv::stat_enemies_destroyed] += 1;
        f.call(fn::instance_destroy);
        return true;
    }
    if (f.self[iv::state] == 6) {
        f.self[iv::state] = 1;
        f.self[bv::sprite_index] = idleSprite;
        f.self[bv::image_index] = 0;
        return true;
    }
    return false;
}

}  // namespace enemy
