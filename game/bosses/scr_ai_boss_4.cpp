// Boss 4: its root script and its three attacks (two mirrored sweeping streams, fives
// spreading onto the bottom edge, pairs speeding onto two points of the bottom edge).
#include "boss_volley.h"
#include "qsl.h"

using namespace qsl;

namespace {

// Bullets leave this far below the boss's origin, their sprites turned to their direction.
constexpr double kMuzzle = 12;

// Attack 1: two streams at speed 3 sweeping mirrored about 270 by 10 degrees a volley,
// turning back at 230 and 310; 0.15 s apart.
constexpr int kA1CountMin = 20, kA1CountMax = 30;
constexpr double kA1Delay = 0.15, kA1Start = 270, kA1Step = 10, kA1Low = 230, kA1High = 310, kA1Speed = 3;

// Attack 2: five at 270, speed 2, steering 1 degree a step onto five evenly spaced
// points of the view's bottom edge; 0.2 s apart.
constexpr int kA2CountMin = 8, kA2CountMax = 14;
constexpr double kA2Delay = 0.2, kA2Direction = 270, kA2Speed = 2, kA2Parts = 4, kA2Turn = 1;
constexpr int kA2Bullets = 5;

// Attack 3: pairs leaving at 0.1 and speeding by 0.1 to 2.4 while steering 2 degrees a
// step onto the bottom edge a sixth of the column in from either bound, launched at
// 210/330 and 270/270 by turns; 0.28 s apart.
constexpr int kA3CountMin = 8, kA3CountMax = 14;
constexpr double kA3Delay = 0.28, kA3Speed = 0.1, kA3TopSpeed = 2.4, kA3SpeedStep = 0.1, kA3Turn = 2;
constexpr double kA3Parts = 3, kA3Inset = 0.5;
constexpr double kA3CrossFirst = 210, kA3CrossSecond = 330, kA3Straight = 270;

}  // namespace

QSL_SCRIPT(scr_ai_boss_4) {
    if (self[iv::ai_state] == 0) {
        self[bv::sprite_index] = self[iv::spr_attack];
        self[bv::image_index] = 0;
        call(scr::ai_function_set_script, call(fn::choose, scr::ai_boss_attack_shared, scr::ai_boss_4_attack_1,
                                               scr::ai_boss_4_attack_2, scr::ai_boss_4_attack_3));
    }
    return {};
}

QSL_SCRIPT(scr_ai_boss_4_attack_1) {
    if (self[iv::ai_state] == 0) {
        self[iv::attack_count] = call(fn::irandom_range, kA1CountMin, kA1CountMax);
        self[iv::attack_delay] = kA1Delay;
        self[iv::attack_angle] = kA1Start;
        self[iv::attack_angle_2] = kA1Start;
        self[iv::attack_angle_inc] = kA1Step;
        call(scr::ai_function_next_state);
    } else if (self[iv::ai_state] == 1 && !(self[iv::ai_wait] > 0.5)) {
        call(scr::audio_sfx_play, snd::sfx_boss_attack_1);
        call(scr::ingame_bullet_create, self[bv::x], self[bv::y] + kMuzzle, obj::bullet_boss_4_1,
             self[iv::attack_angle], kA1Speed, 1);
        call(scr::ingame_bullet_create, self[bv::x], self[bv::y] + kMuzzle, obj::bullet_boss_4_1,
             self[iv::attack_angle_2], kA1Speed, 1);
        self[iv::attack_angle] += self[iv::attack_angle_inc];
        self[iv::attack_angle_2] -= self[iv::attack_angle_inc];
        if (self[iv::attack_angle] <= kA1Low || self[iv::attack_angle] >= kA1High) {
            self[iv::attack_angle_inc] = -self[iv::attack_angle_inc];
        }
        boss_volley::End(*this, scr::ai_boss_move);
    }
    return {};
}

QSL_SCRIPT(scr_ai_boss_4_attack_2) {
    if (self[iv::ai_state] == 0) {
        self[iv::attack_count] = call(fn::irandom_range, kA2CountMin, kA2CountMax);
        self[iv::attack_delay] = kA2Delay;
        self[iv::attack_angle] = kA2Direction;
        call(scr::ai_function_next_state);
    } else if (self[iv::ai_state] == 1 && !(self[iv::ai_wait] > 0.5)) {
        const Value speed = kA2Speed;
        const Value target_y = self[bv::view_hview[0]];
        const Value step = (self[iv::limit_right] - self[iv::limit_left]) / kA2Parts;
        Value target_x = self[iv::limit_left];
        call(scr::audio_sfx_play, snd::sfx_boss_attack_2);
        for (int i = 0; i < kA2Bullets; ++i) {
            const Value b = call(scr::ingame_bullet_create, self[bv::x], self[bv::y] + kMuzzle, obj::bullet_boss_4_2,
                                 self[iv::attack_angle], speed, 1);
            call(scr::ingame_bullet_set_target_position, b, target_x, target_y, kA2Turn);
            target_x += step;
        }
        boss_volley::End(*this, scr::ai_boss_move);
    }
    return {};
}

QSL_SCRIPT(scr_ai_boss_4_attack_3) {
    if (self[iv::ai_state] == 0) {
        self[iv::attack_count] = call(fn::irandom_range, kA3CountMin, kA3CountMax);
        self[iv::attack_state] = 0;
        self[iv::attack_delay] = kA3Delay;
        call(scr::ai_function_next_state);
    } else if (self[iv::ai_state] == 1 && !(self[iv::ai_wait] > 0.5)) {
        const Value speed = kA3Speed;
        const Value target_y = self[bv::view_hview[0]];
        const Value third = (self[iv::limit_right] - self[iv::limit_left]) / kA3Parts;
        call(scr::audio_sfx_play, snd::sfx_boss_attack_3);
        Value first = kA3Straight;
        Value second = kA3Straight;
        if (mod(self[iv::attack_state], 2) == 0) {
            first = kA3CrossFirst;
            second = kA3CrossSecond;
        }
        Value b =
            call(scr::ingame_bullet_create, self[bv::x], self[bv::y] + kMuzzle, obj::bullet_boss_4_3, first, speed, 1);
        call(scr::ingame_bullet_set_target_position, b, self[iv::limit_right] - third * kA3Inset, target_y, kA3Turn);
        call(scr::ingame_bullet_set_speed, b, kA3TopSpeed, kA3SpeedStep);
        b = call(scr::ingame_bullet_create, self[bv::x], self[bv::y] + kMuzzle, obj::bullet_boss_4_3, second, speed, 1);
        call(scr::ingame_bullet_set_target_position, b, self[iv::limit_left] + third * kA3Inset, target_y, kA3Turn);
        call(scr::ingame_bullet_set_speed, b, kA3TopSpeed, kA3SpeedStep);
        self[iv::attack_state] += 1;
        boss_volley::End(*this, scr::ai_boss_move);
    }
    return {};
}
