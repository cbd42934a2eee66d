/*
 * Reads pixels back from the back buffer or a surface's texture and writes them as a PNG. Screen
 * requests are cut to the buffer, while surface requests are only checked for size and passed on
 * as they are. Both end in WriteBlock, which takes over the block, and the whole-picture calls
 * just supply the full size.
 */
#include "draw/screen_capture.h"

#include <algorithm>
#include <cstdint>

#include "core/code/runtime_error.h"
#include "core/memory_manager.h"
#include "render/device/graphics_device.h"
#include "render/image/pixel_helpers.h"
#include "render/image/png_write.h"
#include "render/texture/pixel_transfers.h"
#include "render/texture/surface.h"
#include "render/texture/texture_list.h"

namespace {

// The largest side of a surface; a saved part is never larger.
constexpr int32_t kLargestSide = 8192;

// Writes a read-back block (ARGB words) as a PNG file and frees it.
bool WriteBlock(const char* fileName, uint32_t* block, int32_t width, int32_t height, bool opaque) {
    // Both pixel steps work in place, so the block no longer holds ARGB words afterwards.
    auto* pixels = reinterpret_cast<uint8_t*>(block);
    Pixels_SwapRedBlue(pixels, width, height);
    if (opaque) Pixels_SetOpaque(pixels, width, height);
    const bool written = write_png_file(fileName, pixels, width, height);
    // Reached whether or not the write succeeded; callers must not touch the block again.
    MEM_FREE(block);
    return written;
}

bool NameGiven(const char* fileName) {
    if (fileName != nullptr && fileName[0] != '\0') return true;
    ReportRuntimeError("Trying to save screen to empty image file name.", false);
    return false;
}

}  // namespace

bool Command_ScreenSave(const char* fileName) {
    int32_t width = 0, height = 0;
    Graphics_GetBackBufferSize(&width, &height);
    return Command_ScreenSavePart(fileName, 0, 0, width, height);
}

bool Command_ScreenSavePart(const char* fileName, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!NameGiven(fileName)) return false;
    int32_t backWidth = 0, backHeight = 0;
    Graphics_GetBackBufferSize(&backWidth, &backHeight);
    // 64-bit, so that sums with extreme arguments cannot overflow.
    int64_t left = x, top = y, w = width, h = height;
    if (left < 0) {
        // An x of -10 with width 100 leaves 90 columns from 0.
        w += left;
        left = 0;
    }
    if (top < 0) {
        h += top;
        top = 0;
    }
    // With a 640-pixel buffer, x 600 and width 100 leave 40; an x past the edge goes negative and
    // is refused below.
    w = std::min<int64_t>(w, backWidth - left);
    h = std::min<int64_t>(h, backHeight - top);
    if (w <= 0 || h <= 0) return false;
    int32_t readWidth = static_cast<int32_t>(w), readHeight = static_cast<int32_t>(h);
    // The sizes go in by address, and their values after the call size the file.
    uint32_t* block = Graphics_ReadBackBuffer(backWidth, backHeight, static_cast<int32_t>(left),
                                              static_cast<int32_t>(top), &readWidth, &readHeight);
    if (block == nullptr) return false;
    return WriteBlock(fileName, block, readWidth, readHeight, true);
}

bool Surface_SavePart(int32_t surfaceId, const char* fileName, int32_t x, int32_t y, int32_t width, int32_t height) {
    // Unlike the screen path, a missing name is refused without a report.
    if (fileName == nullptr || fileName[0] == '\0') return false;
    if (width <= 0 || height <= 0 || width > kLargestSide || height > kLargestSide) return false;
    CTextureM* texture = GR_Texture_Get(Surface_GetTexture(surfaceId));
    if (texture == nullptr) return false;
    uint32_t* block = Graphics_ReadTexture(texture, x, y, width, height);
    if (block == nullptr) return false;
    return WriteBlock(fileName, block, width, height, false);
}

bool Surface_Save(int32_t surfaceId, const char* fileName) {
    return Surface_SavePart(surfaceId, fileName, 0, 0, Surface_GetWidth(surfaceId), Surface_GetHeight(surfaceId));
}
