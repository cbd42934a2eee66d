// The font table: FONT chunks written byte by byte here, damaged ones refused whole,
// sprite fonts from sprites made here, and TrueType fonts checked against what
// FreeType itself reports and renders for the same face.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "core/save_area.h"
#include "draw/font/font.h"
#include "draw/font/font_glyph_cache.h"
#include "draw/sprite/sprite.h"
#include "render/image/bitmap.h"
#include "render/texture/texture_list.h"
#include "support/draw/runtime_sprite.h"

namespace font_test {

// ---- A FONT chunk by hand --------------------------------------------------------

// Little-endian bytes with patchable 32-bit slots.
struct Bytes {
    std::vector<uint8_t> b;
    uint32_t Here() const { return static_cast<uint32_t>(b.size()); }
    Bytes& U8(uint8_t v) {
        b.push_back(v);
        return *this;
    }
    Bytes& U16(uint16_t v) { return U8(v & 0xFF).U8(v >> 8); }
    Bytes& U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
    Bytes& F32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return U32(bits);
    }
    Bytes& Text(const char* t) {
        for (const char* p = t; *p; ++p) U8(static_cast<uint8_t>(*p));
        return U8(0);
    }
    void Put(uint32_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    uint32_t Get(uint32_t at) const {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t{b[at + i]} << (8 * i);
        return v;
    }
};

// Where the parts of the hand-made chunk lie, for the damage cases.
struct FontImage {
    Bytes image;
    uint32_t chunk = 0;  // the chunk's data
    uint32_t chunkSize = 0;
    uint32_t record0 = 0;
    uint32_t record2 = 0;
    uint32_t entry = 0;
    uint32_t glyphAt[3] = {};
};

// An image of texts, a texture-page entry and a FONT chunk of three slots: font 0
// with three glyphs (one of them U+25AF) placed at odd offsets, slot 1 empty, font 2
// without glyphs or entry; the code table maps 'A' to U+0100.
FontImage MakeFontImage() {
    FontImage f;
    Bytes& i = f.image;
    i.Text("FORM").U32(0);  // not read by the font reader; only gives offsets their start
    const uint32_t assetName = i.Here();
    i.Text("fnt_score");
    const uint32_t fontName = i.Here();
    i.Text("Arial Black");
    const uint32_t emptyName = i.Here();
    i.Text("fnt_blank");
    f.entry = i.Here();
    // x, y, source 96 x 40, offsets 0 0, target 96 x 40, frame 96 x 40, page 0
    for (uint16_t v : {16, 32, 96, 40, 0, 0, 96, 40, 96, 40, 0}) i.U16(v);
    i.Text("FONT").U32(0);
    f.chunk = i.Here();
    i.U32(3);
    const uint32_t slots = i.Here();
    i.U32(0).U32(0).U32(0);
    f.record0 = i.Here();
    i.Put(slots, f.record0);
    i.U32(assetName).U32(fontName).U32(18).U32(1).U32(0);
    i.U16(33).U8(1).U8(3);  // first 33, charset 1, antialias 2 (stored plus one)
    i.U32(0x25AF).U32(f.entry).F32(0.5f).F32(2.0f).U32(3);
    const uint32_t glyphSlots = i.Here();
    i.U32(0).U32(0).U32(0);
    i.U8(0xEE);  // odd offsets for the glyph records
    const uint16_t glyphs[3][7] = {{'A', 0, 0, 9, 14, 10, 0}, {'B', 9, 0, 8, 15, 9, 1}, {0x25AF, 17, 0, 7, 13, 8, 0}};
    for (int g = 0; g < 3; ++g) {
        f.glyphAt[g] = i.Here();
        i.Put(glyphSlots + 4 * g, f.glyphAt[g]);
        for (uint16_t v : glyphs[g]) i.U16(v);
    }
    f.record2 = i.Here();
    i.Put(slots + 8, f.record2);
    i.U32(emptyName).U32(0).U32(static_cast<uint32_t>(-4)).U32(0).U32(7);
    i.U16(32).U8(0).U8(0).U32(127).U32(0).F32(1.0f).F32(1.0f).U32(0);
    for (int c = 0; c < 256; ++c) i.U16(c == 'A' ? 0x0100 : static_cast<uint16_t>(c < 128 ? c : '?'));
    f.chunkSize = i.Here() - f.chunk;
    i.Put(f.chunk - 4, f.chunkSize);
    return f;
}

bool Load(const FontImage& f, std::string* why, uint32_t chunkSize = 0) {
    char error[512] = {};
    const bool ok = Font_Load(f.image.b.data(), static_cast<uint32_t>(f.image.b.size()), f.chunk,
                              chunkSize != 0 ? chunkSize : f.chunkSize, error, sizeof error);
    *why = error;
    return ok;
}

class FontTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Whatever an earlier test in this process left in the tables (and the
        // allowed-path lists the TearDown clears) is freed before counting blocks.
        Font_Free();
        Sprite_ResetTable();
        LoadSave_ClearAllowedPaths();
        GR_Texture_FreeAll();
        blocks_ = MemoryManager::BlocksInUse();
    }
    void TearDown() override {
        Font_Free();
        Sprite_ResetTable();
        LoadSave_ClearAllowedPaths();
        GR_Texture_FreeAll();
        EXPECT_EQ(MemoryManager::BlocksInUse(), blocks_) << "blocks leaked";
    }
    int64_t blocks_ = 0;
};

