// The ending: the ship escapes the ravines of the exploding planet, crosses an
// asteroid field, heads home in the cockpit view, and the credits are shown over a
// landscape while the Earth drifts in; then the ship leaves for the Earth and the
// picture fades slowly to the title. Nothing skips it: no input is read.
//
// `state` walks the sequence one row a step at most: kRows below holds a function per
// state, numbered in its comment; a row runs when its condition holds and then moves
// `state` on by one. Conditions: the alarm has run out (`alarm[0]` < 0, from the
// step after the empty Alarm 0 event), the fade layer's fade is done, the radio clip
// has ended, or the credits entry has faded out. The asteroid field comes first in
// each step while `asteroids` is on. The pilot's lines are voiced whatever the
// pilot's voice option says.
#include <iterator>

#include "qsl.h"
#include "screens/cutscene.h"

using namespace qsl;

static_assert(game::CREDIT_COUNT == 8, "the ending shows eight credit entries");

namespace {

using cutscene::AfterAlarmFadeOut;
using cutscene::AfterClipWait;
using cutscene::Row;
using cutscene::Scene;

bool EntryDone() { return whole(get(obj::ending_credits_text, iv::finished)) > 0; }
void Credit(const Scene& s, int entry) {
    s.f.call(scr::ending_text_display, game::CREDITS[entry].heading, game::CREDITS[entry].body);
}

// The common rows: one condition, then a wait, a line or a fade.
void AfterFadeWait2(const Scene& s) {
    if (s.fadeDone()) {
        s.wait(2);
        s.advance();
    }
}
void AfterAlarmHideTextWait2(const Scene& s) {
    if (s.alarmDone) {
        s.hideText();
        s.wait(2);
        s.advance();
    }
}
void AfterEntryCredit(const Scene& s, int entry) {
    if (EntryDone()) {
        Credit(s, entry);
        s.advance();
    }
}

// The final landscape: sky, mountains and two fog layers scrolling ever faster.
void FinalLandscape(const Scene& s) {
    Frame& f = s.f;
    for (auto _ : f.with(obj::ending_ship_cockpit)) f.call(fn::instance_destroy);
    s.hideText();
    s.background(0, bck::ending_final_sky, 0, 0, 1, 1);
    f.self[bv::background_hspeed[0]] = 0;
    s.background(1, bck::ending_final_mountains, 96, 83, 1, 0);
    f.self[bv::background_hspeed[1]] = -0.1;
    s.background(2, bck::ending_final_fog_2, 96, 99, 1, 0);
    f.self[bv::background_hspeed[2]] = -0.2;
    s.background(3, bck::ending_final_fog_1, 96, 112, 1, 0);
    f.self[bv::background_hspeed[3]] = -0.3;
    f.call(fn::instance_create, 0, 0, obj::ending_final_ship);
    f.call(scr::intro_fade_in);
    s.advance();
}

// A function per state, in order: kRows[state] runs in that state.
constexpr Row kRows[] = {
    // 0: white light between two ravine walls that part, the ship seen from behind.
    [](const Scene& s) {
        if (!s.alarmDone) return;
        Frame& f = s.f;
        f.call(scr::audio_bgm_play, snd::bgm_final_boss_battle, 1, 1);
        s.hideText();
        set(obj::intro_fade_layer, iv::fade_alpha, 1);
        set(obj::intro_fade_layer, iv::fade_alpha_new, 1);
        s.background(0, bck::ending_bg_white, 0, 0, 1, 1);
        f.self[iv::r1] = f.call(fn::instance_create, 0, 0, obj::ending_ravine);
        set(f.self[iv::r1], bv::x, 96);
        set(f.self[iv::r1], bv::y, 16);
        set(f.self[iv::r1], bv::hspeed, -0.2);
        f.self[iv::r2] = f.call(fn::instance_create, 0, 0, obj::ending_ravine);
        set(f.self[iv::r2], bv::image_xscale, -1);
        set(f.self[iv::r2], bv::x, 304);
        set(f.self[iv::r2], bv::y, 16);
        set(f.self[iv::r2], bv::hspeed, 0.2);
        f.call(fn::instance_create, 0, 0, obj::ending_ship_back);
        f.call(scr::intro_fade_in);
        s.advance();
    },
    // 1
    AfterFadeWait2,
    // 2
    [](const Scene& s) {
        if (s.alarmDone) {
            s.voice(snd::vfx_radio_get_damage_4, "OH, I'M TOO OLD FOR THIS SHIT...");
            s.advance();
        }
    },
    // 3
    [](const Scene& s) { AfterClipWait(s, 1); },
    // 4
    AfterAlarmHideTextWait2,
    // 5: the ship shoots off into the light.
    [](const Scene& s) {
        if (!s.alarmDone) return;
        s.f.call(scr::audio_sfx_play, snd::sfx_player_go_away);
        s.f.call(fn::instance_create, 0, 0, obj::screen_flash);
        set(obj::ending_ship_back, iv::state, 1);
        s.wait(2);
        s.advance();
    },
    // 6
    AfterAlarmFadeOut,
    // 7: the planet explodes behind the escaping ship.
    [](const Scene& s) {
        if (!s.fadeDone()) return;
        Frame& f = s.f;
        for (auto _ : f.with(obj::ending_ship_back)) f.call(fn::instance_destroy);
        for (auto _ : f.with(f.self[iv::r1])) f.call(fn::instance_destroy);
        for (auto _ : f.with(f.self[iv::r2])) f.call(fn::instance_destroy);
        s.hideText();
        s.background(0, bck::ending_planet_explosion, 96, 16, 0, 0);
        f.call(scr::intro_fade_in);
        s.advance();
    },
    // 8
    [](const Scene& s) {
        if (s.fadeDone()) {
            s.f.call(scr::audio_sfx_play, snd::sfx_boss_explosion_big);
            s.f.call(fn::instance_create, 0, 0, obj::ending_ship_escape);
            s.advance();
        }
    },
    // 9
    [](const Scene& s) {
        if (get(obj::ending_ship_escape, bv::x) > 200) {
            s.f.call(scr::audio_sfx_play, snd::sfx_player_go_away);
            s.advance();
        }
    },
    // 10
    [](const Scene& s) {
        if (get(obj::ending_ship_escape, bv::x) > 400) {
            s.f.call(scr::intro_fade_out);
            s.advance();
        }
    },
    // 11
    [](const Scene& s) {
        if (s.fadeDone()) {
            for (auto _ : s.f.with(obj::ending_ship_escape)) s.f.call(fn::instance_destroy);
            s.advance();
        }
    },
    // 12: the asteroid field in red space, the ship seen from the side.
    [](const Scene& s) {
        Frame& f = s.f;
        f.call(scr::audio_bgm_fade_out, 4);
        s.hideText();
        s.background(0, bck::ending_red_space, 96, 16, 1, 0);
        f.self[bv::background_hspeed[0]] = -0.1;
        f.call(fn::instance_create, 0, 0, obj::ending_ship_side);
        f.self[iv::asteroids] = 1;
        f.self[bv::alarm[1]] = f.self[bv::room_speed] * 0.1;
        f.call(scr::intro_fade_in);
        s.advance();
    },
    // 13
    [](const Scene& s) {
        if (s.fadeDone()) {
            s.voice(snd::vfx_radio_mission_end_2, "AHHH... MADE IT OUT IN ONE PIECE!");
            s.advance();
        }
    },
    // 14
    [](const Scene& s) { AfterClipWait(s, 2); },
    // 15
    AfterAlarmHideTextWait2,
    // 16: rocks still on their way fly on until they leave the room.
    [](const Scene& s) {
        if (s.alarmDone) {
            s.f.self[iv::asteroids] = 0;
            s.f.self[bv::alarm[1]] = -1;
            s.f.call(scr::intro_fade_out);
            s.advance();
        }
    },
    // 17: the cockpit view.
    [](const Scene& s) {
        if (!s.fadeDone()) return;
        Frame& f = s.f;
        for (auto _ : f.with(obj::ending_ship_side)) f.call(fn::instance_destroy);
        f.call(scr::audio_bgm_play, snd::bgm_ending, 1, 1);
        s.hideText();
        f.call(fn::instance_create, 0, 0, obj::ending_ship_cockpit);
        f.call(scr::intro_fade_in);
        s.advance();
    },
    // 18
    AfterFadeWait2,
    // 19
    [](const Scene& s) {
        if (s.alarmDone) {
            s.voice(snd::vfx_radio_ending_a_1, "COMMAND, MISSION COMPLETED... HEADING HOME...");
            s.advance();
        }
    },
    // 20
    [](const Scene& s) { AfterClipWait(s, 2); },
    // 21
    AfterAlarmHideTextWait2,
    // 22
    AfterAlarmFadeOut,
    // 23
    [](const Scene& s) {
        if (s.fadeDone()) FinalLandscape(s);
    },
    // 24
    AfterFadeWait2,
    // 25: the Earth and the first credit entry.
    [](const Scene& s) {
        if (s.alarmDone) {
            s.f.call(fn::instance_create, 0, 0, obj::ending_earth);
            s.f.call(fn::instance_create, 0, 0, obj::ending_credits_text);
            Credit(s, 0);
            s.advance();
        }
    },
    // 26 .. 32: each entry once the one before has faded out.
    [](const Scene& s) { AfterEntryCredit(s, 1); }, [](const Scene& s) { AfterEntryCredit(s, 2); },
    [](const Scene& s) { AfterEntryCredit(s, 3); }, [](const Scene& s) { AfterEntryCredit(s, 4); },
    [](const Scene& s) { AfterEntryCredit(s, 5); }, [](const Scene& s) { AfterEntryCredit(s, 6); },
    [](const Scene& s) { AfterEntryCredit(s, 7); },
    // 33
    [](const Scene& s) {
        if (EntryDone()) {
            s.wait(2);
            s.advance();
        }
    },
    // 34
    [](const Scene& s) {
        if (s.alarmDone) {
            s.voice(snd::vfx_radio_ending_a_2, "EARTH... IT'S BEEN SO LONG... TIME TO HEAD HOME...");
            s.advance();
        }
    },
    // 35
    [](const Scene& s) { AfterClipWait(s, 0.5); },
    // 36
    [](const Scene& s) {
        if (s.alarmDone) {
            s.f.call(scr::audio_sfx_play, snd::sfx_player_go_away);
            set(obj::ending_final_ship, iv::state, 1);
            s.advance();
        }
    },
    // 37: the final ship moves the sequence on once it has flown out.
    [](const Scene&) {},
    // 38
    [](const Scene& s) {
        s.voice(snd::vfx_radio_ending_b_2, "YOU DID GREAT! WOULDN'T MIND YOU JOINING ME ON MY NEXT MISSION!");
        s.advance();
    },
    // 39: the last fade is five times slower: 100 steps.
    [](const Scene& s) {
        if (get(obj::ending_final_ship_small, bv::visible) <= 0.5) {
            s.f.call(scr::intro_fade_out);
            set(obj::intro_fade_layer, iv::fade_alpha_inc, 0.01);
            s.advance();
        }
    },
    // 40
    [](const Scene& s) {
        if (s.fadeDone()) {
            s.f.self[iv::state] = 41;
            s.f.call(scr::utils_transition_fade, rm::title);
        }
    },
    // 41: the transition changes the room; no row.
};
static_assert(std::size(kRows) == 41, "the ending's rows are states 0 to 40");

}  // namespace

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

    cutscene::RunRow(kRows, Scene{*this, self[bv::alarm[0]] < 0});
}
