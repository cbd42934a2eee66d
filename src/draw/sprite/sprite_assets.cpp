// Run-time sprites: copies, frames from grabbed bitmaps, merging, alpha, and the
// frames' pixels kept in memory.
#include "draw/sprite/sprite_assets.h"

#include <algorithm>
#include <cstring>

#include "core/code/runtime_error.h"
#include "core/format.h"
#include "core/memory_manager.h"
#include "draw/graphic_assets.h"
#include "draw/sprite/sprite.h"
#include "draw/sprite/sprite_vector.h"
#include "render/image/bitmap.h"
#include "render/texture/pixel_transfers.h"
#include "render/texture/texture_list.h"

namespace {

CBitmap32** AllocateFrames(int32_t count) {
    return count > 0 ? static_cast<CBitmap32**>(MEM_ALLOC_CLEAR(static_cast<size_t>(count) * sizeof(CBitmap32*)))
                     : nullptr;
}

// The frame made from a grabbed bitmap: its pixels as they are, or made opaque and keyed.
CBitmap32* FrameFromBitmap(IBitmap* bitmap, bool transparent, bool smooth, bool keepAlpha) {
    return keepAlpha ? CBitmap32::FromBitmap(bitmap, transparent, smooth)
                     : CBitmap32::FromBitmapTransparent(bitmap, transparent, smooth);
}

// Whether both sprites keep their frames' pixels; otherwise reports which one must be duplicated first.
bool BothKeepPixels(const CSprite* destination, const CSprite* source, const char* builtin) {
    const char* missing = !Sprite_HasFrameBitmaps(destination) ? "destination"
                          : !Sprite_HasFrameBitmaps(source)    ? "source"
                                                               : nullptr;
    if (missing == nullptr) return true;
    char message[128];
    Format_Bounded(message, sizeof message, "%s() requires the %s sprite to have been duplicated", builtin, missing);
    ReportRuntimeError(message, false);
    return false;
}

// The frames of a sprite drawn from the game data's pages, read back from them:
// frame-sized bitmaps, transparent where the page holds nothing for the frame (a
// trimmed image's margins) and the stored image at its offsets. A frame without an
// entry comes back transparent at the sprite's size. Null when a read fails.
CBitmap32** ReadFramesFromPages(const CSprite* source) {
    CBitmap32** frames = AllocateFrames(source->frameCount);
    for (int32_t i = 0; i < source->frameCount; ++i) {
        TexturePageEntry entry;
        if (source->frameEntries[i] != nullptr) {
            TexturePageEntry_Read(source->frameEntries[i], &entry);
        } else {
            entry.frameWidth = static_cast<int16_t>(std::clamp(source->width, 1, 32767));
            entry.frameHeight = static_cast<int16_t>(std::clamp(source->height, 1, 32767));
        }
        const int32_t w = std::max<int32_t>(entry.frameWidth, 1), h = std::max<int32_t>(entry.frameHeight, 1);
        CBitmap32* frame = CBitmap32::Create(w, h, 0);
        frames[i] = frame;
        if (frame == nullptr) break;
        std::memset(frame->GetPixels(), 0, static_cast<size_t>(w) * static_cast<size_t>(h) * sizeof(uint32_t));
        if (source->frameEntries[i] == nullptr || entry.sourceWidth <= 0 || entry.sourceHeight <= 0) continue;
        uint32_t* block = Graphics_ReadTextureRegion(GR_Texture_Get(entry.page), entry.x, entry.y, entry.sourceWidth,
                                                     entry.sourceHeight);
        if (block == nullptr) {
            frames[i] = nullptr;
            delete frame;
            break;
        }
        // The stored rows at the entry's offsets, cut to the frame.
        uint32_t* pixels = frame->GetPixels();
        for (int32_t row = 0; row < entry.sourceHeight; ++row) {
            const int32_t y = entry.yOffset + row;
            if (y < 0 || y >= h) continue;
            for (int32_t column = 0; column < entry.sourceWidth; ++column) {
                const int32_t x = entry.xOffset + column;
                if (x < 0 || x >= w) continue;
                pixels[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
                    block[static_cast<size_t>(row) * static_cast<size_t>(entry.sourceWidth) +
                          static_cast<size_t>(column)];
            }
        }
        MEM_FREE(block);
    }
    for (int32_t i = 0; i < source->frameCount; ++i) {
        if (frames[i] != nullptr) continue;
        for (int32_t k = 0; k < source->frameCount; ++k) delete frames[k];
        MEM_FREE(frames);
        return nullptr;
    }
    return frames;
}

// Copies everything of `source` but the name and the index into `target` (cleared first).
void CopySprite(CSprite* target, const CSprite* source) {
    target->Clear();
    target->frameCount = source->frameCount;
    target->width = source->width;
    target->height = source->height;
    target->xOrigin = source->xOrigin;
    target->yOrigin = source->yOrigin;
    target->bboxMode = source->bboxMode;
    target->bboxLeft = source->bboxLeft;
    target->bboxTop = source->bboxTop;
    target->bboxRight = source->bboxRight;
    target->bboxBottom = source->bboxBottom;
    target->boundingRadius = source->boundingRadius;
    target->precise = source->precise;
    target->transparent = source->transparent;
    target->smooth = source->smooth;
    target->preload = source->preload;
    target->fromGameData = source->fromGameData;
    target->kind = source->kind;
    // A skeleton belongs to one sprite (its Clear deletes it): a copy gets none.
    if (source->kind == SPRITE_KIND_VECTOR) target->CopyVectorData(*source);
    if (source->UsesGameDataEntries() && source->frameCount > 0) {
        // The game data's records: the copy owns only its table of pointers. A
        // run-time sprite's own entries are made again for the copy's textures below.
        const size_t bytes = static_cast<size_t>(source->frameCount) * sizeof(const uint8_t*);
        target->frameEntries = static_cast<const uint8_t**>(MEM_ALLOC(bytes));
        std::memcpy(static_cast<void*>(target->frameEntries), source->frameEntries, bytes);
    }
    if (source->frameBitmaps != nullptr) {
        target->frameBitmaps = AllocateFrames(source->frameCount);
        for (int32_t i = 0; i < source->frameCount; ++i) {
            if (source->frameBitmaps[i] != nullptr)
                target->frameBitmaps[i] = CBitmap32::CopyConstruct(*source->frameBitmaps[i]);
        }
    }
    if (source->masks != nullptr && source->maskCount > 0) {
        target->maskCount = source->maskCount;
        target->masks =
            static_cast<SpriteMask*>(MEM_ALLOC_CLEAR(static_cast<size_t>(source->maskCount) * sizeof(SpriteMask)));
        for (int32_t i = 0; i < source->maskCount; ++i) {
            const SpriteMask& from = source->masks[i];
            target->masks[i].size = from.size;
            if (from.bytes != nullptr && from.size > 0) {
                target->masks[i].bytes = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(from.size)));
                std::memcpy(target->masks[i].bytes, from.bytes, static_cast<size_t>(from.size));
            }
        }
        target->masksBuilt = source->masksBuilt;
    }
    Sprite_InitTexture(target);
    Sprite_BuildRuntimeEntries(target);
}

}  // namespace

