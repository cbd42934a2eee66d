/*
 * Turns the simple 2D drawing calls into vertices written straight into the shared vertex batch.
 * The public functions take BGR colours or use the current draw colour, convert to ARGB, and hand
 * over to a few shared helpers that reserve vertices and fill them in. The draw colour, alpha and
 * circle tables live in one state object which the shapes read when they are called, so a later
 * change does not touch shapes already batched. The user primitive instead gathers its vertices in
 * its own buffer between begin and end, and only end copies them to the batch. Clears flush the
 * batch first.
 */
#include "render/pipeline/primitives.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/code/runtime_error.h"
#include "render/device/graphics_device.h"
#include "render/pipeline/colour.h"
#include "render/pipeline/render_states.h"
#include "render/pipeline/vertex_batch.h"
#include "render/texture/texture.h"
#include "render/texture/texture_list.h"

namespace {

// Capacity of the user primitive's buffer; vertices past it are dropped without an error.
constexpr int32_t kMaxUserVertices = 1001;
constexpr float kEdgeNudge = 0.01f;

struct PrimitiveState {
    // Holds the draw alpha in its top byte as well, so Graphics_SetAlpha has to patch it whenever
    // the alpha changes.
    uint32_t colour = 0xFF000000u;  // ARGB
    uint32_t alpha = 255;
    int32_t precision = 24;
    // Entries 0 to precision are used, one more than the number of segments, so the highest
    // precision of 64 needs 65.
    float cosTable[65] = {};
    float sinTable[65] = {};
};

struct UserPrimitive {
    // 0 means there is nothing to draw; Graphics_PrimitiveEnd accepts 1 to 6 only.
    int32_t kind = 0;
    int32_t count = 0;
    int32_t textureId = -1;
    // True when the texture was given as a page entry, in which case u and v are relative to that
    // entry and must be mapped to the page.
    bool fromPage = false;
    TexturePageEntry entry;
    float textureWidth = 1.0f;
    float textureHeight = 1.0f;
    Vertex24 vertices[kMaxUserVertices] = {};
};

PrimitiveState g_prim;
UserPrimitive g_user;
// Builds the circle tables during static initialisation. It must stay below g_prim, because
// objects in one source file are initialised in the order they are defined.
const bool g_tablesMade = [] {
    Graphics_InitCircleTables();
    return true;
}();

// Read for each vertex as it is written, so the corners of a user primitive can have different
// depths if the depth changes between calls.
float Depth() { return Graphics_Globals.depth; }

// The top byte of the given colour is dropped and the current draw alpha takes its place. With
// alpha 255, BGR 0x0000FF (red) becomes ARGB 0xFFFF0000.
uint32_t WithAlpha(uint32_t bgr) { return Graphics_ColourToARGB(bgr & 0xFFFFFFu, g_prim.alpha); }

// Reserves n untextured vertices in the batch; the caller must then fill in all n, as the shape is
// written in place.
Vertex16* Alloc16(int32_t type, int32_t n) {
    return static_cast<Vertex16*>(Graphics_AllocVerts(type, nullptr, sizeof(Vertex16), n));
}

Vertex24* Alloc24(int32_t type, int32_t n) {
    return static_cast<Vertex24*>(Graphics_AllocVerts(type, nullptr, sizeof(Vertex24), n));
}

void Put(Vertex16* v, float x, float y, uint32_t colour) { *v = Vertex16{x, y, Depth(), colour}; }
void Put(Vertex24* v, float x, float y, uint32_t colour) { *v = Vertex24{x, y, Depth(), colour, 0.0f, 0.0f}; }

// Sorts x and y separately, so any two opposite corners become top left and bottom right.
void SortCorners(float* x1, float* y1, float* x2, float* y2) {
    if (*x1 > *x2) std::swap(*x1, *x2);
    if (*y1 > *y2) std::swap(*y1, *y2);
}

// A right or bottom edge on a whole number moves out a little, so that its pixels are covered.
float NudgeWhole(float edge) { return edge == std::floor(edge) ? edge + kEdgeNudge : edge; }

// Only the right and bottom edges move, after sorting, so both end coordinates are included: 0 to
// 9 becomes 0 to 10, ten pixels wide. The two triangles share the diagonal from top left to bottom
// right.
void FilledRectangle(float x1, float y1, float x2, float y2, uint32_t colour) {
    SortCorners(&x1, &y1, &x2, &y2);
    x2 += kPrimitiveOffset;
    y2 += kPrimitiveOffset;
    Vertex24* v = Alloc24(PRIM_TRIANGLELIST, 6);
    Put(&v[0], x1, y1, colour);
    Put(&v[1], x2, y1, colour);
    Put(&v[2], x2, y2, colour);
    Put(&v[3], x2, y2, colour);
    Put(&v[4], x1, y2, colour);
    Put(&v[5], x1, y1, colour);
}

// Builds a four-cornered strip around the line by stepping half the width to each side at right
// angles. For (0,0) to (10,0) with width 4, len is 10, nx is 0 and ny is 2, so the corners lie 2
// above and 2 below the line.
void ThickLine(float x1, float y1, float x2, float y2, float width, uint32_t c1, uint32_t c2) {
    x1 += kPrimitiveOffset;
    y1 += kPrimitiveOffset;
    x2 += kPrimitiveOffset;
    y2 += kPrimitiveOffset;
    float dx = x2 - x1, dy = y2 - y1;
    float len = std::sqrt(dx * dx + dy * dy);
    // A line without length has no direction and would divide by zero. Leaving before the
    // reservation also keeps unfilled vertices out of the batch.
    if (len == 0.0f) return;
    float nx = dy * width / 2.0f / len, ny = dx * width / 2.0f / len;
    Vertex16* v = Alloc16(PRIM_TRIANGLEFAN, 4);
    Put(&v[0], x1 - nx, y1 + ny, c1);
    Put(&v[1], x2 - nx, y2 + ny, c2);
    Put(&v[2], x2 + nx, y2 - ny, c2);
    Put(&v[3], x1 + nx, y1 - ny, c1);
}

// Colours are ARGB and the corners are used as given, without kPrimitiveOffset. The outline needs
// a fourth vertex, equal to the first, to close the strip.
void Triangle(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2, uint32_t c3,
              bool outline) {
    if (outline) {
        Vertex24* v = Alloc24(PRIM_LINESTRIP, 4);
        Put(&v[0], x1, y1, c1);
        Put(&v[1], x2, y2, c2);
        Put(&v[2], x3, y3, c3);
        Put(&v[3], x1, y1, c1);
        return;
    }
    Vertex24* v = Alloc24(PRIM_TRIANGLELIST, 3);
    Put(&v[0], x1, y1, c1);
    Put(&v[1], x2, y2, c2);
    Put(&v[2], x3, y3, c3);
}

// Five strip vertices for four sides, the last one repeating the first. Unlike the filled form,
// all four edges take the offset.
void RectangleOutline(float x1, float y1, float x2, float y2, uint32_t colour) {
    SortCorners(&x1, &y1, &x2, &y2);
    x1 += kPrimitiveOffset;
    y1 += kPrimitiveOffset;
    x2 += kPrimitiveOffset;
    y2 += kPrimitiveOffset;
    Vertex24* v = Alloc24(PRIM_LINESTRIP, 5);
    Put(&v[0], x1, y1, colour);
    Put(&v[1], x2, y1, colour);
    Put(&v[2], x2, y2, colour);
    Put(&v[3], x1, y2, colour);
    Put(&v[4], x1, y1, colour);
    // The corner pixels, which line ends may leave out.
    Vertex24* p = Alloc24(PRIM_POINTLIST, 4);
    Put(&p[0], x1, y1, colour);
    Put(&p[1], x2, y1, colour);
    Put(&p[2], x2, y2, colour);
    Put(&p[3], x1, y2, colour);
}

// Colours ARGB.
void ColourRectangle(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                     bool outline) {
    // An edge at 9 becomes 10 here and 10.01 after the nudge below.
    x2 += kPrimitiveOffset;
    y2 += kPrimitiveOffset;
    SortCorners(&x1, &y1, &x2, &y2);
    x2 = NudgeWhole(x2);
    y2 = NudgeWhole(y2);
    // The same five vertices serve both forms. The fifth closes the outline; in the fan it only
    // adds a triangle without area. Since the corners are sorted, c1 to c4 run clockwise from the
    // top left whatever order the corners came in.
    Vertex24* v = Alloc24(outline ? PRIM_LINESTRIP : PRIM_TRIANGLEFAN, 5);
    Put(&v[0], x1, y1, c1);
    Put(&v[1], x2, y1, c2);
    Put(&v[2], x2, y2, c3);
    Put(&v[3], x1, y2, c4);
    Put(&v[4], x1, y1, c1);
}

// Sorts and nudges before handing over, because Graphics_DrawRoundRectColour takes its corners as
// they are. The offset is added there, so a right edge at 10 ends up at 11.01.
void RoundRectSorted(float x1, float y1, float x2, float y2, float cw, float ch, uint32_t centre, uint32_t edge,
                     bool outline) {
    SortCorners(&x1, &y1, &x2, &y2);
    x2 = NudgeWhole(x2);
    y2 = NudgeWhole(y2);
    Graphics_DrawRoundRectColour(x1, y1, x2, y2, cw, ch, centre, edge, outline);
}

}  // namespace

