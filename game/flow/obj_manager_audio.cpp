// The music manager: one persistent instance that keeps the current track across
// rooms and loops it at the track's loop point (the scripts of scr_audio.cpp start
// and fade the tracks).
#include "qsl.h"

using namespace qsl;

// No track yet.
QSL_EVENT(obj_manager_audio, Create) {
    self[iv::bgm_index] = noone;
    self[iv::bgm_sound] = noone;
    self[iv::bgm_loop] = 0;
    self[iv::bgm_length] = 0;
    self[iv::bgm_loop_point] = 0;
    self[iv::bgm_is_fading] = 0;
}

// A looped track that reached its end point goes back to its loop point (once a
// step; a play that failed answers no sound and is left alone).
QSL_EVENT(obj_manager_audio, Step) {
    if (self[iv::bgm_loop] && self[iv::bgm_sound] > 0.5) {
        if (call(fn::audio_sound_get_track_position, self[iv::bgm_sound]) >= self[iv::bgm_length]) {
            call(fn::audio_sound_set_track_position, self[iv::bgm_sound], self[iv::bgm_loop_point]);
        }
    }
}
