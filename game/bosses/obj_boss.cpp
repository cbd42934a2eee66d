// The boss: it comes down into a rectangle in the upper middle of the play column and
// wanders there, runs its behaviour scripts, releases its minions on a timer, takes
// the ship's shots and hurts the ship on contact. Its death ends the stage, brings the
// next boss of the rush, or (the last boss of the story) hands over to the final scene.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_boss, Create) {
    self[bv::depth] = 0;
    self[bv::image_speed] = 0.18;
    self[iv::state] = 1;
    self[iv::stages_cleared] = call(scr::data_stage_total_cleared);
    self[iv::stopped] = 0;
    self[iv::spr_idle] = spr::boss_1_idle;
    self[iv::spr_idle_hit] = spr::boss_1_idle_hit;
    self[iv::spr_attack] = spr::boss_1_attack;
    self[iv::spr_die_part_1] = spr::boss_1_die_part_1;
    self[iv::spr_die_part_2] = spr::boss_1_die_part_2;
    self[iv::minion_id] = noone;
    self[iv::minion_delay_min] = 0;
    self[iv::minion_delay_max] = 0;
    self[iv::minion_allowed] = 1;
    self[iv::life] = (self[iv::stages_cleared] + 1) * 120;
    if (global[gv::game_mode] == 2) self[iv::life] = 250;
    self[iv::life_max] = self[iv::life];
    self[iv::spd] = (self[iv::stages_cleared] + 1) * 0.05 + 0.5;
    self[iv::dir_inc_min] = 0.5;
    self[iv::dir_inc_max] = (self[iv::stages_cleared] + 1) * 0.5 + 2;
    self[iv::dir_inc] = self[iv::dir_inc_min];
    self[bv::x] = self[bv::view_wview[0]] * 0.5;
    self[bv::y] = -self[bv::sprite_height];
    self[iv::x_new] = self[bv::x];
    self[iv::y_new] = self[bv::y];
    self[iv::limit_left] = self[bv::view_wview[0]] * 0.5 - 80;
    self[iv::limit_right] = self[bv::view_wview[0]] * 0.5 + 80;
    self[iv::rect_x1] = self[bv::view_wview[0]] * 0.5 - 80 + 32;
    self[iv::rect_y1] = 16;
    self[iv::rect_x2] = self[bv::view_wview[0]] * 0.5 + 80 - 32;
    self[iv::rect_y2] = self[bv::view_hview[0]] * 0.5 - 64;
    self[iv::was_outside_rect] = 1;
    self[iv::ai_script] = noone;
    self[iv::ai_state] = 0;
    self[iv::ai_wait] = 0;
    self[iv::can_damage_player] = 1;
    self[iv::attack_count] = 0;
    self[iv::attack_state] = 0;
    self[iv::attack_delay] = 0;
    self[iv::attack_angle] = 0;
    self[iv::attack_angle_inc] = 0;
    self[bv::direction] = 270;
    self[bv::speed] = self[iv::spd];
    self[iv::x_new] = call(fn::random_range, self[iv::rect_x1], self[iv::rect_x2]);
    self[iv::y_new] = call(fn::random_range, self[iv::rect_y1], self[iv::rect_y2]);
}

// The end of the hit flash.
QSL_EVENT(obj_boss, Alarm(0)) {
    if (self[iv::state] == 1) {
        self[bv::sprite_index] = self[iv::spr_idle];
    } else {
        self[bv::sprite_index] = self[iv::spr_attack];
    }
}

// The end of a behaviour script's pause.
QSL_EVENT(obj_boss, Alarm(1)) { self[iv::ai_wait] = 0; }

// The small explosions of the death, every 3 to 12 steps until the death stops them.
QSL_EVENT(obj_boss, Alarm(2)) {
    call(scr::audio_sfx_play, snd::sfx_boss_explosion_small);
    call(fn::instance_create, call(fn::random_range, self[bv::x] - 16, self[bv::x] + 16),
         call(fn::random_range, self[bv::y] - 16, self[bv::y] + 16), obj::afx_alien_explosion);
    self[bv::alarm[2]] = self[bv::room_speed] * call(fn::random_range, 0.05, 0.2);
}

