// The small ship's engine flame; the ship places it every step.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_ending_final_ship_small_flame, Create) { self[bv::image_speed] = 0.2; }
