// The pilot radio: a message is taken up (state 1), waits its delay (2), the box and
// the portrait appear (3, 4), the pilot talks for the length of the clip with the
// subtitle beside the portrait (5), and the box closes (6) before the end script, if
// any, runs. Hints are given once per room visit. obj_controller_radio_copy is the
// same radio placed at the top of the view; nothing makes it.
#include "qsl.h"

using namespace qsl;

namespace {

// The variables every radio starts with, the portrait at its place.
void RadioCreate(EventFrame& f) {
    f.self[iv::state] = 0;
    f.self[iv::active] = 0;
    f.self[iv::message_type] = 0;
    f.self[iv::delay] = 0;
    f.self[iv::force] = 0;
    f.self[iv::script] = noone;
    f.self[iv::vfx_id] = noone;
    f.self[iv::speed_default] = 0.3;
    f.self[iv::speed_speech] = 0.18;
    f.self[iv::hint_aliens] = 0;
    f.self[iv::hint_rocks] = 0;
    f.self[iv::hint_blocks] = 0;
    f.self[iv::hint_mines_danger] = 0;
    f.self[iv::hint_mines_activation] = 0;
    f.self[iv::hint_laser] = 0;
    f.self[iv::text_font] = f.global[gv::bmf_radio_message];
    f.self[iv::text] = "";
    f.self[iv::text_box_x] = f.self[bv::x] + 22;
    f.self[iv::text_box_y] = f.self[bv::y];
    f.self[iv::text_box_w] = 368;
    f.self[iv::text_box_padding] = 1;
    f.self[iv::text_line_separation] = 9;
}

// The hint flag of a message type, or null for a type that is no hint.
const GameVar* HintFlag(const Value& type) {
    if (type == 5) return &iv::hint_aliens;
    if (type == 6) return &iv::hint_rocks;
    if (type == 7) return &iv::hint_blocks;
    if (type == 8) return &iv::hint_mines_danger;
    if (type == 11) return &iv::hint_mines_activation;
    if (type == 9) return &iv::hint_laser;
    return nullptr;
}

// A message taken up waits its delay (a hint given before stays taken up, showing
// nothing); the box opens; the pilot goes once the subtitle's time is up.
void RadioStep(EventFrame& f) {
    if (f.self[iv::state] == 1) {
        f.self[iv::active] = 1;
        const GameVar* hint = HintFlag(f.self[iv::message_type]);
        if (hint != nullptr) {
            if (f.self[*hint]) return;
            f.self[*hint] = 1;
        }
        f.self[bv::alarm[0]] = f.self[bv::room_speed] * f.self[iv::delay];
        f.self[iv::state] = 2;
    } else if (f.self[iv::state] == 3) {
        f.self[bv::sprite_index] = spr::radio_appear;
        f.self[bv::image_index] = 0;
        f.self[bv::image_speed] = f.self[iv::speed_default];
        f.self[iv::state] = 4;
    } else if (f.self[iv::state] == 5) {
        if (f.self[bv::alarm[1]] < 0) {
            f.self[iv::vfx_id] = noone;
            f.self[bv::sprite_index] = spr::radio_pilot_disappear;
            f.self[bv::image_index] = 0;
            f.self[bv::image_speed] = f.self[iv::speed_default];
            f.self[iv::state] = 6;
        }
    }
}

// Each animation hands over to the next: box, portrait, talk; portrait gone, box gone.
void RadioAnimationEnd(EventFrame& f) {
    const Value sprite = f.self[bv::sprite_index];
    if (sprite == spr::radio_appear) {
        f.call(scr::audio_sfx_play, snd::vfx_radio_noise);
        if (f.self[iv::message_type] == 10) {
            f.self[bv::sprite_index] = spr::radio_pilot_appear_hit;
        } else {
            f.self[bv::sprite_index] = spr::radio_pilot_appear;
        }
        f.self[bv::image_index] = 0;
        f.self[bv::image_speed] = f.self[iv::speed_default];
    } else if (sprite == spr::radio_pilot_appear || sprite == spr::radio_pilot_appear_hit) {
        const Value clip = f.call(scr::ingame_radio_get_vfx, f.self[iv::message_type]);
        if (f.global[gv::pilot_enabled]) f.self[iv::vfx_id] = f.call(scr::audio_vfx_play, clip);
        f.self[iv::text] = f.call(scr::ingame_radio_get_text, clip);
        // The subtitle lasts the clip's length, whether the voice plays or not.
        f.self[bv::alarm[1]] = f.self[bv::room_speed] * f.call(fn::audio_sound_length, clip);
        f.self[bv::sprite_index] = spr::radio_pilot_talk;
        f.self[bv::image_speed] = f.self[iv::speed_speech];
        f.self[iv::state] = 5;
    } else if (sprite == spr::radio_pilot_disappear) {
        f.call(scr::audio_sfx_play, snd::vfx_radio_noise);
        f.self[bv::sprite_index] = spr::radio_disappear;
        f.self[bv::image_speed] = f.self[iv::speed_default];
    } else if (sprite == spr::radio_disappear) {
        f.self[bv::sprite_index] = noone;
        f.self[bv::image_speed] = 0;
        f.self[iv::state] = 0;
        f.self[iv::active] = 0;
        if (f.self[iv::script] != noone) {
            f.execute(f.self[iv::script]);
            f.self[iv::script] = noone;
        }
    }
}

// The portrait; while the pilot talks, the subtitle on a half-dark box beside it.
// An idle radio (no sprite: at creation, after the box has closed, or while a hint
// given before holds it) draws nothing; draw_self would report the missing sprite
// as a runtime error every frame.
void RadioDraw(EventFrame& f) {
    if (f.self[bv::sprite_index] < 0) return;
    f.call(fn::draw_self);
    if (f.self[bv::sprite_index] == spr::radio_pilot_talk) {
        f.call(fn::draw_set_font, f.self[iv::text_font]);
        f.call(fn::draw_set_valign, fa_top);
        f.call(fn::draw_set_halign, fa_left);
        const Value w = f.self[iv::text_box_w] - f.self[iv::text_box_padding] * 2;
        const Value h = f.call(fn::string_height_ext, f.self[iv::text], f.self[iv::text_line_separation], w) +
                        f.self[iv::text_box_padding] * 2;
        f.call(fn::draw_set_colour, c_black);
        f.call(fn::draw_set_alpha, 0.5);
        f.call(fn::draw_rectangle, f.self[iv::text_box_x], f.self[iv::text_box_y],
               f.self[iv::text_box_x] + f.self[iv::text_box_w], f.self[iv::text_box_y] + h, false);
        f.call(fn::draw_set_alpha, 1);
        f.call(fn::draw_set_colour, c_white);
        f.call(fn::draw_text_ext, f.self[iv::text_box_x] + f.self[iv::text_box_padding],
               f.self[iv::text_box_y] + f.self[iv::text_box_padding], f.self[iv::text],
               f.self[iv::text_line_separation], w);
    }
}

}  // namespace

