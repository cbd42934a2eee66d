// The game's sound scripts: effects and voice clips played at the player's sound
// setting, and the music, which the music manager (obj_manager_audio) owns: one
// current track, looped by the manager itself at its loop point, faded out on
// request.
#include "qsl.h"

using namespace qsl;

// track: the position in seconds the manager loops the track back to (0 for a track
// without one, and for anything that is no track).
QSL_SCRIPT(scr_audio_bgm_get_loop_point) {
    for (const game::LoopPoint& point : game::LOOP_POINTS) {
        if (arg(0) == point.sound) return point.seconds;
    }
    return 0;
}

// effect: played once at the sound setting; the gain goes on the sound itself, so a
// changed setting counts without scr_audio_update_volume.
QSL_SCRIPT(scr_audio_sfx_play) {
    call(fn::audio_sound_gain, arg(0), global[gv::volume_sfx] * 0.1, 0);
    return call(fn::audio_play_sound, arg(0), 0, false);
}

// effect: as scr_audio_sfx_play, looping until stopped.
QSL_SCRIPT(scr_audio_sfx_play_loop) {
    call(fn::audio_sound_gain, arg(0), global[gv::volume_sfx] * 0.1, 0);
    return call(fn::audio_play_sound, arg(0), 0, true);
}

// effect or playing sound: stopped.
QSL_SCRIPT(scr_audio_sfx_stop) {
    call(fn::audio_stop_sound, arg(0));
    return {};
}

// voice clip: played once at the sound setting, before the effects (priority 100).
QSL_SCRIPT(scr_audio_vfx_play) {
    call(fn::audio_sound_gain, arg(0), global[gv::volume_sfx] * 0.1, 0);
    return call(fn::audio_play_sound, arg(0), 100, false);
}

// voice clip or playing clip: stopped.
QSL_SCRIPT(scr_audio_vfx_stop) {
    call(fn::audio_stop_sound, arg(0));
    return {};
}

// track, restart, loop: the manager's new track. The current track asked again
// without restart goes on untouched (0); otherwise the old track stops and the new
// one starts from its beginning at the music setting, never looped by the engine:
// with loop the manager jumps back to the loop point four frames before the end.
QSL_SCRIPT(scr_audio_bgm_play) {
    for (auto _ : with(obj::manager_audio)) {
        if (arg(0) == self[iv::bgm_index] && !arg(1)) return 0;
        self[iv::bgm_is_fading] = false;
        call(fn::audio_stop_sound, self[iv::bgm_index]);
        self[iv::bgm_index] = arg(0);
        self[iv::bgm_sound] = call(fn::audio_play_sound, self[iv::bgm_index], 100, false);
        call(scr::audio_update_volume);
        self[iv::bgm_loop] = arg(2);
        if (arg(2)) {
            self[iv::bgm_length] = call(fn::audio_sound_length, self[iv::bgm_sound]) - Value(4) / self[bv::room_speed];
            self[iv::bgm_loop_point] = call(scr::audio_bgm_get_loop_point, self[iv::bgm_index]);
        }
    }
    return {};
}

// seconds: the track fades to silence and plays on silently (still looping) until
// the next track; the music setting leaves it alone meanwhile.
QSL_SCRIPT(scr_audio_bgm_fade_out) {
    for (auto _ : with(obj::manager_audio)) {
        self[iv::bgm_is_fading] = true;
        call(fn::audio_sound_gain, self[iv::bgm_sound], 0, arg(0) * 1000);
    }
    return {};
}

// Both settings applied: the current track (unless it is fading) to the music
// setting, the group of effects and voices to the sound setting.
QSL_SCRIPT(scr_audio_update_volume) {
    if (!get(obj::manager_audio, iv::bgm_is_fading)) {
        call(fn::audio_sound_gain, get(obj::manager_audio, iv::bgm_sound), global[gv::volume_music] * 0.1, 0);
    }
    call(fn::audio_group_set_gain, game::agrp::sound, global[gv::volume_sfx] * 0.1, 0);
    return {};
}
