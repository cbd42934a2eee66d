// The stage flow's scripts: the banners, the start of the scrolling, the boss's
// arrival and freeze, the win, the loss, the results screen and the gem counter.
#include "qsl.h"

using namespace qsl;

// text, voice clip (or noone), end script (or noone): a banner in the middle of the
// view that speaks its clip and runs its script when it has gone.
QSL_SCRIPT(scr_ingame_game_state_show) {
    const Value banner = call(fn::instance_create, 0, 0, obj::controller_text_game_state);
    set(banner, iv::label_text, arg(0));
    set(banner, iv::label_sound, arg(1));
    set(banner, iv::label_script, arg(2));
    return {};
}

// The field starts scrolling, faster for every stage cleared before, and the pilot
// speaks.
QSL_SCRIPT(scr_ingame_objects_start_movement) {
    const Value speed = call(scr::data_stage_total_cleared) * 0.015 + 0.3;
    for (auto _ : with(obj::alien)) self[iv::alien_speed] = speed;
    for (auto _ : with(obj::controller_warning)) self[iv::warning_speed] = speed;
    for (auto _ : with(obj::obstacle)) self[iv::o_speed] = speed;
    for (auto _ : with(obj::enemy)) self[iv::spd] = speed;
    call(scr::ingame_radio_start, 1, 0.5, 1, noone);
    return {};
}

// The stage's boss arrives with its music and the pilot's line; the controller and
// the ship both hold it, and the boss timer runs.
QSL_SCRIPT(scr_ingame_boss_create) {
    static constexpr int32_t kBosses[] = {obj::boss_1, obj::boss_2, obj::boss_3, obj::boss_4, obj::boss_5, obj::boss_6};
    Value boss_object = noone;
    for (int32_t stage = 1; stage <= 6; ++stage) {
        if (global[gv::stage_id] == stage) boss_object = kBosses[stage - 1];
    }
    Value music = snd::bgm_boss_battle;
    if (boss_object == obj::boss_6) music = snd::bgm_final_boss_battle;
    call(scr::audio_bgm_play, music, 1, 1);
    call(scr::ingame_radio_start, 2, 0.1, 1, noone);
    const Value boss = call(fn::instance_create, 0, 0, boss_object);
    set(obj::controller_game, iv::boss, boss);
    set(obj::player, iv::boss, boss);
    call(scr::ingame_control_boss_timer_start);
    return {};
}

// The current boss (the story's or the survival run's) freezes on its idle sprite:
// no behaviour, no minions, no pending attacks. Nothing while there is none.
QSL_SCRIPT(scr_ingame_boss_stop) {
    Value boss;
    if (global[gv::game_mode] == 1) {
        boss = get(obj::controller_game, iv::boss);
    } else {
        boss = get(obj::controller_game_survival, iv::boss);
    }
    for (auto _ : with(boss)) {
        self[iv::stopped] = 1;
        call(scr::ai_function_set_script, noone);
        self[bv::sprite_index] = self[iv::spr_idle];
        self[bv::image_speed] = 0.18;
        self[iv::minion_allowed] = 0;
        self[bv::alarm[0]] = -1;
        self[bv::alarm[1]] = -1;
        self[bv::alarm[2]] = -1;
        self[bv::alarm[3]] = -1;
    }
    return {};
}

// Stage won: the pilot's mission-end line, after which the ship flies off.
QSL_SCRIPT(scr_ingame_control_win) {
    set(obj::controller_game, iv::game_state, 2);
    call(scr::ingame_radio_start, 3, 0.1, 1, scr::ingame_player_go_away);
    return {};
}

// Stage lost: the results at once.
QSL_SCRIPT(scr_ingame_control_lose) {
    set(obj::controller_game, iv::game_state, 3);
    call(scr::ingame_control_show_results);
    return {};
}

QSL_SCRIPT(scr_ingame_control_show_results) {
    call(fn::instance_create, 0, 0, obj::controller_results);
    return {};
}

// gems: counted by the story controller, in the statistics and on the HUD's panel;
// nothing without a story controller (the survival room).
QSL_SCRIPT(scr_ingame_controller_gems_add) {
    for (auto _ : with(obj::controller_game)) {
        self[iv::num_gems] += arg(0);
        global[gv::stat_gems_collected] += arg(0);
        set(obj::ui_ingame_l, iv::gems, self[iv::num_gems]);
    }
    return {};
}
