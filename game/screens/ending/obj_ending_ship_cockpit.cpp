// The cockpit view heading home: the picture fills the window.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_ending_ship_cockpit, Create) {
    self[bv::x] = 96;
    self[bv::y] = 16;
}