TEST_F(FontTest, AChunkWrittenByHandGivesItsFontsGlyphsEntryAndCodeTable) {
    const FontImage f = MakeFontImage();
    std::string why;
    ASSERT_TRUE(Load(f, &why)) << why;
    ASSERT_EQ(Font_Number(), 3);
    EXPECT_FALSE(Font_Exists(1));
    EXPECT_STREQ(Font_GetName(0), "fnt_score");
    EXPECT_STREQ(Font_GetName(1), "<undefined>");
    EXPECT_EQ(Font_Find("fnt_blank"), 2);

    CFontQX* font = Font_Data(0);
    ASSERT_NE(font, nullptr);
    EXPECT_STREQ(font->GetFontName(), "Arial Black");
    EXPECT_EQ(font->GetSize(), 18);
    EXPECT_TRUE(font->GetBold());
    EXPECT_FALSE(font->GetItalic());
    EXPECT_EQ(font->GetFirst(), 33);
    EXPECT_EQ(font->GetLast(), 0x25AF);
    EXPECT_EQ(font->charset, 1);
    EXPECT_EQ(font->antialias, 2);
    EXPECT_EQ(font->xScale, 0.5f);
    EXPECT_EQ(font->yScale, 2.0f);
    EXPECT_EQ(font->sheetWidth, 96);
    EXPECT_EQ(font->sheetHeight, 40);
    EXPECT_EQ(font->entry, f.image.b.data() + f.entry);
    EXPECT_EQ(font->GetTexture(), static_cast<int64_t>(reinterpret_cast<uintptr_t>(f.image.b.data() + f.entry)));
    EXPECT_EQ(font->GetHeight(), 15);  // the tallest glyph
    ASSERT_EQ(font->glyphCount, 3);

    const FontGlyph* b = font->GetGlyph('B');
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->x, 9);
    EXPECT_EQ(b->w, 8);
    EXPECT_EQ(b->h, 15);
    EXPECT_EQ(b->shift, 9);
    EXPECT_EQ(b->offset, 1);
    // A missing character falls back to U+25AF.
    const FontGlyph* missing = font->GetGlyph('Z');
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->character, 0x25AF);
    const uint16_t text[] = {'A', 'B', 'Z'};
    EXPECT_EQ(font->TextWidth(text, 3), 10 + 9 + 8);

    const CFontQX* blank = Font_Data(2);
    EXPECT_EQ(blank->GetSize(), -4);
    EXPECT_FALSE(blank->GetBold());
    EXPECT_TRUE(blank->GetItalic());
    EXPECT_EQ(blank->GetTexture(), -1);
    EXPECT_EQ(Font_Data(2)->GetGlyph('A'), nullptr);  // no glyphs and no fallback

    EXPECT_EQ(Font_CodeTableCharacter('A'), 0x0100);
    EXPECT_EQ(Font_CodeTableCharacter('b'), 'b');
    EXPECT_EQ(Font_CodeTableCharacter(200), '?');
}

