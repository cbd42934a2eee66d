// Text layout, the text state, the built-in font and the texture and text builtins:
// lines and widths in tables with a font of known advances, placement read from the
// vertices logged at the batch's reservations on the recording device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "core/value/value.h"
#include "core/value/value_array.h"
#include "core/value/value_string.h"
#include "data_image_assets.h"
#include "draw/font/font.h"
#include "draw/font/font_internal.h"
#include "draw/font/text.h"
#include "draw/font/text_builtins.h"
#include "draw/sprite/sprite.h"
#include "draw/sprite/sprite_draw_builtins.h"
#include "platform/gpu/gpu.h"
#include "platform/window/window.h"
#include "render/debug/debug_font.h"
#include "render/device/graphics_device.h"
#include "render/pipeline/matrices.h"
#include "render/pipeline/primitives.h"
#include "render/pipeline/vertex_batch.h"
#include "render/texture/texture.h"
#include "render/texture/texture_draw.h"
#include "render/texture/texture_list.h"
#include "render/window/graphics_window.h"
#include "script_value_makers.h"
#include "support/error_capture.h"
#include "support/render/vertex_log.h"

namespace text_test {

// A 22-byte entry record as the game data stores it.
std::vector<uint8_t> Record(int x, int y, int sw, int sh, int xo, int yo, int tw, int th, int fw, int fh, int page) {
    // Eleven 16-bit fields fill the 22 bytes: place and size on the page, offset and size within
    // the frame, full frame size, and last the texture id.
    const int fields[11] = {x, y, sw, sh, xo, yo, tw, th, fw, fh, page};
    std::vector<uint8_t> r(22);
    for (int k = 0; k < 11; ++k) {
        // Low byte first: 256 is stored as 0x00, 0x01.
        r[2 * k] = static_cast<uint8_t>(fields[k] & 0xFF);
        r[2 * k + 1] = static_cast<uint8_t>((fields[k] >> 8) & 0xFF);
    }
    return r;
}

// The test font's characters: ' ' to '~'. Letters and digits advance 10, the space
// 5, '`' 0; every image is 10 x 12 (the space's 5 x 12) at (16 (k % 16), 16 (k / 16))
// of a 256 x 128 sheet, k = character - 32.
constexpr int32_t kFirst = 32, kLast = 126, kLineHeight = 12;
// '`' has an image but no advance, which gives the tests a line that draws glyphs and is still 0
// wide.
int32_t AdvanceOf(int32_t c) { return c == ' ' ? 5 : c == '`' ? 0 : 10; }

// Gives each test a 400 x 300 headless window, a recording device with an open frame, and the test
// font selected as font 0. Tests draw through Logged, which returns the vertices, six to a glyph,
// and Shown turns these back into characters.
class TextTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both backends are chosen before the window and the device are created, since creation is
        // what uses them.
        PlatformWindow_SetBackend(WindowBackend::Headless);
        Gpu_SetBackend(GpuBackend::Recording);
        Window_Create(400, 300, 0);
        ASSERT_TRUE(GR_D3D_Init(400, 300, 0));
        ASSERT_TRUE(Graphics_BeginFrame());
        Graphics_SetViewArea(0, 0, 400, 300, 0);
        Text_Shutdown();
        page_ = GR_Texture_Create(256, 128, false);
        // A member and not a local, because the font keeps a pointer to these bytes. The bytes
        // must stay in place until Font_Free in TearDown, and one test compares a texture handle
        // with their address.
        record_ = Record(0, 0, 256, 128, 0, 0, 256, 128, 256, 128, page_);
        auto* font = new CFontQX();
        font->glyphCount = kLast - kFirst + 1;
        // 126 - 32 + 1 = 95 glyphs. The memory comes cleared, so fields not set in the loop, such
        // as offset, are 0.
        font->glyphs = static_cast<FontGlyph*>(MEM_ALLOC_CLEAR(sizeof(FontGlyph) * font->glyphCount));
        for (int32_t k = 0; k < font->glyphCount; ++k) {
            FontGlyph& g = font->glyphs[k];
            g.character = static_cast<uint16_t>(kFirst + k);
            // For 'A', k is 33: column 1 and row 2, so its image is at (16, 32). Shown reverses
            // this sum, so the two must change together.
            g.x = static_cast<int16_t>(16 * (k % 16));
            g.y = static_cast<int16_t>(16 * (k / 16));
            g.w = static_cast<int16_t>(g.character == ' ' ? 5 : 10);
            g.h = kLineHeight;
            g.shift = static_cast<int16_t>(AdvanceOf(g.character));
        }
        font->height = kLineHeight;
        font->entry = record_.data();
        CFontQX* fonts[1] = {font};
        char* names[1] = {String_Dup("fnt_test")};
        Font_SetTable(fonts, names, 1);
        Draw_SetFont(0);
    }
    void TearDown() override {
        Text_Shutdown();
        Font_Free();
        // Some tests register records held in their own local vectors. Those vectors are gone by
        // now, so the table is emptied before anything else can look at it.
        GR_Texture_SetEntries(nullptr, 0);
        Graphics_EndFrame(false);
        Graphics_Shutdown();
        Window_Destroy();
        // The backend choice outlives the fixture, so it is set back for tests that run later in
        // the same process.
        PlatformWindow_SetBackend(WindowBackend::Sdl);
        Gpu_SetBackend(GpuBackend::OpenGL);
    }

    // The log has to exist before draw runs, as it records reservations while they are made. Each
    // call has a log of its own, so earlier drawing does not show up in the result.
    static std::vector<Vertex24> Logged(const std::function<void()>& draw) {
        VertexLog log;
        draw();
        return log.TakeVertices24();
    }

    // The characters a run of glyph quads shows, read back from their top-left u, v.
    static std::string Shown(const std::vector<Vertex24>& v) {
        std::string text;
        // The first vertex of each six is the glyph's top-left. Writing the bound as q + 5 < size
        // avoids an unsigned underflow for an empty list, which gives an empty string.
        for (size_t q = 0; q + 5 < v.size(); q += 6) {
            // Rounding removes the float error of the normalised coordinates before the integer
            // divisions.
            const auto gx = static_cast<int32_t>(std::lround(v[q].u * 256)),
                       gy = static_cast<int32_t>(std::lround(v[q].v * 128));
            // gy / 16 * 16 is the row times 16 characters per row. For 'A', gx is 16 and gy is 32,
            // giving 32 + 32 + 1 = 65. This holds for the test font's sheet without an edge margin
            // only.
            text += static_cast<char>(kFirst + gy / 16 * 16 + gx / 16);
        }
        return text;
    }

    int32_t page_ = -1;
    std::vector<uint8_t> record_;
};

