// The loading indicator of the first room: one of the game's creatures, picked at
// random, animating above the caption "LOADING..." until the sound effects have
// loaded and the manager moves on.
#include "game_assets.h"
#include "qsl.h"
#include "qsl_builtin_vars.h"

using namespace qsl;

QSL_IVAR(text);
QSL_GVAR(bmf_radio_message);
QSL_BUILTIN(choose);
QSL_BUILTIN(draw_self);
QSL_BUILTIN(draw_set_alpha);
QSL_BUILTIN(draw_set_colour);
QSL_BUILTIN(draw_set_valign);
QSL_BUILTIN(draw_set_halign);
QSL_BUILTIN(draw_set_font);
QSL_BUILTIN(draw_text);

namespace {
constexpr int32_t kWhite = 16777215;
constexpr int32_t kMiddle = 1;  // fa_middle
constexpr int32_t kCentre = 1;  // fa_center
}  // namespace

// In the middle of the view, a little above its centre line.
QSL_EVENT(obj_init_loading, Create, 0) {
    self[bv::x] = Value(self[bv::view_wview[0]]) * 0.5;
    self[bv::y] = Value(self[bv::view_hview[0]]) * 0.5 - 8.0;
    self[text] = "LOADING...";
    namespace spr = game::spr;
    self[bv::sprite_index] =
        call(choose, spr::alien_1_idle, spr::alien_2_idle, spr::alien_3_idle, spr::alien_4_idle, spr::alien_5_idle,
             spr::alien_6_idle, spr::alien_7_idle, spr::alien_8_idle, spr::alien_9_idle, spr::enemy_metroid_idle,
             spr::enemy_larvae_idle, spr::enemy_bulb_idle, spr::enemy_imp_idle, spr::enemy_fish_idle);
    self[bv::image_speed] = 0.15;
}

// The creature, and the caption below it in the radio's bitmap font. The font is a
// global the manager makes as the game starts; while it does not exist the caption
// is drawn in the font already set, rather than stopping the game on a font id that
// is not a number.
QSL_EVENT(obj_init_loading, Draw, 0) {
    call(draw_self);
    call(draw_set_alpha, 1.0);
    call(draw_set_colour, kWhite);
    call(draw_set_valign, kMiddle);
    call(draw_set_halign, kCentre);
    const Value font = global[bmf_radio_message];
    const ScriptValueKind kind = font.raw()->Kind();
    if (kind != KIND_UNDEFINED && kind != KIND_UNSET) call(draw_set_font, font);
    call(draw_text, self[bv::x], Value(self[bv::y]) + 16.0, self[text]);
}
