/*
 * Adapts script calls to the render pipeline: the F_ functions share one signature, read their
 * arguments by position, convert them and pass them on. A call with too few arguments does nothing
 * and leaves the result untouched, while the getters write a real into it. kDrawingFunctions ties
 * script names to these functions, often several spellings to one. The only state kept here is the
 * path drawer, which has to be installed through Draw_SetPathDrawer before draw_path can draw. The
 * user primitive is fed by separate begin, vertex and end calls whose state lives in the pipeline.
 */
#include "draw/drawing_builtins.h"

#include <cstdint>

#include "core/code/runtime_error.h"
#include "core/value/builtin_args.h"
#include "core/value/value.h"
#include "render/pipeline/colour.h"
#include "render/pipeline/primitives.h"
#include "render/pipeline/render_states.h"

namespace {

using Args = ScriptValue*;

// Null until Draw_SetPathDrawer is called, so F_DrawPath tests it before each use.
DrawPathFunction g_pathDrawer = nullptr;

// Corner radii of the rounded rectangles that take none.
constexpr float kRoundRectRadius = 10.0f;

// Numbers go back to the script as doubles, which hold every 32-bit colour exactly.
void AnswerReal(ScriptValue& result, double value) { ScriptValue_SetReal(&result, value); }
// Colours are answered as unsigned numbers.
void AnswerColour(ScriptValue& result, uint32_t colour) { AnswerReal(result, static_cast<double>(colour)); }

float F(Args args, int32_t i) { return ZQGF(args, i); }
// Read as signed, then reinterpreted as unsigned: -1 becomes 0xFFFFFFFF, and later masks and sums
// work on plain bits with well-defined wrapping.
uint32_t Colour(Args args, int32_t i) { return static_cast<uint32_t>(ZQGI32(args, i)); }
// The outline of draw_roundrect_ext and draw_triangle: true above 0, not above 0.5
// as for the other flags.
bool OutlineAboveZero(Args args, int32_t i) { return ZQGR(args, i) > 0.0; }

// ---- colour and state ----

void F_SetColour(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc >= 1) Graphics_SetColour(Colour(args, 0));
}
void F_SetAlpha(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc >= 1) Graphics_SetAlpha(F(args, 0));
}
void F_GetColour(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) {
    // Only the low 24 bits are answered, so whatever sits in the top byte never reaches the
    // script.
    AnswerColour(result, Graphics_GetColour() & 0xFFFFFFu);
}
void F_GetAlpha(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) { AnswerReal(result, Graphics_GetAlpha()); }

// Channels are not masked: values outside 0..255 spill into their neighbours
// (32-bit arithmetic, wrapping).
void F_MakeColour(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    // Returning early leaves the result as the caller prepared it; no colour is answered.
    if (argc < 3) return;
    const uint32_t red = Colour(args, 0), green = Colour(args, 1), blue = Colour(args, 2);
    // Red takes the lowest byte: (255, 128, 0) gives 255 + 32768 = 33023. A red of 300 with the
    // others 0 gives 300, which reads back as red 44 and green 1.
    AnswerColour(result, red + 256u * green + 65536u * blue);
}
void F_MakeColourHSV(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 3) return;
    // Each part wraps instead of being clamped: 256 becomes 0, 300 becomes 44 and -1 becomes 255.
    const uint8_t hsv[3] = {static_cast<uint8_t>(ZQGI32(args, 0) & 0xFF), static_cast<uint8_t>(ZQGI32(args, 1) & 0xFF),
                            static_cast<uint8_t>(ZQGI32(args, 2) & 0xFF)};
    AnswerColour(result, Colour_MakeHSV(hsv));
}

// A channel of a colour: (colour / divisor, truncated) mod 256, the remainder
// keeping the colour's sign.
template <int32_t kDivisor>
void F_ColourChannel(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 1) return;
    // The divisor shifts the wanted channel down: 33023 gives 255 for divisor 1, 128 for 256 and 0
    // for 65536. The arithmetic stays signed, so -300 with divisor 1 answers -44; going through
    // Colour() here would change such results.
    AnswerReal(result, (ZQGI32(args, 0) / kDivisor) % 256);
}
// 0 hue, 1 saturation, 2 value.
template <int kPart>
void F_ColourHSVPart(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 1) return;
    uint8_t hsv[3] = {};
    Colour_GetHSV(hsv, Colour(args, 0));
    // The template argument is the index into hsv, so it must stay within 0 to 2.
    AnswerReal(result, hsv[kPart]);
}
void F_MergeColour(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 3) return;
    // The merge amount is handed on as given, with no clamping at this level.
    AnswerColour(result, Colour_Merge(Colour(args, 0), Colour(args, 1), F(args, 2)));
}

