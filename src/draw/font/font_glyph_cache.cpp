// TrueType fonts through FreeType, and the glyph cache their images are rendered into.
#include "draw/font/font_glyph_cache.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/save_area.h"
#include "draw/font/font.h"
#include "render/debug/debug_overlay.h"
#include "render/pipeline/vertex_batch.h"
#include "render/texture/texture.h"
#include "render/texture/texture_list.h"

namespace {

// Turns a TrueType file into glyph records and renders their images on demand into a grid of equal
// cells on one texture. Font_LoadTrueType opens the face, records the metrics of its 16-bit
// characters and builds the cache, but renders nothing. GlyphCache_Touch then has
// GlyphCache_AddGlyph render a glyph that has no cell, taking the tail cell of a linked list from
// its former glyph when the grid is full. A glyph's x and y of -1 mean it has no cell, and
// glyphCells maps glyph indices to cells; both must change together.
FT_Library g_library = nullptr;

constexpr uint32_t kEmptyTexel = 0x00FFFFFFu;  // white, alpha 0

// 26.6 to whole pixels, rounded up.
int32_t Ceil26(FT_Pos value) { return static_cast<int32_t>((value + 63) >> 6); }

// Metrics outside the 16 bits of a glyph record's fields stop at the nearest limit instead of
// wrapping to the opposite sign.
int16_t Clamp16(int64_t value) { return static_cast<int16_t>(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX)); }

// Picks the texture's own system copy when there is one, else the cache's pixels. The choice is
// made anew at each call, so a row pointer must not be kept across a change of cache->texture.
uint32_t* TexelRow(CFontGlyphCache* cache, int32_t y) {
    uint32_t* base = cache->texture != nullptr && cache->texture->system != nullptr
                         ? reinterpret_cast<uint32_t*>(cache->texture->system)
                         : cache->pixels;
    return base + static_cast<size_t>(y) * static_cast<size_t>(cache->textureWidth);
}

void ClearRect(CFontGlyphCache* cache, int32_t x, int32_t y, int32_t w, int32_t h) {
    for (int32_t row = std::max(y, 0); row < std::min(y + h, cache->textureHeight); ++row) {
        uint32_t* texels = TexelRow(cache, row);
        std::fill(texels + std::max(x, 0), texels + std::min(x + w, cache->textureWidth), kEmptyTexel);
    }
}

