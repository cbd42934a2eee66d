// Buffer operations over a range of the contents rather than at the position:
// files, base64, digests, fills and surface pixels.
#include <algorithm>
#include <cstring>

#include "core/base64.h"
#include "core/memory_manager.h"
#include "core/save_area.h"
#include "core/value/value_string.h"
#include "data/buffer/buffer.h"
#include "data/digest.h"

namespace {

// Compares the start of the name only, and case-sensitively. The name must not be null, which Load
// checks before it calls this.
bool IsWebAddress(const char* name) {
    return std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "https://", 8) == 0;
}

// Feeds size bytes from offset into a digest, reading round the end of a wrap
// buffer and clipping to the contents otherwise. Answers false when there is
// nothing to digest from (no out value or an empty buffer).
template <typename Feed>
bool DigestRange(const IBuffer& buffer, const ScriptValue* out, int32_t offset, int32_t size, Feed feed) {
    if (out == nullptr || buffer.size <= 0) return false;
    // A negative size asks for as many bytes as the buffer holds. A size of 0 still answers true,
    // so the caller then stores the digest of no bytes.
    int64_t count = size < 0 ? buffer.size : size;
    if (buffer.type == BUFFER_WRAP) {
        // The remainder keeps the sign of a negative offset, hence the correction. With 10 bytes,
        // offset -3 and count 15, reading starts at 7 and the chunks are 3, 10 and 2 bytes, so a
        // long count goes round more than once.
        int64_t at = offset % buffer.size;
        if (at < 0) at += buffer.size;
        while (count > 0) {
            const int64_t chunk = std::min<int64_t>(count, buffer.size - at);
            feed(buffer.data + at, static_cast<size_t>(chunk));
            count -= chunk;
            at = 0;
        }
    } else {
        // An offset outside the contents moves to the nearest byte: with 10 bytes, offset 50 and
        // size 4 digest the single byte at 9.
        const int32_t start = std::clamp(offset, 0, buffer.size - 1);
        count = std::min<int64_t>(count, buffer.size - start);
        feed(buffer.data + start, static_cast<size_t>(count));
    }
    return true;
}

}  // namespace

// The offset is clamped first and the length then cut to what follows it: with 10 bytes, a size of
// 5 gives {7, 3} at offset 7 and {9, 1} at offset 50. An empty buffer has to leave early, since
// size - 1 would be a bound below 0. The buffer type plays no part, so Save and Base64Encode stop
// at the end of a wrap buffer too.
BufferRange IBuffer_ClipRange(const IBuffer& buffer, int32_t offset, int32_t size) {
    if (buffer.size <= 0) return {0, 0};
    const int32_t start = std::clamp(offset, 0, buffer.size - 1);
    const int64_t want = size < 0 ? buffer.size : size;
    return {start, static_cast<int32_t>(std::min<int64_t>(want, buffer.size - start))};
}

bool Buffer_Standard::Save(const char* fileName, int32_t offset, int32_t count) {
    const BufferRange range = IBuffer_ClipRange(*this, offset, count);
    return LoadSave_WriteSaveFile(fileName, data + range.offset, range.length);
}

// The save area is searched first, so a saved file hides a game file of the same name.
bool Buffer_Standard::Load(const char* fileName, int32_t sourceOffset, int32_t count, int32_t destinationOffset) {
    if (fileName == nullptr || IsWebAddress(fileName)) return false;
    int32_t fileSize = 0;
    uint8_t* bytes = nullptr;
    if (LoadSave_SaveFileExists(fileName)) {
        bytes = LoadSave_LoadSaveFile(fileName, &fileSize);
    } else if (LoadSave_GameFileExists(fileName)) {
        bytes = LoadSave_LoadGameFile(fileName, &fileSize);
    }
    if (bytes == nullptr) return false;
    // The first flag is set for a growing buffer and also for one of size 0, whatever its type;
    // the second only for a wrap buffer. Base64Decode passes the same pair.
    IBuffer_CopyMemory(this, bytes, fileSize, sourceOffset, count, destinationOffset, type == BUFFER_GROW || size == 0,
                       type == BUFFER_WRAP, false);
    MEM_FREE(bytes);
    return true;
}

