// The HUD's scripts: the ship's life gauge, the boss's life bar and the boss timer.
// The life scripts need the HUD's instances, which the stage and survival
// controllers make before anything calls them.
#include "qsl.h"

using namespace qsl;

// life left: its frame of the gauge; the gauge goes at 0.
QSL_SCRIPT(scr_ingame_ui_life_set) {
    if (arg(0) > 0) {
        set(obj::ui_ingame_life, bv::image_index, arg(0) - 1);
    } else {
        set(obj::ui_ingame_life, bv::visible, false);
    }
    return {};
}

// life, maximum life: the bar's target width; the bar goes at 0.
QSL_SCRIPT(scr_ingame_ui_bosslife_set) {
    if (arg(0) > 0) {
        set(obj::ui_ingame_bosslife, bv::visible, true);
        set(obj::ui_ingame_bosslife, iv::xscale_new, arg(0) / arg(1));
    } else {
        set(obj::ui_ingame_bosslife, bv::visible, false);
    }
    return {};
}

// A running timer is left as it is (one alarm, one count a second).
QSL_SCRIPT(scr_ingame_control_boss_timer_start) {
    for (auto _ : with(obj::ui_ingame_boss_timer)) {
        if (self[iv::active]) return {};
        self[iv::active] = true;
        self[bv::alarm[0]] = self[bv::room_speed];
    }
    return {};
}

QSL_SCRIPT(scr_ingame_control_boss_timer_stop) {
    for (auto _ : with(obj::ui_ingame_boss_timer)) {
        self[iv::active] = false;
        self[bv::alarm[0]] = -1;
    }
    return {};
}
