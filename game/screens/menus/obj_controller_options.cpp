// The options overlay: the title's settings screen and the stages' pause menu. While
// it is open the room under it is frozen (every other instance but the two managers
// deactivated, the backgrounds stopped, every sound but the music paused) and shown
// darkened behind eight setting rows and a row of buttons.
#include "qsl.h"

using namespace qsl;

namespace {

// The pause between two moves of a held stick: a fifth of a second.
constexpr double kStickDelay = 0.2;

}  // namespace

// Freezes the room under a picture of its last frame.
QSL_EVENT(obj_controller_options, Create) {
    // Instances with a lower depth are drawn later, so a negative depth puts the overlay in front
    // of whatever has a greater one.
    self[bv::depth] = -21;
    // The copy is taken before the deactivation below: deactivated instances are no longer drawn,
    // so from then on this picture stands in for the room.
    self[iv::pause_bg] = call(fn::sprite_create_from_surface, self[bv::application_surface], 0, 0,
                              call(fn::surface_get_width, self[bv::application_surface]),
                              call(fn::surface_get_height, self[bv::application_surface]), false, false, 0, 0);
    // The argument true spares the calling instance, so the overlay keeps its own Step, Draw and
    // Alarm events while the rest stands still.
    call(fn::instance_deactivate_all, true);
    // Pausing comes before the accept sound further down; the other way round, that sound would be
    // paused as well.
    call(fn::audio_pause_all);
    // Backgrounds belong to the room and not to an instance, so deactivation does not stop them.
    // Each of the eight speeds is saved before it is zeroed, since zeroing loses the value needed
    // to set the background moving again.
    for (int32_t i = 0; i < 8; ++i) {
        self[iv::bg_hspeed][i] = self[bv::background_hspeed[i]];
        self[iv::bg_vspeed][i] = self[bv::background_vspeed[i]];
        self[bv::background_hspeed[i]] = 0;
        self[bv::background_vspeed[i]] = 0;
    }
    call(fn::instance_activate_object, obj::manager_game);
    // The audio manager has to be active again before the next line reads its `bgm_sound`, because
    // a deactivated instance can't be reached through its object.
    call(fn::instance_activate_object, obj::manager_audio);
    call(fn::audio_resume_sound, get(obj::manager_audio, iv::bgm_sound));
    global[gv::game_paused] = true;
    call(scr::audio_sfx_play, snd::sfx_hud_accept);
    // Rows 1 to 8 are the settings and row 9 is the buttons. `option_button` counts within row 9:
    // 1 is resume, 2 is exit.
    self[iv::option_row] = 1;
    self[iv::option_button] = 1;
    // True from the start, so the first stick move is taken without a pause.
    self[iv::check_direction] = true;
    self[iv::pressed_exit] = false;
    call(scr::utils_gamepad_update_deadzone);
}

// The end of a stick move's pause.
QSL_EVENT(obj_controller_options, Alarm(0)) { self[iv::check_direction] = true; }

