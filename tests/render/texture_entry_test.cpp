// Texture-page entries drawn as quads: the exact vertices each emitter writes into
// the batch (logged at the reservation, on the recording device), texture handles and
// their resolver, textures made from coverage, and entries drawn for real (OpenGL,
// offscreen on Mesa) against expectations computed here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/memory_manager.h"
#include "draw/layers/background.h"
#include "platform/gpu/gpu.h"
#include "platform/window/window.h"
#include "render/device/graphics_device.h"
#include "render/pipeline/matrices.h"
#include "render/pipeline/primitives.h"
#include "render/pipeline/render_states.h"
#include "render/pipeline/vertex_batch.h"
#include "render/texture/pixel_transfers.h"
#include "render/texture/texture.h"
#include "render/texture/texture_draw.h"
#include "render/texture/texture_list.h"
#include "render/window/graphics_window.h"
#include "support/log_capture.h"
#include "support/render/real_device.h"
#include "support/render/textured_reference.h"
#include "support/render/vertex_log.h"

namespace texture_entry_test {

// The order is position on the page, stored size, offset inside the frame, size the stored pixels
// take in the frame, frame size, page. The page arrives as an int32_t texture id and is narrowed
// to the entry's 16-bit field, so only ids that fit in 16 bits survive unchanged.
TexturePageEntry Entry(int16_t x, int16_t y, int16_t sw, int16_t sh, int16_t xo, int16_t yo, int16_t tw, int16_t th,
                       int16_t fw, int16_t fh, int32_t page) {
    return TexturePageEntry{x, y, sw, sh, xo, yo, tw, th, fw, fh, static_cast<int16_t>(page)};
}

// An expected vertex. It has no z, because the comparison demands z == 0 for every vertex by
// itself.
struct V {
    float x, y, u, v;
    uint32_t colour;
};

// Builds the text shown when a vertex differs. Texture coordinates are multiplied by 256 so that
// they read as pixels of the 256 x 256 page, which makes the output meaningful only for quads
// drawn from a page of that size.
std::string Show(const std::vector<Vertex24>& got) {
    std::string s;
    for (const Vertex24& v : got) {
        char line[128];
        std::snprintf(line, sizeof line, "  (%g, %g) uv (%g, %g) %08X\n", v.x, v.y, v.u * 256, v.v * 256, v.colour);
        s += line;
    }
    return s;
}

// The recording device with a 256 x 256 page texture (texel size 1/256).
class EntryEmitterTest : public ::testing::Test {
protected:
    // Both backends are chosen before the window and the device are made, since those calls are
    // what use them. The view of 0..400 by 0..300 set here is the one the tiling tests count their
    // columns against.
    void SetUp() override {
        saved_ = LogConsole;
        LogConsole = &log_;
        PlatformWindow_SetBackend(WindowBackend::Headless);
        Gpu_SetBackend(GpuBackend::Recording);
        Window_Create(400, 300, 0);
        ASSERT_TRUE(GR_D3D_Init(400, 300, 0));
        ASSERT_TRUE(Graphics_BeginFrame());
        Graphics_SetViewArea(0, 0, 400, 300, 0);
        page_ = GR_Texture_Create(256, 256, false);
        // The expected coordinates come from U(), which divides by 256. If the page had another
        // texel size, each later comparison would fail for a reason unrelated to the emitters, so
        // setup stops here instead.
        ASSERT_FLOAT_EQ(GR_Texture_Entry(page_)->texelWidth, 1.0f / 256.0f);
    }
    // Corner ids, the backends and the console are global, so they are put back here, even when a
    // test stops half way. The console pointer must not keep pointing at log_, which dies with the
    // fixture.
    void TearDown() override {
        GR_Texture_SetCornerIds(false);
        Graphics_EndFrame(false);
        Graphics_Shutdown();
        Window_Destroy();
        PlatformWindow_SetBackend(WindowBackend::Sdl);
        Gpu_SetBackend(GpuBackend::OpenGL);
        LogConsole = saved_;
    }
    // Serves u and v alike, as the page is square. Dividing by a power of two is exact in a float,
    // which lets the tests compare coordinates with == and no tolerance.
    static float U(int pixels) { return static_cast<float>(pixels) / 256.0f; }

