// The survival run's scripts: the bosses one after the other in stage order, each
// stage's backdrop, the win, the loss, the results screen, the way back to the
// selection screen, and the look of the selection screen's ship buttons.
#include "game_assets.h"
#include "qsl.h"

using namespace qsl;
namespace bck = game::bck;
namespace obj = game::obj;
namespace rm = game::rm;
namespace scr = game::scr;
namespace spr = game::spr;

namespace {

// The stage's images are 18 in a row per stage, in this order for every stage.
constexpr int32_t kStageStride = bck::bck_2_bottom_l - bck::bck_1_bottom_l;
static_assert(bck::bck_6_top_b == bck::bck_1_top_b + 5 * kStageStride, "18 background images per stage");

struct StageImage {
    const GameVar* variable;
    int32_t first;  // the image of stage 1
};
const StageImage kStageImages[] = {
    {&iv::bg_top, bck::bck_1_top},
    {&iv::bg_top_b, bck::bck_1_top_b},
    {&iv::bg_middle_l, bck::bck_1_middle_l},
    {&iv::bg_middle_l_b_1, bck::bck_1_middle_l_b_1},
    {&iv::bg_middle_l_b_2, bck::bck_1_middle_l_b_2},
    {&iv::bg_middle_l_b_3, bck::bck_1_middle_l_b_3},
    {&iv::bg_middle_r, bck::bck_1_middle_r},
    {&iv::bg_middle_r_b_1, bck::bck_1_middle_r_b_1},
    {&iv::bg_middle_r_b_2, bck::bck_1_middle_r_b_2},
    {&iv::bg_middle_r_b_3, bck::bck_1_middle_r_b_3},
    {&iv::bg_bottom_l, bck::bck_1_bottom_l},
    {&iv::bg_bottom_l_b_1, bck::bck_1_bottom_l_b_1},
    {&iv::bg_bottom_l_b_2, bck::bck_1_bottom_l_b_2},
    {&iv::bg_bottom_l_b_3, bck::bck_1_bottom_l_b_3},
    {&iv::bg_bottom_r, bck::bck_1_bottom_r},
    {&iv::bg_bottom_r_b_1, bck::bck_1_bottom_r_b_1},
    {&iv::bg_bottom_r_b_2, bck::bck_1_bottom_r_b_2},
    {&iv::bg_bottom_r_b_3, bck::bck_1_bottom_r_b_3},
};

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
    call(sc::scr_ingame_radio_start, 2, 0.1, 1, noone);
    const Value boss = call(fn::instance_create, 0, 0, boss_object);
    set(obj::controller_game_survival, iv::boss, boss);
    set(obj::player, iv::boss, boss);
    call(sc::scr_ingame_control_boss_timer_start);
    return {};
}

