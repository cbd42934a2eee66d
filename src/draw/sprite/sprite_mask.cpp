// Building a sprite's collision masks: from run-time frames, on request with a
// shape and a tolerance, and from a vector sprite's run-length data. (Masks of
// game-data sprites are read with the record.)
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/memory_manager.h"
#include "draw/sprite/sprite.h"

namespace {

// The product is taken in 64 bits, so a frame too large for an int32_t count is noticed and
// treated as empty: 65536 x 65536 gives 0, as does a width or height of 0 or less.
int32_t PixelCount(const CSprite& sprite) {
    if (sprite.width <= 0 || sprite.height <= 0) return 0;
    const int64_t n = static_cast<int64_t>(sprite.width) * sprite.height;
    return n > INT32_MAX ? 0 : static_cast<int32_t>(n);
}

// Allocates `count` masks of the sprite's frame size, all empty.
void AllocateMasks(CSprite& sprite, int32_t count) {
    const int32_t pixels = PixelCount(sprite);
    sprite.masks = static_cast<SpriteMask*>(MEM_ALLOC_CLEAR(static_cast<size_t>(count) * sizeof(SpriteMask)));
    sprite.maskCount = count;
    for (int32_t i = 0; i < count; ++i) {
        sprite.masks[i].size = pixels;
        // A frame without pixels still gets a block of one byte, while its size stays 0, so the
        // loops that run up to size leave that byte alone.
        sprite.masks[i].bytes = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(static_cast<size_t>(pixels > 0 ? pixels : 1)));
    }
}

// A null table means no pixels are at hand for any frame; the callers then leave the mask clear or
// work from the shape alone.
const uint32_t* FramePixels(const uint32_t* const* framePixels, int32_t frame) {
    return framePixels != nullptr ? framePixels[frame] : nullptr;
}

int32_t Clamp(int32_t v, int32_t low, int32_t high) { return v < low ? low : (v > high ? high : v); }

// Pointer and count are reset together, so a second call finds nothing to free.
void FreeMaskArray(SpriteMask** array, int32_t* count) {
    if (*array != nullptr) {
        for (int32_t i = 0; i < *count; ++i) MEM_FREE((*array)[i].bytes);
        MEM_FREE(*array);
    }
    *array = nullptr;
    *count = 0;
}

}  // namespace

// The kept masks stay untouched here; SetPrecise relies on that when it sets masks aside and then
// calls this.
void CSprite::FreeMasks() {
    FreeMaskArray(&masks, &maskCount);
    masksBuilt = false;
}

void CSprite::FreeKeptMasks() { FreeMaskArray(&keptMasks, &keptMaskCount); }

// The old masks go before the conditions are tested, so a sprite that does not qualify ends with
// none and with masksBuilt false.
void CSprite::CreateMasks(const uint32_t* const* framePixels) {
    FreeMasks();
    if (!precise || !transparent || frameCount <= 0 || kind != SPRITE_KIND_BITMAP || UsesGameDataEntries()) return;
    AllocateMasks(*this, frameCount);
    for (int32_t i = 0; i < frameCount; ++i) {
        const uint32_t* pixels = FramePixels(framePixels, i);
        if (pixels == nullptr) continue;
        uint8_t* mask = masks[i].bytes;
        // 0x00FFFFFF is the largest word whose alpha byte is 0, so a pixel is solid from alpha 1
        // upwards, whatever its colour.
        for (int32_t p = 0; p < masks[i].size; ++p) mask[p] = pixels[p] > 0x00FFFFFFu ? 1 : 0;
    }
    masksBuilt = true;
}

void CSprite::SetPrecise(bool flag, const uint32_t* const* framePixels) {
    if (flag == precise) return;
    // The flag has to change before CreateMasks runs, because that method reads it to decide
    // whether to build anything.
    precise = flag;
    if (kind != SPRITE_KIND_BITMAP) return;
    if (!UsesGameDataEntries()) {
        CreateMasks(framePixels);
        return;
    }
    // Frames on the game data's pages: the record's masks are the only ones there are.
    if (!flag) {
        FreeKeptMasks();
        if (masksBuilt) {
            // Ownership moves to the kept array and masks is nulled, so the FreeMasks below has
            // nothing left to free and just clears masksBuilt.
            keptMasks = masks;
            keptMaskCount = maskCount;
            masks = nullptr;
            maskCount = 0;
        }
        FreeMasks();
    } else if (keptMasks != nullptr) {
        FreeMasks();
        // The kept masks move back the same way, and the kept pointer is nulled so that one array
        // does not have two owners.
        masks = keptMasks;
        maskCount = keptMaskCount;
        masksBuilt = true;
        keptMasks = nullptr;
        keptMaskCount = 0;
    }
}

