// The Physics family's builtins: the world (scale, gravity, update speed and
// iterations, pause) and the fixture definitions with their bindings. Lengths a
// game passes are pixels, converted with the current room's world scale.
#pragma once

#include <cstdint>

class CInstance;

// Binds definition `id` to the target (-1 self, -3 every active instance, an
// instance id from 100000, else every instance of that object) with the offset in
// pixels; the fixture index of the last binding, -1 when nothing was bound.
int32_t Physics_BindFixture(CInstance* self, int32_t id, int32_t target, float offsetX, float offsetY);

// Enters the family's builtins in their fixed order.
void Physics_RegisterFunctions();