void F_SetBlendMode(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    // The mode number is not checked here; what an unknown one does is up to the pipeline. The
    // same holds for the two factors of the _ext form.
    if (argc >= 1) Graphics_SetBlendMode(ZQGI32(args, 0));
}
void F_SetBlendModeExt(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc >= 2) Graphics_SetBlendModeExt(ZQGI32(args, 0), ZQGI32(args, 1));
}
void F_SetColourWriteEnable(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    // Four separate flags, all required: a call with three changes none of them.
    if (argc >= 4) Graphics_SetColourWriteEnable(ZQGB(args, 0), ZQGB(args, 1), ZQGB(args, 2), ZQGB(args, 3));
}
void F_SetAlphaTest(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc >= 1) Graphics_SetAlphaTest(ZQGB(args, 0));
}
void F_GetAlphaTest(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) {
    // Flags are answered as 1 or 0, since the builtins here return numbers only.
    AnswerReal(result, Graphics_GetAlphaTest() ? 1.0 : 0.0);
}
void F_SetAlphaTestRef(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc >= 1) Graphics_SetAlphaTestRef(ZQGI32(args, 0));
}
void F_GetAlphaTestRef(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) {
    AnswerReal(result, Graphics_GetAlphaTestRef());
}
// draw_clear clears to the colour made opaque.
void F_Clear(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    // Masking first drops any top byte the script passed, so 0x120000FF and 0x0000FF both clear to
    // 0xFF0000FF.
    if (argc >= 1) Graphics_Clear((Colour(args, 0) & 0xFFFFFFu) | 0xFF000000u);
}
void F_ClearAlpha(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    // Unlike draw_clear, the colour goes on unmasked and the alpha travels as a separate float.
    if (argc >= 2) Graphics_ClearAlpha(Colour(args, 0), F(args, 1));
}

// ---- shapes ----