TEST_F(FontTest, ADamagedChunkIsRefusedWholeAndTheTableStaysAsItWas) {
    const struct Case {
        const char* what;
        std::function<void(FontImage&)> damage;
        uint32_t chunkSize;  // 0: as written
        const char* reason;
    } kCases[] = {
        {"a count beyond the chunk", [](FontImage& f) { f.image.Put(f.chunk, 0x40000000u); }, 0, "count"},
        {"a record outside the chunk", [](FontImage& f) { f.image.Put(f.chunk + 4, 2); }, 0, "outside the chunk"},
        {"a name outside the image", [](FontImage& f) { f.image.Put(f.record0, 0xFFFFFF00u); }, 0, "name"},
        {"a font name without its end",
         [](FontImage& f) {
             f.image.Put(f.record0 + 4, static_cast<uint32_t>(f.image.b.size() - 1));
             f.image.b.back() = 'x';
         },
         0, "font name"},
        {"an entry outside the image", [](FontImage& f) { f.image.Put(f.record0 + 28, f.image.Here() - 10); }, 0,
         "texture-page entry"},
        {"a glyph count past the chunk", [](FontImage& f) { f.image.Put(f.record0 + 40, 1000000); }, 0, "glyph"},
        {"a glyph outside the chunk", [](FontImage& f) { f.image.Put(f.record0 + 44 + 4, f.entry); }, 0, "glyph 1"},
        {"a glyph cut by the chunk's end", [](FontImage& f) { f.image.Put(f.record0 + 44, f.chunk + f.chunkSize - 4); },
         0, "glyph 0"},
        {"a chunk without its code table", [](FontImage&) {}, 4 + 12 + 60, "code table"},
        {"a chunk past the image", [](FontImage& f) { f.image.b.resize(f.image.b.size() - 8); }, 0, "past the end"},
        {"a chunk without a count", [](FontImage&) {}, 2, "no count"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // A table that is there before the damaged chunk comes.
        Font_Free();
        Font_Add("none.ttf", 10, false, false, 32, 127);
        FontImage f = MakeFontImage();
        c.damage(f);
        std::string why;
        EXPECT_FALSE(Load(f, &why, c.chunkSize));
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_EQ(Font_Number(), 1);
        EXPECT_STREQ(Font_GetName(0), "__newfont0");
        EXPECT_EQ(Font_CodeTableCharacter('A'), 'A');
    }
    // An empty list may leave the code table out.
    Bytes empty;
    empty.U32(0);
    char error[256] = {};
    EXPECT_TRUE(Font_Load(empty.b.data(), 4, 0, 4, error, sizeof error)) << error;
    EXPECT_EQ(Font_Number(), 0);
}

TEST_F(FontTest, TheTableAddsReplacesAndDeletesWithoutReusingIndices) {
    const int32_t a = Font_Add("missing.ttf", 14, true, false, -5, 400);
    EXPECT_STREQ(Font_GetName(a), "__newfont0");
    const CFontQX* font = Font_Data(a);
    EXPECT_STREQ(font->GetFontName(), "missing.ttf");
    EXPECT_EQ(font->GetFirst(), 0);  // clamped to 0..255
    EXPECT_EQ(font->GetLast(), 255);
    EXPECT_EQ(font->glyphCount, 0);  // no file: no glyphs, no texture
    EXPECT_EQ(font->GetTexture(), -1);
    EXPECT_TRUE(Font_Delete(a));
    EXPECT_FALSE(Font_Exists(a));
    EXPECT_FALSE(Font_Delete(a));
    EXPECT_EQ(Font_Add("other.ttf", 10, false, false, 32, 127), 1);
    // A replaced empty slot in range takes the new font; its name stays empty.
    EXPECT_TRUE(Font_Replace(0, "again.ttf", 9, false, true, 32, 127));
    EXPECT_TRUE(Font_Exists(0));
    EXPECT_STREQ(Font_Data(0)->GetFontName(), "again.ttf");
    EXPECT_FALSE(Font_Replace(2, "again.ttf", 9, false, true, 32, 127));
    EXPECT_FALSE(Font_Replace(-1, "again.ttf", 9, false, true, 32, 127));
}

// ---- Sprite fonts -------------------------------------------------------------------

// A run-time sprite of `frames` frames of w x h; frame i opaque in columns [left(i), right(i)].
int32_t SpriteWithColumns(int32_t frames, int32_t w, int32_t h, const std::function<int32_t(int32_t)>& left,
                          const std::function<int32_t(int32_t)>& right) {
    return AddRuntimeSprite(frames, w, h, [&](int32_t i) {
        CBitmap32* bitmap = CBitmap32::Create(w, h, 0xFFFFFF);
        uint32_t* pixels = bitmap->GetPixels();
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                if (x < left(i) || x > right(i)) pixels[y * w + x] &= 0x00FFFFFFu;
            }
        }
        return bitmap;
    });
}

