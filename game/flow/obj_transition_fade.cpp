// The room transition: a black cover over the view darkens in 20 steps, the room
// changes while it is full, and it lightens in 20 steps in the new room (the object
// is persistent) before it removes itself. Made by scr_utils_transition_fade, which
// sets the room.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_transition_fade, Create) {
    self[bv::depth] = -22;
    self[iv::fade_alpha] = 0;
    self[iv::fade_direction] = 1;
    self[iv::fade_speed] = 0.05;
    self[iv::fade_room] = noone;
}

// Darkens or lightens; at full cover asks for the room, at none ends.
QSL_EVENT(obj_transition_fade, Step) {
    self[iv::fade_alpha] =
        call(fn::clamp, self[iv::fade_alpha] + self[iv::fade_direction] * self[iv::fade_speed], 0, 1);
    if (self[iv::fade_alpha] == 1) {
        self[iv::fade_direction] = -1;
        call(fn::room_goto, self[iv::fade_room]);
    }
    if (self[iv::fade_alpha] == 0 && self[iv::fade_direction] == -1) call(fn::instance_destroy);
}

// The cover over the view where it is now (a shaken view too).
QSL_EVENT(obj_transition_fade, Draw) {
    call(fn::draw_set_colour, c_black);
    call(fn::draw_set_alpha, self[iv::fade_alpha]);
    call(fn::draw_rectangle, self[bv::view_xview[0]], self[bv::view_yview[0]],
         self[bv::view_xview[0]] + self[bv::view_wview[0]], self[bv::view_yview[0]] + self[bv::view_hview[0]], false);
    call(fn::draw_set_alpha, 1);
}
