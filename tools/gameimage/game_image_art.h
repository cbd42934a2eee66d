// The art chunks of the game's image (SPRT, BGND, TPAG, TXTR): every sprite and
// background with its size, origin, box and frame count, each frame and background
// with a texture-page entry, on solid-colour placeholder pages.
#pragma once

#include <cstdint>
#include <vector>

#include "data_image_writer.h"
#include "game_inventory.h"

namespace gameimage {

// Adds the four art chunks to `desc`.
void AddArtChunks(const gameinv::Inventory& inv, dataimage::GameImageDesc& desc);

// A whole PNG file of a `width` x `height` RGBA picture of one colour (0xAARRGGBB).
std::vector<uint8_t> SolidPng(int32_t width, int32_t height, uint32_t argb);

}  // namespace gameimage