void F_DrawPoint(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args a) {
    // The plain shapes pass no colour; the forms with colour arguments hand theirs over
    // explicitly.
    if (argc >= 2) Graphics_DrawPoint(F(a, 0), F(a, 1));
}
void F_DrawPointColour(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args a) {
    if (argc >= 3) Graphics_DrawPointColour(F(a, 0), F(a, 1), Colour(a, 2));
}
void F_DrawLine(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args a) {
    if (argc >= 4) Graphics_DrawLine(F(a, 0), F(a, 1), F(a, 2), F(a, 3));
}
void F_DrawLineWidth(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args a) {
    // The width sits in slot 4, which pushes the colours of the coloured form below to slots 5 and
    // 6; without a width they are in 4 and 5.
    if (argc >= 5) Graphics_DrawLineWidth(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4));
}
void F_DrawLineColour(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args a) {
    if (argc >= 6) Graphics_DrawLineColour(F(a, 0), F(a, 1), F(a, 2), F(a, 3), Colour(a, 4), Colour(a, 5));
}
void F_DrawLineWidthColour(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args a) {
    if (argc >= 7)
        Graphics_DrawLineWidthColour(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), Colour(a, 5), Colour(a, 6));
}
void F_DrawRectangle(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args a) {
    // The outline flag is the last argument of the rectangle, so the coloured form finds it at 8,
    // after its four colours.
    if (argc >= 5) Graphics_DrawRectangle(F(a, 0), F(a, 1), F(a, 2), F(a, 3), ZQGB(a, 4));
}
void F_DrawRectangleColour(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args a) {
    if (argc >= 9)
        Graphics_DrawRectangleColour(F(a, 0), F(a, 1), F(a, 2), F(a, 3), Colour(a, 4), Colour(a, 5), Colour(a, 6),
                                     Colour(a, 7), ZQGB(a, 8));
}
void F_DrawRoundRect(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args a) {
    // With the radii fixed, slot 4 is the outline flag here, whereas the _ext form has its first
    // radius there.
    if (argc >= 5)
        Graphics_DrawRoundRect(F(a, 0), F(a, 1), F(a, 2), F(a, 3), kRoundRectRadius, kRoundRectRadius, ZQGB(a, 4));
}
void F_DrawRoundRectExt(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args a) {
    // An outline value of 0.3 counts as true here but as false in draw_roundrect, which reads its
    // flag through ZQGB. Using one reader for both would change how scripts with such values draw.
    if (argc >= 7) Graphics_DrawRoundRect(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), OutlineAboveZero(a, 6));
}
void F_DrawRoundRectColour(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args a) {
    // Takes seven arguments like draw_roundrect_ext, but slots 4 and 5 are colours here and radii
    // there.
    if (argc >= 7)
        Graphics_DrawRoundRectGradient(F(a, 0), F(a, 1), F(a, 2), F(a, 3), kRoundRectRadius, kRoundRectRadius,
                                       Colour(a, 4), Colour(a, 5), ZQGB(a, 6));
}
void F_DrawRoundRectColourExt(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args a) {
    // The radii come before the colours, so both colours move two slots up from the form without
    // radii.
    if (argc >= 9)
        Graphics_DrawRoundRectGradient(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), Colour(a, 6), Colour(a, 7),
                                       ZQGB(a, 8));
}
void F_DrawTriangle(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args a) {
    // The flag is true for anything above 0, while the coloured triangle below reads its own
    // through ZQGB.
    if (argc >= 7) Graphics_DrawTriangle(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), OutlineAboveZero(a, 6));
}
void F_DrawTriangleColour(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args a) {
    // Six coordinates, then three colours, then the flag at 9.
    if (argc >= 10)
        Graphics_DrawTriangleColour(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), Colour(a, 6), Colour(a, 7),
                                    Colour(a, 8), ZQGB(a, 9));
}
void F_DrawCircle(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args a) {
    if (argc >= 4) Graphics_DrawCircle(F(a, 0), F(a, 1), F(a, 2), ZQGB(a, 3));
}
void F_DrawCircleColour(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args a) {
    // Both colours follow the radius; the flag moves from slot 3 to slot 5.
    if (argc >= 6) Graphics_DrawCircleColour(F(a, 0), F(a, 1), F(a, 2), Colour(a, 3), Colour(a, 4), ZQGB(a, 5));
}
void F_DrawEllipse(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args a) {
    // The four numbers go on in script order, with no sorting or swapping of corners here.
    if (argc >= 5) Graphics_DrawEllipse(F(a, 0), F(a, 1), F(a, 2), F(a, 3), ZQGB(a, 4));
}
void F_DrawEllipseColour(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args a) {
    if (argc >= 7)
        Graphics_DrawEllipseGradient(F(a, 0), F(a, 1), F(a, 2), F(a, 3), Colour(a, 4), Colour(a, 5), ZQGB(a, 6));
}
void F_DrawArrow(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args a) {
    if (argc >= 5) Graphics_DrawArrow(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4));
}
void F_DrawButton(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args a) {
    if (argc >= 5) Graphics_DrawButton(F(a, 0), F(a, 1), F(a, 2), F(a, 3), ZQGB(a, 4));
}
// The bar's middle colour is the even merge of its minimum and maximum colours.
void F_DrawHealthbar(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args a) {
    // All eleven arguments are required, the trailing flags included; there are no defaults for a
    // shorter call.
    if (argc < 11) return;
    // Kept in locals because each is used twice, as an end colour and in the merge. The pipeline
    // takes the middle colour between the two, an order the script arguments do not have.
    const uint32_t minColour = Colour(a, 6), maxColour = Colour(a, 7);
    Graphics_DrawHealthbar(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), Colour(a, 5), minColour,
                           Colour_Merge(minColour, maxColour, 0.5f), maxColour, ZQGI32(a, 8), ZQGB(a, 9), ZQGB(a, 10));
}
// Relative: the path's start moves to (x, y); absolute: drawn where its points are.
void F_DrawPath(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args a) {
    if (argc < 4) return;
    const int32_t index = ZQGI32(a, 0);
    const float x = F(a, 1), y = F(a, 2);
    const bool absolute = ZQGB(a, 3);
    // In absolute mode x and y are ignored and zeros are passed. A missing drawer and an unknown
    // path index both leave this false, so both end in the same error.
    const bool drawn = g_pathDrawer != nullptr &&
                       (absolute ? g_pathDrawer(index, 0.0f, 0.0f, true) : g_pathDrawer(index, x, y, false));
    if (!drawn) ReportRuntimeError("Trying to drawn non-existing path.", false);
}
void F_SetCirclePrecision(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args a) {
    if (argc >= 1) Graphics_SetCirclePrecision(ZQGI32(a, 0));
}

