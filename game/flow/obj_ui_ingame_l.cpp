// The HUD's left panel: the ship's icon, the gem counter, and the stage's three
// emeralds and three upgrade items (taken in an earlier run, or in this one).
#include "qsl.h"

using namespace qsl;

// Takes a snapshot of the stage's stored pickup values on creation, then paints the panel from its
// own fields each time it is drawn. Draw reads no stored data, so a later change shows only once
// the matching field here is written. The gem count arrives that way:
// scr_ingame_controller_gems_add writes the controller's new total into `gems`.
QSL_EVENT(obj_ui_ingame_l, Create) {
    self[bv::depth] = 0;
    self[bv::x] = 0;
    self[bv::y] = 0;
    // Sub-images count from 0, so ship 1 uses frame 0.
    self[iv::ship_index] = global[gv::ship_id] - 1;
    self[iv::font] = global[gv::bmf_ingame_score];
    self[iv::gems] = 0;
    self[iv::a_emeralds][0] = call(scr::data_stage_get_value, global[gv::stage_id], "emerald_1");
    self[iv::a_emeralds][1] = call(scr::data_stage_get_value, global[gv::stage_id], "emerald_2");
    self[iv::a_emeralds][2] = call(scr::data_stage_get_value, global[gv::stage_id], "emerald_3");
    // The slot order matters: Draw pairs 0, 1 and 2 with the defense, attack and speed sprites.
    self[iv::a_upgrades][0] = call(scr::data_stage_get_value, global[gv::stage_id], "upgrade_defense");
    self[iv::a_upgrades][1] = call(scr::data_stage_get_value, global[gv::stage_id], "upgrade_attack");
    self[iv::a_upgrades][2] = call(scr::data_stage_get_value, global[gv::stage_id], "upgrade_speed");
}

// A mark only where its element is exactly 1.
QSL_EVENT(obj_ui_ingame_l, Draw) {
    // A Draw event replaces the default drawing, so the panel must be drawn explicitly, and first,
    // to lie beneath the icons.
    call(fn::draw_self);
    call(fn::draw_sprite, spr::ui_ingame_ship, self[iv::ship_index], 15, 41);
    call(fn::draw_set_font, self[iv::font]);
    call(fn::draw_set_colour, c_white);
    call(fn::draw_set_valign, fa_top);
    // Right alignment fixes the number's right edge at x + 72, so extra digits grow leftwards.
    call(fn::draw_set_halign, fa_right);
    call(fn::draw_text, self[bv::x] + 72, self[bv::y] + 60, call(fn::string, self[iv::gems]));
    if (self[iv::a_emeralds][0] == 1)
        call(fn::draw_sprite, spr::ui_ingame_emerald, 0, self[bv::x] + 12, self[bv::y] + 106);
    if (self[iv::a_emeralds][1] == 1)
        call(fn::draw_sprite, spr::ui_ingame_emerald, 0, self[bv::x] + 36, self[bv::y] + 106);
    if (self[iv::a_emeralds][2] == 1)
        call(fn::draw_sprite, spr::ui_ingame_emerald, 0, self[bv::x] + 59, self[bv::y] + 106);
    if (self[iv::a_upgrades][0] == 1) {
        call(fn::draw_sprite, spr::ui_ingame_upgrade_defense, 0, self[bv::x] + 11, self[bv::y] + 139);
    }
    if (self[iv::a_upgrades][1] == 1) {
        call(fn::draw_sprite, spr::ui_ingame_upgrade_attack, 0, self[bv::x] + 36, self[bv::y] + 139);
    }
    if (self[iv::a_upgrades][2] == 1) {
        call(fn::draw_sprite, spr::ui_ingame_upgrade_speed, 0, self[bv::x] + 61, self[bv::y] + 139);
    }
}
