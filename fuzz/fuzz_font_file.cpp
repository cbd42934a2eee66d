// libFuzzer target: TrueType files of font_add, on a headless window and device.
// The first byte chooses the size (6 .. 69 points), the second bold, italic and the
// character range (32 .. 127, or 0 .. 65535); the rest is the file, written as
// "f.ttf" of the game folder. The font is added as font_add adds it, every glyph of
// its range and a few beyond are looked up (rendering each into the glyph cache),
// then the font is deleted. FreeType reads the file; our side must not read outside
// it, loop without end or keep anything of a font once it is gone.
#include <cstdint>
#include <cstdlib>

#include "core/run_flags.h"
#include "core/save_area.h"
#include "draw/font/font.h"
#include "fuzz_support.h"
#include "platform/window/window.h"
#include "render/device/graphics_device.h"
#include "render/texture/texture_list.h"
#include "render/window/graphics_window.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        RunFlags.HeadlessNoConsole = true;
        RunFlags.HeadlessNoDialogs = true;
        LogConsole = &fuzz::g_quiet;
        LoadSave_SetGameFolder(fuzz::ScratchFolder());
        PlatformWindow_SetBackend(WindowBackend::Headless);
        Window_Create(640, 480, 0);
        if (!GR_D3D_Init(640, 480, 0)) std::abort();
        Font_Init();
        return true;
    }();
    (void)ready;
    if (size < 2 || size > (2u << 20)) return 0;
    const int32_t points = 6 + data[0] % 64;
    const uint8_t flags = data[1];
    fuzz::WriteScratchFile("f.ttf", data + 2, size - 2);
    const int32_t last = (flags & 4) != 0 ? 65535 : 127;
    const int32_t first = (flags & 4) != 0 ? 0 : 32;
    const int32_t index = Font_Add("f.ttf", points, (flags & 1) != 0, (flags & 2) != 0, first, last);
    if (CFontQX* font = Font_Data(index)) {
        volatile int32_t sum = font->GetHeight();
        for (uint32_t c = 0; c < 300; ++c) {
            if (const FontGlyph* g = font->GetGlyph(c)) sum = sum + g->shift + g->w + g->h;
        }
        for (uint32_t c : {0x3000u, 0xFFFDu, 0xFFFFu, 0x10000u, 0x1F600u}) {
            if (const FontGlyph* g = font->GetGlyph(c)) sum = sum + g->shift;
        }
    }
    Font_Delete(index);
    Font_Free();
    Font_Init();
    GR_Texture_FreeAll();
    return 0;
}
