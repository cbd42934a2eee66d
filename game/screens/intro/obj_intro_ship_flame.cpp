// The ship's engine flame; the ship places it every step.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_intro_ship_flame, Create) { self[bv::image_speed] = 0.3; }
