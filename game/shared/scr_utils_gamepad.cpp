// The gamepad script of the utilities family.
#include "qsl.h"

using namespace qsl;

// The first pad's axis dead zone: small while a stage or a survival run is being
// played, large in the menus (where the sticks move a cursor). Nothing without an
// active pad (0).
QSL_SCRIPT(scr_utils_gamepad_update_deadzone) {
    if (!global[gv::gamepad_active]) return 0;
    if (self[bv::room] == rm::game && !global[gv::game_paused] && get(obj::controller_game, iv::game_state) == 1) {
        call(fn::gamepad_set_axis_deadzone, 0, 0.05);
    } else if (self[bv::room] == rm::survival && !global[gv::game_paused] &&
               get(obj::controller_game_survival, iv::game_state) == 1) {
        call(fn::gamepad_set_axis_deadzone, 0, 0.05);
    } else {
        call(fn::gamepad_set_axis_deadzone, 0, 0.9);
    }
    return {};
}
