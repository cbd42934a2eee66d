// Loading the save data at start-up: the protected INI ("qra.sci") first, then the
// secure map file ("qra.dat"), else fresh data. Every path ends with the globals
// loaded and both files written. A "qra.sci" that does not unwrap counts as absent
// and a "qra.dat" lacking one of its four groups as failed, so neither replaces
// good progress with defaults.
#include "protected_ini.h"

using namespace qsl;

namespace {

// The INI default of each ship's `unlocked` and `purchased`: ships 1 and 2 offered,
// ship 1 owned.
int32_t ShipUnlockedDefault(int32_t ship) { return ship <= 2 ? 1 : 0; }
int32_t ShipPurchasedDefault(int32_t ship) { return ship == 1 ? 1 : 0; }

}  // namespace

QSL_SCRIPT(scr_data_load) {
    call(fn::show_debug_message, "[QRA] LOADING DATA...");
    call(scr::steam_cloud_get_file, "qra.sci");
    Value sci = self[bv::working_directory] + "qra.sci";
    Value dat = self[bv::working_directory] + "qra.dat";
    if (call(fn::file_exists, sci) && protected_ini::Found(protected_ini::Unwrap(*this, sci))) {
        call(fn::show_debug_message, "[QRA] Loading encrypted INI...");
        call(scr::data_load_ini);
        call(scr::data_load_global_vars);
        call(scr::data_save);
    } else if (call(fn::file_exists, dat)) {
        call(fn::show_debug_message, "[QRA] Loading encrypted DAT ...");
        global[gv::game_data] = call(fn::ds_map_secure_load, dat);
        bool usable = static_cast<bool>(call(fn::ds_exists, global[gv::game_data], ds_type_map));
        // Each of the four groups must be a map holding its first key (a number in
        // the group's place could name some other live map).
        struct Group {
            const char* name;
            const char* firstKey;
        };
        for (const Group& group : {Group{"stages", "1"}, Group{"ships", "1"}, Group{"stats", "survival_best_time"},
                                   Group{"misc", "total_gems"}}) {
            if (!usable) break;
            Value sub = call(fn::ds_map_find_value, global[gv::game_data], group.name);
            usable = sub.IsReal() && call(fn::ds_exists, sub, ds_type_map) &&
                     call(fn::ds_map_find_value, sub, group.firstKey).IsReal();
        }
        if (usable) {
            call(fn::show_debug_message, "[QRA] Encrypted DAT ok. Loading ds_maps...");
            global[gv::game_data_stages] = call(fn::ds_map_find_value, global[gv::game_data], "stages");
            global[gv::game_data_ships] = call(fn::ds_map_find_value, global[gv::game_data], "ships");
            global[gv::game_data_stats] = call(fn::ds_map_find_value, global[gv::game_data], "stats");
            global[gv::game_data_misc] = call(fn::ds_map_find_value, global[gv::game_data], "misc");
            call(scr::data_load_global_vars);
            call(scr::data_save);
        } else {
            // A root that decoded without its groups is not kept.
            if (call(fn::ds_exists, global[gv::game_data], ds_type_map))
                call(fn::ds_map_destroy, global[gv::game_data]);
            call(fn::show_debug_message, "[QRA] Failed loading encrypted DAT. Initializing data...");
            call(scr::data_initialize);
        }
    } else {
        call(fn::show_debug_message, "[QRA] Initializing data...");
        call(scr::data_initialize);
    }
    return {};
}

