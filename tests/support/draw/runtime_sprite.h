// A run-time sprite made in a test straight from bitmaps, without image files; and
// texture-page entry records as the game data stores them.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/memory_manager.h"
#include "draw/sprite/sprite.h"
#include "render/image/bitmap.h"

// Adds a sprite of `frames` frames of w x h; frame i is the bitmap `frame(i)` makes
// (w x h, owned by the sprite from then on). Answers the sprite's index.
inline int32_t AddRuntimeSprite(int32_t frames, int32_t w, int32_t h, const std::function<CBitmap32*(int32_t)>& frame) {
    const int32_t index = Sprite_AddEmpty();
    CSprite* sprite = Sprite_Data(index);
    sprite->frameCount = frames;
    sprite->width = w;
    sprite->height = h;
    sprite->frameBitmaps = static_cast<CBitmap32**>(MEM_ALLOC_CLEAR(sizeof(CBitmap32*) * frames));
    for (int32_t i = 0; i < frames; ++i) sprite->frameBitmaps[i] = frame(i);
    return index;
}

// A 22-byte entry record: the stored image (x, y, sw x sh) on page `page`, shown
// from (xo, yo) of a fw x fh frame.
inline std::vector<uint8_t> EntryRecord(int x, int y, int sw, int sh, int xo, int yo, int fw, int fh, int page) {
    const int fields[11] = {x, y, sw, sh, xo, yo, sw, sh, fw, fh, page};
    std::vector<uint8_t> r(22);
    for (int k = 0; k < 11; ++k) {
        r[2 * k] = static_cast<uint8_t>(fields[k] & 0xFF);
        r[2 * k + 1] = static_cast<uint8_t>((fields[k] >> 8) & 0xFF);
    }
    return r;
}
