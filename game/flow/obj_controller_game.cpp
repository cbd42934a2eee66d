// The story stage's controller, the first instance of rm_game: it sets the run up as
// the room starts (the per-run counters, the formation grid, the HUD, the ship, the
// opening banner, the stage music) and holds the run's state: `game_state` 1 while
// the stage runs, 2 once it is won, 3 once it is lost.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_controller_game, Create) {
    call(fn::draw_texture_flush);
    global[gv::game_mode] = 1;
    call(scr::data_stats_init_global_vars);
    call(scr::ingame_matrix_initialize);

    self[iv::num_gems] = 0;
    self[iv::game_state] = 1;
    self[iv::boss] = noone;
    self[iv::num_emeralds] = 0;
    self[iv::a_upgrades][0] = 0;
    self[iv::a_upgrades][1] = 0;
    self[iv::a_upgrades][2] = 0;

    call(fn::instance_create, 0, 0, obj::ui_ingame_l);
    call(fn::instance_create, 0, 0, obj::ui_ingame_r);
    call(fn::instance_create, 0, 0, obj::ui_ingame_life);
    call(fn::instance_create, 0, 0, obj::ui_ingame_bosslife);
    call(fn::instance_create, 0, 0, obj::player);

    // The opening banner and the music of the stage: the last stage has its own.
    struct Opening {
        const char* text;
        int32_t sound;
        int32_t music;
    };
    static constexpr Opening kOpenings[] = {
        {"MISSION START", snd::vfx_gs_mission_start, snd::bgm_stage_1},
        {"MISSION START", snd::vfx_gs_mission_start, snd::bgm_stage_2},
        {"MISSION START", snd::vfx_gs_mission_start, snd::bgm_stage_3},
        {"MISSION START", snd::vfx_gs_mission_start, snd::bgm_stage_4},
        {"MISSION START", snd::vfx_gs_mission_start, snd::bgm_stage_5},
        {"FINAL MISSION", snd::vfx_gs_final_mission, snd::bgm_stage_6},
    };
    const Opening* opening = nullptr;
    for (int32_t stage = 1; stage <= 6; ++stage) {
        if (global[gv::stage_id] == stage) opening = &kOpenings[stage - 1];
    }
    if (opening != nullptr) {
        call(scr::ingame_game_state_show, opening->text, opening->sound, scr::ingame_objects_start_movement);
    }
    call(scr::utils_gamepad_update_deadzone);
    // A stage number outside 1-6 has neither banner nor music.
    if (opening != nullptr) call(scr::audio_bgm_play, opening->music, 0, 1);
}