// Runs closing, the action key and the moves in that order. `check_direction` is tested once,
// ahead of both axes, and the vertical axis goes first: a diagonal push of the stick from row 1
// selects row 2 and in the same step changes the value of row 2.
QSL_EVENT(obj_controller_options, Step) {
    // Cancel or start closes the overlay; Escape counts as both.
    self[iv::cancel_button] = call(fn::keyboard_check_pressed, global[gv::key_cancel]) ||
                              call(fn::keyboard_check_pressed, vk_escape) ||
                              call(fn::gamepad_button_check_pressed, global[gv::pad_index], global[gv::gpad_cancel]);
    self[iv::start_button] = call(fn::keyboard_check_pressed, global[gv::key_start]) ||
                             call(fn::keyboard_check_pressed, vk_escape) ||
                             call(fn::gamepad_button_check_pressed, global[gv::pad_index], global[gv::gpad_start]);
    // Escape sets both flags, but the single test makes it one sound and one close.
    if (whole(self[iv::cancel_button]) > 0 || whole(self[iv::start_button]) > 0) {
        call(scr::audio_sfx_play, snd::sfx_hud_cancel);
        call(scr::options_close);
    }

    // Action on the button row: resume, or leave the stage.
    if ((call(fn::keyboard_check_pressed, global[gv::key_action]) || call(fn::keyboard_check_pressed, vk_enter) ||
         call(fn::gamepad_button_check_pressed, global[gv::pad_index], global[gv::gpad_action])) &&
        self[iv::option_row] == 9) {
        call(scr::audio_sfx_play, snd::sfx_hud_accept);
        // Set before `options_close` runs, so the choice to leave is already on the instance by
        // then.
        if (self[iv::option_button] == 2) self[iv::pressed_exit] = true;
        call(scr::options_close);
        // Button 2 can be selected only in the game and survival rooms. Elsewhere `option_button`
        // keeps its starting 1, and the action key just closes the overlay.
        if (self[iv::option_button] == 2) {
            // Mode 1 fades to the mission room; any other mode goes back through the survival
            // script.
            if (global[gv::game_mode] == 1) {
                call(scr::utils_transition_fade, rm::mission);
            } else {
                call(scr::survival_goto_menu);
            }
        }
    }

    // Moves: keys and d-pad once per press; a stick move pauses every move for a
    // fifth of a second.
    if (self[iv::check_direction]) {
        // Down minus up gives 1, -1, or 0 when both are pressed in the same step. The pressed
        // checks are true only in the step of the press, so a held key does not repeat.
        const Value v = call(fn::keyboard_check_pressed, global[gv::key_down]) -
                        call(fn::keyboard_check_pressed, global[gv::key_up]);
        Value p = call(fn::gamepad_button_check_pressed, global[gv::pad_index], gp_padd) -
                  call(fn::gamepad_button_check_pressed, global[gv::pad_index], gp_padu);
        // The stick is read as a position, not a press, so a held stick counts again in each step
        // that reads it; that is why only the stick starts the pause. Inside the deadzone the axis
        // reads 0, and past it `sign` makes any tilt a full move.
        Value s = call(fn::sign, call(fn::gamepad_axis_value, global[gv::pad_index], gp_axislv));
        // The three sources are tested separately, not added up, and down is tested first: a down
        // key wins over a stick held up.
        if (v > 0 || p > 0 || s > 0) {
            call(scr::audio_sfx_play, snd::sfx_hud_cursor);
            self[iv::option_row] += 1;
            // Wraps past the buttons: 9 becomes 10, then 1.
            if (self[iv::option_row] > 9) self[iv::option_row] = 1;
            if (s > 0) {
                // Alarms count steps and `room_speed` is steps per second, so at 60 steps a second
                // the pause lasts 12 steps. Alarm 0 then sets `check_direction` again.
                self[bv::alarm[0]] = self[bv::room_speed] * kStickDelay;
                self[iv::check_direction] = false;
            }
        } else if (v < 0 || p < 0 || s < 0) {
            call(scr::audio_sfx_play, snd::sfx_hud_cursor);
            self[iv::option_row] -= 1;
            // Wraps the other way: 1 becomes 0, then 9.
            if (self[iv::option_row] <= 0) self[iv::option_row] = 9;
            if (s < 0) {
                self[bv::alarm[0]] = self[bv::room_speed] * kStickDelay;
                self[iv::check_direction] = false;
            }
        }

        const Value h = call(fn::keyboard_check_pressed, global[gv::key_right]) -
                        call(fn::keyboard_check_pressed, global[gv::key_left]);
        p = call(fn::gamepad_button_check_pressed, global[gv::pad_index], gp_padr) -
            call(fn::gamepad_button_check_pressed, global[gv::pad_index], gp_padl);
        s = call(fn::sign, call(fn::gamepad_axis_value, global[gv::pad_index], gp_axislh));
        if (h > 0 || p > 0 || s > 0) {
            // Plays for every sideways move, also on row 9 where a single button leaves nothing to
            // change.
            call(scr::audio_sfx_play, snd::sfx_hud_accept);
            if (self[iv::option_row] == 1) {
                global[gv::volume_music] = call(fn::min, global[gv::volume_music] + 1, 10);
                // Snaps a fractional volume to the top of the 0 to 10 range: 8.7 goes to 9.7 and
                // is stored as 10.
                if (global[gv::volume_music] > 9.5) global[gv::volume_music] = 10;
                call(scr::audio_update_volume);
            } else if (self[iv::option_row] == 2) {
                global[gv::volume_sfx] = call(fn::min, global[gv::volume_sfx] + 1, 10);
                if (global[gv::volume_sfx] > 9.5) global[gv::volume_sfx] = 10;
                call(scr::audio_update_volume);
            } else if (self[iv::option_row] == 3) {
                // An on/off row flips in either direction, so the left branch below does the same
                // for rows 3 to 6.
                global[gv::pilot_enabled] = !global[gv::pilot_enabled];
            } else if (self[iv::option_row] == 4) {
                call(scr::options_toggle_fullscreen);
            } else if (self[iv::option_row] == 5) {
                call(scr::options_toggle_pixel_perfect);
            } else if (self[iv::option_row] == 6) {
                global[gv::shader_enabled] = !global[gv::shader_enabled];
            } else if (self[iv::option_row] == 7) {
                global[gv::keyboard_scheme] += 1;
                if (global[gv::keyboard_scheme] > 3) global[gv::keyboard_scheme] = 1;
                // Called once the new number is wrapped into 1 to 3, so the script finds a valid
                // scheme.
                call(scr::options_keyboard_scheme_update);
            } else if (self[iv::option_row] == 8) {
                global[gv::gamepad_scheme] += 1;
                if (global[gv::gamepad_scheme] > 2) global[gv::gamepad_scheme] = 1;
                call(scr::options_gamepad_scheme_update);
            } else if (self[iv::option_row] == 9) {
                // Only these two rooms have a second button, the same test Draw uses to show it.
                if (self[bv::room] == rm::game || self[bv::room] == rm::survival) {
                    self[iv::option_button] += 1;
                    if (self[iv::option_button] > 2) self[iv::option_button] = 1;
                }
            }
            if (s > 0) {
                self[bv::alarm[0]] = self[bv::room_speed] * kStickDelay;
                self[iv::check_direction] = false;
            }
        } else if (h < 0 || p < 0 || s < 0) {
            call(scr::audio_sfx_play, snd::sfx_hud_accept);
            if (self[iv::option_row] == 1) {
                global[gv::volume_music] = call(fn::max, global[gv::volume_music] - 1, 0);
                // The mirror of the upper snap: 1.3 goes to 0.3 and is stored as 0, so the lowest
                // setting is full silence.
                if (global[gv::volume_music] < 0.5) global[gv::volume_music] = 0;
                call(scr::audio_update_volume);
            } else if (self[iv::option_row] == 2) {
                global[gv::volume_sfx] = call(fn::max, global[gv::volume_sfx] - 1, 0);
                if (global[gv::volume_sfx] < 0.5) global[gv::volume_sfx] = 0;
                call(scr::audio_update_volume);
            } else if (self[iv::option_row] == 3) {
                global[gv::pilot_enabled] = !global[gv::pilot_enabled];
            } else if (self[iv::option_row] == 4) {
                call(scr::options_toggle_fullscreen);
            } else if (self[iv::option_row] == 5) {
                call(scr::options_toggle_pixel_perfect);
            } else if (self[iv::option_row] == 6) {
                global[gv::shader_enabled] = !global[gv::shader_enabled];
            } else if (self[iv::option_row] == 7) {
                global[gv::keyboard_scheme] -= 1;
                // Going left from scheme 1 gives 0, which wraps to 3.
                if (global[gv::keyboard_scheme] < 1) global[gv::keyboard_scheme] = 3;
                call(scr::options_keyboard_scheme_update);
            } else if (self[iv::option_row] == 8) {
                global[gv::gamepad_scheme] -= 1;
                if (global[gv::gamepad_scheme] < 1) global[gv::gamepad_scheme] = 2;
                call(scr::options_gamepad_scheme_update);
            } else if (self[iv::option_row] == 9) {
                if (self[bv::room] == rm::game || self[bv::room] == rm::survival) {
                    self[iv::option_button] -= 1;
                    if (self[iv::option_button] < 1) self[iv::option_button] = 2;
                }
            }
            if (s < 0) {
                self[bv::alarm[0]] = self[bv::room_speed] * kStickDelay;
                self[iv::check_direction] = false;
            }
        }
    }
}