// In the bottom left corner, above the view's bottom edge.
QSL_EVENT(obj_controller_radio, Create) {
    self[bv::depth] = -20;
    self[bv::x] = 4;
    self[bv::y] = self[bv::view_hview[0]] - 22;
    RadioCreate(*this);
}
QSL_EVENT(obj_controller_radio, Step) { RadioStep(*this); }
QSL_EVENT(obj_controller_radio, Alarm(0)) { self[iv::state] = 3; }
// The speaking timer state 5 polls; its end does nothing of its own.
QSL_EVENT(obj_controller_radio, Alarm(1)) {}
QSL_EVENT(obj_controller_radio, AnimationEnd) { RadioAnimationEnd(*this); }
QSL_EVENT(obj_controller_radio, Draw) { RadioDraw(*this); }

// At the top of the view, a little left of its middle.
QSL_EVENT(obj_controller_radio_copy, Create) {
    self[bv::depth] = -20;
    self[bv::x] = self[bv::view_wview[0]] * 0.5 - 80 + 4;
    self[bv::y] = 8;
    RadioCreate(*this);
}
QSL_EVENT(obj_controller_radio_copy, Step) { RadioStep(*this); }
QSL_EVENT(obj_controller_radio_copy, Alarm(0)) { self[iv::state] = 3; }
QSL_EVENT(obj_controller_radio_copy, Alarm(1)) {}
QSL_EVENT(obj_controller_radio_copy, AnimationEnd) { RadioAnimationEnd(*this); }
QSL_EVENT(obj_controller_radio_copy, Draw) { RadioDraw(*this); }