TEST_F(FontTest, SpriteFontsMapFramesToCharactersWithTheirAdvances) {
    // Ten frames, frame i opaque in columns 1 .. 1 + i of 16.
    const int32_t digits = SpriteWithColumns(
        10, 16, 12, [](int32_t) { return 1; }, [](int32_t i) { return 1 + i; });
    const int32_t f = Font_AddSprite(digits, 48, true, 2);
    CFontQX* font = Font_Data(f);
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(font->glyphCount, 11);  // "0" to "9" and an added space
    EXPECT_EQ(font->GetHeight(), 12);
    EXPECT_EQ(font->sprite, digits);
    for (int32_t i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const FontGlyph* g = font->GetGlyph(static_cast<uint32_t>('0' + i));
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->w, i);  // the frame
        EXPECT_EQ(g->h, 12);
        EXPECT_EQ(g->shift, 2 + (i + 1));
        EXPECT_EQ(g->offset, -1);
    }
    // The space takes the widest digit's advance; first is the smallest character,
    // last first plus the glyph count.
    EXPECT_EQ(font->GetGlyph(' ')->shift, 2 + 10);
    EXPECT_EQ(font->GetFirst(), 32);
    EXPECT_EQ(font->GetLast(), 32 + 11);

    // Not proportional: every advance is the sprite's width plus the separation.
    const int32_t fixed = Font_AddSpriteExt(digits, "abcdefghijkl", false, 1);
    font = Font_Data(fixed);
    EXPECT_EQ(font->glyphCount, 11);  // twelve characters, ten frames, a space
    EXPECT_EQ(font->GetGlyph('j')->w, 9);
    EXPECT_EQ(font->GetGlyph('k'), nullptr);
    EXPECT_EQ(font->GetGlyph('a')->shift, 17);
    EXPECT_EQ(font->GetGlyph('a')->offset, 0);

    // A text with a space gets none added, also when the space is dropped.
    const int32_t spaced = Font_AddSpriteExt(digits, "0123456789 ", true, 0);
    EXPECT_EQ(Font_Data(spaced)->glyphCount, 10);
    EXPECT_EQ(Font_Data(spaced)->GetGlyph(' '), nullptr);

    // The code table maps font_add_sprite's characters; replacing uses the codes themselves.
    ASSERT_TRUE(Font_ReplaceSprite(spaced, digits, 65, true, 0));
    EXPECT_NE(Font_Data(spaced)->GetGlyph('J'), nullptr);
    EXPECT_FALSE(Font_ReplaceSprite(spaced, 99, 65, true, 0));
    EXPECT_EQ(Font_AddSprite(99, 32, true, 0), -1);
}

TEST_F(FontTest, AProportionalFrameSpansItsVisibleColumnsFromPixelsOrFromItsEntry) {
    // Visible columns 3 to 9, separation 1: advance 8, image 3 to the right of the pen.
    const int32_t fromPixels = SpriteWithColumns(
        1, 12, 5, [](int32_t) { return 3; }, [](int32_t) { return 9; });
    const int32_t fromEntry = Sprite_AddEmpty();
    CSprite* paged = Sprite_Data(fromEntry);
    paged->frameCount = 1;
    paged->width = 12;
    paged->height = 5;
    // x, y, source 7 x 5, offsets 3 0, target 7 x 5, frame 12 x 5, page 0
    const uint16_t entry[11] = {0, 0, 7, 5, 3, 0, 7, 5, 12, 5, 0};
    paged->frameEntries = static_cast<const uint8_t**>(MEM_ALLOC_CLEAR(sizeof(uint8_t*)));
    paged->frameEntries[0] = reinterpret_cast<const uint8_t*>(entry);
    // A frame with nothing visible advances by the separation alone.
    const int32_t blank = SpriteWithColumns(
        1, 12, 5, [](int32_t) { return 20; }, [](int32_t) { return -1; });
    const struct {
        int32_t sprite;
        int32_t shift;
        int32_t offset;
    } kCases[] = {{fromPixels, 8, -3}, {fromEntry, 8, -3}, {blank, 1, 0}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.sprite);
        const int32_t f = Font_AddSpriteExt(c.sprite, "x", true, 1);
        const FontGlyph* g = Font_Data(f)->GetGlyph('x');
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->shift, c.shift);
        EXPECT_EQ(g->offset, c.offset);
    }
}

// ---- TrueType fonts -----------------------------------------------------------------

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

int32_t Ceil26(FT_Pos v) { return static_cast<int32_t>((v + 63) >> 6); }

