// The FONT chunk reader: every offset and count is checked against the chunk (records
// and glyph records) or the image (texts, texture-page entries) before a font is made,
// so a damaged chunk is refused whole and the table stays as it was.
#include <cstdarg>
#include <cstring>

#include "core/format.h"
#include "core/memory_manager.h"
#include "core/value/value_string.h"
#include "draw/font.h"
#include "draw/font_internal.h"
#include "render/texture/texture_list.h"

namespace {

constexpr uint32_t kRecordHeader = 44;  // the fields before the glyph offsets
constexpr uint32_t kCodeTableBytes = 512;

// Copies the bytes instead of casting the pointer, since an offset taken from the data need not be
// aligned for a 32-bit read.
uint32_t LoadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Holds the image, the chunk's bounds and the caller's error buffer, so that each test can be a
// short call. It reads the image and never changes it.
class ChunkCheck {
public:
    ChunkCheck(const uint8_t* image, uint32_t imageSize, uint32_t begin, uint32_t end, char* error, size_t capacity)
        : image_(image), imageSize_(imageSize), begin_(begin), end_(end), error_(error), capacity_(capacity) {}

    // `length` bytes at `offset` lie inside the chunk.
    bool InChunk(uint64_t offset, uint64_t length) const {
        // Offset is compared first so that the subtraction cannot wrap. In a chunk from 100 to
        // 200, offset 196 with length 4 passes and with length 8 fails.
        return offset >= begin_ && offset <= end_ && length <= end_ - offset;
    }
    bool InImage(uint64_t offset, uint64_t length) const {
        return offset <= imageSize_ && length <= imageSize_ - offset;
    }
    // 0 (none) or a NUL-terminated text inside the image.
    bool Text(uint32_t offset) const {
        return offset == 0 || (offset < imageSize_ && std::memchr(image_ + offset, 0, imageSize_ - offset) != nullptr);
    }
    // Makes no check of its own; the four bytes must already be known to lie inside the image.
    uint32_t U32(uint64_t offset) const { return LoadU32(image_ + offset); }
    // Always returns false, so a caller can report and refuse in one statement. The attribute
    // counts the hidden `this`, which makes the format argument 2.
    [[gnu::format(printf, 2, 3)]] bool Fail(const char* format, ...) const {
        va_list args;
        va_start(args, format);
        Format_BoundedV(error_, capacity_, format, args);
        va_end(args);
        return false;
    }

    // Checks the record at `record` whole; the texture-page entry (or null) in *entry.
    bool Record(uint32_t index, uint32_t record, const uint8_t** entry) const {
        // Has to come first: the reads below go up to the field at 40, and the 44 bytes tested
        // here cover it.
        if (!InChunk(record, kRecordHeader)) return Fail("font %u: the record at offset %u lies outside the chunk", index, record);
        if (!Text(U32(record))) return Fail("font %u: its name lies outside the image", index);
        if (!Text(U32(record + 4))) return Fail("font %u: its font name lies outside the image", index);
        const uint32_t entryAt = U32(record + 28);
        if (entryAt != 0 && !InImage(entryAt, kTexturePageEntrySize)) {
            return Fail("font %u: its texture-page entry at offset %u lies outside the image", index, entryAt);
        }
        *entry = entryAt != 0 ? image_ + entryAt : nullptr;
        const uint32_t glyphs = U32(record + 40);
        // The sums are done in 64 bits, so a huge glyph count cannot wrap round to a small length
        // and pass.
        if (glyphs > INT32_MAX || !InChunk(uint64_t{record} + kRecordHeader, 4ull * glyphs)) {
            return Fail("font %u: %u glyph offsets run past the end of the chunk", index, glyphs);
        }
        for (uint32_t g = 0; g < glyphs; ++g) {
            const uint32_t at = U32(uint64_t{record} + kRecordHeader + 4ull * g);
            if (!InChunk(at, kFontGlyphRecordSize)) {
                return Fail("font %u: glyph %u at offset %u lies outside the chunk", index, g, at);
            }
        }
        return true;
    }

private:
    const uint8_t* image_;
    uint32_t imageSize_;
    uint64_t begin_;
    uint64_t end_;
    char* error_;
    size_t capacity_;
};

}  // namespace

// Works in two passes: the first checks every record and keeps its texture-page entry, the second
// builds the fonts. Nothing in the font table is touched until the first has succeeded for all of
// them.
bool Font_Load(const uint8_t* image, uint32_t imageSize, uint32_t chunkOffset, uint32_t chunkSize, char* error,
               size_t capacity) {
    const ChunkCheck in(image, imageSize, chunkOffset, chunkOffset + chunkSize, error, capacity);
    // The end given to `in` is a 32-bit sum and may have wrapped. This 64-bit test refuses that
    // case before any bounds check uses it; Fail itself needs only the error buffer.
    if (static_cast<uint64_t>(chunkOffset) + chunkSize > imageSize) return in.Fail("the chunk runs past the end of the image");
    if (chunkSize < 4) return in.Fail("the font list has no count");
    const uint32_t count = in.U32(chunkOffset);
    // Three fonts make a list of 4 + 12 = 16 bytes, so with the code table the chunk needs at
    // least 528.
    const uint64_t listEnd = 4ull + 4ull * count;
    if (listEnd > chunkSize || count > INT32_MAX) return in.Fail("a count of %u fonts does not fit the chunk", count);
    // The code table fills the chunk's last 512 bytes; a chunk of no fonts may leave it out.
    const bool hasTable = listEnd + kCodeTableBytes <= chunkSize;
    if (!hasTable && count > 0) return in.Fail("the chunk has no room for its code table after %u font offsets", count);

    // The spare slot keeps the request above zero bytes for an empty list, and clearing leaves
    // null for records that are absent or have no entry.
    const uint8_t** entries =
        static_cast<const uint8_t**>(MEM_ALLOC_CLEAR((static_cast<size_t>(count) + 1) * sizeof(const uint8_t*)));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t record = in.U32(chunkOffset + 4ull + 4ull * i);
        if (record != 0 && !in.Record(i, record, &entries[i])) {
            // The only allocation made so far, so nothing else has to be undone.
            MEM_FREE(entries);
            return false;
        }
    }

    auto** fonts = static_cast<CFontQX**>(MEM_ALLOC_CLEAR((static_cast<size_t>(count) + 1) * sizeof(CFontQX*)));
    auto** names = static_cast<char**>(MEM_ALLOC_CLEAR((static_cast<size_t>(count) + 1) * sizeof(char*)));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t record = in.U32(chunkOffset + 4ull + 4ull * i);
        // An offset of 0 leaves a null font and name in its slot, so later fonts keep their index.
        if (record == 0) continue;
        fonts[i] = new CFontQX();
        fonts[i]->LoadFromChunk(image, record, entries[i]);
        const uint32_t nameAt = in.U32(record);
        names[i] = String_Dup(nameAt != 0 ? reinterpret_cast<const char*>(image + nameAt) : "");
    }
    Font_SetTable(fonts, names, static_cast<int32_t>(count));
    Font_SetCodeTable(hasTable ? image + chunkOffset + chunkSize - kCodeTableBytes : nullptr);
    // Only the three arrays are released. The fonts and name texts they pointed to now belong to
    // the font table.
    MEM_FREE(fonts);
    MEM_FREE(names);
    MEM_FREE(entries);
    return true;
}
