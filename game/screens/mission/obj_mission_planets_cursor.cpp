// The mission map's planet cursor; the controller moves it onto the planet chosen.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_mission_planets_cursor, Create) { self[bv::image_speed] = 0.3; }