void CSprite::CreateMask(bool separate, int32_t mode, SpriteRect rect, int32_t shape, uint32_t tolerance,
                         const uint32_t* const* framePixels) {
    if (kind == SPRITE_KIND_VECTOR || kind == SPRITE_KIND_SKELETON) return;
    FreeMasks();
    if (UsesGameDataEntries() || frameCount <= 0) return;
    AllocateMasks(*this, frameCount);
    // Edges are inclusive: a width of 32 gives a box from 0 to 31. A mode other than 0, 1 or 2
    // leaves the box as it was.
    if (mode == 0 || mode == 1) {
        bboxLeft = 0;
        bboxTop = 0;
        bboxRight = width - 1;
        bboxBottom = height - 1;
    } else if (mode == 2) {
        bboxLeft = Clamp(rect.left, 0, width - 1);
        bboxTop = Clamp(rect.top, 0, height - 1);
        bboxRight = Clamp(rect.right, 0, width - 1);
        bboxBottom = Clamp(rect.bottom, 0, height - 1);
    }
    for (int32_t i = 0; i < frameCount; ++i) {
        // Without separate masks, each frame after the first also takes in the solid pixels of
        // frame 0, whose mask is complete by then because the loop starts with it.
        const uint8_t* earlier = separate || i == 0 ? nullptr : masks[0].bytes;
        BuildMask(earlier, masks[i].bytes, FramePixels(framePixels, i), shape, tolerance);
    }
    masksBuilt = true;
}

void CSprite::BuildMask(const uint8_t* earlier, uint8_t* mask, const uint32_t* pixels, int32_t shape,
                        uint32_t tolerance) const {
    const int32_t count = PixelCount(*this);
    if (count == 0) return;
    std::memset(mask, 0, static_cast<size_t>(count));
    if (shape == SPRITE_MASK_PRECISE) {
        if (pixels != nullptr) {
            for (int32_t p = 0; p < count; ++p) {
                const uint32_t alpha = pixels[p] >> 24;
                // A tolerance up to 255 is compared with the alpha itself: at 128, alpha 128 is
                // clear and 129 is solid. A larger one is compared with the alpha still in its top
                // byte, so 0x80000000 splits at the same place.
                mask[p] = (tolerance <= 255 ? alpha > tolerance : (alpha << 24) > tolerance) ? 1 : 0;
            }
        }
    } else if (shape >= SPRITE_MASK_RECTANGLE && shape <= SPRITE_MASK_DIAMOND) {
        // Inside the bounding box only, and never outside the frame.
        const int32_t l = bboxLeft, t = bboxTop, r = bboxRight, b = bboxBottom;
        const int32_t cx = static_cast<int32_t>((static_cast<int64_t>(l) + r) / 2);
        const int32_t cy = static_cast<int32_t>((static_cast<int64_t>(t) + b) / 2);
        // The extra half pixel keeps the edge pixels inside the curve. A box from 0 to 30 has its
        // centre at 15 and hx 15.5, so on the middle row column 0 gives u = -0.97, which still
        // passes the test for less than 1.
        const float hx = static_cast<float>(static_cast<int64_t>(cx) - l) + 0.5f;
        const float hy = static_cast<float>(static_cast<int64_t>(cy) - t) + 0.5f;
        const int32_t x0 = std::max(l, 0), x1 = std::min(r, width - 1);
        const int32_t y0 = std::max(t, 0), y1 = std::min(b, height - 1);
        for (int32_t y = y0; y <= y1; ++y) {
            for (int32_t x = x0; x <= x1; ++x) {
                bool solid = true;
                if (shape != SPRITE_MASK_RECTANGLE) {
                    if (!(hx > 0.0f && hy > 0.0f)) {
                        solid = false;
                    } else {
                        const float u = static_cast<float>(x - cx) / hx;
                        const float v = static_cast<float>(y - cy) / hy;
                        solid =
                            shape == SPRITE_MASK_ELLIPSE ? u * u + v * v < 1.0f : std::fabs(u) + std::fabs(v) < 1.0f;
                    }
                }
                if (solid) mask[static_cast<int64_t>(y) * width + x] = 1;
            }
        }
    }
    // This runs for any shape value, so a mask whose shape matched nothing above becomes a plain
    // copy of the earlier one.
    if (earlier != nullptr) {
        for (int32_t p = 0; p < count; ++p) mask[p] |= earlier[p];
    }
}

// The masks take their size from the sprite's current width and height, and precise decides
// whether they are made, so the caller sets these three first.
void CSprite::SetVectorMasks(const uint8_t* const* blocks, const int32_t* lengths, int32_t count) {
    FreeMasks();
    if (blocks == nullptr || lengths == nullptr) return;
    if (!precise || count <= 0) return;
    AllocateMasks(*this, count);
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* mask = masks[i].bytes;
        const int32_t size = masks[i].size;
        int32_t at = 0;
        const uint8_t* block = blocks[i];
        for (int32_t k = 0; block != nullptr && k < lengths[i] && at < size; ++k) {
            const uint8_t b = block[k];
            // The top bit is the value and the low seven bits are the run length less one: 0x83
            // sets 4 pixels and 0x05 leaves 6 clear. The run is cut at the end of the mask, so a
            // long last run cannot write past it.
            const int32_t run = std::min((b & 0x7F) + 1, size - at);
            std::memset(mask + at, b >> 7, static_cast<size_t>(run));
            at += run;
        }
    }
    masksBuilt = true;
}