// The cache over a texture of (about) side x side: the texture, the cleared pixels
// and the grid of cells, the first cell made at the head of the list.
CFontGlyphCache* NewCache(int32_t side, FT_Face face, int32_t glyphCount, int32_t cellWidth, int32_t cellHeight) {
    auto* cache = static_cast<CFontGlyphCache*>(MEM_ALLOC_CLEAR(sizeof(CFontGlyphCache)));
    // The memory is raw, so the object is constructed in place before a field is set. paddingX and
    // paddingY are not assigned below: their values come from this construction.
    new (cache) CFontGlyphCache();
    cache->face = face;
    cache->textureId = GR_Texture_Create(side, side, false);
    cache->texture = GR_Texture_Get(cache->textureId);
    // The created texture may differ in size from the side asked for, so the grid is laid out over
    // its real width and height.
    cache->textureWidth = cache->texture != nullptr ? cache->texture->Width() : side;
    cache->textureHeight = cache->texture != nullptr ? cache->texture->Height() : side;
    if (cache->texture == nullptr || cache->texture->system == nullptr) {
        cache->pixels = static_cast<uint32_t*>(
            MEM_ALLOC(static_cast<size_t>(cache->textureWidth) * static_cast<size_t>(cache->textureHeight) * 4));
    }
    ClearRect(cache, 0, 0, cache->textureWidth, cache->textureHeight);
    cache->cellWidth = std::max(cellWidth, 1);
    cache->cellHeight = std::max(cellHeight, 1);
    cache->ascender = static_cast<int32_t>(face->size->metrics.ascender);
    const int32_t across = (cache->textureWidth - 4) / (cache->cellWidth + cache->paddingX);
    const int32_t down = (cache->textureHeight - 4) / (cache->cellHeight + cache->paddingY);
    // A texture too small for one cell gives a count of 0. The list then stays empty and
    // GlyphCache_AddGlyph returns null.
    cache->cellCount = std::max(across, 0) * std::max(down, 0);
    cache->cells = static_cast<FontCacheCell*>(
        MEM_ALLOC_CLEAR(static_cast<size_t>(std::max(cache->cellCount, 1)) * sizeof(FontCacheCell)));
    int32_t x = cache->paddingX;
    int32_t y = cache->paddingY;
    for (int32_t i = 0; i < cache->cellCount; ++i) {
        FontCacheCell& cell = cache->cells[i];
        cell.glyph = -1;
        cell.x = x;
        cell.y = y;
        cell.previous = cache->tail;
        if (cache->tail != nullptr) cache->tail->next = &cell;
        if (cache->head == nullptr) cache->head = &cell;
        cache->tail = &cell;
        x += cache->cellWidth + cache->paddingX;
        // Wrapping goes by position, not by `across`. A row holds at least `across` cells, so the
        // cells never need more than `down` rows.
        if (x > cache->textureWidth - cache->cellWidth) {
            x = cache->paddingX;
            y += cache->cellHeight + cache->paddingY;
        }
    }
    cache->glyphCount = glyphCount;
    cache->glyphCells = static_cast<FontCacheCell**>(
        MEM_ALLOC_CLEAR(static_cast<size_t>(std::max(glyphCount, 1)) * sizeof(FontCacheCell*)));
    return cache;
}

void LogError(const char* what, FT_Error error, const char* name) {
    if (name != nullptr) {
        LogConsole->Output("FreeType :: error = %08x(%d) :: %s %s\n", static_cast<unsigned>(error), error, what, name);
    } else {
        LogConsole->Output("FreeType :: error = %08x(%d) :: %s\n", static_cast<unsigned>(error), error, what);
    }
}

// Orders by character alone, so a stable sort keeps records of the same character in the order
// they were made.
bool ByCharacter(const FontGlyph& a, const FontGlyph& b) { return a.character < b.character; }

}  // namespace

uint32_t CFontGlyphCache::Pixel(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= textureWidth || y >= textureHeight) return 0;
    return TexelRow(const_cast<CFontGlyphCache*>(this), y)[x];
}

void Font_StartFreeType() {
    if (g_library != nullptr) return;
    if (const FT_Error error = FT_Init_FreeType(&g_library); error != 0) {
        LogConsole->Output("Error while initialising FreeType %d\n", error);
        // Left null after a failure, so the next call tries again.
        g_library = nullptr;
    }
}

// Four times the point size, but at least 64 pixels: size 12 gives 64, size 20 gives 80. It keeps
// a face with extreme metrics from asking for huge cells.
int32_t GlyphCache_CellLimit(int32_t size) { return std::max(4 * std::max(size, 0), 64); }

int32_t GlyphCache_Side(int32_t lineHeight, int32_t maxAdvance) {
    const int64_t area = int64_t{lineHeight + 4} * int64_t{maxAdvance + 4};
    // Doubles from 512 until the texture has room for 20 cells by area, each counted 4 pixels
    // larger both ways. A cell of 124 x 124 counts as 16384 texels: 512 x 512 holds 16, so the
    // side becomes 1024, which holds 64. The area test also prevents a division by zero.
    int64_t side = 512;
    while (area > 0 && side * side / area < 20 && side < TextureM_MaxSize()) side *= 2;
    return static_cast<int32_t>(side);
}

