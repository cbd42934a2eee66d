// The player ship and its exhaust flame. The ship takes its shield, power, speed and
// feature from the selected ship's saved values (fixed ones in survival), moves with the
// directional pad, the left stick or the keys within its limits, fires one shot per
// press (held fire repeats during the boss battle), flashes and blinks after a hit and,
// once its shield is gone, explodes and ends the run. It is never destroyed: its end
// hides it at (0, 0).
#include "qsl.h"

using namespace qsl;

namespace {

constexpr int32_t kShipSprites[] = {spr::ship_1, spr::ship_2, spr::ship_3, spr::ship_4, spr::ship_5,
                                    spr::ship_6, spr::ship_7, spr::ship_8, spr::ship_9, spr::ship_10};
constexpr int32_t kShipHitSprites[] = {spr::ship_1_hit, spr::ship_2_hit, spr::ship_3_hit, spr::ship_4_hit,
                                       spr::ship_5_hit, spr::ship_6_hit, spr::ship_7_hit, spr::ship_8_hit,
                                       spr::ship_9_hit, spr::ship_10_hit};
constexpr int32_t kProjectiles[] = {obj::projectile_ship_1, obj::projectile_ship_2, obj::projectile_ship_3,
                                    obj::projectile_ship_4, obj::projectile_ship_5};

}  // namespace

QSL_EVENT(obj_player, Create) {
    self[bv::depth] = -1;
    self[iv::limit_left] = global[gv::screen_limit_left] + 8;
    self[iv::limit_right] = global[gv::screen_limit_right] - 8;
    self[iv::limit_top] = 8;
    self[iv::limit_bottom] = self[bv::view_hview[0]] - 16;
    self[iv::ship_id] = global[gv::ship_id];

    // The saved sums; ship_speed holds the mobility sum until it is mapped below.
    self[iv::ship_shield] = call(scr::data_ship_get_value, self[iv::ship_id], "defense") +
                            call(scr::data_ship_get_value, self[iv::ship_id], "defense_inc");
    self[iv::ship_power] = call(scr::data_ship_get_value, self[iv::ship_id], "attack") +
                           call(scr::data_ship_get_value, self[iv::ship_id], "attack_inc");
    self[iv::ship_speed] = call(scr::data_ship_get_value, self[iv::ship_id], "mobility") +
                           call(scr::data_ship_get_value, self[iv::ship_id], "mobility_inc");
    self[iv::ship_feature] = call(scr::data_ship_get_value, self[iv::ship_id], "feature");
    if (global[gv::game_mode] == 2) {
        self[iv::ship_shield] = 1;
        self[iv::ship_power] = 5;
        self[iv::ship_speed] = 5;
    }

    // A power or ship outside the tables leaves noone.
    self[iv::ship_sprite_normal] = noone;
    self[iv::ship_sprite_hit] = noone;
    self[iv::ship_projectile] = noone;
    const int32_t power = whole(self[iv::ship_power]);
    if (power >= 1 && power <= 5) self[iv::ship_projectile] = kProjectiles[power - 1];
    for (int32_t n = 1; n <= 10; ++n) {
        if (self[iv::ship_id] == n) {
            self[iv::ship_sprite_normal] = kShipSprites[n - 1];
            self[iv::ship_sprite_hit] = kShipHitSprites[n - 1];
            break;
        }
    }
    call(scr::ingame_ui_life_set, self[iv::ship_shield]);

    // Mobility 1-5 gives 0.15-0.25 frames and 1.2-2.0 pixels a step, unclamped.
    self[iv::ship_animation_speed] = call(scr::utils_maths_map, self[iv::ship_speed], 0.15, 0.25, 1, 5);
    self[iv::ship_speed] = call(scr::utils_maths_map, self[iv::ship_speed], 1.2, 2, 1, 5);

    self[bv::sprite_index] = self[iv::ship_sprite_normal];
    self[bv::image_speed] = 0;
    self[bv::image_index] = 2;
    self[bv::x] = self[bv::view_wview[0]] * 0.5;
    self[bv::y] = self[bv::view_hview[0]] - 48;
    self[iv::x_new] = self[bv::x];
    self[iv::y_new] = self[bv::y];
    self[iv::player_flame] = call(fn::instance_create, self[bv::x], self[bv::y], obj::player_flame);

    self[iv::state] = 1;
    self[iv::ship_blink_duration] = self[bv::room_speed] * 2;
    self[iv::ship_blink_delay] = self[bv::room_speed] * 0.1;
    self[iv::can_pick_items] = 1;
    self[iv::can_be_damaged] = 1;
    self[iv::is_boss_battle] = 0;
    self[iv::is_auto_shooting] = 0;
    self[iv::control_enabled] = 1;
    self[iv::go_away] = 0;
    self[iv::boss] = noone;
    self[iv::ai_script] = noone;
    self[iv::ai_state] = 0;
    self[iv::emeralds_count] = 0;
    self[iv::win_game] = 0;
    // Set once a boss is beaten: the end of the blinking then leaves the ship unhurtable.
    self[iv::damage_locked] = 0;
}