// ---- colour ----

uint32_t Graphics_MakeColour(int32_t red, int32_t green, int32_t blue) {
    return (static_cast<uint32_t>(red) & 0xFFu) | (static_cast<uint32_t>(green) & 0xFFu) << 8 |
           (static_cast<uint32_t>(blue) & 0xFFu) << 16;
}

void Graphics_SetColour(uint32_t bgr) { g_prim.colour = WithAlpha(bgr); }

// Swaps red and blue back to BGR and leaves the alpha out.
uint32_t Graphics_GetColour() {
    uint32_t c = g_prim.colour;
    return ((c >> 16) & 0xFFu) | (c & 0xFF00u) | ((c & 0xFFu) << 16);
}

// Stores the byte for colours passed in later and also puts it into the current colour. The
// truncation shows on reading back: 0.5 is kept as 127, and Graphics_GetAlpha returns about 0.498.
void Graphics_SetAlpha(float alpha) {
    g_prim.alpha = static_cast<uint32_t>(Graphics_AlphaToByte(alpha));
    g_prim.colour = Graphics_ReplaceAlpha(g_prim.colour, g_prim.alpha);
}

float Graphics_GetAlpha() { return static_cast<float>(g_prim.alpha) / 255.0f; }

uint32_t Graphics_CurrentARGB() { return g_prim.colour; }

