// The mission map's ship grid: each selector's look from the ship's state, the card
// of the ship under the cursor, the feature texts and the count of ships owned.
#include "qsl.h"

using namespace qsl;

namespace {

// The sprite of ship N, 1 to 10.
constexpr int32_t kShipSprite[10] = {spr::ship_1, spr::ship_2, spr::ship_3, spr::ship_4, spr::ship_5,
                                     spr::ship_6, spr::ship_7, spr::ship_8, spr::ship_9, spr::ship_10};

}  // namespace

// On the controller: every selector unselected, the one under the cursor selected,
// its card loaded when the ship is unlocked (a locked ship keeps the last card), the
// left button start for an owned ship, buy otherwise.
QSL_SCRIPT(scr_mission_ships_update) {
    for (int32_t row = 1; row <= 5; ++row) {
        for (int32_t col = 1; col <= 2; ++col) {
            set(self[iv::ship_matrix][row][col], iv::is_selected, 0);
            call(scr::mission_ship_update_state, self[iv::ship_matrix][row][col]);
        }
    }
    Value selector = self[iv::ship_matrix][self[iv::ship_row]][self[iv::ship_col]];
    set(selector, iv::is_selected, 1);
    self[iv::ship_index] = get(selector, iv::ship_index);
    if (get(selector, iv::is_unlocked) > 0.5) {
        self[iv::ship_attack] = call(scr::data_ship_get_value, self[iv::ship_index], "attack");
        self[iv::ship_defense] = call(scr::data_ship_get_value, self[iv::ship_index], "defense");
        self[iv::ship_mobility] = call(scr::data_ship_get_value, self[iv::ship_index], "mobility");
        self[iv::ship_attack_inc] = call(scr::data_ship_get_value, self[iv::ship_index], "attack_inc");
        self[iv::ship_defense_inc] = call(scr::data_ship_get_value, self[iv::ship_index], "defense_inc");
        self[iv::ship_mobility_inc] = call(scr::data_ship_get_value, self[iv::ship_index], "mobility_inc");
        self[iv::ship_name] = call(scr::data_ship_get_value, self[iv::ship_index], "name");
        self[iv::ship_price] = call(scr::data_ship_get_value, self[iv::ship_index], "price");
        self[iv::ship_feature] = call(scr::mission_ship_get_feature_text, self[iv::ship_index]);
        self[iv::ship_max_stats] = call(scr::data_ship_get_value, self[iv::ship_index], "max_stats");
    }
    self[iv::button_spr] = spr::mission_button_start;
    if (!(get(selector, iv::is_purchased) > 0.5)) self[iv::button_spr] = spr::mission_button_buy;
    call(scr::mission_ship_update_state, selector);
    return {};
}

// selector: its look. An owned ship shows its own sprite still on frame 2, swinging
// only while selected on the ship level; an unlocked one its frame of the grid's
// sheet; a locked one the lock. A ship bought but not unlocked keeps its look.
QSL_SCRIPT(scr_mission_ship_update_state) {
    for (auto _ : with(arg(0))) {
        if (self[iv::is_purchased] > 0.5) {
            if (whole(self[iv::is_unlocked]) >= 1) {
                const int32_t ship = whole(self[iv::ship_index]);
                if (ship >= 1 && ship <= 10) self[bv::sprite_index] = kShipSprite[ship - 1];
                self[bv::image_index] = 2;
                self[bv::image_speed] = 0;
                if (self[iv::is_selected] && get(obj::mission_controller, iv::section) == 2) {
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

// ship: the card's text of the ship's feature code; "" for a code it does not know.
QSL_SCRIPT(scr_mission_ship_get_feature_text) {
    Value feature = call(scr::data_ship_get_value, arg(0), "feature");
    if (feature == 0) return "NO SPECIAL FEATURE";
    if (feature == 1) return "IMMUNE TO ELECTRICITY";
    if (feature == 2) return "IMMUNE TO SMALL BULLETS' IMPACT";
    if (feature == 3) return "IT CAN DESTROY ARMORED BLOCKS";
    if (feature == 4) return "GEMS DOUBLER";
    if (feature == 5) return "DIAGONAL BOUNCING SHOT (ONLY DURING BOSS BATTLE)";
    if (feature == 6) return "IMMUNE TO EXPLOSIONS";
    if (feature == 7) return "IMMUNE TO FIRE FLAMES";
    if (feature == 8) return "IMMUNE TO PLASMA LASER";
    if (feature == 9) return "IMMUNE TO ASTEROIDS' IMPACT";
    return "";
}

// The ships bought, 1 to 10.
QSL_SCRIPT(scr_mission_ships_get_total) {
    Value total = 0;
    for (int32_t i = 1; i <= 10; ++i) {
        if (call(scr::data_ship_get_value, i, "purchased") > 0.5) total += 1;
    }
    return total;
}
