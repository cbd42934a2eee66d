// "HOW TO PLAY": five pages shown before the first stage, each a picture, the
// narrator's explanation and the same text typed in the cutscenes' text box. A press
// of the action key, Enter or the pad's action button turns the page at once; after
// the fifth the game fades to the stage. `state` is the page - 1, 1000 once leaving.
// The tutorial is cleared from the settings and saved as soon as it starts, so it
// is shown once.
#include "qsl.h"

using namespace qsl;

namespace {

const char* const kPage1 =
    "SHOOT ALIENS TO OPEN A PATH. WHEN AN ALIEN EXPLODES, IT TURNS INTO A GEM AND ITS SURROUNDING NEIGHBOURS ARE "
    "CRYSTALLIZED. YOU CANNOT DESTROY OR PASS THROUGH CRYSTALLIZED ALIENS.";
const char* const kPage2 =
    "ALIEN EXPLOSIONS SPREAD IF SURROUNDING ALIENS HAVE THE SAME COLOR. THE LAST EXPLOSIONS OF A CHAIN WILL "
    "CRYSTALLIZE SURROUNDING ALIENS PLACED ON THE X AND Y AXIS.";
const char* const kPage3 =
    "ALL ITEMS COLLECTED DURING A MISSION ARE STORED, EVEN IF YOU FAIL. WHEN HIT, NORMAL ALIENS TURN INTO GEMS. "
    "COLLECT THEM TO BUY NEW SPACESHIPS.";
// The apostrophe is U+2019.
const char* const kPage4 =
    "THERE ARE THREE SPECIAL ALIENS IN EACH STAGE THAT TURN INTO UPGRADE POINTS. USE THEM TO BOOST YOUR "
    "SHIPS\u2019 STATS. THERE ARE 18 UPGRADE POINTS IN TOTAL, USE THEM WISELY.";
const char* const kPage5 =
    "FINALLY, THERE ARE THREE BLACK ALIENS IN EACH STAGE THAT TURN INTO GREEN EMERALDS. GET THEM ALL BACK!";

}  // namespace

QSL_EVENT(obj_tutorial_controller, Create) {
    call(fn::draw_texture_flush);
    global[gv::show_tutorial] = 0;
    call(scr::data_misc_update);
    call(scr::data_save);
    self[bv::background_hspeed[0]] = -0.1;
    self[bv::background_hspeed[1]] = -0.2;
    self[iv::sprite] = spr::tutorial_1;
    Value box = call(fn::instance_create, 0, 0, obj::intro_text);
    set(box, bv::x, 32);
    set(box, bv::y, 160);
    set(box, iv::w, 336);
    set(box, iv::h, 48);
    self[iv::state] = 0;
    self[iv::vfx_sound] = call(scr::audio_vfx_play, snd::vfx_tutorial_1);
    self[iv::text] = kPage1;
    call(scr::intro_text_display, self[iv::text]);
}

QSL_EVENT(obj_tutorial_controller, Step) {
    if (self[iv::state] < 1000) {
        if (call(fn::keyboard_check_pressed, global[gv::key_action]) || call(fn::keyboard_check_pressed, vk_enter) ||
            call(fn::gamepad_button_check_pressed, global[gv::pad_index], global[gv::gpad_action])) {
            self[iv::state] += 1;
            const auto page = [&](int32_t picture, int32_t clip, const char* text) {
                self[iv::sprite] = picture;
                call(scr::audio_vfx_stop, self[iv::vfx_sound]);
                self[iv::vfx_sound] = call(scr::audio_vfx_play, clip);
                self[iv::text] = text;
                call(scr::intro_text_display, self[iv::text]);
            };
            if (self[iv::state] == 1) {
                page(spr::tutorial_2, snd::vfx_tutorial_2, kPage2);
            } else if (self[iv::state] == 2) {
                page(spr::tutorial_3, snd::vfx_tutorial_3, kPage3);
            } else if (self[iv::state] == 3) {
                page(spr::tutorial_4, snd::vfx_tutorial_4, kPage4);
            } else if (self[iv::state] == 4) {
                page(spr::tutorial_5, snd::vfx_tutorial_5, kPage5);
            } else if (self[iv::state] == 5) {
                call(scr::audio_vfx_stop, self[iv::vfx_sound]);
                self[iv::state] = 1000;
                call(scr::utils_transition_fade, rm::game);
            }
        }
    }
}

// The dark panel, the heading and the page's picture; the text box draws the text
// above it.
QSL_EVENT(obj_tutorial_controller, Draw) {
    call(fn::draw_set_colour, c_black);
    call(fn::draw_set_alpha, 0.9);
    call(fn::draw_rectangle, 16, 16, 384, 224, false);
    call(fn::draw_set_alpha, 1);
    call(fn::draw_set_colour, c_white);
    call(fn::draw_set_halign, fa_center);
    call(fn::draw_set_valign, fa_top);
    call(fn::draw_set_font, global[gv::bmf_menu_title]);
    call(fn::draw_text, 200, 32, "HOW TO PLAY");
    call(fn::draw_sprite, self[iv::sprite], 0, 200, 104);
}