void Graphics_ResetPrimitives() {
    g_prim = PrimitiveState{};
    // The assignment above has zeroed the sine and cosine tables, so they must be rebuilt, or
    // circles would collapse to their centre.
    Graphics_InitCircleTables();
    g_user = UserPrimitive{};
}

// ---- clears ----

void Graphics_Clear(uint32_t colour) {
    // Shapes still in the batch were drawn before the clear, so they must reach the target first;
    // otherwise they would appear on top of it.
    Graphics_Flush();
    Graphics_ClearScreen(colour, 1.0f, 0, 7);
}

// Uses the alpha passed in, not the draw alpha.
void Graphics_ClearAlpha(uint32_t bgr, float alpha) {
    Graphics_Flush();
    uint32_t a = static_cast<uint32_t>(Graphics_AlphaToByte(alpha));
    Graphics_ClearScreen((bgr & 0xFFFFFFu) | a << 24, 1.0f, 0, 7);
}

// ---- points and lines ----

void Graphics_DrawPoint(float x, float y) {
    Put(Alloc16(PRIM_POINTLIST, 1), x + kPrimitiveOffset, y + kPrimitiveOffset, g_prim.colour);
}

void Graphics_DrawPointColour(float x, float y, uint32_t bgr) {
    Put(Alloc16(PRIM_POINTLIST, 1), x + kPrimitiveOffset, y + kPrimitiveOffset, WithAlpha(bgr));
}

