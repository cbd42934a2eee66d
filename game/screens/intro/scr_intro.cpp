// The cutscene layers' scripts: the fades of the fade layer and the typed text of
// the text box. Each acts on every instance of its layer (none: nothing happens).
#include "qsl.h"

using namespace qsl;

// Clears the fade layer: the scene becomes visible.
QSL_SCRIPT(scr_intro_fade_in) {
    for (auto _ : with(obj::intro_fade_layer)) {
        self[iv::fade_alpha_new] = 0;
        self[iv::fade_active] = 1;
    }
    return {};
}

// Covers the scene with the fade colour.
QSL_SCRIPT(scr_intro_fade_out) {
    for (auto _ : with(obj::intro_fade_layer)) {
        self[iv::fade_alpha_new] = 1;
        self[iv::fade_active] = 1;
    }
    return {};
}

// A fade toward any opacity in any colour (argument0 the opacity, argument1 the
// colour). No routine of the game calls it; it stays in the script table.
QSL_SCRIPT(scr_intro_fade_layer_start) {
    for (auto _ : with(obj::intro_fade_layer)) {
        self[iv::fade_alpha_new] = arg(0);
        self[iv::fade_color] = arg(1);
        self[iv::fade_active] = 1;
    }
    return {};
}

// Starts typing argument0, wrapped to the box's width in the radio font, from its
// first character; a text still typing is dropped.
QSL_SCRIPT(scr_intro_text_display) {
    for (auto _ : with(obj::intro_text)) {
        self[iv::text_copy] = call(scr::utils_text_to_multiline, arg(0), self[iv::w], global[gv::bmf_radio_message]);
        self[iv::text] = "";
        self[iv::state] = 1;
    }
    return {};
}
