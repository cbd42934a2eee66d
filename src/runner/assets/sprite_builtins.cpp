// The sprite builtins.
#include <algorithm>

#include "core/format.h"
#include "core/registry/builtin_registry.h"
#include "draw/sprite/sprite.h"
#include "draw/sprite/sprite_assets.h"
#include "render/image/bitmap.h"
#include "render/image/png_write.h"
#include "render/texture/grab_bitmap.h"
#include "render/texture/surface.h"
#include "render/texture/texture_list.h"
#include "runner/assets/asset_support.h"
#include "runner/run_state.h"
#include "runner/world/instance/instance.h"
#include "runner/world/room/room.h"

using namespace asset_builtins;

namespace {

// False for vector and skeleton sprites alike, so the messages that say "vector" after this test
// also appear for skeleton sprites.
bool IsBitmapSprite(const CSprite* sprite) { return sprite->kind == SPRITE_KIND_BITMAP; }

// Every instance of the current room showing the sprite, active or deactivated,
// recomputes its bounding box before its next use.
void MarkInstances(int32_t sprite) {
    // Without a current room there are no instances to mark.
    if (RunVars.Room == nullptr) return;
    const auto mark = [sprite](CInstance* instance) {
        // The box is only flagged here and not recomputed, so changing a sprite several times in a
        // row costs no repeated box calculations.
        if (instance->spriteIndex == sprite) instance->bboxDirty = true;
        return true;
    };
    // Deactivated instances are walked too, since one that is activated later would otherwise come
    // back with a box made from the old sprite data.
    RunVars.Room->activeInstances.ForEach(mark);
    RunVars.Room->deactivatedInstances.ForEach(mark);
}

// ---- Getters (a missing sprite answers -1) ----

template <typename Get>
void Getter(ScriptValue& result, Args args, Get get) {
    // get runs only on a sprite that exists. Flags arrive from the lambdas as 1 or 0, so a script
    // can tell a false flag from a missing sprite, which answers -1.
    const CSprite* sprite = Sprite_Data(ZQGI32(args, 0));
    SetReal(result, sprite != nullptr ? static_cast<double>(get(*sprite)) : -1.0);
}

ASSET_BUILTIN(F_SpriteName) { SetText(result, Sprite_GetName(ZQGI32(args, 0))); }
ASSET_BUILTIN(F_SpriteExists) { SetBool(result, Sprite_Exists(ZQGI32(args, 0))); }
ASSET_BUILTIN(F_SpriteGetNumber) {
    Getter(result, args, [](const CSprite& s) { return s.frameCount; });
}
ASSET_BUILTIN(F_SpriteGetWidth) {
    Getter(result, args, [](const CSprite& s) { return s.width; });
}
ASSET_BUILTIN(F_SpriteGetHeight) {
    Getter(result, args, [](const CSprite& s) { return s.height; });
}
ASSET_BUILTIN(F_SpriteGetTransparent) {
    Getter(result, args, [](const CSprite& s) { return s.transparent ? 1 : 0; });
}
ASSET_BUILTIN(F_SpriteGetSmooth) {
    Getter(result, args, [](const CSprite& s) { return s.smooth ? 1 : 0; });
}
ASSET_BUILTIN(F_SpriteGetPreload) {
    Getter(result, args, [](const CSprite& s) { return s.preload ? 1 : 0; });
}
ASSET_BUILTIN(F_SpriteGetXOffset) {
    Getter(result, args, [](const CSprite& s) { return s.xOrigin; });
}
ASSET_BUILTIN(F_SpriteGetYOffset) {
    Getter(result, args, [](const CSprite& s) { return s.yOrigin; });
}
ASSET_BUILTIN(F_SpriteGetBboxMode) {
    Getter(result, args, [](const CSprite& s) { return s.bboxMode; });
}
ASSET_BUILTIN(F_SpriteGetBboxLeft) {
    Getter(result, args, [](const CSprite& s) { return s.bboxLeft; });
}
ASSET_BUILTIN(F_SpriteGetBboxRight) {
    Getter(result, args, [](const CSprite& s) { return s.bboxRight; });
}
ASSET_BUILTIN(F_SpriteGetBboxTop) {
    Getter(result, args, [](const CSprite& s) { return s.bboxTop; });
}
ASSET_BUILTIN(F_SpriteGetBboxBottom) {
    Getter(result, args, [](const CSprite& s) { return s.bboxBottom; });
}
ASSET_BUILTIN(F_SpriteGetPrecise) {
    Getter(result, args, [](const CSprite& s) { return s.precise ? 1 : 0; });
}

// The cache sizes and the texture-page entry query answer 0 and do nothing.
ASSET_BUILTIN(F_AnswerZero) { SetReal(result, 0.0); }

// ---- Collision masks, origin and box ----

ASSET_BUILTIN(F_SpriteCollisionMask) {
    // Builds new collision masks from the sprite's frames. A missing sprite is passed over
    // silently, a sprite that is not a bitmap is reported, and result is written in neither case.
    CSprite* sprite = Sprite_Data(ZQGI32(args, 0));
    if (sprite == nullptr) return;
    if (!IsBitmapSprite(sprite)) {
        Misuse("sprite_collision_mask: not supported for vector sprites");
        return;
    }
    const bool separate = ArgFlag(args, 1);
    const int32_t mode = ZQGI32(args, 2);
    const SpriteRect rect{ZQGI32(args, 3), ZQGI32(args, 4), ZQGI32(args, 5), ZQGI32(args, 6)};
    const int32_t kind = ZQGI32(args, 7);
    // The cast wraps a negative tolerance to a very large one: -1 becomes 4294967295.
    const auto tolerance = static_cast<uint32_t>(ZQGI32(args, 8));
    // Set before the pixels are fetched and the masks are built, so both steps see a sprite that
    // is already precise.
    sprite->precise = true;
    // Kept in a named local so that the pixels live until CreateMask has returned.
    const SpriteFramePixels pixels(sprite);
    sprite->CreateMask(separate, mode, rect, kind, tolerance, pixels.Get());
}

// The bounding radius depends on the origin, so it is recomputed once both coordinates are stored.
// The instances are marked last, because their boxes have to be made from the new origin.
ASSET_BUILTIN(F_SpriteSetOffset) {
    const int32_t index = ZQGI32(args, 0);
    CSprite* sprite = Sprite_Data(index);
    if (sprite == nullptr) return;
    sprite->xOrigin = ZQGI32(args, 1);
    sprite->yOrigin = ZQGI32(args, 2);
    sprite->ComputeBoundingRadius();
    MarkInstances(index);
}

ASSET_BUILTIN(F_SpriteSetBboxMode) {
    const int32_t index = ZQGI32(args, 0);
    CSprite* sprite = Sprite_Data(index);
    if (sprite == nullptr) return;
    sprite->SetBboxMode(ZQGI32(args, 1));
    MarkInstances(index);
}

// The four numbers go to SetBbox in argument order. As in the other setters here that call
// MarkInstances, the index is kept beside the pointer because instances refer to their sprite by
// index.
ASSET_BUILTIN(F_SpriteSetBbox) {
    const int32_t index = ZQGI32(args, 0);
    CSprite* sprite = Sprite_Data(index);
    if (sprite == nullptr) return;
    sprite->SetBbox(ZQGI32(args, 1), ZQGI32(args, 2), ZQGI32(args, 3), ZQGI32(args, 4));
    MarkInstances(index);
}

ASSET_BUILTIN(F_SpriteSetPrecise) {
    const int32_t index = ZQGI32(args, 0);
    CSprite* sprite = Sprite_Data(index);
    if (sprite == nullptr) return;
    const bool precise = ArgFlag(args, 1);
    // Turning precision on needs masks. A bitmap sprite can have them made from its pixels, but
    // another kind must already have some, so with a maskCount of 0 it is refused and stays
    // unchanged. Turning precision off is accepted for each kind.
    if (precise && !IsBitmapSprite(sprite) && sprite->maskCount == 0) {
        Misuse("sprite_set_precise: can't set precise collision on vector sprite with no collision masks generated");
        return;
    }
    // As in sprite_collision_mask, the local keeps the pixels alive for the whole of the
    // SetPrecise call.
    const SpriteFramePixels pixels(sprite);
    sprite->SetPrecise(precise, pixels.Get());
    MarkInstances(index);
}

// A missing sprite on either side ends the call silently. The sprite to change is tested before
// the source, so two unsuitable sprites give one message, about the first.
ASSET_BUILTIN(F_SpriteSetAlphaFromSprite) {
    CSprite* sprite = Sprite_Data(ZQGI32(args, 0));
    const CSprite* source = Sprite_Data(ZQGI32(args, 1));
    if (sprite == nullptr || source == nullptr) return;
    if (!IsBitmapSprite(sprite)) {
        Misuse("sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to change is a vector sprite");
        return;
    }
    if (!IsBitmapSprite(source)) {
        Misuse(
            "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive transparency from is "
            "a vector sprite");
        return;
    }
    Sprite_SetAlphaFromSprite(sprite, source);
}

// ---- Adding and replacing ----

ASSET_BUILTIN(F_SpriteAdd) {
    const char* name = ZQGS(args, 0);
    const int32_t frames = ZQGI32(args, 1);
    // The number of arguments picks the form. With eight, arguments 2 to 5 are the four flags and
    // 6 and 7 the last two numbers. With six, arguments 2 and 3 are the two middle flags, the
    // outer two are false, and the numbers are in 4 and 5.
    if (argc >= 8) {
        SetReal(result, Sprite_Add(name, frames, ArgFlag(args, 2), ArgFlag(args, 3), ArgFlag(args, 4), ArgFlag(args, 5),
                                   ZQGI32(args, 6), ZQGI32(args, 7)));
        return;
    }
    SetReal(result, Sprite_Add(name, frames, false, ArgFlag(args, 2), ArgFlag(args, 3), false, ZQGI32(args, 4),
                               ZQGI32(args, 5)));
}

ASSET_BUILTIN(F_SpriteReplace) {
    const int32_t index = ZQGI32(args, 0);
    // A missing sprite answers -1 without a message, which differs from the false that a failed
    // replacement answers.
    if (!Sprite_Exists(index)) {
        SetReal(result, -1.0);
        return;
    }
    const char* name = ZQGS(args, 1);
    const int32_t frames = ZQGI32(args, 2);
    bool done;
    // The same split as in sprite_add, moved up by one because argument 0 is the sprite. The
    // shorter form sets the two outer flags to true here, where sprite_add sets them to false.
    if (argc >= 9) {
        done = Sprite_Replace(index, name, frames, ArgFlag(args, 3), ArgFlag(args, 4), ArgFlag(args, 5),
                              ArgFlag(args, 6), ZQGI32(args, 7), ZQGI32(args, 8));
    } else {
        done = Sprite_Replace(index, name, frames, true, ArgFlag(args, 3), ArgFlag(args, 4), true, ZQGI32(args, 5),
                              ZQGI32(args, 6));
    }
    SetBool(result, done);
}

ASSET_BUILTIN(F_SpriteAddAlpha) {
    SetReal(result, Sprite_AddAlpha(ZQGS(args, 0), ZQGI32(args, 1), ArgFlag(args, 2), ZQGB(args, 3), ZQGI32(args, 4),
                                    ZQGI32(args, 5)));
}

ASSET_BUILTIN(F_SpriteReplaceAlpha) {
    const int32_t index = ZQGI32(args, 0);
    // Sprite_ReplaceAlpha is called only for a sprite that exists; the answer is -1 in either
    // case.
    if (Sprite_Exists(index)) {
        Sprite_ReplaceAlpha(index, ZQGS(args, 1), ZQGI32(args, 2), ArgFlag(args, 3), ArgFlag(args, 4), ZQGI32(args, 5),
                            ZQGI32(args, 6));
    }
    SetReal(result, -1.0);
}

// ---- From the screen and from surfaces ----

// The values a grab passes to the sprite, by form.
struct GrabSettings {
    // The callers fill this by position, so the order of the fields is part of the contract:
    // swapping two flags would still compile and would silently change their meaning. The same
    // holds for GrabRegion.
    bool precise, transparent, smooth, preload, keepAlpha;
    int32_t xOrigin, yOrigin;
};

// A region of the screen (surface -1 and fromSurface false) or of a surface.
struct GrabRegion {
    bool fromSurface;
    int32_t surface, x, y, w, h;
};

GrabRegion ReadRegion(Args args, bool fromSurface) {
    // A surface form has the surface in argument 0, which moves the rectangle up by one: arguments
    // 1 to 4 instead of 0 to 3. The flags that follow therefore start at argument 5 for a surface
    // and at 4 for the screen.
    const int32_t first = fromSurface ? 1 : 0;
    return {fromSurface,
            fromSurface ? ZQGI32(args, 0) : -1,
            ZQGI32(args, first),
            ZQGI32(args, first + 1),
            ZQGI32(args, first + 2),
            ZQGI32(args, first + 3)};
}

// The bitmap belongs to the caller, which must delete it. It may be null when nothing could be
// grabbed.
TBitmap* Grab(const GrabRegion& r) {
    return r.fromSurface ? Surface_CreateBitmap(r.surface, r.x, r.y, r.w, r.h)
                         : Graphics_GrabScreenBitmap(r.x, r.y, r.w, r.h);
}

// Appends an empty sprite (its index is the result), grabs and fills it.
void CreateFromGrab(ScriptValue& result, const GrabRegion& region, const GrabSettings& s) {
    // The sprite is added before the grab, so a grab that fails still answers the index of a new
    // sprite, which then stays empty.
    const int32_t index = Sprite_AddEmpty();
    SetReal(result, index);
    TBitmap* bitmap = Grab(region);
    if (bitmap == nullptr) return;
    Sprite_CreateFromScreen(Sprite_Data(index), bitmap, s.precise, s.transparent, s.smooth, s.preload, s.xOrigin,
                            s.yOrigin, s.keepAlpha);
    // The bitmap is deleted right after the sprite is filled, so the sprite must not go on using
    // it.
    delete bitmap;
}

ASSET_BUILTIN(F_SpriteCreateFromScreen) {
    const GrabRegion region = ReadRegion(args, false);
    // The longer form gives four flags and does not keep the alpha. The shorter one gives two
    // flags and is always precise and preloaded.
    if (argc >= 10) {
        CreateFromGrab(result, region,
                       {ArgFlag(args, 4), ArgFlag(args, 5), ArgFlag(args, 6), ArgFlag(args, 7), false, ZQGI32(args, 8),
                        ZQGI32(args, 9)});
        return;
    }
    // In the shorter form one flag drives two settings: removing the background turns keepAlpha
    // off, and leaving the background turns it on.
    const bool removeBack = ArgFlag(args, 4);
    CreateFromGrab(result, region,
                   {true, removeBack, ArgFlag(args, 5), true, !removeBack, ZQGI32(args, 6), ZQGI32(args, 7)});
}

// Whether a surface region holds pixels: the region cut to the surface, when the
// surface exists, must keep a width and a height. An empty, negative or wholly
// outside region is refused (-1 and a runtime error the game may ignore) before a
// sprite is made; a missing surface is left to the grab.
bool SurfaceRegionHoldsPixels(const GrabRegion& r) {
    // The sizes are fetched before the existence test because the message below needs them too.
    const int32_t width = Surface_GetWidth(r.surface);
    const int32_t height = Surface_GetHeight(r.surface);
    if (!Surface_Exists(r.surface) || width < 0 || height < 0) return true;
    // Cuts the region to the surface. On a surface 100 wide, x -10 with w 30 gives left 0 and
    // right 20, so pixels remain; x 100 with w 10 gives left 100 and right 100, so none do. The
    // sums are made in 64 bits because x + w could pass the range of int32_t.
    const int64_t left = std::max<int64_t>(r.x, 0);
    const int64_t top = std::max<int64_t>(r.y, 0);
    const int64_t right = std::min<int64_t>(int64_t{r.x} + r.w, width);
    const int64_t bottom = std::min<int64_t>(int64_t{r.y} + r.h, height);
    if (r.w > 0 && r.h > 0 && right > left && bottom > top) return true;
    char message[200];
    Format_Bounded(message, sizeof message,
                   "sprite_create_from_surface: the region %d, %d of %d x %d holds no pixel of surface %d (%d x %d)",
                   r.x, r.y, r.w, r.h, r.surface, width, height);
    Misuse(message);
    return false;
}

ASSET_BUILTIN(F_SpriteCreateFromSurface) {
    const GrabRegion region = ReadRegion(args, true);
    // Tested before CreateFromGrab, which adds its sprite first: a refused region would otherwise
    // leave an empty sprite behind.
    if (!SurfaceRegionHoldsPixels(region)) {
        SetReal(result, -1.0);
        return;
    }
    // Unlike the screen's longer form, this one keeps the alpha.
    if (argc >= 11) {
        CreateFromGrab(result, region,
                       {ArgFlag(args, 5), ArgFlag(args, 6), ArgFlag(args, 7), ArgFlag(args, 8), true, ZQGI32(args, 9),
                        ZQGI32(args, 10)});
        return;
    }
    // Works as in the screen's shorter form, with the arguments one place further on and with
    // preload off instead of on.
    const bool removeBack = ArgFlag(args, 5);
    CreateFromGrab(result, region,
                   {true, removeBack, ArgFlag(args, 6), false, !removeBack, ZQGI32(args, 7), ZQGI32(args, 8)});
}

// Appends a grabbed frame. The older forms have no removeback and smooth
// arguments: they keep the background and do not smooth (the pixels as grabbed).
void AddFromGrab(Args args, int32_t argc, const GrabRegion& region, const char* vectorMessage) {
    // Argument 0 is the sprite to extend, so the callers read the region themselves, starting at
    // argument 1, rather than through ReadRegion.
    CSprite* sprite = Sprite_Data(ZQGI32(args, 0));
    if (sprite == nullptr) return;
    if (!IsBitmapSprite(sprite)) {
        Misuse(vectorMessage);
        return;
    }
    // The flags come after the region. A surface call has the sprite, the surface and four numbers
    // in arguments 0 to 5, so its flags are 6 and 7 and need an argc of 8; a screen call has them
    // at 5 and 6 and needs 7. Testing newer first keeps ArgFlag from reading arguments that were
    // not given.
    const int32_t flagsAt = region.fromSurface ? 6 : 5;
    const bool newer = argc >= flagsAt + 2;
    const bool removeBack = newer && ArgFlag(args, flagsAt);
    const bool smooth = newer && ArgFlag(args, flagsAt + 1);
    TBitmap* bitmap = Grab(region);
    // A failed grab leaves the sprite with the frames it had.
    if (bitmap == nullptr) return;
    Sprite_AddFromScreen(sprite, bitmap, removeBack, smooth, !removeBack,
                         region.fromSurface ? "sprite_add_from_surface" : "sprite_add_from_screen");
    delete bitmap;
}

ASSET_BUILTIN(F_SpriteAddFromScreen) {
    // The surface is -1 because a screen grab does not use it.
    const GrabRegion region{false, -1, ZQGI32(args, 1), ZQGI32(args, 2), ZQGI32(args, 3), ZQGI32(args, 4)};
    AddFromGrab(args, argc, region, "sprite_add_from_screen: not supported with vector sprites");
}

ASSET_BUILTIN(F_SpriteAddFromSurface) {
    const GrabRegion region{true, ZQGI32(args, 1), ZQGI32(args, 2), ZQGI32(args, 3), ZQGI32(args, 4), ZQGI32(args, 5)};
    AddFromGrab(args, argc, region, "sprite_add_from_surface: not supported with vector sprites");
}

// ---- Saving ----

// Writes the bitmap as a PNG of w x h (the bitmap is deleted).
void WriteBitmap(TBitmap* bitmap, const char* fileName, int32_t w, int32_t h) {
    // The rows belong to the locked bitmap, so they are written before Unlock and the delete. No
    // stride is passed to the writer, so w and h must be the bitmap's own size. With no rows or no
    // file name nothing is written, but the bitmap is still released.
    uint8_t* rows = bitmap->Lock(0, nullptr, nullptr);
    if (rows != nullptr && fileName != nullptr) write_png_file(fileName, rows, w, h);
    bitmap->Unlock(rows);
    delete bitmap;
}

ASSET_BUILTIN(F_SpriteSave) {
    const CSprite* sprite = Sprite_Data(ZQGI32(args, 0));
    const int32_t frame = ZQGI32(args, 1);
    const char* fileName = ZQGS(args, 2);
    if (sprite == nullptr) return;
    if (!IsBitmapSprite(sprite)) {
        Misuse("sprite_save: not supported for vector sprites");
        return;
    }
    TBitmap* bitmap = Sprite_GetBitmap(sprite, frame);
    // WriteBitmap writes with the sprite's width and height, so a bitmap of another size would be
    // read with the wrong row length or past its end. The delete also covers the null case, where
    // it does nothing.
    if (bitmap == nullptr || bitmap->GetWidth() != sprite->width || bitmap->GetHeight() != sprite->height) {
        delete bitmap;
        LogConsole->Output("sprite_save() failed - no bitmap data available\n");
        return;
    }
    WriteBitmap(bitmap, fileName, sprite->width, sprite->height);
}

// Saves the frames side by side in one image: a strip as wide as the frames together is allocated,
// each frame is copied in row by row, and the strip is converted and written.
ASSET_BUILTIN(F_SpriteSaveStrip) {
    const CSprite* sprite = Sprite_Data(ZQGI32(args, 0));
    const char* fileName = ZQGS(args, 1);
    if (sprite == nullptr || fileName == nullptr) return;
    if (!IsBitmapSprite(sprite)) {
        Misuse("sprite_save_strip: not supported for vector sprites");
        return;
    }
    if (sprite->frameCount <= 0) return;
    // Multiplied in 64 bits, since width times frame count can pass the range of int32_t: 70000
    // times 40000 is 2800000000, above the limit of 2147483647, and the call ends there.
    const int64_t stripWidth = int64_t{sprite->width} * sprite->frameCount;
    if (stripWidth > INT32_MAX) return;
    CBitmap32* strip = CBitmap32::Create(static_cast<int32_t>(stripWidth), sprite->height, 0);
    if (strip == nullptr || !strip->IsValid()) {
        delete strip;
        return;
    }
    // Each frame is checked just before it is copied. One bad frame discards the whole strip, so
    // no partial file is written.
    for (int32_t i = 0; i < sprite->frameCount; ++i) {
        const CBitmap32* frame = Sprite_FrameBitmap(sprite, i);
        if (frame == nullptr || frame->GetPixels() == nullptr || frame->GetWidth() != sprite->width ||
            frame->GetHeight() != sprite->height) {
            LogConsole->Output("sprite_save_strip() failed - Missing bitmap data\n");
            delete strip;
            return;
        }
        for (int32_t y = 0; y < sprite->height; ++y) {
            // With frames 16 wide and 4 of them, the strip is 64 wide. Row 3 of frame 2 is read
            // from pixel 3 * 16 = 48 of the frame and written to pixel 3 * 64 + 2 * 16 = 224 of
            // the strip.
            const uint32_t* from = frame->GetPixels() + static_cast<size_t>(y) * static_cast<size_t>(sprite->width);
            uint32_t* to = strip->GetPixels() + static_cast<size_t>(y) * static_cast<size_t>(stripWidth) +
                           static_cast<size_t>(i) * static_cast<size_t>(sprite->width);
            std::copy(from, from + sprite->width, to);
        }
    }
    // The strip is deleted before the write, so the converted bitmap must hold its own pixels.
    // WriteBitmap then deletes that bitmap.
    TBitmap* bitmap = strip->ToTBitmap();
    delete strip;
    if (bitmap != nullptr) WriteBitmap(bitmap, fileName, static_cast<int32_t>(stripWidth), sprite->height);
}

// ---- Deleting, copying, merging ----

ASSET_BUILTIN(F_SpriteDelete) {
    const int32_t index = ZQGI32(args, 0);
    // Three answers without a message: 1 for a deleted sprite, 0 when Sprite_Delete returns false
    // and -1 for a sprite that does not exist.
    SetReal(result, Sprite_Exists(index) ? (Sprite_Delete(index) ? 1.0 : 0.0) : -1.0);
}

ASSET_BUILTIN(F_SpriteDuplicate) {
    const int32_t index = ZQGI32(args, 0);
    const CSprite* sprite = Sprite_Data(index);
    if (sprite == nullptr) {
        SetReal(result, -1.0);
        return;
    }
    // The two refused kinds are reported and leave result unwritten, whereas a missing sprite
    // answers -1 with no message.
    if (sprite->kind == SPRITE_KIND_VECTOR) {
        Misuse("sprite_duplicate: not supported for vector sprites");
        return;
    }
    if (sprite->kind == SPRITE_KIND_SKELETON) {
        Misuse("sprite_duplicate: not supported for skeleton based sprites");
        return;
    }
    SetReal(result, Sprite_Duplicate(index));
}

// The checks sprite_assign and sprite_merge share; false after reporting one.
bool CheckPair(const char* verb, const CSprite* target, const CSprite* source) {
    // Both pointers must be non-null, which the callers test first. Vector sprites are looked for
    // on both sides before skeletons, so a skeleton target with a vector source is reported as a
    // vector source. With the verb "assign" the text begins "sprite_assign: not supported for
    // vector sprites - source sprite".
    char message[160];
    const auto refuse = [&](const char* what, const char* which, const char* kind) {
        Format_Bounded(message, sizeof message, "sprite_%s: not supported for %s - %s sprite is a %s sprite", verb,
                       what, which, kind);
        Misuse(message);
        return false;
    };
    if (target->kind == SPRITE_KIND_VECTOR) return refuse("vector sprites", "destination", "vector");
    if (source->kind == SPRITE_KIND_VECTOR) return refuse("vector sprites", "source", "vector");
    if (target->kind == SPRITE_KIND_SKELETON) return refuse("skeleton based sprites", "destination", "skeleton");
    if (source->kind == SPRITE_KIND_SKELETON) return refuse("skeleton based sprites", "source", "skeleton");
    return true;
}

ASSET_BUILTIN(F_SpriteAssign) {
    const int32_t index = ZQGI32(args, 0);
    const int32_t source = ZQGI32(args, 1);
    const CSprite* target = Sprite_Data(index);
    const CSprite* from = Sprite_Data(source);
    if (target == nullptr || from == nullptr) {
        Misuse("Cannot assign to or from non-existing sprite");
        return;
    }
    // The pointers serve for the checks; the assignment itself works on the two indices.
    if (!CheckPair("assign", target, from)) return;
    if (!Sprite_Assign(index, source)) Misuse("Error assigning a sprite.");
}

ASSET_BUILTIN(F_SpriteMerge) {
    CSprite* target = Sprite_Data(ZQGI32(args, 0));
    const CSprite* from = Sprite_Data(ZQGI32(args, 1));
    if (target == nullptr || from == nullptr) {
        Misuse("Cannot merge to or from non-existing sprite");
        return;
    }
    // Sprite_Merge changes target in place, which is why it is looked up as non-const here, unlike
    // in sprite_assign.
    if (!CheckPair("merge", target, from)) return;
    Sprite_Merge(target, from);
}

// ---- Prefetching ----

void PrefetchFrames(const CSprite* sprite) {
    for (int32_t i = 0; i < sprite->frameCount; ++i) {
        const int32_t id = Sprite_FrameTextureId(sprite, i);
        // A frame with a negative texture id or without an existing texture is skipped, and the
        // frames after it are still preloaded.
        if (id >= 0 && GR_Texture_Exists(id)) GR_Texture_Preload(id);
    }
}

ASSET_BUILTIN(F_SpritePrefetch) {
    // Set first so that the refusal of a sprite that is not a bitmap can simply return with -1. A
    // missing sprite answers 0, the same as success, and shows only in the log.
    SetReal(result, -1.0);
    const int32_t index = ZQGI32(args, 0);
    const CSprite* sprite = Sprite_Data(index);
    if (sprite == nullptr) {
        LogConsole->Output("sprite_prefetch: Sprite id %d not found\n", index);
        SetReal(result, 0.0);
        return;
    }
    if (!IsBitmapSprite(sprite)) {
        LogConsole->Output("sprite_prefetch: not supported for vector sprites (sprite id %d)\n", index);
        return;
    }
    PrefetchFrames(sprite);
    SetReal(result, 0.0);
}

}  // namespace

