/*
 * Answers script calls about textures and text. The texture half turns a sprite, background or
 * font index into a texture handle, and either returns it through AnswerHandle or passes it to
 * UVsOf, whose numbers AnswerReals puts in an array. A handle given back by a script is resolved
 * to a texture id by TextureOf. The text half reads its arguments in two templates, one for
 * measuring and one for drawing, and forwards them to the Text_ calls. A call with too few
 * arguments returns without touching the result.
 */
#include "draw/font/text_builtins.h"

#include <cstdint>

#include "core/code/runtime_error.h"
#include "core/memory_manager.h"
#include "core/value/builtin_args.h"
#include "core/value/value.h"
#include "core/value/value_array.h"
#include "draw/font/font.h"
#include "draw/font/text.h"
#include "draw/layers/background.h"
#include "draw/sprite/sprite.h"
#include "draw/sprite/sprite_assets.h"
#include "draw/sprite/sprite_draw_builtins.h"
#include "render/pipeline/render_states.h"
#include "render/texture/texture_list.h"

namespace {

using Args = ScriptValue*;

void AnswerReal(ScriptValue& result, double value) { ScriptValue_SetReal(&result, value); }

// The handle travels as a pointer value rather than a real; nothing here dereferences it.
// TextureOf takes it back through Arg_GetPtrOrNumber when a script passes it on.
void AnswerHandle(ScriptValue& result, int64_t handle) {
    result = ScriptValue::Pointer(reinterpret_cast<void*>(static_cast<intptr_t>(handle)));
}

// A new one-row array of the reals.
void AnswerReals(ScriptValue& result, const double* values, int32_t count) {
    result = ScriptValue::Undefined();
    // The value has to be an array with its storage in place before the loop, since
    // ScriptValue_ArraySetElement fills the result itself.
    result.kind = KIND_ARRAY;
    result.arr = SharedArray_New(&result);
    for (int32_t i = 0; i < count; ++i) {
        const ScriptValue element = ScriptValue::Real(values[i]);
        ScriptValue_ArraySetElement(&result, &element, i);
    }
}

// The texture a handle argument names, or -1.
int32_t TextureOf(const ScriptValue* args, int32_t index) {
    // An argument that resolves to any other kind ends up as -1, the same number the callers pass
    // on for "no texture".
    const TextureArg arg = GR_Texture_Resolve(Arg_GetPtrOrNumber(args, index));
    return arg.kind == TEXTURE_ARG_TEXTURE ? arg.id : -1;
}

// u0, v0, u1, v1 of a handle: a texture id covers the part of its texture that
// holds the image; an entry its place on the page in the page's texels. With
// `sprite`, the entry's offsets and source-to-frame ratios follow.
int32_t UVsOf(int64_t handle, bool sprite, double out[8]) {
    TexturePageEntry e;
    const TextureListEntry* page = nullptr;
    // The order of the tests matters: an id is never read as an entry, and `e` is uninitialised
    // until GR_Texture_ReadEntry succeeds, so e.page is looked up only after that.
    if (!GR_Texture_HandleIsId(handle) && GR_Texture_ReadEntry(handle, &e)) page = GR_Texture_Entry(e.page);
    if (page == nullptr) {
        // Reached by a plain id, by an entry that cannot be read and by an entry whose page is not
        // in the list; the last two go on with id -1. The image then starts at 0, 0, with no
        // offsets and ratios of 1.
        const auto id = static_cast<int32_t>(GR_Texture_HandleIsId(handle) ? handle : -1);
        const double whole[8] = {0, 0, GR_Texture_GetUVWidth(id), GR_Texture_GetUVHeight(id), 0, 0, 1, 1};
        for (int k = 0; k < 8; ++k) out[k] = whole[k];
        return sprite ? 8 : 4;
    }
    // Edges are texel positions times the size of one texel, rounded to single precision. With x
    // 64, a target width of 32 and a texelWidth of 1/256, u0 is 0.25 and u1 is 96/256 = 0.375.
    out[0] = static_cast<float>(e.x * page->texelWidth);
    out[1] = static_cast<float>(e.y * page->texelHeight);
    out[2] = static_cast<float>((e.x + e.targetWidth) * page->texelWidth);
    out[3] = static_cast<float>((e.y + e.targetHeight) * page->texelHeight);
    out[4] = e.xOffset;
    out[5] = e.yOffset;
    // The share of the untrimmed frame that the stored image covers: a source width of 48 in a
    // frame of 64 gives 0.75. A frame size of zero gives 1 instead of a division by zero.
    out[6] = e.frameWidth != 0 ? static_cast<double>(e.sourceWidth) / e.frameWidth : 1.0;
    out[7] = e.frameHeight != 0 ? static_cast<double>(e.sourceHeight) / e.frameHeight : 1.0;
    // All eight slots are filled either way; the count tells AnswerReals how many of them the
    // script gets to see.
    return sprite ? 8 : 4;
}

// The calling instance's image_index (0 without one).
double ImageIndexOf(CInstance* self) {
    // The reader may be null, and `fields` is looked at only when the reader reports success, so
    // it needs no initial value.
    SpriteDrawInstance fields;
    const SpriteDrawInstanceReader reader = SpriteDraw_InstanceReader();
    return reader != nullptr && reader(self, &fields) ? fields.imageIndex : 0.0;
}

// The sprite of argument 0 and the frame of argument 1 (a negative one: the calling
// instance's image index, floored); null after the error for a missing sprite, or
// with `vector` or `skeleton` for a sprite of that kind.
const CSprite* SpriteFrame(CInstance* self, const ScriptValue* args, const char* vector, const char* skeleton,
                           int32_t* frame) {
    // The null test comes before the kind test, which reads through the pointer. On both error
    // paths *frame is left unwritten, so callers must test the returned sprite first.
    const CSprite* sprite = Sprite_Data(ZQGI32(args, 0));
    if (sprite == nullptr) {
        ReportRuntimeError("Trying to get texture from non-existing sprite.", false);
        return nullptr;
    }
    if (sprite->kind != SPRITE_KIND_BITMAP) {
        ReportRuntimeError(sprite->kind == SPRITE_KIND_VECTOR ? vector : skeleton, false);
        return nullptr;
    }
    // Only a negative argument consults the instance. Any other number is handed on as it is: 5
    // stays 5, with no comparison against the sprite's frame count here.
    const int32_t subimage = ZQGI32(args, 1);
    *frame = subimage >= 0 ? subimage : sprite->FrameOfIndex(ImageIndexOf(self), true);
    return sprite;
}

void F_SpriteGetTexture(ScriptValue& result, CInstance* self, CInstance*, int32_t argc, Args args) {
    if (argc < 2) return;
    int32_t frame = 0;
    const CSprite* sprite = SpriteFrame(self, args, "sprite_get_texture: not supported for vector sprites",
                                        "sprite_get_texture: not supported for skeleton based sprites", &frame);
    if (sprite == nullptr) {
        // SpriteFrame returns null for two reasons, and this tells them apart: a sprite that
        // exists but is of the wrong kind answers -1, while a missing one leaves the result
        // untouched.
        if (Sprite_Exists(ZQGI32(args, 0))) AnswerReal(result, -1);
        return;
    }
    AnswerHandle(result, Sprite_GetTexture(sprite, frame));
}

void F_SpriteGetUVs(ScriptValue& result, CInstance* self, CInstance*, int32_t argc, Args args) {
    if (argc < 2) return;
    int32_t frame = 0;
    const CSprite* sprite = SpriteFrame(self, args, "sprite_get_uvs: not supported for vector sprites",
                                        "sprite_get_uvs: not supported for vector sprites", &frame);
    // Unlike sprite_get_texture, no -1 is answered here; after either error the result stays as it
    // came in.
    if (sprite == nullptr) return;
    double uvs[8];
    // UVsOf fills `uvs` while the arguments are being evaluated, so the numbers are in place
    // before AnswerReals starts to read them. With `sprite` true the array has eight elements.
    AnswerReals(result, uvs, UVsOf(Sprite_GetTexture(sprite, frame), true, uvs));
}

const char kNoBackground[] = "Trying to get texture from non-existing background.";
const char kNoFont[] = "trying to get texture from non-existing font";

void F_BackgroundGetTexture(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 1) return;
    const CBackground* background = Background_Data(ZQGI32(args, 0));
    // ReportRuntimeError returns nothing, so this both reports and leaves the function, before the
    // null pointer is used.
    if (background == nullptr) return ReportRuntimeError(kNoBackground, false);
    AnswerHandle(result, background->GetTexture());
}

