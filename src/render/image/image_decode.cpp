#include "render/image/image_decode.h"

#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "core/console.h"
#include "core/memory_manager.h"

namespace {

// The texture scale: the divisor of the reported size of scaled PNG decodes. Nothing
// on this platform sets another than 1.
constexpr int32_t kTextureScale = 1;

}  // namespace

bool Image_SizeAllowed(int64_t width, int64_t height) {
    if (width <= 0 || height <= 0 || width > kImageMaxSide || height > kImageMaxSide) return false;
    return width * height * 4 <= kImageMaxBytes;
}

bool Image_SizeFitsData(int64_t width, int64_t height, size_t size) {
    if (!Image_SizeAllowed(width, height)) return false;
    const auto bytes = static_cast<int64_t>(std::min<size_t>(size, size_t{1} << 32));
    return width * height <= kImageFreePixels + bytes * kImagePixelsPerByte;
}

// ---------------------------------------------------------------------------
// PNG

bool PNG_DataCanHold(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Signature, the IHDR chunk's length and name, then width, height, bit depth,
    // colour type, compression, filter, interlace.
    if (bytes == nullptr || size < 29 || std::memcmp(bytes + 12, "IHDR", 4) != 0) return false;
    const auto word = [&](size_t at) {
        return uint64_t{bytes[at]} << 24 | uint64_t{bytes[at + 1]} << 16 | uint64_t{bytes[at + 2]} << 8 | bytes[at + 3];
    };
    const uint64_t width = word(16), height = word(20);
    const uint64_t depth = bytes[24];
    uint64_t channels = 0;
    switch (bytes[25]) {
        case 0:
        case 3:
            channels = 1;
            break;
        case 2:
            channels = 3;
            break;
        case 4:
            channels = 2;
            break;
        case 6:
            channels = 4;
            break;
        default:
            return false;
    }
    if (width == 0 || height == 0 || width > uint64_t{kImageMaxSide} || height > uint64_t{kImageMaxSide}) return false;
    // The filtered rows, a filter byte each (interlaced images have more, never fewer).
    const uint64_t raw = height * (1 + (width * depth * channels + 7) / 8);
    return raw <= kPngMostInflation * static_cast<uint64_t>(size) + kPngFreeRawBytes;
}