// Gives the single row of an array argument, or null after logging why, with the builtin's name at
// the front of the message. The row still belongs to the array: the caller must not free it or use
// it after the array is gone.
const SharedArrayRow* Asset_PrefetchRow(const ScriptValue* array, const char* builtin) {
    // The mask leaves just the kind bits, so other bits set in kind do not spoil the comparison.
    if ((array->kind & KIND_MASK) != KIND_ARRAY) {
        LogConsole->Output("%s: parameter should be array of sprite indices\n", builtin);
        return nullptr;
    }
    const SharedArray* record = array->arr;
    // Exactly one row is accepted, so an array with a second row is refused outright and not read
    // in part.
    if (record == nullptr || record->rows == nullptr || record->rowCount != 1) {
        LogConsole->Output("%s: array parameter invalid\n", builtin);
        return nullptr;
    }
    return &record->rows[0];
}

namespace {

ASSET_BUILTIN(F_SpritePrefetchMulti) {
    SetReal(result, -1.0);
    const SharedArrayRow* row = Asset_PrefetchRow(&args[0], "sprite_prefetch_multi");
    if (row == nullptr) return;
    // An entry that is not a real or names no sprite is logged and skipped, so the sprites after
    // it are still prefetched and the answer is 0. An empty row also answers 0.
    for (int32_t i = 0; i < row->length; ++i) {
        const ScriptValue& element = row->items[i];
        if ((element.kind & KIND_MASK) != KIND_REAL) {
            LogConsole->Output("sprite_prefetch_multi: array entry %d has wrong type\n", i);
            continue;
        }
        // The cast drops the fraction, so an entry of 2.9 means sprite 2.
        const auto index = static_cast<int32_t>(element.real);
        const CSprite* sprite = Sprite_Data(index);
        if (sprite == nullptr) {
            LogConsole->Output("sprite_prefetch_multi: Sprite id %d not found\n", index);
            continue;
        }
        if (!IsBitmapSprite(sprite)) {
            LogConsole->Output("sprite_prefetch_multi: not supported for vector sprites (sprite id %d)\n", index);
            // Ends the whole call, unlike the skipped entries above: result stays -1, and the
            // sprites before this one have already been prefetched.
            return;
        }
        PrefetchFrames(sprite);
    }
    SetReal(result, 0.0);
}

// Short name for the table below; it stands in the column of a form that does not have the
// builtin.
constexpr int32_t NO = ASSET_FORM_ABSENT;

// Where the two counts differ, the function tells the forms apart by argc, so a count here and the
// test in the body must change together: sprite_add has 6 and 8, and F_SpriteAdd tests for at
// least 8. The larger count is not always in the second column, as sprite_add_from_screen shows
// with 7 and 5.
const AssetFunctionDef kSpriteFunctions[] = {
    {"sprite_name", F_SpriteName, 1, 1},
    {"sprite_exists", F_SpriteExists, 1, 1},
    {"sprite_get_name", F_SpriteName, 1, 1},
    {"sprite_get_number", F_SpriteGetNumber, 1, 1},
    {"sprite_get_width", F_SpriteGetWidth, 1, 1},
    {"sprite_get_height", F_SpriteGetHeight, 1, 1},
    {"sprite_get_transparent", F_SpriteGetTransparent, 1, 1},
    {"sprite_get_smooth", F_SpriteGetSmooth, 1, 1},
    {"sprite_get_preload", F_SpriteGetPreload, 1, 1},
    {"sprite_get_xoffset", F_SpriteGetXOffset, 1, 1},
    {"sprite_get_yoffset", F_SpriteGetYOffset, 1, 1},
    {"sprite_get_bbox_mode", F_SpriteGetBboxMode, 1, 1},
    {"sprite_get_bbox_left", F_SpriteGetBboxLeft, 1, 1},
    {"sprite_get_bbox_right", F_SpriteGetBboxRight, 1, 1},
    {"sprite_get_bbox_top", F_SpriteGetBboxTop, 1, 1},
    {"sprite_get_bbox_bottom", F_SpriteGetBboxBottom, 1, 1},
    {"sprite_get_precise", F_SpriteGetPrecise, 1, 1},
    {"sprite_collision_mask", F_SpriteCollisionMask, 9, 9},
    {"sprite_set_cache_size", F_AnswerZero, 2, 2},
    {"sprite_set_cache_size_ext", F_AnswerZero, 3, 3},
    {"font_set_cache_size", F_AnswerZero, 2, 2},
    {"sprite_get_tpe", F_AnswerZero, 2, 2},
    {"sprite_set_offset", F_SpriteSetOffset, 3, 3},
    {"sprite_set_bbox_mode", F_SpriteSetBboxMode, 2, 2},
    {"sprite_set_bbox", F_SpriteSetBbox, 5, 5},
    {"sprite_set_precise", F_SpriteSetPrecise, 2, 2},
    {"sprite_set_alpha_from_sprite", F_SpriteSetAlphaFromSprite, 2, 2},
    {"sprite_add", F_SpriteAdd, 6, 8},
    {"sprite_create_from_screen", F_SpriteCreateFromScreen, 8, 10},
    {"sprite_add_from_screen", F_SpriteAddFromScreen, 7, 5},
    {"sprite_create_from_surface", F_SpriteCreateFromSurface, 9, 11},
    {"sprite_add_from_surface", F_SpriteAddFromSurface, 8, 6},
    {"sprite_replace", F_SpriteReplace, 7, 9},
    {"sprite_add_alpha", F_SpriteAddAlpha, NO, 6},
    {"sprite_replace_alpha", F_SpriteReplaceAlpha, NO, 7},
    {"sprite_add_sprite", Asset_Unsupported, 1, NO},
    {"sprite_replace_sprite", Asset_Unsupported, 2, NO},
    {"sprite_save_strip", F_SpriteSaveStrip, 2, NO},
    {"sprite_delete", F_SpriteDelete, 1, 1},
    {"sprite_duplicate", F_SpriteDuplicate, 1, 1},
    {"sprite_assign", F_SpriteAssign, 2, 2},
    {"sprite_merge", F_SpriteMerge, 2, 2},
    {"sprite_save", F_SpriteSave, 3, 3},
    {"sprite_prefetch", F_SpritePrefetch, 1, 1},
    {"sprite_prefetch_multi", F_SpritePrefetchMulti, 1, 1},
};

}  // namespace

AssetFunctionList AssetFunctions_Sprites() { return AssetFunctions_List(kSpriteFunctions); }
