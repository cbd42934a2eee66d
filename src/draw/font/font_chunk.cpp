// The FONT chunk reader: every offset and count is checked against the chunk (records
// and glyph records) or the image (texts, texture-page entries) before a font is made,
// so a damaged chunk is refused whole and the table stays as it was.
#include <cstring>

#include "core/chunk_reader.h"
#include "core/memory_manager.h"
#include "core/value/value_string.h"
#include "draw/font/font.h"
#include "draw/font/font_internal.h"
#include "render/texture/texture_list.h"

namespace {

constexpr uint32_t kRecordHeader = 44;  // the fields before the glyph offsets
constexpr uint32_t kCodeTableBytes = 512;

// Checks the record at `record` whole; the texture-page entry (or null) in *entry.
bool CheckRecord(const ChunkRecordReader& in, uint32_t index, uint32_t record, const uint8_t** entry) {
    const char* text;
    if (!in.Has(record, kRecordHeader))
        return in.Fail("font %u: the record at offset %u lies outside the chunk", index, record);
    if (!in.Text(in.U32(record), &text)) return in.Fail("font %u: its name lies outside the image", index);
    if (!in.Text(in.U32(record + 4), &text)) return in.Fail("font %u: its font name lies outside the image", index);
    const uint32_t entryAt = in.U32(record + 28);
    if (entryAt != 0 && !in.InImage(entryAt, kTexturePageEntrySize)) {
        return in.Fail("font %u: its texture-page entry at offset %u lies outside the image", index, entryAt);
    }
    *entry = entryAt != 0 ? in.At(entryAt) : nullptr;
    const uint32_t glyphs = in.U32(record + 40);
    if (glyphs > INT32_MAX || !in.Has(uint64_t{record} + kRecordHeader, 4ull * glyphs)) {
        return in.Fail("font %u: %u glyph offsets run past the end of the chunk", index, glyphs);
    }
    for (uint32_t g = 0; g < glyphs; ++g) {
        const uint32_t at = in.U32(uint64_t{record} + kRecordHeader + 4ull * g);
        if (!in.Has(at, kFontGlyphRecordSize))
            return in.Fail("font %u: glyph %u at offset %u lies outside the chunk", index, g, at);
    }
    return true;
}

}  // namespace

bool Font_Load(const uint8_t* image, uint32_t imageSize, uint32_t chunkOffset, uint32_t chunkSize, char* error,
               size_t capacity) {
    const ChunkRecordReader in(image, imageSize, chunkOffset, chunkOffset + chunkSize, error, capacity);
    if (static_cast<uint64_t>(chunkOffset) + chunkSize > imageSize)
        return in.Fail("the chunk runs past the end of the image");
    if (chunkSize < 4) return in.Fail("the font list has no count");
    const uint32_t count = in.U32(chunkOffset);
    const uint64_t listEnd = 4ull + 4ull * count;
    if (listEnd > chunkSize || count > INT32_MAX) return in.Fail("a count of %u fonts does not fit the chunk", count);
    // The code table fills the chunk's last 512 bytes; a chunk of no fonts may leave it out.
    const bool hasTable = listEnd + kCodeTableBytes <= chunkSize;
    if (!hasTable && count > 0) return in.Fail("the chunk has no room for its code table after %u font offsets", count);

    const uint8_t** entries =
        static_cast<const uint8_t**>(MEM_ALLOC_CLEAR((static_cast<size_t>(count) + 1) * sizeof(const uint8_t*)));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t record = in.U32(chunkOffset + 4ull + 4ull * i);
        if (record != 0 && !CheckRecord(in, i, record, &entries[i])) {
            MEM_FREE(entries);
            return false;
        }
    }

    auto** fonts = static_cast<CFontQX**>(MEM_ALLOC_CLEAR((static_cast<size_t>(count) + 1) * sizeof(CFontQX*)));
    auto** names = static_cast<char**>(MEM_ALLOC_CLEAR((static_cast<size_t>(count) + 1) * sizeof(char*)));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t record = in.U32(chunkOffset + 4ull + 4ull * i);
        if (record == 0) continue;
        fonts[i] = new CFontQX();
        fonts[i]->LoadFromChunk(image, record, entries[i]);
        const uint32_t nameAt = in.U32(record);
        names[i] = String_Dup(nameAt != 0 ? reinterpret_cast<const char*>(image + nameAt) : "");
    }
    Font_SetTable(fonts, names, static_cast<int32_t>(count));
    Font_SetCodeTable(hasTable ? image + chunkOffset + chunkSize - kCodeTableBytes : nullptr);
    MEM_FREE(fonts);
    MEM_FREE(names);
    MEM_FREE(entries);
    return true;
}