namespace {

struct PngDecodeState {
    bool error;
    const uint8_t* data;
    size_t size;
    size_t position;
    int32_t width;
    int32_t height;
    png_structp read;
    png_infop info;
    png_infop endInfo;
    uint8_t* pixels;
    png_bytep* rows;
    int32_t wantWidth;  // when rows are given: the size they are for
    int32_t wantHeight;
};

PngDecodeState* g_png = nullptr;

// Hands out the requested bytes; a request past the end of the data is a library
// error, so a truncated image ends the decode.
void PngRead(png_structp png, png_bytep out, png_size_t length) {
    auto* state = static_cast<PngDecodeState*>(png_get_io_ptr(png));
    if (length > state->size - state->position) png_error(png, "unexpected end of data");
    std::memcpy(out, state->data + state->position, length);
    state->position += length;
}

[[noreturn]] void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

void PngDestroy(PngDecodeState* state) {
    if (state->read != nullptr) png_destroy_read_struct(&state->read, &state->info, &state->endInfo);
    state->read = nullptr;
    state->info = nullptr;
    state->endInfo = nullptr;
}

// Runs inside the setjmp frame of ReadPNG: only plain data lives here.
void PngSetTransforms(PngDecodeState* state) {
    png_structp png = state->read;
    png_infop info = state->info;
    png_read_info(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    const int colourType = png_get_color_type(png, info);
    const bool paletteAlpha = colourType == PNG_COLOR_TYPE_PALETTE && png_get_valid(png, info, PNG_INFO_tRNS) != 0;

    // 16-bit channels become 8-bit, grey below 8 bits is widened to 8.
    if (bitDepth == 16) png_set_strip_16(png);
    if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if ((colourType == PNG_COLOR_TYPE_PALETTE && !paletteAlpha) || colourType == PNG_COLOR_TYPE_GRAY ||
        colourType == PNG_COLOR_TYPE_RGB) {
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    }
    png_uint_32 w = 0, h = 0;
    int depth = 0, type = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &type, nullptr, nullptr, nullptr);
    if (!Image_SizeAllowed(w, h)) png_error(png, "image size out of bounds");
    if (state->rows != nullptr &&
        (static_cast<int64_t>(w) != state->wantWidth || static_cast<int64_t>(h) != state->wantHeight))
        png_error(png, "image size differs from the rows given");
    state->width = static_cast<int32_t>(w);
    state->height = static_cast<int32_t>(h);
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // Every path above ends in four bytes a pixel; anything else is refused.
    if (png_get_rowbytes(png, info) != static_cast<size_t>(state->width) * 4) png_error(png, "unexpected row size");
}

// Whether every chunk the read will reach lies inside the data (the chunks before
// the first IDAT for a header read, all of them up to IEND otherwise). libpng
// allocates and clears a chunk's declared length before it reads the chunk, so a
// few bytes declaring gigabytes would cost gigabytes: such a chunk is refused here,
// before libpng sees it. Data that ends between chunks is left to libpng, which
// fails it when it reads past the end.
bool PngChunksInsideData(const uint8_t* data, size_t size, bool headerOnly) {
    size_t at = 8;
    while (size - at >= 8) {
        const uint64_t length =
            uint64_t{data[at]} << 24 | uint64_t{data[at + 1]} << 16 | uint64_t{data[at + 2]} << 8 | data[at + 3];
        const uint8_t* name = data + at + 4;
        if (headerOnly && std::memcmp(name, "IDAT", 4) == 0) return true;
        if (length > PNG_UINT_31_MAX || length + 4 > size - at - 8) return false;
        if (std::memcmp(name, "IEND", 4) == 0) return true;
        at += 12 + static_cast<size_t>(length);
    }
    return true;
}

// Decodes the state's data (the whole image, or the header only). Logs failures.
bool ReadPNG(PngDecodeState* state, bool headerOnly) {
    if (state->size < 8 || png_sig_cmp(state->data, 0, 8) != 0) {
        LogConsole->Output("Not a PNG\n");
        state->error = true;
        LogConsole->Output("ReadPNG :: a PNG error occured\n");
        return false;
    }
    if (!PngChunksInsideData(state->data, state->size, headerOnly)) {
        LogConsole->Output("ReadPNG :: a chunk runs past the end of the data\n");
        state->error = true;
        LogConsole->Output("ReadPNG :: a PNG error occured\n");
        return false;
    }
    state->position = 8;
    state->read = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (state->read != nullptr) state->info = png_create_info_struct(state->read);
    if (state->info != nullptr) state->endInfo = png_create_info_struct(state->read);
    if (state->endInfo == nullptr) {
        PngDestroy(state);
        state->error = true;
        LogConsole->Output("ReadPNG :: a PNG error occured\n");
        return false;
    }
    // Every object touched after a library error lives in the state, so nothing
    // with a destructor and no local modified after setjmp is crossed by the jump.
    if (setjmp(png_jmpbuf(state->read)) != 0) {
        PngDestroy(state);
        state->error = true;
        LogConsole->Output("ReadPNG :: a PNG error occured\n");
        return false;
    }
    png_set_read_fn(state->read, state, PngRead);
    png_set_sig_bytes(state->read, 8);
    // The image limits the other decoders keep, and a bound on any one chunk's
    // block. The ancillary chunks (text, colour profiles, ...) change no pixel this
    // decoder makes, and libpng would hold each whole (its length checked only
    // after the block is made): they are skipped unread. IHDR, PLTE, tRNS, IDAT and
    // IEND are read as ever.
    png_set_user_limits(state->read, kImageMaxSide, kImageMaxSide);
    png_set_chunk_malloc_max(state->read, kPngMostChunkBytes);
    png_set_keep_unknown_chunks(state->read, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    PngSetTransforms(state);
    if (headerOnly) return true;
    // No pixel block for an image whose data cannot hold it.
    if (!PNG_DataCanHold(state->data, state->size)) png_error(state->read, "image larger than its data can hold");
    const size_t rowBytes = static_cast<size_t>(state->width) * 4;
    if (state->rows == nullptr) {
        // An image there is no memory for is refused like a damaged one.
        state->pixels = static_cast<uint8_t*>(
            MemoryManager::TryAlloc(rowBytes * static_cast<size_t>(state->height), __FILE__, __LINE__));
        if (state->pixels == nullptr) {
            LogConsole->Output("ReadPNG :: no memory for a %d x %d image\n", state->width, state->height);
            png_error(state->read, "no memory for the image");
        }
        state->rows = static_cast<png_bytep*>(MEM_ALLOC(sizeof(png_bytep) * static_cast<size_t>(state->height)));
        for (int32_t i = 0; i < state->height; ++i) state->rows[i] = state->pixels + rowBytes * static_cast<size_t>(i);
    }
    png_read_image(state->read, state->rows);
    // The file must go on to its end chunk: one cut short after its pixel data is
    // damaged like any other, not an image.
    png_read_end(state->read, state->endInfo);
    return true;
}

PngDecodeState* PngNewState(const void* data, size_t size) {
    auto* state = static_cast<PngDecodeState*>(MEM_ALLOC_CLEAR(sizeof(PngDecodeState)));
    state->data = static_cast<const uint8_t*>(data);
    state->size = data == nullptr ? 0 : size;
    return state;
}

void PngDeleteState(PngDecodeState* state) {
    PngDestroy(state);
    MEM_FREE(state->pixels);
    MEM_FREE(state->rows);
    MEM_FREE(state);
}

}  // namespace

bool PNG_HasState() { return g_png != nullptr; }

void PNG_FreeImage() {
    if (g_png == nullptr) return;
    PngDeleteState(g_png);
    g_png = nullptr;
}

uint8_t* PNG_DecodeImage(const void* data, size_t size, int32_t* width, int32_t* height, bool scale) {
    const int32_t factor = scale && kTextureScale > 1 ? kTextureScale : 1;
    if (g_png == nullptr) {
        PngDecodeState* state = PngNewState(data, size);
        if (!ReadPNG(state, false)) {
            PngDeleteState(state);
            *width = -1;
            *height = -1;
            return nullptr;
        }
        g_png = state;
        if (factor > 1) {
            auto* px = reinterpret_cast<uint32_t*>(state->pixels);
            PNG_BoxDownscale(state->width / 2, state->height / 2, px, state->width, state->height, px);
        }
    }
    *width = g_png->width / factor;
    *height = g_png->height / factor;
    return g_png->pixels;
}

bool PNG_GetImageSize(const void* data, size_t size, int32_t* width, int32_t* height, bool scale) {
    const int32_t factor = scale && kTextureScale > 1 ? kTextureScale : 1;
    if (g_png == nullptr) {
        PngDecodeState* state = PngNewState(data, size);
        if (!ReadPNG(state, true)) {
            PngDeleteState(state);
            *width = -1;
            *height = -1;
            return false;
        }
        g_png = state;
    }
    *width = g_png->width / factor;
    *height = g_png->height / factor;
    PNG_FreeImage();
    return true;
}

bool PNG_DecodeInto(const void* data, size_t size, int32_t width, int32_t height, uint8_t* dst, size_t pitch) {
    if (dst == nullptr || width <= 0 || height <= 0 || pitch < static_cast<size_t>(width) * 4) return false;
    PngDecodeState* state = PngNewState(data, size);
    state->wantWidth = width;
    state->wantHeight = height;
    state->rows = static_cast<png_bytep*>(MEM_ALLOC(sizeof(png_bytep) * static_cast<size_t>(height)));
    for (int32_t i = 0; i < height; ++i) state->rows[i] = dst + pitch * static_cast<size_t>(i);
    const bool ok = ReadPNG(state, false);
    PngDeleteState(state);
    return ok;
}

void PNG_BoxDownscale(int32_t dstWidth, int32_t dstHeight, uint32_t* dst, int32_t srcWidth, int32_t srcHeight,
                      const uint32_t* src) {
    if (dstWidth <= 0 || dstHeight <= 0 || srcWidth <= 0 || srcHeight <= 0) return;
    const int64_t stepX = int64_t{srcWidth} * 65536 / dstWidth;
    const int64_t stepY = int64_t{srcHeight} * 65536 / dstHeight;
    for (int32_t i = 0; i < dstHeight; ++i) {
        int64_t sy = (i * stepY) >> 16;
        if (sy > srcHeight - 1) sy = srcHeight - 1;
        const int64_t sy1 = sy + 1 < srcHeight ? sy + 1 : sy;
        for (int32_t j = 0; j < dstWidth; ++j) {
            int64_t sx = (j * stepX) >> 16;
            if (sx > srcWidth - 1) sx = srcWidth - 1;
            const int64_t sx1 = sx + 1 < srcWidth ? sx + 1 : sx;
            const uint32_t p[4] = {src[sy * srcWidth + sx], src[sy * srcWidth + sx1], src[sy1 * srcWidth + sx],
                                   src[sy1 * srcWidth + sx1]};
            uint32_t out = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                uint32_t sum = 0;
                for (uint32_t v : p) sum += (v >> shift) & 0xFF;
                out |= ((sum >> 2) & 0xFF) << shift;
            }
            dst[int64_t{i} * dstWidth + j] = out;
        }
    }
}