// ---- Copies ------------------------------------------------------------------------------

int32_t Sprite_Duplicate(int32_t index) {
    if (!Sprite_Exists(index)) return -1;
    const CSprite* source = Sprite_Data(index);
    CBitmap32** frames = nullptr;
    if (source->kind == SPRITE_KIND_BITMAP && source->UsesGameDataEntries() && source->frameCount > 0) {
        frames = ReadFramesFromPages(source);
        if (frames == nullptr) return -1;
    }
    const int32_t copy = Sprite_AddEmpty();
    CSprite* target = Sprite_Data(copy);
    CopySprite(target, Sprite_Data(index));
    if (frames != nullptr) {
        // The copy's frames are its own from now on: textures and entries made from them.
        Sprite_FreeEntries(target);
        Sprite_FreeFrameBitmaps(target);
        target->frameBitmaps = frames;
        Sprite_InitTexture(target);
        Sprite_BuildRuntimeEntries(target);
    }
    return copy;
}

bool Sprite_Assign(int32_t index, int32_t source) {
    CSprite* target = Sprite_Data(index);
    const CSprite* from = Sprite_Data(source);
    if (target == nullptr || from == nullptr) return false;
    if (target != from) CopySprite(target, from);
    return true;
}

// ---- Frame pixels ------------------------------------------------------------------------

