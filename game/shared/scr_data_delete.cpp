// Deleting the save data for a new game: both local files, the five maps the
// globals name (the per-stage and per-ship maps go with the root), and the cloud
// copies the platform reports.
#include "protected_ini.h"
#include "qsl.h"

using namespace qsl;

QSL_SCRIPT(scr_data_delete) {
    call(fn::file_delete, self[bv::working_directory] + "qra.dat");
    call(fn::file_delete, self[bv::working_directory] + "qra.sci");
    // The next save builds on what is left there (nothing, once deleted).
    protected_ini::ForgetSciText();
    call(fn::ds_map_destroy, global[gv::game_data_misc]);
    call(fn::ds_map_destroy, global[gv::game_data_stages]);
    call(fn::ds_map_destroy, global[gv::game_data_ships]);
    call(fn::ds_map_destroy, global[gv::game_data_stats]);
    call(fn::ds_map_destroy, global[gv::game_data]);
    if (call(fn::steam_file_exists, "qra.dat")) call(fn::steam_file_delete, "qra.dat");
    if (call(fn::steam_file_exists, "qra.sci")) call(fn::steam_file_delete, "qra.sci");
    return {};
}