void Graphics_DrawLine(float x1, float y1, float x2, float y2) {
    // Graphics_DrawLineColour expects BGR and adds the draw alpha itself, so the ARGB colour is
    // converted back first rather than passed directly.
    Graphics_DrawLineColour(x1, y1, x2, y2, Graphics_GetColour(), Graphics_GetColour());
}

void Graphics_DrawLineColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2) {
    Vertex16* v = Alloc16(PRIM_LINELIST, 2);
    Put(&v[0], x1 + kPrimitiveOffset, y1 + kPrimitiveOffset, WithAlpha(c1));
    Put(&v[1], x2 + kPrimitiveOffset, y2 + kPrimitiveOffset, WithAlpha(c2));
}

void Graphics_DrawLineWidth(float x1, float y1, float x2, float y2, float width) {
    // ThickLine takes ARGB, so here the stored colour goes in unconverted.
    ThickLine(x1, y1, x2, y2, width, g_prim.colour, g_prim.colour);
}

void Graphics_DrawLineWidthColour(float x1, float y1, float x2, float y2, float width, uint32_t c1, uint32_t c2) {
    ThickLine(x1, y1, x2, y2, width, WithAlpha(c1), WithAlpha(c2));
}

// ---- triangles and rectangles ----

void Graphics_DrawTriangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline) {
    Triangle(x1, y1, x2, y2, x3, y3, g_prim.colour, g_prim.colour, g_prim.colour, outline);
}

void Graphics_DrawTriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2,
                                 uint32_t c3, bool outline) {
    Triangle(x1, y1, x2, y2, x3, y3, WithAlpha(c1), WithAlpha(c2), WithAlpha(c3), outline);
}

void Graphics_DrawRectangle(float x1, float y1, float x2, float y2, bool outline) {
    if (outline) {
        RectangleOutline(x1, y1, x2, y2, g_prim.colour);
    } else {
        FilledRectangle(x1, y1, x2, y2, g_prim.colour);
    }
}

void Graphics_DrawRectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3,
                                  uint32_t c4, bool outline) {
    ColourRectangle(x1, y1, x2, y2, WithAlpha(c1), WithAlpha(c2), WithAlpha(c3), WithAlpha(c4), outline);
}

// ---- circles, ellipses, rounded rectangles ----

void Graphics_SetCirclePrecision(int32_t precision) {
    // Limits first, then rounds down to a multiple of 4: 30 becomes 28, 3 becomes 4 and 100
    // becomes 64. Rounded rectangles rely on this, as they split the table into four equal
    // quarters.
    precision = std::clamp(precision, 4, 64) & ~3;
    g_prim.precision = precision;
    constexpr float kTwoPi = 6.28318530718f;
    // The last entry is the full turn, the same point as entry 0 apart from rounding, so loops can
    // read entry i + 1 without wrapping round.
    for (int32_t i = 0; i <= precision; ++i) {
        float angle = static_cast<float>(i) * kTwoPi / static_cast<float>(precision);
        g_prim.cosTable[i] = std::cos(angle);
        g_prim.sinTable[i] = std::sin(angle);
    }
}

int32_t Graphics_GetCirclePrecision() { return g_prim.precision; }

void Graphics_InitCircleTables() { Graphics_SetCirclePrecision(24); }

