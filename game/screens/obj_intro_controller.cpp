// The story intro: the developer's logo, seven narrated scenes typed under the
// picture window, the launch of the player's ship, then a fade to the title. The
// action key, Enter or the pad's action button skips to the title at any moment.
//
// `state` walks the sequence one row a step at most; a row runs when its condition
// holds and then moves `state` on by one. Conditions: the alarm has run out
// (`alarm[0]` < 0, from the step after the empty Alarm 0 event), the fade layer's
// fade is done, or the narration clip has ended. 1000: skipped.
#include "qsl.h"

using namespace qsl;

// Runs a timed slide show as a numbered state machine. Create makes the helper instances that Step
// later reaches by object name, then starts a one-second alarm; Step looks for a skip first and
// then runs at most one row. A typical scene swaps the picture once the fade-out is done, narrates
// after the fade-in, waits for the clip, pauses and fades out again. The rows share one alarm, one
// fade flag and one clip handle, so the row that starts a wait has to come before the row that
// tests it.
QSL_EVENT(obj_intro_controller, Create) {
    call(fn::draw_texture_flush);
    self[iv::state] = 0;
    // -4 is `noone`: no clip has been started yet. A skip before state 3 hands this value to
    // `audio_vfx_stop`, so the variable has to exist from the start.
    self[iv::vfx_sound] = -4;
    call(fn::instance_create, 0, 0, obj::intro_crop_layer);
    call(fn::instance_create, 0, 0, obj::intro_text);
    call(fn::instance_create, 0, 0, obj::intro_fade_layer);
    self[bv::alarm[0]] = self[bv::room_speed];
}

// Empty: it exists so that alarm 0 counts down.
QSL_EVENT(obj_intro_controller, Alarm(0)) {}