class TrueTypeTest : public FontTest {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "fonts-dejavu-core is not installed: " << kDejaVu;
        FontTest::SetUp();
        LoadSave_AddAllowedPath(LoadSave.ReadList, "/usr/share/fonts/truetype/dejavu", true);
        ASSERT_EQ(FT_Init_FreeType(&library_), 0);
        ASSERT_EQ(FT_New_Face(library_, kDejaVu, 0, &face_), 0);
        ASSERT_EQ(FT_Set_Char_Size(face_, 0, kSize * 64, 0, 0), 0);
        ASSERT_EQ(FT_Select_Charmap(face_, FT_ENCODING_UNICODE), 0);
    }
    void TearDown() override {
        if (face_ != nullptr) FT_Done_Face(face_);
        if (library_ != nullptr) FT_Done_FreeType(library_);
        if (!IsSkipped()) FontTest::TearDown();
    }
    static constexpr int32_t kSize = 24;
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

TEST_F(TrueTypeTest, GlyphMetricsAreFreeTypesRoundedUp) {
    const int32_t f = Font_Add(kDejaVu, kSize, false, true, 32, 127);
    CFontQX* font = Font_Data(f);
    ASSERT_NE(font, nullptr);
    EXPECT_STREQ(font->GetFontName(), kDejaVu);
    EXPECT_TRUE(font->GetItalic());
    EXPECT_EQ(font->GetHeight(), Ceil26(face_->size->metrics.height));
    EXPECT_GE(font->GetTexture(), 0);
    // Every character of the face's map up to U+FFFF, and the added space.
    int32_t mapped = 0;
    FT_UInt index = 0;
    for (FT_ULong c = FT_Get_First_Char(face_, &index); index != 0; c = FT_Get_Next_Char(face_, c, &index)) {
        if (c <= 0xFFFF) ++mapped;
    }
    EXPECT_EQ(font->glyphCount, mapped + 1);
    for (uint32_t c :
         {uint32_t{'A'}, uint32_t{'g'}, uint32_t{'W'}, uint32_t{'j'}, uint32_t{0x00E9}, uint32_t{0x03A9}}) {
        SCOPED_TRACE(c);
        ASSERT_EQ(FT_Load_Char(face_, c, FT_LOAD_DEFAULT), 0);
        const FT_Glyph_Metrics& m = face_->glyph->metrics;
        // Looked up without rendering: the table's record as made.
        const FontGlyph* g = nullptr;
        for (int32_t i = 0; i < font->glyphCount; ++i) {
            if (font->glyphs[i].character == c) g = &font->glyphs[i];
        }
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->x, -1);
        EXPECT_EQ(g->y, -1);
        EXPECT_EQ(g->w, Ceil26(m.width));
        EXPECT_EQ(g->h, Ceil26(m.height - m.horiBearingY + face_->size->metrics.ascender));
        EXPECT_EQ(g->shift, Ceil26(face_->glyph->advance.x));
        EXPECT_EQ(g->offset, Ceil26(m.horiBearingX));
    }
    ASSERT_EQ(FT_Load_Char(face_, ' ', FT_LOAD_DEFAULT), 0);
    EXPECT_EQ(font->GetGlyphShift(' '), Ceil26(face_->glyph->advance.x));
    EXPECT_TRUE(Font_Delete(f));
}

TEST_F(TrueTypeTest, AGlyphLookedUpIsRenderedIntoItsCellAsFreeTypeRendersIt) {
    CFontQX* font = Font_Data(Font_Add(kDejaVu, kSize, false, false, 32, 127));
    ASSERT_NE(font, nullptr);
    const CFontGlyphCache* cache = font->cache;
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->cellWidth, Ceil26(face_->size->metrics.max_advance));
    EXPECT_EQ(cache->cellHeight, Ceil26(face_->size->metrics.height));
    EXPECT_EQ(cache->cellCount, ((cache->textureWidth - 4) / (cache->cellWidth + 2)) *
                                    ((cache->textureHeight - 4) / (cache->cellHeight + 2)));

    const FontGlyph* g = font->GetGlyph('g');
    ASSERT_NE(g, nullptr);
    ASSERT_NE(g->x, -1);
    const FontCacheCell* cell = cache->head;
    EXPECT_EQ(cell->x, g->x);
    EXPECT_EQ(cell->y, g->y);

    ASSERT_EQ(FT_Load_Char(face_, 'g', FT_LOAD_DEFAULT), 0);
    ASSERT_EQ(FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_NORMAL), 0);
    const FT_Bitmap& bitmap = face_->glyph->bitmap;
    ASSERT_EQ(bitmap.pixel_mode, FT_PIXEL_MODE_GRAY);
    const int32_t top = Ceil26(face_->size->metrics.ascender - face_->glyph->metrics.horiBearingY);
    int32_t inked = 0;
    for (int32_t y = 0; y < cache->cellHeight; ++y) {
        for (int32_t x = 0; x < cache->cellWidth; ++x) {
            uint32_t alpha = 0;
            const int32_t row = y - top;
            if (row >= 0 && row < static_cast<int32_t>(bitmap.rows) && x < static_cast<int32_t>(bitmap.width)) {
                alpha = bitmap.buffer[row * bitmap.pitch + x];
            }
            inked += alpha != 0;
            ASSERT_EQ(cache->Pixel(g->x + x, g->y + y), (alpha << 24) | 0xFFFFFFu) << x << ", " << y;
        }
    }
    EXPECT_GT(inked, 20);

    // A second look-up renders nothing: the cell stays at the head, the glyph where it is.
    const FontCacheCell* before = cache->head;
    EXPECT_EQ(font->GetGlyph('g'), g);
    EXPECT_EQ(cache->head, before);
}

