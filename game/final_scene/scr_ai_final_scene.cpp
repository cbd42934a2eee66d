// The final scene of the last stage: the last boss and the ship glide into place
// facing each other, the pilot speaks, both rays open, the emeralds fly in, and the
// pilot's verdict leads to the win (the boss disintegrates) or the loss (the ship is
// overpowered). The boss and the ship run their scripts as their behaviour scripts;
// the scripts the radio runs when a message closes run as the radio controller and so
// name everything through its object.
#include "qsl.h"

using namespace qsl;

// The boss glides to the middle of the view at y 50 and rests in state 2, which tells
// the ship it is in place. The glide runs in every step, a pause left from the fight
// or not: the speed is capped by the distance left, so it cannot overshoot its place.
QSL_SCRIPT(scr_ai_boss_final_scene) {
    if (self[iv::ai_state] == 0) {
        self[bv::sprite_index] = self[iv::spr_idle];
        self[iv::x_new] = self[bv::view_wview[0]] * 0.5;
        self[iv::y_new] = 50;
        self[bv::direction] = call(fn::point_direction, self[bv::x], self[bv::y], self[iv::x_new], self[iv::y_new]);
        call(fn::move_towards_point, self[iv::x_new], self[iv::y_new], self[bv::speed]);
        self[bv::speed] = 0.5;
        call(fn::instance_create, self[bv::x], self[bv::y], obj::screen_flash);
        call(scr::ai_function_next_state);
    } else if (self[iv::ai_state] == 1) {
        const Value d = call(fn::point_distance, self[bv::x], self[bv::y], self[iv::x_new], self[iv::y_new]);
        self[bv::speed] = call(fn::min, self[bv::speed], d);
        if (d < 1) {
            self[bv::speed] = 0;
            self[bv::x] = self[iv::x_new];
            self[bv::y] = self[iv::y_new];
            call(scr::ai_function_next_state);
        }
    }
    return {};
}

// The ship: its normal look, a glide to 48 above the view's bottom, a wait for the
// boss, the pilot's line whose end opens the rays, then (woken by the green ray) the
// count of the emeralds that its Alarm 4 releases. 18 in all win.
QSL_SCRIPT(scr_ai_player_final_scene) {
    if (self[iv::ai_state] == 0) {
        self[bv::sprite_index] = self[iv::ship_sprite_normal];
        self[bv::image_speed] = 0;
        self[bv::image_index] = 2;
        self[iv::x_new] = self[bv::view_wview[0]] * 0.5;
        self[iv::y_new] = self[bv::view_hview[0]] - 48;
        self[bv::speed] = 0.5;
        self[bv::direction] = call(fn::point_direction, self[bv::x], self[bv::y], self[iv::x_new], self[iv::y_new]);
        self[iv::ai_state] += 1;
    } else if (self[iv::ai_state] == 1) {
        const Value d = call(fn::point_distance, self[bv::x], self[bv::y], self[iv::x_new], self[iv::y_new]);
        self[bv::speed] = call(fn::min, self[bv::speed], d);
        if (d < 1) {
            self[bv::speed] = 0;
            self[bv::x] = self[iv::x_new];
            self[bv::y] = self[iv::y_new];
            self[iv::ai_state] += 1;
        }
    } else if (self[iv::ai_state] == 2) {
        if (get(obj::boss_6, iv::ai_state) == 2) self[iv::ai_state] += 1;
    } else if (self[iv::ai_state] == 3) {
        call(scr::ingame_radio_start, 14, 0.1, 1, scr::ai_final_scene_shoot_ray);
        self[iv::ai_state] += 1;
    } else if (self[iv::ai_state] == 5) {
        // The saved emeralds, and this stage's while the saved ones are not all.
        self[iv::emeralds_count] = call(scr::mission_emeralds_get_total);
        if (self[iv::emeralds_count] < 18) {
            self[iv::emeralds_count] = self[iv::emeralds_count] + get(obj::controller_game, iv::num_emeralds);
        }
        if (self[iv::emeralds_count] == 18) {
            self[iv::win_game] = 1;
        } else {
            self[iv::win_game] = 0;
        }
        self[bv::alarm[4]] = self[bv::room_speed] * 0.5;
        self[iv::ai_state] += 1;
    }
    return {};
}

// The end of the pilot's first line: the boss shows its attack and both rays open
// (their Creates put them at the boss and at the ship).
QSL_SCRIPT(scr_ai_final_scene_shoot_ray) {
    set(obj::boss_6, bv::sprite_index, spr::boss_6_attack);
    call(fn::instance_create, 0, 0, obj::purple_ray);
    call(fn::instance_create, 0, 0, obj::green_ray);
    return {};
}

// The win: the green ray shoots through the boss, drawn behind it, the purple ray
// vanishes and the boss starts its last death.
QSL_SCRIPT(scr_ai_final_scene_player_win) {
    call(scr::audio_sfx_stop, get(obj::green_ray, iv::ray_sound));
    call(scr::audio_sfx_play, snd::sfx_final_boss_laser_shot);
    set(obj::green_ray, iv::ray_length_new, 240);
    set(obj::green_ray, bv::depth, get(obj::boss_6, bv::depth) + 1);
    for (auto _ : with(obj::purple_ray)) call(fn::instance_destroy);
    for (auto _ : with(obj::boss_6)) call(scr::ai_function_set_script, scr::ai_final_scene_boss_die);
    call(scr::audio_bgm_fade_out, 2);
    return {};
}

// The loss: the green ray retracts, the purple one grows over the ship, and the ship,
// hit, is lost a second later (its Alarm 3).
QSL_SCRIPT(scr_ai_final_scene_player_lose) {
    call(scr::audio_sfx_stop, get(obj::green_ray, iv::ray_sound));
    call(scr::audio_sfx_play, snd::sfx_final_boss_laser_shot);
    set(obj::green_ray, iv::state, 3);
    set(obj::green_ray, bv::depth, 102);
    set(obj::purple_ray, iv::ray_length_new, 200);
    for (auto _ : with(obj::player)) {
        self[iv::state] = 4;
        self[iv::control_enabled] = 0;
        self[bv::sprite_index] = self[iv::ship_sprite_hit];
        self[bv::image_speed] = 0.2;
        self[bv::alarm[3]] = self[bv::room_speed];
    }
    return {};
}

// The last boss's death after the win: a flash, the first death sprite and 3 seconds
// of explosions, then the second death sprite with the state left at exactly 3, which
// the boss's Animation End turns into the disintegration.
QSL_SCRIPT(scr_ai_final_scene_boss_die) {
    if (self[iv::ai_state] == 0) {
        call(fn::instance_create, self[bv::x], self[bv::y], obj::screen_flash);
        self[bv::sprite_index] = self[iv::spr_die_part_1];
        self[bv::image_index] = 0;
        self[bv::speed] = 0;
        self[bv::alarm[0]] = -1;
        self[bv::alarm[2]] = 1;
        call(scr::ai_function_wait_time, 3);
        call(scr::ai_function_next_state);
    } else if (self[iv::ai_state] == 1 && !(self[iv::ai_wait] > 0.5)) {
        self[bv::sprite_index] = self[iv::spr_die_part_2];
        self[bv::image_index] = 0;
        self[bv::alarm[2]] = -1;
        call(scr::ai_function_next_state);
        call(scr::ai_function_next_state);
    }
    return {};
}