// Works from the centre and half sizes of the bounding box. The half sizes are absolute values, so
// swapped corners give the same ellipse.
void Graphics_DrawEllipseColour(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline) {
    x1 += kPrimitiveOffset;
    y1 += kPrimitiveOffset;
    x2 += kPrimitiveOffset;
    y2 += kPrimitiveOffset;
    float cx = (x1 + x2) / 2.0f, cy = (y1 + y2) / 2.0f;
    float rx = std::fabs(x1 - x2) / 2.0f, ry = std::fabs(y1 - y2) / 2.0f;
    int32_t p = g_prim.precision;
    const float* c = g_prim.cosTable;
    const float* s = g_prim.sinTable;
    if (outline) {
        // One vertex more than there are segments, so that the strip returns to its start.
        Vertex16* v = Alloc16(PRIM_LINESTRIP, p + 1);
        for (int32_t i = 0; i <= p; ++i) Put(&v[i], cx + c[i] * rx, cy + s[i] * ry, edge);
        return;
    }
    // One triangle for each segment, from the centre to two neighbouring points on the edge;
    // precision 24 takes 72 vertices.
    Vertex16* v = Alloc16(PRIM_TRIANGLELIST, 3 * p);
    for (int32_t i = 0; i < p; ++i) {
        Put(&v[3 * i], cx, cy, centre);
        Put(&v[3 * i + 1], cx + c[i] * rx, cy + s[i] * ry, edge);
        Put(&v[3 * i + 2], cx + c[i + 1] * rx, cy + s[i + 1] * ry, edge);
    }
}

// Passes the box around the circle. A negative radius only swaps its corners and gives the same
// circle.
void Graphics_DrawCircle(float x, float y, float r, bool outline) {
    Graphics_DrawEllipseColour(x - r, y - r, x + r, y + r, g_prim.colour, g_prim.colour, outline);
}

void Graphics_DrawCircleColour(float x, float y, float r, uint32_t c1, uint32_t c2, bool outline) {
    Graphics_DrawEllipseColour(x - r, y - r, x + r, y + r, WithAlpha(c1), WithAlpha(c2), outline);
}

void Graphics_DrawEllipse(float x1, float y1, float x2, float y2, bool outline) {
    Graphics_DrawEllipseColour(x1, y1, x2, y2, g_prim.colour, g_prim.colour, outline);
}

void Graphics_DrawEllipseGradient(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, bool outline) {
    Graphics_DrawEllipseColour(x1, y1, x2, y2, WithAlpha(c1), WithAlpha(c2), outline);
}

void Graphics_DrawRoundRectColour(float x1, float y1, float x2, float y2, float cw, float ch, uint32_t centre,
                                  uint32_t edge, bool outline) {
    x1 += kPrimitiveOffset;
    y1 += kPrimitiveOffset;
    x2 += kPrimitiveOffset;
    y2 += kPrimitiveOffset;
    float cx = (x1 + x2) / 2.0f, cy = (y1 + y2) / 2.0f;
    float w = std::fabs(x2 - x1), h = std::fabs(y2 - y1);
    // cw and ch are the full width and height of the corner ellipse, not radii. Limited to the
    // rectangle's size, they keep dx and dy from going negative; at the limit the shape becomes an
    // ellipse.
    cw = std::min(cw, w);
    ch = std::min(ch, h);
    float dx = w / 2.0f - cw / 2.0f, dy = h / 2.0f - ch / 2.0f;
    float rx = cw / 2.0f, ry = ch / 2.0f;
    int32_t p = g_prim.precision;
    const float* c = g_prim.cosTable;
    const float* s = g_prim.sinTable;
    // One centre vertex, p / 4 + 1 points for each of the four corners and one closing vertex: 1 +
    // (p + 4) + 1 = p + 6, or 30 at precision 24.
    Vertex24* v = Alloc24(outline ? PRIM_LINESTRIP : PRIM_TRIANGLEFAN, p + 6);
    Put(&v[0], cx, cy, centre);
    int32_t k = 1;
    // The order follows the angle from 0 with y running down: bottom right, bottom left, top left,
    // top right.
    const float centres[4][2] = {{cx + dx, cy + dy}, {cx - dx, cy + dy}, {cx - dx, cy - dy}, {cx + dx, cy - dy}};
    for (int32_t quarter = 0; quarter < 4; ++quarter) {
        // Both ends are included, so the angle between two quarters is used twice, once around
        // each corner's centre. The step between those two points makes the straight side.
        for (int32_t i = quarter * p / 4; i <= (quarter + 1) * p / 4; ++i)
            Put(&v[k++], centres[quarter][0] + c[i] * rx, centres[quarter][1] + s[i] * ry, edge);
    }
    v[k] = v[1];
    // An outline must not start with a line from the centre, so the first vertex is moved onto the
    // edge.
    if (outline) v[0] = v[1];
}

