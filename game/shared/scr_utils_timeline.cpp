// The timeline scripts of the utilities family (the game has no timelines; nothing
// calls them).
#include "qsl.h"

using namespace qsl;

// timeline: runs on the caller from its start, once, at one moment a step.
QSL_SCRIPT(scr_utils_timeline_start) {
    self[bv::timeline_index] = arg(0);
    self[bv::timeline_running] = true;
    self[bv::timeline_position] = 0;
    self[bv::timeline_loop] = false;
    self[bv::timeline_speed] = 1;
    return {};
}

// The caller's timeline stopped and let go.
QSL_SCRIPT(scr_utils_timeline_stop) {
    self[bv::timeline_index] = noone;
    self[bv::timeline_running] = false;
    return {};
}