void F_BackgroundGetUVs(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 1) return;
    const CBackground* background = Background_Data(ZQGI32(args, 0));
    if (background == nullptr) return ReportRuntimeError(kNoBackground, false);
    // Only four numbers are returned, but UVsOf writes eight whatever its flag says, so this
    // buffer must not be shortened.
    double uvs[8];
    AnswerReals(result, uvs, UVsOf(background->GetTexture(), false, uvs));
}

void F_FontGetTexture(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 1) return;
    const CFontQX* font = Font_Data(ZQGI32(args, 0));
    if (font == nullptr) return ReportRuntimeError(kNoFont, false);
    AnswerHandle(result, font->GetTexture());
}

void F_FontGetUVs(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 1) return;
    const CFontQX* font = Font_Data(ZQGI32(args, 0));
    if (font == nullptr) return ReportRuntimeError(kNoFont, false);
    double uvs[8];
    AnswerReals(result, uvs, UVsOf(font->GetTexture(), false, uvs));
}

void F_TextureExists(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    // Ids start at 0, so -1 from TextureOf is the only way to a 0 answer.
    if (argc >= 1) AnswerReal(result, TextureOf(args, 0) >= 0 ? 1.0 : 0.0);
}

void F_TextureGetWidth(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc >= 1) AnswerReal(result, GR_Texture_GetUVWidth(TextureOf(args, 0)));
}

