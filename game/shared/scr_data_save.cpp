// Saving the save data: the whole tree as a secure map file ("qra.dat") and every
// value into the protected INI ("qra.sci"), each written beside the old file and
// renamed over it, then the INI's copy to the cloud. Held (nothing written) while
// the data in play is the fresh data a failed load left and the player has changed
// nothing yet.
#include <string_view>

#include "protected_ini.h"
#include "qsl.h"
#include "save_keys.h"

using namespace qsl;

using save_keys::kMisc;
using save_keys::kShip;
using save_keys::kStage;
using save_keys::kStats;

QSL_SCRIPT(scr_data_save) {
    call(fn::show_debug_message, "[QRA] SAVING DATA...");
    // After a load that could not read the save files, the fresh data in play is not
    // written over them until the player's progress changes.
    if (protected_ini::SaveHeld(*this)) return {};
    Value dat = self[bv::working_directory] + "qra.dat";
    Value datTemp = dat + ".tmp";
    call(fn::ds_map_secure_save, global[gv::game_data], datTemp);
    call(fn::file_rename, datTemp, dat);

    call(scr::ini_open_protect, self[bv::working_directory] + "qra.sci");
    for (int32_t i = 1; i <= 6; ++i) {
        for (const char* key : kStage)
            call(fn::ini_write_real, Value("STAGE") + call(fn::string, i), key,
                 call(scr::data_stage_get_value, i, key));
    }
    for (int32_t i = 1; i <= 10; ++i) {
        for (const char* key : kShip) {
            Value section = Value("SHIP") + call(fn::string, i);
            if (std::string_view(key) == "name")
                call(fn::ini_write_string, section, key, call(scr::data_ship_get_value, i, key));
            else
                call(fn::ini_write_real, section, key, call(scr::data_ship_get_value, i, key));
        }
    }
    for (const char* key : kStats) call(fn::ini_write_real, "STATS", key, call(scr::data_stats_get_value, key));
    for (const char* key : kMisc) call(fn::ini_write_real, "MISC", key, call(scr::data_misc_get_value, key));
    call(scr::ini_close_protect);

    call(scr::steam_cloud_write_file, "qra.sci");
    return {};
}