// phase: that stage's normal images in the survival backdrop's seven layers, placed
// as the story stage places them (another phase keeps the images it had).
QSL_SCRIPT(scr_survival_set_background) {
    for (auto _ : with(obj::controller_backgrounds_survival)) {
        for (int32_t stage = 1; stage <= 6; ++stage) {
            if (arg(0) != stage) continue;
            for (const StageImage& image : kStageImages) {
                self[*image.variable] = image.first + (stage - 1) * kStageStride;
            }
            self[iv::bg_stars] = bck::ingame_stars;
        }

        const Value c = self[bv::view_wview[0]] * 0.5;

        // Each layer's x is worked out from its width once its image is set.
        self[bv::background_index[0]] = self[iv::bg_stars];
        self[bv::background_vtiled[0]] = 1;
        self[bv::background_htiled[0]] = 0;
        self[bv::background_x[0]] = c - self[bv::background_width[0]] * 0.5;
        self[bv::background_vspeed[0]] = 0;
        self[bv::background_visible[0]] = 1;

        self[bv::background_index[1]] = self[iv::bg_bottom_l];
        self[bv::background_vtiled[1]] = 1;
        self[bv::background_htiled[1]] = 0;
        self[bv::background_x[1]] = c - 56;
        self[bv::background_vspeed[1]] = self[iv::bg_speed_default] + self[iv::bg_speed];
        self[bv::background_visible[1]] = 1;

        self[bv::background_index[2]] = self[iv::bg_bottom_r];
        self[bv::background_vtiled[2]] = 1;
        self[bv::background_htiled[2]] = 0;
        self[bv::background_x[2]] = c + 56 - self[bv::background_width[2]];
        self[bv::background_vspeed[2]] = self[iv::bg_speed_default] + self[iv::bg_speed];
        self[bv::background_visible[2]] = 1;

        self[bv::background_index[3]] = self[iv::bg_middle_l];
        self[bv::background_vtiled[3]] = 1;
        self[bv::background_htiled[3]] = 0;
        self[bv::background_x[3]] = c - 80 - 20;
        self[bv::background_vspeed[3]] = self[iv::bg_speed_default] * 2 + self[iv::bg_speed];
        self[bv::background_visible[3]] = 1;

        self[bv::background_index[4]] = self[iv::bg_middle_r];
        self[bv::background_vtiled[4]] = 1;
        self[bv::background_htiled[4]] = 0;
        self[bv::background_x[4]] = c + 80 + 20 - self[bv::background_width[4]];
        self[bv::background_vspeed[4]] = self[iv::bg_speed_default] * 2 + self[iv::bg_speed];
        self[bv::background_visible[4]] = 1;

        self[bv::background_index[5]] = self[iv::bg_top];
        self[bv::background_vtiled[5]] = 1;
        self[bv::background_htiled[5]] = 0;
        self[bv::background_x[5]] = c - 80 - self[bv::background_width[5]];
        self[bv::background_vspeed[5]] = self[iv::bg_speed_default] * 3 + self[iv::bg_speed];
        self[bv::background_visible[5]] = 1;

        self[bv::background_index[6]] = self[iv::bg_top];
        self[bv::background_vtiled[6]] = 1;
        self[bv::background_htiled[6]] = 0;
        self[bv::background_x[6]] = c + 80;
        self[bv::background_vspeed[6]] = self[iv::bg_speed_default] * 3 + self[iv::bg_speed];
        self[bv::background_visible[6]] = 1;
    }
    return {};
}

// The sixth boss is down (the end of its banner): the pilot's mission-end line, after
// which the ship flies off and the results open.
QSL_SCRIPT(scr_survival_win) {
    set(obj::controller_game_survival, iv::game_state, 2);
    call(sc::scr_ingame_radio_start, 3, 0.1, 1, scr::ingame_player_go_away);
    return {};
}

// The ship is lost (the end of its banner): the results at once.
QSL_SCRIPT(scr_survival_lose) {
    set(obj::controller_game_survival, iv::game_state, 3);
    call(sc::scr_survival_show_results);
    return {};
}

QSL_SCRIPT(scr_survival_show_results) {
    call(fn::instance_create, 0, 0, obj::controller_results_survival);
    return {};
}

QSL_SCRIPT(scr_survival_goto_menu) {
    call(sc::scr_utils_transition_fade, rm::survival_selection);
    return {};
}

// On the selection screen's controller: every ship button unselected, the one under
// the cursor selected, its ship the one an action picks, the start button shown.
QSL_SCRIPT(scr_survival_ships_update) {
    for (int32_t row = 1; row <= 2; ++row) {
        for (int32_t col = 1; col <= 5; ++col) {
            set(self[iv::ship_matrix][row][col], iv::is_selected, 0);
            call(sc::scr_survival_ship_update_state, self[iv::ship_matrix][row][col]);
        }
    }
    Value selector = self[iv::ship_matrix][self[iv::ship_row]][self[iv::ship_col]];
    set(selector, iv::is_selected, 1);
    self[iv::ship_index] = get(selector, iv::ship_index);
    self[iv::button_spr] = spr::mission_button_start;
    call(sc::scr_survival_ship_update_state, selector);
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