const CBitmap32* Sprite_FrameBitmap(const CSprite* sprite, int32_t frame) {
    if (sprite == nullptr || sprite->frameBitmaps == nullptr || frame < 0 || frame >= sprite->frameCount)
        return nullptr;
    return sprite->frameBitmaps[frame];
}

bool Sprite_HasFrameBitmaps(const CSprite* sprite) {
    if (sprite == nullptr) return false;
    if (sprite->frameCount <= 0) return true;
    if (sprite->frameBitmaps == nullptr) return false;
    for (int32_t i = 0; i < sprite->frameCount; ++i) {
        if (sprite->frameBitmaps[i] == nullptr) return false;
    }
    return true;
}

void Sprite_FreeFrameBitmaps(CSprite* sprite) {
    if (sprite == nullptr || sprite->frameBitmaps == nullptr) return;
    for (int32_t i = 0; i < sprite->frameCount; ++i) delete sprite->frameBitmaps[i];
    MEM_FREE(sprite->frameBitmaps);
    sprite->frameBitmaps = nullptr;
}

SpriteFramePixels::SpriteFramePixels(const CSprite* sprite) {
    if (sprite == nullptr || sprite->frameBitmaps == nullptr || sprite->frameCount <= 0) return;
    pixels_ =
        static_cast<const uint32_t**>(MEM_ALLOC_CLEAR(static_cast<size_t>(sprite->frameCount) * sizeof(uint32_t*)));
    for (int32_t i = 0; i < sprite->frameCount; ++i) {
        const CBitmap32* frame = sprite->frameBitmaps[i];
        // The mask builders read width x height pixels: a frame of another size reads as empty.
        if (frame != nullptr && frame->GetWidth() == sprite->width && frame->GetHeight() == sprite->height) {
            pixels_[i] = frame->GetPixels();
        }
    }
}

SpriteFramePixels::~SpriteFramePixels() { MEM_FREE(pixels_); }

TBitmap* Sprite_GetBitmap(const CSprite* sprite, int32_t frame) {
    if (sprite == nullptr || sprite->kind == SPRITE_KIND_VECTOR) return nullptr;
    const CBitmap32* bitmap = Sprite_FrameBitmap(sprite, frame);
    return bitmap != nullptr ? bitmap->ToTBitmap() : nullptr;
}

void Sprite_CreateFromScreen(CSprite* sprite, IBitmap* bitmap, bool precise, bool transparent, bool smooth,
                             bool preload, int32_t xOrigin, int32_t yOrigin, bool keepAlpha) {
    if (sprite == nullptr || bitmap == nullptr) return;
    CBitmap32* frame = FrameFromBitmap(bitmap, transparent, smooth, keepAlpha);
    if (frame == nullptr) return;
    CBitmap32** frames = AllocateFrames(1);
    frames[0] = frame;
    Sprite_TakeFrames(sprite, frames, 1, frame->GetWidth(), frame->GetHeight(), precise, transparent, smooth, preload,
                      xOrigin, yOrigin);
}

