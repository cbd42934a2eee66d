// The ship scripts of the save data: a value of one ship's map.
#include "qsl.h"

using namespace qsl;

// ship, key: the value under the key in that ship's map (the ship map is keyed by
// the ship number's text); undefined when the key is absent.
QSL_SCRIPT(scr_data_ship_get_value) {
    Value ship = call(fn::ds_map_find_value, global[gv::game_data_ships], call(fn::string, arg(0)));
    return call(fn::ds_map_find_value, ship, arg(1));
}

// ship, key, value: stored in that ship's map; a key it lacks is added.
QSL_SCRIPT(scr_data_ship_set_value) {
    Value ship = call(fn::ds_map_find_value, global[gv::game_data_ships], call(fn::string, arg(0)));
    call(fn::ds_map_replace, ship, arg(1), arg(2));
    return {};
}