// A minion; the last boss's rocks are small or big at random. The Step schedules the
// next one.
QSL_EVENT(obj_boss, Alarm(3)) {
    self[iv::minion_allowed] = 1;
    if (self[iv::minion_id] == obj::minion_rock_small || self[iv::minion_id] == obj::minion_rock_big) {
        self[iv::minion_id] = call(fn::choose, obj::minion_rock_small, obj::minion_rock_big);
    }
    call(fn::instance_create, self[bv::x], self[bv::y], whole(self[iv::minion_id]));
}

QSL_EVENT(obj_boss, Step) {
    // Wandering: steer toward the target point, slowly inside the rectangle; leaving it
    // brings a new target and fast turning. The first entry starts the behaviour.
    if (self[bv::speed] != 0 && self[iv::state] != 5) {
        const Value d = call(fn::point_direction, self[bv::x], self[bv::y], self[iv::x_new], self[iv::y_new]);
        if (call(fn::abs, self[bv::direction] - d) > 1) {
            self[bv::direction] -=
                self[iv::dir_inc] * call(fn::sign, call(fn::angle_difference, self[bv::direction], d));
        }
        const Value inside = call(fn::point_in_rectangle, self[bv::x], self[bv::y], self[iv::rect_x1],
                                  self[iv::rect_y1], self[iv::rect_x2], self[iv::rect_y2]);
        if (inside && whole(self[iv::was_outside_rect]) > 0) {
            self[iv::was_outside_rect] = 0;
            self[iv::dir_inc] = self[iv::dir_inc_min];
            if (self[iv::ai_script] == noone) call(scr::ai_function_set_script, scr::ai_boss_move);
        }
        if (!inside && !self[iv::was_outside_rect]) {
            self[iv::x_new] = call(fn::random_range, self[iv::rect_x1], self[iv::rect_x2]);
            self[iv::y_new] = call(fn::random_range, self[iv::rect_y1], self[iv::rect_y2]);
            self[iv::was_outside_rect] = 1;
            self[iv::dir_inc] = self[iv::dir_inc_max];
        }
    }

    // Minions: the next release, a random while away.
    if (whole(self[iv::minion_allowed]) > 0 && self[iv::minion_id] != noone) {
        self[iv::minion_allowed] = 0;
        self[bv::alarm[3]] =
            self[bv::room_speed] * call(fn::random_range, self[iv::minion_delay_min], self[iv::minion_delay_max]);
    }

    if (!self[iv::stopped] && self[iv::ai_script] != noone) execute(self[iv::ai_script]);
}

// A shot (other) hits. Dying or in the final scene, shots fly through. A shot that
// empties the life once the ship is gone leaves the boss alive and flies on.
QSL_EVENT(obj_boss, Collision(obj_projectile_ship)) {
    if (self[iv::state] == 2 || self[iv::state] == 5) return;
    if (self[iv::life].Get().IsReal() && other[iv::damage_power].Get().IsReal()) {
        self[iv::life] -= other[iv::damage_power];
    }
    call(scr::ingame_ui_bosslife_set, self[iv::life], self[iv::life_max]);
    if (self[iv::life] <= 0) {
        if (get(obj::player, iv::state) == 4) return;
        call(scr::utils_screen_shake, 4, 0.4);
        if (global[gv::game_mode] == 1) {
            self[iv::can_damage_player] = 0;
            call(scr::ingame_control_boss_timer_stop);
            if (self[bv::object_index] == obj::boss_6) {
                self[iv::state] = 5;
                call(scr::ingame_player_start_final_scene);
                call(scr::ai_function_set_script, scr::ai_boss_final_scene);
                self[iv::minion_allowed] = 0;
                self[bv::alarm[3]] = -1;
            } else {
                self[iv::state] = 2;
                set(obj::player, iv::can_be_damaged, 0);
                // Locked, so that the end of a blink in progress cannot make the ship
                // hurtable again after the boss is beaten.
                set(obj::player, iv::damage_locked, 1);
                call(scr::ai_function_set_script, scr::ai_boss_die);
                self[iv::minion_allowed] = 0;
                self[bv::alarm[3]] = -1;
            }
        } else {
            self[iv::can_damage_player] = 0;
            call(scr::ingame_control_boss_timer_stop);
            self[iv::state] = 2;
            if (get(obj::controller_game_survival, iv::game_phase) == 6) {
                set(obj::player, iv::can_be_damaged, 0);
                set(obj::player, iv::damage_locked, 1);
            }
            call(scr::ai_function_set_script, scr::ai_boss_die);
            self[iv::minion_allowed] = 0;
            self[bv::alarm[3]] = -1;
        }
    } else {
        self[bv::sprite_index] = self[iv::spr_idle_hit];
        self[bv::alarm[0]] = self[bv::room_speed] * 0.1;
    }
    for (auto shot : with(other)) call(scr::ingame_projectile_ship_impact);
}