TEST_F(TrueTypeTest, CellsAreReusedInTheOrderTheyWereFilled) {
    CFontQX* font = Font_Data(Font_Add(kDejaVu, 96, false, false, 32, 127));
    ASSERT_NE(font, nullptr);
    CFontGlyphCache* cache = font->cache;
    ASSERT_NE(cache, nullptr);
    // Fill every cell with a distinct glyph, then one more: the first one goes.
    std::vector<uint16_t> characters;
    for (int32_t i = 0; i < font->glyphCount && static_cast<int32_t>(characters.size()) <= cache->cellCount; ++i) {
        const uint16_t c = font->glyphs[i].character;
        if (c > 32 && (characters.empty() || characters.back() != c)) characters.push_back(c);
    }
    ASSERT_EQ(static_cast<int32_t>(characters.size()), cache->cellCount + 1);
    for (int32_t i = 0; i < cache->cellCount; ++i) font->GetGlyph(characters[i]);
    const FontGlyph* first = font->GetGlyph(characters[0]);
    const int32_t firstX = first->x;
    const int32_t firstY = first->y;
    font->GetGlyph(characters.back());
    EXPECT_EQ(first->x, -1);
    EXPECT_EQ(first->y, -1);
    EXPECT_EQ(cache->head->x, firstX);
    EXPECT_EQ(cache->head->y, firstY);
    // Looked up again, it is rendered into the next cell filled longest ago.
    font->GetGlyph(characters[0]);
    EXPECT_NE(first->x, -1);
    EXPECT_FALSE(first->x == firstX && first->y == firstY);
}

// A face whose metrics claim a line height and an advance far beyond its size gets
// cells no larger than four times the size, so its cache stays the size a real face of
// that size would need, and its glyphs still look up.
TEST_F(FontTest, AFaceClaimingHugeMetricsGetsACacheSizedByItsPointSize) {
    const std::string folder = std::string(VELMOR_REGRESSIONS) + "/by-reader";
    LoadSave_AddAllowedPath(LoadSave.ReadList, folder.c_str(), true);
    const std::string file = folder + "/font-metrics-huge-glyph-cache.ttf";
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
    CFontQX* font = Font_Data(Font_Add(file.c_str(), 36, true, false, 0, 65535));
    ASSERT_NE(font, nullptr);
    ASSERT_NE(font->cache, nullptr);
    // Cells of at most 144 x 144: 512 holds 11 of them, 1024 holds 47.
    EXPECT_LE(font->cache->textureWidth, 1024);
    EXPECT_LE(font->cache->cellWidth, 144);
    EXPECT_LE(font->cache->cellHeight, 144);
    for (uint32_t c = 0; c < 300; ++c) font->GetGlyph(c);
}

TEST(GlyphCacheSide, StartsAt512AndDoublesUntilTwentyCellsFit) {
    const struct {
        int32_t lineHeight, maxAdvance, side;
    } kCases[] = {{26, 26, 512}, {150, 150, 1024}, {8, 8, 512}, {300, 300, 2048}};
    for (const auto& c : kCases) {
        EXPECT_EQ(GlyphCache_Side(c.lineHeight, c.maxAdvance), c.side) << c.lineHeight << " x " << c.maxAdvance;
    }
}

}  // namespace font_test
