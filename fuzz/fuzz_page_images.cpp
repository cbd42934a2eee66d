// libFuzzer target: page images through their own readers, on a headless window and
// device (Mesa's software rasteriser). The first byte picks the reader, the rest is
// the image:
//   0  a texture page of the game data (GR_Texture_LoadPage), made at once
//   1  the same page made on demand, then uploaded as its first draw does
//   2  a skeleton atlas page: the page file "page.png" beside the atlas, read by
//      the atlas's page callback into the page's texture and size
// Images of more than 2^20 pixels by their header are skipped (each one is drawn
// into a real texture). Nothing may read outside the image, and every texture made
// goes again.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/save_area.h"
#include "draw/image_file.h"
#include "draw/sprite/skeleton.h"
#include "fuzz_support.h"
#include "platform/skeleton/skeleton_kit.h"
#include "platform/window/window.h"
#include "render/device/graphics_device.h"
#include "render/image/image_decode.h"
#include "render/texture/texture.h"
#include "render/texture/texture_list.h"
#include "render/window/graphics_window.h"

namespace {

constexpr int64_t kMostPixels = int64_t{1} << 20;

void StartOnce() {
    static bool started = false;
    if (started) return;
    started = true;
    LogConsole = &fuzz::g_quiet;
    LoadSave_SetGameFolder(fuzz::ScratchFolder());
    PlatformWindow_SetBackend(WindowBackend::Headless);
    Window_Create(64, 64, 0);
    if (!GR_D3D_Init(64, 64, 0)) std::abort();
}

void TexturePage(const std::vector<uint8_t>& image, bool onDemand) {
    TextureM_SetCreateOnDemand(onDemand);
    const int32_t id = GR_Texture_LoadPage(image.data(), image.size(), 0);
    if (id >= 0) {
        if (onDemand) (void)TextureM_EnsureUploaded(GR_Texture_Get(id));
        GR_Texture_Free(id);
    }
    TextureM_SetCreateOnDemand(false);
}

void AtlasPage(const std::vector<uint8_t>& image) {
    // The kit names the page file by the atlas's folder and the page's name; the
    // callback reads it through the save area and the game folder (the scratch one).
    fuzz::WriteScratchFile("page.png", image.data(), image.size());
    SkAtlasPage page;
    page.name = "page.png";
    Skeleton_CreateAtlasPageTexture(&page, "page.png");
    if (page.rendererObject >= 0) {
        if (page.width <= 0 || page.height <= 0) std::abort();
        GR_Texture_Free(static_cast<int32_t>(page.rendererObject));
    }
    Skeleton_DisposeAtlasPageTexture(&page);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (4u << 20)) return 0;
    StartOnce();
    // An exact-size copy, so a read past the image shows under ASan.
    std::vector<uint8_t> image(data + 1, data + size);
    int32_t w = 0, h = 0;
    if (ImageFile_HeaderSize(image.data(), image.size(), PngCheck::Fallback, &w, &h) && int64_t{w} * h > kMostPixels) {
        return 0;
    }
    switch (data[0] % 3) {
        case 0:
            TexturePage(image, false);
            break;
        case 1:
            TexturePage(image, true);
            break;
        default:
            AtlasPage(image);
            break;
    }
    GR_Texture_FreeAll();
    return 0;
}