    TErrStreamConsole log_;
    tagIConsole* saved_ = nullptr;
    int32_t page_ = -1;
};

TEST_F(EntryEmitterTest, EntryQuadsPlaceTheStoredPixelsInsideTheFrame) {
    // Trimmed: 11 x 5 stored pixels at (2, 1) of a 13 x 8 frame, at (16, 32) on the page.
    const TexturePageEntry trimmed = Entry(16, 32, 11, 5, 2, 1, 11, 5, 13, 8, page_);
    // Stored at twice the target width, 3 pixels in from the frame's left.
    const TexturePageEntry squeezed = Entry(64, 16, 20, 8, 3, 0, 10, 8, 13, 8, page_);
    // The source ratio is 1 here, so the part cases show clipping alone: asking for 32 columns
    // from column 16 leaves 16 (u 16 to 32), and asking from column 40 leaves none.
    const TexturePageEntry whole = Entry(0, 64, 32, 16, 0, 0, 32, 16, 32, 16, page_);
    const TexturePageEntry zeroTarget = Entry(0, 0, 4, 4, 0, 0, 0, 0, 4, 4, page_);
    // Colour arguments carry red in the low byte while vertices hold alpha, red, green, blue from
    // the top, so the argument 0x0000FF at alpha 1 is expected as 0xFFFF0000.
    const uint32_t red = 0xFFFF0000u, white = 0xFFFFFFFFu;
    // An empty want means that the call still answers true but reserves no vertices. The first
    // case traces as 100 + 2 * 2 = 104 on the left and 104 + 11 * 2 = 126 on the right; its
    // vertical scale is 1, giving 50 + 1 = 51 and 51 + 5 = 56.
    struct Case {
        const char* name;
        std::function<bool()> draw;
        std::vector<V> want;
    } const cases[] = {
        {"ext: the trimmed entry at scale 2 covers 104..126",
         [&] { return GR_Texture_DrawEntryExt(&trimmed, 0, 0, 100, 50, 2, 1, 0, 0x0000FF, 1.0f); },
         {{104, 51, U(16), U(32), red},
          {126, 51, U(27), U(32), red},
          {126, 56, U(27), U(37), red},
          {126, 56, U(27), U(37), red},
          {104, 56, U(16), U(37), red},
          {104, 51, U(16), U(32), red}}},
        {"entry: white at the draw alpha",
         [&] { return GR_Texture_DrawEntry(&trimmed, 10, 20); },
         {{12, 21, U(16), U(32), white},
          {23, 21, U(27), U(32), white},
          {23, 26, U(27), U(37), white},
          {23, 26, U(27), U(37), white},
          {12, 26, U(16), U(37), white},
          {12, 21, U(16), U(32), white}}},
        {"pos: the stored pixels over four points, alpha 0.999 truncated to 254",
         [&] { return GR_Texture_DrawEntryPos(&trimmed, 0, 0, 10, 1, 11, 12, 1, 10, 0xFFFFFF, 0.999f); },
         {{0, 0, U(16), U(32), 0xFEFFFFFFu},
          {10, 1, U(27), U(32), 0xFEFFFFFFu},
          {11, 12, U(27), U(37), 0xFEFFFFFFu},
          {11, 12, U(27), U(37), 0xFEFFFFFFu},
          {1, 10, U(16), U(37), 0xFEFFFFFFu},
          {0, 0, U(16), U(32), 0xFEFFFFFFu}}},
        {"part: moved by trunc(3 x 1.5) and 3 pixels narrower, the source ratio in u",
         [&] { return GR_Texture_DrawEntryPart(&squeezed, 0, 0, 13, 8, 40, 60, 1.5f, 1, 0, 0xFFFFFF, 1.0f); },
         {{44, 60, U(64), U(16), white},
          {59, 60, U(84), U(16), white},
          {44, 68, U(64), U(24), white},
          {59, 60, U(84), U(16), white},
          {59, 68, U(84), U(24), white},
          {44, 68, U(64), U(24), white}}},
        {"part: limited to the stored image",
         [&] { return GR_Texture_DrawEntryPart(&whole, 16, 0, 32, 16, 0, 0, 1, 1, 0, 0xFFFFFF, 1.0f); },
         {{0, 0, U(16), U(64), white},
          {16, 0, U(32), U(64), white},
          {0, 16, U(16), U(80), white},
          {16, 0, U(32), U(64), white},
          {16, 16, U(32), U(80), white},
          {0, 16, U(16), U(80), white}}},
        {"part: nothing left of the stored image draws nothing",
         [&] { return GR_Texture_DrawEntryPart(&whole, 40, 0, 10, 16, 0, 0, 1, 1, 0, 0xFFFFFF, 1.0f); },
         {}},
        {"general: corner colours, alpha 0.999 rounded to 255, u without the source ratio",
         [&] {
             // Placed like the first part case: 3 columns are cut, the left edge moves by 4 to 44
             // and the remaining 10 columns at 1.5 end at 59. Only u differs: it runs 10 texels to
             // 74, where the part emitter multiplies by the ratio 20 / 10 and reaches 84. Alpha
             // differs too: 0.999 * 255 = 254.745 becomes 255 here and 254 in the four-point
             // emitter.
             return GR_Texture_DrawEntryGeneral(&squeezed, 0, 0, 13, 8, 40, 60, 1.5f, 1, 0, 0x0000FF, 0x00FF00,
                                                0xFF0000, 0x808080, 0.999f);
         },
         {{44, 60, U(64), U(16), 0xFFFF0000u},
          {59, 60, U(74), U(16), 0xFF00FF00u},
          {59, 68, U(74), U(24), 0xFF0000FFu},
          {59, 68, U(74), U(24), 0xFF0000FFu},
          {44, 68, U(64), U(24), 0xFF808080u},
          {44, 60, U(64), U(16), 0xFFFF0000u}}},
        {"ext: a target size of 0 is placed as 1",
         [&] { return GR_Texture_DrawEntryExt(&zeroTarget, 0, 0, 5, 5, 1, 1, 0, 0xFFFFFF, 1.0f); },
         {{5, 5, 0, 0, white},
          {6, 5, U(4), 0, white},
          {6, 6, U(4), U(4), white},
          {6, 6, U(4), U(4), white},
          {5, 6, 0, U(4), white},
          {5, 5, 0, 0, white}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh log for each case, made before the draw, so that the reservations taken below
        // belong to this case alone.
        VertexLog log;
        EXPECT_TRUE(c.draw());
        const std::vector<LoggedReservation> requests = log.Take();
        ASSERT_EQ(requests.size(), c.want.empty() ? 0u : 1u);
        // Nothing was reserved, so requests[0] below would read past the end of an empty vector.
        if (c.want.empty()) continue;
        EXPECT_EQ(requests[0].type, PRIM_TRIANGLELIST);
        EXPECT_EQ(requests[0].texture, GR_Texture_Get(page_));
        const std::vector<Vertex24> got = requests[0].Vertices24();
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            const V& w = c.want[i];
            // Exact comparison is intended: the expected positions are whole numbers and the
            // coordinates are multiples of 1/256, all of which a float holds without rounding.
            EXPECT_TRUE(got[i].x == w.x && got[i].y == w.y && got[i].z == 0 && got[i].u == w.u && got[i].v == w.v &&
                        got[i].colour == w.colour)
                << "vertex " << i << "\n"
                << Show(got);
        }
    }
}

// Corners of a logged quad: top-left, top-right, bottom-right, bottom-left.
struct Quad4 {
    float x[4], y[4];
};
// Turns six triangle-list vertices into four corners. Most emitters write top-left, top-right,
// bottom-right, bottom-right, bottom-left, top-left; the entry part emitter writes top-left,
// top-right, bottom-left, top-right, bottom-right, bottom-left.
Quad4 CornersOf(const std::vector<Vertex24>& v, bool partOrder) {
    // The first two corners sit at 0 and 1 in both orders; bottom-right and bottom-left swap
    // between positions 2 and 4.
    const int at[4] = {0, 1, partOrder ? 4 : 2, partOrder ? 2 : 4};
    Quad4 q{};
    for (int k = 0; k < 4; ++k) {
        q.x[k] = v[static_cast<size_t>(at[k])].x;
        q.y[k] = v[static_cast<size_t>(at[k])].y;
    }
    return q;
}

// The angles bracket the thresholds: the ext and part emitters ignore 0.0009 but turn at 0.009,
// while the general one still ignores 0.009. The 32-pixel width makes the two outcomes easy to
// tell apart: its right corner would move by 32 * sin(0.0009), about 0.029 pixels, far more than
// the tolerance of 0.0001.
TEST_F(EntryEmitterTest, SmallAnglesBelowEachEmittersThresholdAreNoTurn) {
    const TexturePageEntry whole = Entry(0, 64, 32, 16, 0, 0, 32, 16, 32, 16, page_);
    struct Case {
        const char* name;
        float angle;
        bool partOrder;
        bool turned;
        std::function<bool(float)> draw;
    } const cases[] = {
        {"ext 0.0009", 0.0009f, false, false,
         [&](float a) { return GR_Texture_DrawEntryExt(&whole, 0, 0, 100, 100, 1, 1, a, 0xFFFFFF, 1); }},
        {"DrawPart 0.0009", 0.0009f, true, false,
         [&](float a) { return GR_Texture_DrawEntryPart(&whole, 0, 0, 32, 16, 100, 100, 1, 1, a, 0xFFFFFF, 1); }},
        {"general 0.009", 0.009f, false, false,
         [&](float a) { return GR_Texture_DrawEntryGeneral(&whole, 0, 0, 32, 16, 100, 100, 1, 1, a, 0, 0, 0, 0, 1); }},
        {"ext 0.009", 0.009f, false, true,
         [&](float a) { return GR_Texture_DrawEntryExt(&whole, 0, 0, 100, 100, 1, 1, a, 0xFFFFFF, 1); }},
        {"DrawPart 0.009", 0.009f, true, true,
         [&](float a) { return GR_Texture_DrawEntryPart(&whole, 0, 0, 32, 16, 100, 100, 1, 1, a, 0xFFFFFF, 1); }},
    };
    // Corner offsets from the drawing position (100, 100), in the order CornersOf returns them.
    const double dx[4] = {0, 32, 32, 0}, dy[4] = {0, 0, 16, 16};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VertexLog log;
        ASSERT_TRUE(c.draw(c.angle));
        const Quad4 q = CornersOf(log.TakeVertices24(), c.partOrder);
        // An ignored angle is checked as exactly 0, so the same two formulas below serve turned
        // and unturned quads.
        const double a = c.turned ? c.angle : 0.0;
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(q.x[k], 100 + dx[k] * std::cos(a) + dy[k] * std::sin(a), 1e-4) << k;
            // With y growing downwards, subtracting dx * sin(a) makes a positive angle lift the
            // right side: the turn is counter-clockwise on the screen.
            EXPECT_NEAR(q.y[k], 100 - dx[k] * std::sin(a) + dy[k] * std::cos(a), 1e-4) << k;
        }
    }
}

