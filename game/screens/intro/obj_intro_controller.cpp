// The story intro: the developer's logo, seven narrated scenes typed under the
// picture window, the launch of the player's ship, then a fade to the title. The
// action key, Enter or the pad's action button skips to the title at any moment.
//
// `state` walks the sequence one row a step at most: kRows below holds a function per
// state, numbered in its comment; a row runs when its condition holds and then moves
// `state` on by one. Conditions: the alarm has run out
// (`alarm[0]` < 0, from the step after the empty Alarm 0 event), the fade layer's
// fade is done, or the narration clip has ended. 1000: skipped.
#include <iterator>

#include "qsl.h"
#include "screens/cutscene.h"

using namespace qsl;

namespace {

using cutscene::AfterAlarmFadeOut;
using cutscene::Row;
using cutscene::Scene;

// After a narrated line: half a second's pause.
void AfterClipPause(const Scene& s) { cutscene::AfterClipWait(s, 0.5); }
// Once the picture is in: the narrated line.
void AfterFadeNarrate(const Scene& s, int32_t sound, const char* text) {
    if (s.fadeDone()) {
        s.voice(sound, text);
        s.advance();
    }
}

// A function per state, in order: kRows[state] runs in that state.
constexpr Row kRows[] = {
    // 0: the music and the developer's logo.
    [](const Scene& s) {
        if (s.alarmDone) {
            s.f.call(scr::audio_bgm_play, snd::bgm_intro, 1, 0);
            s.f.call(fn::instance_create, 0, 0, obj::intro_logo);
            s.advance();
        }
    },
    // 1: the logo moves the sequence on when it is gone.
    [](const Scene&) {},
    // 2: the stars and the planets.
    [](const Scene& s) {
        Frame& f = s.f;
        set(obj::intro_fade_layer, iv::fade_alpha, 1);
        set(obj::intro_fade_layer, iv::fade_alpha_new, 1);
        f.call(scr::intro_fade_in);
        f.self[bv::background_index[0]] = bck::intro_stars;
        f.self[bv::background_x[0]] = 0;
        f.self[bv::background_y[0]] = 16;
        f.self[bv::background_visible[0]] = 1;
        f.self[bv::background_htiled[0]] = 1;
        f.self[bv::background_hspeed[0]] = 0.05;
        f.call(fn::instance_create, 0, 0, obj::intro_planets);
        s.advance();
    },
    // 3
    [](const Scene& s) {
        AfterFadeNarrate(s, snd::vfx_intro_1, "IT'S THE YEAR 2985, AGES AFTER THE SPACE REVOLUTION.");
    },
    // 4
    AfterClipPause,
    // 5
    AfterAlarmFadeOut,
    // 6: the colony rises.
    [](const Scene& s) {
        if (!s.fadeDone()) return;
        Frame& f = s.f;
        for (auto _ : f.with(obj::intro_planets)) f.call(fn::instance_destroy);
        s.hideText();
        s.background(0, bck::intro_colony, 96, 16, 0, 0);
        f.self[bv::background_hspeed[0]] = 0;
        f.self[bv::background_vspeed[0]] = -0.3;
        f.call(scr::intro_fade_in);
        s.advance();
    },
    // 7
    [](const Scene& s) {
        AfterFadeNarrate(s, snd::vfx_intro_2, "HUMAN COLONIES HAVE REACHED THE MOST REMOTE PLACES...");
    },
    // 8: waits for the colony to finish rising, not for the clip.
    [](const Scene& s) {
        Frame& f = s.f;
        if (f.self[bv::background_y[0]] <= -96) {
            f.self[bv::background_vspeed[0]] = 0;
            f.self[bv::background_y[0]] = -96;
            s.wait(0.5);
            s.advance();
        }
    },
    // 9
    AfterAlarmFadeOut,
    // 10: the emeralds.
    [](const Scene& s) {
        if (!s.fadeDone()) return;
        Frame& f = s.f;
        f.call(fn::instance_create, 96, 16, obj::intro_emeralds);
        s.hideText();
        s.background(0, -4, 96, 16, 0, 0);
        f.self[bv::background_hspeed[0]] = 0;
        f.self[bv::background_vspeed[0]] = 0;
        f.call(scr::intro_fade_in);
        s.advance();
    },
    // 11
    [](const Scene& s) {
        AfterFadeNarrate(s, snd::vfx_intro_3,
                         "... AND DISCOVERED THE ENORMOUS POWER OF GREEN EMERALDS AS AN ENERGY SOURCE.");
    },
    // 12
    AfterClipPause,
    // 13: the red flash and the broken emeralds come together.
    [](const Scene& s) {
        if (!s.alarmDone) return;
        Frame& f = s.f;
        f.call(scr::audio_sfx_play, snd::sfx_boss_appear);
        const Value flash = f.call(fn::instance_create, 0, 0, obj::screen_flash);
        set(flash, iv::color, 255);
        set(obj::intro_emeralds, bv::sprite_index, spr::intro_emeralds_broken);
        s.hideText();
        s.wait(0.5);
        s.advance();
    },
    // 14
    [](const Scene& s) {
        if (s.alarmDone) {
            s.voice(snd::vfx_intro_4,
                    "BUT JUST TODAY, ALIENS HAVE DECIDED TO TAKE BACK WHAT WAS STOLEN FROM THEM BY THOSE GREEDY "
                    "HUMANS.");
            s.advance();
        }
    },
    // 15
    AfterClipPause,
    // 16
    AfterAlarmFadeOut,
    // 17: the ravines.
    [](const Scene& s) {
        if (s.fadeDone()) {
            set(obj::intro_emeralds, bv::sprite_index, spr::intro_ravines);
            s.f.call(fn::instance_create, 0, 0, obj::intro_ravines_light);
            s.hideText();
            s.f.call(scr::intro_fade_in);
            s.advance();
        }
    },
    // 18
    [](const Scene& s) {
        AfterFadeNarrate(s, snd::vfx_intro_5,
                         "NOW, THE FUTURE OF THE COLONY IS IN THE DEPTHS OF STEEP RAVINES, THE "
                         "HAUNT OF DANGEROUS CREATURES...");
    },
    // 19
    AfterClipPause,
    // 20
    AfterAlarmFadeOut,
    // 21: the command room.
    [](const Scene& s) {
        if (s.fadeDone()) {
            set(obj::intro_emeralds, bv::sprite_index, spr::intro_command);
            for (auto _ : s.f.with(obj::intro_ravines_light)) s.f.call(fn::instance_destroy);
            s.hideText();
            s.f.call(scr::intro_fade_in);
            s.advance();
        }
    },
    // 22
    [](const Scene& s) {
        AfterFadeNarrate(s, snd::vfx_intro_6,
                         "... AND ITS ONLY HOPE LIES IN THE HANDS OF THE EARTH'S MOST EXPERIENCED FIGHTER PILOT.");
    },
    // 23
    AfterClipPause,
    // 24
    AfterAlarmFadeOut,
    // 25: the elevator.
    [](const Scene& s) {
        if (!s.fadeDone()) return;
        Frame& f = s.f;
        set(obj::intro_emeralds, bv::sprite_index, spr::intro_elevator);
        s.hideText();
        f.self[bv::background_index[0]] = bck::intro_elevator;
        f.self[bv::background_x[0]] = 128;
        f.self[bv::background_y[0]] = 16;
        f.self[bv::background_visible[0]] = 1;
        f.self[bv::background_vtiled[0]] = 1;
        f.self[bv::background_vspeed[0]] = 3;
        f.call(scr::intro_fade_in);
        s.advance();
    },
    // 26
    [](const Scene& s) {
        AfterFadeNarrate(s, snd::vfx_intro_7, "GET READY FOR THE MISSION, BECAUSE YOU ARE OUR FUTURE!");
    },
    // 27
    AfterClipPause,
    // 28
    AfterAlarmFadeOut,
    // 29: the launch pad under the stars.
    [](const Scene& s) {
        if (!s.fadeDone()) return;
        Frame& f = s.f;
        for (auto _ : f.with(obj::intro_emeralds)) f.call(fn::instance_destroy);
        s.hideText();
        s.background(0, bck::intro_stars, 96, 16, 1, 1);
        f.self[bv::background_vspeed[0]] = 0;
        f.self[bv::background_hspeed[0]] = -0.02;
        s.background(1, bck::intro_launchpad, 96, 16, 1, 0);
        f.self[bv::background_vspeed[1]] = 0;
        f.self[bv::background_hspeed[1]] = -5;
        f.call(fn::instance_create, 0, 0, obj::intro_ship);
        f.call(scr::intro_fade_in);
        s.advance();
    },
    // 30
    [](const Scene& s) {
        if (s.fadeDone()) {
            s.wait(4);
            s.advance();
        }
    },
    // 31: lift-off: a white flash, the pad's exit piece slides away under the ship,
    // frozen on its fourth frame.
    [](const Scene& s) {
        if (!s.alarmDone) return;
        Frame& f = s.f;
        f.call(fn::instance_create, 0, 0, obj::screen_flash);
        f.call(scr::audio_sfx_play, snd::sfx_player_go_away);
        s.background(1, bck::intro_launchpad_exit, 96, 16, 0, 0);
        f.self[bv::background_vspeed[1]] = 0;
        f.self[bv::background_hspeed[1]] = -5;
        for (auto _ : f.with(obj::intro_ship)) {
            f.self[bv::image_speed] = 0;
            f.self[bv::image_index] = 4;
        }
        s.wait(4);
        s.advance();
    },
    // 32
    AfterAlarmFadeOut,
    // 33
    [](const Scene& s) {
        if (s.fadeDone()) {
            s.f.self[iv::state] = 34;
            s.f.call(scr::utils_transition_fade, rm::title);
        }
    },
    // 34: the transition changes the room; no row.
};
static_assert(std::size(kRows) == 34, "the intro's rows are states 0 to 33");

}  // namespace

QSL_EVENT(obj_intro_controller, Create) {
    call(fn::draw_texture_flush);
    self[iv::state] = 0;
    self[iv::vfx_sound] = -4;
    call(fn::instance_create, 0, 0, obj::intro_crop_layer);
    call(fn::instance_create, 0, 0, obj::intro_text);
    call(fn::instance_create, 0, 0, obj::intro_fade_layer);
    self[bv::alarm[0]] = self[bv::room_speed];
}

// Empty: it exists so that alarm 0 counts down.
QSL_EVENT(obj_intro_controller, Alarm(0)) {}

QSL_EVENT(obj_intro_controller, Step) {
    if (self[iv::state] >= 1000) return;

    if (call(fn::keyboard_check_pressed, global[gv::key_action]) || call(fn::keyboard_check_pressed, vk_enter) ||
        call(fn::gamepad_button_check_pressed, global[gv::pad_index], global[gv::gpad_action])) {
        // The music plays on until the title starts its own.
        call(scr::audio_vfx_stop, self[iv::vfx_sound]);
        call(scr::utils_transition_fade, rm::title);
        self[iv::state] = 1000;
        return;
    }

    cutscene::RunRow(kRows, Scene{*this, self[bv::alarm[0]] < 0});
}