// Copies each line by its stored length into a plain string, so that a failed comparison prints
// readable text. The cast to char limits it to the ASCII the tests use.
std::vector<std::string> Lines(const char* text, int32_t width) {
    TextLines lines;
    Text_SplitLines(text, width, &lines);
    std::vector<std::string> out;
    for (int32_t i = 0; i < lines.Count(); ++i) {
        std::string line;
        for (int32_t k = 0; k < lines.Length(i); ++k) line += static_cast<char>(lines.Line(i)[k]);
        out.push_back(line);
    }
    return out;
}

// ---- Layout ----

TEST_F(TextTest, LinesSplitAtBreaksAndWrapAtWords) {
    using L = std::vector<std::string>;
    // Widths follow from the advances. "ABCDEFG" at 35 breaks after C, as three letters make 30
    // and a fourth 40. "ABCD" at 30 keeps C, whose sum is exactly 30. "AB CD EF" at 55 keeps "AB
    // CD", 45 wide, because the next space and E would reach 60.
    const struct Case {
        const char* name;
        const char* text;
        int32_t width;
        L want;
    } cases[] = {
        {"a hash between two words breaks", "AB#CD", -1, {"AB", "CD"}},
        {"a backslashed hash shows a hash", "AB\\#CD", -1, {"AB#CD"}},
        {"width 0 lays out nothing", "AB CD", 0, {}},
        {"width -1 never wraps", "AB CD EF GH IJ KL MN OP", -1, {"AB CD EF GH IJ KL MN OP"}},
        {"a long word breaks after its last fitting character", "ABCDEFG", 35, {"ABC", "DEF", "G"}},
        {"a sum equal to the width keeps the character", "ABCD", 30, {"ABC", "D"}},
        {"words wrap at the last space", "AB CD EF", 55, {"AB CD", "EF"}},
        {"two spaces at a break leave one leading space", "AB  CD", 45, {"AB", " CD"}},
        {"CR LF CR LF is two breaks", "A\r\n\r\nB", -1, {"A", "", "B"}},
        {"LF CR is one break", "A\n\rB", -1, {"A", "B"}},
        {"a line feed breaks without a width", "A\nB", -1, {"A", "B"}},
        {"a line feed is a character with a width", "A\nB", 100, {"A\nB"}},
        {"a break at the end adds no line", "A#", -1, {"A"}},
        {"two hashes with a width leave an empty line", "A##B", 100, {"A", "", "B"}},
        {"trailing spaces are trimmed when wrapping", "AB   ", 100, {"AB"}},
        {"no text, no lines", "", -1, {}},
        // Would insert spaces for ever if the leading space counted as a fitting character.
        {"a space before a character wider than the width ends the split", " W", 5, {}},
        {"a first line that cannot fit ends the split", "A#W", 5, {}},
        {"lines before one that cannot fit stay", "` #W", 5, {"` "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Lines(c.text, c.width), c.want);
    }
    // A null text behaves as an empty one and gives no lines.
    EXPECT_TRUE(Lines(nullptr, -1).empty());
}

TEST_F(TextTest, WidthsAndHeightsOfTheTextFont) {
    // Four letters of 10 and a space of 5.
    EXPECT_EQ(Text_Width("AB CD", -1, -1), 45);
    // The widest line counts: "AB" is 20 and "ABCD" 40.
    EXPECT_EQ(Text_Width("AB#ABCD", -1, -1), 40);
    // Wrapped at 35 into "ABC", "DEF" and "G", the widest line is 30, not the 35 allowed.
    EXPECT_EQ(Text_Width("ABCDEFG", -1, 35), 30);
    EXPECT_EQ(Text_Width(nullptr, -1, -1), 0);
    // One line is the font's height whatever the separation; more add the separation.
    for (int32_t separation : {-1, 0, 40}) EXPECT_EQ(Text_Height("AB", separation, -1), kLineHeight) << separation;
    // The separation replaces the line height as the step between lines: 12 for one line and two
    // steps of 20 make 52.
    EXPECT_EQ(Text_Height("A#B#C", 20, -1), kLineHeight + 40);
    // A separation of -1 stands for the font's own height, so the steps are 12 and the total is
    // 36.
    EXPECT_EQ(Text_Height("A#B#C", -1, -1), 3 * kLineHeight);
    EXPECT_EQ(Text_Height("", -1, -1), 0);
    // Wrap width 0 lays out no lines, so there is nothing to measure.
    EXPECT_EQ(Text_Height("AB CD", -1, 0), 0);
}

// ---- Placement ----

TEST_F(TextTest, LinesAreAlignedLineByLineAndAsABlock) {
    Draw_SetHAlign(1);
    std::vector<Vertex24> v = Logged([] { Text_Draw(100, 50, "A ", -1, -1); });  // 15 pixels wide
    // Two quads: the space has an image of its own and is drawn like a letter.
    ASSERT_EQ(v.size(), 12u);
    // Half of 15 is cut to 7 before it is subtracted, so plain text starts on a whole pixel.
    EXPECT_EQ(v[0].x, 93.0f);
    EXPECT_EQ(v[0].y, 50.0f);
    Draw_SetHAlign(2);
    v = Logged([] { Text_Draw(100, 50, "AB#A", -1, -1); });
    ASSERT_EQ(v.size(), 18u);
    // Right alignment takes each line's own width off 100: 20 for "AB", 10 for "A". Vertex 12
    // opens the third quad, the second line's only glyph.
    EXPECT_EQ(v[0].x, 80.0f);
    EXPECT_EQ(v[12].x, 90.0f);
    EXPECT_EQ(v[12].y, 62.0f);
    // A value outside the known alignments is stored as 0, not kept or rejected.
    Draw_SetHAlign(7);
    EXPECT_EQ(Draw_GetHAlign(), 0);

    // The block counts as three steps of 15, that is 45, and not the 42 that Text_Height would
    // give. Centring takes off half of it: plain text cuts 22.5 to 22 and starts at 78,
    // transformed text keeps the fraction and starts at 77.5.
    const struct {
        int32_t valign;
        float plain, transformed;
    } blocks[] = {{0, 100, 100}, {1, 78, 77.5f}, {2, 55, 55}};
    for (const auto& b : blocks) {
        SCOPED_TRACE(b.valign);
        Draw_SetVAlign(b.valign);
        v = Logged([] { Text_Draw(10, 100, "A#B#C", 15, -1); });
        ASSERT_EQ(v.size(), 18u);
        EXPECT_EQ(v[0].y, b.plain);
        EXPECT_EQ(v[6].y, b.plain + 15);
        v = Logged([] { Text_DrawTransformed(10, 100, "A#B#C", 15, -1, 1, 1, 0); });
        ASSERT_EQ(v.size(), 18u);
        EXPECT_EQ(v[0].y, b.transformed);
    }
    // An empty line takes its place and draws nothing.
    Draw_SetVAlign(0);
    v = Logged([] { Text_Draw(10, 100, "A##C", -1, -1); });
    ASSERT_EQ(v.size(), 12u);
    EXPECT_EQ(v[6].y, 100.0f + 2 * kLineHeight);
    EXPECT_EQ(Shown(v), "AC");
}

TEST_F(TextTest, TransformedLinesTurnAboutTheirStart) {
    // Turned 90 degrees counter-clockwise: the pen runs up the screen, lines step right.
    Draw_SetHAlign(1);
    const std::vector<Vertex24> v = Logged([] { Text_DrawTransformed(100, 200, "AB#C", -1, -1, 2, 1, 90); });
    ASSERT_EQ(v.size(), 18u);
    EXPECT_EQ(Shown(v), "ABC");
    // The sine and cosine of 90 degrees are not exact in floating point, so turned positions are
    // compared with a small tolerance.
    const auto near = [](float a, float b) { return std::fabs(a - b) < 1e-3f; };
    // "AB" is 20 wide at x scale 2: its start moves 20 back along the turned x axis (down).
    EXPECT_TRUE(near(v[0].x, 100) && near(v[0].y, 220)) << v[0].x << ", " << v[0].y;
    // Top-right of "A": 10 x 2 up; bottom-right (vertex 2): then 12 to the right.
    EXPECT_TRUE(near(v[1].x, 100) && near(v[1].y, 200)) << v[1].x << ", " << v[1].y;
    EXPECT_TRUE(near(v[2].x, 112) && near(v[2].y, 200)) << v[2].x << ", " << v[2].y;
    // "B" starts where the top-right of "A" lies: the pen has moved up by the advance of 10 times
    // the x scale of 2, from 220 to 200.
    EXPECT_TRUE(near(v[6].x, 100) && near(v[6].y, 200)) << v[6].x << ", " << v[6].y;
    // "C" one line height to the right, centred on its 10 x 2.
    EXPECT_TRUE(near(v[12].x, 112) && near(v[12].y, 210)) << v[12].x << ", " << v[12].y;
}

TEST_F(TextTest, SpriteFontGlyphsArePlacedFromTheirFramesEntriesAndCulled) {
    // A 16 x 16 sprite with origin (2, 3): 'A' trimmed to 6 x 10 at offset (4, 2) on
    // one page, 'B' 8 x 12 at offset (1, 0) on another, 'C' a frame without an entry.
    const int32_t pageA = GR_Texture_Create(64, 64, false), pageB = GR_Texture_Create(128, 64, false);
    const std::vector<uint8_t> a = Record(8, 16, 6, 10, 4, 2, 6, 10, 16, 16, pageA);
    const std::vector<uint8_t> b = Record(32, 0, 8, 12, 1, 0, 8, 12, 16, 16, pageB);
    // The table and the sprite hold pointers into a and b, so both vectors must stay unchanged
    // while anything draws from them.
    const uint8_t* records[2] = {a.data(), b.data()};
    GR_Texture_SetEntries(records, 2);
    Sprite_ResetTable();
    CSprite* sprite = Sprite_Data(Sprite_AddEmpty());
    sprite->width = sprite->height = 16;
    sprite->xOrigin = 2;
    sprite->yOrigin = 3;
    sprite->frameCount = 3;
    // Called once the size and the origin are set. The culling checked further down goes by this
    // radius.
    sprite->ComputeBoundingRadius();
    // The cleared third pointer is left null on purpose: it is the frame without an entry that 'C'
    // maps to.
    sprite->frameEntries = static_cast<const uint8_t**>(MEM_ALLOC_CLEAR(3 * sizeof(uint8_t*)));
    sprite->frameEntries[0] = a.data();
    sprite->frameEntries[1] = b.data();
    // Proportional with separation 1: 'A' advances 7 from 4 columns left of its
    // image, 'B' 9 from 1 left, 'C' (no entry: the whole frame) 17, the space as
    // wide as the widest.
    const int32_t font = Font_AddSpriteExt(sprite->index, "ABC", true, 1);
    ASSERT_GE(font, 0);
    Draw_SetFont(font);
    Graphics_SetColour(0xFFFFFF);
    TErrStreamConsole console;
    tagIConsole* saved = LogConsole;
    LogConsole = &console;

    // At x scale 2 from (10, 20) each image's left edge is the pen less the origin
    // (2 x 2), its top 20 + (entry y offset - 3).
    VertexLog log;
    // The pen steps are the advances doubled by the x scale: 14 for 'A', 18 for 'B', 34 for 'C'
    // and for the space. It stands at 10, 24, 42, 56, 90 and 124 for the six characters.
    Text_DrawTransformed(10, 20, "ABAC B", -1, -1, 2, 1, 0);
    // Near the view's right edge a glyph still reaching into it is drawn, one a
    // sprite's radius beyond it is not.
    Text_DrawTransformed(430, 20, "A", -1, -1, 2, 1, 0);
    Text_DrawTransformed(600, 20, "A", -1, -1, 2, 1, 0);
    Graphics_Flush();
    const std::vector<LoggedReservation> reservations = log.Take();
    // Put back before the first ASSERT, because a failing ASSERT returns from the test and would
    // end the local console while LogConsole still points to it.
    LogConsole = saved;

    struct Quad {
        float left, top, right, bottom;
        int32_t page;
        float u0, v0, u1, v1;
    };
    // Left and right are relative to the glyph's place and already doubled, so 6 columns become
    // 12. Top and bottom are screen positions: 20 + 2 - 3 = 19, and 10 rows further 29. The
    // texture coordinates ignore the scale and run from 8 to 14 of 64.
    const Quad quadA{0, 19, 12, 29, pageA, 8 / 64.0f, 16 / 64.0f, 14 / 64.0f, 26 / 64.0f};
    const Quad quadB{0, 17, 16, 29, pageB, 32 / 128.0f, 0, 40 / 128.0f, 12 / 64.0f};
    // Image lefts: A at 10 - 4 + 2 (x offset less origin, doubled), B at 24 - 4,
    // A at 42 - 4, C nothing, the space nothing, B at 124 - 4; A at 430 - 4.
    const struct {
        const Quad& q;
        float left;
    } want[] = {{quadA, 6}, {quadB, 20}, {quadA, 38}, {quadB, 120}, {quadA, 426}};
    // Glyphs on different pages may come in separate reservations. Flattening them with the
    // texture beside each vertex keeps the check independent of how the batch was split.
    std::vector<std::pair<CTextureM*, Vertex24>> got;
    for (const LoggedReservation& r : reservations) {
        // Type and stride are checked before the raw bytes are read as Vertex24.
        ASSERT_EQ(r.type, PRIM_TRIANGLELIST);
        ASSERT_EQ(r.stride, static_cast<int32_t>(sizeof(Vertex24)));
        const auto* v = reinterpret_cast<const Vertex24*>(r.bytes.data());
        for (int32_t k = 0; k < r.count; ++k) got.emplace_back(r.texture, v[k]);
    }
    // Five quads remain: 'C', the space and the 'A' at x 600 add no vertices.
    ASSERT_EQ(got.size(), std::size(want) * 6);
    for (size_t g = 0; g < std::size(want); ++g) {
        SCOPED_TRACE(g);
        const Quad& q = want[g].q;
        const float right = want[g].left + q.right;
        // Two triangles per glyph: top-left, top-right, bottom-right, then bottom-right,
        // bottom-left, top-left.
        const float xs[6] = {want[g].left, right, right, right, want[g].left, want[g].left};
        const float ys[6] = {q.top, q.top, q.bottom, q.bottom, q.bottom, q.top};
        const float us[6] = {q.u0, q.u1, q.u1, q.u1, q.u0, q.u0}, vs[6] = {q.v0, q.v0, q.v1, q.v1, q.v1, q.v0};
        for (int k = 0; k < 6; ++k) {
            const auto& [texture, v] = got[g * 6 + static_cast<size_t>(k)];
            EXPECT_EQ(texture, GR_Texture_Get(q.page));
            EXPECT_EQ(v.x, xs[k]) << k;
            EXPECT_EQ(v.y, ys[k]) << k;
            EXPECT_FLOAT_EQ(v.u, us[k]) << k;
            EXPECT_FLOAT_EQ(v.v, vs[k]) << k;
            EXPECT_EQ(v.colour, 0xFFFFFFFFu);
        }
    }
    // The frame without an entry is reported as the sprite reports it.
    const std::string errors = console.Text() != nullptr ? console.Text() : "";
    EXPECT_NE(errors.find("Error attempting to draw sprite"), std::string::npos) << errors;
    // The sprite font draws from the sprite table, so another font is selected before that table
    // is emptied.
    Draw_SetFont(0);
    Sprite_ResetTable();
}

TEST_F(TextTest, CornerColoursSpreadAcrossTheLine) {
    // Script colours have red in the low byte, so red is 0x0000FF here and 0xFFFF0000 in a vertex.
    const uint32_t red = 0x0000FF, blue = 0xFF0000, green = 0x00FF00, white = 0xFFFFFF;
    std::vector<Vertex24> v = Logged([&] { Text_DrawColour(0, 0, "AB", -1, -1, red, blue, green, white, 1); });
    ASSERT_EQ(v.size(), 12u);
    auto channel = [](uint32_t argb, int shift) { return static_cast<int>((argb >> shift) & 0xFF); };
    // Vertex colours are ARGB; the first glyph runs from red to half way, the second on to blue.
    EXPECT_EQ(v[0].colour, 0xFFFF0000u);
    EXPECT_NEAR(channel(v[1].colour, 16), 128, 1);
    EXPECT_NEAR(channel(v[1].colour, 0), 128, 1);
    EXPECT_EQ(v[6 + 1].colour, 0xFF0000FFu);
    EXPECT_EQ(v[6 + 2].colour, 0xFF00FF00u);  // bottom-right of the line: colour 3
    EXPECT_EQ(v[4].colour, 0xFFFFFFFFu);      // bottom-left: colour 4
    // A line whose glyphs advance nothing takes the first colours throughout.
    v = Logged([&] { Text_DrawColour(0, 0, "``", -1, -1, red, blue, green, white, 1); });
    ASSERT_EQ(v.size(), 12u);
    for (int i : {0, 1, 6, 7}) EXPECT_EQ(v[i].colour, 0xFFFF0000u) << i;
    // Vertices 2 and 4 of each quad are its bottom corners. With a width of 0 they stay at the
    // line's left end, so they show colour 4 and never colour 3.
    for (int i : {2, 4, 8, 10}) EXPECT_EQ(v[i].colour, 0xFFFFFFFFu) << i;
    // Turned, the colours stay with the glyph's corners.
    v = Logged([&] { Text_DrawTransformedColour(50, 50, "AB", -1, -1, 1, 1, 90, red, blue, green, white, 0.5f); });
    ASSERT_EQ(v.size(), 12u);
    // Alpha 0.5 becomes 0x80, as 127.5 rounds up.
    EXPECT_EQ(v[0].colour, 0x80FF0000u);
    EXPECT_EQ(v[7].colour, 0x800000FFu);
}

// ---- The state and the built-in font ----

TEST_F(TextTest, AnUnknownFontSelectsTheBuiltInOne) {
    // The table holds font 0 only. Index 5 is not remembered: the getter answers -1, the value
    // that also stands for the built-in font.
    Draw_SetFont(5);
    EXPECT_EQ(Draw_GetFont(), -1);
    const CFontQX* font = Text_CurrentFont();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font, Text_GetFont());
    EXPECT_STREQ(font->GetFontName(), "debug");
    EXPECT_EQ(font->GetSize(), 10);
    EXPECT_FALSE(font->GetBold() || font->GetItalic());
    EXPECT_EQ(font->antialias, 3);
    EXPECT_EQ(font->GetFirst(), 32);
    EXPECT_EQ(font->GetLast(), 136);
    EXPECT_EQ(font->edgeMargin, 0.5f);
    ASSERT_EQ(font->glyphCount, 105);
    int32_t tallest = 0;
    for (int32_t k = 0; k < 105; ++k) {
        const FontGlyph& g = font->glyphs[k];
        const DebugGlyph& d = kDebugFontGlyphs[k];
        EXPECT_TRUE(g.character == 32 + k && g.x == d.x && g.y == d.y && g.w == d.advance && g.h == d.height &&
                    g.shift == d.advance && g.offset == 0)
            << k;
        // The font's height is not stored in the glyph table, so the expected value is worked out
        // here as the tallest glyph.
        tallest = std::max<int32_t>(tallest, d.height);
    }
    EXPECT_EQ(font->GetHeight(), tallest);
    TexturePageEntry e;
    TexturePageEntry_Read(font->entry, &e);
    const int16_t want[10] = {0, 0, 256, 128, 0, 0, 256, 128, 256, 128};
    // Compares the first 20 bytes, so it relies on the entry starting with these ten 16-bit fields
    // in this order. The page is left out because its id depends on which textures already exist;
    // it is looked up below.
    EXPECT_EQ(std::memcmp(&e, want, sizeof want), 0);
    const TextureListEntry* sheet = GR_Texture_Entry(e.page);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->width, 256);
    EXPECT_EQ(sheet->height, 128);
    // Drawn, each glyph is widened by the margin, its texels too.
    const std::vector<Vertex24> v = Logged([] { Text_Draw(10, 20, "!", -1, -1); });
    ASSERT_EQ(v.size(), 6u);
    const DebugGlyph& bang = kDebugFontGlyphs['!' - 32];
    EXPECT_EQ(v[0].x, 9.5f);
    EXPECT_EQ(v[0].y, 19.5f);
    EXPECT_EQ(v[2].x, 10.5f + bang.advance);
    EXPECT_FLOAT_EQ(v[0].u, (bang.x - 0.5f) / 256);
    EXPECT_FLOAT_EQ(v[2].v, (bang.y + bang.height + 0.5f) / 128);
    // The game's end puts the state back.
    Draw_SetFont(0);
    // Each setting is first moved off its default, so that Text_Reset has something to undo.
    Draw_SetVAlign(2);
    Graphics_SetColour(0x123456);
    Graphics_SetAlpha(0.5f);
    Text_Reset();
    EXPECT_EQ(Draw_GetFont(), -1);
    EXPECT_EQ(Draw_GetVAlign(), 0);
    EXPECT_EQ(Graphics_GetColour(), 0u);
    EXPECT_EQ(Graphics_GetAlpha(), 1.0f);
}

