// One ship of the survival selection's grid. The controller sets which ship it is and
// the ship's state; scr_survival_ship_update_state gives it its look.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_survival_ship_selector, Create) {
    self[iv::ship_index] = 1;
    self[iv::is_selected] = 0;
    self[iv::is_unlocked] = 0;
    self[iv::is_purchased] = 0;
    self[iv::image_spd] = 0.15;
}

// A ping-pong over the ship's frames: at either end the animation turns and goes on
// with the neighbouring frame.
QSL_EVENT(obj_survival_ship_selector, AnimationEnd) {
    if (self[bv::image_index] > self[iv::image_spd]) {
        // Wrapped at the first frame running backwards.
        self[bv::image_index] = self[bv::image_number] - self[bv::image_index] + 1;
        self[bv::image_speed] = self[iv::image_spd];
    } else {
        // Wrapped at the last frame running forwards.
        self[bv::image_index] = self[bv::image_number] - self[bv::image_index] - 1;
        self[bv::image_speed] = -self[iv::image_spd];
    }
}

// The ship, framed by the cursor while it is selected with the grid in focus.
QSL_EVENT(obj_survival_ship_selector, Draw) {
    call(fn::draw_self);
    if (self[iv::is_selected] && get(obj::survival_selection_controller, iv::section) == 1) {
        call(fn::draw_sprite, spr::mission_ship_cursor, 0, self[bv::x], self[bv::y]);
    }
}
