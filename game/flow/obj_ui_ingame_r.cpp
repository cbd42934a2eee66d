// The HUD's right panel, drawn against the right edge of the view (its sprite's
// origin is its top right corner); it makes the boss timer below its caption.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_ui_ingame_r, Create) {
    self[bv::depth] = 0;
    self[bv::x] = self[bv::view_wview[0]];
    self[bv::y] = 0;
    self[iv::boss_timer] = call(fn::instance_create, self[bv::x] - 12, self[bv::y] + 58, obj::ui_ingame_boss_timer);
}