// ---------------------------------------------------------------------------
// JPEG

namespace {

struct JpegError {
    jpeg_error_mgr base;
    jmp_buf jump;
};

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    std::longjmp(err->jump, 1);
}
void JpegMessage(j_common_ptr) {}
void JpegEmit(j_common_ptr, int) {}

void JpegInitSource(j_decompress_ptr) {}
void JpegTermSource(j_decompress_ptr) {}
// The whole image is handed out at once; asking for more means the data ended early.
boolean JpegFill(j_decompress_ptr cinfo) {
    cinfo->err->msg_code = JERR_INPUT_EOF;
    cinfo->err->error_exit(reinterpret_cast<j_common_ptr>(cinfo));
    return FALSE;
}
void JpegSkip(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* src = cinfo->src;
    if (static_cast<size_t>(count) > src->bytes_in_buffer) JpegFill(cinfo);
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<size_t>(count);
}

// A progressive image of endless scans would keep the decoder busy for ever, and
// each scan walks the whole image: the scans run are bounded, and so is the work of
// all of them together by the data (a scan may cover the image with a few bytes).
constexpr int kJpegMaxScans = 1000;
constexpr int64_t kJpegScansPerImage = 64;
void JpegProgress(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor) return;
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    const auto size = *static_cast<const size_t*>(cinfo->client_data);
    const int64_t pixels = int64_t{d->image_width} * d->image_height;
    const int64_t budget = kJpegScansPerImage * (kImageFreePixels + static_cast<int64_t>(size) * kImagePixelsPerByte);
    if (d->input_scan_number > kJpegMaxScans || d->input_scan_number * pixels > budget) {
        cinfo->err->msg_code = JERR_NOTIMPL;
        cinfo->err->error_exit(cinfo);
    }
}