// Contact with the ship (other) hurts it while the boss may.
QSL_EVENT(obj_boss, Collision(obj_player)) {
    if (self[iv::state] != 5 && whole(self[iv::can_damage_player]) > 0) {
        for (auto ship : with(other)) call(scr::ingame_player_damage);
    }
}

// The end of the death's last animation finishes the boss: the stage is won, or the
// rush brings its next boss (after the sixth, the run is won). The last boss of the
// story, at the end of the final scene, first disintegrates.
QSL_EVENT(obj_boss, AnimationEnd) {
    if (self[iv::state] == 2 && self[iv::ai_state] == 2) {
        if (global[gv::game_mode] == 1) {
            call(scr::utils_screen_shake, 4, 0.5);
            call(fn::instance_create, self[bv::x], self[bv::y], obj::screen_flash);
            call(scr::ingame_background_set_normal);
            call(scr::audio_sfx_play, snd::sfx_boss_explosion_big);
            call(fn::instance_create, self[bv::x], self[bv::y], obj::afx_boss_explosion);
            call(scr::ingame_game_state_show, "MISSION#ACCOMPLISHED", snd::vfx_gs_mission_accomplished,
                 scr::ingame_control_win);
            set(obj::player, iv::boss, noone);
            if (self[bv::sprite_index] == spr::boss_6_disintegrate) set(obj::green_ray, iv::state, 3);
            call(scr::audio_bgm_fade_out, 3);
            call(fn::instance_destroy);
        } else {
            call(fn::instance_create, self[bv::x], self[bv::y], obj::screen_flash);
            call(scr::utils_screen_shake, 4, 0.5);
            set(obj::player, iv::boss, noone);
            const Value n = get(obj::controller_backgrounds_survival, iv::bg_state) + 1;
            if (n <= 6) {
                set(obj::controller_backgrounds_survival, iv::bg_state, n);
                set(obj::controller_game_survival, iv::game_phase, n);
                call(scr::survival_set_background, n);
                call(scr::survival_boss_create);
                call(scr::ingame_ui_bosslife_set, 1, 1);
            } else {
                call(scr::ingame_control_boss_timer_stop);
                set(obj::controller_backgrounds_survival, iv::bg_speed_new, 0.5);
                call(scr::ingame_game_state_show, "MISSION#ACCOMPLISHED", snd::vfx_gs_mission_accomplished,
                     scr::survival_win);
                call(scr::audio_bgm_fade_out, 3);
            }
            call(scr::audio_sfx_play, snd::sfx_boss_explosion_big);
            call(fn::instance_create, self[bv::x], self[bv::y], obj::afx_boss_explosion);
            call(fn::instance_destroy);
        }
    } else if (self[iv::state] == 5 && self[iv::ai_state] == 3) {
        self[iv::state] = 2;
        self[iv::ai_state] = 2;
        self[bv::sprite_index] = spr::boss_6_disintegrate;
        self[bv::image_index] = 0;
        call(scr::audio_sfx_play, snd::sfx_final_boss_laser_shot);
    }
}