void Buffer_Standard::Base64Encode(ScriptValue* out, int32_t offset, int32_t count) {
    if (out == nullptr) return;
    const BufferRange range = IBuffer_ClipRange(*this, offset, count);
    // Four characters stand for each started group of three bytes: 10 bytes give (10 + 2) / 3 * 4
    // = 16. When the text would be too long, out keeps its former value.
    const int64_t length = (static_cast<int64_t>(range.length) + 2) / 3 * 4;
    if (length > STRING_MAX_LENGTH) return;
    auto* text = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(length) + 1));
    Base64_Encode(data + range.offset, range.length, text);
    // The block goes to the value, which is why no MEM_FREE follows.
    ScriptValue_AdoptString(out, text, static_cast<int32_t>(length));
}

bool Buffer_Standard::Base64Decode(const char* text, int32_t destinationOffset, int32_t count) {
    if (text == nullptr) return false;
    // Three bytes for four characters, plus 4 spare: 8 characters give 10. The copy gets this
    // capacity as its source length, not the number of bytes decoded, so the block is cleared to
    // make the remainder zeros.
    const int64_t capacity = static_cast<int64_t>(std::strlen(text)) * 3 / 4 + 4;
    if (capacity > BUFFER_MAX_SIZE) return false;
    auto* bytes = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(static_cast<size_t>(capacity)));
    Base64_Decode(text, static_cast<int32_t>(capacity), bytes, false);
    IBuffer_CopyMemory(this, bytes, static_cast<int32_t>(capacity), 0, count, destinationOffset,
                       type == BUFFER_GROW || size == 0, type == BUFFER_WRAP, false);
    MEM_FREE(bytes);
    return true;
}

// The lambda holds the context by reference, so the chunks of a range that goes round the end add
// up to one digest. When DigestRange refuses, out stays as it was.
void Buffer_Standard::MD5(ScriptValue* out, int32_t offset, int32_t count) {
    MD5_Context context;
    MD5_Init(&context);
    if (!DigestRange(*this, out, offset, count,
                     [&](const uint8_t* bytes, size_t n) { MD5_Update(&context, bytes, n); })) {
        return;
    }
    MD5_Final(&context);
    char hex[MD5_HEX_LENGTH + 1];
    MD5_ToHex(&context, hex);
    ScriptValue_SetString(out, hex);
}

void Buffer_Standard::SHA1(ScriptValue* out, int32_t offset, int32_t count) {
    SHA1_Context context;
    SHA1_Init(&context);
    if (!DigestRange(*this, out, offset, count,
                     [&](const uint8_t* bytes, size_t n) { SHA1_Input(&context, bytes, n); })) {
        return;
    }
    // The digest must be finished after the last chunk and before it is turned into text.
    SHA1_Result(&context);
    char hex[SHA1_HEX_LENGTH + 1];
    SHA1_ToHex(&context, hex);
    ScriptValue_SetString(out, hex);
}

