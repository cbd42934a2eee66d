/*
 * Unpacks script arguments into calls on CSprite and CBackground, and publishes those wrappers as
 * a name table with argument counts. A sprite call looks up its sprite, settles the frame, refuses
 * unsupported kinds where needed and then draws; a background call has no frame and goes straight
 * from lookup to drawing. Instance state is reached only through one installed reader callback, so
 * the instance type stays opaque here. Until that reader is installed, a negative subimage
 * resolves to image index 0 wherever it is replaced. Direct_DrawSelf and Direct_DrawSpriteExt
 * share the same lookup and reader but take typed parameters.
 */
#include "draw/sprite/sprite_draw_builtins.h"

#include "core/code/runtime_error.h"
#include "core/value/builtin_args.h"
#include "draw/draw_screen.h"
#include "draw/layers/background.h"
#include "draw/sprite/sprite.h"
#include "render/pipeline/primitives.h"

namespace {

using Args = ScriptValue*;

// Stands in as the blend for forms that have no colour argument; most of those pair it with the
// current global alpha.
constexpr uint32_t kWhite = 0xFFFFFFu;

SpriteDrawInstanceReader g_reader = nullptr;

// With no reader or a null instance the callback is not run and `out` keeps its defaults, so
// callers can pass a fresh SpriteDrawInstance and go on.
bool ReadInstance(const CInstance* instance, SpriteDrawInstance* out) {
    return g_reader != nullptr && instance != nullptr && g_reader(instance, out);
}

// The sprite of the index, or null after reporting that it does not exist.
const CSprite* SpriteOrReport(int32_t index) {
    const CSprite* sprite = Sprite_Data(index);
    // The false flag makes the error non-fatal: control returns here, so callers must still test
    // for null.
    if (sprite == nullptr) ReportRuntimeError("Trying to draw non-existing sprite.", false);
    return sprite;
}

const CBackground* BackgroundOrReport(int32_t index) {
    const CBackground* background = Background_Data(index);
    if (background == nullptr) ReportRuntimeError("Trying to draw non-existing background.", false);
    return background;
}

// The frame of a subimage argument: a negative one is the floor of the calling
// instance's image index (reduced in double precision, so any real gives a frame).
int32_t FrameOf(const CSprite& sprite, int32_t subimage, const CInstance* self) {
    // Passed on without a range check, since the CSprite draw methods wrap it themselves: subimage
    // 9 of a 4-frame sprite leaves here as 9.
    if (subimage >= 0) return subimage;
    SpriteDrawInstance state;
    // An image index of 2.7 gives frame 2. If the instance can't be read, 0.0 is used instead.
    return sprite.FrameOfIndex(ReadInstance(self, &state) ? state.imageIndex : 0.0, true);
}

// A sprite argument and its frame; null when the sprite does not exist.
const CSprite* SpriteArgs(CInstance* self, Args args, int32_t* frame) {
    // Relies on the layout these sprite builtins share: argument 0 is the sprite, 1 the subimage,
    // and the form's own values start at 2. On null, *frame is left untouched.
    const CSprite* sprite = SpriteOrReport(ZQGI32(args, 0));
    if (sprite != nullptr) *frame = FrameOf(*sprite, ZQGI32(args, 1), self);
    return sprite;
}

// The refusal of the part, general and corner forms for vector and skeleton sprites.
bool RefusedKind(const CSprite& sprite, const char* vectorText, const char* skeletonText) {
    if (sprite.kind == SPRITE_KIND_VECTOR) {
        // CSprite::DrawPart, DrawGeneral and DrawPos would drop these kinds silently, so the
        // message has to be raised here, before the call.
        ReportRuntimeError(vectorText, false);
        return true;
    }
    if (sprite.kind == SPRITE_KIND_SKELETON) {
        ReportRuntimeError(skeletonText, false);
        return true;
    }
    return false;
}

// Colours arrive as signed integers; the cast keeps the bit pattern, so -1 becomes 0xFFFFFFFF.
uint32_t Colour(Args args, int32_t index) { return static_cast<uint32_t>(ZQGI32(args, index)); }

// ---- Sprites ----

void F_DrawSprite(ScriptValue&, CInstance* self, CInstance*, int32_t, Args args) {
    int32_t frame = 0;
    // DrawSimple has no colour or alpha parameters, so unlike the part and stretched forms this
    // one does not pass the global alpha along.
    if (const CSprite* sprite = SpriteArgs(self, args, &frame)) sprite->DrawSimple(frame, ZQGF(args, 2), ZQGF(args, 3));
}

void F_DrawSpriteExt(ScriptValue&, CInstance* self, CInstance*, int32_t, Args args) {
    int32_t frame = 0;
    if (const CSprite* sprite = SpriteArgs(self, args, &frame))
        sprite->Draw(frame, ZQGF(args, 2), ZQGF(args, 3), ZQGF(args, 4), ZQGF(args, 5), ZQGF(args, 6), Colour(args, 7),
                     ZQGF(args, 8));
}

void F_DrawSpritePart(ScriptValue&, CInstance* self, CInstance*, int32_t, Args args) {
    int32_t frame = 0;
    const CSprite* sprite = SpriteArgs(self, args, &frame);
    // The null test must stay first, because RefusedKind takes a reference to the sprite.
    if (sprite == nullptr || RefusedKind(*sprite, "draw_sprite_part: not supported for vector sprites",
                                         "draw_sprite_part: not supported for skeleton based sprites"))
        return;
    // Arguments 2 to 5 are the source left, top, width and height; 6 and 7 are the destination.
    sprite->DrawPart(frame, ZQGF(args, 2), ZQGF(args, 3), ZQGF(args, 4), ZQGF(args, 5), ZQGF(args, 6), ZQGF(args, 7),
                     1.0f, 1.0f, kWhite, Graphics_GetAlpha());
}

void F_DrawSpritePartExt(ScriptValue&, CInstance* self, CInstance*, int32_t, Args args) {
    int32_t frame = 0;
    const CSprite* sprite = SpriteArgs(self, args, &frame);
    if (sprite == nullptr || RefusedKind(*sprite, "draw_sprite_part_ext: not supported for vector sprites",
                                         "draw_sprite_part_ext: not supported for skeleton based sprites"))
        return;
    sprite->DrawPart(frame, ZQGF(args, 2), ZQGF(args, 3), ZQGF(args, 4), ZQGF(args, 5), ZQGF(args, 6), ZQGF(args, 7),
                     ZQGF(args, 8), ZQGF(args, 9), Colour(args, 10), ZQGF(args, 11));
}

void F_DrawSpriteGeneral(ScriptValue&, CInstance* self, CInstance*, int32_t, Args args) {
    int32_t frame = 0;
    const CSprite* sprite = SpriteArgs(self, args, &frame);
    if (sprite == nullptr || RefusedKind(*sprite, "draw_sprite_general: not supported for vector sprites",
                                         "draw_sprite_general: not supported for skeleton based sprites"))
        return;
    // Argument 10 is the angle in degrees, which DrawGeneral converts. The four colours follow in
    // 11 to 14 and alpha comes last in 15.
    sprite->DrawGeneral(frame, ZQGF(args, 2), ZQGF(args, 3), ZQGF(args, 4), ZQGF(args, 5), ZQGF(args, 6), ZQGF(args, 7),
                        ZQGF(args, 8), ZQGF(args, 9), ZQGF(args, 10), Colour(args, 11), Colour(args, 12),
                        Colour(args, 13), Colour(args, 14), ZQGF(args, 15));
}

void F_DrawSpriteStretched(ScriptValue&, CInstance* self, CInstance*, int32_t, Args args) {
    int32_t frame = 0;
    // Vector sprites are accepted here, so there is no RefusedKind call; for a skeleton
    // DrawStretched returns without drawing or reporting.
    if (const CSprite* sprite = SpriteArgs(self, args, &frame))
        sprite->DrawStretched(frame, ZQGF(args, 2), ZQGF(args, 3), ZQGF(args, 4), ZQGF(args, 5), kWhite,
                              Graphics_GetAlpha());
}

void F_DrawSpriteStretchedExt(ScriptValue&, CInstance* self, CInstance*, int32_t, Args args) {
    int32_t frame = 0;
    if (const CSprite* sprite = SpriteArgs(self, args, &frame))
        sprite->DrawStretched(frame, ZQGF(args, 2), ZQGF(args, 3), ZQGF(args, 4), ZQGF(args, 5), Colour(args, 6),
                              ZQGF(args, 7));
}

void F_DrawSpriteTiled(ScriptValue&, CInstance* self, CInstance*, int32_t, Args args) {
    int32_t frame = 0;
    const CSprite* sprite = SpriteArgs(self, args, &frame);
    if (sprite == nullptr) return;
    float w = 0.0f, h = 0.0f;
    // Asked for on each call, as the size to cover is not an argument. The region then starts at
    // 0, 0 and repeats on both axes.
    Draw_TiledRegion(&w, &h);
    sprite->DrawTiled(frame, ZQGF(args, 2), ZQGF(args, 3), 1.0f, 1.0f, true, true, 0.0f, 0.0f, w, h, kWhite,
                      Graphics_GetAlpha());
}

void F_DrawSpriteTiledExt(ScriptValue&, CInstance* self, CInstance*, int32_t, Args args) {
    int32_t frame = 0;
    const CSprite* sprite = SpriteArgs(self, args, &frame);
    if (sprite == nullptr) return;
    float w = 0.0f, h = 0.0f;
    Draw_TiledRegion(&w, &h);
    // Scales come from arguments 4 and 5, where the plain tiled form fixes them at 1; region and
    // repetition are the same.
    sprite->DrawTiled(frame, ZQGF(args, 2), ZQGF(args, 3), ZQGF(args, 4), ZQGF(args, 5), true, true, 0.0f, 0.0f, w, h,
                      Colour(args, 6), ZQGF(args, 7));
}

// The subimage goes to the drawer as given (a negative one is not replaced).
void F_DrawSpritePos(ScriptValue&, CInstance*, CInstance*, int32_t, Args args) {
    // Uses SpriteOrReport instead of SpriteArgs because the calling instance plays no part. A
    // negative subimage is left for WrapFrame inside DrawPos.
    const CSprite* sprite = SpriteOrReport(ZQGI32(args, 0));
    if (sprite == nullptr || RefusedKind(*sprite, "draw_sprite_pos: not supported for vector sprites",
                                         "draw_sprite_pos: not supported for skeleton based sprites"))
        return;
    // Arguments 2 to 9 are four x, y corner pairs in order. Argument 10 is alpha, and the blend is
    // fixed at white.
    sprite->DrawPos(ZQGI32(args, 1), ZQGF(args, 2), ZQGF(args, 3), ZQGF(args, 4), ZQGF(args, 5), ZQGF(args, 6),
                    ZQGF(args, 7), ZQGF(args, 8), ZQGF(args, 9), kWhite, ZQGF(args, 10));
}

void F_DrawSelf(ScriptValue&, CInstance* self, CInstance*, int32_t, Args) { Direct_DrawSelf(self); }

// ---- Backgrounds ----

void F_DrawBackground(ScriptValue&, CInstance*, CInstance*, int32_t, Args args) {
    // Backgrounds have no subimage, so their values start at argument 1, one place earlier than in
    // the matching sprite builtin.
    if (const CBackground* background = BackgroundOrReport(ZQGI32(args, 0)))
        background->Draw(ZQGF(args, 1), ZQGF(args, 2));
}

void F_DrawBackgroundExt(ScriptValue&, CInstance*, CInstance*, int32_t, Args args) {
    if (const CBackground* background = BackgroundOrReport(ZQGI32(args, 0)))
        background->DrawExt(ZQGF(args, 1), ZQGF(args, 2), ZQGF(args, 3), ZQGF(args, 4), ZQGF(args, 5), Colour(args, 6),
                            ZQGF(args, 7));
}

void F_DrawBackgroundPart(ScriptValue&, CInstance*, CInstance*, int32_t, Args args) {
    // Takes alpha from the global drawing state, while the _ext form below reads its own from
    // argument 10.
    if (const CBackground* background = BackgroundOrReport(ZQGI32(args, 0)))
        background->DrawPart(ZQGF(args, 1), ZQGF(args, 2), ZQGF(args, 3), ZQGF(args, 4), ZQGF(args, 5), ZQGF(args, 6),
                             1.0f, 1.0f, kWhite, Graphics_GetAlpha());
}

void F_DrawBackgroundPartExt(ScriptValue&, CInstance*, CInstance*, int32_t, Args args) {
    if (const CBackground* background = BackgroundOrReport(ZQGI32(args, 0)))
        background->DrawPart(ZQGF(args, 1), ZQGF(args, 2), ZQGF(args, 3), ZQGF(args, 4), ZQGF(args, 5), ZQGF(args, 6),
                             ZQGF(args, 7), ZQGF(args, 8), Colour(args, 9), ZQGF(args, 10));
}

void F_DrawBackgroundGeneral(ScriptValue&, CInstance*, CInstance*, int32_t, Args args) {
    // Same order as the sprite version shifted down by one: angle in 9, colours in 10 to 13, alpha
    // in 14.
    if (const CBackground* background = BackgroundOrReport(ZQGI32(args, 0)))
        background->DrawGeneral(ZQGF(args, 1), ZQGF(args, 2), ZQGF(args, 3), ZQGF(args, 4), ZQGF(args, 5),
                                ZQGF(args, 6), ZQGF(args, 7), ZQGF(args, 8), ZQGF(args, 9), Colour(args, 10),
                                Colour(args, 11), Colour(args, 12), Colour(args, 13), ZQGF(args, 14));
}

void F_DrawBackgroundStretched(ScriptValue&, CInstance*, CInstance*, int32_t, Args args) {
    if (const CBackground* background = BackgroundOrReport(ZQGI32(args, 0)))
        background->DrawStretched(ZQGF(args, 1), ZQGF(args, 2), ZQGF(args, 3), ZQGF(args, 4), kWhite,
                                  Graphics_GetAlpha());
}

void F_DrawBackgroundStretchedExt(ScriptValue&, CInstance*, CInstance*, int32_t, Args args) {
    if (const CBackground* background = BackgroundOrReport(ZQGI32(args, 0)))
        background->DrawStretched(ZQGF(args, 1), ZQGF(args, 2), ZQGF(args, 3), ZQGF(args, 4), Colour(args, 5),
                                  ZQGF(args, 6));
}

void F_DrawBackgroundTiled(ScriptValue&, CInstance*, CInstance*, int32_t, Args args) {
    const CBackground* background = BackgroundOrReport(ZQGI32(args, 0));
    if (background == nullptr) return;
    float w = 0.0f, h = 0.0f;
    // The region must be filled in before DrawTiled, since w and h start at zero.
    Draw_TiledRegion(&w, &h);
    background->DrawTiled(ZQGF(args, 1), ZQGF(args, 2), 1.0f, 1.0f, true, true, 0.0f, 0.0f, w, h, kWhite,
                          Graphics_GetAlpha());
}

void F_DrawBackgroundTiledExt(ScriptValue&, CInstance*, CInstance*, int32_t, Args args) {
    const CBackground* background = BackgroundOrReport(ZQGI32(args, 0));
    if (background == nullptr) return;
    float w = 0.0f, h = 0.0f;
    Draw_TiledRegion(&w, &h);
    background->DrawTiled(ZQGF(args, 1), ZQGF(args, 2), ZQGF(args, 3), ZQGF(args, 4), true, true, 0.0f, 0.0f, w, h,
                          Colour(args, 5), ZQGF(args, 6));
}

}  // namespace

