// The settings and counters of the save data ("misc"): a value of the map, and the
// twelve settings copied between the map and the globals that mirror them
// (`first_play` has no mirror; the map's `shader` is the global `shader_enabled`).
#include "qsl.h"

using namespace qsl;

// key: the value under the key; undefined when the key is absent.
QSL_SCRIPT(scr_data_misc_get_value) { return call(fn::ds_map_find_value, global[gv::game_data_misc], arg(0)); }

// key, value: stored under the key; a key the map lacks is added.
QSL_SCRIPT(scr_data_misc_set_value) {
    call(fn::ds_map_replace, global[gv::game_data_misc], arg(0), arg(1));
    return {};
}

// The map's settings into their globals.
QSL_SCRIPT(scr_data_load_global_vars) {
    global[gv::total_gems] = call(scr::data_misc_get_value, "total_gems");
    global[gv::show_tutorial] = call(scr::data_misc_get_value, "show_tutorial");
    global[gv::volume_music] = call(scr::data_misc_get_value, "volume_music");
    global[gv::volume_sfx] = call(scr::data_misc_get_value, "volume_sfx");
    global[gv::pilot_enabled] = call(scr::data_misc_get_value, "pilot_enabled");
    global[gv::pixel_perfect] = call(scr::data_misc_get_value, "pixel_perfect");
    global[gv::shader_enabled] = call(scr::data_misc_get_value, "shader");
    global[gv::keyboard_scheme] = call(scr::data_misc_get_value, "keyboard_scheme");
    global[gv::gamepad_scheme] = call(scr::data_misc_get_value, "gamepad_scheme");
    global[gv::upgrades_defense] = call(scr::data_misc_get_value, "upgrades_defense");
    global[gv::upgrades_attack] = call(scr::data_misc_get_value, "upgrades_attack");
    global[gv::upgrades_speed] = call(scr::data_misc_get_value, "upgrades_speed");
    return {};
}

// The globals back into the map, before a save.
QSL_SCRIPT(scr_data_misc_update) {
    call(scr::data_misc_set_value, "total_gems", global[gv::total_gems]);
    call(scr::data_misc_set_value, "show_tutorial", global[gv::show_tutorial]);
    call(scr::data_misc_set_value, "volume_music", global[gv::volume_music]);
    call(scr::data_misc_set_value, "volume_sfx", global[gv::volume_sfx]);
    call(scr::data_misc_set_value, "pilot_enabled", global[gv::pilot_enabled]);
    call(scr::data_misc_set_value, "pixel_perfect", global[gv::pixel_perfect]);
    call(scr::data_misc_set_value, "shader", global[gv::shader_enabled]);
    call(scr::data_misc_set_value, "keyboard_scheme", global[gv::keyboard_scheme]);
    call(scr::data_misc_set_value, "gamepad_scheme", global[gv::gamepad_scheme]);
    call(scr::data_misc_set_value, "upgrades_defense", global[gv::upgrades_defense]);
    call(scr::data_misc_set_value, "upgrades_attack", global[gv::upgrades_attack]);
    call(scr::data_misc_set_value, "upgrades_speed", global[gv::upgrades_speed]);
    return {};
}
