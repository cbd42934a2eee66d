// Boss 3: its root script and its three attacks (crossing pairs homing on the far side
// at the ship's height and then the shared attack, five-bullet fans, spinning slowing
// bouncers to either side in turn).
#include "boss_volley.h"
#include "qsl.h"

using namespace qsl;

namespace {

// Bullets leave this far below the boss's origin.
constexpr double kMuzzle = 10;
// With no ship to read, a pair bullet steers straight down instead.
constexpr double kNoAim = 270;

// Attack 1: a pair at 225 and 315, speed 3, each steering 1 degree a step toward the
// opposite bound at the ship's height; 0.2 s apart; then the shared attack.
constexpr int kA1CountMin = 16, kA1CountMax = 20;
constexpr double kA1Delay = 0.2;
constexpr double kA1LeftDirection = 225, kA1RightDirection = 315, kA1Speed = 3, kA1Turn = 1;

// Attack 2: fans of five at 226..314 step 22, speed 3; 0.2 s apart.
constexpr int kA2CountMin = 16, kA2CountMax = 20;
constexpr double kA2Delay = 0.2;
constexpr double kA2FirstDirection = 226, kA2DirectionStep = 22, kA2Speed = 3;
constexpr int kA2Bullets = 5;

// Attack 3: one bouncer a volley, 35 degrees off straight down to the right then the
// left, spinning 25 degrees a step against its side, slowing by 0.1 from 4.5 to 3.
constexpr int kA3CountMin = 8, kA3CountMax = 12;
constexpr double kA3Delay = 0.25;
constexpr double kA3Speed = 4.5, kA3Down = 270, kA3Spread = 35, kA3Spin = 25;
constexpr double kA3EndSpeed = 3, kA3SpeedStep = 0.1;

}  // namespace

QSL_SCRIPT(scr_ai_boss_3) {
    if (self[iv::ai_state] == 0) {
        self[bv::sprite_index] = self[iv::spr_attack];
        self[bv::image_index] = 0;
        call(scr::ai_function_set_script, call(fn::choose, scr::ai_boss_attack_shared, scr::ai_boss_3_attack_1,
                                               scr::ai_boss_3_attack_2, scr::ai_boss_3_attack_3));
    }
    return {};
}

QSL_SCRIPT(scr_ai_boss_3_attack_1) {
    if (self[iv::ai_state] == 0) {
        self[iv::attack_count] = call(fn::irandom_range, kA1CountMin, kA1CountMax);
        self[iv::attack_delay] = kA1Delay;
        call(scr::ai_function_next_state);
    } else if (self[iv::ai_state] == 1 && !(self[iv::ai_wait] > 0.5)) {
        call(scr::audio_sfx_play, snd::sfx_boss_attack_1);
        Value b = call(scr::ingame_bullet_create, self[bv::x], self[bv::y] + kMuzzle, obj::bullet_boss_3_1,
                       kA1LeftDirection, kA1Speed, 0);
        Value ship_y = get(obj::player, bv::y);
        if (ship_y.IsReal()) {
            call(scr::ingame_bullet_set_target_position, b, self[iv::limit_right], ship_y, kA1Turn);
        } else {
            call(scr::ingame_bullet_set_direction, b, kNoAim, kA1Turn);
        }
        b = call(scr::ingame_bullet_create, self[bv::x], self[bv::y] + kMuzzle, obj::bullet_boss_3_1, kA1RightDirection,
                 kA1Speed, 0);
        ship_y = get(obj::player, bv::y);
        if (ship_y.IsReal()) {
            call(scr::ingame_bullet_set_target_position, b, self[iv::limit_left], ship_y, kA1Turn);
        } else {
            call(scr::ingame_bullet_set_direction, b, kNoAim, kA1Turn);
        }
        boss_volley::End(*this, scr::ai_boss_attack_shared);
    }
    return {};
}

QSL_SCRIPT(scr_ai_boss_3_attack_2) {
    if (self[iv::ai_state] == 0) {
        self[iv::attack_count] = call(fn::irandom_range, kA2CountMin, kA2CountMax);
        self[iv::attack_delay] = kA2Delay;
        call(scr::ai_function_next_state);
    } else if (self[iv::ai_state] == 1 && !(self[iv::ai_wait] > 0.5)) {
        call(scr::audio_sfx_play, snd::sfx_boss_attack_2);
        Value direction = kA2FirstDirection;
        for (int i = 0; i < kA2Bullets; ++i) {
            call(scr::ingame_bullet_create, self[bv::x], self[bv::y] + kMuzzle, obj::bullet_boss_3_2, direction,
                 kA2Speed, 1);
            direction += kA2DirectionStep;
        }
        boss_volley::End(*this, scr::ai_boss_move);
    }
    return {};
}

QSL_SCRIPT(scr_ai_boss_3_attack_3) {
    if (self[iv::ai_state] == 0) {
        self[iv::attack_count] = call(fn::irandom_range, kA3CountMin, kA3CountMax);
        self[iv::attack_state] = 0;
        self[iv::attack_delay] = kA3Delay;
        call(scr::ai_function_next_state);
    } else if (self[iv::ai_state] == 1 && !(self[iv::ai_wait] > 0.5)) {
        const Value speed = kA3Speed;
        Value direction = kA3Down;
        Value spin = kA3Spin;
        if (mod(self[iv::attack_state], 2) == 0) {
            direction = kA3Down + kA3Spread;
            spin = -kA3Spin;
        } else {
            direction = kA3Down - kA3Spread;
        }
        call(scr::audio_sfx_play, snd::sfx_boss_attack_3);
        const Value b = call(scr::ingame_bullet_create, self[bv::x], self[bv::y] + kMuzzle, obj::bullet_boss_3_3,
                             direction, speed, 0);
        call(scr::ingame_bullet_set_speed, b, kA3EndSpeed, kA3SpeedStep);
        call(scr::ingame_bullet_set_rotation, b, spin);
        set(b, iv::can_bounce, 1);
        self[iv::attack_state] += 1;
        boss_volley::End(*this, scr::ai_boss_move);
    }
    return {};
}
