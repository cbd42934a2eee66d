// The plant minion's bullet: small, so a ship immune to small bullets breaks it without damage.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_bullet_minion_plant, Create) {
    call(fn::action_inherited);
    self[iv::is_small_bullet] = 1;
}