void F_TextureGetHeight(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc >= 1) AnswerReal(result, GR_Texture_GetUVHeight(TextureOf(args, 0)));
}

void F_TextureSetInterpolation(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc >= 1) Graphics_SetInterpolation(ZQGB(args, 0));
}

void F_TextureSetInterpolationExt(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc >= 2) Graphics_SetInterpolationExt(ZQGI32(args, 0), ZQGB(args, 1));
}

void F_TextureSetBlending(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc >= 1) Graphics_SetTextureBlending(ZQGB(args, 0));
}

void F_TextureSetRepeat(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc >= 1) Graphics_SetRepeat(ZQGB(args, 0));
}

void F_TextureSetRepeatExt(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc >= 2) Graphics_SetRepeatExt(ZQGI32(args, 0), ZQGB(args, 1));
}

void F_TexturePreload(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    // No test for -1 is made here; an argument that names no texture reaches the call as -1, as it
    // does in the two size functions and in the priority one.
    if (argc >= 1) GR_Texture_Preload(TextureOf(args, 0));
}

void F_TextureSetPriority(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc >= 2) GR_Texture_SetPriority(TextureOf(args, 0), ZQGI32(args, 1));
}

// ---- Text ----

void F_DrawSetFont(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc >= 1) Draw_SetFont(ZQGI32(args, 0));
}

void F_DrawSetHAlign(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc >= 1) Draw_SetHAlign(ZQGI32(args, 0));
}

void F_DrawSetVAlign(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc >= 1) Draw_SetVAlign(ZQGI32(args, 0));
}

// string_width and friends: a string argument; `ext` reads separation and width too.
template <bool kHeight, bool kExt>
void F_StringMeasure(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    // The plain forms need one argument and the ext forms three, matching the counts in the table
    // below.
    if (argc < (kExt ? 3 : 1)) return;
    // The text is read as a string argument here, whereas F_DrawText converts a value of any kind
    // through ValueText.
    const char* text = ZQGS(args, 0);
    // The plain forms pass -1 for both, the same values F_DrawText uses when it has no such
    // arguments, so measuring and drawing hand over the same layout settings.
    const int32_t separation = kExt ? ZQGI32(args, 1) : -1;
    const int32_t width = kExt ? ZQGI32(args, 2) : -1;
    AnswerReal(result, kHeight ? Text_Height(text, separation, width) : Text_Width(text, separation, width));
}

// The text form of any value, freed when the drawing is done.
class ValueText {
public:
    // Takes ownership of the newly made text; the destructor gives it back on every way out of the
    // scope.
    explicit ValueText(const ScriptValue* value) : text_(ScriptValue_ToNewText(value)) {}
    ~ValueText() { MEM_FREE(text_); }
    // Copying is ruled out because two owners of one pointer would free it twice.
    ValueText(const ValueText&) = delete;
    ValueText& operator=(const ValueText&) = delete;
    const char* Get() const { return text_; }

private:
    char* text_;
};

