// Sprites the writer draws itself, for example games and tests that need something
// to see: each a rectangle of one colour inside a border of the same colour at half
// brightness, one frame, packed side by side (1 pixel apart) on one texture page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data_image_writer.h"

namespace dataimage {

struct GeneratedSpriteDesc {
    std::string name;
    int32_t width = 16;
    int32_t height = 16;
    int32_t xOrigin = 0;
    int32_t yOrigin = 0;
    uint32_t colour = 0xFFFFFF;  // 0xRRGGBB
};

// The sprite's pixel at (x, y) as 0xAARRGGBB (opaque): the border on the outer
// pixel rows and columns, the colour inside.
uint32_t GeneratedSpritePixel(const GeneratedSpriteDesc& sprite, int32_t x, int32_t y);

// Adds the SPRT, TPAG and TXTR chunks of the sprites (their indexes are their
// places in the list; each has a full bounding box and no mask). Throws
// std::invalid_argument for a size outside 1..1024.
void AddGeneratedSprites(GameImageDesc& desc, const std::vector<GeneratedSpriteDesc>& sprites);

// A whole PNG file of a `width` x `height` picture, `rgba` row by row with 4 bytes a
// pixel (red, green, blue, alpha).
std::vector<uint8_t> PngImage(int32_t width, int32_t height, const std::vector<uint8_t>& rgba);

}  // namespace dataimage
