// Test images made with the codec libraries themselves (libpng, libjpeg, giflib),
// so the decoders are checked against data they did not write.
#pragma once

#include <gif_lib.h>
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace image_fixtures {

struct PngDesc {
    int width = 0, height = 0;
    int colourType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    std::vector<uint8_t> rows;       // packed rows as libpng takes them
    std::vector<png_color> palette;  // colour type 3
    std::vector<uint8_t> trns;       // palette alpha entries
    int interlace = PNG_INTERLACE_NONE;
};

inline void AppendBytes(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}
inline void NoFlush(png_structp) {}

inline std::vector<uint8_t> EncodePng(const PngDesc& desc) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, AppendBytes, NoFlush);
    png_set_IHDR(png, info, desc.width, desc.height, desc.bitDepth, desc.colourType, desc.interlace,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!desc.palette.empty()) png_set_PLTE(png, info, desc.palette.data(), static_cast<int>(desc.palette.size()));
    if (!desc.trns.empty()) png_set_tRNS(png, info, desc.trns.data(), static_cast<int>(desc.trns.size()), nullptr);
    png_write_info(png, info);
    const size_t rowBytes = desc.rows.size() / static_cast<size_t>(desc.height);
    std::vector<png_bytep> rows(static_cast<size_t>(desc.height));
    for (int i = 0; i < desc.height; ++i)
        rows[static_cast<size_t>(i)] = const_cast<uint8_t*>(desc.rows.data()) + rowBytes * static_cast<size_t>(i);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Components 1 (grey) or 3 (RGB), rows packed.
inline std::vector<uint8_t> EncodeJpeg(int width, int height, int components, const std::vector<uint8_t>& pixels,
                                       int quality) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* mem = nullptr;
    unsigned long memSize = 0;
    jpeg_mem_dest(&cinfo, &mem, &memSize);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + size_t(cinfo.next_scanline) * size_t(width * components));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> out(mem, mem + memSize);
    std::free(mem);
    return out;
}

inline int AppendGif(GifFileType* gif, const GifByteType* data, int n) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + n);
    return n;
}

// One image at (left, top) of a screen; transparent < 0 writes no graphic control block
// with the bit set (a block with the bit clear when transparent == -2).
inline std::vector<uint8_t> EncodeGif(int screenW, int screenH, int left, int top, int w, int h,
                                      const std::vector<GifColorType>& colours, const std::vector<uint8_t>& indices,
                                      int transparent, bool localMap = false) {
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, AppendGif, &error);
    ColorMapObject* map = GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, screenW, screenH, 8, 0, localMap ? nullptr : map);
    if (transparent != -1) {
        GifByteType gcb[4] = {static_cast<GifByteType>(transparent >= 0 ? 1 : 0), 0, 0,
                              static_cast<GifByteType>(transparent >= 0 ? transparent : 0)};
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gcb);
    }
    EGifPutImageDesc(gif, left, top, w, h, false, localMap ? map : nullptr);
    for (int y = 0; y < h; ++y) EGifPutLine(gif, const_cast<GifPixelType*>(indices.data() + size_t(y) * size_t(w)), w);
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

}  // namespace image_fixtures
