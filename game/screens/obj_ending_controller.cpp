// The ending: the ship escapes the ravines of the exploding planet, crosses an
// asteroid field, heads home in the cockpit view, and the credits are shown over a
// landscape while the Earth drifts in; then the ship leaves for the Earth and the
// picture fades slowly to the title. Nothing skips it: no input is read.
//
// `state` walks the sequence one row a step at most; a row runs when its condition
// holds and then moves `state` on by one. Conditions: the alarm has run out
// (`alarm[0]` < 0, from the step after the empty Alarm 0 event), the fade layer's
// fade is done, the radio clip has ended, or the credits entry has faded out. The
// asteroid field comes first in each step while `asteroids` is on.
#include "qsl.h"

using namespace qsl;

static_assert(game::CREDIT_COUNT == 8, "the ending shows eight credit entries");

QSL_EVENT(obj_ending_controller, Create) {
    call(fn::draw_texture_flush);
    self[iv::state] = 0;
    self[iv::vfx_sound] = -4;
    self[iv::asteroids] = 0;
    call(fn::instance_create, 0, 0, obj::intro_crop_layer);
    call(fn::instance_create, 0, 0, obj::intro_text);
    call(fn::instance_create, 0, 0, obj::intro_fade_layer);
    self[bv::alarm[0]] = self[bv::room_speed] * 0.5;
    global[gv::pause_active] = 0;
}

// Empty: they exist so that alarms 0 and 1 count down.
QSL_EVENT(obj_ending_controller, Alarm(0)) {}
QSL_EVENT(obj_ending_controller, Alarm(1)) {}