// Takes effect from the next read; passing null removes the reader and brings back the defaults.
void SpriteDraw_SetInstanceReader(SpriteDrawInstanceReader reader) { g_reader = reader; }
SpriteDrawInstanceReader SpriteDraw_InstanceReader() { return g_reader; }

void Direct_DrawSelf(CInstance* instance) {
    SpriteDrawInstance state;
    // The result is not tested. Without a reader or an instance, the defaults remain and the
    // lookup below runs with sprite index -1.
    ReadInstance(instance, &state);
    const CSprite* sprite = SpriteOrReport(state.spriteIndex);
    if (sprite == nullptr) return;
    // Saved so that a draw nested inside another hands back the outer instance instead of clearing
    // it. The null return above comes before the change, so it has nothing to undo.
    CInstance* previous = Sprite_DrawingInstance();
    Sprite_SetDrawingInstance(instance);
    sprite->Draw(sprite->FrameOfIndex(state.imageIndex, true), state.x, state.y, state.xscale, state.yscale,
                 state.angle, state.blend, state.alpha);
    // Restored by hand, not by a scope object, so any early return added after the set must do
    // this as well.
    Sprite_SetDrawingInstance(previous);
}

void Direct_DrawSpriteExt(CInstance* instance, int32_t sprite, int32_t subimage, float x, float y, float xscale,
                          float yscale, float angle, uint32_t colour, float alpha) {
    // The sprite is resolved first because the frame calculation needs its frame count. The
    // current drawing instance is not changed here, unlike in Direct_DrawSelf.
    const CSprite* data = SpriteOrReport(sprite);
    if (data == nullptr) return;
    int32_t frame = subimage;
    if (frame < 0) {
        SpriteDrawInstance state;
        // Passing false truncates, which matters only below zero: an image index of -0.5 gives 0
        // here, while the builtins floor it to -1 before wrapping.
        frame = data->FrameOfIndex(ReadInstance(instance, &state) ? state.imageIndex : 0.0, false);
    }
    data->Draw(frame, x, y, xscale, yscale, angle, colour, alpha);
}