void Graphics_DrawRoundRect(float x1, float y1, float x2, float y2, float cw, float ch, bool outline) {
    RoundRectSorted(x1, y1, x2, y2, cw, ch, g_prim.colour, g_prim.colour, outline);
}

void Graphics_DrawRoundRectGradient(float x1, float y1, float x2, float y2, float cw, float ch, uint32_t c1,
                                    uint32_t c2, bool outline) {
    RoundRectSorted(x1, y1, x2, y2, cw, ch, WithAlpha(c1), WithAlpha(c2), outline);
}

// ---- arrows, buttons, health bars ----

void Graphics_DrawArrow(float x1, float y1, float x2, float y2, float size) {
    float dx = x2 - x1, dy = y2 - y1;
    float len = std::sqrt(dx * dx + dy * dy);
    // Without length there is no direction to point in, so nothing is drawn, not even the shaft.
    if (len == 0.0f) return;
    // The head is never longer than the arrow itself.
    size = std::min(size, len);
    Graphics_DrawLine(x1, y1, x2, y2);
    float ux = size * dx / len, uy = size * dy / len;
    float bx = x2 - ux, by = y2 - uy;
    Vertex24* v = Alloc24(PRIM_TRIANGLELIST, 3);
    Put(&v[0], bx - uy / 3.0f, by + ux / 3.0f, g_prim.colour);
    Put(&v[1], x2, y2, g_prim.colour);
    Put(&v[2], bx + uy / 3.0f, by - ux / 3.0f, g_prim.colour);
}

// Two triangles, split from bottom left to top right, give the lit and the shaded edges, and
// swapping their colours makes the button look pressed. The face comes last and covers all but the
// border.
void Graphics_DrawButton(float x1, float y1, float x2, float y2, bool up) {
    uint32_t light = WithAlpha(0xFFFFFFu), dark = WithAlpha(0x808080u);
    Triangle(x1, y1, x2, y1, x1, y2, up ? light : dark, up ? light : dark, up ? light : dark, false);
    Triangle(x1, y2, x2, y1, x2, y2, up ? dark : light, up ? dark : light, up ? dark : light, false);
    FilledRectangle(x1 + 2.0f, y1 + 2.0f, x2 - 2.0f, y2 - 2.0f, g_prim.colour);
}

void Graphics_DrawHealthbar(float x1, float y1, float x2, float y2, float amount, uint32_t back, uint32_t minColour,
                            uint32_t midColour, uint32_t maxColour, int32_t direction, bool showBack, bool showBorder) {
    // Drawn over the full area before the edges are moved below, so the bar lies on top of it. An
    // empty bar stops after this step and shows the background alone.
    if (showBack) {
        uint32_t b = WithAlpha(back);
        ColourRectangle(x1, y1, x2, y2, b, b, b, b, false);
        if (showBorder) {
            uint32_t black = WithAlpha(0);
            ColourRectangle(x1, y1, x2, y2, black, black, black, black, true);
        }
    }
    amount = std::clamp(amount, 0.0f, 100.0f);
    if (amount <= 0.0f) return;
    float t = amount / 100.0f;
    // Moves one edge and leaves the side the bar grows from in place. With x from 0 to 100 and
    // amount 25, direction 1 gives 75 to 100 and direction 0 gives 0 to 25.
    switch (direction) {
        case 1:
            x1 = x2 - (x2 - x1) * t;
            break;
        case 2:
            y2 = y1 + (y2 - y1) * t;
            break;
        case 3:
            y1 = y2 - (y2 - y1) * t;
            break;
        default:
            x2 = x1 + (x2 - x1) * t;
            break;
    }
    // Two blends meet at the middle colour: amount 25 is halfway from minColour to midColour, 75
    // halfway from midColour to maxColour.
    uint32_t colour = amount <= 50.0f ? Graphics_MergeColour(minColour, midColour, amount / 50.0f)
                                      : Graphics_MergeColour(midColour, maxColour, (amount - 50.0f) / 50.0f);
    uint32_t c = WithAlpha(colour);
    ColourRectangle(x1, y1, x2, y2, c, c, c, c, false);
    if (showBorder) {
        uint32_t black = WithAlpha(0);
        ColourRectangle(x1, y1, x2, y2, black, black, black, black, true);
    }
}