// Tiles run along x only. The two 7s passed as the origin do not move them: the top edge is
// expected at 10 + 1 = 11, not at 4.
TEST_F(EntryEmitterTest, TilingCoversTheVisibleRectangleAtTheFramesSpacing) {
    // A 13-pixel frame (11 stored pixels at offset 2) from x = 0 across the view's
    // 0..400 (the region given is the view's).
    const TexturePageEntry trimmed = Entry(16, 32, 11, 5, 2, 1, 11, 5, 13, 8, page_);
    // The ids make each expected colour tell its corner as well, so a tile with its vertices in
    // another order fails even where the positions repeat.
    GR_Texture_SetCornerIds(true);
    VertexLog log;
    ASSERT_TRUE(GR_Texture_DrawEntryTiled(&trimmed, 7, 7, 0, 10, 1, 1, true, false, 0, 0, 400, 300, 0xFFFFFF, 1));
    const std::vector<LoggedReservation> requests = log.Take();
    ASSERT_EQ(requests.size(), 1u);  // the whole row at once
    const std::vector<Vertex24> v = requests[0].Vertices24();
    // One frame before the view, then steps of 13 up to the first frame starting past 400: -13 +
    // 32 * 13 = 403, so 33 tiles.
    ASSERT_EQ(v.size(), 33u * 6u);
    for (size_t k = 0; k < 33; ++k) {
        SCOPED_TRACE(k);
        const float frameLeft = -13.0f + 13.0f * static_cast<float>(k);  // -13, 0, 13, ... 403
        // Tiles repeat every 13 pixels, the frame's width, but each covers only its stored 11,
        // from 2 to 13 within the frame. Here id 0 is the bottom-left corner, where the tile's
        // vertices begin, whereas the other emitters give 0 to the top-left.
        const float l = frameLeft + 2, r = frameLeft + 13, t = 11, b = 16;
        // Bottom-left, top-left, top-right, top-right, bottom-right, bottom-left; ids 0, 1, 2, 2, 3, 0.
        const V want[6] = {{l, b, U(16), U(37), 0xFFFEFFFEu}, {l, t, U(16), U(32), 0xFFFEFFFFu},
                           {r, t, U(27), U(32), 0xFFFFFFFEu}, {r, t, U(27), U(32), 0xFFFFFFFEu},
                           {r, b, U(27), U(37), 0xFFFFFFFFu}, {l, b, U(16), U(37), 0xFFFEFFFEu}};
        for (size_t i = 0; i < 6; ++i) {
            const Vertex24& g = v[k * 6 + i];
            EXPECT_TRUE(g.x == want[i].x && g.y == want[i].y && g.u == want[i].u && g.v == want[i].v &&
                        g.colour == want[i].colour)
                << i << ": (" << g.x << ", " << g.y << ") " << std::hex << g.colour;
        }
    }

    // Scales below 0.0001 (negative ones too) draw nothing.
    EXPECT_FALSE(GR_Texture_DrawEntryTiled(&trimmed, 0, 0, 0, 0, 0.00009f, 1, true, true, 0, 0, 1, 1, 0xFFFFFF, 1));
    // A negative scale is refused like one that is too small, not taken as a mirrored tile.
    EXPECT_FALSE(GR_Texture_DrawEntryTiled(&trimmed, 0, 0, 0, 0, 1, -1, true, true, 0, 0, 1, 1, 0xFFFFFF, 1));
    // The refused calls must return before reserving anything, not merely answer false.
    EXPECT_TRUE(log.Take().empty());

    // A row longer than one reservation holds is cut to it.
    const TexturePageEntry dot = Entry(0, 0, 1, 1, 0, 0, 1, 1, 1, 1, page_);
    // The scale sits on the limit and is accepted. A 1-pixel frame at 0.0001 would need about 4
    // million tiles to cross 400 pixels, far beyond one reservation.
    ASSERT_TRUE(GR_Texture_DrawEntryTiled(&dot, 0, 0, 0, 0, 0.0001f, 1, true, false, 0, 0, 400, 300, 0xFFFFFF, 1));
    const std::vector<LoggedReservation> row = log.Take();
    ASSERT_EQ(row.size(), 1u);
    // Dividing and multiplying by 6 rounds down to whole tiles: a limit of 1000 vertices would
    // allow 996, so no quad is cut in the middle.
    EXPECT_EQ(row[0].count, Graphics_MaxBatchVertices() / 6 * 6);
}

