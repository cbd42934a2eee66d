// The scripts that act on the player ship: a hit, a shot, a shot's impact, the flight
// off the top, the last-life warning, the hand-over to the final scene, the boss-battle
// sprite and the destruction.
#include "qsl.h"

using namespace qsl;

// A hit on the ship (self): one shield point, a red flash and the pilot's line, then the
// hit flash; 1 when it counted, 0 while the ship cannot be hurt.
QSL_SCRIPT(scr_ingame_player_damage) {
    if (self[iv::state] == 1 && whole(self[iv::can_be_damaged]) > 0) {
        const Value flash = call(fn::instance_create, self[bv::x], self[bv::y], obj::screen_flash);
        set(flash, iv::color, c_red);
        call(scr::audio_sfx_play, snd::sfx_player_hit);
        global[gv::stat_hits_taken] += 1;
        call(scr::utils_screen_shake, 0.5, 0.1);
        self[iv::ship_shield] -= 1;
        call(scr::ingame_ui_life_set, self[iv::ship_shield]);
        self[iv::state] = 2;
        self[bv::sprite_index] = self[iv::ship_sprite_hit];
        self[bv::image_index] = 0;
        self[bv::image_speed] = 0.2;
        self[iv::can_be_damaged] = 0;
        // Forced: the hit interrupts whatever the pilot is saying.
        Value message_type = 10;
        Value end_script = noone;
        if (self[iv::ship_shield] == 1) end_script = scr::ingame_player_last_life;
        if (self[iv::ship_shield] <= 0) message_type = 13;
        call(scr::ingame_radio_start, message_type, 0.01, 1, end_script);
        return 1;
    }
    return 0;
}

// A shot of the ship's power, 12 pixels above it. In the boss battle the distance to
// the boss adds to its damage, and feature 5 splits it into two bouncing diagonals.
// A ship without a projectile kind (power outside 1-5) makes no shot.
QSL_SCRIPT(scr_ingame_player_shoot) {
    call(scr::audio_sfx_play, snd::sfx_player_shoot);
    const Value shot_speed = 3;
    Value damage = self[iv::ship_power];
    if (whole(self[iv::is_boss_battle]) > 0 && self[iv::boss] != noone) {
        const Value boss = self[iv::boss];
        damage =
            self[iv::ship_power] +
            call(scr::utils_maths_map,
                 call(fn::point_distance, self[bv::x], self[bv::y], get(boss, bv::x), get(boss, bv::y)), 0, 1, 16, 240);
    }
    if (self[iv::ship_projectile] == noone) return {};
    if (whole(self[iv::is_boss_battle]) > 0 && self[iv::ship_feature] == 5) {
        Value b = call(scr::ingame_bullet_create, self[bv::x], self[bv::y] - 12, self[iv::ship_projectile], 45,
                       shot_speed, 1);
        set(b, iv::damage_power, damage);
        set(b, iv::can_bounce, 1);
        b = call(scr::ingame_bullet_create, self[bv::x], self[bv::y] - 12, self[iv::ship_projectile], 135, shot_speed,
                 1);
        set(b, iv::damage_power, damage);
        set(b, iv::can_bounce, 1);
    } else {
        const Value b = call(scr::ingame_bullet_create, self[bv::x], self[bv::y] - 12, self[iv::ship_projectile], 90,
                             shot_speed, 1);
        set(b, iv::damage_power, damage);
    }
    return {};
}

// The end of a ship's shot (self) on whatever it hit; the caller applies the effect.
QSL_SCRIPT(scr_ingame_projectile_ship_impact) {
    call(scr::audio_sfx_play, snd::sfx_player_shoot_impact);
    call(fn::instance_create, self[bv::x], self[bv::y], obj::afx_projectile_impact);
    call(fn::instance_destroy);
    return {};
}

// The stage is won: the ship leaves control and flies off the top (its Step speeds it up).
QSL_SCRIPT(scr_ingame_player_go_away) {
    for (auto _ : with(obj::player)) {
        self[iv::control_enabled] = 0;
        self[iv::go_away] = 1;
        self[bv::speed] = 0;
        self[bv::direction] = 90;
        self[bv::image_index] = 2;
        self[bv::image_speed] = 0;
        call(scr::audio_sfx_play, snd::sfx_player_go_away);
    }
    return {};
}

// The last-life warning, unless the pilot is speaking again by then.
QSL_SCRIPT(scr_ingame_player_last_life) {
    call(scr::ingame_radio_start, 12, 0.3, 0, noone);
    return {};
}

// The final scene steers the ship from now on.
QSL_SCRIPT(scr_ingame_player_start_final_scene) {
    for (auto _ : with(obj::player)) {
        self[iv::can_be_damaged] = 0;
        self[iv::control_enabled] = 0;
        self[iv::state] = 5;
        self[iv::ai_script] = scr::ai_player_final_scene;
    }
    return {};
}

// The boss battle's look of the ship (self), with its small collision box.
QSL_SCRIPT(scr_ingame_player_update_sprite) {
    static constexpr int32_t kBossBattleSprites[] = {spr::ship_1_b, spr::ship_2_b, spr::ship_3_b, spr::ship_4_b,
                                                     spr::ship_5_b, spr::ship_6_b, spr::ship_7_b, spr::ship_8_b,
                                                     spr::ship_9_b, spr::ship_10_b};
    const int32_t ship = whole(self[iv::ship_id]);
    if (ship >= 1 && ship <= 10) self[iv::ship_sprite_normal] = kBossBattleSprites[ship - 1];
    self[bv::sprite_index] = self[iv::ship_sprite_normal];
    return {};
}

// The ship (self) is destroyed: the boss, the pilot and the boss timer stop, the hit
// flash loops, and a second later Alarm 3 ends the run.
QSL_SCRIPT(scr_ingame_player_destroy) {
    self[iv::state] = 4;
    self[iv::can_pick_items] = 0;
    call(scr::ingame_boss_stop);
    call(scr::ingame_radio_stop);
    call(scr::ingame_control_boss_timer_stop);
    self[iv::control_enabled] = 0;
    self[bv::alarm[2]] = -1;
    self[bv::sprite_index] = self[iv::ship_sprite_hit];
    self[bv::image_speed] = 0.2;
    self[bv::alarm[3]] = self[bv::room_speed];
    global[gv::stat_total_deaths] += 1;
    return {};
}