// ---- Builtins ----

const BuiltinFunctionDef* Builtin(const char* name) {
    for (int32_t i = 0; i < kTextureTextFunctionCount; ++i) {
        if (std::strcmp(kTextureTextFunctions[i].name, name) == 0) return &kTextureTextFunctions[i];
    }
    // An unknown name gives null, which Call turns into a test failure.
    return nullptr;
}

// Takes over the arguments and frees them after the call, so a string made by Text must not be
// used again. The result belongs to the caller. EXPECT is used because ASSERT cannot return from a
// function with a value; a missing builtin therefore fails the test and yields undefined.
ScriptValue Call(const char* name, std::vector<ScriptValue> args, CInstance* self = nullptr) {
    const BuiltinFunctionDef* def = Builtin(name);
    EXPECT_NE(def, nullptr) << name;
    ScriptValue result = ScriptValue::Undefined();
    if (def != nullptr) def->function(result, self, self, static_cast<int32_t>(args.size()), args.data());
    for (ScriptValue& a : args) ScriptValue_Free(&a);
    return result;
}

ScriptValue Text(const char* t) {
    ScriptValue v = ScriptValue::Undefined();
    ScriptValue_SetString(&v, t);
    return v;
}

// Takes over the array and frees it. Reading stops at the first index that is missing or not a
// real, so a result of the wrong length or kind shows as a shorter list.
std::vector<double> Reals(ScriptValue array) {
    std::vector<double> out;
    for (int32_t i = 0;; ++i) {
        ScriptValue e = ScriptValue::Undefined();
        if (!ScriptValue_ArrayGet(&e, &array, i) || e.Kind() != KIND_REAL) break;
        out.push_back(e.real);
    }
    ScriptValue_Free(&array);
    return out;
}

