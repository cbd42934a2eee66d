// The stage backdrop's two looks: the boss battle's (faster walls, the boss star
// field, the animated wall frames) and the normal one. Both act on the story
// stage's background controller only; without one they do nothing.
#include "qsl.h"

using namespace qsl;

QSL_SCRIPT(scr_ingame_background_set_boss_battle) {
    for (auto _ : with(obj::controller_backgrounds)) {
        self[iv::bg_speed_new] = global[gv::stage_id] * 0.1 + 2;
        self[bv::background_vspeed[0]] = global[gv::stage_id] * 0.1;
        self[bv::background_index[0]] = bck::ingame_stars_b;
        self[bv::background_index[1]] = self[iv::bg_bottom_l_b_1];
        self[bv::background_index[2]] = self[iv::bg_bottom_r_b_1];
        self[bv::background_index[3]] = self[iv::bg_middle_l_b_1];
        self[bv::background_index[4]] = self[iv::bg_middle_r_b_1];
        self[bv::background_index[5]] = self[iv::bg_top_b];
        self[bv::background_index[6]] = self[iv::bg_top_b];
        self[iv::bg_index] = 1;
        self[bv::alarm[0]] = self[bv::room_speed] * 0.1;
    }
    return {};
}

QSL_SCRIPT(scr_ingame_background_set_normal) {
    for (auto _ : with(obj::controller_backgrounds)) {
        self[iv::bg_speed_new] = 0;
        self[bv::background_vspeed[0]] = 0;
        self[bv::background_index[0]] = self[iv::bg_stars];
        self[bv::background_index[1]] = self[iv::bg_bottom_l];
        self[bv::background_index[2]] = self[iv::bg_bottom_r];
        self[bv::background_index[3]] = self[iv::bg_middle_l];
        self[bv::background_index[4]] = self[iv::bg_middle_r];
        self[bv::background_index[5]] = self[iv::bg_top];
        self[bv::background_index[6]] = self[iv::bg_top];
        self[iv::bg_index] = 1;
        self[bv::alarm[0]] = -1;
    }
    return {};
}