struct JpegJob {
    jpeg_decompress_struct cinfo;
    JpegError err;
    jpeg_source_mgr src;
    jpeg_progress_mgr progress;
    uint8_t* row;
    uint8_t* result;
    size_t size;  // of the data
    int32_t width;
    int32_t height;
    bool headerOnly;
};

// Runs inside the setjmp frame of ReadJPEG: all state lives in the job.
void JpegDecode(JpegJob* job) {
    j_decompress_ptr cinfo = &job->cinfo;
    int status = jpeg_read_header(cinfo, FALSE);
    while (status == JPEG_HEADER_TABLES_ONLY) status = jpeg_read_header(cinfo, FALSE);
    if (status != JPEG_HEADER_OK) return;
    if (!Image_SizeAllowed(cinfo->image_width, cinfo->image_height)) return;
    // The size alone is answered for any image; pixels only for one the data can hold.
    if (!job->headerOnly && !Image_SizeFitsData(cinfo->image_width, cinfo->image_height, job->size)) return;
    if (job->headerOnly) {
        jpeg_calc_output_dimensions(cinfo);
        if (!Image_SizeAllowed(cinfo->output_width, cinfo->output_height)) return;
        job->width = static_cast<int32_t>(cinfo->output_width);
        job->height = static_cast<int32_t>(cinfo->output_height);
        return;
    }
    jpeg_start_decompress(cinfo);
    const int32_t w = static_cast<int32_t>(cinfo->output_width);
    const int32_t h = static_cast<int32_t>(cinfo->output_height);
    const int comps = cinfo->output_components;
    if (!Image_SizeAllowed(w, h) || comps < 1 || comps > 4) return;
    job->row = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(w) * static_cast<size_t>(comps)));
    job->result = static_cast<uint8_t*>(
        MemoryManager::TryAllocClear(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, __FILE__, __LINE__));
    if (job->result == nullptr) {
        LogConsole->Output("ReadJPEG :: no memory for a %d x %d image\n", w, h);
        return;
    }
    while (cinfo->output_scanline < cinfo->output_height) {
        const int32_t y = static_cast<int32_t>(cinfo->output_scanline);
        JSAMPROW rows[1] = {job->row};
        if (jpeg_read_scanlines(cinfo, rows, 1) != 1) JpegFill(cinfo);
        auto* out = reinterpret_cast<uint32_t*>(job->result) + static_cast<size_t>(y) * static_cast<size_t>(w);
        const uint8_t* in = job->row;
        for (int32_t x = 0; x < w; ++x, in += comps) {
            switch (comps) {
                case 1:
                    out[x] = 0xFF000000u | in[0] * 0x010101u;
                    break;
                case 3:
                    out[x] = 0xFF000000u | uint32_t{in[0]} << 16 | uint32_t{in[1]} << 8 | in[2];
                    break;
                case 4:
                    out[x] = uint32_t{in[3]} << 24 | uint32_t{in[0]} << 16 | uint32_t{in[1]} << 8 | in[2];
                    break;
                default:
                    break;
            }
        }
    }
    jpeg_finish_decompress(cinfo);
    job->width = w;
    job->height = h;
}

}  // namespace