// ---- the user primitive ----

void F_PrimitiveBegin(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args a) {
    // The -1 goes where the textured form passes its texture, and marks the primitive as having
    // none.
    if (argc >= 1) Graphics_PrimitiveBegin(ZQGI32(a, 0), -1);
}
void F_PrimitiveBeginTexture(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args a) {
    if (argc < 2) return;
    const int32_t kind = ZQGI32(a, 0);
    // The texture may arrive as a pointer or as a plain number; 64 bits keep a pointer whole.
    Graphics_PrimitiveBegin(kind, static_cast<int64_t>(Arg_GetPtrOrNumber(a, 1)));
}
void F_Vertex(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args a) {
    if (argc >= 2) Graphics_PrimitiveVertex(F(a, 0), F(a, 1));
}
void F_VertexColour(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args a) {
    // Needs four arguments, as does draw_vertex_texture, but here slots 2 and 3 are colour and
    // alpha, and there they are the texture coordinates.
    if (argc >= 4) Graphics_PrimitiveVertexColour(F(a, 0), F(a, 1), Colour(a, 2), F(a, 3));
}
void F_VertexTexture(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args a) {
    if (argc >= 4) Graphics_PrimitiveVertexTexture(F(a, 0), F(a, 1), F(a, 2), F(a, 3));
}
void F_VertexTextureColour(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args a) {
    // Texture coordinates come first, then colour and alpha, so those two sit at 4 and 5 instead
    // of 2 and 3.
    if (argc >= 6) Graphics_PrimitiveVertexTextureColour(F(a, 0), F(a, 1), F(a, 2), F(a, 3), Colour(a, 4), F(a, 5));
}
// Takes no arguments, so there is no count to check.
void F_PrimitiveEnd(ScriptValue&, CInstance*, CInstance*, int32_t, Args) { Graphics_PrimitiveEnd(); }

}  // namespace

// Replaces any earlier drawer; passing null makes draw_path report its error again.
void Draw_SetPathDrawer(DrawPathFunction drawer) { g_pathDrawer = drawer; }
DrawPathFunction Draw_PathDrawer() { return g_pathDrawer; }

