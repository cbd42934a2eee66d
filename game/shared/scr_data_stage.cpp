// The stage scripts of the save data: a value of one stage's map, the count of
// cleared stages, the ships (and the last stage) a new count unlocks, and the best
// boss time with its leaderboard upload.
#include "qsl.h"

using namespace qsl;

// stage, key: the value under the key in that stage's map (the stage map is keyed
// by the stage number's text); undefined when the key is absent.
QSL_SCRIPT(scr_data_stage_get_value) {
    Value stage = call(fn::ds_map_find_value, global[gv::game_data_stages], call(fn::string, arg(0)));
    return call(fn::ds_map_find_value, stage, arg(1));
}

// stage, key, value: stored in that stage's map; a key it lacks is added.
QSL_SCRIPT(scr_data_stage_set_value) {
    Value stage = call(fn::ds_map_find_value, global[gv::game_data_stages], call(fn::string, arg(0)));
    call(fn::ds_map_replace, stage, arg(1), arg(2));
    return {};
}

// The number of stages 1 to 6 marked cleared (a flag is set above 0.5).
QSL_SCRIPT(scr_data_stage_total_cleared) {
    Value count = 0;
    for (Value i = 1; i <= 6; i += 1) {
        if (call(scr::data_stage_get_value, i, "cleared")) count += 1;
    }
    return count;
}

// Called right after a stage is marked cleared: the count of cleared stages
// unlocks ships 3 and 4, 5 and 6, 7 and 8, 9, then ship 10 with stage 6.
QSL_SCRIPT(scr_data_stage_unlock_next) {
    Value cleared = call(scr::data_stage_total_cleared);
    if (cleared == 1) {
        call(scr::data_ship_set_value, 3, "unlocked", 1);
        call(scr::data_ship_set_value, 4, "unlocked", 1);
    } else if (cleared == 2) {
        call(scr::data_ship_set_value, 5, "unlocked", 1);
        call(scr::data_ship_set_value, 6, "unlocked", 1);
    } else if (cleared == 3) {
        call(scr::data_ship_set_value, 7, "unlocked", 1);
        call(scr::data_ship_set_value, 8, "unlocked", 1);
    } else if (cleared == 4) {
        call(scr::data_ship_set_value, 9, "unlocked", 1);
    } else if (cleared == 5) {
        call(scr::data_ship_set_value, 10, "unlocked", 1);
        call(scr::data_stage_set_value, 6, "unlocked", 1);
    }
    return {};
}

// stage: the boss timer's time becomes the stage's best and goes to the stage's
// leaderboard when it is the first time or a faster one. Only stages 1 to 6 have a
// board; any other stage keeps and sends nothing (and its map, which does not
// exist, is not read).
QSL_SCRIPT(scr_data_stage_update_boss_time) {
    // The first boss timer's seconds; with no timer the read finds nothing: 0.
    Value t = get(game::obj::ui_ingame_boss_timer, iv::seconds);
    if (t.raw()->Kind() == KIND_UNDEFINED) t = 0;
    Value board = noone;
    if (arg(0) == 1) {
        board = "lb_best_time_stage_1";
    } else if (arg(0) == 2) {
        board = "lb_best_time_stage_2";
    } else if (arg(0) == 3) {
        board = "lb_best_time_stage_3";
    } else if (arg(0) == 4) {
        board = "lb_best_time_stage_4";
    } else if (arg(0) == 5) {
        board = "lb_best_time_stage_5";
    } else if (arg(0) == 6) {
        board = "lb_best_time_stage_6";
    }
    if (board == noone) return {};
    Value best = call(scr::data_stage_get_value, arg(0), "boss_time");
    if (t > 1e-10 && (best <= 1e-10 || t < best)) {
        call(scr::data_stage_set_value, arg(0), "boss_time", t);
        call(scr::steam_lb_set_value, board, t);
    }
    return {};
}
