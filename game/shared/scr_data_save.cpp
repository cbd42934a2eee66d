// Saving the save data: the whole tree as a secure map file ("qra.dat") and every
// value into the protected INI ("qra.sci"), each written beside the old file and
// renamed over it, then the INI's copy to the cloud.
#include <string_view>

#include "qsl.h"

using namespace qsl;

namespace {

constexpr const char* kStageKeys[] = {"index",     "unlocked",        "cleared",        "emerald_1",     "emerald_2",
                                      "emerald_3", "upgrade_defense", "upgrade_attack", "upgrade_speed", "boss_time"};
constexpr const char* kShipKeys[] = {"index",        "unlocked", "purchased", "name",        "price",
                                     "defense",      "attack",   "mobility",  "defense_inc", "attack_inc",
                                     "mobility_inc", "feature",  "max_stats"};
constexpr const char* kStatsKeys[] = {"survival_best_time", "gems_collected",    "rocks_destroyed", "mines_exploded",
                                      "enemies_destroyed",  "minions_destroyed", "hits_taken",      "total_deaths",
                                      "emeralds",           "upgrade_points",    "ships",           "bosses_defeated"};
constexpr const char* kMiscKeys[] = {"total_gems",      "first_play",     "show_tutorial",    "volume_music",
                                     "volume_sfx",      "pilot_enabled",  "pixel_perfect",    "shader",
                                     "keyboard_scheme", "gamepad_scheme", "upgrades_defense", "upgrades_attack",
                                     "upgrades_speed"};

}  // namespace

QSL_SCRIPT(scr_data_save) {
    call(fn::show_debug_message, "[QRA] SAVING DATA...");
    Value dat = self[bv::working_directory] + "qra.dat";
    Value datTemp = dat + ".tmp";
    call(fn::ds_map_secure_save, global[gv::game_data], datTemp);
    call(fn::file_rename, datTemp, dat);

    call(scr::ini_open_protect, self[bv::working_directory] + "qra.sci");
    for (int32_t i = 1; i <= 6; ++i) {
        for (const char* key : kStageKeys)
            call(fn::ini_write_real, Value("STAGE") + call(fn::string, i), key,
                 call(scr::data_stage_get_value, i, key));
    }
    for (int32_t i = 1; i <= 10; ++i) {
        for (const char* key : kShipKeys) {
            Value section = Value("SHIP") + call(fn::string, i);
            if (std::string_view(key) == "name")
                call(fn::ini_write_string, section, key, call(scr::data_ship_get_value, i, key));
            else
                call(fn::ini_write_real, section, key, call(scr::data_ship_get_value, i, key));
        }
    }
    for (const char* key : kStatsKeys) call(fn::ini_write_real, "STATS", key, call(scr::data_stats_get_value, key));
    for (const char* key : kMiscKeys) call(fn::ini_write_real, "MISC", key, call(scr::data_misc_get_value, key));
    call(scr::ini_close_protect);

    call(scr::steam_cloud_write_file, "qra.sci");
    return {};
}