// The frozen frame at one tenth under black, the panel with its rows, the controls
// of the scheme and the buttons.
QSL_EVENT(obj_controller_options, Draw) {
    // Colour and opacity are shared drawing state left over from whatever drew last, so they are
    // set before use.
    call(fn::draw_set_colour, c_white);
    call(fn::draw_set_alpha, 1);
    // Stretched to the view, because the surface the picture was copied from need not have the
    // view's size.
    call(fn::draw_sprite_stretched, self[iv::pause_bg], 0, 0, 0, self[bv::view_wview[0]], self[bv::view_hview[0]]);
    call(fn::draw_set_colour, c_black);
    call(fn::draw_set_alpha, 0.9);
    call(fn::draw_rectangle, self[bv::view_xview[0]], self[bv::view_yview[0]],
         self[bv::view_xview[0]] + self[bv::view_wview[0]], self[bv::view_yview[0]] + self[bv::view_hview[0]], false);
    // Back to full opacity, or the text below would come out at 0.9 too.
    call(fn::draw_set_alpha, 1);

    // The panel in the middle of the view, 16 pixels from its top.
    const Value x0 = self[bv::view_wview[0]] * 0.5 - Value(0.5) * call(fn::sprite_get_width, spr::options_bg);
    const Value y0 = 16;
    call(fn::draw_sprite, spr::options_bg, 0, x0, y0);
    // Row 9 gets no bar; its selection shows in the button sprites. The rows are 15 pixels apart,
    // so the bar's y runs from 16 on row 1 to 121 on row 8.
    if (self[iv::option_row] < 9) {
        call(fn::draw_sprite, spr::options_row_selected, 0, x0, y0 + (self[iv::option_row] - 1) * 15);
    }

    call(fn::draw_set_colour, c_white);
    call(fn::draw_set_font, global[gv::bmf_options_letters]);
    call(fn::draw_set_halign, fa_left);
    call(fn::draw_set_valign, fa_top);
    // The order must match the row numbers in Step: the fifth label, for instance, belongs to row
    // 5, which toggles pixel perfect.
    const char* const labels[] = {"MUSIC",         "SOUND",           "PILOT'S VOICE",   "FULL SCREEN",
                                  "FIT TO SCREEN", "SMOOTH GRAPHICS", "KEYBOARD SCHEME", "GAMEPAD SCHEME"};
    for (int32_t row = 1; row <= 8; ++row) call(fn::draw_text, x0 + 7, y0 + 2 + 15 * (row - 1), labels[row - 1]);

    // The values, centred in the panel's right column.
    const Value x = x0 + 184;
    // Two pixels lower than the labels: row 1 gives 20 where its label is at 18, and row 8 gives
    // 125.
    const auto rowY = [&](int32_t row) { return y0 + 4 + 15 * (row - 1); };
    const auto onOff = [](bool on) { return on ? spr::options_switch_on : spr::options_switch_off; };
    call(fn::draw_set_font, global[gv::bmf_options_digits]);
    call(fn::draw_set_halign, fa_center);
    call(fn::draw_text, x, rowY(1), call(fn::string, global[gv::volume_music]));
    call(fn::draw_text, x, rowY(2), call(fn::string, global[gv::volume_sfx]));
    call(fn::draw_sprite, onOff(static_cast<bool>(global[gv::pilot_enabled])), 0, x, rowY(3));
    // Asked of the window itself and not of a stored setting, so the switch shows the mode
    // actually in force.
    call(fn::draw_sprite, onOff(static_cast<bool>(call(fn::window_get_fullscreen))), 0, x, rowY(4));
    // Inverted, because the row is worded the opposite way from the variable: fitting to the
    // screen is on while `pixel_perfect` is off.
    call(fn::draw_sprite, onOff(!global[gv::pixel_perfect]), 0, x, rowY(5));
    call(fn::draw_sprite, onOff(static_cast<bool>(global[gv::shader_enabled])), 0, x, rowY(6));
    if (global[gv::keyboard_scheme] == 1) {
        call(fn::draw_sprite, spr::options_switch_a, 0, x, rowY(7));
    } else if (global[gv::keyboard_scheme] == 2) {
        call(fn::draw_sprite, spr::options_switch_b, 0, x, rowY(7));
    } else if (global[gv::keyboard_scheme] == 3) {
        call(fn::draw_sprite, spr::options_switch_c, 0, x, rowY(7));
    }
    if (global[gv::gamepad_scheme] == 1) {
        call(fn::draw_sprite, spr::options_switch_a, 0, x, rowY(8));
    } else {
        call(fn::draw_sprite, spr::options_switch_b, 0, x, rowY(8));
    }

    // The controls of the scheme: the gamepad's on its own row, else the keyboard's.
    if (self[iv::option_row] == 8) {
        if (global[gv::gamepad_scheme] == 2) {
            call(fn::draw_sprite, spr::options_gamepad_b, 0, x0 + 2, y0 + 123);
        } else {
            call(fn::draw_sprite, spr::options_gamepad_a, 0, x0 + 2, y0 + 123);
        }
    } else if (global[gv::keyboard_scheme] == 1) {
        call(fn::draw_sprite, spr::options_keyboard_a, 0, x0 + 2, y0 + 123);
    } else if (global[gv::keyboard_scheme] == 2) {
        call(fn::draw_sprite, spr::options_keyboard_b, 0, x0 + 2, y0 + 123);
    } else if (global[gv::keyboard_scheme] == 3) {
        call(fn::draw_sprite, spr::options_keyboard_c, 0, x0 + 2, y0 + 123);
    }

    // The buttons: resume and exit in a stage, one close button elsewhere.
    const Value buttonY = self[bv::view_hview[0]] - 32;
    const bool onButtons = self[iv::option_row] == 9;
    if (self[bv::room] == rm::game || self[bv::room] == rm::survival) {
        // The plain sprites hold while the selection is on a setting. On row 9 both buttons switch
        // to their `_s` sprites, and the one matching `option_button` takes the active variant.
        int32_t resume = spr::options_button_resume;
        int32_t exit = spr::options_button_exit;
        if (onButtons) {
            resume = self[iv::option_button] == 1 ? spr::options_button_resume_s_active : spr::options_button_resume_s;
            exit = self[iv::option_button] == 2 ? spr::options_button_exit_s_active : spr::options_button_exit_s;
        }
        call(fn::draw_sprite, resume, 0, x0 + 32, buttonY);
        call(fn::draw_sprite, exit, 0, x0 + 112, buttonY);
    } else {
        // Sits at 72, midway between the two stage buttons at 32 and 112. It has no neighbour to
        // choose from, so being on row 9 is enough to show it active.
        call(fn::draw_sprite, onButtons ? spr::options_button_exit_s_active : spr::options_button_exit, 0, x0 + 72,
             buttonY);
    }
}
