// libFuzzer target: any bytes loaded as a sprite strip or a background either load
// whole (every frame the sprite's size, a texture per frame) or change nothing.
// The first byte gives the frame count, the second the options; the rest is the image.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "draw/image_file.h"
#include "draw/layers/background.h"
#include "draw/sprite/sprite.h"
#include "draw/sprite/sprite_assets.h"
#include "fuzz_support.h"
#include "render/image/bitmap.h"
#include "render/image/image_decode.h"

namespace {

// Images whose headers claim more pixels than this are left alone (a too-large
// background alone becomes a stand-in of up to 8192 x 8192 pixels). Keying,
// smoothing, the frames' masks and textures cost about 2 us a pixel under the
// sanitizers, so a picture of this size that its data does warrant still loads
// well inside the run's timeout.
constexpr int64_t kFuzzMaxPixels = int64_t{1} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LogConsole = &fuzz::g_quiet;
    if (size < 2) return 0;
    const int32_t frames = static_cast<int8_t>(data[0]);
    const uint8_t options = data[1];
    // An exact-size copy, so any read past the end is caught.
    std::vector<uint8_t> image(data + 2, data + size);
    const bool transparent = (options & 1) != 0;
    const bool smooth = (options & 2) != 0;
    const PngCheck png = (options & 4) != 0 ? PngCheck::Signature : PngCheck::Fallback;
    int32_t w = 0, h = 0;
    if (ImageFile_HeaderSize(image.data(), image.size(), PngCheck::Fallback, &w, &h) &&
        int64_t{w} * h > kFuzzMaxPixels) {
        return 0;
    }

    const int32_t index = Sprite_AddEmpty();
    CSprite* sprite = Sprite_Data(index);
    if (Sprite_LoadFromData(sprite, image.data(), image.size(), png, frames, true, transparent, smooth, false, 0, 0,
                            !transparent)) {
        if (sprite->frameCount < 1 || sprite->textureCount != sprite->frameCount) std::abort();
        for (int32_t i = 0; i < sprite->frameCount; ++i) {
            const CBitmap32* frame = Sprite_FrameBitmap(sprite, i);
            if (frame == nullptr || frame->GetWidth() != sprite->width || frame->GetHeight() != sprite->height)
                std::abort();
        }
    } else if (sprite->frameCount != 0 || sprite->frameBitmaps != nullptr) {
        std::abort();
    }
    if (PNG_HasState()) std::abort();
    Sprite_ResetTable();

    CBackground background;
    if (background.LoadFromData("fuzz", image.data(), image.size(), png, transparent, smooth, false, !transparent)) {
        if (background.bitmap == nullptr || background.bitmap->GetWidth() != background.width) std::abort();
    } else if (background.bitmap != nullptr || background.textureId != -1) {
        std::abort();
    }
    return 0;
}
