/*
 * Turns script calls on surfaces and the screen into calls on the renderer. A handler reads its
 * arguments by position, does the work and writes its answer into result; handlers that only draw,
 * save, copy or free leave result untouched. Many pass the surface id through Existing first,
 * which reports a missing surface and stops the call there. Pixel reads go through SurfacePixel or
 * ScreenPixel, and both copies through CopyPart. The table at the end ties each handler to its
 * script name and argument count, while Direct_SurfaceSetTarget offers the same work to callers
 * that have no argument array.
 */
#include "draw/surface_builtins.h"

#include <cstdint>

#include "core/code/runtime_error.h"
#include "core/value/builtin_args.h"
#include "core/value/value.h"
#include "draw/draw_screen.h"
#include "draw/screen_capture.h"
#include "render/device/graphics_device.h"
#include "render/pipeline/primitives.h"
#include "render/pipeline/render_states.h"
#include "render/texture/pixel_transfers.h"
#include "render/texture/surface.h"
#include "render/texture/texture_draw.h"
#include "render/texture/texture_list.h"
#include "render/window/window_views.h"

namespace {

using Args = ScriptValue*;

// Blend colour for the draw calls that take none from the script; they pair it with the current
// global alpha.
constexpr uint32_t kWhite = 0xFFFFFFu;
// Largest width or height surface_resize accepts: 8192 passes, 8193 is refused.
constexpr int32_t kLargestSide = 8192;

void AnswerReal(ScriptValue& result, double value) { ScriptValue_SetReal(&result, value); }
void AnswerBool(ScriptValue& result, bool value) { AnswerReal(result, value ? 1.0 : 0.0); }

float F(Args args, int32_t i) { return ZQGF(args, i); }
int32_t I(Args args, int32_t i) { return ZQGI32(args, i); }
// The cast keeps the bit pattern, so a script value of -1 arrives as 0xFFFFFFFF.
uint32_t Colour(Args args, int32_t i) { return static_cast<uint32_t>(ZQGI32(args, i)); }

// The surface id of argument i when that surface exists; otherwise the error is
// reported and false answered.
bool Existing(Args args, int32_t i, int32_t* id) {
    *id = I(args, i);
    // The id is stored before this test, so the caller's variable is overwritten even when the
    // answer is false.
    if (Surface_Exists(*id)) return true;
    ReportRuntimeError("Trying to use non-existing surface.", false);
    return false;
}

// A script colour (red low) with alpha on top from a texture word 0xAARRGGBB.
uint32_t ScriptPixel(uint32_t argb) { return (argb & 0xFF00FF00u) | ((argb & 0xFFu) << 16) | ((argb >> 16) & 0xFFu); }

// The surface pixel with alpha on top; 0 when it cannot be read.
uint32_t SurfacePixel(int32_t id, int32_t x, int32_t y) {
    // The tests below run left to right and stop at the first that fails, so the one-pixel read
    // happens only with a texture and a position inside the surface. Valid x runs from 0 to width
    // - 1.
    CTextureM* texture = GR_Texture_Get(Surface_GetTexture(id));
    uint32_t argb = 0;
    if (texture == nullptr || x < 0 || y < 0 || x >= Surface_GetWidth(id) || y >= Surface_GetHeight(id) ||
        !Graphics_ReadTextureInto(texture, x, y, 1, 1, &argb)) {
        return 0;
    }
    // Red and blue trade places while alpha and green stay: 0x80FF2010 becomes 0x801020FF.
    return ScriptPixel(argb);
}

// ---- making, sizing and freeing ----

void F_SurfaceCreate(ScriptValue& result, CInstance*, CInstance*, int32_t, Args a) {
    AnswerReal(result, Surface_Create(I(a, 0), I(a, 1), -1));
}
void F_SurfaceCreateExt(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) {
    // Reports on every call without looking at the arguments, then answers -1 as the id.
    ReportRuntimeError("surface_create_ext() not supported", false);
    AnswerReal(result, -1.0);
}
// A width or height of 0 is refused alike (a surface of no width cannot be made).
void F_SurfaceResize(ScriptValue& result, CInstance*, CInstance*, int32_t, Args a) {
    // Set first so that the early returns below leave 0 as the answer.
    AnswerReal(result, 0.0);
    const int32_t id = I(a, 0), width = I(a, 1), height = I(a, 2);
    // The size is tested before the id, so a bad size is the error reported even when the surface
    // is missing too.
    if (width <= 0 || width > kLargestSide || height <= 0 || height > kLargestSide) {
        ReportRuntimeError("Invalid surface dimensions", false);
        return;
    }
    // The application surface is handled before the existence test and goes through a request to
    // the drawing code. The 1 answered here says that the request was handed on, not that the new
    // size is already in force.
    if (id == Surface_ApplicationId()) {
        Draw_RequestApplicationSurfaceResize(width, height);
        AnswerReal(result, 1.0);
        return;
    }
    if (!Surface_Exists(id)) {
        ReportRuntimeError("Surface does not exist", false);
        return;
    }
    AnswerBool(result, Surface_Resize(id, width, height));
}
void F_SurfaceExists(ScriptValue& result, CInstance*, CInstance*, int32_t, Args a) {
    AnswerBool(result, Surface_Exists(I(a, 0)));
}
void F_SurfaceFree(ScriptValue&, CInstance*, CInstance*, int32_t, Args a) {
    int32_t id = 0;
    if (Existing(a, 0, &id)) Surface_Free(id, false);
}
void F_SurfaceGetWidth(ScriptValue& result, CInstance*, CInstance*, int32_t, Args a) {
    int32_t id = 0;
    // A missing surface answers -1 here, which a script can tell from any real width.
    AnswerReal(result, Existing(a, 0, &id) ? Surface_GetWidth(id) : -1);
}
void F_SurfaceGetHeight(ScriptValue& result, CInstance*, CInstance*, int32_t, Args a) {
    int32_t id = 0;
    AnswerReal(result, Existing(a, 0, &id) ? Surface_GetHeight(id) : -1);
}
void F_SurfaceGetTexture(ScriptValue& result, CInstance*, CInstance*, int32_t, Args a) {
    int32_t id = 0;
    // The pointer carries the texture id as its value and not an address, so it must never be
    // dereferenced. A missing surface gives -1, widened through intptr_t so that every bit of the
    // pointer is set.
    const int64_t texture = Existing(a, 0, &id) ? Surface_GetTexture(id) : -1;
    result = ScriptValue::Pointer(reinterpret_cast<void*>(static_cast<intptr_t>(texture)));
}

// ---- targets ----

void F_SurfaceSetTarget(ScriptValue& result, CInstance*, CInstance*, int32_t, Args a) {
    // Shares the function compiled code calls, so both routes report the same error and give the
    // same answer.
    AnswerReal(result, Direct_SurfaceSetTarget(I(a, 0)));
}
void F_SurfaceSetTargetExt(ScriptValue& result, CInstance*, CInstance*, int32_t, Args a) {
    int32_t id = 0;
    // The surface is argument 1 here, and argument 0 takes the place of the fixed 0 that
    // surface_set_target passes. With a missing surface the && stops before the target changes.
    AnswerBool(result, Existing(a, 1, &id) && Surface_SetTarget(I(a, 0), id));
}
void F_SurfaceResetTarget(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) {
    AnswerBool(result, Surface_ResetTarget());
}

// ---- drawing ----

void F_DrawSurface(ScriptValue&, CInstance*, CInstance*, int32_t, Args a) {
    int32_t id = 0;
    if (Existing(a, 0, &id)) Surface_Draw(id, F(a, 1), F(a, 2));
}
void F_DrawSurfaceExt(ScriptValue&, CInstance*, CInstance*, int32_t, Args a) {
    int32_t id = 0;
    if (Existing(a, 0, &id)) Surface_DrawExt(id, F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), Colour(a, 6), F(a, 7));
}
// Surface_DrawPart checks the surface itself.
void F_DrawSurfacePart(ScriptValue&, CInstance*, CInstance*, int32_t, Args a) {
    // Arguments 1 to 6 go on in script order; the scale is fixed at 1 on both axes, where the ext
    // form reads it from arguments 7 and 8.
    Surface_DrawPart(I(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), F(a, 6), 1.0f, 1.0f, kWhite,
                     Graphics_GetAlpha());
}
void F_DrawSurfacePartExt(ScriptValue&, CInstance*, CInstance*, int32_t, Args a) {
    Surface_DrawPart(I(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), F(a, 6), F(a, 7), F(a, 8), Colour(a, 9),
                     F(a, 10));
}
void F_DrawSurfaceGeneral(ScriptValue&, CInstance*, CInstance*, int32_t, Args a) {
    int32_t id = 0;
    // Takes four separate colours, arguments 10 to 13, followed by one alpha for the whole draw.
    if (Existing(a, 0, &id))
        Surface_DrawGeneral(id, F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), F(a, 6), F(a, 7), F(a, 8), F(a, 9),
                            Colour(a, 10), Colour(a, 11), Colour(a, 12), Colour(a, 13), F(a, 14));
}
void F_DrawSurfaceStretched(ScriptValue&, CInstance*, CInstance*, int32_t, Args a) {
    int32_t id = 0;
    if (Existing(a, 0, &id)) Surface_DrawStretched(id, F(a, 1), F(a, 2), F(a, 3), F(a, 4), kWhite, Graphics_GetAlpha());
}
void F_DrawSurfaceStretchedExt(ScriptValue&, CInstance*, CInstance*, int32_t, Args a) {
    int32_t id = 0;
    if (Existing(a, 0, &id)) Surface_DrawStretched(id, F(a, 1), F(a, 2), F(a, 3), F(a, 4), Colour(a, 5), F(a, 6));
}
void F_DrawSurfaceTiled(ScriptValue&, CInstance*, CInstance*, int32_t, Args a) {
    int32_t id = 0;
    if (!Existing(a, 0, &id)) return;
    float w = 0.0f, h = 0.0f;
    // Draw_TiledRegion fills in the width and height to cover, which become the last two arguments
    // of the draw; the scale stays 1.
    Draw_TiledRegion(&w, &h);
    Surface_DrawTiled(id, F(a, 1), F(a, 2), 1.0f, 1.0f, kWhite, Graphics_GetAlpha(), true, true, 0.0f, 0.0f, w, h);
}
void F_DrawSurfaceTiledExt(ScriptValue&, CInstance*, CInstance*, int32_t, Args a) {
    int32_t id = 0;
    if (!Existing(a, 0, &id)) return;
    float w = 0.0f, h = 0.0f;
    Draw_TiledRegion(&w, &h);
    Surface_DrawTiled(id, F(a, 1), F(a, 2), F(a, 3), F(a, 4), Colour(a, 5), F(a, 6), true, true, 0.0f, 0.0f, w, h);
}