// The number in each row equals the count the function itself checks for, so the two must change
// together. Color and colour spellings are separate rows sharing one function, and a new builtin
// needs a row for each spelling. The header's extern declaration gives this const array external
// linkage; without that include it would be private to this translation unit.
const BuiltinFunctionDef kDrawingFunctions[] = {
    {"draw_set_color", F_SetColour, 1},
    {"draw_set_colour", F_SetColour, 1},
    {"draw_set_alpha", F_SetAlpha, 1},
    {"draw_get_color", F_GetColour, 0},
    {"draw_get_colour", F_GetColour, 0},
    {"draw_get_alpha", F_GetAlpha, 0},
    {"make_color", F_MakeColour, 3},
    {"make_colour", F_MakeColour, 3},
    {"make_color_rgb", F_MakeColour, 3},
    {"make_colour_rgb", F_MakeColour, 3},
    {"make_color_hsv", F_MakeColourHSV, 3},
    {"make_colour_hsv", F_MakeColourHSV, 3},
    {"color_get_red", F_ColourChannel<1>, 1},
    {"colour_get_red", F_ColourChannel<1>, 1},
    {"color_get_green", F_ColourChannel<256>, 1},
    {"colour_get_green", F_ColourChannel<256>, 1},
    {"color_get_blue", F_ColourChannel<65536>, 1},
    {"colour_get_blue", F_ColourChannel<65536>, 1},
    {"color_get_hue", F_ColourHSVPart<0>, 1},
    {"colour_get_hue", F_ColourHSVPart<0>, 1},
    {"color_get_saturation", F_ColourHSVPart<1>, 1},
    {"colour_get_saturation", F_ColourHSVPart<1>, 1},
    {"color_get_value", F_ColourHSVPart<2>, 1},
    {"colour_get_value", F_ColourHSVPart<2>, 1},
    {"merge_color", F_MergeColour, 3},
    {"merge_colour", F_MergeColour, 3},
    {"draw_set_blend_mode", F_SetBlendMode, 1},
    {"draw_set_blend_mode_ext", F_SetBlendModeExt, 2},
    {"draw_set_color_write_enable", F_SetColourWriteEnable, 4},
    {"draw_set_colour_write_enable", F_SetColourWriteEnable, 4},
    {"draw_set_alpha_test", F_SetAlphaTest, 1},
    {"draw_get_alpha_test", F_GetAlphaTest, 0},
    {"draw_set_alpha_test_ref_value", F_SetAlphaTestRef, 1},
    {"draw_get_alpha_test_ref_value", F_GetAlphaTestRef, 0},
    {"draw_clear", F_Clear, 1},
    {"draw_clear_alpha", F_ClearAlpha, 2},
    {"draw_point", F_DrawPoint, 2},
    {"draw_point_color", F_DrawPointColour, 3},
    {"draw_point_colour", F_DrawPointColour, 3},
    {"draw_line", F_DrawLine, 4},
    {"draw_line_width", F_DrawLineWidth, 5},
    {"draw_line_color", F_DrawLineColour, 6},
    {"draw_line_colour", F_DrawLineColour, 6},
    {"draw_line_width_color", F_DrawLineWidthColour, 7},
    {"draw_line_width_colour", F_DrawLineWidthColour, 7},
    {"draw_rectangle", F_DrawRectangle, 5},
    {"draw_rectangle_color", F_DrawRectangleColour, 9},
    {"draw_rectangle_colour", F_DrawRectangleColour, 9},
    {"draw_roundrect", F_DrawRoundRect, 5},
    {"draw_roundrect_ext", F_DrawRoundRectExt, 7},
    {"draw_roundrect_color", F_DrawRoundRectColour, 7},
    {"draw_roundrect_colour", F_DrawRoundRectColour, 7},
    {"draw_roundrect_color_ext", F_DrawRoundRectColourExt, 9},
    {"draw_roundrect_colour_ext", F_DrawRoundRectColourExt, 9},
    {"draw_triangle", F_DrawTriangle, 7},
    {"draw_triangle_color", F_DrawTriangleColour, 10},
    {"draw_triangle_colour", F_DrawTriangleColour, 10},
    {"draw_circle", F_DrawCircle, 4},
    {"draw_circle_color", F_DrawCircleColour, 6},
    {"draw_circle_colour", F_DrawCircleColour, 6},
    {"draw_ellipse", F_DrawEllipse, 5},
    {"draw_ellipse_color", F_DrawEllipseColour, 7},
    {"draw_ellipse_colour", F_DrawEllipseColour, 7},
    {"draw_arrow", F_DrawArrow, 5},
    {"draw_button", F_DrawButton, 5},
    {"draw_healthbar", F_DrawHealthbar, 11},
    {"draw_path", F_DrawPath, 4},
    {"draw_set_circle_precision", F_SetCirclePrecision, 1},
    {"draw_primitive_begin", F_PrimitiveBegin, 1},
    {"draw_primitive_begin_texture", F_PrimitiveBeginTexture, 2},
    {"draw_vertex", F_Vertex, 2},
    {"draw_vertex_color", F_VertexColour, 4},
    {"draw_vertex_colour", F_VertexColour, 4},
    {"draw_vertex_texture", F_VertexTexture, 4},
    {"draw_vertex_texture_color", F_VertexTextureColour, 6},
    {"draw_vertex_texture_colour", F_VertexTextureColour, 6},
    {"draw_primitive_end", F_PrimitiveEnd, 0},
};
// Computed from the array, so added rows are counted by themselves. It has to be done here,
// because the header declares the array without a size and sizeof would not compile elsewhere.
const int32_t kDrawingFunctionCount = static_cast<int32_t>(sizeof kDrawingFunctions / sizeof kDrawingFunctions[0]);