void Sprite_TakeFrames(CSprite* sprite, CBitmap32** frames, int32_t count, int32_t width, int32_t height, bool precise,
                       bool transparent, bool smooth, bool preload, int32_t xOrigin, int32_t yOrigin) {
    sprite->Clear();
    sprite->width = width;
    sprite->height = height;
    sprite->frameCount = count;
    sprite->frameBitmaps = frames;
    sprite->precise = precise;
    sprite->transparent = transparent;
    sprite->smooth = smooth;
    sprite->preload = preload;
    sprite->xOrigin = xOrigin;
    sprite->yOrigin = yOrigin;
    sprite->bboxMode = 0;
    Sprite_InitTexture(sprite);
    Sprite_BuildRuntimeEntries(sprite);
    Sprite_ComputeBoundingBox(sprite);
    const SpriteFramePixels pixels(sprite);
    sprite->CreateMasks(pixels.Get());
}

void Sprite_ComputeBoundingBox(CSprite* sprite) {
    sprite->ComputeBoundingRadius();
    if (sprite->bboxMode == 2) return;
    if (sprite->frameCount <= 0) {
        sprite->bboxLeft = sprite->bboxTop = sprite->bboxRight = sprite->bboxBottom = 0;
        return;
    }
    if (sprite->kind == SPRITE_KIND_VECTOR) {
        sprite->bboxLeft = sprite->bboxTop = 0;
        sprite->bboxRight = sprite->width - 1;
        sprite->bboxBottom = sprite->height - 1;
        return;
    }
    // Frames held only on the game data's pages have no pixels to measure: their box stays.
    if (sprite->kind != SPRITE_KIND_BITMAP || sprite->frameBitmaps == nullptr) return;
    sprite->bboxLeft = sprite->width - 1;
    sprite->bboxTop = sprite->height - 1;
    sprite->bboxRight = 0;
    sprite->bboxBottom = 0;
    for (int32_t i = 0; i < sprite->frameCount; ++i) {
        if (sprite->frameBitmaps[i] == nullptr) continue;
        const BitmapRect* bounds = sprite->frameBitmaps[i]->GetBounds();
        sprite->bboxLeft = std::min(sprite->bboxLeft, bounds->left);
        sprite->bboxTop = std::min(sprite->bboxTop, bounds->top);
        sprite->bboxRight = std::max(sprite->bboxRight, bounds->right);
        sprite->bboxBottom = std::max(sprite->bboxBottom, bounds->bottom);
        delete bounds;
    }
}

void Sprite_AddFromScreen(CSprite* sprite, IBitmap* bitmap, bool transparent, bool smooth, bool keepAlpha,
                          const char* builtin) {
    if (sprite == nullptr || bitmap == nullptr || !BothKeepPixels(sprite, sprite, builtin)) return;
    CBitmap32* frame = FrameFromBitmap(bitmap, transparent, smooth, keepAlpha);
    if (frame == nullptr) return;
    if (sprite->frameCount == 0) {
        sprite->width = frame->GetWidth();
        sprite->height = frame->GetHeight();
        sprite->bboxRight = sprite->width - 1;
        sprite->bboxBottom = sprite->height - 1;
        sprite->ComputeBoundingRadius();
    } else if (frame->GetWidth() != sprite->width || frame->GetHeight() != sprite->height) {
        frame->Resize(sprite->width, sprite->height);
    }
    const int32_t count = sprite->frameCount + 1;
    sprite->frameBitmaps =
        static_cast<CBitmap32**>(MEM_REALLOC(sprite->frameBitmaps, static_cast<size_t>(count) * sizeof(CBitmap32*)));
    sprite->frameBitmaps[count - 1] = frame;
    sprite->frameCount = count;
    Sprite_FramesChanged(sprite);
}

