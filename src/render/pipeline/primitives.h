// The immediate-mode 2D shapes (points, lines, thick lines, triangles, rectangles,
// ellipses and circles, rounded rectangles, arrows, buttons, health bars and the
// user primitive built vertex by vertex), the draw colour and alpha, and clears.
// Each shape reserves its vertices in the vertex batch without a texture and writes
// them in the draw colour at the drawing depth. Colours given here are BGR (red in
// the low byte) unless a name says ARGB.
#pragma once

#include <cstdint>

class CTextureM;

// The 2D offset: added to the coordinates of the shapes that take it, so that the
// runner's whole coordinates land on the pixels meant under the 2D projection.
constexpr float kPrimitiveOffset = 1.0f;

uint32_t Graphics_MakeColour(int32_t red, int32_t green, int32_t blue);
void Graphics_SetColour(uint32_t bgr);
uint32_t Graphics_GetColour();
// Clamped to 0..1; stored as a byte (x 255, truncated).
void Graphics_SetAlpha(float alpha);
float Graphics_GetAlpha();
// The current colour as a vertex colour (ARGB).
uint32_t Graphics_CurrentARGB();
// Back to where a process starts: opaque black, circle precision 24, no user
// primitive begun.
void Graphics_ResetPrimitives();

// Clears target, depth and stencil: to a BGR colour with its alpha in the top byte,
// or to a BGR colour and an alpha 0..1.
void Graphics_Clear(uint32_t colour);
void Graphics_ClearAlpha(uint32_t bgr, float alpha);

void Graphics_DrawPoint(float x, float y);
void Graphics_DrawPointColour(float x, float y, uint32_t bgr);
void Graphics_DrawLine(float x1, float y1, float x2, float y2);
void Graphics_DrawLineColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2);
void Graphics_DrawLineWidth(float x1, float y1, float x2, float y2, float width);
void Graphics_DrawLineWidthColour(float x1, float y1, float x2, float y2, float width, uint32_t c1, uint32_t c2);
void Graphics_DrawTriangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline);
void Graphics_DrawTriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2,
                                 uint32_t c3, bool outline);
void Graphics_DrawRectangle(float x1, float y1, float x2, float y2, bool outline);
void Graphics_DrawRectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3,
                                  uint32_t c4, bool outline);

// Precision 4..64 in steps of 4.
void Graphics_SetCirclePrecision(int32_t precision);
int32_t Graphics_GetCirclePrecision();
void Graphics_InitCircleTables();
// Centre and edge colours are ARGB here.
void Graphics_DrawEllipseColour(float x1, float y1, float x2, float y2, uint32_t centreArgb, uint32_t edgeArgb,
                                bool outline);
void Graphics_DrawCircle(float x, float y, float r, bool outline);
void Graphics_DrawCircleColour(float x, float y, float r, uint32_t c1, uint32_t c2, bool outline);
void Graphics_DrawEllipse(float x1, float y1, float x2, float y2, bool outline);
void Graphics_DrawEllipseGradient(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, bool outline);
// Centre and edge colours are ARGB here; the corners as given (the wrappers sort them).
void Graphics_DrawRoundRectColour(float x1, float y1, float x2, float y2, float cornerW, float cornerH,
                                  uint32_t centreArgb, uint32_t edgeArgb, bool outline);
void Graphics_DrawRoundRect(float x1, float y1, float x2, float y2, float cornerW, float cornerH, bool outline);
void Graphics_DrawRoundRectGradient(float x1, float y1, float x2, float y2, float cornerW, float cornerH, uint32_t c1,
                                    uint32_t c2, bool outline);
void Graphics_DrawArrow(float x1, float y1, float x2, float y2, float size);
void Graphics_DrawButton(float x1, float y1, float x2, float y2, bool up);
// amount 0..100; direction 0 from the left, 1 from the right, 2 from the top, 3 from the bottom.
void Graphics_DrawHealthbar(float x1, float y1, float x2, float y2, float amount, uint32_t back, uint32_t minColour,
                            uint32_t midColour, uint32_t maxColour, int32_t direction, bool showBack, bool showBorder);

// The user primitive. `texture` is -1 for none, a texture id of the texture list,
// or the handle of a texture-page entry, whose page texture is used and whose place
// on the page maps u and v; anything else is the runtime error "Illegal texture
// supplied." and the primitive draws nothing.
// kind 1..6 (the batch's primitive types); texture -1 for none.
void Graphics_PrimitiveBegin(int32_t kind, int64_t texture);
void Graphics_PrimitiveVertex(float x, float y);
void Graphics_PrimitiveVertexColour(float x, float y, uint32_t bgr, float alpha);
void Graphics_PrimitiveVertexTexture(float x, float y, float u, float v);
void Graphics_PrimitiveVertexTextureColour(float x, float y, float u, float v, uint32_t bgr, float alpha);
void Graphics_PrimitiveEnd();
