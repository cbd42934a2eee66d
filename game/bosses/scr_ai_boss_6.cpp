// Boss 6: its root script and its four attacks (shots homing on the ship, mirrored pairs
// spreading onto the bottom edge, mirrored pairs closing in at the ship's height, a
// widening fan of fast bouncing pairs).
#include "boss_volley.h"
#include "qsl.h"

using namespace qsl;

namespace {

// Bullets leave this far below the boss's origin.
constexpr double kMuzzle = 12;
// The aim when the ship cannot be read: straight down.
constexpr double kNoAim = 270;

// Attack 1: one shot at 2.5 leaving between 210 and 330, then homing on the ship at 0.7
// degrees a step; 0.23 s apart.
constexpr int kA1CountMin = 16, kA1CountMax = 20;
constexpr double kA1Delay = 0.23, kA1DirectionMin = 210, kA1DirectionMax = 330, kA1Speed = 2.5, kA1Turn = 0.7;

// Attacks 2 and 3: four mirrored pairs at 2.5 aimed an eighth of the column apart about
// the view's middle, spreading out at the bottom edge or closing in at the ship's
// height; 0.05 s apart.
constexpr int kPairCount = 4;
constexpr double kPairDelay = 0.05, kPairParts = 8, kHalf = 0.5, kPairSpeed = 2.5;

// Attack 4: five pairs at 5 slowing by 0.1 to 2.3, bouncing, opening by 12 degrees on
// each side of 270 a volley; 0.05 s apart.
constexpr int kA4Count = 5;
constexpr double kA4Delay = 0.05, kA4Middle = 270, kA4Opening = 12, kA4Speed = 5, kA4EndSpeed = 2.3, kA4SpeedStep = 0.1;

}  // namespace

QSL_SCRIPT(scr_ai_boss_6) {
    if (self[iv::ai_state] == 0) {
        self[bv::sprite_index] = self[iv::spr_attack];
        self[bv::image_index] = 0;
        call(scr::ai_function_set_script,
             call(fn::choose, scr::ai_boss_attack_shared, scr::ai_boss_6_attack_1, scr::ai_boss_6_attack_2,
                  scr::ai_boss_6_attack_3, scr::ai_boss_6_attack_4));
    }
    return {};
}

QSL_SCRIPT(scr_ai_boss_6_attack_1) {
    if (self[iv::ai_state] == 0) {
        self[iv::attack_count] = call(fn::irandom_range, kA1CountMin, kA1CountMax);
        self[iv::attack_delay] = kA1Delay;
        call(scr::ai_function_next_state);
    } else if (self[iv::ai_state] == 1 && !(self[iv::ai_wait] > 0.5)) {
        self[iv::attack_angle] = call(fn::random_range, kA1DirectionMin, kA1DirectionMax);
        call(scr::audio_sfx_play, snd::sfx_boss_attack_1);
        const Value b = call(scr::ingame_bullet_create, self[bv::x], self[bv::y] + kMuzzle, obj::bullet_boss_6_1,
                             self[iv::attack_angle], kA1Speed, 1);
        call(scr::ingame_bullet_set_target_object, b, obj::player, kA1Turn);
        boss_volley::End(*this, scr::ai_boss_move);
    }
    return {};
}

QSL_SCRIPT(scr_ai_boss_6_attack_2) {
    if (self[iv::ai_state] == 0) {
        self[iv::attack_count] = kPairCount;
        self[iv::attack_state] = 0;
        self[iv::attack_delay] = kPairDelay;
        self[iv::attack_angle_inc] = (self[iv::limit_right] - self[iv::limit_left]) / kPairParts;
        self[iv::attack_angle] = self[bv::view_wview[0]] * kHalf;
        call(scr::ai_function_next_state);
    } else if (self[iv::ai_state] == 1 && !(self[iv::ai_wait] > 0.5)) {
        call(scr::audio_sfx_play, snd::sfx_boss_attack_2);
        const Value speed = kPairSpeed;
        const Value aim_y = self[bv::view_hview[0]];
        Value aim_x = self[iv::attack_angle] - self[iv::attack_angle_inc] * self[iv::attack_state];
        Value direction = call(fn::point_direction, self[bv::x], self[bv::y] + kMuzzle, aim_x, aim_y);
        call(scr::ingame_bullet_create, self[bv::x], self[bv::y] + kMuzzle, obj::bullet_boss_6_2, direction, speed, 0);
        aim_x = self[iv::attack_angle] + self[iv::attack_angle_inc] * self[iv::attack_state];
        direction = call(fn::point_direction, self[bv::x], self[bv::y] + kMuzzle, aim_x, aim_y);
        call(scr::ingame_bullet_create, self[bv::x], self[bv::y] + kMuzzle, obj::bullet_boss_6_2, direction, speed, 0);
        self[iv::attack_state] += 1;
        boss_volley::End(*this, scr::ai_boss_move);
    }
    return {};
}