// The region given bounds the tiles, as far as the view (0..400) reaches: the first
// tile is the frame before the region's left edge, the last one past its right edge;
// a region outside the view draws nothing.
TEST_F(EntryEmitterTest, TilingCoversTheRegionGivenWithinTheView) {
    const TexturePageEntry trimmed = Entry(16, 32, 11, 5, 2, 1, 11, 5, 13, 8, page_);
    // Frames sit at multiples of 13. For 100..140 the frame holding the left edge starts at 91, so
    // the first tile is at 78 and six of them end with the one at 143. For -1000..100 the view
    // cuts the left to 0, giving -13 up to 104, ten tiles. The region from 500 misses the view's
    // 0..400.
    struct Case {
        float left, width;
        float firstFrame;  // the left edge of the first tile's frame
        size_t columns;
    } const cases[] = {{100, 40, 78, 6}, {-1000, 1100, -13, 10}, {500, 40, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left);
        VertexLog log;
        // The answer is true even for the region outside the view, so only the log shows whether
        // anything was drawn.
        ASSERT_TRUE(
            GR_Texture_DrawEntryTiled(&trimmed, 0, 0, 0, 10, 1, 1, true, false, c.left, 0, c.width, 1, 0xFFFFFF, 1));
        const std::vector<LoggedReservation> requests = log.Take();
        if (c.columns == 0) {
            EXPECT_TRUE(requests.empty());
            continue;
        }
        ASSERT_EQ(requests.size(), 1u);
        const std::vector<Vertex24> v = requests[0].Vertices24();
        ASSERT_EQ(v.size(), c.columns * 6);
        // Index 1 within a tile is its top-left corner, because tiles start with the bottom-left
        // one.
        for (size_t k = 0; k < c.columns; ++k)  // each tile's top-left corner, 2 pixels into its frame
            EXPECT_EQ(v[k * 6 + 1].x, c.firstFrame + 13.0f * static_cast<float>(k) + 2) << k;
    }
}

TEST_F(EntryEmitterTest, CornerIdsGoToTheSameCornersOfPlainPartAndTiledQuads) {
    const TexturePageEntry whole = Entry(0, 64, 32, 16, 0, 0, 32, 16, 32, 16, page_);
    // Red bit = bit 1, blue bit = bit 0 of the corner: top-left 0, top-right 1,
    // bottom-right 2, bottom-left 3.
    auto id = [](uint32_t colour) { return static_cast<int>((colour >> 16 & 1) << 1 | (colour & 1)); };
    // marked says whether the emitter writes ids at all; the plain texture ext and part emitters
    // do not and must stay pure white in both passes. partOrder selects the vertex order, as in
    // CornersOf.
    struct Case {
        const char* name;
        bool marked;
        bool partOrder;
        std::function<bool()> draw;
    } const cases[] = {
        {"texture", true, false, [&] { return GR_Texture_Draw(page_, 0, 0); }},
        {"entry", true, false, [&] { return GR_Texture_DrawEntry(&whole, 0, 0); }},
        {"entry ext", true, false, [&] { return GR_Texture_DrawEntryExt(&whole, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1); }},
        {"entry part", true, true,
         [&] { return GR_Texture_DrawEntryPart(&whole, 0, 0, 8, 8, 0, 0, 1, 1, 0, 0xFFFFFF, 1); }},
        {"entry general", true, false,
         [&] {
             return GR_Texture_DrawEntryGeneral(&whole, 0, 0, 8, 8, 0, 0, 1, 1, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
                                                0xFFFFFF, 1);
         }},
        {"texture ext (unmarked)", false, false,
         [&] { return GR_Texture_DrawExt(page_, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1); }},
        {"texture part (unmarked)", false, false,
         [&] { return GR_Texture_DrawPart(page_, 0, 0, 8, 8, 0, 0, 1, 1, 0, 0xFFFFFF, 1); }},
    };
    // The second pass shows that turning the ids off restores plain white in the emitters that had
    // marked their vertices.
    for (bool on : {true, false}) {
        GR_Texture_SetCornerIds(on);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (on ? " on" : " off"));
            VertexLog log;
            ASSERT_TRUE(c.draw());
            const std::vector<Vertex24> v = log.TakeVertices24();
            ASSERT_EQ(v.size(), 6u);
            const int at[4] = {0, 1, c.partOrder ? 4 : 2, c.partOrder ? 2 : 4};
            for (int k = 0; k < 4; ++k) {
                // For example, bottom-right is corner 2: the red bit stays 1 and the blue bit is
                // cleared, so white becomes 0xFFFFFFFE and id() gives 1 << 1 | 0 = 2. Top-right is
                // 1 and becomes 0xFFFEFFFF.
                const uint32_t colour = v[static_cast<size_t>(at[k])].colour;
                if (on && c.marked) {
                    EXPECT_EQ(id(colour), k);
                    EXPECT_EQ(colour | 0x00010001u, 0xFFFFFFFFu);  // only the two low bits change
                } else {
                    EXPECT_EQ(colour, 0xFFFFFFFFu);
                }
            }
        }
    }
}

