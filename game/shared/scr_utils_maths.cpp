// The maths scripts of the utilities family.
#include "qsl.h"

using namespace qsl;

// value, out_min, out_max, in_min, in_max: the value's place between in_min and
// in_max (not clamped), kept in the caller's `percent`, carried between out_min
// and out_max.
QSL_SCRIPT(scr_utils_maths_map) {
    self[iv::percent] = (arg(0) - arg(3)) / (arg(4) - arg(3));
    return call(fn::lerp, arg(1), arg(2), self[iv::percent]);
}

// direction, normal: the direction mirrored across the normal.
QSL_SCRIPT(scr_utils_maths_direction_reflection) { return arg(1) * 2 - mod(arg(0) + 180, 360); }