TEST_F(TextTest, DrawTextShowsAnyValueAsText) {
    const struct {
        ScriptValue value;
        const char* shown;
    } cases[] = {{Real(0.5), "0.50"}, {Real(3), "3"}, {Text("a#b"), "ab"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        const std::vector<Vertex24> v = Logged([&] { Call("draw_text", {Real(0), Real(0), c.value}); });
        // A real with a fraction shows two decimals and a whole one none. The hash in "a#b" breaks
        // the line and leaves no quad, so only the letters are read back.
        EXPECT_EQ(Shown(v), c.shown);
    }
    EXPECT_EQ(Call("string_width", {Text("AB CD")}).real, 45.0);
    // One line of 12 and one step of 30.
    EXPECT_EQ(Call("string_height_ext", {Text("A#B"), Real(30), Real(-1)}).real, kLineHeight + 30.0);
    // The measuring builtins take strings only.
    ErrorCapture errors;
    Call("string_width", {Real(3)});
    EXPECT_NE(errors.Take().find("expecting a String"), std::string::npos);
}

TEST_F(TextTest, TextureHandlesAndCoordinatesOfSpritesAndFonts) {
    // A 32 x 32 frame stored untrimmed at (64, 0) of a 1024 x 1024 page, and a
    // 3-frame sprite for the instance's image index.
    const int32_t bigPage = GR_Texture_Create(1024, 1024, false);
    const std::vector<uint8_t> frame = Record(64, 0, 32, 32, 0, 0, 32, 32, 32, 32, bigPage);
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < 3; ++i) frames.push_back(Record(32 * i, 64, 32, 32, 0, 0, 32, 32, 32, 32, bigPage));
    // All frames are in place before their addresses are taken, since the table and the sprites
    // keep these pointers. The font's record is listed too, so the table covers the entry that
    // font 0 uses.
    const uint8_t* records[5] = {frame.data(), frames[0].data(), frames[1].data(), frames[2].data(), record_.data()};
    GR_Texture_SetEntries(records, 5);
    Sprite_ResetTable();
    CSprite* one = Sprite_Data(Sprite_AddEmpty());
    one->width = one->height = 32;
    one->frameCount = 1;
    one->frameEntries = static_cast<const uint8_t**>(MEM_ALLOC_CLEAR(sizeof(uint8_t*)));
    one->frameEntries[0] = frame.data();
    CSprite* three = Sprite_Data(Sprite_AddEmpty());
    three->width = three->height = 32;
    three->frameCount = 3;
    three->frameEntries = static_cast<const uint8_t**>(MEM_ALLOC_CLEAR(3 * sizeof(uint8_t*)));
    for (int i = 0; i < 3; ++i) three->frameEntries[i] = frames[static_cast<size_t>(i)].data();

    // The frame spans 64 to 96 of 1024 across and 0 to 32 down, giving 0.0625, 0.09375 and
    // 0.03125. These fractions are exact in binary, so they can be compared for equality.
    EXPECT_EQ(Reals(Call("sprite_get_uvs", {Real(one->index), Real(0)})),
              (std::vector<double>{0.0625, 0, 0.09375, 0.03125, 0, 0, 1, 1}));
    EXPECT_EQ(Reals(Call("font_get_uvs", {Real(0), Real(0)})), (std::vector<double>{0, 0, 1, 1}));

    // Subimage -1 takes the instance's image_index, floored.
    const SpriteDrawInstanceReader savedReader = SpriteDraw_InstanceReader();
    SpriteDraw_SetInstanceReader([](const CInstance* instance, SpriteDrawInstance* out) {
        if (instance == nullptr) return false;
        // Floored, 2.7 selects frame 2; rounding would give 3, past the last frame.
        out->imageIndex = 2.7;
        return true;
    });
    // The reader above only checks this pointer for null and never reads through it, so the
    // address of a live member is enough.
    auto* self = reinterpret_cast<CInstance*>(&record_);
    const ScriptValue handle = Call("sprite_get_texture", {Real(three->index), Real(-1)}, self);
    EXPECT_EQ(handle.Kind(), KIND_PTR);
    // The handle is the address of the entry record itself, not a copy or an index.
    EXPECT_EQ(reinterpret_cast<intptr_t>(handle.ptr), reinterpret_cast<intptr_t>(frames[2].data()));
    SpriteDraw_SetInstanceReader(savedReader);
    // A handle of an entry and a texture id are both textures; texture_get_width is
    // the used part of the page.
    EXPECT_EQ(Call("texture_exists", {handle}).real, 1.0);
    EXPECT_EQ(Call("texture_exists", {Real(bigPage)}).real, 1.0);
    EXPECT_EQ(Call("texture_exists", {Real(-1)}).real, 0.0);
    EXPECT_EQ(Call("texture_get_width", {handle}).real, 1.0);
    // A texture id's coordinates cover the part of its texture the image fills.
    const int32_t runtime = GR_Texture_Create(20, 10, false);
    ASSERT_NE(GR_Texture_Get(runtime), nullptr);
    // The size is read back from the texture and not assumed to be 20 x 10, so the expected
    // fractions hold even if the texture is larger than its image.
    const double fullW = GR_Texture_Get(runtime)->Width(), fullH = GR_Texture_Get(runtime)->Height();
    CSprite* own = Sprite_Data(Sprite_AddEmpty());
    own->width = 20;
    own->height = 10;
    own->frameCount = own->textureCount = 1;
    // This sprite has texture ids in place of page entries, which leads sprite_get_uvs down its
    // other path.
    own->frameTextures = static_cast<int32_t*>(MEM_ALLOC_CLEAR(sizeof(int32_t)));
    own->frameTextures[0] = runtime;
    // The quotients are narrowed to float first, as an exact comparison would fail on digits that
    // only a double can hold.
    EXPECT_EQ(Reals(Call("sprite_get_uvs", {Real(own->index), Real(0)})),
              (std::vector<double>{0, 0, static_cast<float>(20 / fullW), static_cast<float>(10 / fullH), 0, 0, 1, 1}));
    const ScriptValue font = Call("font_get_texture", {Real(0)});
    EXPECT_EQ(reinterpret_cast<intptr_t>(font.ptr), reinterpret_cast<intptr_t>(record_.data()));

    // Missing assets are non-fatal errors and answer nothing.
    ErrorCapture errors;
    EXPECT_EQ(Call("sprite_get_texture", {Real(99), Real(0)}).Kind(), KIND_UNDEFINED);
    EXPECT_NE(errors.Take().find("Trying to get texture from non-existing sprite."), std::string::npos);
    EXPECT_EQ(Call("font_get_uvs", {Real(7), Real(0)}).Kind(), KIND_UNDEFINED);
    EXPECT_NE(errors.Take().find("trying to get texture from non-existing font"), std::string::npos);
    EXPECT_EQ(Call("background_get_uvs", {Real(-5), Real(0)}).Kind(), KIND_UNDEFINED);
    EXPECT_NE(errors.Take().find("Trying to get texture from non-existing background."), std::string::npos);
    Sprite_ResetTable();
}

