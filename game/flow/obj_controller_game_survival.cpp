// The survival run's controller, the first instance of rm_survival: it sets the run
// up as the room starts (the statistics counters, the HUD, the ship, the final
// battle's music looped for the whole run) and holds the run's state: `game_state` 1
// while the run goes on, 2 once it is won, 3 once it is lost; `game_phase` the
// number of the current boss, 1 to 6, and `boss` its instance (noone while none).
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_controller_game_survival, Create) {
    call(fn::draw_texture_flush);
    global[gv::game_mode] = 2;
    call(scr::data_stats_init_global_vars);
    self[iv::game_state] = 1;
    self[iv::game_phase] = 1;
    self[iv::boss] = noone;
    call(fn::instance_create, 0, 0, obj::ui_ingame_l);
    call(fn::instance_create, 0, 0, obj::ui_ingame_r);
    call(fn::instance_create, 0, 0, obj::ui_ingame_life);
    call(fn::instance_create, 0, 0, obj::ui_ingame_bosslife);
    call(fn::instance_create, 0, 0, obj::player);
    call(scr::utils_gamepad_update_deadzone);
    call(scr::audio_bgm_play, snd::bgm_final_boss_battle, 0, 1);
}
