// What the intro and the ending controllers share: each walks `state` through a
// table of rows, a function per state, and a row reads the same few conditions and
// does the same few things (a voiced line under the picture, a wait, a background).
#pragma once

#include <cstdint>
#include <iterator>

#include "qsl.h"

namespace cutscene {

using namespace qsl;

// The controller's frame and whether alarm 0 has run out, read once a step before
// the row runs.
struct Scene {
    Frame& f;
    bool alarmDone;

    // The fade layer's fade is over.
    bool fadeDone() const { return get(obj::intro_fade_layer, iv::fade_active) <= 0.5; }
    // The voiced line has ended.
    bool clipEnded() const { return !f.call(fn::audio_is_playing, f.self[iv::vfx_sound]); }
    // A voiced line and its text typed under the picture.
    void voice(int32_t sound, const char* text) const {
        f.self[iv::vfx_sound] = f.call(scr::audio_vfx_play, sound);
        f.call(scr::intro_text_display, text);
    }
    void hideText() const { set(obj::intro_text, iv::state, 0); }
    void wait(double seconds) const { f.self[bv::alarm[0]] = f.self[bv::room_speed] * seconds; }
    void advance() const { f.self[iv::state] += 1; }
    // Background `layer` shows `background` at (x, y), visible, tiled as asked.
    void background(int layer, int32_t background, int x, int y, int htiled, int vtiled) const {
        f.self[bv::background_index[layer]] = background;
        f.self[bv::background_x[layer]] = x;
        f.self[bv::background_y[layer]] = y;
        f.self[bv::background_visible[layer]] = 1;
        f.self[bv::background_htiled[layer]] = htiled;
        f.self[bv::background_vtiled[layer]] = vtiled;
    }
};

using Row = void (*)(const Scene&);

// Runs the row of the controller's `state`; a state past the table has no row.
template <std::size_t N>
void RunRow(const Row (&rows)[N], const Scene& scene) {
    const int32_t state = whole(scene.f.self[iv::state]);
    if (state >= 0 && state < static_cast<int32_t>(N)) rows[state](scene);
}

// The rows both sequences use, each one condition and then a step on.
inline void AfterClipWait(const Scene& s, double seconds) {
    if (s.clipEnded()) {
        s.wait(seconds);
        s.advance();
    }
}
inline void AfterAlarmFadeOut(const Scene& s) {
    if (s.alarmDone) {
        s.f.call(scr::intro_fade_out);
        s.advance();
    }
}

}  // namespace cutscene
