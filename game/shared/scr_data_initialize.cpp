// Fresh save data: the tree of maps a new player starts with (six stages, the ten
// ships of the shop, the statistics and the settings), saved at once and its
// settings copied into their globals. The maps the globals held before are left
// as they are: only deleting the save data destroys maps.
#include "qsl.h"

using namespace qsl;

namespace {

// A ship of the shop as a new player finds it (its bought levels all 0).
struct FreshShip {
    int32_t unlocked, purchased;
    const char* name;
    int32_t price, defense, attack, mobility, feature, maxStats;
};

// Prices and features are not in the ships' order everywhere (ship 4 costs less
// than ship 3, ship 6 less than ship 5; ship 6 has feature 6, ship 7 feature 5).
constexpr FreshShip kFreshShips[10] = {
    {1, 1, "N-8", 50, 1, 1, 1, 0, 3},     {1, 0, "IE-16", 100, 1, 1, 2, 1, 3},  {0, 0, "ISB-3", 300, 1, 2, 2, 2, 3},
    {0, 0, "DAB-7", 200, 2, 2, 2, 3, 3},  {0, 0, "QXD-24", 500, 2, 2, 3, 4, 4}, {0, 0, "IX-70", 400, 2, 3, 3, 6, 4},
    {0, 0, "AF-4U", 600, 3, 2, 3, 5, 4},  {0, 0, "IF-47", 700, 3, 3, 4, 7, 4},  {0, 0, "IL-22", 850, 3, 4, 4, 8, 5},
    {0, 0, "XA-15", 1000, 4, 4, 4, 9, 5},
};

}  // namespace

QSL_SCRIPT(scr_data_initialize) {
    call(fn::show_debug_message, "INITIALIZE DATA...");
    global[gv::game_data] = call(fn::ds_map_create);

    // Stages 1-5 open, stage 6 locked, nothing won yet.
    global[gv::game_data_stages] = call(fn::ds_map_create);
    for (int32_t i = 1; i <= 6; ++i) {
        Value stage = call(fn::ds_map_create);
        call(fn::ds_map_add, stage, "index", i);
        call(fn::ds_map_add, stage, "unlocked", i < 6 ? 1 : 0);
        call(fn::ds_map_add, stage, "cleared", 0);
        call(fn::ds_map_add, stage, "emerald_1", 0);
        call(fn::ds_map_add, stage, "emerald_2", 0);
        call(fn::ds_map_add, stage, "emerald_3", 0);
        call(fn::ds_map_add, stage, "upgrade_defense", 0);
        call(fn::ds_map_add, stage, "upgrade_attack", 0);
        call(fn::ds_map_add, stage, "upgrade_speed", 0);
        call(fn::ds_map_add, stage, "boss_time", 0);
        call(fn::ds_map_add_map, global[gv::game_data_stages], call(fn::string, i), stage);
    }
    call(fn::ds_map_add_map, global[gv::game_data], "stages", global[gv::game_data_stages]);

    // The shop's ten ships: the first two offered, the first owned.
    global[gv::game_data_ships] = call(fn::ds_map_create);
    for (int32_t i = 1; i <= 10; ++i) {
        const FreshShip& fresh = kFreshShips[i - 1];
        Value ship = call(fn::ds_map_create);
        call(fn::ds_map_add, ship, "index", i);
        call(fn::ds_map_add, ship, "unlocked", fresh.unlocked);
        call(fn::ds_map_add, ship, "purchased", fresh.purchased);
        call(fn::ds_map_add, ship, "name", fresh.name);
        call(fn::ds_map_add, ship, "price", fresh.price);
        call(fn::ds_map_add, ship, "defense", fresh.defense);
        call(fn::ds_map_add, ship, "attack", fresh.attack);
        call(fn::ds_map_add, ship, "mobility", fresh.mobility);
        call(fn::ds_map_add, ship, "defense_inc", 0);
        call(fn::ds_map_add, ship, "attack_inc", 0);
        call(fn::ds_map_add, ship, "mobility_inc", 0);
        call(fn::ds_map_add, ship, "feature", fresh.feature);
        call(fn::ds_map_add, ship, "max_stats", fresh.maxStats);
        call(fn::ds_map_add_map, global[gv::game_data_ships], call(fn::string, i), ship);
    }
    call(fn::ds_map_add_map, global[gv::game_data], "ships", global[gv::game_data_ships]);

    // The lifetime statistics: one ship owned, nothing else yet.
    global[gv::game_data_stats] = call(fn::ds_map_create);
    call(scr::data_stats_set_value, "survival_best_time", 0);
    call(scr::data_stats_set_value, "gems_collected", 0);
    call(scr::data_stats_set_value, "rocks_destroyed", 0);
    call(scr::data_stats_set_value, "mines_exploded", 0);
    call(scr::data_stats_set_value, "enemies_destroyed", 0);
    call(scr::data_stats_set_value, "minions_destroyed", 0);
    call(scr::data_stats_set_value, "hits_taken", 0);
    call(scr::data_stats_set_value, "total_deaths", 0);
    call(scr::data_stats_set_value, "emeralds", 0);
    call(scr::data_stats_set_value, "upgrade_points", 0);
    call(scr::data_stats_set_value, "ships", 1);
    call(scr::data_stats_set_value, "bosses_defeated", 0);
    call(fn::ds_map_add_map, global[gv::game_data], "stats", global[gv::game_data_stats]);

    // The settings and counters: both volumes at 8, everything on, layouts 1.
    global[gv::game_data_misc] = call(fn::ds_map_create);
    call(scr::data_misc_set_value, "total_gems", 0);
    call(scr::data_misc_set_value, "first_play", 1);
    call(scr::data_misc_set_value, "show_tutorial", 1);
    call(scr::data_misc_set_value, "volume_music", 8);
    call(scr::data_misc_set_value, "volume_sfx", 8);
    call(scr::data_misc_set_value, "pilot_enabled", 1);
    call(scr::data_misc_set_value, "pixel_perfect", 1);
    call(scr::data_misc_set_value, "shader", 1);
    call(scr::data_misc_set_value, "keyboard_scheme", 1);
    call(scr::data_misc_set_value, "gamepad_scheme", 1);
    call(scr::data_misc_set_value, "upgrades_defense", 0);
    call(scr::data_misc_set_value, "upgrades_attack", 0);
    call(scr::data_misc_set_value, "upgrades_speed", 0);
    call(fn::ds_map_add_map, global[gv::game_data], "misc", global[gv::game_data_misc]);

    call(scr::data_save);
    call(scr::data_load_global_vars);
    return {};
}