namespace {

// Decodes (or reads the header of) a JPEG; the job answers the size, and the pixels
// unless only the header was asked for. A MemoryManager block the caller frees.
JpegJob* RunJpeg(const void* data, size_t size, bool headerOnly) {
    auto* job = static_cast<JpegJob*>(MEM_ALLOC_CLEAR(sizeof(JpegJob)));
    job->headerOnly = headerOnly;
    job->size = size;
    job->cinfo.err = jpeg_std_error(&job->err.base);
    job->err.base.error_exit = JpegErrorExit;
    job->err.base.output_message = JpegMessage;
    job->err.base.emit_message = JpegEmit;
    if (setjmp(job->err.jump) != 0) {
        jpeg_destroy_decompress(&job->cinfo);
        MEM_FREE(job->row);
        MEM_FREE(job->result);
        job->row = nullptr;
        job->result = nullptr;
        job->width = job->height = 0;
        return job;
    }
    jpeg_create_decompress(&job->cinfo);
    job->cinfo.mem->max_memory_to_use = kImageMaxBytes;
    job->src.next_input_byte = static_cast<const JOCTET*>(data);
    job->src.bytes_in_buffer = size;
    job->src.init_source = JpegInitSource;
    job->src.fill_input_buffer = JpegFill;
    job->src.skip_input_data = JpegSkip;
    job->src.resync_to_restart = jpeg_resync_to_restart;
    job->src.term_source = JpegTermSource;
    job->cinfo.src = &job->src;
    job->progress.progress_monitor = JpegProgress;
    job->cinfo.progress = &job->progress;
    job->cinfo.client_data = &job->size;
    JpegDecode(job);
    jpeg_destroy_decompress(&job->cinfo);
    MEM_FREE(job->row);
    job->row = nullptr;
    return job;
}

}  // namespace