// ---- the user primitive ----

void Graphics_PrimitiveBegin(int32_t kind, int64_t texture) {
    g_user.count = 0;
    g_user.kind = kind;
    g_user.textureId = -1;
    g_user.fromPage = false;
    if (texture == -1) return;
    const TextureArg arg = GR_Texture_Resolve(texture);
    if (arg.kind != TEXTURE_ARG_TEXTURE) {
        g_user.kind = 0;
        ReportRuntimeError("Illegal texture supplied.", false);
        return;
    }
    g_user.textureId = arg.id;
    if (!arg.fromEntry) return;
    g_user.entry = arg.entry;
    g_user.fromPage = true;
    CTextureM* page = GR_Texture_Get(arg.id);
    // The size divides u and v later, so 1 stands in when the page is not found, avoiding a
    // division by zero.
    g_user.textureWidth = page != nullptr ? static_cast<float>(page->Width()) : 1.0f;
    g_user.textureHeight = page != nullptr ? static_cast<float>(page->Height()) : 1.0f;
}

// For a page entry, u and v from 0 to 1 span the entry's area. With x 64, targetWidth 32 and a
// page 256 wide, u = 0.5 becomes (16 + 64) / 256 = 0.3125. Otherwise they are stored as given.
static void AddUserVertex(float x, float y, float u, float v, uint32_t argb) {
    if (g_user.count >= kMaxUserVertices) return;
    if (g_user.fromPage) {
        u = (static_cast<float>(g_user.entry.targetWidth) * u + static_cast<float>(g_user.entry.x)) /
            g_user.textureWidth;
        v = (static_cast<float>(g_user.entry.targetHeight) * v + static_cast<float>(g_user.entry.y)) /
            g_user.textureHeight;
    }
    g_user.vertices[g_user.count++] = Vertex24{x, y, Depth(), argb, u, v};
}

void Graphics_PrimitiveVertex(float x, float y) { AddUserVertex(x, y, 0.0f, 0.0f, g_prim.colour); }

// The vertex has its own alpha here; the draw alpha plays no part.
void Graphics_PrimitiveVertexColour(float x, float y, uint32_t bgr, float alpha) {
    AddUserVertex(x, y, 0.0f, 0.0f, Graphics_ColourToARGB(bgr & 0xFFFFFFu, Graphics_AlphaToByte(alpha)));
}

void Graphics_PrimitiveVertexTexture(float x, float y, float u, float v) { AddUserVertex(x, y, u, v, g_prim.colour); }

void Graphics_PrimitiveVertexTextureColour(float x, float y, float u, float v, uint32_t bgr, float alpha) {
    AddUserVertex(x, y, u, v, Graphics_ColourToARGB(bgr & 0xFFFFFFu, Graphics_AlphaToByte(alpha)));
}

void Graphics_PrimitiveEnd() {
    // The fewest vertices that make one shape, indexed by kind. Slot 0 only keeps the index
    // simple, as kind 0 is refused below.
    static constexpr int32_t kMinimum[7] = {0, 1, 2, 2, 3, 3, 3};
    int32_t kind = g_user.kind;
    if (kind < 1 || kind > 6 || g_user.count < kMinimum[kind]) return;
    // Only the id was kept at begin, so the texture is looked up at the moment of drawing.
    CTextureM* texture = GR_Texture_Get(g_user.textureId);
    auto* v = static_cast<Vertex24*>(Graphics_AllocVerts(kind, texture, sizeof(Vertex24), g_user.count));
    // The buffer and its count are left as they are, so calling end again without a new begin
    // draws the same vertices again.
    std::copy_n(g_user.vertices, g_user.count, v);
}