QSL_SCRIPT(scr_ai_boss_6_attack_3) {
    if (self[iv::ai_state] == 0) {
        self[iv::attack_count] = kPairCount;
        self[iv::attack_state] = kPairCount;
        self[iv::attack_delay] = kPairDelay;
        self[iv::attack_angle_inc] = (self[iv::limit_right] - self[iv::limit_left]) / kPairParts;
        self[iv::attack_angle] = self[bv::view_wview[0]] * kHalf;
        call(scr::ai_function_next_state);
    } else if (self[iv::ai_state] == 1 && !(self[iv::ai_wait] > 0.5)) {
        call(scr::audio_sfx_play, snd::sfx_boss_attack_2);
        const Value speed = kPairSpeed;
        const Value aim_y = get(obj::player, bv::y);
        Value aim_x = self[iv::attack_angle] - self[iv::attack_angle_inc] * self[iv::attack_state];
        Value direction = kNoAim;
        if (aim_y.IsReal()) direction = call(fn::point_direction, self[bv::x], self[bv::y] + kMuzzle, aim_x, aim_y);
        call(scr::ingame_bullet_create, self[bv::x], self[bv::y] + kMuzzle, obj::bullet_boss_6_2, direction, speed, 0);
        aim_x = self[iv::attack_angle] + self[iv::attack_angle_inc] * self[iv::attack_state];
        if (aim_y.IsReal()) direction = call(fn::point_direction, self[bv::x], self[bv::y] + kMuzzle, aim_x, aim_y);
        call(scr::ingame_bullet_create, self[bv::x], self[bv::y] + kMuzzle, obj::bullet_boss_6_2, direction, speed, 0);
        self[iv::attack_state] -= 1;
        boss_volley::End(*this, scr::ai_boss_move);
    }
    return {};
}

QSL_SCRIPT(scr_ai_boss_6_attack_4) {
    if (self[iv::ai_state] == 0) {
        self[iv::attack_count] = kA4Count;
        self[iv::attack_delay] = kA4Delay;
        self[iv::attack_angle_inc] = 0;
        self[iv::attack_angle] = kA4Middle;
        call(scr::ai_function_next_state);
    } else if (self[iv::ai_state] == 1 && !(self[iv::ai_wait] > 0.5)) {
        call(scr::audio_sfx_play, snd::sfx_boss_attack_3);
        Value b = call(scr::ingame_bullet_create, self[bv::x], self[bv::y] + kMuzzle, obj::bullet_boss_6_3,
                       self[iv::attack_angle] + self[iv::attack_angle_inc], kA4Speed, 1);
        call(scr::ingame_bullet_set_speed, b, kA4EndSpeed, kA4SpeedStep);
        set(b, iv::can_bounce, 1);
        b = call(scr::ingame_bullet_create, self[bv::x], self[bv::y] + kMuzzle, obj::bullet_boss_6_3,
                 self[iv::attack_angle] - self[iv::attack_angle_inc], kA4Speed, 1);
        call(scr::ingame_bullet_set_speed, b, kA4EndSpeed, kA4SpeedStep);
        set(b, iv::can_bounce, 1);
        self[iv::attack_angle_inc] += kA4Opening;
        boss_volley::End(*this, scr::ai_boss_move);
    }
    return {};
}
