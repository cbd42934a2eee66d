// The screen scripts of the utilities family: the room transition every room change
// goes through, and the start of a screen shake.
#include "qsl.h"

using namespace qsl;

// room: a fade object darkens the view, changes to the room and lightens it again.
QSL_SCRIPT(scr_utils_transition_fade) {
    Value fade = call(fn::instance_create, 0, 0, obj::transition_fade);
    set(fade, iv::fade_room, arg(0));
    return {};
}

// magnitude, seconds: the game manager shakes the view for that long.
QSL_SCRIPT(scr_utils_screen_shake) {
    for (auto _ : with(obj::manager_game)) {
        self[iv::magnitude] = arg(0);
        self[iv::duration] = arg(1);
        self[bv::alarm[1]] = self[bv::room_speed] * arg(1);
        self[iv::shake_screen] = true;
    }
    return {};
}
