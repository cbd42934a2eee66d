// Test images made with the codec libraries themselves (libpng, libjpeg, giflib),
// so the decoders are checked against data they did not write.
#pragma once

#include <gif_lib.h>
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

// The ancillary chunks a paint program or an exporter writes: colour space and
// profile, resolution, time, background, text in all three forms (XMP among them),
// a suggested palette, a calibration and a physical scale; all of them before the
// image data, as such files have them.
inline void AddAncillaryChunks(png_structp png, png_infop info) {
    png_set_gAMA_fixed(png, info, 45455);
    png_set_cHRM_fixed(png, info, 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000);
    // A profile of no tags: libpng checks its header (length, signature, spaces, illuminant).
    std::vector<uint8_t> profile(132, 0);
    profile[3] = 132;
    std::memcpy(profile.data() + 36, "acsp", 4);
    std::memcpy(profile.data() + 12, "mntr", 4);
    std::memcpy(profile.data() + 16, "RGB ", 4);
    std::memcpy(profile.data() + 20, "XYZ ", 4);
    const uint8_t d50[12] = {0, 0, 0xF6, 0xD6, 0, 1, 0, 0, 0, 0, 0xD3, 0x2D};  // the PCS illuminant
    std::memcpy(profile.data() + 68, d50, sizeof d50);
    png_set_iCCP(png, info, "sRGB built-in", PNG_COMPRESSION_TYPE_BASE, profile.data(),
                 static_cast<png_uint_32>(profile.size()));
    png_set_pHYs(png, info, 2835, 2835, PNG_RESOLUTION_METER);
    png_time when{2026, 12, 17, 15, 30, 0};
    png_set_tIME(png, info, &when);
    png_color_16 background{0, 0, 0, 0, 0x80};
    png_set_bKGD(png, info, &background);
    static char software[] = "Software", paint[] = "a paint program", comment[] = "Comment";
    static char longText[] = "a longer remark, compressed because it is long enough to be worth it ...";
    static char xmpKey[] = "XML:com.adobe.xmp", xmp[] = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"></x:xmpmeta>";
    static char empty[] = "";
    png_text texts[3]{};
    texts[0].compression = PNG_TEXT_COMPRESSION_NONE;
    texts[0].key = software;
    texts[0].text = paint;
    texts[1].compression = PNG_TEXT_COMPRESSION_zTXt;
    texts[1].key = comment;
    texts[1].text = longText;
    texts[2].compression = PNG_ITXT_COMPRESSION_NONE;
    texts[2].key = xmpKey;
    texts[2].text = xmp;
    texts[2].lang = empty;
    texts[2].lang_key = empty;
    png_set_text(png, info, texts, 3);
    static char splt[] = "suggested";
    png_sPLT_entry entries[2] = {{1, 2, 3, 255, 10}, {200, 100, 50, 255, 5}};
    png_sPLT_t palette{splt, 8, entries, 2};
    png_set_sPLT(png, info, &palette, 1);
    static char purpose[] = "calibration", units[] = "K";
    static char p0[] = "0", p1[] = "1";
    char* params[2] = {p0, p1};
    png_set_pCAL(png, info, purpose, 0, 255, 0, 2, units, params);
    png_set_sCAL(png, info, PNG_SCALE_METER, 0.001, 0.001);
}

inline std::vector<uint8_t> EncodePng(const PngDesc& desc, bool ancillary = false) {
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
    if (ancillary) AddAncillaryChunks(png, info);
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

// A PNG chunk as it is stored: length, name, data, CRC-32 of name and data.
inline void AppendPngChunk(std::vector<uint8_t>& out, const char* name, const std::vector<uint8_t>& data,
                           uint32_t declared) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(declared >> shift));
    const size_t start = out.size();
    out.insert(out.end(), name, name + 4);
    out.insert(out.end(), data.begin(), data.end());
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = start; i < out.size(); ++i) {
        crc ^= out[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    crc ^= 0xFFFFFFFFu;
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(crc >> shift));
}

// The signature, a 1 x 1 RGBA IHDR, then a chunk of the given name declaring
// `declared` bytes of which only the first few follow: the end of the data comes
// long before the chunk's.
inline std::vector<uint8_t> PngDeclaringChunk(const char* name, uint32_t declared) {
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    AppendPngChunk(out, "IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0}, 13);
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(declared >> shift));
    out.insert(out.end(), name, name + 4);
    out.insert(out.end(), {'C', 'o', 'm', 'm'});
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
