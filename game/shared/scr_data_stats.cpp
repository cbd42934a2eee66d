// The lifetime statistics of the save data: a value of the stats map, the run's
// counters, their addition into the totals, the totals loaded into the globals,
// their reset and the full-completion check behind "ach_100".
//
// The seven counter globals (`stat_gems_collected` ... `stat_total_deaths`) count
// the current run during play and hold the lifetime totals after a load; the four
// derived ones (emeralds, upgrade points, cleared stages, owned ships) are
// recomputed from the stage and ship maps.
#include "qsl.h"

using namespace qsl;

// key: the value under the key; undefined when the key is absent.
QSL_SCRIPT(scr_data_stats_get_value) { return call(fn::ds_map_find_value, global[gv::game_data_stats], arg(0)); }

// key, value: stored under the key; a key the map lacks is added.
QSL_SCRIPT(scr_data_stats_set_value) {
    call(fn::ds_map_replace, global[gv::game_data_stats], arg(0), arg(1));
    return {};
}

// A run starts: its seven counters from 0 (the derived four are left alone).
QSL_SCRIPT(scr_data_stats_init_global_vars) {
    global[gv::stat_gems_collected] = 0;
    global[gv::stat_rocks_destroyed] = 0;
    global[gv::stat_mines_exploded] = 0;
    global[gv::stat_enemies_destroyed] = 0;
    global[gv::stat_minions_destroyed] = 0;
    global[gv::stat_hits_taken] = 0;
    global[gv::stat_total_deaths] = 0;
    return {};
}

// A run ends: its counters are added into the totals (and keep their values), the
// derived totals are recomputed and stored, and the statistics go to Steam.
QSL_SCRIPT(scr_data_stats_save_global_vars) {
    call(scr::data_stats_set_value, "gems_collected",
         call(scr::data_stats_get_value, "gems_collected") + global[gv::stat_gems_collected]);
    call(scr::data_stats_set_value, "rocks_destroyed",
         call(scr::data_stats_get_value, "rocks_destroyed") + global[gv::stat_rocks_destroyed]);
    call(scr::data_stats_set_value, "mines_exploded",
         call(scr::data_stats_get_value, "mines_exploded") + global[gv::stat_mines_exploded]);
    call(scr::data_stats_set_value, "enemies_destroyed",
         call(scr::data_stats_get_value, "enemies_destroyed") + global[gv::stat_enemies_destroyed]);
    call(scr::data_stats_set_value, "minions_destroyed",
         call(scr::data_stats_get_value, "minions_destroyed") + global[gv::stat_minions_destroyed]);
    call(scr::data_stats_set_value, "hits_taken",
         call(scr::data_stats_get_value, "hits_taken") + global[gv::stat_hits_taken]);
    call(scr::data_stats_set_value, "total_deaths",
         call(scr::data_stats_get_value, "total_deaths") + global[gv::stat_total_deaths]);
    global[gv::stat_emeralds] = call(scr::mission_emeralds_get_total);
    global[gv::stat_upgrade_points] = call(scr::mission_upgrade_points_get_total);
    global[gv::stat_ships] = call(scr::mission_ships_get_total);
    global[gv::stat_bosses_defeated] = call(scr::data_stage_total_cleared);
    call(scr::data_stats_set_value, "emeralds", global[gv::stat_emeralds]);
    call(scr::data_stats_set_value, "upgrade_points", global[gv::stat_upgrade_points]);
    call(scr::data_stats_set_value, "ships", global[gv::stat_ships]);
    call(scr::data_stats_set_value, "bosses_defeated", global[gv::stat_bosses_defeated]);
    call(scr::steam_stats_update);
    return {};
}

// The lifetime totals into the counter globals; the derived four recomputed from
// the maps rather than read from the stats map.
QSL_SCRIPT(scr_data_stats_load_global_vars) {
    global[gv::stat_gems_collected] = call(scr::data_stats_get_value, "gems_collected");
    global[gv::stat_rocks_destroyed] = call(scr::data_stats_get_value, "rocks_destroyed");
    global[gv::stat_mines_exploded] = call(scr::data_stats_get_value, "mines_exploded");
    global[gv::stat_enemies_destroyed] = call(scr::data_stats_get_value, "enemies_destroyed");
    global[gv::stat_minions_destroyed] = call(scr::data_stats_get_value, "minions_destroyed");
    global[gv::stat_hits_taken] = call(scr::data_stats_get_value, "hits_taken");
    global[gv::stat_total_deaths] = call(scr::data_stats_get_value, "total_deaths");
    global[gv::stat_emeralds] = call(scr::mission_emeralds_get_total);
    global[gv::stat_upgrade_points] = call(scr::mission_upgrade_points_get_total);
    global[gv::stat_bosses_defeated] = call(scr::data_stage_total_cleared);
    global[gv::stat_ships] = call(scr::mission_ships_get_total);
    return {};
}

// A new game: the statistics globals as fresh data has them (one ship owned) and
// the Steam statistics cleared. The stats map was just rebuilt fresh: untouched.
QSL_SCRIPT(scr_data_stats_reset) {
    global[gv::stat_gems_collected] = 0;
    global[gv::stat_rocks_destroyed] = 0;
    global[gv::stat_mines_exploded] = 0;
    global[gv::stat_enemies_destroyed] = 0;
    global[gv::stat_minions_destroyed] = 0;
    global[gv::stat_hits_taken] = 0;
    global[gv::stat_total_deaths] = 0;
    global[gv::stat_emeralds] = 0;
    global[gv::stat_upgrade_points] = 0;
    global[gv::stat_ships] = 1;
    global[gv::stat_bosses_defeated] = 0;
    call(scr::steam_stats_reset);
    return {};
}

// Full completion (every emerald and upgrade item of the six stages, every stage
// cleared, every ship owned, a survival time) sets "ach_100"; only while Steam runs
// with its statistics ready.
QSL_SCRIPT(scr_data_stats_check_100) {
    if (!(call(fn::steam_initialised) && call(fn::steam_stats_ready))) return {};
    global[gv::stat_emeralds] = call(scr::mission_emeralds_get_total);
    global[gv::stat_upgrade_points] = call(scr::mission_upgrade_points_get_total);
    global[gv::stat_bosses_defeated] = call(scr::data_stage_total_cleared);
    global[gv::stat_ships] = call(scr::mission_ships_get_total);
    Value survival = call(scr::data_stats_get_value, "survival_best_time");
    if (global[gv::stat_emeralds] == 18 && global[gv::stat_upgrade_points] == 18 &&
        global[gv::stat_bosses_defeated] == 6 && global[gv::stat_ships] == 10 && survival > 1e-10) {
        call(scr::steam_ach_set_achieved, "ach_100");
    }
    return {};
}