// Three records in a block standing for the game data's entries.
TEST_F(EntryEmitterTest, OnlyTheStartOfAKnownRecordIsAnEntryHandle) {
    // Each record is eleven 16-bit fields, 22 bytes.
    uint8_t block[3 * 22] = {};
    for (int r = 0; r < 3; ++r) {
        // Field f of record r holds r * 16 + f, so a value read back names both its record and its
        // field. Record 1 therefore has x = 16 and frame height, field 9, = 25. The last field is
        // replaced by the page below.
        for (int f = 0; f < 11; ++f) block[r * 22 + f * 2] = static_cast<uint8_t>(r * 16 + f);
        // The page id is written as a low byte with a zero high byte, which is enough for ids up
        // to 255.
        block[r * 22 + 20] = static_cast<uint8_t>(page_);
        block[r * 22 + 21] = 0;
    }
    block[2 * 22 + 20] = 0xFF;  // an entry whose page named no page: never a texture
    block[2 * 22 + 21] = 0xFF;
    const uint8_t* records[] = {block, block + 22, block + 44};
    // From here on a handle to the start of one of these three records is known to the resolver.
    GR_Texture_SetEntries(records, 3);

    const TextureArg first = GR_Texture_Resolve(GR_Texture_EntryHandle(block + 22));
    EXPECT_EQ(first.kind, TEXTURE_ARG_TEXTURE);
    EXPECT_TRUE(first.fromEntry);
    EXPECT_EQ(first.id, page_);
    EXPECT_EQ(first.entry.x, 16);
    EXPECT_EQ(first.entry.frameHeight, 16 + 9);
    // A small number is taken as a texture id, and fromEntry tells the caller that there is no
    // entry to apply.
    const TextureArg byId = GR_Texture_Resolve(page_);
    EXPECT_EQ(byId.kind, TEXTURE_ARG_TEXTURE);
    EXPECT_FALSE(byId.fromEntry);
    // Negative numbers and the first id past the list count as no texture, which is a different
    // answer from the INVALID given to a bad handle below.
    EXPECT_EQ(GR_Texture_Resolve(-1).kind, TEXTURE_ARG_NONE);
    EXPECT_EQ(GR_Texture_Resolve(-2).kind, TEXTURE_ARG_NONE);
    EXPECT_EQ(GR_Texture_Resolve(GR_Texture_Count()).kind, TEXTURE_ARG_NONE);

    // A fixed seed, so that the random handle in the list does not change from run to run with the
    // same C library.
    std::srand(53);
    const int64_t bad[] = {INT64_MAX,
                           GR_Texture_EntryHandle(block + 2),  // inside a record
                           GR_Texture_EntryHandle(block + 23),
                           GR_Texture_EntryHandle(block + 66),  // past the last
                           GR_Texture_EntryHandle(block + 44),  // no page
                           static_cast<int64_t>(std::rand()) << 20 | 0x123,
                           GR_Texture_EntryHandle(records[0]) + 1};
    // The list covers a huge number, addresses inside a record, the address just past the block,
    // one byte off a valid start, and a known record whose page is none. A resolver that checked
    // only the address range would accept several of them.
    for (int64_t handle : bad) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(GR_Texture_Resolve(handle).kind, TEXTURE_ARG_INVALID);
    }
    TexturePageEntry e;
    // Byte 11 lies inside record 0, so reading is as strict about record starts as resolving is.
    EXPECT_FALSE(GR_Texture_ReadEntry(GR_Texture_EntryHandle(block + 11), &e));
    // Reading the record without a page succeeds although resolving its handle did not: the fields
    // are available, but there is no texture behind them.
    EXPECT_TRUE(GR_Texture_ReadEntry(GR_Texture_EntryHandle(block + 44), &e));
    EXPECT_EQ(e.page, TEXTURE_PAGE_NONE);
    // No drawing from an entry without a page, whatever texture ids exist.
    VertexLog log;
    // The drawing calls must check the page for themselves, as they are handed an entry directly
    // and the resolver never sees it.
    EXPECT_FALSE(GR_Texture_DrawEntryExt(&e, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    EXPECT_FALSE(GR_Texture_DrawEntryTiled(&e, 0, 0, 0, 0, 1, 1, true, true, 0, 0, 1, 1, 0xFFFFFF, 1));
    EXPECT_FALSE(GR_Texture_DrawEntry(nullptr, 0, 0));
    EXPECT_TRUE(log.Take().empty());
    // The block is still in memory unchanged, yet the handle that resolved above is now refused:
    // validity comes from the registered records, not from what the address holds.
    GR_Texture_SetEntries(nullptr, 0);
    EXPECT_EQ(GR_Texture_Resolve(GR_Texture_EntryHandle(block + 22)).kind, TEXTURE_ARG_INVALID);
}

// A plain TEST without a fixture, so no device is opened for it.
TEST(TextureFromAlphaTest, AFailedFillGivesTheSlotBackAndAnswersMinusOne) {
    // No device: the texture cannot be filled.
    const uint8_t coverage[4] = {0, 64, 128, 255};
    const int32_t before = GR_Texture_Count();
    EXPECT_EQ(GR_Texture_CreateFromAlpha(2, 2, coverage), -1);
    // The list may have grown by the slot that was tried, so the count is not compared. What
    // matters is that no id from before onwards exists and that the earlier ones still do.
    for (int32_t id = 0; id < GR_Texture_Count(); ++id) EXPECT_EQ(GR_Texture_Exists(id), id < before) << id;
    // An image without width gets the same answer as a failed fill.
    EXPECT_EQ(GR_Texture_CreateFromAlpha(0, 2, coverage), -1);
    GR_Texture_FreeAll();
}

// ---- drawn for real ----

class EntryPixelTest : public ::testing::Test {
protected:
    static constexpr int32_t kWidth = 800, kHeight = 480;
    void SetUp() override {
        saved_ = LogConsole;
        LogConsole = &log_;
        ASSERT_TRUE(OpenRealDevice(kWidth, kHeight));
        ASSERT_TRUE(Graphics_BeginFrame());
        Graphics_SetViewport(0, 0, kWidth, kHeight);
        Graphics_SetViewArea(0, 0, kWidth, kHeight, 0);
        // Without interpolation each pixel takes the colour of one texel, so the pictures can be
        // compared for equality.
        Graphics_SetInterpolation(false);
        // The page: the 13 x 8 frame whole at (0, 0), and its 9 x 5 opaque middle
        // trimmed at (32, 16); magenta everywhere else.
        std::vector<uint32_t> page(64 * 64, 0xFFFF00FFu);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 13; ++x) page[static_cast<size_t>(y * 64 + x)] = Frame(x, y);
        // The trimmed copy begins at the frame's pixel (2, 1), the same offset that trimmed_
        // carries below; the two must agree or the trimmed quads would land shifted. The magenta
        // right around it shows up as soon as a quad samples one texel too far.
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 9; ++x) page[static_cast<size_t>((16 + y) * 64 + 32 + x)] = Frame(x + 2, y + 1);
        // The same texels are kept on the CPU side for the reference renderer.
        pageTexels_ = render_ref::Texture{64, 64, page};
        page_ = GR_Texture_CreateFromData(64, 64, page.data(), page.size() * 4);
        ASSERT_TRUE(GR_Texture_Exists(page_));
        untrimmed_ = Entry(0, 0, 13, 8, 0, 0, 13, 8, 13, 8, page_);
        trimmed_ = Entry(32, 16, 9, 5, 2, 1, 9, 5, 13, 8, page_);
    }
    void TearDown() override {
        Graphics_Flush();
        Graphics_EndFrame(false);
        Graphics_Shutdown();
        Window_Destroy();
        LogConsole = saved_;
    }

    // The frame: opaque in columns 2..10 and rows 1..5, clear around.
    static uint32_t Frame(int x, int y) {
        // Red depends only on the column and green only on the row, so no two opaque pixels share
        // a colour and any shift or swap is noticed. Pixel (2, 1) has red 70, green 55 and blue
        // 25, which is 0xFF463719. No channel exceeds 255, so none spills into its neighbour.
        if (x < 2 || x >= 11 || y < 1 || y >= 6) return 0;
        return 0xFF000000u | static_cast<uint32_t>(40 + x * 15) << 16 | static_cast<uint32_t>(30 + y * 25) << 8 |
               static_cast<uint32_t>((x * 7 + y * 11) & 0xFF);
    }
    // Opaque black is the value each expected picture gives where the frame is clear or nothing is
    // drawn.
    void Clear() { Graphics_ClearScreen(0xFF000000u, 1.0f, 0, 7); }
    // Copies the back buffer into a vector and frees the returned pixels, which belong to the
    // caller. When no pixels come back the vector stays zero, which matches no expected colour, as
    // those are all opaque.
    std::vector<uint32_t> Read() {
        int32_t w = kWidth, h = kHeight;
        uint32_t* pixels = Graphics_ReadBackBuffer(kWidth, kHeight, 0, 0, &w, &h);
        std::vector<uint32_t> out(static_cast<size_t>(kWidth) * kHeight);
        EXPECT_TRUE(pixels != nullptr && w == kWidth && h == kHeight);
        if (pixels != nullptr) std::copy(pixels, pixels + out.size(), out.begin());
        MEM_FREE(pixels);
        return out;
    }
    // Pixels differing from want(x, y); the first few reported.
    template <typename Want>
    int Mismatches(const std::vector<uint32_t>& got, Want want) {
        int bad = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const uint32_t g = got[static_cast<size_t>(y * kWidth + x)], w = want(x, y);
                // bad rises for every differing pixel, but only the first five print, so a wholly
                // wrong picture does not flood the output with 384000 lines.
                if (g != w && ++bad <= 5) ADD_FAILURE() << "(" << x << ", " << y << ") " << std::hex << g << " " << w;
            }
        }
        return bad;
    }

    TErrStreamConsole log_;
    tagIConsole* saved_ = nullptr;
    int32_t page_ = -1;
    render_ref::Texture pageTexels_;
    TexturePageEntry untrimmed_, trimmed_;
};

