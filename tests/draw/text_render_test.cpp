// Text drawn for real offscreen and compared with CPU references made here: a
// proportional sprite font from the frames' own pixels (plain, four-coloured and
// turned 90 degrees), and a DejaVu Sans line from FreeType's own bitmaps.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/save_area.h"
#include "draw/font/font.h"
#include "draw/font/text.h"
#include "draw/sprite/sprite.h"
#include "draw/sprite/sprite_assets.h"
#include "platform/window/window.h"
#include "render/device/graphics_device.h"
#include "render/image/bitmap.h"
#include "render/pipeline/matrices.h"
#include "render/pipeline/primitives.h"
#include "render/pipeline/render_states.h"
#include "render/pipeline/vertex_batch.h"
#include "render/texture/pixel_transfers.h"
#include "support/draw/digit_font.h"
#include "support/draw/runtime_sprite.h"
#include "support/render/real_device.h"
#include "support/render/textured_reference.h"

namespace text_render_test {

constexpr int32_t kWidth = 480, kHeight = 320;
using digit_font::FrameTexels;
using digit_font::kFrameH;
using digit_font::kFrames;
using digit_font::kFrameW;
using digit_font::Texel;

// Per channel a (1 - f) + b f, rounded.
uint32_t Mix(uint32_t a, uint32_t b, double f) {
    // The loop covers the three low bytes only, so the result's top byte stays 0 and Opaque adds
    // the alpha. Halves round away from zero: mixing 0 and 255 at 0.5 gives 127.5, stored as 128.
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const double v = ((a >> shift) & 0xFF) * (1 - f) + ((b >> shift) & 0xFF) * f;
        out |= static_cast<uint32_t>(std::lround(v)) << shift;
    }
    return out;
}
// Script colour (BGR) to an opaque vertex colour.
uint32_t Opaque(uint32_t bgr) { return 0xFF000000u | (bgr & 0xFF) << 16 | (bgr & 0xFF00) | (bgr >> 16 & 0xFF); }