// ---- saving, reading and copying ----

void F_SurfaceSave(ScriptValue&, CInstance*, CInstance*, int32_t, Args a) {
    int32_t id = 0;
    if (Existing(a, 0, &id)) Surface_Save(id, ZQGS(a, 1));
}
void F_SurfaceSavePart(ScriptValue&, CInstance*, CInstance*, int32_t, Args a) {
    int32_t id = 0;
    if (Existing(a, 0, &id)) Surface_SavePart(id, ZQGS(a, 1), I(a, 2), I(a, 3), I(a, 4), I(a, 5));
}
void F_SurfaceGetPixelExt(ScriptValue& result, CInstance*, CInstance*, int32_t, Args a) {
    int32_t id = 0;
    // Alpha sits in the top byte, so the value can reach 0xFFFFFFFF; it stays unsigned on its way
    // to a double, which holds it exactly and never negative.
    AnswerReal(result, Existing(a, 0, &id) ? SurfacePixel(id, I(a, 1), I(a, 2)) : 0u);
}
void F_SurfaceGetPixel(ScriptValue& result, CInstance*, CInstance*, int32_t, Args a) {
    int32_t id = 0;
    // The mask drops alpha: 0x801020FF is answered as 0x1020FF.
    AnswerReal(result, Existing(a, 0, &id) ? SurfacePixel(id, I(a, 1), I(a, 2)) & 0xFFFFFFu : 0u);
}
// Both copy builtins share the layout read here: destination in argument 0, its position in 1 and
// 2, source in 3. The destination is tested first, so when both are missing only that one is
// reported.
bool CopyPart(Args a, int32_t sx, int32_t sy, int32_t width, int32_t height) {
    int32_t dest = 0, source = 0;
    if (!Existing(a, 0, &dest) || !Existing(a, 3, &source)) return false;
    return Graphics_CopyTexture(GR_Texture_Get(Surface_GetTexture(dest)), I(a, 1), I(a, 2),
                                GR_Texture_Get(Surface_GetTexture(source)), sx, sy, width, height);
}
void F_SurfaceCopy(ScriptValue&, CInstance*, CInstance*, int32_t, Args a) {
    // The source's size is read before CopyPart has tested the id. That does no harm, because
    // CopyPart refuses a missing source before it uses the size.
    const int32_t source = I(a, 3);
    CopyPart(a, 0, 0, Surface_GetWidth(source), Surface_GetHeight(source));
}
void F_SurfaceCopyPart(ScriptValue&, CInstance*, CInstance*, int32_t, Args a) {
    CopyPart(a, I(a, 4), I(a, 5), I(a, 6), I(a, 7));
}
void F_ShaderEnableCornerId(ScriptValue&, CInstance*, CInstance*, int32_t, Args a) {
    GR_Texture_SetCornerIds(ZQGB(a, 0));
}