QSL_EVENT(obj_intro_controller, Step) {
    // Once skipped, neither input nor rows run again, so the title transition is not requested a
    // second time from here. Testing with >= also holds if something outside still adds to `state`
    // after the skip.
    if (self[iv::state] >= 1000) return;

    // Tested ahead of the rows, so a skip works in the middle of a fade, a pause or a clip. The
    // pressed checks react to the moment a button goes down, so one held since before the intro
    // does not skip it.
    if (call(fn::keyboard_check_pressed, global[gv::key_action]) || call(fn::keyboard_check_pressed, vk_enter) ||
        call(fn::gamepad_button_check_pressed, global[gv::pad_index], global[gv::gpad_action])) {
        // The music plays on until the title starts its own.
        call(scr::audio_vfx_stop, self[iv::vfx_sound]);
        call(scr::utils_transition_fade, rm::title);
        self[iv::state] = 1000;
        // Without this return, control would go on to the row chain in the same step as the skip.
        return;
    }

    // Read once, before the rows, so it does not see an alarm that a row sets later in this step.
    // That is harmless because the else-if chain runs one row a step: after `pause()` the next row
    // gets a fresh reading.
    const bool alarmDone = self[bv::alarm[0]] < 0;
    // The same flag covers both directions: after `intro_fade_in` it means the scene is in view,
    // after `intro_fade_out` that it may be swapped. The 0.5 threshold matches how GML turns a
    // number into true or false.
    auto fadeDone = [&] { return get(obj::intro_fade_layer, iv::fade_active) <= 0.5; };
    // Meaningful only after `narrate` has stored a handle; the rows that use it directly follow a
    // narrating row.
    auto clipEnded = [&] { return !call(fn::audio_is_playing, self[iv::vfx_sound]); };
    // Starts voice and subtitle together and keeps the newest handle, which serves both
    // `clipEnded` and the skip.
    auto narrate = [&](int32_t sound, const char* text) {
        self[iv::vfx_sound] = call(scr::audio_vfx_play, sound);
        call(scr::intro_text_display, text);
    };
    auto hideText = [&] { set(obj::intro_text, iv::state, 0); };
    // Half a second in steps: at a `room_speed` of 60 the alarm starts at 30. It overwrites
    // whatever the alarm held.
    auto pause = [&] { self[bv::alarm[0]] = self[bv::room_speed] * 0.5; };
    auto advance = [&] { self[iv::state] += 1; };

    if (self[iv::state] == 0) {
        if (alarmDone) {
            call(scr::audio_bgm_play, snd::bgm_intro, 1, 0);
            call(fn::instance_create, 0, 0, obj::intro_logo);
            // State 1 has no way out in this chain, so the sequence rests there until `state` is
            // changed from outside or the player skips.
            advance();
        }
    } else if (self[iv::state] == 1) {
        // The logo moves the sequence on when it is gone.
    } else if (self[iv::state] == 2) {
        set(obj::intro_fade_layer, iv::fade_alpha, 1);
        set(obj::intro_fade_layer, iv::fade_alpha_new, 1);
        // No fade-out comes before this first scene, unlike the later ones, so both alpha values
        // are set to 1 by hand before the fade-in starts.
        call(scr::intro_fade_in);
        self[bv::background_index[0]] = bck::intro_stars;
        self[bv::background_x[0]] = 0;
        self[bv::background_y[0]] = 16;
        self[bv::background_visible[0]] = 1;
        self[bv::background_htiled[0]] = 1;
        // Speeds are in pixels a step: 0.05 moves the stars one pixel every 20 steps, and the
        // horizontal tiling keeps the drift from opening a gap.
        self[bv::background_hspeed[0]] = 0.05;
        call(fn::instance_create, 0, 0, obj::intro_planets);
        advance();
    } else if (self[iv::state] == 3) {
        if (fadeDone()) {
            narrate(snd::vfx_intro_1, "IT'S THE YEAR 2985, AGES AFTER THE SPACE REVOLUTION.");
            advance();
        }
    } else if (self[iv::state] == 4) {
        if (clipEnded()) {
            pause();
            advance();
        }
    } else if (self[iv::state] == 5) {
        if (alarmDone) {
            call(scr::intro_fade_out);
            advance();
        }
    } else if (self[iv::state] == 6) {
        if (fadeDone()) {
            for (auto _ : with(obj::intro_planets)) call(fn::instance_destroy);
            // The subtitle is cleared here, not when the clip ends, so it stays up through the
            // pause and the fade-out.
            hideText();
            self[bv::background_index[0]] = bck::intro_colony;
            self[bv::background_x[0]] = 96;
            self[bv::background_y[0]] = 16;
            self[bv::background_visible[0]] = 1;
            self[bv::background_htiled[0]] = 0;
            self[bv::background_vtiled[0]] = 0;
            // Background slot 0 is reused, so the stars' drift of 0.05 has to be cancelled or the
            // colony would slide sideways.
            self[bv::background_hspeed[0]] = 0;
            // The climb from 16 to -96 is 112 pixels, about 374 steps at 0.3 a step. It starts
            // together with the fade-in, so part of it is over before the narration begins.
            self[bv::background_vspeed[0]] = -0.3;
            call(scr::intro_fade_in);
            advance();
        }
    } else if (self[iv::state] == 7) {
        if (fadeDone()) {
            narrate(snd::vfx_intro_2, "HUMAN COLONIES HAVE REACHED THE MOST REMOTE PLACES...");
            advance();
        }
    } else if (self[iv::state] == 8) {
        // Waits for the colony to finish rising, not for the clip.
        if (self[bv::background_y[0]] <= -96) {
            self[bv::background_vspeed[0]] = 0;
            // Steps of 0.3 do not land exactly on -96 (374 of them reach about -96.2), so the
            // position is snapped to the end point.
            self[bv::background_y[0]] = -96;
            pause();
            advance();
        }
    } else if (self[iv::state] == 9) {
        if (alarmDone) {
            call(scr::intro_fade_out);
            advance();
        }
    } else if (self[iv::state] == 10) {
        if (fadeDone()) {
            // This one instance carries the pictures of the next scenes: later rows only change
            // its sprite, and state 29 destroys it.
            call(fn::instance_create, 96, 16, obj::intro_emeralds);
            hideText();
            // The picture is now a sprite, so slot 0 is emptied. The tiling and speeds reset below
            // also matter later: state 25 does not set `background_htiled` or `background_hspeed`
            // and relies on the zeros left here.
            self[bv::background_index[0]] = -4;
            self[bv::background_x[0]] = 96;
            self[bv::background_y[0]] = 16;
            self[bv::background_visible[0]] = 1;
            self[bv::background_htiled[0]] = 0;
            self[bv::background_vtiled[0]] = 0;
            self[bv::background_hspeed[0]] = 0;
            self[bv::background_vspeed[0]] = 0;
            call(scr::intro_fade_in);
            advance();
        }
    } else if (self[iv::state] == 11) {
        if (fadeDone()) {
            narrate(snd::vfx_intro_3, "... AND DISCOVERED THE ENORMOUS POWER OF GREEN EMERALDS AS AN ENERGY SOURCE.");
            advance();
        }
    } else if (self[iv::state] == 12) {
        if (clipEnded()) {
            pause();
            advance();
        }
    } else if (self[iv::state] == 13) {
        if (alarmDone) {
            // The red flash and the broken emeralds come together.
            call(scr::audio_sfx_play, snd::sfx_boss_appear);
            // The instance id is kept so that the colour goes to this flash alone. 255 is pure
            // red, as GameMaker colours hold red in the lowest byte.
            const Value flash = call(fn::instance_create, 0, 0, obj::screen_flash);
            set(flash, iv::color, 255);
            set(obj::intro_emeralds, bv::sprite_index, spr::intro_emeralds_broken);
            hideText();
            // The picture changes in plain view, with no fade, so this pause alone separates the
            // flash from the next line of narration.
            pause();
            advance();
        }
    } else if (self[iv::state] == 14) {
        if (alarmDone) {
            narrate(snd::vfx_intro_4,
                    "BUT JUST TODAY, ALIENS HAVE DECIDED TO TAKE BACK WHAT WAS STOLEN FROM THEM BY THOSE GREEDY "
                    "HUMANS.");
            advance();
        }
    } else if (self[iv::state] == 15) {
        if (clipEnded()) {
            pause();
            advance();
        }
    } else if (self[iv::state] == 16) {
        if (alarmDone) {
            call(scr::intro_fade_out);
            advance();
        }
    } else if (self[iv::state] == 17) {
        if (fadeDone()) {
            set(obj::intro_emeralds, bv::sprite_index, spr::intro_ravines);
            // A second instance belonging to the ravine picture; it has to go when the sprite
            // changes in state 21.
            call(fn::instance_create, 0, 0, obj::intro_ravines_light);
            hideText();
            call(scr::intro_fade_in);
            advance();
        }
    } else if (self[iv::state] == 18) {
        if (fadeDone()) {
            narrate(snd::vfx_intro_5,
                    "NOW, THE FUTURE OF THE COLONY IS IN THE DEPTHS OF STEEP RAVINES, THE HAUNT OF DANGEROUS "
                    "CREATURES...");
            advance();
        }
    } else if (self[iv::state] == 19) {
        if (clipEnded()) {
            pause();
            advance();
        }
    } else if (self[iv::state] == 20) {
        if (alarmDone) {
            call(scr::intro_fade_out);
            advance();
        }
    } else if (self[iv::state] == 21) {
        if (fadeDone()) {
            set(obj::intro_emeralds, bv::sprite_index, spr::intro_command);
            for (auto _ : with(obj::intro_ravines_light)) call(fn::instance_destroy);
            hideText();
            call(scr::intro_fade_in);
            advance();
        }
    } else if (self[iv::state] == 22) {
        if (fadeDone()) {
            narrate(snd::vfx_intro_6,
                    "... AND ITS ONLY HOPE LIES IN THE HANDS OF THE EARTH'S MOST EXPERIENCED FIGHTER PILOT.");
            advance();
        }
    } else if (self[iv::state] == 23) {
        if (clipEnded()) {
            pause();
            advance();
        }
    } else if (self[iv::state] == 24) {
        if (alarmDone) {
            call(scr::intro_fade_out);
            advance();
        }
    } else if (self[iv::state] == 25) {
        if (fadeDone()) {
            set(obj::intro_emeralds, bv::sprite_index, spr::intro_elevator);
            hideText();
            self[bv::background_index[0]] = bck::intro_elevator;
            self[bv::background_x[0]] = 128;
            self[bv::background_y[0]] = 16;
            self[bv::background_visible[0]] = 1;
            self[bv::background_vtiled[0]] = 1;
            // With vertical tiling on, 3 pixels a step makes an endless downward scroll, which
            // runs until state 29 sets the speed to 0.
            self[bv::background_vspeed[0]] = 3;
            call(scr::intro_fade_in);
            advance();
        }
    } else if (self[iv::state] == 26) {
        if (fadeDone()) {
            narrate(snd::vfx_intro_7, "GET READY FOR THE MISSION, BECAUSE YOU ARE OUR FUTURE!");
            advance();
        }
    } else if (self[iv::state] == 27) {
        if (clipEnded()) {
            pause();
            advance();
        }
    } else if (self[iv::state] == 28) {
        if (alarmDone) {
            call(scr::intro_fade_out);
            advance();
        }
    } else if (self[iv::state] == 29) {
        if (fadeDone()) {
            for (auto _ : with(obj::intro_emeralds)) call(fn::instance_destroy);
            hideText();
            self[bv::background_index[0]] = bck::intro_stars;
            self[bv::background_x[0]] = 96;
            self[bv::background_y[0]] = 16;
            self[bv::background_visible[0]] = 1;
            self[bv::background_htiled[0]] = 1;
            self[bv::background_vtiled[0]] = 1;
            self[bv::background_vspeed[0]] = 0;
            // The stars move 0.02 pixels a step against the pad's 5, a ratio of 1 to 250, which
            // makes them look far away while the pad rushes past.
            self[bv::background_hspeed[0]] = -0.02;
            // Slot 1 is drawn over slot 0, so the launch pad lies in front of the stars.
            self[bv::background_index[1]] = bck::intro_launchpad;
            self[bv::background_x[1]] = 96;
            self[bv::background_y[1]] = 16;
            self[bv::background_visible[1]] = 1;
            self[bv::background_htiled[1]] = 1;
            self[bv::background_vtiled[1]] = 0;
            self[bv::background_vspeed[1]] = 0;
            self[bv::background_hspeed[1]] = -5;
            call(fn::instance_create, 0, 0, obj::intro_ship);
            call(scr::intro_fade_in);
            advance();
        }
    } else if (self[iv::state] == 30) {
        if (fadeDone()) {
            // The four seconds count from the end of the fade-in, so the ship is fully in view for
            // all of them.
            self[bv::alarm[0]] = self[bv::room_speed] * 4;
            advance();
        }
    } else if (self[iv::state] == 31) {
        if (alarmDone) {
            // Lift-off: a white flash, the pad's exit piece slides away under the
            // ship, frozen on its fourth frame.
            call(fn::instance_create, 0, 0, obj::screen_flash);
            call(scr::audio_sfx_play, snd::sfx_player_go_away);
            self[bv::background_index[1]] = bck::intro_launchpad_exit;
            self[bv::background_x[1]] = 96;
            self[bv::background_y[1]] = 16;
            self[bv::background_visible[1]] = 1;
            // Tiling goes off with the swap: the exit piece passes once and leaves on the left
            // instead of repeating like the pad before it.
            self[bv::background_htiled[1]] = 0;
            self[bv::background_vtiled[1]] = 0;
            self[bv::background_vspeed[1]] = 0;
            self[bv::background_hspeed[1]] = -5;
            for (auto _ : with(obj::intro_ship)) {
                // Inside the `with` loop `self` is the ship, not the controller. Stopping the
                // animation keeps the index set next from advancing.
                self[bv::image_speed] = 0;
                self[bv::image_index] = 4;
            }
            self[bv::alarm[0]] = self[bv::room_speed] * 4;
            advance();
        }
    } else if (self[iv::state] == 32) {
        if (alarmDone) {
            call(scr::intro_fade_out);
            advance();
        }
    } else if (self[iv::state] == 33) {
        if (fadeDone()) {
            // No row tests for 34, so this row asks for the transition once and the chain then
            // idles until the room changes.
            self[iv::state] = 34;
            call(scr::utils_transition_fade, rm::title);
        }
    }
    // 34: the transition changes the room.
}
