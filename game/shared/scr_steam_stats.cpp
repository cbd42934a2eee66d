// The platform's statistics, achievements and leaderboards. The guarded scripts do
// nothing without the platform; scr_steam_ach_update relies on the platform calls
// answering their off values. Changes reach the platform through the runtime's own
// pending store.
#include "qsl.h"

using namespace qsl;

// The save data's totals, published under the globals' own names, then the
// achievements they earn.
QSL_SCRIPT(scr_steam_stats_update) {
    if (!(call(fn::steam_initialised) && call(fn::steam_stats_ready))) return 0;
    call(scr::data_stats_load_global_vars);
    call(fn::steam_set_stat_int, "stat_gems_collected", global[gv::stat_gems_collected]);
    call(fn::steam_set_stat_int, "stat_rocks_destroyed", global[gv::stat_rocks_destroyed]);
    call(fn::steam_set_stat_int, "stat_mines_exploded", global[gv::stat_mines_exploded]);
    call(fn::steam_set_stat_int, "stat_enemies_destroyed", global[gv::stat_enemies_destroyed]);
    call(fn::steam_set_stat_int, "stat_minions_destroyed", global[gv::stat_minions_destroyed]);
    call(fn::steam_set_stat_int, "stat_hits_taken", global[gv::stat_hits_taken]);
    call(fn::steam_set_stat_int, "stat_total_deaths", global[gv::stat_total_deaths]);
    call(fn::steam_set_stat_int, "stat_emeralds", global[gv::stat_emeralds]);
    call(fn::steam_set_stat_int, "stat_upgrade_points", global[gv::stat_upgrade_points]);
    call(fn::steam_set_stat_int, "stat_ships", global[gv::stat_ships]);
    call(fn::steam_set_stat_int, "stat_bosses_defeated", global[gv::stat_bosses_defeated]);
    call(scr::steam_ach_update);
    return {};
}

// Everything cleared on the platform; the first ship is always owned.
QSL_SCRIPT(scr_steam_stats_reset) {
    if (!(call(fn::steam_initialised) && call(fn::steam_stats_ready))) return 0;
    call(fn::steam_reset_all_stats_achievements);
    call(fn::steam_set_stat_int, "stat_ships", 1);
    return {};
}

// name: the achievement, set once.
QSL_SCRIPT(scr_steam_ach_set_achieved) {
    if (!(call(fn::steam_initialised) && call(fn::steam_stats_ready))) return 0;
    if (!call(fn::steam_get_achievement, arg(0))) call(fn::steam_set_achievement, arg(0));
    return {};
}

// The four count achievements, each when its count is exactly reached and it is not
// yet achieved, then the full-completion check.
QSL_SCRIPT(scr_steam_ach_update) {
    if (!call(fn::steam_get_achievement, "ach_emeralds") && global[gv::stat_emeralds] == 18)
        call(fn::steam_set_achievement, "ach_emeralds");
    if (!call(fn::steam_get_achievement, "ach_upgrade_points") && global[gv::stat_upgrade_points] == 18)
        call(fn::steam_set_achievement, "ach_upgrade_points");
    if (!call(fn::steam_get_achievement, "ach_ships") && global[gv::stat_ships] == 10)
        call(fn::steam_set_achievement, "ach_ships");
    if (!call(fn::steam_get_achievement, "ach_bosses_defeated") && global[gv::stat_bosses_defeated] == 6)
        call(fn::steam_set_achievement, "ach_bosses_defeated");
    call(scr::data_stats_check_100);
    return {};
}

// leaderboard, score: uploaded without waiting for the answer.
QSL_SCRIPT(scr_steam_lb_set_value) {
    if (!call(fn::steam_initialised)) return 0;
    call(fn::steam_upload_score, arg(0), arg(1));
    return {};
}
