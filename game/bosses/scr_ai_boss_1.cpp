// Boss 1: its root script and its three attacks (a swinging fan, aimed threes and
// twos, aimed shots that slow down).
#include "qsl.h"

using namespace qsl;

// Picks one of four attacks at random and hands over to it; each attack sets its volley count in
// state 0 and fires from state 1. The boss's Step runs the current script every step, so state 1
// is entered again and again but fires only once alarm 1 has cleared ai_wait. When attack_count
// reaches zero the attack gives way to the movement script, which after its pause brings this root
// script back.
QSL_SCRIPT(scr_ai_boss_1) {
    if (self[iv::ai_state] == 0) {
        self[bv::sprite_index] = self[iv::spr_attack];
        self[bv::image_index] = 0;
        call(scr::ai_function_set_script, call(fn::choose, scr::ai_boss_attack_shared, scr::ai_boss_1_attack_1,
                                               scr::ai_boss_1_attack_2, scr::ai_boss_1_attack_3));
    }
    return {};
}

// Fans of three straight down, swinging to one side and then the other: 270/250/230,
// then 270/290/310; 12 steps apart.
QSL_SCRIPT(scr_ai_boss_1_attack_1) {
    if (self[iv::ai_state] == 0) {
        // Has to start above zero, because the end is tested as equal to zero after a volley has
        // been fired and counted; 8 to 12 fans make 24 to 36 bullets.
        self[iv::attack_count] = call(fn::irandom_range, 8, 12);
        self[iv::attack_state] = 0;
        call(scr::ai_function_next_state);
    } else if (self[iv::ai_state] == 1 && !(self[iv::ai_wait] > 0.5)) {
        Value direction = 270;
        const Value speed = 2;
        Value step = 20;
        // attack_state starts at 0, so the first fan swings to the lower left (230) and the second
        // to the lower right (310).
        if (mod(self[iv::attack_state], 2) == 0) step = -20;
        call(scr::audio_sfx_play, snd::sfx_boss_attack_1);
        for (int i = 0; i < 3; ++i) {
            call(scr::ingame_bullet_create, self[bv::x], self[bv::y] + 10, obj::bullet_boss_1_1, direction, speed, 1);
            direction += step;
        }
        self[iv::attack_state] += 1;
        self[iv::attack_count] -= 1;
        if (self[iv::attack_count] == 0) {
            call(scr::ai_function_set_script, scr::ai_boss_move);
        } else {
            call(scr::ai_function_wait_time, 0.2);
        }
    }
    return {};
}

// At the ship, aimed anew each volley: three (the aim and 20 to either side), then two
// (12 to either side); 18 steps apart.
QSL_SCRIPT(scr_ai_boss_1_attack_2) {
    if (self[iv::ai_state] == 0) {
        self[iv::attack_count] = call(fn::irandom_range, 8, 12);
        self[iv::attack_state] = 0;
        call(scr::ai_function_next_state);
    } else if (self[iv::ai_state] == 1 && !(self[iv::ai_wait] > 0.5)) {
        // Taken once per volley, before any bullet is made, so the whole volley shares one centre
        // line.
        const Value direction =
            call(fn::point_direction, self[bv::x], self[bv::y], get(obj::player, bv::x), get(obj::player, bv::y));
        const Value speed = 2;
        const Value step = 20;
        call(scr::audio_sfx_play, snd::sfx_boss_attack_2);
        const Value x = self[bv::x];
        const Value y = self[bv::y] + 10;
        if (mod(self[iv::attack_state], 2) == 0) {
            call(scr::ingame_bullet_create, x, y, obj::bullet_boss_1_2, direction, speed, 1);
            call(scr::ingame_bullet_create, x, y, obj::bullet_boss_1_2, direction + step, speed, 1);
            call(scr::ingame_bullet_create, x, y, obj::bullet_boss_1_2, direction - step, speed, 1);
        } else {
            // 20 * 0.6 is 12: with the ship at 270 the pair leaves at 282 and 258 and passes
            // either side of a ship that holds still, while the threes send one bullet straight at
            // it.
            call(scr::ingame_bullet_create, x, y, obj::bullet_boss_1_2, direction + step * 0.6, speed, 1);
            call(scr::ingame_bullet_create, x, y, obj::bullet_boss_1_2, direction + step * -0.6, speed, 1);
        }
        self[iv::attack_state] += 1;
        self[iv::attack_count] -= 1;
        if (self[iv::attack_count] == 0) {
            call(scr::ai_function_set_script, scr::ai_boss_move);
        } else {
            call(scr::ai_function_wait_time, 0.3);
        }
    }
    return {};
}

// Single shots at the ship that leave at 4 and slow to 1 by 0.1 a step; 24 steps apart.
QSL_SCRIPT(scr_ai_boss_1_attack_3) {
    if (self[iv::ai_state] == 0) {
        self[iv::attack_count] = call(fn::irandom_range, 8, 10);
        self[iv::attack_state] = 0;
        call(scr::ai_function_next_state);
    } else if (self[iv::ai_state] == 1 && !(self[iv::ai_wait] > 0.5)) {
        const Value speed = 4;
        call(scr::audio_sfx_play, snd::sfx_boss_attack_3);
        const Value direction =
            call(fn::point_direction, self[bv::x], self[bv::y] + 1, get(obj::player, bv::x), get(obj::player, bv::y));
        const Value b =
            call(scr::ingame_bullet_create, self[bv::x], self[bv::y] + 10, obj::bullet_boss_1_3, direction, speed, 1);
        // From 4 down to 1 at 0.1 a step takes 30 steps, longer than the 24 between shots, so each
        // new shot leaves while the one before it is still slowing.
        call(scr::ingame_bullet_set_speed, b, 1, 0.1);
        self[iv::attack_state] += 1;
        self[iv::attack_count] -= 1;
        if (self[iv::attack_count] == 0) {
            call(scr::ai_function_set_script, scr::ai_boss_move);
        } else {
            call(scr::ai_function_wait_time, 0.4);
        }
    }
    return {};
}
