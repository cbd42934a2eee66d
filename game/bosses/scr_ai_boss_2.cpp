// Boss 2: its root script and its three attacks (slow threes that speed up and bend
// toward the ship, a quickening stream of trailing shots, fans that bend downward).
#include "boss_volley.h"
#include "qsl.h"

using namespace qsl;

namespace {

// Bullets leave this far below the boss's origin.
constexpr double kMuzzle = 10;
// The aim when the ship cannot be read: straight down.
constexpr double kNoAim = 270;

// Attack 1: three at 210/270/330, leaving at 0.1 and speeding up by 0.1 to 5 while
// turning 0.5 degrees a step toward the ship's bearing at firing; 0.3 s apart.
constexpr int kA1CountMin = 8, kA1CountMax = 12;
constexpr double kA1FirstDirection = 210, kA1DirectionStep = 60;
constexpr int kA1Bullets = 3;
constexpr double kA1Speed = 0.1, kA1TopSpeed = 5, kA1SpeedStep = 0.1, kA1Turn = 0.5;
constexpr double kA1Delay = 0.3;

// Attack 2: single shots at 3 between 225 and 315, each bending toward a random x of
// the column at the ship's height, with a trail; the delay shrinks by 0.01 s a volley.
constexpr int kA2CountMin = 14, kA2CountMax = 18;
constexpr double kA2FirstDelay = 0.3, kA2DelayStep = 0.01, kA2MinDelay = 0.01;
constexpr double kA2DirectionMin = 225, kA2DirectionMax = 315;
constexpr double kA2Speed = 3, kA2AimInset = 10, kA2Turn = 0.5, kA2Trail = 0.07;

// Attack 3: fans of five at 210..330 step 30, speed 2.25, all turning toward 270.
constexpr int kA3CountMin = 8, kA3CountMax = 12;
constexpr double kA3Delay = 0.5;
constexpr double kA3FirstDirection = 210, kA3DirectionStep = 30;
constexpr int kA3Bullets = 5;
constexpr double kA3Speed = 2.25, kA3Heading = 270, kA3Turn = 0.5;

}  // namespace

QSL_SCRIPT(scr_ai_boss_2) {
    if (self[iv::ai_state] == 0) {
        self[bv::sprite_index] = self[iv::spr_attack];
        self[bv::image_index] = 0;
        call(scr::ai_function_set_script, call(fn::choose, scr::ai_boss_attack_shared, scr::ai_boss_2_attack_1,
                                               scr::ai_boss_2_attack_2, scr::ai_boss_2_attack_3));
    }
    return {};
}

QSL_SCRIPT(scr_ai_boss_2_attack_1) {
    if (self[iv::ai_state] == 0) {
        self[iv::attack_count] = call(fn::irandom_range, kA1CountMin, kA1CountMax);
        call(scr::ai_function_next_state);
    } else if (self[iv::ai_state] == 1 && !(self[iv::ai_wait] > 0.5)) {
        call(scr::audio_sfx_play, snd::sfx_boss_attack_1);
        Value direction = kA1FirstDirection;
        for (int i = 0; i < kA1Bullets; ++i) {
            const Value b = call(scr::ingame_bullet_create, self[bv::x], self[bv::y] + kMuzzle, obj::bullet_boss_2_1,
                                 direction, kA1Speed, 0);
            call(scr::ingame_bullet_set_speed, b, kA1TopSpeed, kA1SpeedStep);
            // With no ship to read, the bullet keeps to straight down.
            const Value ship_x = get(obj::player, bv::x);
            const Value ship_y = get(obj::player, bv::y);
            Value aim = kNoAim;
            if (ship_x.IsReal() && ship_y.IsReal()) {
                aim = call(fn::point_direction, get(b, bv::x), get(b, bv::y), ship_x, ship_y);
            }
            call(scr::ingame_bullet_set_direction, b, aim, kA1Turn);
            direction += kA1DirectionStep;
        }
        self[iv::attack_count] -= 1;
        if (self[iv::attack_count] == 0) {
            call(scr::ai_function_set_script, scr::ai_boss_move);
        } else {
            call(scr::ai_function_wait_time, kA1Delay);
        }
    }
    return {};
}

QSL_SCRIPT(scr_ai_boss_2_attack_2) {
    if (self[iv::ai_state] == 0) {
        self[iv::attack_count] = call(fn::irandom_range, kA2CountMin, kA2CountMax);
        self[iv::attack_delay] = kA2FirstDelay;
        call(scr::ai_function_next_state);
    } else if (self[iv::ai_state] == 1 && !(self[iv::ai_wait] > 0.5)) {
        const Value direction = call(fn::random_range, kA2DirectionMin, kA2DirectionMax);
        call(scr::audio_sfx_play, snd::sfx_boss_attack_2);
        const Value b = call(scr::ingame_bullet_create, self[bv::x], self[bv::y] + kMuzzle, obj::bullet_boss_2_2,
                             direction, kA2Speed, 0);
        const Value aim_x =
            call(fn::random_range, self[iv::limit_left] + kA2AimInset, self[iv::limit_right] - kA2AimInset);
        const Value ship_y = get(obj::player, bv::y);
        Value aim = kNoAim;
        if (ship_y.IsReal()) aim = call(fn::point_direction, get(b, bv::x), get(b, bv::y), aim_x, ship_y);
        call(scr::ingame_bullet_set_direction, b, aim, kA2Turn);
        call(scr::ingame_bullet_set_particle, b, obj::afx_bullet_particle, kA2Trail);
        self[iv::attack_count] -= 1;
        if (self[iv::attack_count] == 0) {
            call(scr::ai_function_set_script, scr::ai_boss_move);
        } else {
            self[iv::attack_delay] = call(fn::max, kA2MinDelay, self[iv::attack_delay] - kA2DelayStep);
            call(scr::ai_function_wait_time, self[iv::attack_delay]);
        }
    }
    return {};
}

QSL_SCRIPT(scr_ai_boss_2_attack_3) {
    if (self[iv::ai_state] == 0) {
        self[iv::attack_count] = call(fn::irandom_range, kA3CountMin, kA3CountMax);
        self[iv::attack_delay] = kA3Delay;
        call(scr::ai_function_next_state);
    } else if (self[iv::ai_state] == 1 && !(self[iv::ai_wait] > 0.5)) {
        call(scr::audio_sfx_play, snd::sfx_boss_attack_3);
        Value direction = kA3FirstDirection;
        for (int i = 0; i < kA3Bullets; ++i) {
            const Value b = call(scr::ingame_bullet_create, self[bv::x], self[bv::y] + kMuzzle, obj::bullet_boss_2_3,
                                 direction, kA3Speed, 1);
            call(scr::ingame_bullet_set_direction, b, kA3Heading, kA3Turn);
            direction += kA3DirectionStep;
        }
        boss_volley::End(*this, scr::ai_boss_move);
    }
    return {};
}
