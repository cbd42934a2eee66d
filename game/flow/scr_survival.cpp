// The survival run's scripts: the bosses one after the other in stage order, each
// stage's backdrop, the win, the loss, the results screen, the way back to the
// selection screen, and the look of the selection screen's ship buttons.
#include "qsl.h"
#include "stage_backdrop.h"

using namespace qsl;

namespace {

// The sprite of ship N, 1 to 10.
constexpr int32_t kShipSprite[10] = {spr::ship_1, spr::ship_2, spr::ship_3, spr::ship_4, spr::ship_5,
                                     spr::ship_6, spr::ship_7, spr::ship_8, spr::ship_9, spr::ship_10};

}  // namespace

// The boss of the current phase arrives with the pilot's line; the controller and the
// ship both hold it. The boss timer starts with the first boss and is never reset,
// so the run's time adds up over all six.
QSL_SCRIPT(scr_survival_boss_create) {
    static constexpr int32_t kBosses[] = {obj::boss_1, obj::boss_2, obj::boss_3, obj::boss_4, obj::boss_5, obj::boss_6};
    const Value phase = get(obj::controller_game_survival, iv::game_phase);
    Value boss_object = noone;
    for (int32_t n = 1; n <= 6; ++n) {
        if (phase == n) boss_object = kBosses[n - 1];
    }
    call(scr::ingame_radio_start, 2, 0.1, 1, noone);
    const Value boss = call(fn::instance_create, 0, 0, boss_object);
    set(obj::controller_game_survival, iv::boss, boss);
    set(obj::player, iv::boss, boss);
    call(scr::ingame_control_boss_timer_start);
    return {};
}

// phase: that stage's normal images in the survival backdrop's seven layers, placed
// as the story stage places them (another phase keeps the images it had).
QSL_SCRIPT(scr_survival_set_background) {
    for (auto _ : with(obj::controller_backgrounds_survival)) {
        for (int32_t stage = 1; stage <= 6; ++stage) {
            if (arg(0) != stage) continue;
            stage_backdrop::SetStageImages(*this, stage);
            self[iv::bg_stars] = bck::ingame_stars;
        }

        const Value c = self[bv::view_wview[0]] * 0.5;

        stage_backdrop::LayOutLayers(*this, c);
    }
    return {};
}

// The sixth boss is down (the end of its banner): the pilot's mission-end line, after
// which the ship flies off and the results open.
QSL_SCRIPT(scr_survival_win) {
    set(obj::controller_game_survival, iv::game_state, 2);
    call(scr::ingame_radio_start, 3, 0.1, 1, scr::ingame_player_go_away);
    return {};
}

// The ship is lost (the end of its banner): the results at once.
QSL_SCRIPT(scr_survival_lose) {
    set(obj::controller_game_survival, iv::game_state, 3);
    call(scr::survival_show_results);
    return {};
}

QSL_SCRIPT(scr_survival_show_results) {
    call(fn::instance_create, 0, 0, obj::controller_results_survival);
    return {};
}

QSL_SCRIPT(scr_survival_goto_menu) {
    call(scr::utils_transition_fade, rm::survival_selection);
    return {};
}

// On the selection screen's controller: every ship button unselected, the one under
// the cursor selected, its ship the one an action picks, the start button shown.
QSL_SCRIPT(scr_survival_ships_update) {
    for (int32_t row = 1; row <= 2; ++row) {
        for (int32_t col = 1; col <= 5; ++col) {
            set(self[iv::ship_matrix][row][col], iv::is_selected, 0);
            call(scr::survival_ship_update_state, self[iv::ship_matrix][row][col]);
        }
    }
    Value selector = self[iv::ship_matrix][self[iv::ship_row]][self[iv::ship_col]];
    set(selector, iv::is_selected, 1);
    self[iv::ship_index] = get(selector, iv::ship_index);
    self[iv::button_spr] = spr::mission_button_start;
    call(scr::survival_ship_update_state, selector);
    return {};
}

// button: its look. An owned ship shows its own sprite still on frame 2, swinging
// only while selected with the ship grid in focus; an unlocked one its frame of the
// grid's sheet; a locked one the lock. A ship bought but not unlocked keeps its look.
QSL_SCRIPT(scr_survival_ship_update_state) {
    for (auto _ : with(arg(0))) {
        if (self[iv::is_purchased] > 0.5) {
            if (whole(self[iv::is_purchased]) >= 1 && whole(self[iv::is_unlocked]) >= 1) {
                const int32_t ship = whole(self[iv::ship_index]);
                if (ship >= 1 && ship <= 10) self[bv::sprite_index] = kShipSprite[ship - 1];
                self[bv::image_index] = 2;
                self[bv::image_speed] = 0;
                if (self[iv::is_selected] && get(obj::survival_selection_controller, iv::section) == 1) {
                    self[bv::image_speed] = self[iv::image_spd];
                }
            }
        } else if (self[iv::is_unlocked] > 0.5) {
            self[bv::sprite_index] = spr::mission_ships;
            self[bv::image_speed] = 0;
            self[bv::image_index] = self[iv::ship_index] - 1;
        } else {
            self[bv::sprite_index] = spr::mission_ship_lock;
            self[bv::image_speed] = 0;
            self[bv::image_index] = 0;
        }
    }
    return {};
}
