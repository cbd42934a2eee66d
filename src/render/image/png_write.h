// Writes 8-bit RGBA PNG files (over libpng). The pixels are bytes red, green, blue,
// alpha, rows of width x 4 bytes.
#pragma once

#include <cstdint>
#include <vector>

// Encodes the pixels as a PNG into `out`; false (out emptied) on failure.
bool PNG_Encode(const uint8_t* pixels, int32_t width, int32_t height, std::vector<uint8_t>& out);

// The name is mapped into the save area; missing folders are created and the file
// is replaced only once the whole image is encoded. True when it was written.
bool write_png_file(const char* fileName, const uint8_t* pixels, int32_t width, int32_t height);