void Sprite_Merge(CSprite* sprite, const CSprite* other) {
    if (sprite == nullptr || other == nullptr) return;
    if (!BothKeepPixels(sprite, other, "sprite_merge")) return;
    const int32_t added = other->frameCount;
    if (added <= 0) return;
    const bool wasEmpty = sprite->frameCount == 0;
    const int32_t count = sprite->frameCount + added;
    sprite->frameBitmaps =
        static_cast<CBitmap32**>(MEM_REALLOC(sprite->frameBitmaps, static_cast<size_t>(count) * sizeof(CBitmap32*)));
    for (int32_t i = 0; i < added; ++i) {
        CBitmap32* frame = CBitmap32::CopyConstruct(*other->frameBitmaps[i]);
        if (!wasEmpty && (frame->GetWidth() != sprite->width || frame->GetHeight() != sprite->height)) {
            frame->Resize(sprite->width, sprite->height);
        }
        sprite->frameBitmaps[sprite->frameCount + i] = frame;
    }
    if (wasEmpty) {
        sprite->width = other->width;
        sprite->height = other->height;
    }
    sprite->frameCount = count;
    Sprite_FramesChanged(sprite);
}

void Sprite_SetAlphaFromSprite(CSprite* sprite, const CSprite* other) {
    if (sprite == nullptr || other == nullptr) return;
    if (!BothKeepPixels(sprite, other, "sprite_set_alpha_from_sprite")) return;
    if (other->frameCount <= 0) return;
    for (int32_t i = 0; i < sprite->frameCount; ++i) {
        sprite->frameBitmaps[i]->SetAlphaFromBitmap(other->frameBitmaps[i % other->frameCount]);
    }
    Sprite_FramesChanged(sprite);
}

int32_t Sprite_FrameTextureId(const CSprite* sprite, int32_t frame) {
    if (sprite == nullptr || sprite->kind == SPRITE_KIND_VECTOR || sprite->frameCount <= 0) return -1;
    const int32_t f = sprite->WrapFrame(frame);
    if (f < sprite->textureCount) return sprite->frameTextures[f];
    if (sprite->frameEntries == nullptr || sprite->frameEntries[f] == nullptr) return -1;
    TexturePageEntry entry;
    TexturePageEntry_Read(sprite->frameEntries[f], &entry);
    return entry.page;
}

// ---- Textures ------------------------------------------------------------------------------

void Sprite_FreeTextures(CSprite* sprite) {
    if (sprite == nullptr || sprite->frameTextures == nullptr) return;
    for (int32_t i = 0; i < sprite->textureCount; ++i) {
        if (sprite->frameTextures[i] >= 0) GR_Texture_Free(sprite->frameTextures[i]);
    }
    MEM_FREE(sprite->frameTextures);
    sprite->frameTextures = nullptr;
    sprite->textureCount = 0;
}

void Sprite_InitTexture(CSprite* sprite) {
    if (sprite == nullptr) return;
    Sprite_FreeTextures(sprite);
    if (sprite->UsesGameDataEntries() || sprite->frameBitmaps == nullptr || sprite->frameCount <= 0) return;
    sprite->frameTextures = static_cast<int32_t*>(MEM_ALLOC(static_cast<size_t>(sprite->frameCount) * sizeof(int32_t)));
    for (int32_t i = 0; i < sprite->frameCount; ++i) {
        const int32_t id = GR_Texture_CreateFromBitmap(sprite->frameBitmaps[i]);
        sprite->frameTextures[i] = id;
        if (id >= 0 && sprite->preload) GR_Texture_Preload(id);
    }
    sprite->textureCount = sprite->frameCount;
}

void Sprite_InitTextures() {
    for (int32_t i = 0; i < Sprite_Number(); ++i) {
        Sprite_InitTexture(Sprite_Data(i));
        Sprite_BuildRuntimeEntries(Sprite_Data(i));
    }
}

void Sprite_FreeEntries(CSprite* sprite) {
    if (sprite == nullptr) return;
    if (sprite->ownsEntries && sprite->frameEntries != nullptr) {
        for (int32_t i = 0; i < sprite->ownedEntryCount; ++i) MEM_FREE(const_cast<uint8_t*>(sprite->frameEntries[i]));
    }
    MEM_FREE(static_cast<void*>(sprite->frameEntries));
    sprite->frameEntries = nullptr;
    sprite->ownsEntries = false;
    sprite->ownedEntryCount = 0;
}

