// Decoders of PNG, JPEG and GIF data held in memory (over libpng, libjpeg and
// giflib). Every decoder takes data from outside: damaged or truncated data, or an
// image whose size is out of bounds, answers null and nothing is read past the
// data. Decoded pixels are 32-bit words 0xAARRGGBB (bytes blue, green, red, alpha),
// rows top to bottom without gaps.
#pragma once

#include <cstddef>
#include <cstdint>

// The largest image the decoders accept: each side at most this, and at most
// kImageMaxBytes of pixels.
constexpr int32_t kImageMaxSide = 32768;
constexpr int64_t kImageMaxBytes = int64_t{1} << 29;  // 512 MiB
// Whether width x height is a size the decoders accept.
bool Image_SizeAllowed(int64_t width, int64_t height);
// The JPEG and GIF decoders bound their work by the data they are given: an image
// may have at most kImagePixelsPerByte pixels for each byte of its file, past a
// first kImageFreePixels (256 x 256). A flat picture needs more data than that in
// either format (GIF's codes give at most about 2,700 pixels a byte, JPEG's Huffman
// codes a few hundred); a file of a few hundred bytes claiming a huge picture does
// not get one. A GIF's screen counts against its first image's data alone.
constexpr int64_t kImagePixelsPerByte = 4096;
constexpr int64_t kImageFreePixels = int64_t{1} << 16;
// Whether a decoder spends work on width x height pixels from `size` bytes.
bool Image_SizeFitsData(int64_t width, int64_t height, size_t size);

// Deflate makes at most 1032 bytes of each byte it is given: a PNG's filtered rows
// (its pixels before decoding) can be no more than that times its size. A PNG is
// decoded, and its pixel block made, only when its data could hold its header's
// size (with kPngFreeRawBytes allowed for any file).
constexpr uint64_t kPngMostInflation = 1032;
constexpr uint64_t kPngFreeRawBytes = 4096;
bool PNG_DataCanHold(const void* data, size_t size);
// The largest block libpng may make for one chunk (a palette, transparency, the
// decompressed stream's working buffers). Every chunk libpng reads must lie inside
// the data it is given, or the image is refused before libpng sees it.
constexpr size_t kPngMostChunkBytes = size_t{8} << 20;

// The one PNG decoder state. PNG_DecodeImage answers the state's pixel buffer
// (owned by the state) or null with width and height -1; while a state exists no
// other PNG is decoded and the existing one answers, so every caller releases it
// with PNG_FreeImage as soon as it has taken the pixels.
uint8_t* PNG_DecodeImage(const void* data, size_t size, int32_t* width, int32_t* height, bool scale);
void PNG_FreeImage();
// Reads the header only; leaves no state behind.
bool PNG_GetImageSize(const void* data, size_t size, int32_t* width, int32_t* height, bool scale);
// Decodes a PNG of exactly width x height straight into `dst` (rows `pitch` bytes
// apart), without the decoder state. False, with the rows partly written, when the
// data is damaged or the image has another size.
bool PNG_DecodeInto(const void* data, size_t size, int32_t width, int32_t height, uint8_t* dst, size_t pitch);
// Whether a PNG decoder state exists (tests and diagnostics).
bool PNG_HasState();

// Halves (or in general box-filters) 32-bit pixels; dst may be src.
void PNG_BoxDownscale(int32_t dstWidth, int32_t dstHeight, uint32_t* dst, int32_t srcWidth, int32_t srcHeight,
                      const uint32_t* src);

// A new MemoryManager block of width x height x 4 bytes, owned by the caller, or null.
uint8_t* ReadJPEG(const void* data, size_t size, int32_t* width, int32_t* height);
// The same for the first image of a GIF, placed on its logical screen.
uint8_t* ReadGIF(const void* data, size_t size, int32_t* width, int32_t* height);
// The size ReadJPEG and ReadGIF would give, from the header alone; false when the
// header is damaged or the size out of bounds.
bool JPEG_GetImageSize(const void* data, size_t size, int32_t* width, int32_t* height);
bool GIF_GetImageSize(const void* data, size_t size, int32_t* width, int32_t* height);
