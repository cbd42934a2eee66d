// The art chunks of the game's image (SPRT, BGND, TPAG, TXTR), drawn at build time:
// every sprite frame a flat colour of its sprite's own (made from its name) with a
// darker 1-pixel border, each frame a shade of its own and its number written in the
// debug font where it fits; sprite fonts with the debug font's glyph shapes, trimmed
// into their entries; backgrounds as tileable checks. All of it is packed onto
// texture pages of up to 2048 x 2048 with 1 pixel between pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data_image_writer.h"
#include "game_inventory.h"

namespace gameimage {

// Adds the four art chunks to `desc`.
void AddArtChunks(const gameinv::Inventory& inv, dataimage::GameImageDesc& desc);

// The fill colour (0xAARRGGBB, opaque) of frame `frame` of the sprite or background
// named `name`: a hue from the name, away from red, neither dark nor pale, a little
// darker for each frame up to the sixteenth.
uint32_t Art_FillColour(const std::string& name, int32_t frame);
// The border colour of a frame: its fill colour darkened.
uint32_t Art_BorderColour(const std::string& name, int32_t frame);

// The relative luminance (0 black to 1 white) of an opaque colour 0xAARRGGBB, and the
// contrast ratio of two colours: (lighter + 0.05) / (darker + 0.05), 1 to 21.
double Art_Luminance(uint32_t argb);
double Art_Contrast(uint32_t a, uint32_t b);

// A picture (or a sprite font's text) drawn over another, and the contrast the two
// must have at least: `front`'s frame `frontFrame` (-1: each) in the drawing colour
// `colour` (0xBBGGRR, as the game sets it; a font's glyphs are white, so its text is
// that colour) over `back`'s frame `backFrame`, whose fill and border both count when
// `backFrame` is -1 (each frame), the fill alone when one frame is named (two states
// of one control told apart).
struct Art_Readable {
    std::string front;
    int32_t frontFrame = -1;
    uint32_t colour = 0xFFFFFF;
    std::string back;
    int32_t backFrame = -1;
    double minimum = 4.5;
};
// The pairs the game's screens draw: text and marks over their panels (4.5:1), each
// selected entry against the plain one (2:1).
const std::vector<Art_Readable>& Art_ReadablePairs();
// The pairs of `pairs` under their minimum with the colours made here, each as a line
// naming both pictures, their colours and the ratio; a name that is no sprite or
// background of `inv` is a fault too. The art chunks are not made while any is left.
std::vector<std::string> Art_Unreadable(const gameinv::Inventory& inv, const std::vector<Art_Readable>& pairs);

// The sprites whose frames carry a collision mask (the bounding box).
bool Art_Collides(const std::string& sprite);

// A whole PNG file of a `width` x `height` RGBA picture (`rgba` row by row, 4 bytes a
// pixel in the order red, green, blue, alpha).
std::vector<uint8_t> Art_Png(int32_t width, int32_t height, const std::vector<uint8_t>& rgba);

}  // namespace gameimage