bool JPEG_GetImageSize(const void* data, size_t size, int32_t* width, int32_t* height) {
    if (data == nullptr || size == 0) return false;
    JpegJob* job = RunJpeg(data, size, true);
    const bool ok = job->width > 0 && job->height > 0;
    if (ok) {
        *width = job->width;
        *height = job->height;
    }
    MEM_FREE(job);
    return ok;
}

uint8_t* ReadJPEG(const void* data, size_t size, int32_t* width, int32_t* height) {
    if (data == nullptr || size == 0) return nullptr;
    JpegJob* job = RunJpeg(data, size, false);
    uint8_t* result = job->width > 0 ? job->result : nullptr;
    if (result == nullptr)
        MEM_FREE(job->result);
    else {
        *width = job->width;
        *height = job->height;
    }
    MEM_FREE(job);
    return result;
}

// ---------------------------------------------------------------------------
// GIF

namespace {

struct GifSource {
    const uint8_t* data;
    size_t size;
    size_t position;
};

// Copies what is left of the request; a short count makes giflib fail the read.
int GifRead(GifFileType* gif, GifByteType* out, int length) {
    auto* src = static_cast<GifSource*>(gif->UserData);
    if (length <= 0) return 0;
    size_t n = static_cast<size_t>(length);
    if (n > src->size - src->position) n = src->size - src->position;
    std::memcpy(out, src->data + src->position, n);
    src->position += n;
    return static_cast<int>(n);
}

// Reads the first image's raster (de-interlaced) into a new block; null on any error.
// Only the first image is read: later frames could hold many more images than the
// data's size suggests and are of no use here.
uint8_t* GifReadRaster(GifFileType* gif, int32_t w, int32_t h) {
    auto* raster = static_cast<uint8_t*>(MemoryManager::TryAlloc(size_t(w) * size_t(h), __FILE__, __LINE__));
    bool ok = raster != nullptr;
    if (gif->Image.Interlace) {
        static constexpr int32_t kStart[4] = {0, 4, 2, 1};
        static constexpr int32_t kStep[4] = {8, 8, 4, 2};
        for (int pass = 0; ok && pass < 4; ++pass)
            for (int32_t y = kStart[pass]; ok && y < h; y += kStep[pass])
                ok = DGifGetLine(gif, raster + size_t(y) * size_t(w), w) == GIF_OK;
    } else {
        for (int32_t y = 0; ok && y < h; ++y) ok = DGifGetLine(gif, raster + size_t(y) * size_t(w), w) == GIF_OK;
    }
    if (ok) return raster;
    MEM_FREE(raster);
    return nullptr;
}

}  // namespace

bool GIF_GetImageSize(const void* data, size_t size, int32_t* width, int32_t* height) {
    if (data == nullptr || size == 0) return false;
    GifSource source{static_cast<const uint8_t*>(data), size, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&source, GifRead, &error);
    if (gif == nullptr) return false;
    const bool ok = gif->SWidth > 0 && gif->SHeight > 0 && Image_SizeAllowed(gif->SWidth, gif->SHeight);
    if (ok) {
        *width = gif->SWidth;
        *height = gif->SHeight;
    }
    DGifCloseFile(gif, &error);
    return ok;
}