QSL_EVENT(obj_player, Step) {
    if (self[iv::control_enabled]) {
        // Only the formation pushes the ship this low: its own movement is clamped.
        if (self[bv::y] > self[iv::limit_bottom]) call(scr::ingame_player_destroy);

        const Value pad_h = call(fn::gamepad_button_check, global[gv::pad_index], gp_padr) -
                            call(fn::gamepad_button_check, global[gv::pad_index], gp_padl);
        const Value pad_v = call(fn::gamepad_button_check, global[gv::pad_index], gp_padd) -
                            call(fn::gamepad_button_check, global[gv::pad_index], gp_padu);
        const Value stick_h = call(fn::gamepad_axis_value, global[gv::pad_index], gp_axislh);
        const Value stick_v = call(fn::gamepad_axis_value, global[gv::pad_index], gp_axislv);
        const Value key_h =
            call(fn::keyboard_check, global[gv::key_right]) - call(fn::keyboard_check, global[gv::key_left]);
        const Value key_v =
            call(fn::keyboard_check, global[gv::key_down]) - call(fn::keyboard_check, global[gv::key_up]);

        // The pad when pressed, else the stick beyond its dead zone, else the keys; a
        // diagonal is not normalised.
        Value h = key_h;
        Value v = key_v;
        if (pad_h != 0 || pad_v != 0) {
            h = pad_h;
            v = pad_v;
        } else if (stick_h > 0.2 || stick_h < -0.2 || stick_v > 0.2 || stick_v < -0.2) {
            h = stick_h;
            v = stick_v;
        }

        // Sideways, banking toward the side moved to; level again at rest.
        if (h < -0.2) {
            self[bv::x] += self[iv::ship_speed] * h;
            if (self[bv::x] < self[iv::limit_left]) self[bv::x] = self[iv::limit_left];
            if (self[bv::sprite_index] == self[iv::ship_sprite_normal]) {
                if (self[bv::image_index] < 1) {
                    self[bv::image_speed] = 0;
                } else {
                    self[bv::image_speed] = -self[iv::ship_animation_speed];
                }
            }
        } else if (h > 0.2) {
            self[bv::x] += self[iv::ship_speed] * h;
            if (self[bv::x] > self[iv::limit_right]) self[bv::x] = self[iv::limit_right];
            if (self[bv::sprite_index] == self[iv::ship_sprite_normal]) {
                if (self[bv::image_index] > 4) {
                    self[bv::image_speed] = 0;
                } else {
                    self[bv::image_speed] = self[iv::ship_animation_speed];
                }
            }
        } else if (self[bv::sprite_index] == self[iv::ship_sprite_normal]) {
            if (self[bv::image_index] < 2) {
                self[bv::image_speed] = self[iv::ship_animation_speed];
            } else if (self[bv::image_index] >= 3) {
                self[bv::image_speed] = -self[iv::ship_animation_speed];
            } else {
                self[bv::image_speed] = 0;
                self[bv::image_index] = 2;
            }
        }

        if (v != 0) {
            self[bv::y] += self[iv::ship_speed] * v;
            if (self[bv::y] > self[iv::limit_bottom]) {
                self[bv::y] = self[iv::limit_bottom];
            } else if (self[bv::y] < self[iv::limit_top]) {
                self[bv::y] = self[iv::limit_top];
            }
        }

        // Held fire repeats during the boss battle (Alarm 2); otherwise a press is a shot.
        if (self[iv::is_boss_battle]) {
            self[iv::key_shoot] = call(fn::keyboard_check, global[gv::key_action]) ||
                                  call(fn::gamepad_button_check, global[gv::pad_index], global[gv::gpad_action]);
            if (self[iv::key_shoot] && !self[iv::is_auto_shooting]) {
                self[iv::is_auto_shooting] = 1;
                self[bv::alarm[2]] = 1;
            } else if (!self[iv::key_shoot]) {
                self[iv::is_auto_shooting] = 0;
                self[bv::alarm[2]] = -1;
            }
        } else {
            self[iv::key_shoot] =
                call(fn::keyboard_check_pressed, global[gv::key_action]) ||
                call(fn::gamepad_button_check_pressed, global[gv::pad_index], global[gv::gpad_action]);
            if (self[iv::key_shoot]) call(scr::ingame_player_shoot);
        }
    }

    // Flying off the top at the end of the stage: the results open once it is out.
    if (self[iv::go_away]) {
        self[bv::speed] += 0.1;
        if (self[bv::y] < -32) {
            if (global[gv::game_mode] == 1) {
                call(scr::ingame_control_show_results);
            } else {
                call(scr::survival_show_results);
            }
            self[iv::go_away] = 0;
        }
    }

    set(self[iv::player_flame], bv::x, self[bv::x]);
    set(self[iv::player_flame], bv::y, self[bv::y] + 8);

    if (self[iv::ai_script] != noone) execute(self[iv::ai_script]);
}