void Sprite_BuildRuntimeEntries(CSprite* sprite) {
    if (sprite == nullptr || sprite->UsesGameDataEntries()) return;
    Sprite_FreeEntries(sprite);
    if (sprite->frameBitmaps == nullptr || sprite->frameCount <= 0) return;
    const int32_t count = sprite->frameCount;
    sprite->frameEntries =
        static_cast<const uint8_t**>(MEM_ALLOC_CLEAR(static_cast<size_t>(count) * sizeof(const uint8_t*)));
    for (int32_t i = 0; i < count; ++i) {
        const CBitmap32* bitmap = sprite->frameBitmaps[i];
        const int32_t texture = i < sprite->textureCount ? sprite->frameTextures[i] : -1;
        // Texture sides never pass 8192, so the sizes fit the record's 16-bit fields.
        const auto w = static_cast<uint16_t>(bitmap != nullptr ? std::clamp(bitmap->GetWidth(), 0, 32767) : 0);
        const auto h = static_cast<uint16_t>(bitmap != nullptr ? std::clamp(bitmap->GetHeight(), 0, 32767) : 0);
        const uint16_t fields[11] = {
            0, 0, w, h, 0, 0, w, h, w, h, static_cast<uint16_t>(std::clamp(texture, -1, 32767))};
        auto* record = static_cast<uint8_t*>(MEM_ALLOC(kTexturePageEntrySize));
        for (int k = 0; k < 11; ++k) {
            record[2 * k] = static_cast<uint8_t>(fields[k] & 0xFF);
            record[2 * k + 1] = static_cast<uint8_t>(fields[k] >> 8);
        }
        sprite->frameEntries[i] = record;
    }
    sprite->ownsEntries = true;
    sprite->ownedEntryCount = count;
}

SpriteRect CSprite::GetFrameBounds(int32_t frame) const {
    SpriteRect r;
    if (frame < 0 || frame >= frameCount) return r;
    if (kind == SPRITE_KIND_VECTOR) return Sprite_VectorFrameBounds(this, frame);
    if (kind != SPRITE_KIND_BITMAP) return r;
    if (frameEntries != nullptr && frameEntries[frame] != nullptr) {
        TexturePageEntry entry;
        TexturePageEntry_Read(frameEntries[frame], &entry);
        r.left = entry.xOffset;
        r.top = entry.yOffset;
        r.right = entry.xOffset + entry.sourceWidth;
        r.bottom = entry.yOffset + entry.sourceHeight;
        return r;
    }
    const CBitmap32* bitmap = Sprite_FrameBitmap(this, frame);
    if (bitmap == nullptr) return r;
    const BitmapRect* bounds = bitmap->GetBounds();
    r = SpriteRect{bounds->left, bounds->top, bounds->right, bounds->bottom};
    delete bounds;
    return r;
}

int64_t Sprite_GetTexture(const CSprite* sprite, int32_t frame) {
    if (sprite == nullptr || sprite->kind != SPRITE_KIND_BITMAP || sprite->frameCount <= 0) return -1;
    const int32_t f = sprite->WrapFrame(frame);
    if (f < sprite->textureCount) return sprite->frameTextures[f];
    if (sprite->frameEntries != nullptr && sprite->frameEntries[f] != nullptr) {
        return GR_Texture_EntryHandle(sprite->frameEntries[f]);
    }
    return -1;
}

void Sprite_FramesChanged(CSprite* sprite) {
    Sprite_InitTexture(sprite);
    Sprite_BuildRuntimeEntries(sprite);
    const SpriteFramePixels pixels(sprite);
    sprite->CreateMasks(pixels.Get());
}
