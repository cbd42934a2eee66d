// An alien's explosion and freeze, each started only on an idle alien (the current
// instance): exploding plays 5 frames at 0.5 (10 steps), freezing 5 at 0.25 (20 steps);
// the alien's Animation End finishes either.
#include "qsl.h"

using namespace qsl;

// 0 for an alien that is not idle; nothing to answer otherwise.
QSL_SCRIPT(scr_ingame_alien_explode) {
    if (self[iv::alien_state] != 1) return 0;
    self[iv::alien_state] = 2;
    self[bv::sprite_index] = self[iv::sprite_index_explode];
    self[bv::image_index] = 0;
    self[bv::image_speed] = 0.5;
    return {};
}

// True when the alien began to freeze (with its flash), false when it was not idle.
QSL_SCRIPT(scr_ingame_alien_freeze) {
    if (self[iv::alien_state] != 1) return false;
    call(fn::instance_create, self[bv::x], self[bv::y], obj::afx_minion_freeze);
    self[iv::alien_state] = 3;
    self[bv::sprite_index] = self[iv::sprite_index_freeze];
    self[bv::image_index] = 0;
    self[bv::image_speed] = 0.25;
    return true;
}
