// Boss 5: its root script and its three attacks (interleaved fans of seven and six,
// sweeps of aimed shots across the column at the ship's height, shots aimed to either
// side of the ship in turn).
#include "boss_volley.h"
#include "qsl.h"

using namespace qsl;

namespace {

// Fans leave this far below the boss's origin; aimed shots leave from further down.
constexpr double kMuzzle = 12;
constexpr double kAimedMuzzle = 16;
// The aim when the ship cannot be read: straight down.
constexpr double kNoAim = 270;

// Attack 1: fans 26 degrees apart at 2.2, seven from 192 and six from 205 by turns;
// 0.27 s apart.
constexpr int kA1CountMin = 12, kA1CountMax = 16;
constexpr double kA1Delay = 0.27, kA1Step = 26, kA1WideFirst = 192, kA1NarrowFirst = 205, kA1Speed = 2.2;
constexpr int kA1WideBullets = 7, kA1NarrowBullets = 6;

// Attack 2: seven shots at 2.8 aimed at points an eighth of the column apart at the
// ship's height, from a side drawn at random; 0.05 s apart.
constexpr int kA2Count = 7;
constexpr double kA2Delay = 0.05, kA2Parts = 8, kA2Half = 0.5, kA2Speed = 2.8;

// Attack 3: shots at 3 aimed 16 pixels left then right of the ship; 0.1 s apart.
constexpr int kA3CountMin = 14, kA3CountMax = 18;
constexpr double kA3Delay = 0.1, kA3Speed = 3, kA3Offset = 16;

}  // namespace

QSL_SCRIPT(scr_ai_boss_5) {
    if (self[iv::ai_state] == 0) {
        self[bv::sprite_index] = self[iv::spr_attack];
        self[bv::image_index] = 0;
        call(scr::ai_function_set_script, call(fn::choose, scr::ai_boss_attack_shared, scr::ai_boss_5_attack_1,
                                               scr::ai_boss_5_attack_2, scr::ai_boss_5_attack_3));
    }
    return {};
}

QSL_SCRIPT(scr_ai_boss_5_attack_1) {
    if (self[iv::ai_state] == 0) {
        self[iv::attack_count] = call(fn::irandom_range, kA1CountMin, kA1CountMax);
        self[iv::attack_state] = 0;
        self[iv::attack_delay] = kA1Delay;
        call(scr::ai_function_next_state);
    } else if (self[iv::ai_state] == 1 && !(self[iv::ai_wait] > 0.5)) {
        call(scr::audio_sfx_play, snd::sfx_boss_attack_1);
        int bullets = kA1NarrowBullets;
        if (mod(self[iv::attack_state], 2) == 0) {
            self[iv::attack_angle_inc] = kA1Step;
            self[iv::attack_angle] = kA1WideFirst;
            bullets = kA1WideBullets;
        } else {
            self[iv::attack_angle_inc] = kA1Step;
            self[iv::attack_angle] = kA1NarrowFirst;
        }
        for (int i = 0; i < bullets; ++i) {
            call(scr::ingame_bullet_create, self[bv::x], self[bv::y] + kMuzzle, obj::bullet_boss_5_1,
                 self[iv::attack_angle], kA1Speed, 1);
            self[iv::attack_angle] += self[iv::attack_angle_inc];
        }
        self[iv::attack_state] += 1;
        boss_volley::End(*this, scr::ai_boss_move);
    }
    return {};
}

QSL_SCRIPT(scr_ai_boss_5_attack_2) {
    if (self[iv::ai_state] == 0) {
        self[iv::attack_count] = kA2Count;
        self[iv::attack_state] = call(fn::irandom, 1);
        self[iv::attack_delay] = kA2Delay;
        const Value step = (self[iv::limit_right] - self[iv::limit_left]) / kA2Parts;
        self[iv::attack_angle_inc] = step;
        self[iv::attack_angle] = self[iv::limit_left] + step * kA2Half;
        if (self[iv::attack_state] == 0) {
            // From the right the sweep starts half a step outside the right bound.
            self[iv::attack_angle_inc] = -step;
            self[iv::attack_angle] = self[iv::limit_right] + step * kA2Half;
        }
        call(scr::ai_function_next_state);
    } else if (self[iv::ai_state] == 1 && !(self[iv::ai_wait] > 0.5)) {
        const Value speed = kA2Speed;
        const Value aim_y = get(obj::player, bv::y);
        const Value aim_x = self[iv::attack_angle];
        call(scr::audio_sfx_play, snd::sfx_boss_attack_2);
        Value direction = kNoAim;
        if (aim_y.IsReal()) {
            direction = call(fn::point_direction, self[bv::x], self[bv::y] + kAimedMuzzle, aim_x, aim_y);
        }
        call(scr::ingame_bullet_create, self[bv::x], self[bv::y] + kAimedMuzzle, obj::bullet_boss_5_2, direction, speed,
             1);
        self[iv::attack_angle] += self[iv::attack_angle_inc];
        self[iv::attack_count] -= 1;
        if (self[iv::attack_count] == 0) {
            if (call(fn::irandom, 1) == 1) {
                call(scr::ai_function_set_script, scr::ai_boss_5_attack_2);
            } else {
                call(scr::ai_function_set_script, scr::ai_boss_move);
            }
        } else {
            call(scr::ai_function_wait_time, self[iv::attack_delay]);
        }
    }
    return {};
}

QSL_SCRIPT(scr_ai_boss_5_attack_3) {
    if (self[iv::ai_state] == 0) {
        self[iv::attack_count] = call(fn::irandom_range, kA3CountMin, kA3CountMax);
        self[iv::attack_state] = 0;
        self[iv::attack_delay] = kA3Delay;
        call(scr::ai_function_next_state);
    } else if (self[iv::ai_state] == 1 && !(self[iv::ai_wait] > 0.5)) {
        const Value speed = kA3Speed;
        const Value aim_y = get(obj::player, bv::y);
        const Value ship_x = get(obj::player, bv::x);
        const bool ship_read = ship_x.IsReal() && aim_y.IsReal();
        Value aim_x = ship_read ? ship_x + kA3Offset : ship_x;
        if (ship_read && mod(self[iv::attack_state], 2) == 0) aim_x = ship_x - kA3Offset;
        call(scr::audio_sfx_play, snd::sfx_boss_attack_3);
        Value direction = kNoAim;
        if (ship_read) {
            direction = call(fn::point_direction, self[bv::x], self[bv::y] + kAimedMuzzle, aim_x, aim_y);
        }
        call(scr::ingame_bullet_create, self[bv::x], self[bv::y] + kAimedMuzzle, obj::bullet_boss_5_3, direction, speed,
             1);
        self[iv::attack_state] += 1;
        boss_volley::End(*this, scr::ai_boss_move);
    }
    return {};
}
