// The skull over a planet whose stage is open and not yet cleared.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_mission_skull, Create) { self[bv::image_speed] = 0.15; }
