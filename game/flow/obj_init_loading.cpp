// The loading indicator of the first room: one of the game's creatures, picked at
// random, animating above the caption "LOADING..." until the sound effects have
// loaded and the manager moves on.
#include "qsl.h"

using namespace qsl;

// In the middle of the view, a little above its centre line.
QSL_EVENT(obj_init_loading, Create) {
    self[bv::x] = self[bv::view_wview[0]] * 0.5;
    self[bv::y] = self[bv::view_hview[0]] * 0.5 - 8;
    self[iv::text] = "LOADING...";
    self[bv::sprite_index] =
        call(fn::choose, spr::alien_1_idle, spr::alien_2_idle, spr::alien_3_idle, spr::alien_4_idle, spr::alien_5_idle,
             spr::alien_6_idle, spr::alien_7_idle, spr::alien_8_idle, spr::alien_9_idle, spr::enemy_metroid_idle,
             spr::enemy_larvae_idle, spr::enemy_bulb_idle, spr::enemy_imp_idle, spr::enemy_fish_idle);
    self[bv::image_speed] = 0.15;
}

// The creature, and the caption below it in the radio's bitmap font.
QSL_EVENT(obj_init_loading, Draw) {
    call(fn::draw_self);
    call(fn::draw_set_alpha, 1);
    call(fn::draw_set_colour, c_white);
    call(fn::draw_set_valign, fa_middle);
    call(fn::draw_set_halign, fa_center);
    call(fn::draw_set_font, global[gv::bmf_radio_message]);
    call(fn::draw_text, self[bv::x], self[bv::y] + 16, self[iv::text]);
}
