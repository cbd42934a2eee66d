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

// The sprites whose frames carry a collision mask (the bounding box).
bool Art_Collides(const std::string& sprite);

// A whole PNG file of a `width` x `height` RGBA picture (`rgba` row by row, 4 bytes a
// pixel in the order red, green, blue, alpha).
std::vector<uint8_t> Art_Png(int32_t width, int32_t height, const std::vector<uint8_t>& rgba);

}  // namespace gameimage