void Font_LoadTrueType(CFontQX* font) {
    Font_StartFreeType();
    const char* name = font->GetFontName();
    int32_t fileSize = 0;
    uint8_t* data = LoadSave_LoadSaveOrGameFile(name, &fileSize);
    if (data == nullptr) {
        LogConsole->Output("FreeType :: unable to find font file %s\n", name);
        return;
    }
    // FreeType reads a memory face from this buffer without copying it, so the font keeps the
    // bytes and they must outlive the face. They stay with the font even if a later step fails.
    font->fileData = data;
    font->fileSize = fileSize;
    if (g_library == nullptr) return;
    FT_Face face = nullptr;
    if (const FT_Error error = FT_New_Memory_Face(g_library, data, fileSize, 0, &face); error != 0) {
        LogError("Unable to open font file", error, name);
        return;
    }
    // A height of size points at the default 72 dots an inch: size pixels.
    if (const FT_Error error = FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(font->size) * 64, 0, 0); error != 0) {
        LogError("Unable to set font pixel size", error, nullptr);
        // Until NewCache stores the face nothing else owns it, so each failing step has to release
        // it here.
        FT_Done_Face(face);
        return;
    }
    // The characters walked below and the look-up in GlyphCache_AddGlyph both go through the map
    // selected here.
    if (const FT_Error error = FT_Select_Charmap(face, FT_ENCODING_UNICODE); error != 0) {
        LogError("Unable to select unicode font character map", error, nullptr);
        FT_Done_Face(face);
        return;
    }
    // Glyph records hold 16-bit characters: the map's characters above them are left out.
    int32_t count = 0;
    FT_UInt index = 0;
    for (FT_ULong c = FT_Get_First_Char(face, &index); index != 0; c = FT_Get_Next_Char(face, c, &index)) {
        if (c <= 0xFFFF) ++count;
    }
    // One more than counted, for entry 0.
    auto* glyphs = static_cast<FontGlyph*>(MEM_ALLOC_CLEAR(static_cast<size_t>(count + 1) * sizeof(FontGlyph)));
    // Entry 0: a space without an image, as wide as the face's own space.
    glyphs[0].character = 32;
    if (FT_Load_Char(face, 32, FT_LOAD_DEFAULT) == 0) glyphs[0].shift = Clamp16(Ceil26(face->glyph->advance.x));
    const FT_Pos ascender = face->size->metrics.ascender;
    int32_t n = 1;
    // The bound on n keeps this second walk inside the array sized by the first.
    for (FT_ULong c = FT_Get_First_Char(face, &index); index != 0 && n <= count;
         c = FT_Get_Next_Char(face, c, &index)) {
        if (c > 0xFFFF) continue;
        FontGlyph& g = glyphs[n++];
        g.character = static_cast<uint16_t>(c);
        // Marks the glyph as having no cell. It is set before the load, so a glyph whose metrics
        // fail to load has the mark too.
        g.x = g.y = -1;
        if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) continue;
        const FT_Glyph_Metrics& m = face->glyph->metrics;
        g.w = Clamp16(Ceil26(m.width));
        // Measured from the ascender line down to the image's bottom, not the image's height
        // alone. With an ascender of 12 pixels, a bearing of 9 and a height of 11, h is 11 - 9 +
        // 12 = 14: 3 empty rows, then the image.
        g.h = Clamp16(Ceil26(m.height - m.horiBearingY + ascender));
        g.shift = Clamp16(Ceil26(face->glyph->advance.x));
        g.offset = Clamp16(Ceil26(m.horiBearingX));
    }
    // Entry 0 stays ahead of the face's own space because the sort is stable. Cells refer to
    // glyphs by index in this order, so it must be settled before the cache is used.
    std::stable_sort(glyphs, glyphs + n, ByCharacter);
    font->glyphs = glyphs;
    font->glyphCount = n;
    font->height = Ceil26(face->size->metrics.height);
    const int32_t cellLimit = GlyphCache_CellLimit(font->size);
    const int32_t cellWidth = std::min(Ceil26(face->size->metrics.max_advance), cellLimit);
    const int32_t cellHeight = std::min(font->height, cellLimit);
    const int32_t side = GlyphCache_Side(cellHeight, cellWidth);
    font->cache = NewCache(side, face, n, cellWidth, cellHeight);
    font->textureId = font->cache->textureId;
    // Without a texture-page entry, drawing widens the quad by the margin but not the texture
    // rectangle, so a margin here would stretch the glyphs.
    font->edgeMargin = 0.0f;
}