TEST_F(EntryPixelTest, TrimmedAndUntrimmedEntriesLandOnTheSamePixels) {
    // At scale 2 unturned each frame pixel becomes a 2 x 2 block at (100, 50).
    auto scaled = [](int x, int y) {
        if (x < 100 || x >= 126 || y < 50 || y >= 66) return 0xFF000000u;
        // Whole-number division makes the 2 x 2 blocks: pixels 104 and 105 both give column 2, the
        // first opaque one. The trimmed quad itself starts there, at 100 + 2 * 2.
        const uint32_t f = Frame((x - 100) / 2, (y - 50) / 2);
        return f != 0 ? f : 0xFF000000u;
    };
    for (const TexturePageEntry* e : {&untrimmed_, &trimmed_}) {
        SCOPED_TRACE(e == &trimmed_ ? "trimmed" : "untrimmed");
        Clear();
        ASSERT_TRUE(GR_Texture_DrawEntryExt(e, 0, 0, 100, 50, 2, 2, 0, 0xFFFFFF, 1));
        EXPECT_EQ(Mismatches(Read(), scaled), 0);
    }
    // Turned by 0.5 rad about (300, 200) with the origin (6, 4): both match the
    // reference of the whole frame's quad placed here.
    const double a = 0.5, left = -12, top = -8, right = left + 26, bottom = top + 16;
    // The origin is scaled with the frame: (6, 4) at scale 2 puts the top-left corner at (-12, -8)
    // from the turning point, and the 13 x 8 frame becomes 26 x 16.
    const double dx[4] = {left, right, right, left}, dy[4] = {top, top, bottom, bottom};
    double xs[4], ys[4];
    for (int k = 0; k < 4; ++k) {
        xs[k] = 300 + dx[k] * std::cos(a) + dy[k] * std::sin(a);
        ys[k] = 200 - dx[k] * std::sin(a) + dy[k] * std::cos(a);
    }
    render_ref::Image want(kWidth, kHeight, 0xFF000000u);
    // The reference draws the whole frame, 13 x 8 texels of the 64 x 64 page. The smaller trimmed
    // quad must give the same picture, since the border it leaves out is clear, and turning it
    // about its own corner instead of the frame's origin would show here.
    want.Quad(xs, ys, 0, 0, 13.0f / 64, 8.0f / 64, 0xFFFFFFFFu, pageTexels_);
    for (const TexturePageEntry* e : {&untrimmed_, &trimmed_}) {
        SCOPED_TRACE(e == &trimmed_ ? "trimmed, turned" : "untrimmed, turned");
        Clear();
        ASSERT_TRUE(GR_Texture_DrawEntryExt(e, 6, 4, 300, 200, 2, 2, static_cast<float>(a), 0xFFFFFF, 1));
        std::string report;
        EXPECT_EQ(want.Mismatches(Read().data(), 0, &report), 0) << report;
    }
}