// Repeats the value over the range, by doubling copies where possible and otherwise by a walk from
// value to value. A positive stride sets the distance between the starts of values; without one
// the buffer's alignment does. zeroGaps decides whether the bytes between values are cleared or
// kept.
void Buffer_Standard::Fill(int32_t offset, int32_t count, int32_t dataType, const ScriptValue* value, int32_t stride,
                           bool zeroGaps) {
    if (size <= 0 || value == nullptr) return;
    uint8_t number[8];
    const uint8_t* bytes = number;
    int64_t length;
    if (dataType == BUFFER_STRING || dataType == BUFFER_TEXT) {
        const char* text = ScriptValue_GetString(value);
        if (text == nullptr) return;
        // BUFFER_STRING takes the terminator along, BUFFER_TEXT does not: "ab" repeats as 3 bytes
        // or as 2. An empty BUFFER_TEXT value has length 0, which only the walk at the end
        // handles.
        length = static_cast<int64_t>(std::strlen(text)) + (dataType == BUFFER_STRING ? 1 : 0);
        bytes = reinterpret_cast<const uint8_t*>(text);
    } else {
        if (dataType == BUFFER_U64) return;
        length = IBuffer_EncodeNumber(dataType, value, number);
        if (length < 0) return;
    }

    int64_t start = offset;
    int64_t total = count < 0 ? size : count;
    const bool wraps = type == BUFFER_WRAP;
    if (wraps) {
        start %= size;
        if (start < 0) start += size;
    } else {
        // Unlike in IBuffer_ClipRange, an offset outside the contents is not clamped: nothing is
        // filled.
        if (start < 0 || start >= size) return;
        total = std::min<int64_t>(total, size - start);
    }
    if (total <= 0) return;
    // In a wrap buffer this can pass size, as offsets stay unwrapped until put reduces them: with
    // size 10, start 8 and total 6 the end is 14, and offset 12 is stored at 2.
    const int64_t end = start + total;

    // Stores n bytes (or zeros) at an offset counted from the start of the contents,
    // going round the end of a wrap buffer.
    auto put = [&](int64_t at, const uint8_t* src, int64_t n) {
        int64_t pos = wraps ? at % size : at;
        while (n > 0) {
            const int64_t chunk = std::min<int64_t>(n, size - pos);
            if (src != nullptr) {
                std::memcpy(data + pos, src, static_cast<size_t>(chunk));
                src += chunk;
            } else {
                std::memset(data + pos, 0, static_cast<size_t>(chunk));
            }
            n -= chunk;
            pos = 0;
        }
    };

    const int64_t mask = alignment - 1;
    // The mask works only for an alignment that is a power of two. With 4, offset 5 becomes 8 and
    // 8 stays 8.
    auto alignUp = [&](int64_t at) { return (at + mask) & ~mask; };
    // Cutting the value to the stride keeps it from running into the next one: an 8-byte number
    // with stride 4 stores its first 4 bytes.
    const int64_t valueLength = stride > 0 ? std::min<int64_t>(length, stride) : length;
    // The fill covers exactly the requested range: the used size rises over all of
    // it, gaps and a tail too short for a whole value included.
    usedSize = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(usedSize, end), size));

    // A buffer that does not wrap gets its values by doubling copies of one step
    // (a value and its zeroed gap): the same bytes as the walk below, without a
    // call per value.
    const int64_t step = stride > 0 ? stride : alignUp(valueLength);
    // Copying a step overwrites the gap inside it, so this way is open only if gaps are to be
    // zeroed or there are none between values.
    if (!wraps && valueLength > 0 && (zeroGaps || step == valueLength)) {
        const int64_t first = stride > 0 ? start : alignUp(start);
        if (first + valueLength > end) {
            if (zeroGaps) put(start, nullptr, total);
            return;
        }
        if (zeroGaps) put(start, nullptr, first - start);
        // Counts values here, hiding the parameter that counts bytes. For a 2-byte value,
        // alignment 4, start 1 and end 16, first is 4, count is (16 - 4 - 2) / 4 + 1 = 3 and
        // fillEnd is 14.
        const int64_t count = (end - first - valueLength) / step + 1;
        const int64_t fillEnd = first + (count - 1) * step + valueLength;
        uint8_t* tile = data + first;
        std::memcpy(tile, bytes, static_cast<size_t>(valueLength));
        int64_t filled = valueLength;
        // With a single value the gap after it could reach beyond the range, so it is cleared here
        // only when another value follows.
        if (count > 1) {
            std::memset(tile + valueLength, 0, static_cast<size_t>(step - valueLength));
            filled = step;
        }
        while (filled < fillEnd - first) {
            // A chunk is at most what is already filled, so source and target do not overlap and
            // memcpy is allowed. In the example, filled goes 4, 8, 10.
            const int64_t chunk = std::min(filled, fillEnd - first - filled);
            std::memcpy(tile + filled, tile, static_cast<size_t>(chunk));
            filled += chunk;
        }
        if (zeroGaps) put(fillEnd, nullptr, end - fillEnd);
        return;
    }

    int64_t at = start;
    int64_t nextStart = stride > 0 ? start : alignUp(start);
    while (at < end) {
        if (at < nextStart || valueLength == 0) {
            // A gap up to the next value (or the whole range for an empty value).
            const int64_t gapEnd = valueLength == 0 ? end : std::min(nextStart, end);
            if (zeroGaps) put(at, nullptr, gapEnd - at);
            at = gapEnd;
            continue;
        }
        if (at + valueLength > end) {
            // No room for a whole value: the tail is left as a gap.
            if (zeroGaps) put(at, nullptr, end - at);
            break;
        }
        put(at, bytes, valueLength);
        at += valueLength;
        // A stride counts from the start of the last value, alignment from its end.
        nextStart = stride > 0 ? nextStart + stride : alignUp(at);
    }
}