int32_t GlyphCache_Frame() { return static_cast<int32_t>(Debug_FrameStats().frames); }

void GlyphCache_Touch(CFontGlyphCache* cache, CFontQX* font, int32_t glyph) {
    if (cache == nullptr || glyph < 0 || glyph >= cache->glyphCount) return;
    const int32_t frame = GlyphCache_Frame();
    const FontGlyph& g = font->glyphs[glyph];
    // If no cell can be had, null is stored and the glyph keeps its -1 mark, so the next touch
    // tries again.
    if (g.x == -1 && g.y == -1) cache->glyphCells[glyph] = GlyphCache_AddGlyph(cache, font, glyph, frame);
    // Stamped at every use, not just when filled, so GlyphCache_AddGlyph can tell whether this
    // frame's quads may sample the cell. The stamp does not change the cell's place in the list.
    if (FontCacheCell* cell = cache->glyphCells[glyph]; cell != nullptr) cell->frame = frame;
}

FontCacheCell* GlyphCache_AddGlyph(CFontGlyphCache* cache, CFontQX* font, int32_t glyph, int32_t frame) {
    // Unused cells are taken from the tail too, so the grid fills from its last cell backwards
    // before any glyph loses its image.
    FontCacheCell* cell = cache->tail;
    if (cell == nullptr) return nullptr;
    // The cell filled longest ago moves to the head.
    if (cell != cache->head) {
        cache->tail = cell->previous;
        cache->tail->next = nullptr;
        cell->previous = nullptr;
        cell->next = cache->head;
        cache->head->previous = cell;
        cache->head = cell;
    }
    if (cell->glyph >= 0) {
        // Quads of this frame may still sample the old image.
        if (cell->frame == frame) Graphics_Flush();
        // The former glyph is marked as having no cell and will be rendered again when next
        // touched. DrawLine looks for this mark to notice that a run has lost a glyph it looked up
        // earlier.
        font->glyphs[cell->glyph].x = font->glyphs[cell->glyph].y = -1;
        cache->glyphCells[cell->glyph] = nullptr;
    }
    cell->glyph = glyph;
    cell->frame = frame;
    FontGlyph& g = font->glyphs[glyph];
    g.x = static_cast<int16_t>(cell->x);
    g.y = static_cast<int16_t>(cell->y);
    // A smaller image would otherwise leave parts of the old one around it. If rendering is
    // refused or fails, the cell stays blank but still belongs to the glyph, so it is not retried
    // at each touch.
    ClearRect(cache, cell->x, cell->y, cache->cellWidth, cache->cellHeight);

    FT_Face face = cache->face;
    const FT_UInt index = FT_Get_Char_Index(face, g.character);
    // An outline several cells wide or tall is not rendered: its image would be cut to
    // the cell, and rendering it whole could cost far more than the cell holds.
    const auto fitsRendering = [cache](const FT_Glyph_Metrics& m) {
        // A cell 16 pixels wide admits outlines up to 4 * 16 + 64 = 128 pixels wide.
        return Ceil26(m.width) <= 4 * cache->cellWidth + 64 && Ceil26(m.height) <= 4 * cache->cellHeight + 64;
    };
    // The order matters: the load fills in the metrics that the size test reads, and only then is
    // the outline rendered.
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) == 0 && fitsRendering(face->glyph->metrics) &&
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        // Lowers the image by its distance from the ascender line, matching the height recorded in
        // Font_LoadTrueType.
        const int32_t top = cell->y + Ceil26(cache->ascender - face->glyph->metrics.horiBearingY);
        // The image stays inside its cell: a glyph larger than the cell is cut, not
        // written over its neighbours.
        const int32_t right = std::min(cell->x + cache->cellWidth, cache->textureWidth);
        const int32_t bottom = std::min(cell->y + cache->cellHeight, cache->textureHeight);
        for (uint32_t row = 0; row < bitmap.rows; ++row) {
            const int32_t y = top + static_cast<int32_t>(row);
            if (y < cell->y || y >= bottom) continue;
            // The row is unsigned and the pitch signed; without the cast a negative pitch would
            // become a huge unsigned offset.
            const unsigned char* source = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
            uint32_t* texels = TexelRow(cache, y);
            for (uint32_t column = 0; column < bitmap.width; ++column) {
                // Columns start at the cell's left edge; the horizontal bearing is in the glyph's
                // offset and is applied when drawing.
                const int32_t x = cell->x + static_cast<int32_t>(column);
                if (x >= right) break;
                uint32_t alpha = 0;
                switch (bitmap.pixel_mode) {
                    case FT_PIXEL_MODE_MONO:
                        // The leftmost pixel is the highest bit: column 10 is read from byte 1,
                        // shifted right by 5.
                        alpha = (source[column >> 3] >> (7 - (column & 7))) & 1 ? 255 : 0;
                        break;
                    case FT_PIXEL_MODE_GRAY2:
                        alpha = ((source[column >> 2] >> (6 - 2 * (column & 3))) & 3) * 63;
                        break;
                    case FT_PIXEL_MODE_GRAY4:
                        alpha = ((source[column >> 1] >> (4 - 4 * (column & 1))) & 15) * 7;
                        break;
                    default:
                        alpha = source[column];
                        break;
                }
                // Coverage goes into alpha alone and the colour stays white, so the vertex colour
                // can tint the glyph.
                texels[x] = (alpha << 24) | 0x00FFFFFFu;
            }
        }
    }
    if (cache->texture != nullptr) {
        // The whole cell is passed on, not just the image, since the clearing changed the texels
        // around it too.
        TextureM_UpdateRegion(cache->texture, cell->x, cell->y, cache->cellWidth, cache->cellHeight);
    }
    return cell;
}