// A new tree from the protected INI: every key read by section and name, with the
// value a missing key takes (a missing section gives a fresh-looking but locked
// stage or ship); `index` is always the section's own number.
QSL_SCRIPT(scr_data_load_ini) {
    call(scr::ini_open_protect, self[bv::working_directory] + "qra.sci");
    global[gv::game_data] = call(fn::ds_map_create);
    global[gv::game_data_stages] = call(fn::ds_map_create);
    for (int32_t i = 1; i <= 6; ++i) {
        Value section = Value("STAGE") + call(fn::string, i);
        Value stage = call(fn::ds_map_create);
        call(fn::ds_map_add, stage, "index", i);
        call(fn::ds_map_add, stage, "unlocked", call(fn::ini_read_real, section, "unlocked", i < 6 ? 1 : 0));
        call(fn::ds_map_add, stage, "cleared", call(fn::ini_read_real, section, "cleared", 0));
        call(fn::ds_map_add, stage, "emerald_1", call(fn::ini_read_real, section, "emerald_1", 0));
        call(fn::ds_map_add, stage, "emerald_2", call(fn::ini_read_real, section, "emerald_2", 0));
        call(fn::ds_map_add, stage, "emerald_3", call(fn::ini_read_real, section, "emerald_3", 0));
        call(fn::ds_map_add, stage, "upgrade_defense", call(fn::ini_read_real, section, "upgrade_defense", 0));
        call(fn::ds_map_add, stage, "upgrade_attack", call(fn::ini_read_real, section, "upgrade_attack", 0));
        call(fn::ds_map_add, stage, "upgrade_speed", call(fn::ini_read_real, section, "upgrade_speed", 0));
        call(fn::ds_map_add, stage, "boss_time", call(fn::ini_read_real, section, "boss_time", 0));
        call(fn::ds_map_add_map, global[gv::game_data_stages], call(fn::string, i), stage);
    }
    call(fn::ds_map_add_map, global[gv::game_data], "stages", global[gv::game_data_stages]);

    global[gv::game_data_ships] = call(fn::ds_map_create);
    for (int32_t i = 1; i <= 10; ++i) {
        Value section = Value("SHIP") + call(fn::string, i);
        Value ship = call(fn::ds_map_create);
        call(fn::ds_map_add, ship, "index", i);
        call(fn::ds_map_add, ship, "unlocked", call(fn::ini_read_real, section, "unlocked", ShipUnlockedDefault(i)));
        call(fn::ds_map_add, ship, "purchased", call(fn::ini_read_real, section, "purchased", ShipPurchasedDefault(i)));
        call(fn::ds_map_add, ship, "name", call(fn::ini_read_string, section, "name", "NAME"));
        call(fn::ds_map_add, ship, "price", call(fn::ini_read_real, section, "price", 0));
        call(fn::ds_map_add, ship, "defense", call(fn::ini_read_real, section, "defense", 1));
        call(fn::ds_map_add, ship, "attack", call(fn::ini_read_real, section, "attack", 1));
        call(fn::ds_map_add, ship, "mobility", call(fn::ini_read_real, section, "mobility", 1));
        call(fn::ds_map_add, ship, "defense_inc", call(fn::ini_read_real, section, "defense_inc", 0));
        call(fn::ds_map_add, ship, "attack_inc", call(fn::ini_read_real, section, "attack_inc", 0));
        call(fn::ds_map_add, ship, "mobility_inc", call(fn::ini_read_real, section, "mobility_inc", 0));
        call(fn::ds_map_add, ship, "feature", call(fn::ini_read_real, section, "feature", 0));
        call(fn::ds_map_add, ship, "max_stats", call(fn::ini_read_real, section, "max_stats", 3));
        call(fn::ds_map_add_map, global[gv::game_data_ships], call(fn::string, i), ship);
    }
    call(fn::ds_map_add_map, global[gv::game_data], "ships", global[gv::game_data_ships]);

    global[gv::game_data_stats] = call(fn::ds_map_create);
    for (const char* key :
         {"survival_best_time", "gems_collected", "rocks_destroyed", "mines_exploded", "enemies_destroyed",
          "minions_destroyed", "hits_taken", "total_deaths", "emeralds", "upgrade_points"})
        call(scr::data_stats_set_value, key, call(fn::ini_read_real, "STATS", key, 0));
    call(scr::data_stats_set_value, "ships", call(fn::ini_read_real, "STATS", "ships", 1));
    call(scr::data_stats_set_value, "bosses_defeated", call(fn::ini_read_real, "STATS", "bosses_defeated", 0));
    call(fn::ds_map_add_map, global[gv::game_data], "stats", global[gv::game_data_stats]);

    // The settings: both volumes at 8, everything on, layouts 1, nothing held.
    struct MiscDefault {
        const char* key;
        int32_t value;
    };
    static constexpr MiscDefault kMisc[] = {
        {"total_gems", 0},      {"first_play", 1},     {"show_tutorial", 1},    {"volume_music", 8},
        {"volume_sfx", 8},      {"pilot_enabled", 1},  {"pixel_perfect", 1},    {"shader", 1},
        {"keyboard_scheme", 1}, {"gamepad_scheme", 1}, {"upgrades_defense", 0}, {"upgrades_attack", 0},
        {"upgrades_speed", 0},
    };
    global[gv::game_data_misc] = call(fn::ds_map_create);
    for (const MiscDefault& misc : kMisc)
        call(scr::data_misc_set_value, misc.key, call(fn::ini_read_real, "MISC", misc.key, misc.value));
    call(fn::ds_map_add_map, global[gv::game_data], "misc", global[gv::game_data_misc]);

    call(scr::ini_close_protect);
    return {};
}
