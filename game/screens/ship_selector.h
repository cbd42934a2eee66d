// What the mission map's and the survival selection's ship selectors share: one ship
// of a grid whose controller sets which ship it is and the ship's state, a ping-pong
// over the ship's frames, and the cursor framing it while it is selected with the
// grid in focus.
#pragma once

#include <cstdint>

#include "qsl.h"

namespace ship_selector {

using namespace qsl;

inline void Create(Frame& f) {
    f.self[iv::ship_index] = 1;
    f.self[iv::is_selected] = 0;
    f.self[iv::is_unlocked] = 0;
    f.self[iv::is_purchased] = 0;
    f.self[iv::image_spd] = 0.15;
}

// At either end the animation turns and goes on with the neighbouring frame.
inline void PingPong(Frame& f) {
    if (f.self[bv::image_index] > f.self[iv::image_spd]) {
        // Wrapped at the first frame running backwards.
        f.self[bv::image_index] = f.self[bv::image_number] - f.self[bv::image_index] + 1;
        f.self[bv::image_speed] = f.self[iv::image_spd];
    } else {
        // Wrapped at the last frame running forwards.
        f.self[bv::image_index] = f.self[bv::image_number] - f.self[bv::image_index] - 1;
        f.self[bv::image_speed] = -f.self[iv::image_spd];
    }
}

// The ship, framed by the cursor while it is selected and `controller`'s section is
// the grid's.
inline void Draw(Frame& f, int32_t controller, int32_t gridSection) {
    f.call(fn::draw_self);
    if (f.self[iv::is_selected] && get(controller, iv::section) == gridSection) {
        f.call(fn::draw_sprite, spr::mission_ship_cursor, 0, f.self[bv::x], f.self[bv::y]);
    }
}

}  // namespace ship_selector