TEST(TextPixelTest, SpriteFontAndTrueTypeLinesMatchTheirReferences) {
    TErrStreamConsole console;
    tagIConsole* saved = LogConsole;
    LogConsole = &console;
    ASSERT_TRUE(OpenRealDevice(kWidth, kHeight));
    ASSERT_TRUE(Graphics_BeginFrame());
    Graphics_SetViewport(0, 0, kWidth, kHeight);
    Graphics_SetViewArea(0, 0, kWidth, kHeight, 0);
    Graphics_SetInterpolation(false);
    Sprite_ResetTable();
    Font_Free();
    Text_Shutdown();

    const int32_t spriteIndex = AddRuntimeSprite(kFrames, kFrameW, kFrameH, [](int32_t k) {
        CBitmap32* b = CBitmap32::Create(kFrameW, kFrameH, 0);
        for (int32_t y = 0; y < kFrameH; ++y)
            for (int32_t x = 0; x < kFrameW; ++x) b->GetPixels()[y * kFrameW + x] = Texel(k, x, y);
        return b;
    });
    Sprite_FramesChanged(Sprite_Data(spriteIndex));
    // The last argument is the separation. LayOut, LineWidth and Shift below are given the same 1,
    // and the values must change together or the reference pen drifts away from the drawn one.
    const int32_t font = Font_AddSpriteExt(spriteIndex, digit_font::kCharacters, true, 1);
    ASSERT_GE(font, 0);
    Draw_SetFont(font);
    Graphics_SetColour(0xFFFFFF);
    Graphics_SetAlpha(1.0f);

    // "12 34#5" with separation 1: each glyph's frame from the pen less its first
    // visible column, the second line one frame height down.
    const std::vector<digit_font::Placed> glyphs = digit_font::LayOut(1);
    std::vector<render_ref::Texture> frames;
    for (int32_t k = 0; k < kFrames; ++k) frames.push_back(FrameTexels(k));

    // Starts from the colour the back buffer is cleared to below, so pixels that no glyph touches
    // agree.
    render_ref::Image want(kWidth, kHeight, 0xFF000000u);
    // Scratch corners that Corners fills and Quad reads, in the order top-left, top-right,
    // bottom-right, bottom-left of the unturned glyph.
    double xs[4], ys[4];
    // Plain at (20, 20).
    for (const digit_font::Placed& g : glyphs) {
        digit_font::Corners(g, 20, 20, 1, 1, 0, kFrameH, xs, ys);
        want.Quad(xs, ys, 0, 0, 1, 1, 0xFFFFFFFFu, frames[static_cast<size_t>(g.frame)]);
    }
    // Four colours at (20, 100): each glyph's corners by its place in its line.
    const uint32_t c1 = 0x2040FF, c2 = 0xFF8000, c3 = 0x40FF40, c4 = 0xFFFFFF;
    for (const digit_font::Placed& g : glyphs) {
        // The width is taken for the glyph's own line, so the lone "5" runs through the whole
        // gradient again instead of continuing the first line's.
        const double w = digit_font::LineWidth(g.line, 1);
        digit_font::Corners(g, 20, 100, 1, 1, 0, kFrameH, xs, ys);
        const double from = g.t / w, to = (g.t + digit_font::Shift(g.frame, 1)) / w;
        // Corners go round the quad, so the bottom pair is listed right to left: "to" comes before
        // "from", and c4, the left colour, is the first argument of the mix.
        const uint32_t colours[4] = {Opaque(Mix(c1, c2, from)), Opaque(Mix(c1, c2, to)), Opaque(Mix(c4, c3, to)),
                                     Opaque(Mix(c4, c3, from))};
        want.QuadColours(xs, ys, 0, 0, 1, 1, colours, frames[static_cast<size_t>(g.frame)]);
    }
    // Turned 90 degrees at (300, 150): the pen runs up, the next line one frame
    // height to the right.
    for (const digit_font::Placed& g : glyphs) {
        digit_font::Corners(g, 300, 150, 1, 1, 90, kFrameH, xs, ys);
        want.Quad(xs, ys, 0, 0, 1, 1, 0xFFFFFFFFu, frames[static_cast<size_t>(g.frame)]);
    }

    Graphics_ClearScreen(0xFF000000u, 1.0f, 0, 7);
    Text_Draw(20, 20, "12 34#5", -1, -1);
    Text_DrawColour(20, 100, "12 34#5", -1, -1, c1, c2, c3, c4, 1.0f);
    Text_DrawTransformed(300, 150, "12 34#5", -1, -1, 1, 1, 90);

    // A DejaVu Sans line at (20, 220), white, from FreeType's bitmaps placed by its metrics.
    constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    // The font file is optional. Without it the FreeType part is skipped and the last loop checks
    // three areas instead of four.
    const bool haveDejaVu = std::filesystem::exists(kDejaVu);
    if (haveDejaVu) {
        // The directory joins the read list before Font_Add is asked for a file in it; the list is
        // cleared again at the end.
        LoadSave_AddAllowedPath(LoadSave.ReadList, "/usr/share/fonts/truetype/dejavu", true);
        const int32_t ttf = Font_Add(kDejaVu, 18, false, false, 32, 127);
        Draw_SetFont(ttf);
        Text_Draw(20, 220, "Velmor 12 gj", -1, -1);

        FT_Library library = nullptr;
        FT_Face face = nullptr;
        ASSERT_EQ(FT_Init_FreeType(&library), 0);
        ASSERT_EQ(FT_New_Face(library, kDejaVu, 0, &face), 0);
        // FreeType takes sizes in 64ths of a point, and a resolution of 0 means 72 dpi, so 18
        // points are 18 pixels.
        ASSERT_EQ(FT_Set_Char_Size(face, 0, 18 * 64, 0, 0), 0);
        // Rounds 26.6 fixed point up to whole pixels: 64 gives 1, 65 gives 2.
        auto ceil26 = [](FT_Pos v) { return static_cast<int32_t>((v + 63) >> 6); };
        double pen = 20;
        for (const char* p = "Velmor 12 gj"; *p != '\0'; ++p) {
            ASSERT_EQ(FT_Load_Char(face, static_cast<FT_ULong>(*p), FT_LOAD_DEFAULT), 0);
            const FT_Glyph_Metrics m = face->glyph->metrics;
            // Rounding each advance by itself keeps the pen on whole pixels; rounding the sum once
            // would place later glyphs differently.
            const int32_t advance = ceil26(face->glyph->advance.x);
            if (*p != ' ') {
                ASSERT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL), 0);
                const FT_Bitmap& bitmap = face->glyph->bitmap;
                // The cell reaches from the ascender line down to the glyph's lowest row. With an
                // ascender of 17 pixels and a glyph 13 high standing on the baseline, h is 17 and
                // the bitmap starts at row 4.
                const int32_t w = ceil26(m.width), h = ceil26(m.height - m.horiBearingY + face->size->metrics.ascender);
                const int32_t top = ceil26(face->size->metrics.ascender - m.horiBearingY);
                // Texels start as white with zero alpha, so whatever the bitmap does not cover
                // leaves the background as it is.
                render_ref::Texture cell{w, h, std::vector<uint32_t>(static_cast<size_t>(w * h), 0x00FFFFFFu)};
                for (int32_t y = 0; y < h; ++y) {
                    for (int32_t x = 0; x < w; ++x) {
                        const int32_t row = y - top;
                        // Rows above the bitmap, and any row or column that rounding up added past
                        // its end, stay transparent.
                        if (row < 0 || row >= static_cast<int32_t>(bitmap.rows) ||
                            x >= static_cast<int32_t>(bitmap.width))
                            continue;
                        // FreeType's coverage byte becomes the alpha. Rows are stepped by pitch,
                        // which can be larger than the width.
                        cell.texels[static_cast<size_t>(y * w + x)] =
                            static_cast<uint32_t>(bitmap.buffer[row * bitmap.pitch + x]) << 24 | 0xFFFFFFu;
                    }
                }
                // Only the horizontal bearing moves the quad. The vertical one is already inside
                // the cell, so every glyph has its top at 220.
                const double l = pen + ceil26(m.horiBearingX), t = 220;
                const double xs[4] = {l, l + w, l + w, l}, ys[4] = {t, t, t + h, t + h};
                want.Quad(xs, ys, 0, 0, 1, 1, 0xFFFFFFFFu, cell);
            }
            pen += advance;
        }
        FT_Done_Face(face);
        FT_Done_FreeType(library);
    }

    // Sends what is still batched to the device; read back earlier, the image could lack the last
    // glyphs.
    Graphics_Flush();
    int32_t w = kWidth, h = kHeight;
    uint32_t* pixels = Graphics_ReadBackBuffer(kWidth, kHeight, 0, 0, &w, &h);
    ASSERT_TRUE(pixels != nullptr && w == kWidth && h == kHeight);
    std::string report;
    EXPECT_EQ(want.Mismatches(pixels, 2, &report), 0) << report;
    // Something was drawn in each place.
    int32_t lit[4] = {};
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            if ((pixels[y * kWidth + x] & 0xFFFFFF) == 0) continue;
            // The tests run in this order: below y 200 is the DejaVu line whatever x is, then
            // right of 250 the turned text, then from y 90 the coloured text, and the rest is the
            // plain text.
            lit[y >= 200 ? 3 : x >= 250 ? 2 : y >= 90 ? 1 : 0]++;
        }
    }
    // Guards against a comparison that passes because both images are black.
    for (int i = 0; i < (haveDejaVu ? 4 : 3); ++i) EXPECT_GT(lit[i], 100) << i;
    MEM_FREE(pixels);

    Text_Shutdown();
    Font_Free();
    Sprite_ResetTable();
    LoadSave_ClearAllowedPaths();
    Graphics_EndFrame(false);
    Graphics_Shutdown();
    Window_Destroy();
    // Restored last, so messages logged during the shutdown calls still go to the local console.
    LogConsole = saved;
}

}  // namespace text_render_test
