// Textured quads written straight into the vertex batch (six vertices of a triangle
// list a quad, stride 24, top-left, top-right, bottom-right twice, bottom-left,
// top-left unless said otherwise), from whole textures of the texture list or from
// texture-page entries. An entry's quad places the stored pixels at their offsets
// inside the untrimmed frame, so a trimmed and an untrimmed image land on the same
// pixels; a target size of 0 counts as 1. Each answers false and draws nothing for a
// texture id that is not valid, no entry, or an entry whose page is not a texture
// in use; a texture whose device texture could not be made still draws, bound to no
// texture. Angles are in radians; a positive angle turns the image counter-clockwise
// on the screen, and an angle below 0.001 (0.01 for the general quads) is no turn.
// Colours are BGR (red in the low byte); alpha bytes are truncated unless said
// otherwise.
#pragma once

#include <cstdint>

class CTextureM;
struct TexturePageEntry;

// While on, the quads marked "corner ids" put the corner's number into the lowest
// bit of red (bit 1 of the number) and of blue (bit 0) of each vertex colour:
// top-left 0, top-right 1, bottom-right 2, bottom-left 3.
void GR_Texture_SetCornerIds(bool on);
bool GR_Texture_CornerIds();
// Back to where a process starts: corner ids off.
void GR_Texture_ResetDrawSettings();

// One quad with its four corners (top-left, top-right, bottom-right, bottom-left),
// the texture rectangle (u0, v0) .. (u1, v1) and four ARGB colours as they are.
bool GR_Texture_DrawQuad(CTextureM* texture, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                         float y4, float u0, float v0, float u1, float v1, uint32_t c1, uint32_t c2, uint32_t c3,
                         uint32_t c4);

// The whole texture at (x, y) in white at the draw alpha; corner ids.
bool GR_Texture_Draw(int32_t id, float x, float y);
// Scaled about the origin (xo, yo) of the image and turned about (x, y).
bool GR_Texture_DrawExt(int32_t id, float xo, float yo, float x, float y, float xscale, float yscale, float angle,
                        uint32_t colour, float alpha);
// The part (left, top, w, h) of the image, its top-left corner at (x, y).
bool GR_Texture_DrawPart(int32_t id, float left, float top, float w, float h, float x, float y, float xscale,
                         float yscale, float angle, uint32_t colour, float alpha);
// As the part, with a colour for each corner (top-left, top-right, bottom-right, bottom-left).
bool GR_Texture_DrawGeneral(int32_t id, float left, float top, float w, float h, float x, float y, float xscale,
                            float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
// Tiles the image from (x, y) over the region (left, top, width, height),
// horizontally and/or vertically; one four-vertex fan a tile.
bool GR_Texture_DrawTiled(int32_t id, float xo, float yo, float x, float y, float xscale, float yscale, bool htiled,
                          bool vtiled, float left, float top, float width, float height, uint32_t colour, float alpha);

// ---- texture-page entries (all with corner ids) ----

// The image at (x, y) in white at the draw alpha.
bool GR_Texture_DrawEntry(const TexturePageEntry* entry, float x, float y);
// The stored pixels stretched over four points (top-left, top-right, bottom-right,
// bottom-left); offsets and frame size play no part.
bool GR_Texture_DrawEntryPos(const TexturePageEntry* entry, float x1, float y1, float x2, float y2, float x3, float y3,
                             float x4, float y4, uint32_t colour, float alpha);
// Scaled about the frame's origin (xo, yo) and turned about (x, y).
bool GR_Texture_DrawEntryExt(const TexturePageEntry* entry, float xo, float yo, float x, float y, float xscale,
                             float yscale, float angle, uint32_t colour, float alpha);
// The part (left, top, w, h) of the frame, its top-left corner at (x, y). A part
// reaching into a trimmed margin is cut there and the quad moved by the whole pixels
// cut; the part is limited to the stored image, and nothing is drawn (true) when
// nothing of it is left. Vertices top-left, top-right, bottom-left, top-right,
// bottom-right, bottom-left.
bool GR_Texture_DrawEntryPart(const TexturePageEntry* entry, float left, float top, float w, float h, float x, float y,
                              float xscale, float yscale, float angle, uint32_t colour, float alpha);
// As the part with a colour for each corner (top-left, top-right, bottom-right,
// bottom-left), alpha rounded to nearest, texture coordinates in page pixels
// without the source-to-target ratio.
bool GR_Texture_DrawEntryGeneral(const TexturePageEntry* entry, float left, float top, float w, float h, float x,
                                 float y, float xscale, float yscale, float angle, uint32_t c1, uint32_t c2,
                                 uint32_t c3, uint32_t c4, float alpha);
// Tiles the frame from (x, y) over the region given (left, top, width, height), as
// far as the visible world rectangle of the current view reaches, at the frame's
// spacing; false for a scale
// below 0.0001. Neither direction tiling draws the image once. Vertices bottom-left,
// top-left, top-right, top-right, bottom-right, bottom-left; corner ids bottom-left 0,
// top-left 1, top-right 2, bottom-right 3. Whole rows are reserved at once, split only
// by the batch limit; a row or a column count past what one reservation holds is cut
// to it.
bool GR_Texture_DrawEntryTiled(const TexturePageEntry* entry, float xo, float yo, float x, float y, float xscale,
                               float yscale, bool htiled, bool vtiled, float left, float top, float width, float height,
                               uint32_t colour, float alpha);