uint8_t* ReadGIF(const void* data, size_t size, int32_t* width, int32_t* height) {
    if (data == nullptr || size == 0) return nullptr;
    GifSource source{static_cast<const uint8_t*>(data), size, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&source, GifRead, &error);
    if (gif == nullptr) return nullptr;
    uint8_t* result = nullptr;
    uint8_t* raster = nullptr;
    int transparent = -1;
    // The screen size is checked before anything is read for it.
    bool reading = Image_SizeFitsData(gif->SWidth, gif->SHeight, size);
    while (reading) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) != GIF_OK) break;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) != GIF_OK) break;
            // A graphic control block with its transparency bit names the transparent index.
            if (ext != nullptr && code == GRAPHICS_EXT_FUNC_CODE && ext[0] == 4 && (ext[1] & 1) != 0)
                transparent = ext[4];
            while (ext != nullptr) {
                if (DGifGetExtensionNext(gif, &ext) != GIF_OK) {
                    reading = false;
                    break;
                }
            }
        } else if (type == IMAGE_DESC_RECORD_TYPE) {
            const size_t frameStart = source.position;
            if (DGifGetImageDesc(gif) == GIF_OK && Image_SizeFitsData(gif->Image.Width, gif->Image.Height, size))
                raster = GifReadRaster(gif, gif->Image.Width, gif->Image.Height);
            // The screen is what the caller works on (keying, smoothing, textures), and
            // everything on it outside the image is empty: its size must fit the image's
            // own data, not the file's, so a tiny image cannot claim a huge screen.
            if (raster != nullptr && !Image_SizeFitsData(gif->SWidth, gif->SHeight, source.position - frameStart)) {
                MEM_FREE(raster);
                raster = nullptr;
            }
            break;
        } else {
            break;  // the end of the file before any image
        }
    }
    // The first image's own colour map, else the global one; without either there
    // are no colours to give.
    const ColorMapObject* map = gif->Image.ColorMap != nullptr ? gif->Image.ColorMap : gif->SColorMap;
    if (raster != nullptr && map != nullptr && map->Colors != nullptr) {
        const int32_t w = gif->SWidth;
        const int32_t h = gif->SHeight;
        result = static_cast<uint8_t*>(
            MemoryManager::TryAllocClear(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, __FILE__, __LINE__));
        if (result == nullptr) LogConsole->Output("ReadGIF :: no memory for a %d x %d image\n", w, h);
        auto* out = reinterpret_cast<uint32_t*>(result);
        // The image is placed at its position on the screen, clipped to it.
        const int32_t left = gif->Image.Left, top = gif->Image.Top;
        const int32_t iw = gif->Image.Width, ih = result != nullptr ? gif->Image.Height : 0;
        for (int32_t y = 0; y < ih; ++y) {
            const int32_t sy = top + y;
            if (sy < 0 || sy >= h) continue;
            for (int32_t x = 0; x < iw; ++x) {
                const int32_t sx = left + x;
                if (sx < 0 || sx >= w) continue;
                const int index = raster[static_cast<size_t>(y) * static_cast<size_t>(iw) + x];
                if (index == transparent || index >= map->ColorCount) continue;
                const GifColorType& c = map->Colors[index];
                out[static_cast<size_t>(sy) * static_cast<size_t>(w) + sx] =
                    0xFF000000u | uint32_t{c.Red} << 16 | uint32_t{c.Green} << 8 | c.Blue;
            }
        }
        if (result != nullptr) {
            *width = w;
            *height = h;
        }
    }
    MEM_FREE(raster);
    DGifCloseFile(gif, &error);
    return result;
}
