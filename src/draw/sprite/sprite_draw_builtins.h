// The sprite and background drawing builtins (draw_sprite..., draw_self,
// draw_background...) and the two plain routines through which compiled code
// draws sprites without the builtin table.
//
// A negative subimage stands for the calling instance's image_index: floored by
// the builtins, truncated toward zero by Direct_DrawSpriteExt; draw_sprite_pos
// passes it on as given. A missing sprite or background is a non-fatal runtime
// error ("Trying to draw non-existing sprite.", "Trying to draw non-existing
// background.") and nothing is drawn.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/registry/builtin_table.h"

class CInstance;

// What these builtins read of an instance.
struct SpriteDrawInstance {
    int32_t spriteIndex = -1;
    double imageIndex = 0.0;
    float x = 0.0f;
    float y = 0.0f;
    float xscale = 1.0f;
    float yscale = 1.0f;
    float angle = 0.0f;  // degrees
    uint32_t blend = 0xFFFFFFu;
    float alpha = 1.0f;
};
// Fills `out` from the instance (the instance type is the runner's); false for a
// null instance. Installed by the runner; unset, no instance is read (image index 0).
using SpriteDrawInstanceReader = bool (*)(const CInstance* instance, SpriteDrawInstance* out);
void SpriteDraw_SetInstanceReader(SpriteDrawInstanceReader reader);
SpriteDrawInstanceReader SpriteDraw_InstanceReader();

// The builtin table, in registration order.
extern const BuiltinFunctionDef kSpriteDrawFunctions[];
extern const int32_t kSpriteDrawFunctionCount;

// draw_self for compiled code: the instance's sprite through CSprite::Draw at the
// floor of its image index with its position, scales, angle, blend and alpha, the
// instance being the current drawing instance during the call.
void Direct_DrawSelf(CInstance* instance);
// draw_sprite_ext for compiled code; a negative subimage becomes the instance's
// image index truncated toward zero.
void Direct_DrawSpriteExt(CInstance* instance, int32_t sprite, int32_t subimage, float x, float y, float xscale,
                          float yscale, float angle, uint32_t colour, float alpha);