// The forms of draw_text: x, y, value, then [separation, width], then [x scale,
// y scale, angle], then [four colours, alpha].
template <bool kExt, bool kTransformed, bool kColour>
void F_DrawText(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    // The full form needs 3 + 2 + 3 + 5 = 13 arguments, and draw_text_transformed_colour 3 + 3 + 5
    // = 11. The counts in the table have to agree with this sum.
    constexpr int32_t kCount = 3 + (kExt ? 2 : 0) + (kTransformed ? 3 : 0) + (kColour ? 5 : 0);
    if (argc < kCount) return;
    const float x = ZQGF(args, 0), y = ZQGF(args, 1);
    // Index of the next optional argument, just past x, y and the value. Each block below advances
    // it, so the blocks must stay in argument order: for draw_text_transformed_colour the scales
    // and angle are 3 to 5, the colours 6 to 9 and alpha 10.
    int32_t at = 3;
    int32_t separation = -1, width = -1;
    if (kExt) {
        separation = ZQGI32(args, at++);
        width = ZQGI32(args, at++);
    }
    // The branches are ordinary ifs, so every instantiation compiles all four draw calls and these
    // variables need values even in forms that never pass them.
    float xscale = 1.0f, yscale = 1.0f, angle = 0.0f;
    if (kTransformed) {
        xscale = ZQGF(args, at++);
        yscale = ZQGF(args, at++);
        angle = ZQGF(args, at++);
    }
    uint32_t colours[4] = {};
    float alpha = 1.0f;
    if (kColour) {
        for (uint32_t& c : colours) c = static_cast<uint32_t>(ZQGI32(args, at++));
        alpha = ZQGF(args, at++);
    }
    // Must stay a named local: the pointer from Get() is good only while this object lives, and
    // here it outlasts whichever draw call is made.
    const ValueText text(&args[2]);
    // The combined case is tested first; after a test of kColour alone it could never be reached,
    // and the scales and angle would be dropped.
    if (kColour && kTransformed) {
        Text_DrawTransformedColour(x, y, text.Get(), separation, width, xscale, yscale, angle, colours[0], colours[1],
                                   colours[2], colours[3], alpha);
    } else if (kColour) {
        Text_DrawColour(x, y, text.Get(), separation, width, colours[0], colours[1], colours[2], colours[3], alpha);
    } else if (kTransformed) {
        Text_DrawTransformed(x, y, text.Get(), separation, width, xscale, yscale, angle);
    } else {
        Text_Draw(x, y, text.Get(), separation, width);
    }
}

}  // namespace

// Each row holds the script name, the function and its argument count. The color and colour
// spellings share one instantiation, so they behave alike. A new draw_text form needs a row whose
// count equals kCount for its template flags.
const BuiltinFunctionDef kTextureTextFunctions[] = {
    {"sprite_get_texture", F_SpriteGetTexture, 2},
    {"background_get_texture", F_BackgroundGetTexture, 1},
    {"font_get_texture", F_FontGetTexture, 1},
    {"sprite_get_uvs", F_SpriteGetUVs, 2},
    {"background_get_uvs", F_BackgroundGetUVs, 2},
    {"font_get_uvs", F_FontGetUVs, 2},
    {"texture_exists", F_TextureExists, 1},
    {"texture_get_width", F_TextureGetWidth, 1},
    {"texture_get_height", F_TextureGetHeight, 1},
    {"texture_set_interpolation", F_TextureSetInterpolation, 1},
    {"texture_set_interpolation_ext", F_TextureSetInterpolationExt, 2},
    {"texture_set_blending", F_TextureSetBlending, 1},
    {"texture_set_repeat", F_TextureSetRepeat, 1},
    {"texture_set_repeat_ext", F_TextureSetRepeatExt, 2},
    {"texture_preload", F_TexturePreload, 1},
    {"texture_set_priority", F_TextureSetPriority, 2},
    {"draw_set_font", F_DrawSetFont, 1},
    {"draw_set_halign", F_DrawSetHAlign, 1},
    {"draw_set_valign", F_DrawSetVAlign, 1},
    {"string_width", F_StringMeasure<false, false>, 1},
    {"string_height", F_StringMeasure<true, false>, 1},
    {"string_width_ext", F_StringMeasure<false, true>, 3},
    {"string_height_ext", F_StringMeasure<true, true>, 3},
    {"draw_text", F_DrawText<false, false, false>, 3},
    {"draw_text_ext", F_DrawText<true, false, false>, 5},
    {"draw_text_transformed", F_DrawText<false, true, false>, 6},
    {"draw_text_ext_transformed", F_DrawText<true, true, false>, 8},
    {"draw_text_color", F_DrawText<false, false, true>, 8},
    {"draw_text_colour", F_DrawText<false, false, true>, 8},
    {"draw_text_ext_color", F_DrawText<true, false, true>, 10},
    {"draw_text_ext_colour", F_DrawText<true, false, true>, 10},
    {"draw_text_transformed_color", F_DrawText<false, true, true>, 11},
    {"draw_text_transformed_colour", F_DrawText<false, true, true>, 11},
    {"draw_text_ext_transformed_color", F_DrawText<true, true, true>, 13},
    {"draw_text_ext_transformed_colour", F_DrawText<true, true, true>, 13},
};
// Computed from the array, so added rows are counted by themselves. Users of the header see an
// array without a bound and cannot work out its size, hence this constant.
const int32_t kTextureTextFunctionCount =
    static_cast<int32_t>(sizeof kTextureTextFunctions / sizeof kTextureTextFunctions[0]);
