// Textured quads from whole textures of the texture list, written straight into the
// vertex batch (six vertices of a triangle list a quad, stride 24). Each answers
// false and draws nothing for a texture id that is not valid; a texture whose
// device texture could not be made still draws, bound to no texture. Angles are in
// radians; a positive angle turns the image counter-clockwise on the screen.
// Colours are BGR (red in the low byte).
#pragma once

#include <cstdint>

// The whole texture at (x, y) in white at the draw alpha.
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