TEST_F(EntryPixelTest, ATrimmedEntryTiledOverTheViewRepeatsTheFrame) {
    Clear();
    ASSERT_TRUE(GR_Texture_DrawEntryTiled(&trimmed_, 0, 0, 5, 7, 1, 1, true, true, 0, 0, kWidth, kHeight, 0xFFFFFF, 1));
    auto tiled = [](int x, int y) {
        // The remainder of a negative number is negative in C++, so 13 is added and the remainder
        // taken again. Pixel x = 0 gives -5, then 8: the view's left edge starts in column 8 of a
        // frame.
        const uint32_t f = Frame(((x - 5) % 13 + 13) % 13, ((y - 7) % 8 + 8) % 8);
        return f != 0 ? f : 0xFF000000u;
    };
    EXPECT_EQ(Mismatches(Read(), tiled), 0);
}

// The 22-byte record of an entry (little-endian 16-bit fields, the page last).
std::vector<uint8_t> EntryRecord(const TexturePageEntry& e) {
    const int16_t fields[11] = {e.x,          e.y,           e.sourceWidth, e.sourceHeight,
                                e.xOffset,    e.yOffset,     e.targetWidth, e.targetHeight,
                                e.frameWidth, e.frameHeight, e.page};
    std::vector<uint8_t> record;
    // Writing byte by byte keeps the record independent of the struct's layout and the host's byte
    // order: 300 becomes 2C 01. The cast to unsigned before the shift keeps negative fields such
    // as a page of -1 well defined.
    for (int16_t f : fields) {
        record.push_back(static_cast<uint8_t>(f & 0xFF));
        record.push_back(static_cast<uint8_t>((static_cast<uint16_t>(f) >> 8) & 0xFF));
    }
    return record;
}

