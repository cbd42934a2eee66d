/*
 * Finds image files, recognises their format by the first bytes and turns them into bitmap
 * loaders, and builds the result map for downloads. ImageFile_HeaderSize follows the same order of
 * formats as ImageFile_Decode, so a caller can learn the size before it pays for decoding. JPEG
 * and GIF go through one helper, while PNG has its own path because its pixels belong to the
 * decoder's single state.
 */
#include "draw/image_file.h"

#include <cstring>

#include "core/format.h"
#include "core/memory_manager.h"
#include "core/save_area.h"
#include "data/ds/ds_map.h"
#include "render/image/bitmap.h"
#include "render/image/image_decode.h"
#include "services/async_requests.h"

namespace {

// The length is tested first, so data shorter than the signature is never read past its end.
bool StartsWith(const uint8_t* data, size_t size, const uint8_t* prefix, size_t length) {
    return size >= length && std::memcmp(data, prefix, length) == 0;
}

constexpr uint8_t kJpegSignature[] = {0xFF, 0xD8, 0xFF};
constexpr uint8_t kGifSignature[] = {'G', 'I', 'F', '8'};
constexpr uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G'};

using Decoder = uint8_t* (*)(const void* data, size_t size, int32_t* width, int32_t* height);

// A loader over what a decoder of MemoryManager blocks makes of the data, or null.
BitmapLoader* DecodeWith(Decoder decoder, const uint8_t* data, size_t size) {
    int32_t width = 0;
    int32_t height = 0;
    uint8_t* pixels = decoder(data, size, &width, &height);
    if (pixels == nullptr) return nullptr;
    BitmapLoader* loader = BitmapLoader_Create(pixels, width, height);
    // The block is freed whether or not a loader came out, so the loader must not depend on it
    // afterwards.
    MEM_FREE(pixels);
    return loader;
}

}  // namespace

bool ImageFile_IsWebAddress(const char* name) {
    return name != nullptr && (std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "https://", 8) == 0);
}

bool ImageFile_Exists(const char* name) {
    return name != nullptr && (LoadSave_SaveFileExists(name) || LoadSave_GameFileExists(name));
}

uint8_t* ImageFile_Read(const char* name, int32_t* sizeOut) {
    if (name == nullptr) return nullptr;
    // The save area decides alone once it has the file: if reading it fails, the game folder is
    // not tried.
    if (LoadSave_SaveFileExists(name)) return LoadSave_LoadSaveFile(name, sizeOut);
    if (LoadSave_GameFileExists(name)) return LoadSave_LoadGameFile(name, sizeOut);
    return nullptr;
}

BitmapLoader* ImageFile_Decode(const uint8_t* data, size_t size, PngCheck png) {
    if (data == nullptr || size == 0) return nullptr;
    if (StartsWith(data, size, kJpegSignature, sizeof kJpegSignature)) {
        // A failed decode does not return here but falls through to the PNG step, which under
        // PngCheck::Signature then refuses the data.
        if (BitmapLoader* loader = DecodeWith(ReadJPEG, data, size)) return loader;
    }
    if (StartsWith(data, size, kGifSignature, sizeof kGifSignature)) {
        if (BitmapLoader* loader = DecodeWith(ReadGIF, data, size)) return loader;
    }
    if (png == PngCheck::Signature && !StartsWith(data, size, kPngSignature, sizeof kPngSignature)) return nullptr;
    int32_t width = 0;
    int32_t height = 0;
    const uint8_t* pixels = PNG_DecodeImage(data, size, &width, &height, false);
    BitmapLoader* loader = pixels != nullptr ? BitmapLoader_Create(pixels, width, height) : nullptr;
    // Releases the decoder's own pixels, so it must come after the loader is created; it also runs
    // when decoding failed.
    PNG_FreeImage();
    return loader;
}

bool ImageFile_HeaderSize(const uint8_t* data, size_t size, PngCheck png, int32_t* width, int32_t* height) {
    if (data == nullptr || size == 0) return false;
    // A size is answered only when the data can hold it, as the decoders require:
    // a few bytes claiming a huge picture make no stand-in of that size either.
    if (StartsWith(data, size, kJpegSignature, sizeof kJpegSignature) && JPEG_GetImageSize(data, size, width, height)) {
        return Image_SizeFitsData(*width, *height, size);
    }
    if (StartsWith(data, size, kGifSignature, sizeof kGifSignature) && GIF_GetImageSize(data, size, width, height)) {
        return Image_SizeFitsData(*width, *height, size);
    }
    if (png == PngCheck::Signature && !StartsWith(data, size, kPngSignature, sizeof kPngSignature)) return false;
    // The PNG check comes last, as in decoding; under PngCheck::Fallback it also sees data whose
    // JPEG or GIF header could not be read.
    return PNG_GetImageSize(data, size, width, height, false) && PNG_DataCanHold(data, size);
}

void ImageFile_LoggableAddress(char* dest, size_t capacity, const char* url) {
    if (capacity == 0) return;
    dest[0] = '\0';
    if (url == nullptr) return;
    // Credentials stand between "//" and the last '@' before the path.
    const char* authority = std::strstr(url, "//");
    if (authority != nullptr) {
        authority += 2;
        // Stops at the first '/', '?' or '#', so an '@' in the path or query is not taken for the
        // end of the credentials.
        const size_t hostEnd = std::strcspn(authority, "/?#");
        const char* at = nullptr;
        for (size_t i = 0; i < hostEnd; ++i) {
            if (authority[i] == '@') at = authority + i;
        }
        if (at != nullptr) {
            Format_Bounded(dest, capacity, "%.*s%s", static_cast<int>(authority - url), url, at + 1);
            return;
        }
    }
    Format_Bounded(dest, capacity, "%s", url);
}

bool ImageFile_Arrived(const HTTP_REQ_CONTEXT* context) { return context->buffer != nullptr && context->received > 0; }

// A null URL becomes an empty text, and the status reflects only whether bytes arrived, not
// whether they decode.
int32_t ImageFile_ResultMap(const HTTP_REQ_CONTEXT* context, int32_t index) {
    return CreateDsMap({{"filename", 0, context->url != nullptr ? context->url : ""},
                        {"id", static_cast<double>(index), nullptr},
                        {"http_status", static_cast<double>(context->httpStatus), nullptr},
                        {"status", ImageFile_Arrived(context) ? 0.0 : -1.0, nullptr}});
}
