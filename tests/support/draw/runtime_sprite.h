// A run-time sprite made in a test straight from bitmaps, without image files.
#pragma once

#include <cstdint>
#include <functional>

#include "core/memory_manager.h"
#include "draw/sprite/sprite.h"
#include "render/image/bitmap.h"

// Adds a sprite of `frames` frames of w x h; frame i is the bitmap `frame(i)` makes
// (w x h, owned by the sprite from then on). Answers the sprite's index.
inline int32_t AddRuntimeSprite(int32_t frames, int32_t w, int32_t h,
                                const std::function<CBitmap32*(int32_t)>& frame) {
    const int32_t index = Sprite_AddEmpty();
    CSprite* sprite = Sprite_Data(index);
    sprite->frameCount = frames;
    sprite->width = w;
    sprite->height = h;
    sprite->frameBitmaps = static_cast<CBitmap32**>(MEM_ALLOC_CLEAR(sizeof(CBitmap32*) * frames));
    for (int32_t i = 0; i < frames; ++i) sprite->frameBitmaps[i] = frame(i);
    return index;
}