void GlyphCache_ForgetTexture(CFontGlyphCache* cache, CFontQX* font) {
    if (cache == nullptr || cache->texture == nullptr) return;
    // Must come before the clearing below, or TexelRow would still choose the texture's system
    // copy.
    cache->texture = nullptr;
    cache->textureId = -1;
    if (cache->pixels == nullptr) {
        cache->pixels = static_cast<uint32_t*>(
            MEM_ALLOC(static_cast<size_t>(cache->textureWidth) * static_cast<size_t>(cache->textureHeight) * 4));
    }
    ClearRect(cache, 0, 0, cache->textureWidth, cache->textureHeight);
    // Every filled cell is emptied, since its image is gone, and its glyph is rendered again at
    // the next touch. The list keeps its order.
    for (int32_t i = 0; i < cache->cellCount; ++i) {
        FontCacheCell& cell = cache->cells[i];
        if (cell.glyph >= 0 && cell.glyph < font->glyphCount)
            font->glyphs[cell.glyph].x = font->glyphs[cell.glyph].y = -1;
        if (cell.glyph >= 0) cache->glyphCells[cell.glyph] = nullptr;
        cell.glyph = -1;
    }
}

void GlyphCache_Delete(CFontGlyphCache* cache) {
    if (cache == nullptr) return;
    // The face goes while the font's file bytes still exist, as it reads from them; those bytes
    // are not freed here.
    if (cache->face != nullptr) FT_Done_Face(cache->face);
    MEM_FREE(cache->cells);
    MEM_FREE(cache->glyphCells);
    MEM_FREE(cache->pixels);
    // Constructed in place over allocated memory, so it is destroyed by hand before that memory is
    // freed.
    cache->~CFontGlyphCache();
    MEM_FREE(cache);
}
