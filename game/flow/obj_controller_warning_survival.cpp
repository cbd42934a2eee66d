// The survival run's boss warning: an invisible marker scrolling down on its own from
// the middle of the view. Once it passes the ship the first boss battle begins as in
// a story stage (a flash, the boss-appear sound, a full boss bar, half a second later
// the blinking sign with its voice, two seconds later the boss, and the sign fades),
// but the run keeps its music and its backdrop, and the boss is the survival run's.
// It shows once a run: the later bosses follow each other without it.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_controller_warning_survival, Create) {
    self[bv::depth] = -20;
    self[iv::warning_speed] = 1;
    self[iv::state] = 0;
}

QSL_EVENT(obj_controller_warning_survival, Step) {
    if (self[iv::state] == 0) {
        self[bv::y] += self[iv::warning_speed];
        if (self[bv::y] > get(obj::player, bv::y)) {
            for (auto _ : with(obj::player)) {
                self[iv::is_boss_battle] = 1;
                call(scr::ingame_player_update_sprite);
            }
            call(scr::audio_sfx_play, snd::sfx_boss_appear);
            call(fn::instance_create, self[bv::x], self[bv::y], obj::screen_flash);
            call(scr::ingame_ui_bosslife_set, 1, 1);
            self[bv::alarm[0]] = self[bv::room_speed] * 0.5;
            self[iv::state] = 1;
        }
    } else if (self[iv::state] == 3) {
        self[bv::image_alpha] -= 0.02;
        if (self[bv::image_alpha] <= 0) call(fn::instance_destroy);
    }
}

// The sign in the middle of the view, then the boss.
QSL_EVENT(obj_controller_warning_survival, Alarm(0)) {
    if (self[iv::state] == 1) {
        self[bv::visible] = 1;
        self[bv::sprite_index] = spr::misc_warning;
        self[bv::image_speed] = 0.3;
        self[bv::image_index] = 0;
        self[bv::x] = self[bv::view_wview[0]] * 0.5;
        self[bv::y] = self[bv::view_hview[0]] * 0.5 - 32;
        self[bv::alarm[0]] = self[bv::room_speed] * 2;
        call(scr::audio_vfx_play, snd::vfx_gs_warning);
        self[iv::state] = 2;
    } else if (self[iv::state] == 2) {
        call(scr::survival_boss_create);
        self[iv::state] = 3;
    }
}