TEST_F(EntryPixelTest, BackgroundsOfATrimmedAndAnUntrimmedEntryDrawTheFramesPixelsWithEachOperation) {
    const std::vector<uint8_t> untrimmedRecord = EntryRecord(untrimmed_), trimmedRecord = EntryRecord(trimmed_);
    CBackground untrimmed, trimmed;
    // entry points into the record's vector, so both vectors must outlive the drawing and must not
    // grow after this.
    untrimmed.entry = untrimmedRecord.data();
    trimmed.entry = trimmedRecord.data();
    for (CBackground* b : {&untrimmed, &trimmed}) {
        // The size is the frame's, not the 9 x 5 stored pixels, so both backgrounds stand for the
        // same image.
        b->width = 13;
        b->height = 8;
    }
    // The frame pixel (fx, fy) of the frame placed at (100, 50) with each pixel s x s,
    // showing the part from (left, top) of w x h.
    auto placed = [](int s, int left, int top, int w, int h) {
        // Captured by value, because the returned function is called long after placed() and its
        // parameters are gone.
        return [=](int x, int y) {
            if (x < 100 || x >= 100 + w * s || y < 50 || y >= 50 + h * s) return 0xFF000000u;
            const uint32_t f = Frame(left + (x - 100) / s, top + (y - 50) / s);
            return f != 0 ? f : 0xFF000000u;
        };
    };
    auto tiled = [](int x, int y) {
        const uint32_t f = Frame(((x - 5) % 13 + 13) % 13, ((y - 7) % 8 + 8) % 8);
        return f != 0 ? f : 0xFF000000u;
    };
    // want is one function for both backgrounds, which is how the table states that trimming must
    // not be visible.
    struct Operation {
        const char* name;
        std::function<void(const CBackground&)> draw;
        std::function<uint32_t(int, int)> want;
    };
    // The scale given to placed() follows from each call: stretching 13 x 8 to 39 x 24 is 3, and
    // the part of 6 x 3 from (3, 2) at scale 2 covers 12 x 6 pixels with the frame's pixel (3, 2)
    // at (100, 50).
    const Operation operations[] = {
        {"draw", [](const CBackground& b) { b.Draw(100, 50); }, placed(1, 0, 0, 13, 8)},
        {"ext", [](const CBackground& b) { b.DrawExt(100, 50, 2, 2, 0, 0xFFFFFF, 1); }, placed(2, 0, 0, 13, 8)},
        {"stretched", [](const CBackground& b) { b.DrawStretched(100, 50, 39, 24, 0xFFFFFF, 1); },
         placed(3, 0, 0, 13, 8)},
        {"part", [](const CBackground& b) { b.DrawPart(3, 2, 6, 3, 100, 50, 2, 2, 0xFFFFFF, 1); },
         placed(2, 3, 2, 6, 3)},
        {"general",
         [](const CBackground& b) {
             b.DrawGeneral(0, 0, 13, 8, 100, 50, 2, 2, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1);
         },
         placed(2, 0, 0, 13, 8)},
        {"tiled", [](const CBackground& b) { b.DrawTiled(5, 7, 1, 1, true, true, 0, 0, kWidth, kHeight, 0xFFFFFF, 1); },
         tiled},
        {"stretched to width 0", [](const CBackground& b) { b.DrawStretched(100, 50, 0, 24, 0xFFFFFF, 1); },
         [](int, int) { return 0xFF000000u; }},
    };
    for (const Operation& op : operations) {
        for (const CBackground* b : {&untrimmed, &trimmed}) {
            SCOPED_TRACE(std::string(op.name) + (b == &trimmed ? ", trimmed" : ", untrimmed"));
            Clear();
            op.draw(*b);
            EXPECT_EQ(Mismatches(Read(), op.want), 0);
        }
    }
}

TEST_F(EntryPixelTest, ACopyOfAGameDataBackgroundHasTheFramesPixelsOfItsOwn) {
    const std::vector<uint8_t> record = EntryRecord(trimmed_);
    CBackground original;
    original.entry = record.data();
    original.width = 13;
    original.height = 8;
    // Two copies, because the alpha call at the end needs a source and a destination that both own
    // their pixels.
    CBackground copy, other;
    copy.CopyFrom(original);
    other.CopyFrom(original);
    ASSERT_TRUE(copy.MakeBitmap());
    ASSERT_TRUE(other.MakeBitmap());
    EXPECT_FALSE(copy.MakeBitmap());  // it has pixels already
    // Making the bitmap switches the copy from the game data's entry to a texture of its own;
    // drawing and GetTexture() then go by textureId.
    EXPECT_EQ(copy.entry, nullptr);
    EXPECT_GE(copy.textureId, 0);
    EXPECT_EQ(copy.GetTexture(), copy.textureId);

    // Drawn from its own texture it shows the whole frame, clear around the trimmed middle.
    Clear();
    copy.Draw(100, 50);
    EXPECT_EQ(Mismatches(Read(),
                         [](int x, int y) {
                             if (x < 100 || x >= 113 || y < 50 || y >= 58) return 0xFF000000u;
                             const uint32_t f = Frame(x - 100, y - 50);
                             return f != 0 ? f : 0xFF000000u;
                         }),
              0);

    LogCapture log;
    // The original still draws from its entry, so the call is refused with a log line even though
    // the source is a proper copy.
    original.SetAlphaFromBackground(&copy);
    EXPECT_NE(log.Text().find("Both bitmaps need to be duplicated first\n"), std::string::npos);
    const size_t before = log.Text().size();
    copy.SetAlphaFromBackground(&other);
    // Between two duplicated backgrounds nothing is logged; an unchanged length is the sign that
    // the call was accepted.
    EXPECT_EQ(log.Text().size(), before);
}

TEST_F(EntryPixelTest, CoverageTexturesAreWhiteWithTheCoverageAsAlpha) {
    const uint8_t coverage[6] = {0, 1, 127, 128, 254, 255};
    const int32_t id = GR_Texture_CreateFromAlpha(3, 2, coverage);
    ASSERT_TRUE(GR_Texture_Exists(id));
    uint32_t* texels = Graphics_ReadTexture(GR_Texture_Get(id), 0, 0, 3, 2);
    ASSERT_NE(texels, nullptr);
    // Only alpha varies: coverage 128 gives 0x80FFFFFF, and coverage 0 still keeps white in the
    // colour channels.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(texels[i], static_cast<uint32_t>(coverage[i]) << 24 | 0xFFFFFFu) << i;
    MEM_FREE(texels);
    // A render target is made at its size: its whole texture is the image.
    const int32_t target = GR_Texture_Create(300, 200, true);
    EXPECT_FLOAT_EQ(GR_Texture_GetUVWidth(target), 1.0f);
    EXPECT_FLOAT_EQ(GR_Texture_GetUVHeight(target), 1.0f);
    const int32_t plain = GR_Texture_Create(300, 200, false);
    // A plain texture is padded to a power of two, so the image fills only part of it: 300 / 512 =
    // 0.5859375. Code that draws such a texture has to use this fraction and not 1.
    EXPECT_FLOAT_EQ(GR_Texture_GetUVWidth(plain), 0.5859375f);
    // The white texture made at graphics start.
    ASSERT_TRUE(GR_Texture_Exists(GR_Texture_White()));
    uint32_t* white = Graphics_ReadTexture(GR_Texture_Get(GR_Texture_White()), 0, 0, 1, 1);
    ASSERT_NE(white, nullptr);
    EXPECT_EQ(white[0], 0xFFFFFFFFu);
    MEM_FREE(white);
}

}  // namespace texture_entry_test
