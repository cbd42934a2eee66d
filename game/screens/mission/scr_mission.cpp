// The mission map's scripts: the collectibles of the planet under the cursor, the
// emerald and upgrade-item totals over the six stages (the statistics read them
// too), and the planet cursor's animation.
#include "qsl.h"

using namespace qsl;

// The planet `mission` of the calling controller: which of its three emeralds and
// three upgrade items have been collected.
QSL_SCRIPT(scr_mission_items_update) {
    self[iv::a_emeralds][0] = call(scr::data_stage_get_value, self[iv::mission], "emerald_1");
    self[iv::a_emeralds][1] = call(scr::data_stage_get_value, self[iv::mission], "emerald_2");
    self[iv::a_emeralds][2] = call(scr::data_stage_get_value, self[iv::mission], "emerald_3");
    self[iv::a_upgrades][0] = call(scr::data_stage_get_value, self[iv::mission], "upgrade_defense");
    self[iv::a_upgrades][1] = call(scr::data_stage_get_value, self[iv::mission], "upgrade_attack");
    self[iv::a_upgrades][2] = call(scr::data_stage_get_value, self[iv::mission], "upgrade_speed");
    return {};
}

// The emeralds collected over stages 1 to 6 (0 to 18).
QSL_SCRIPT(scr_mission_emeralds_get_total) {
    Value total = 0;
    for (int32_t i = 1; i <= 6; ++i) {
        if (call(scr::data_stage_get_value, i, "emerald_1") > 0.5) total += 1;
        if (call(scr::data_stage_get_value, i, "emerald_2") > 0.5) total += 1;
        if (call(scr::data_stage_get_value, i, "emerald_3") > 0.5) total += 1;
    }
    return total;
}

// The upgrade items collected over stages 1 to 6 (0 to 18).
QSL_SCRIPT(scr_mission_upgrade_points_get_total) {
    Value total = 0;
    for (int32_t i = 1; i <= 6; ++i) {
        if (call(scr::data_stage_get_value, i, "upgrade_defense") > 0.5) total += 1;
        if (call(scr::data_stage_get_value, i, "upgrade_attack") > 0.5) total += 1;
        if (call(scr::data_stage_get_value, i, "upgrade_speed") > 0.5) total += 1;
    }
    return total;
}

// A planet is chosen: the cursor holds still on its middle frame.
QSL_SCRIPT(scr_mission_planet_cursor_stop) {
    for (auto _ : with(obj::mission_planets_cursor)) {
        self[bv::image_speed] = 0;
        self[bv::image_index] = 3;
    }
    return {};
}

// Back on the planets: the cursor animates again.
QSL_SCRIPT(scr_mission_planet_cursor_start) {
    for (auto _ : with(obj::mission_planets_cursor)) self[bv::image_speed] = 0.3;
    return {};
}