namespace {

// Whether every row of a w x h pixel image, each w * 4 bytes and rowGap bytes
// apart, lies inside the contents from the offset on.
bool RowsFit(const IBuffer& buffer, int64_t width, int64_t height, int32_t offset, int32_t rowGap) {
    if (width <= 0 || height <= 0 || offset < 0) return false;
    const int64_t rowBytes = width * 4;
    const int64_t step = rowBytes + rowGap;
    const int64_t first = offset;
    // rowGap may be negative, so rows can run backwards; the lowest and highest offsets still
    // belong to the first and last rows. With 16-byte rows, a gap of -32, offset 32 and 3 rows,
    // the last starts at 0.
    const int64_t last = offset + (height - 1) * step;
    return std::min(first, last) >= 0 && std::max(first, last) + rowBytes <= buffer.size;
}

}  // namespace

void Buffer_Standard::GetSurface(int32_t surfaceId, int32_t mode, int32_t offset, int32_t rowGap) {
    const BufferSurfaceAccess& access = Buffer_GetSurfaceAccess();
    if (access.exists == nullptr || access.width == nullptr || access.height == nullptr ||
        access.readPixels == nullptr || !access.exists(surfaceId)) {
        return;
    }
    const int64_t w = access.width(surfaceId);
    const int64_t h = access.height(surfaceId);
    if (!RowsFit(*this, w, h, offset, rowGap)) return;
    auto* pixels = static_cast<uint32_t*>(MEM_ALLOC(static_cast<size_t>(w * h * 4)));
    // Reading into a separate block first means that a failed read leaves the contents unchanged.
    if (access.readPixels(surfaceId, pixels)) {
        const int64_t rowBytes = w * 4;
        for (int64_t r = 0; r < h; ++r) {
            std::memcpy(data + offset + r * (rowBytes + rowGap), pixels + r * w, static_cast<size_t>(rowBytes));
        }
    }
    MEM_FREE(pixels);
}

void Buffer_Standard::SetSurface(int32_t surfaceId, int32_t offset, int32_t rowGap) {
    const BufferSurfaceAccess& access = Buffer_GetSurfaceAccess();
    if (access.exists == nullptr || access.width == nullptr || access.height == nullptr ||
        access.writePixels == nullptr || !access.exists(surfaceId)) {
        return;
    }
    const int64_t w = access.width(surfaceId);
    const int64_t h = access.height(surfaceId);
    if (!RowsFit(*this, w, h, offset, rowGap)) return;
    auto* pixels = static_cast<uint32_t*>(MEM_ALLOC(static_cast<size_t>(w * h * 4)));
    const int64_t rowBytes = w * 4;
    // Packs the rows tightly, dropping the gaps, before the surface gets them in one call.
    for (int64_t r = 0; r < h; ++r) {
        std::memcpy(pixels + r * w, data + offset + r * (rowBytes + rowGap), static_cast<size_t>(rowBytes));
    }
    access.writePixels(surfaceId, pixels);
    MEM_FREE(pixels);
}
