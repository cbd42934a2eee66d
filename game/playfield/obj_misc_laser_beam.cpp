// A laser obstacle's beam: drawn in front of the formation.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_misc_laser_beam, Create, 0) { self[bv::depth] = -3; }