// ---- The data image writer's FONT chunk ----

TEST(FontChunkWriter, AChunkTheToolWritesReadsBackWithItsEntryGlyphsAndCodeTable) {
    dataimage::ImageBuilder image;
    // Passed to both chunk writers, so that the font's entry 0 can refer to the page entry written
    // just before it.
    auto refs = std::make_shared<dataimage::TexturePageEntryRefs>();
    dataimage::TexturePageEntryDesc sheet;
    const int16_t fields[10] = {16, 8, 64, 32, 0, 0, 64, 32, 64, 32};
    std::copy(std::begin(fields), std::end(fields), sheet.fields);
    dataimage::TexturePageEntryChunk({sheet}, refs).write(image, image.AddChunk("TPAG"));
    dataimage::FontDesc font;
    font.name = "fnt_hud";
    font.fontName = "Orbitron";
    font.size = 14;
    font.bold = true;
    font.first = 32;
    font.last = 90;
    font.antialias = 3;
    font.entry = 0;
    // Each glyph is character, x, y, width, height, shift and offset. Width and shift differ in
    // 'A' and 'B', so mixing them up would show below.
    font.glyphs = {{32, 0, 0, 4, 12, 4, 0}, {'A', 5, 0, 9, 12, 10, -1}, {'B', 15, 0, 8, 13, 9, 0}};
    std::vector<uint16_t> table(256, '?');
    for (uint16_t b = 0; b < 128; ++b) table[b] = b;
    // An odd mapping for one character shows that the table read back came from the file and is
    // not a plain identity.
    table['A'] = 0x0100;
    // The empty second font takes a slot of its own: Font_Number counts it, while Font_Exists(1)
    // is false.
    dataimage::FontChunk({font, std::nullopt}, refs, table).write(image, image.AddChunk("FONT"));
    const std::vector<uint8_t> bytes = image.Build();
    const int64_t at = dataimage::FindChunk(bytes, "FONT");
    ASSERT_GE(at, 0);
    char error[256] = "";
    // A chunk starts with a four-byte name and a four-byte length, so the length is at + 4 and the
    // contents begin at + 8.
    ASSERT_TRUE(Font_Load(bytes.data(), static_cast<uint32_t>(bytes.size()), static_cast<uint32_t>(at + 8),
                          dataimage::ReadU32(bytes, static_cast<size_t>(at + 4)), error, sizeof error))
        << error;
    ASSERT_EQ(Font_Number(), 2);
    EXPECT_FALSE(Font_Exists(1));
    EXPECT_STREQ(Font_GetName(0), "fnt_hud");
    CFontQX* f = Font_Data(0);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->GetFontName(), "Orbitron");
    EXPECT_EQ(f->GetSize(), 14);
    EXPECT_TRUE(f->GetBold());
    // Written as 3 above, yet the loaded font must hold 2.
    EXPECT_EQ(f->antialias, 2);
    EXPECT_EQ(f->GetLast(), 90);
    // The tallest glyph decides: 'B' is 13 high, the other two 12.
    EXPECT_EQ(f->GetHeight(), 13);
    EXPECT_EQ(f->sheetWidth, 64);
    // The glyph is found under 'A' although the code table sends 'A' to 0x0100, so GetGlyph does
    // not go through that table.
    const FontGlyph* a = f->GetGlyph('A');
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->x == 5 && a->w == 9 && a->shift == 10 && a->offset == -1);
    EXPECT_EQ(f->GetGlyphShift('B'), 9);
    EXPECT_EQ(Font_CodeTableCharacter('A'), 0x0100);
    // This test runs without the fixture, so it empties the font table itself.
    Font_Free();
}

}  // namespace text_test
