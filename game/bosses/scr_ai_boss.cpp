// The behaviour scripts every boss runs: the movement between attacks, the attack they
// all share, the death and the minion setting. A boss cycles movement → its root
// script → an attack → movement; each hand-over takes effect in the next step.
#include "qsl.h"

using namespace qsl;

// (minion object, shortest and longest seconds between two).
QSL_SCRIPT(scr_ai_boss_minion_schedule) {
    self[iv::minion_id] = arg(0);
    self[iv::minion_delay_min] = arg(1);
    self[iv::minion_delay_max] = arg(2);
    return {};
}

// Idle for a while (shorter with every stage cleared), then the root script of the
// stage, or of the rush's phase; none outside 1 to 6, and the boss only wanders.
QSL_SCRIPT(scr_ai_boss_move) {
    if (self[iv::ai_state] == 0) {
        self[bv::sprite_index] = self[iv::spr_idle];
        const Value t = (self[iv::stages_cleared] + 1) * 0.1;
        call(scr::ai_function_wait_time_range, 0.5, 1.5 - t);
        call(scr::ai_function_next_state);
    } else if (self[iv::ai_state] == 1 && !(self[iv::ai_wait] > 0.5)) {
        Value s = global[gv::stage_id];
        if (global[gv::game_mode] == 2) s = get(obj::controller_game_survival, iv::game_phase);
        static constexpr int32_t kRoots[] = {scr::ai_boss_1, scr::ai_boss_2, scr::ai_boss_3,
                                             scr::ai_boss_4, scr::ai_boss_5, scr::ai_boss_6};
        const int32_t n = whole(s);
        Value root = noone;
        if (n >= 1 && n <= 6) root = kRoots[n - 1];
        call(scr::ai_function_set_script, root);
    }
    return {};
}

// A spray of single shots around straight down, wider, faster and longer with every
// stage cleared; one every 6 steps.
QSL_SCRIPT(scr_ai_boss_attack_shared) {
    if (self[iv::ai_state] == 0) {
        self[iv::attack_count] = (self[iv::stages_cleared] + 1) + call(fn::irandom_range, 8, 16);
        call(scr::ai_function_next_state);
    } else if (self[iv::ai_state] == 1 && !(self[iv::ai_wait] > 0.5)) {
        const Value spread = (self[iv::stages_cleared] + 1) * 6;
        const Value direction = call(fn::random_range, 270 - spread, 270 + spread);
        const Value speed = (self[iv::stages_cleared] + 1) * 0.2 + 2;
        call(scr::audio_sfx_play, snd::sfx_boss_attack_shared);
        call(scr::ingame_bullet_create, self[bv::x], self[bv::y] + 10, obj::bullet_boss_shared, direction, speed, 0);
        self[iv::attack_count] -= 1;
        if (self[iv::attack_count] == 0) {
            call(scr::ai_function_set_script, scr::ai_boss_move);
        } else {
            call(scr::ai_function_wait_time, 0.1);
        }
    }
    return {};
}

// The death: a flash, the first death sprite, the boss halts and small explosions go
// off for 3 seconds; then the second death sprite, whose end (the boss's Animation
// End) finishes the boss. State 2 rests.
QSL_SCRIPT(scr_ai_boss_die) {
    if (self[iv::ai_state] == 0) {
        call(fn::instance_create, self[bv::x], self[bv::y], obj::screen_flash);
        self[bv::sprite_index] = self[iv::spr_die_part_1];
        self[bv::image_index] = 0;
        self[bv::speed] = 0;
        self[bv::alarm[0]] = -1;
        self[bv::alarm[2]] = 1;
        call(scr::ai_function_wait_time, 3);
        call(scr::ai_function_next_state);
    } else if (self[iv::ai_state] == 1 && !(self[iv::ai_wait] > 0.5)) {
        self[bv::sprite_index] = self[iv::spr_die_part_2];
        self[bv::image_index] = 0;
        self[bv::alarm[2]] = -1;
        call(scr::ai_function_next_state);
    }
    return {};
}
