/*
 * Draws an instance's sprite by a plain or a fully transformed call, with the instance registered
 * as the drawing one only around that call.
 */
#include "runner/world/instance/instance_draw.h"

#include "draw/sprite/sprite.h"
#include "runner/world/instance/instance.h"

void Instance_DrawDefault(CInstance* instance) {
    const CSprite* sprite = Sprite_Data(instance->spriteIndex);
    // Returning before the drawing instance is set leaves nothing to reset.
    if (sprite == nullptr) return;
    Sprite_SetDrawingInstance(instance);
    // The comparisons are exact, so an angle of 360 takes the general branch although it looks
    // unturned.
    if (instance->imageXScale == 1.0f && instance->imageYScale == 1.0f && instance->imageAngle == 0.0f &&
        instance->imageBlend == 0xFFFFFFu && instance->imageAlpha == 1.0f) {
        sprite->DrawSimple(sprite->FrameOfIndex(instance->imageIndex, true), instance->x, instance->y);
    } else {
        sprite->Draw(sprite->FrameOfIndex(instance->imageIndex, false), instance->x, instance->y, instance->imageXScale,
                     instance->imageYScale, instance->imageAngle, instance->imageBlend, instance->imageAlpha);
    }
    Sprite_SetDrawingInstance(nullptr);
}
