// The two buttons of a results panel (retry and continue, or retry and exit): the
// stick, the d-pad and the left and right keys move the choice, wrapping between
// the two with the cursor sound; a move taken with the stick pauses the buttons a
// fifth of a second (Alarm 1 opens them again).
#pragma once

#include "qsl.h"

namespace results_buttons {

using namespace qsl;

inline void Move(Frame& f) {
    const Value axis = f.call(fn::gamepad_axis_value, f.global[gv::pad_index], gp_axislh);
    const Value pad = f.call(fn::gamepad_button_check_pressed, f.global[gv::pad_index], gp_padr) -
                      f.call(fn::gamepad_button_check_pressed, f.global[gv::pad_index], gp_padl);
    const Value keys = f.call(fn::keyboard_check_pressed, f.global[gv::key_right]) -
                       f.call(fn::keyboard_check_pressed, f.global[gv::key_left]);
    // A move taken with the stick pauses the buttons a fifth of a second.
    if (axis < -0.5 || pad < 0 || keys < 0) {
        f.self[iv::option] -= 1;
        if (f.self[iv::option] <= 0) f.self[iv::option] = 2;
        f.call(scr::audio_sfx_play, game::snd::sfx_hud_cursor);
        if (axis < 0) {
            f.self[iv::check_buttons] = 0;
            f.self[bv::alarm[1]] = f.self[bv::room_speed] * 0.2;
        }
    } else if (axis > 0.5 || pad > 0 || keys > 0) {
        f.self[iv::option] += 1;
        if (f.self[iv::option] >= 3) f.self[iv::option] = 1;
        f.call(scr::audio_sfx_play, game::snd::sfx_hud_cursor);
        if (axis > 0) {
            f.self[iv::check_buttons] = 0;
            f.self[bv::alarm[1]] = f.self[bv::room_speed] * 0.2;
        }
    }
}

}  // namespace results_buttons