// ---- the screen ----

void F_ScreenSave(ScriptValue&, CInstance*, CInstance*, int32_t, Args a) { Command_ScreenSave(ZQGS(a, 0)); }
void F_ScreenSavePart(ScriptValue&, CInstance*, CInstance*, int32_t, Args a) {
    Command_ScreenSavePart(ZQGS(a, 0), I(a, 1), I(a, 2), I(a, 3), I(a, 4));
}
// The back-buffer pixel showing room position (x, y) in the current view.
uint32_t ScreenPixel(Args a) {
    int32_t x = 0, y = 0;
    // Turns the room position, kept as floats, into whole back-buffer coordinates for the read
    // below. The pixel is passed on as it comes, without the red and blue exchange SurfacePixel
    // makes.
    Window_GetPixelScaled(Draw_CurrentView(), F(a, 0), F(a, 1), &x, &y);
    return Graphics_GetPixelExt(x, y);
}
void F_DrawGetPixelExt(ScriptValue& result, CInstance*, CInstance*, int32_t, Args a) {
    AnswerReal(result, ScreenPixel(a));
}
void F_DrawGetPixel(ScriptValue& result, CInstance*, CInstance*, int32_t, Args a) {
    AnswerReal(result, ScreenPixel(a) & 0xFFFFFFu);
}

}  // namespace

