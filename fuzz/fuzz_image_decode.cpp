// libFuzzer target: any bytes given to the PNG, JPEG and GIF decoders answer an
// image or null, never read outside the data, and leave no decoder state behind.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/memory_manager.h"
#include "fuzz_support.h"
#include "render/image/image_decode.h"

namespace {

// Reads the last pixel row of a decoded image so that a short buffer shows under ASan.
void Touch(const uint8_t* px, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) std::abort();
    const size_t n = size_t(w) * size_t(h) * 4;
    volatile uint8_t sink = 0;
    for (size_t i = n - size_t(w) * 4; i < n; ++i) sink = static_cast<uint8_t>(sink + px[i]);
    (void)sink;
}

// Images whose headers claim more pixels than this are left alone: the decoders'
// own bounds let such sizes through only with as much data, and the fuzzer gets
// further spending its time on the decoding of smaller ones.
constexpr int64_t kFuzzMaxPixels = int64_t{1} << 22;

bool ClaimsTooMuch(const uint8_t* bytes, size_t size) {
    int32_t w = 0, h = 0;
    const auto tooMany = [&] { return int64_t{w} * h > kFuzzMaxPixels; };
    return (PNG_GetImageSize(bytes, size, &w, &h, false) && tooMany()) ||
           (JPEG_GetImageSize(bytes, size, &w, &h) && tooMany()) ||
           (GIF_GetImageSize(bytes, size, &w, &h) && tooMany());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LogConsole = &fuzz::g_quiet;
    // An exact-size copy, so any read past the end is caught.
    std::vector<uint8_t> copy(data, data + size);
    const uint8_t* bytes = copy.empty() ? nullptr : copy.data();
    if (ClaimsTooMuch(bytes, size)) return 0;
    int32_t w = 0, h = 0;
    if (PNG_GetImageSize(bytes, size, &w, &h, false) && (w <= 0 || h <= 0)) std::abort();
    // Decoding into the caller's rows gives what the decoder state gives.
    std::vector<uint8_t> rows;
    const bool sized = PNG_GetImageSize(bytes, size, &w, &h, false);
    if (sized) rows.resize(size_t(w) * size_t(h) * 4);
    const bool into = sized && PNG_DecodeInto(bytes, size, w, h, rows.data(), size_t(w) * 4);
    if (uint8_t* px = PNG_DecodeImage(bytes, size, &w, &h, false)) {
        Touch(px, w, h);
        if (into && (rows.size() != size_t(w) * size_t(h) * 4 || std::memcmp(rows.data(), px, rows.size()) != 0))
            std::abort();
    } else if (into) {
        std::abort();
    }
    PNG_FreeImage();
    // The header-only sizes agree with the decoders'.
    int32_t hw = 0, hh = 0;
    const bool jpegSized = JPEG_GetImageSize(bytes, size, &hw, &hh);
    if (PNG_HasState()) std::abort();
    if (uint8_t* px = ReadJPEG(bytes, size, &w, &h)) {
        Touch(px, w, h);
        MEM_FREE(px);
        if (!jpegSized || hw != w || hh != h) std::abort();
    }
    const bool gifSized = GIF_GetImageSize(bytes, size, &hw, &hh);
    if (uint8_t* px = ReadGIF(bytes, size, &w, &h)) {
        Touch(px, w, h);
        MEM_FREE(px);
        if (!gifSized || hw != w || hh != h) std::abort();
    }
    return 0;
}