// The number is the argument count, one more than the highest index the function reads:
// draw_sprite_ext reads 0 to 8 and lists 9. Change both together, or a wrapper may read past its
// arguments.
const BuiltinFunctionDef kSpriteDrawFunctions[] = {
    {"draw_sprite", F_DrawSprite, 4},
    {"draw_sprite_ext", F_DrawSpriteExt, 9},
    {"draw_sprite_part", F_DrawSpritePart, 8},
    {"draw_sprite_part_ext", F_DrawSpritePartExt, 12},
    {"draw_sprite_general", F_DrawSpriteGeneral, 16},
    {"draw_sprite_stretched", F_DrawSpriteStretched, 6},
    {"draw_sprite_stretched_ext", F_DrawSpriteStretchedExt, 8},
    {"draw_sprite_tiled", F_DrawSpriteTiled, 4},
    {"draw_sprite_tiled_ext", F_DrawSpriteTiledExt, 8},
    {"draw_sprite_pos", F_DrawSpritePos, 11},
    {"draw_self", F_DrawSelf, 0},
    {"draw_background", F_DrawBackground, 3},
    {"draw_background_ext", F_DrawBackgroundExt, 8},
    {"draw_background_part", F_DrawBackgroundPart, 7},
    {"draw_background_part_ext", F_DrawBackgroundPartExt, 11},
    {"draw_background_general", F_DrawBackgroundGeneral, 15},
    {"draw_background_stretched", F_DrawBackgroundStretched, 5},
    {"draw_background_stretched_ext", F_DrawBackgroundStretchedExt, 7},
    {"draw_background_tiled", F_DrawBackgroundTiled, 3},
    {"draw_background_tiled_ext", F_DrawBackgroundTiledExt, 7},
};
// Computed here because the header declares the array without a size, so sizeof would not work for
// its users. It follows the table when rows are added.
const int32_t kSpriteDrawFunctionCount =
    static_cast<int32_t>(sizeof kSpriteDrawFunctions / sizeof kSpriteDrawFunctions[0]);