// Repeats the test of Existing because it receives a plain id instead of an argument array. The
// answer is a double so that the builtin can hand it straight to the script.
double Direct_SurfaceSetTarget(int32_t id) {
    if (!Surface_Exists(id)) {
        ReportRuntimeError("Trying to use non-existing surface.", false);
        return 0.0;
    }
    return Surface_SetTarget(0, id) ? 1.0 : 0.0;
}

// Each row is script name, handler and argument count. Handlers ignore the count they are passed
// and index the arguments directly, so a row's number must exceed the highest index its handler
// reads: draw_surface_general reads up to 14 and is listed with 15.
const BuiltinFunctionDef kSurfaceFunctions[] = {
    {"surface_create", F_SurfaceCreate, 2},
    {"surface_create_ext", F_SurfaceCreateExt, 3},
    {"surface_resize", F_SurfaceResize, 3},
    {"surface_exists", F_SurfaceExists, 1},
    {"surface_free", F_SurfaceFree, 1},
    {"surface_get_width", F_SurfaceGetWidth, 1},
    {"surface_get_height", F_SurfaceGetHeight, 1},
    {"surface_get_texture", F_SurfaceGetTexture, 1},
    {"surface_set_target", F_SurfaceSetTarget, 1},
    {"surface_set_target_ext", F_SurfaceSetTargetExt, 2},
    {"surface_reset_target", F_SurfaceResetTarget, 0},
    {"draw_surface", F_DrawSurface, 3},
    {"draw_surface_ext", F_DrawSurfaceExt, 8},
    {"draw_surface_part", F_DrawSurfacePart, 7},
    {"draw_surface_part_ext", F_DrawSurfacePartExt, 11},
    {"draw_surface_general", F_DrawSurfaceGeneral, 15},
    {"draw_surface_stretched", F_DrawSurfaceStretched, 5},
    {"draw_surface_stretched_ext", F_DrawSurfaceStretchedExt, 7},
    {"draw_surface_tiled", F_DrawSurfaceTiled, 3},
    {"draw_surface_tiled_ext", F_DrawSurfaceTiledExt, 7},
    {"surface_save", F_SurfaceSave, 2},
    {"surface_save_part", F_SurfaceSavePart, 6},
    {"surface_getpixel_ext", F_SurfaceGetPixelExt, 3},
    {"surface_getpixel", F_SurfaceGetPixel, 3},
    {"surface_copy", F_SurfaceCopy, 4},
    {"surface_copy_part", F_SurfaceCopyPart, 8},
    {"shader_enable_corner_id", F_ShaderEnableCornerId, 1},
    {"screen_save", F_ScreenSave, 1},
    {"screen_save_part", F_ScreenSavePart, 5},
    {"draw_getpixel_ext", F_DrawGetPixelExt, 2},
    {"draw_getpixel", F_DrawGetPixel, 2},
};
// Computed here because the header declares the array without a size, so sizeof cannot be used on
// it elsewhere; new rows are counted automatically.
const int32_t kSurfaceFunctionCount = static_cast<int32_t>(sizeof kSurfaceFunctions / sizeof kSurfaceFunctions[0]);