// The end of the blinking. Only a blinking ship becomes normal again, and hurtable
// only while no beaten boss has locked it: a ship destroyed or in the final scene in
// the meantime keeps its state.
QSL_EVENT(obj_player, Alarm(0)) {
    const bool blinking = self[iv::state] == 3;
    if (blinking) self[iv::state] = 1;
    self[bv::image_alpha] = 1;
    set(self[iv::player_flame], bv::image_alpha, 1);
    if (blinking && !self[iv::damage_locked]) self[iv::can_be_damaged] = 1;
}

// One blink: the ship and its flame show or hide together, while the ship blinks.
QSL_EVENT(obj_player, Alarm(1)) {
    if (self[iv::state] == 3) {
        if (self[bv::image_alpha] == 0) {
            self[bv::image_alpha] = 1;
            set(self[iv::player_flame], bv::image_alpha, 1);
        } else {
            self[bv::image_alpha] = 0;
            set(self[iv::player_flame], bv::image_alpha, 0);
        }
        self[bv::alarm[1]] = self[iv::ship_blink_delay];
    }
}

// Automatic fire: a shot every 0.15 seconds while the button is held.
QSL_EVENT(obj_player, Alarm(2)) {
    if (self[iv::is_auto_shooting]) {
        call(scr::ingame_player_shoot);
        self[bv::alarm[2]] = self[bv::room_speed] * 0.15;
    }
}

// The ship's end, a second after its destruction: it explodes and the run is lost.
QSL_EVENT(obj_player, Alarm(3)) {
    self[bv::visible] = 0;
    set(self[iv::player_flame], bv::visible, 0);
    call(scr::audio_sfx_play, snd::sfx_player_die);
    call(scr::utils_screen_shake, 3, 0.4);
    // The wave above the explosion, the blast above both.
    const Value e1 = call(fn::instance_create, self[bv::x], self[bv::y], obj::afx_boss_explosion);
    const Value e2 = call(fn::instance_create, self[bv::x], self[bv::y], obj::afx_crystallization_wave);
    const Value e3 = call(fn::instance_create, self[bv::x], self[bv::y], obj::afx_mine_explosion);
    set(e2, bv::depth, get(e1, bv::depth) - 1);
    set(e3, bv::depth, get(e1, bv::depth) - 2);
    call(scr::audio_bgm_fade_out, 3);
    self[bv::x] = 0;
    self[bv::y] = 0;
    if (global[gv::game_mode] == 1) {
        call(scr::ingame_game_state_show, "MISSION FAILED", snd::vfx_gs_mission_failed, scr::ingame_control_lose);
    } else {
        call(scr::ingame_game_state_show, "MISSION FAILED", snd::vfx_gs_mission_failed, scr::survival_lose);
    }
}

// The final scene's release: one emerald every 0.3 seconds, then the pilot's verdict.
QSL_EVENT(obj_player, Alarm(4)) {
    if (self[iv::ai_state] == 6) {
        if (self[iv::emeralds_count] > 0) {
            call(scr::audio_sfx_play, snd::sfx_final_boss_emerald_create);
            call(fn::instance_create, 0, 0, obj::emerald);
            self[iv::emeralds_count] -= 1;
            self[bv::alarm[4]] = self[bv::room_speed] * 0.3;
        } else if (self[iv::win_game]) {
            call(scr::ingame_radio_start, 15, 0.1, 1, scr::ai_final_scene_player_win);
        } else {
            call(scr::ingame_radio_start, 16, 0.1, 1, scr::ai_final_scene_player_lose);
        }
    }
}

// The hit flash has played: destroyed without shield, else two seconds of blinking.
QSL_EVENT(obj_player, AnimationEnd) {
    if (self[iv::state] == 2) {
        if (self[iv::ship_shield] <= 0) {
            call(scr::ingame_player_destroy);
        } else {
            self[iv::state] = 3;
            self[bv::sprite_index] = self[iv::ship_sprite_normal];
            self[bv::image_index] = 2;
            self[bv::alarm[0]] = self[iv::ship_blink_duration];
            self[bv::alarm[1]] = self[iv::ship_blink_delay];
        }
    }
}

// The flame: placed under the ship by the ship's Step.
QSL_EVENT(obj_player_flame, Create) {
    self[bv::image_speed] = 0.3;
    self[bv::depth] = -1;
}