QSL_EVENT(obj_ending_controller, Step) {
    // The asteroid field: a rock every half to one second while it is on.
    if (whole(self[iv::asteroids]) > 0 && self[bv::alarm[1]] < 0) {
        call(fn::instance_create, 0, 0, obj::ending_asteroid);
        self[bv::alarm[1]] = self[bv::room_speed] * call(fn::random_range, 0.5, 1);
    }

    const bool alarmDone = self[bv::alarm[0]] < 0;
    auto fadeDone = [&] { return get(obj::intro_fade_layer, iv::fade_active) <= 0.5; };
    auto clipEnded = [&] { return !call(fn::audio_is_playing, self[iv::vfx_sound]); };
    auto entryDone = [&] { return whole(get(obj::ending_credits_text, iv::finished)) > 0; };
    // The pilot's lines are voiced whatever the pilot's voice option says.
    auto radio = [&](int32_t sound, const char* text) {
        self[iv::vfx_sound] = call(scr::audio_vfx_play, sound);
        call(scr::intro_text_display, text);
    };
    auto hideText = [&] { set(obj::intro_text, iv::state, 0); };
    auto wait = [&](double seconds) { self[bv::alarm[0]] = self[bv::room_speed] * seconds; };
    auto credit = [&](int entry) {
        call(scr::ending_text_display, game::CREDITS[entry].heading, game::CREDITS[entry].body);
    };
    auto advance = [&] { self[iv::state] += 1; };

    if (self[iv::state] == 0) {
        if (alarmDone) {
            // White light between two ravine walls that part, the ship seen from behind.
            call(scr::audio_bgm_play, snd::bgm_final_boss_battle, 1, 1);
            hideText();
            set(obj::intro_fade_layer, iv::fade_alpha, 1);
            set(obj::intro_fade_layer, iv::fade_alpha_new, 1);
            self[bv::background_index[0]] = bck::ending_bg_white;
            self[bv::background_x[0]] = 0;
            self[bv::background_y[0]] = 0;
            self[bv::background_visible[0]] = 1;
            self[bv::background_htiled[0]] = 1;
            self[bv::background_vtiled[0]] = 1;
            self[iv::r1] = call(fn::instance_create, 0, 0, obj::ending_ravine);
            set(self[iv::r1], bv::x, 96);
            set(self[iv::r1], bv::y, 16);
            set(self[iv::r1], bv::hspeed, -0.2);
            self[iv::r2] = call(fn::instance_create, 0, 0, obj::ending_ravine);
            set(self[iv::r2], bv::image_xscale, -1);
            set(self[iv::r2], bv::x, 304);
            set(self[iv::r2], bv::y, 16);
            set(self[iv::r2], bv::hspeed, 0.2);
            call(fn::instance_create, 0, 0, obj::ending_ship_back);
            call(scr::intro_fade_in);
            advance();
        }
    } else if (self[iv::state] == 1) {
        if (fadeDone()) {
            wait(2);
            advance();
        }
    } else if (self[iv::state] == 2) {
        if (alarmDone) {
            radio(snd::vfx_radio_get_damage_4, "OH, I'M TOO OLD FOR THIS SHIT...");
            advance();
        }
    } else if (self[iv::state] == 3) {
        if (clipEnded()) {
            wait(1);
            advance();
        }
    } else if (self[iv::state] == 4) {
        if (alarmDone) {
            hideText();
            wait(2);
            advance();
        }
    } else if (self[iv::state] == 5) {
        if (alarmDone) {
            // The ship shoots off into the light.
            call(scr::audio_sfx_play, snd::sfx_player_go_away);
            call(fn::instance_create, 0, 0, obj::screen_flash);
            set(obj::ending_ship_back, iv::state, 1);
            wait(2);
            advance();
        }
    } else if (self[iv::state] == 6) {
        if (alarmDone) {
            call(scr::intro_fade_out);
            advance();
        }
    } else if (self[iv::state] == 7) {
        if (fadeDone()) {
            // The planet explodes behind the escaping ship.
            for (auto _ : with(obj::ending_ship_back)) call(fn::instance_destroy);
            for (auto _ : with(self[iv::r1])) call(fn::instance_destroy);
            for (auto _ : with(self[iv::r2])) call(fn::instance_destroy);
            hideText();
            self[bv::background_index[0]] = bck::ending_planet_explosion;
            self[bv::background_x[0]] = 96;
            self[bv::background_y[0]] = 16;
            self[bv::background_visible[0]] = 1;
            self[bv::background_htiled[0]] = 0;
            self[bv::background_vtiled[0]] = 0;
            call(scr::intro_fade_in);
            advance();
        }
    } else if (self[iv::state] == 8) {
        if (fadeDone()) {
            call(scr::audio_sfx_play, snd::sfx_boss_explosion_big);
            call(fn::instance_create, 0, 0, obj::ending_ship_escape);
            advance();
        }
    } else if (self[iv::state] == 9) {
        if (get(obj::ending_ship_escape, bv::x) > 200) {
            call(scr::audio_sfx_play, snd::sfx_player_go_away);
            advance();
        }
    } else if (self[iv::state] == 10) {
        if (get(obj::ending_ship_escape, bv::x) > 400) {
            call(scr::intro_fade_out);
            advance();
        }
    } else if (self[iv::state] == 11) {
        if (fadeDone()) {
            for (auto _ : with(obj::ending_ship_escape)) call(fn::instance_destroy);
            advance();
        }
    } else if (self[iv::state] == 12) {
        // The asteroid field in red space, the ship seen from the side.
        call(scr::audio_bgm_fade_out, 4);
        hideText();
        self[bv::background_index[0]] = bck::ending_red_space;
        self[bv::background_x[0]] = 96;
        self[bv::background_y[0]] = 16;
        self[bv::background_visible[0]] = 1;
        self[bv::background_htiled[0]] = 1;
        self[bv::background_vtiled[0]] = 0;
        self[bv::background_hspeed[0]] = -0.1;
        call(fn::instance_create, 0, 0, obj::ending_ship_side);
        self[iv::asteroids] = 1;
        self[bv::alarm[1]] = self[bv::room_speed] * 0.1;
        call(scr::intro_fade_in);
        advance();
    } else if (self[iv::state] == 13) {
        if (fadeDone()) {
            radio(snd::vfx_radio_mission_end_2, "AHHH... MADE IT OUT IN ONE PIECE!");
            advance();
        }
    } else if (self[iv::state] == 14) {
        if (clipEnded()) {
            wait(2);
            advance();
        }
    } else if (self[iv::state] == 15) {
        if (alarmDone) {
            hideText();
            wait(2);
            advance();
        }
    } else if (self[iv::state] == 16) {
        if (alarmDone) {
            // Rocks still on their way fly on until they leave the room.
            self[iv::asteroids] = 0;
            self[bv::alarm[1]] = -1;
            call(scr::intro_fade_out);
            advance();
        }
    } else if (self[iv::state] == 17) {
        if (fadeDone()) {
            for (auto _ : with(obj::ending_ship_side)) call(fn::instance_destroy);
            call(scr::audio_bgm_play, snd::bgm_ending, 1, 1);
            hideText();
            call(fn::instance_create, 0, 0, obj::ending_ship_cockpit);
            call(scr::intro_fade_in);
            advance();
        }
    } else if (self[iv::state] == 18) {
        if (fadeDone()) {
            wait(2);
            advance();
        }
    } else if (self[iv::state] == 19) {
        if (alarmDone) {
            radio(snd::vfx_radio_ending_a_1, "COMMAND, MISSION COMPLETED... HEADING HOME...");
            advance();
        }
    } else if (self[iv::state] == 20) {
        if (clipEnded()) {
            wait(2);
            advance();
        }
    } else if (self[iv::state] == 21) {
        if (alarmDone) {
            hideText();
            wait(2);
            advance();
        }
    } else if (self[iv::state] == 22) {
        if (alarmDone) {
            call(scr::intro_fade_out);
            advance();
        }
    } else if (self[iv::state] == 23) {
        if (fadeDone()) {
            // The final landscape: sky, mountains and two fog layers scrolling ever faster.
            for (auto _ : with(obj::ending_ship_cockpit)) call(fn::instance_destroy);
            hideText();
            self[bv::background_index[0]] = bck::ending_final_sky;
            self[bv::background_x[0]] = 0;
            self[bv::background_y[0]] = 0;
            self[bv::background_visible[0]] = 1;
            self[bv::background_htiled[0]] = 1;
            self[bv::background_vtiled[0]] = 1;
            self[bv::background_hspeed[0]] = 0;
            self[bv::background_index[1]] = bck::ending_final_mountains;
            self[bv::background_x[1]] = 96;
            self[bv::background_y[1]] = 83;
            self[bv::background_visible[1]] = 1;
            self[bv::background_htiled[1]] = 1;
            self[bv::background_vtiled[1]] = 0;
            self[bv::background_hspeed[1]] = -0.1;
            self[bv::background_index[2]] = bck::ending_final_fog_2;
            self[bv::background_x[2]] = 96;
            self[bv::background_y[2]] = 99;
            self[bv::background_visible[2]] = 1;
            self[bv::background_htiled[2]] = 1;
            self[bv::background_vtiled[2]] = 0;
            self[bv::background_hspeed[2]] = -0.2;
            self[bv::background_index[3]] = bck::ending_final_fog_1;
            self[bv::background_x[3]] = 96;
            self[bv::background_y[3]] = 112;
            self[bv::background_visible[3]] = 1;
            self[bv::background_htiled[3]] = 1;
            self[bv::background_vtiled[3]] = 0;
            self[bv::background_hspeed[3]] = -0.3;
            call(fn::instance_create, 0, 0, obj::ending_final_ship);
            call(scr::intro_fade_in);
            advance();
        }
    } else if (self[iv::state] == 24) {
        if (fadeDone()) {
            wait(2);
            advance();
        }
    } else if (self[iv::state] == 25) {
        if (alarmDone) {
            call(fn::instance_create, 0, 0, obj::ending_earth);
            call(fn::instance_create, 0, 0, obj::ending_credits_text);
            credit(0);
            advance();
        }
    } else if (self[iv::state] == 26) {
        // Each entry once the one before has faded out.
        if (entryDone()) {
            credit(1);
            advance();
        }
    } else if (self[iv::state] == 27) {
        if (entryDone()) {
            credit(2);
            advance();
        }
    } else if (self[iv::state] == 28) {
        if (entryDone()) {
            credit(3);
            advance();
        }
    } else if (self[iv::state] == 29) {
        if (entryDone()) {
            credit(4);
            advance();
        }
    } else if (self[iv::state] == 30) {
        if (entryDone()) {
            credit(5);
            advance();
        }
    } else if (self[iv::state] == 31) {
        if (entryDone()) {
            credit(6);
            advance();
        }
    } else if (self[iv::state] == 32) {
        if (entryDone()) {
            credit(7);
            advance();
        }
    } else if (self[iv::state] == 33) {
        if (entryDone()) {
            wait(2);
            advance();
        }
    } else if (self[iv::state] == 34) {
        if (alarmDone) {
            radio(snd::vfx_radio_ending_a_2, "EARTH... IT'S BEEN SO LONG... TIME TO HEAD HOME...");
            advance();
        }
    } else if (self[iv::state] == 35) {
        if (clipEnded()) {
            wait(0.5);
            advance();
        }
    } else if (self[iv::state] == 36) {
        if (alarmDone) {
            call(scr::audio_sfx_play, snd::sfx_player_go_away);
            set(obj::ending_final_ship, iv::state, 1);
            advance();
        }
    } else if (self[iv::state] == 37) {
        // The final ship moves the sequence on once it has flown out.
    } else if (self[iv::state] == 38) {
        radio(snd::vfx_radio_ending_b_2, "YOU DID GREAT! WOULDN'T MIND YOU JOINING ME ON MY NEXT MISSION!");
        advance();
    } else if (self[iv::state] == 39) {
        if (get(obj::ending_final_ship_small, bv::visible) <= 0.5) {
            // The last fade is five times slower: 100 steps.
            call(scr::intro_fade_out);
            set(obj::intro_fade_layer, iv::fade_alpha_inc, 0.01);
            advance();
        }
    } else if (self[iv::state] == 40) {
        if (fadeDone()) {
            self[iv::state] = 41;
            call(scr::utils_transition_fade, rm::title);
        }
    }
    // 41: the transition changes the room.
}
