/*
 * Stores script values as raw bytes in memory blocks and reads them back at a moving position. A
 * typed write aligns and wraps the position, encodes the value, enlarges the block if its type
 * allows, copies the bytes and raises usedSize; a typed read follows the same path but cannot
 * grow. Fixed, grow and wrap behaviour live in one class that branches on type, while the fast
 * variant overrides typed access with a single-byte path. Block copies, whether between buffers or
 * bare memory, end in one chunked loop that wraps either side. A table shared by the whole module
 * owns the buffers and lends them out by index.
 */
#include "data/buffer/buffer.h"

#include <algorithm>
#include <cstring>

#include "core/code/runtime_error.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "core/value/safe_math.h"
#include "core/value/value_string.h"

// Answers the number of bytes put in out, or -1 for a type it cannot encode, such as the text
// types and f16; out is then left untouched, so callers must test the result before using it.
int32_t IBuffer_EncodeNumber(int32_t type, const ScriptValue* value, uint8_t out[8]) {
    switch (type) {
        case BUFFER_U8:
        case BUFFER_S8: {
            // Going through a 64-bit integer and then narrowing keeps the low byte, so 300 is
            // stored as 44 and -1 as 255. Signed and unsigned types can share this because their
            // bit patterns are the same.
            const auto v = static_cast<uint8_t>(Safe_DoubleToInt64(ScriptValue_NumberOf(value)));
            out[0] = v;
            return 1;
        }
        case BUFFER_U16:
        case BUFFER_S16: {
            // Only the low 16 bits survive: 70000 is stored as 4464.
            const auto v = static_cast<uint16_t>(Safe_DoubleToInt64(ScriptValue_NumberOf(value)));
            std::memcpy(out, &v, 2);
            return 2;
        }
        case BUFFER_U32: {
            const uint32_t v = Safe_DoubleToUint32(ScriptValue_NumberOf(value));
            std::memcpy(out, &v, 4);
            return 4;
        }
        case BUFFER_S32: {
            const int32_t v = Safe_DoubleToInt32(ScriptValue_NumberOf(value));
            std::memcpy(out, &v, 4);
            return 4;
        }
        case BUFFER_F32: {
            const auto v = static_cast<float>(ScriptValue_NumberOf(value));
            std::memcpy(out, &v, 4);
            return 4;
        }
        case BUFFER_F64: {
            const double v = ScriptValue_NumberOf(value);
            std::memcpy(out, &v, 8);
            return 8;
        }
        case BUFFER_BOOL:
            // The threshold is strict, so exactly 0.5 is stored as 0.
            out[0] = ScriptValue_NumberOf(value) > 0.5 ? 1 : 0;
            return 1;
        case BUFFER_U64:
            // The payload as it stands: a real keeps its IEEE bits.
            std::memcpy(out, &value->v64, 8);
            return 8;
        default:
            return -1;
    }
}

namespace {

// The value of type T stored little-endian at bytes (any alignment).
template <typename T>
inline T LoadAs(const uint8_t* bytes) {
    T v;
    // Copying into a local avoids reading through a misaligned or wrongly typed pointer, which is
    // undefined in C++.
    std::memcpy(&v, bytes, sizeof v);
    return v;
}

// Decodes a fixed-width type into a real value (u64: the bytes become the payload).
inline void DecodeNumber(int32_t type, const uint8_t* bytes, ScriptValue* out) {
    double d = 0.0;
    switch (type) {
        case BUFFER_U8:
        case BUFFER_BOOL:
            d = bytes[0];
            break;
        case BUFFER_S8:
            // The cast restores the sign: a stored byte of 200 reads as -56.
            d = static_cast<int8_t>(bytes[0]);
            break;
        case BUFFER_U16:
            d = LoadAs<uint16_t>(bytes);
            break;
        case BUFFER_S16:
            d = LoadAs<int16_t>(bytes);
            break;
        case BUFFER_U32:
            d = LoadAs<uint32_t>(bytes);
            break;
        case BUFFER_S32:
            d = LoadAs<int32_t>(bytes);
            break;
        case BUFFER_F32:
            d = LoadAs<float>(bytes);
            break;
        case BUFFER_F64:
            d = LoadAs<double>(bytes);
            break;
        case BUFFER_U64:
            // Returns at once so that the assignment to real below cannot replace these bits. The
            // kind stays as the caller's reset left it, so a real written as u64 comes back as the
            // same real.
            out->v64 = LoadAs<int64_t>(bytes);
            return;
        default:
            break;
    }
    out->real = d;
}

inline bool IsTextType(int32_t type) { return type == BUFFER_STRING || type == BUFFER_TEXT; }

// The types Peek decodes.
inline bool IsPeekType(int32_t type) {
    // The range test relies on the integer types having consecutive constants from BUFFER_U8 to
    // BUFFER_S32.
    return (type >= BUFFER_U8 && type <= BUFFER_S32) || type == BUFFER_F32 || type == BUFFER_F64 || type == BUFFER_BOOL;
}

// Sets a value that is known to be a real (or to hold nothing) to a real.
inline void ResetToReal(ScriptValue* out, double d) {
    // A held record must be released before the payload is overwritten, since the reference to it
    // would be lost afterwards.
    if (ScriptValue_HoldsRecord(out->kind)) ScriptValue_Free(out);
    out->v64 = 0;
    out->real = d;
    out->flags = 0;
    out->kind = KIND_REAL;
}

inline int64_t Mod64(int64_t a, int64_t m) {
    // The sign of % follows the dividend, so -3 % 10 is -3 and the correction turns it into 7. The
    // modulus must be positive.
    int64_t r = a % m;
    return r < 0 ? r + m : r;
}

uint8_t* AlignUp(uint8_t* p, int32_t alignment) {
    const auto a = static_cast<uintptr_t>(alignment);
    // Works only for powers of two. With alignment 16, address 0x1005 becomes 0x1010; the pointer
    // moves by at most alignment - 1 bytes.
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + a - 1) & ~(a - 1));
}

// Copies n bytes from a source block to a block position, wrapping on either
// side as asked; answers the destination position after the last byte.
int64_t CopyWrapped(uint8_t* dst, int64_t dstLen, int64_t dstPos, bool dstWraps, const uint8_t* src, int64_t srcLen,
                    int64_t srcPos, bool srcWraps, int64_t n, IBuffer* usedOwner) {
    // Each pass copies the longest run that crosses neither wrapping end. Five bytes at position 8
    // of a 10-byte wrapping destination go as two bytes at 8 and three at 0, and the answer is 3.
    // A side that does not wrap must have been checked for room by the caller.
    while (n > 0) {
        int64_t chunk = n;
        if (dstWraps) chunk = std::min(chunk, dstLen - dstPos);
        if (srcWraps) chunk = std::min(chunk, srcLen - srcPos);
        // Source and destination may lie in the same block, so each chunk is copied in a way that
        // tolerates overlap.
        std::memmove(dst + dstPos, src + srcPos, static_cast<size_t>(chunk));
        dstPos += chunk;
        srcPos += chunk;
        n -= chunk;
        if (usedOwner != nullptr) {
            // Recorded before the position is reset below, so a run that reaches the end counts
            // the block as used up to its full size.
            const int64_t used = std::min<int64_t>(std::max<int64_t>(usedOwner->usedSize, dstPos), usedOwner->size);
            usedOwner->usedSize = static_cast<int32_t>(used);
        }
        if (dstWraps && dstPos >= dstLen) dstPos = 0;
        if (srcWraps && srcPos >= srcLen) srcPos = 0;
    }
    return dstPos;
}

// The module's state: the scripts' buffers by index (a free slot is null).
// Buffer_FreeAll puts it back to its start.
struct BufferTable {
    IBuffer** items = nullptr;
    // Slots allocated, free ones included, not the number of live buffers.
    int32_t capacity = 0;
};
BufferTable g_table;

// The surfaces' access, a hook the wiring installs at every start.
BufferSurfaceAccess g_surfaceAccess;

}  // namespace

// ---------------------------------------------------------------------------
// Sizes and alignment

int32_t IBuffer_SizeOf(int32_t type) {
    // Text and unknown types have no fixed width and answer 0. F16 does have a width, although it
    // is neither encoded nor decoded here, so that a read can step over its two bytes.
    switch (type) {
        case BUFFER_U8:
        case BUFFER_S8:
        case BUFFER_BOOL:
            return 1;
        case BUFFER_U16:
        case BUFFER_S16:
        case BUFFER_F16:
            return 2;
        case BUFFER_U32:
        case BUFFER_S32:
        case BUFFER_F32:
            return 4;
        case BUFFER_F64:
        case BUFFER_U64:
            return 8;
        default:
            return 0;
    }
}

// Gives the first power of two that reaches the request, stopping at BUFFER_MAX_ALIGNMENT: a
// request of 5 gives 8 if the maximum allows it, and zero or a negative gives 1. The masks used
// for aligning depend on this.
int32_t IBuffer_RoundAlignment(int32_t alignment) {
    int32_t a = 1;
    while (a < alignment && a < BUFFER_MAX_ALIGNMENT) a <<= 1;
    return a;
}

// ---------------------------------------------------------------------------
// Construction

namespace {

// Typed values of a buffer that neither aligns nor wraps go at the position as it is.
BufferInlineAccess InlineAccessOf(int32_t type, int32_t alignment) {
    return alignment == 1 && type != BUFFER_WRAP ? INLINE_ACCESS_PLAIN : INLINE_ACCESS_STREAM;
}

}  // namespace

// Allocates nothing; fields other than inlineAccess keep their declared defaults.
Buffer_Standard::Buffer_Standard() { inlineAccess = INLINE_ACCESS_PLAIN; }

Buffer_Standard::Buffer_Standard(int32_t newSize, int32_t bufferType, int32_t requestedAlignment) {
    if (newSize < 0) newSize = 0;
    if (newSize > BUFFER_MAX_SIZE) newSize = BUFFER_MAX_SIZE;
    // Must come before the allocation, whose padding is based on the rounded value.
    alignment = IBuffer_RoundAlignment(requestedAlignment);
    type = bufferType;
    // The padding leaves room to move data up to an aligned address: 100 bytes at alignment 16
    // take 116, of which at most 15 are skipped at the front.
    allocatedSize = newSize + alignment;
    // A size the game asks for may be more than there is memory for: the buffer is
    // then left empty and Buffer_Create refuses it.
    rawBlock =
        static_cast<uint8_t*>(MemoryManager::TryAllocClear(static_cast<size_t>(allocatedSize), __FILE__, __LINE__));
    if (rawBlock == nullptr) newSize = allocatedSize = 0;
    data = rawBlock != nullptr ? AlignUp(rawBlock, alignment) : nullptr;
    size = newSize;
    // A new buffer counts as fully used, zeros included, so text reads may search all of it.
    usedSize = newSize;
    ownsBlock = true;
    inlineAccess = InlineAccessOf(type, alignment);
}

// Takes over a given block without padding or moving it, so only positions are aligned, not the
// block's address. With owns set the block is released by MEM_FREE and must come from the matching
// allocator; otherwise the caller remains responsible for it.
Buffer_Standard::Buffer_Standard(void* block, int32_t blockSize, int32_t bufferType, int32_t requestedAlignment,
                                 bool owns) {
    if (blockSize < 0 || block == nullptr) blockSize = 0;
    rawBlock = static_cast<uint8_t*>(block);
    allocatedSize = blockSize;
    data = rawBlock;
    size = blockSize;
    usedSize = blockSize;
    alignment = IBuffer_RoundAlignment(requestedAlignment);
    type = bufferType;
    ownsBlock = owns;
    inlineAccess = InlineAccessOf(type, alignment);
}

// Derived buffers inherit this pair, so any buffer object goes through the memory manager on both
// allocation and release.
void* Buffer_Standard::operator new(size_t bytes) { return MEM_ALLOC(bytes); }

void Buffer_Standard::operator delete(void* block) { MEM_FREE(block); }

Buffer_Standard::~Buffer_Standard() {
    ScriptValue_Free(&scratch);
    // The raw pointer is freed rather than data, which may point past the start of the allocation
    // after alignment.
    if (ownsBlock) MEM_FREE(rawBlock);
}

// ---------------------------------------------------------------------------
// Position helpers

void Buffer_Standard::AlignPosition() {
    if (alignment <= 1) return;
    const int64_t mask = alignment - 1;
    // Alignment follows the stream, not the block: wrapOffset holds the bytes of finished laps
    // modulo the alignment. With alignment 4, wrapOffset 2 and position 1, the stream stands at 3,
    // rounds up to 4 and gives position 2.
    const int64_t stream = static_cast<int64_t>(wrapOffset) + position;
    const int64_t aligned = ((stream + mask) & ~mask) - wrapOffset;
    position = static_cast<int32_t>(std::min<int64_t>(aligned, INT32_MAX));
}

// Brings a position at or past the end back into the block: 23 in a 10-byte buffer becomes 3 after
// two laps. An empty buffer is left alone because the division would fail, and negative positions
// are expected to have been raised to 0 beforehand.
void Buffer_Standard::WrapPosition() {
    if (position < size || size <= 0) return;
    const int64_t laps = position / size;
    position = static_cast<int32_t>(position - laps * size);
    if (alignment > 1) {
        // Only the remainder matters for alignment, so both factors are reduced first. Two laps of
        // 10 bytes at alignment 4 add 2 * 2, which leaves 0, just as 20 bytes would.
        wrapOffset = static_cast<int32_t>((wrapOffset + (laps % alignment) * (size % alignment)) % alignment);
    }
}

// Only ever raises the mark and caps it at size, so callers may pass an end that lies beyond the
// block.
void Buffer_Standard::RaiseUsedSize(int64_t end) {
    const int64_t used = std::min<int64_t>(std::max<int64_t>(usedSize, end), size);
    usedSize = static_cast<int32_t>(used);
}

void Buffer_Standard::StoreAtPosition(const uint8_t* bytes, int32_t n) {
    // Nothing is checked on this path: the caller must have made sure that n bytes fit.
    if (type != BUFFER_WRAP) {
        std::memcpy(data + position, bytes, static_cast<size_t>(n));
        position += n;
        return;
    }
    // Splits the bytes at the end of the block: four bytes at position 8 of 10 go as two at 8 and
    // two at 0, leaving position 2. A position inside the block and a size above 0 are required,
    // or the loop would make no progress.
    while (n > 0) {
        const int32_t chunk = std::min(n, size - position);
        std::memcpy(data + position, bytes, static_cast<size_t>(chunk));
        bytes += chunk;
        n -= chunk;
        position += chunk;
        if (position >= size) {
            position = 0;
            // Reaching the end finishes a lap, which shifts later alignment by the size's
            // remainder.
            wrapOffset = (wrapOffset + size % alignment) % alignment;
        }
    }
}

void Buffer_Standard::LoadAtPosition(uint8_t* bytes, int32_t n) {
    if (type != BUFFER_WRAP) {
        std::memcpy(bytes, data + position, static_cast<size_t>(n));
        position += n;
        return;
    }
    // Mirrors the store loop, including the lap accounting, so that reads and writes starting from
    // the same state align alike.
    while (n > 0) {
        const int32_t chunk = std::min(n, size - position);
        std::memcpy(bytes, data + position, static_cast<size_t>(chunk));
        bytes += chunk;
        n -= chunk;
        position += chunk;
        if (position >= size) {
            position = 0;
            wrapOffset = (wrapOffset + size % alignment) % alignment;
        }
    }
}

// ---------------------------------------------------------------------------
// Typed access

int32_t Buffer_Standard::StoreEncoded(const uint8_t* bytes, int64_t length) {
    // Summed in 64 bits, so a position near the 32-bit limit cannot overflow.
    const int64_t end = static_cast<int64_t>(position) + length;
    if (end > size) {
        if (type == BUFFER_GROW) {
            if (end > BUFFER_MAX_SIZE) return BUFFER_NO_ROOM;
            // Doubling keeps a run of small writes from reallocating each time: size 10 with a
            // needed end of 25 becomes 20, then 40. An empty buffer starts from 1, since doubling
            // 0 would never end.
            int64_t newSize = size > 0 ? size : 1;
            while (newSize < end) newSize *= 2;
            // Capping cannot cut below end, which was checked against the same maximum above.
            Resize(static_cast<int32_t>(std::min<int64_t>(newSize, BUFFER_MAX_SIZE)));
        } else if (type != BUFFER_WRAP) {
            return BUFFER_NO_ROOM;
        }
    }
    // Has to follow the resize, which replaces the data pointer.
    StoreAtPosition(bytes, static_cast<int32_t>(length));
    RaiseUsedSize(position);
    return BUFFER_OK;
}

int32_t Buffer_Standard::WriteValue(int32_t dataType, const ScriptValue* value) {
    if (position < 0) position = 0;
    // Aligning comes before wrapping because it may push the position past the end. In a 10-byte
    // wrap buffer at alignment 4, position 9 aligns to 12, then wraps to 2 with wrapOffset 2, so
    // the stream still stands at 12.
    if (alignment > 1) AlignPosition();
    if (type == BUFFER_WRAP) WrapPosition();
    // A grow buffer passes even when full, as StoreEncoded enlarges it.
    if (position >= size && type != BUFFER_GROW) return BUFFER_NO_ROOM;

    if (IsTextType(dataType)) {
        const char* text = ScriptValue_GetString(value);
        // Nothing is stored on failure, but the position may already have moved to its aligned
        // place.
        if (text == nullptr) return BUFFER_ERROR;
        // buffer_string takes the text's own terminator along.
        const int64_t length = static_cast<int64_t>(std::strlen(text)) + (dataType == BUFFER_STRING ? 1 : 0);
        return StoreEncoded(reinterpret_cast<const uint8_t*>(text), length);
    }
    uint8_t number[8];
    const int32_t length = IBuffer_EncodeNumber(dataType, value, number);
    if (length < 0) return BUFFER_ERROR;
    return StoreEncoded(number, length);
}

int32_t Buffer_Standard::ReadValue(int32_t dataType, ScriptValue* out) {
    // Done first so that out holds a real on each failing path.
    ResetToReal(out, 0.0);
    if (position < 0) position = 0;
    if (alignment > 1) AlignPosition();
    if (type == BUFFER_WRAP) WrapPosition();
    if (position >= size) {
        out->real = BUFFER_READ_PAST_END;
        return BUFFER_ERROR;
    }

    if (IsTextType(dataType)) {
        // The text runs to the first zero byte within the used contents; it is
        // never read round the end of a wrap buffer.
        const int32_t start = position;
        int32_t length = 0;
        // A position beyond the used contents reads as empty text rather than failing.
        if (start < usedSize) {
            length = static_cast<int32_t>(Memory_FindZero(data + start, static_cast<size_t>(usedSize - start)));
        }
        // The extra byte is for the terminator added below. The block is not freed here because it
        // is handed over to out.
        auto* text = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(length) + 1));
        std::memcpy(text, data + start, static_cast<size_t>(length));
        text[length] = '\0';
        ScriptValue_AdoptString(out, text, length);
        // Steps over the terminator as well: after "hi" at 4, the next read starts from 7.
        position = start + length + 1;
        return BUFFER_OK;
    }
    const int32_t width = IBuffer_SizeOf(dataType);
    // A wrap buffer continues at its start instead. Elsewhere a value that does not fit whole is
    // refused without moving further: a u32 at position 8 of 10 would need 12 bytes.
    if (static_cast<int64_t>(position) + width > size && type != BUFFER_WRAP) {
        out->real = BUFFER_READ_PAST_END;
        return BUFFER_ERROR;
    }
    uint8_t bytes[8];
    LoadAtPosition(bytes, width);
    // f16 and unknown types answer a failure after the position moved past them.
    if (width == 0 || dataType == BUFFER_F16) return BUFFER_ERROR;
    DecodeNumber(dataType, bytes, out);
    return BUFFER_OK;
}

// Base 0 counts from the start, 1 from the current position and 2 back from the end; another base
// changes nothing. The answer is the resulting position.
int32_t Buffer_Standard::Seek(int32_t base, int32_t offset) {
    switch (base) {
        case 0:
            // There is no upper limit here, so the position may lie past the end; the access
            // methods check it later.
            position = std::max(offset, 0);
            // An absolute seek starts a new stream, so earlier laps no longer affect alignment.
            wrapOffset = 0;
            break;
        case 1: {
            int64_t p = static_cast<int64_t>(position) + offset;
            if (type == BUFFER_WRAP && size > 0) {
                if (p < 0) {
                    // Rounds up to the number of laps needed to reach 0 or more. With size 10, -3
                    // takes one lap to 7, -10 one lap to 0 and -11 two laps to 9.
                    const int64_t laps = (-p + size - 1) / size;
                    p += laps * size;
                    // Going back a lap must subtract the size's remainder; this is the same step
                    // as a non-negative number. For size 10 at alignment 8 it is 6, which turns a
                    // wrapOffset of 2 back into 0.
                    const int64_t back = (alignment - size % alignment) % alignment;
                    wrapOffset = static_cast<int32_t>((wrapOffset + (laps % alignment) * back) % alignment);
                }
                position = static_cast<int32_t>(std::min<int64_t>(p, INT32_MAX));
                // Handles forward seeks past the end; after the backward correction the position
                // is already inside.
                WrapPosition();
            } else {
                position = static_cast<int32_t>(std::clamp<int64_t>(p, 0, INT32_MAX));
            }
            break;
        }
        case 2:
            // In a 10-byte buffer an offset of 3 gives 7, a negative one gives the end and one
            // above 10 gives the start.
            position = size - std::min(std::max(offset, 0), size);
            wrapOffset = 0;
            break;
        default:
            break;
    }
    return position;
}

void Buffer_Standard::Peek(int32_t offset, int32_t dataType, ScriptValue* out) {
    // Bad arguments simply leave this zero as the answer. The position is neither used nor moved.
    ResetToReal(out, 0.0);
    if (offset < 0 || size <= 0 || !IsPeekType(dataType)) return;
    const int32_t width = IBuffer_SizeOf(dataType);
    uint8_t bytes[8];
    if (type == BUFFER_WRAP) {
        int32_t at = offset % size;
        // Reading byte by byte lets a value span the end: a u16 at offset 9 of 10 takes bytes 9
        // and 0.
        for (int32_t i = 0; i < width; ++i) {
            bytes[i] = data[at];
            if (++at == size) at = 0;
        }
    } else {
        // Subtracting the width avoids overflow in the sum, and also refuses any offset when the
        // buffer is smaller than the value.
        if (offset > size - width) return;
        std::memcpy(bytes, data + offset, static_cast<size_t>(width));
    }
    DecodeNumber(dataType, bytes, out);
}

// Writes at an absolute offset without touching the position or growing the block. Arguments it
// does not accept are ignored silently, f16 and u64 among them.
void Buffer_Standard::Poke(int32_t offset, int32_t dataType, const ScriptValue* value) {
    if (offset < 0 || dataType == BUFFER_F16 || dataType == BUFFER_U64) return;
    uint8_t number[8];
    // Points at the local encoding, or at the value's own characters for text, so the text is not
    // copied an extra time.
    const uint8_t* bytes = number;
    int64_t length;
    if (IsTextType(dataType)) {
        const char* text = ScriptValue_GetString(value);
        if (text == nullptr) return;
        length = static_cast<int64_t>(std::strlen(text)) + (dataType == BUFFER_STRING ? 1 : 0);
        bytes = reinterpret_cast<const uint8_t*>(text);
    } else {
        length = IBuffer_EncodeNumber(dataType, value, number);
        if (length < 0) return;
    }
    if (type == BUFFER_WRAP) {
        if (size <= 0) return;
        const int64_t start = offset % size;
        // Text longer than the buffer runs round it more than once, later bytes replacing earlier
        // ones.
        CopyWrapped(data, size, start, true, bytes, length, 0, false, length, nullptr);
        // The end is passed without wrapping it, so a run crossing the end marks the whole block
        // used: start 8 plus 4 gives 12, capped to 10.
        RaiseUsedSize(start + length);
        return;
    }
    // Stores the whole value or none of it. The second test also refuses empty text placed at the
    // very end.
    if (static_cast<int64_t>(offset) + length > size || offset >= size) return;
    std::memcpy(data + offset, bytes, static_cast<size_t>(length));
    RaiseUsedSize(static_cast<int64_t>(offset) + length);
}

// ---------------------------------------------------------------------------
// Byte runs

int32_t Buffer_Standard::WriteBytes(const void* source, int32_t elementSize, int32_t count) {
    // The product of two 32-bit counts is formed in 64 bits before it is checked.
    const int64_t bytes = static_cast<int64_t>(elementSize) * count;
    if (source == nullptr || bytes <= 0 || bytes > BUFFER_MAX_SIZE) return 0;
    const auto* src = static_cast<const uint8_t*>(source);
    int64_t written = bytes;
    if (type == BUFFER_GROW) {
        if (position < 0) position = 0;
        const int64_t end = position + bytes;
        if (end > BUFFER_MAX_SIZE) return 0;
        // Grows to exactly what is needed, unlike the doubling of typed writes. At least one byte
        // is written, so the position lies below the new size and Resize does not reset it.
        if (end > size) Resize(static_cast<int32_t>(end));
        std::memcpy(data + position, src, static_cast<size_t>(bytes));
        position = static_cast<int32_t>(end);
    } else if (size <= 0) {
        return 0;
    } else if (type == BUFFER_WRAP) {
        if (position < 0) position = 0;
        WrapPosition();
        // Takes the whole run even if it is longer than the buffer, in which case its last bytes
        // remain.
        StoreAtPosition(src, static_cast<int32_t>(bytes));
    } else {
        if (position < 0 || position >= size) return 0;
        // Unlike a typed write, a run may be cut short: five bytes at position 7 of 10 store
        // three, and the answer is 3.
        written = std::min<int64_t>(bytes, size - position);
        std::memcpy(data + position, src, static_cast<size_t>(written));
        position += static_cast<int32_t>(written);
    }
    RaiseUsedSize(position);
    return static_cast<int32_t>(written);
}

// Answers bytes copied, not elements, and does not align the position. The limit is size, not
// usedSize. A wrap buffer delivers the full request, repeating its contents if necessary; the
// others stop at the end.
int32_t Buffer_Standard::ReadBytes(void* destination, int32_t elementSize, int32_t count) {
    const int64_t bytes = static_cast<int64_t>(elementSize) * count;
    if (destination == nullptr || bytes <= 0 || bytes > BUFFER_MAX_SIZE || size <= 0) return 0;
    auto* dst = static_cast<uint8_t*>(destination);
    if (type == BUFFER_WRAP) {
        if (position < 0) position = 0;
        WrapPosition();
        LoadAtPosition(dst, static_cast<int32_t>(bytes));
        return static_cast<int32_t>(bytes);
    }
    if (position < 0 || position >= size) return 0;
    const int64_t got = std::min<int64_t>(bytes, size - position);
    std::memcpy(dst, data + position, static_cast<size_t>(got));
    position += static_cast<int32_t>(got);
    return static_cast<int32_t>(got);
}

// ---------------------------------------------------------------------------
// Size and copies

void Buffer_Standard::Resize(int32_t newSize) {
    // An invalid size is ignored without a report, so a caller that needs to know must compare
    // size afterwards.
    if (newSize < 0 || newSize > BUFFER_MAX_SIZE) return;
    const int32_t newAllocated = newSize + alignment;
    auto* newRaw = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(newAllocated)));
    uint8_t* newData = AlignUp(newRaw, alignment);
    const int32_t keep = std::min(size, newSize);
    if (keep > 0) std::memcpy(newData, data, static_cast<size_t>(keep));
    // MEM_ALLOC is not asked for cleared memory, so everything behind the kept bytes is zeroed,
    // the padding included.
    std::memset(newData + keep, 0, static_cast<size_t>(newRaw + newAllocated - (newData + keep)));
    // Released only after its contents have been copied. A borrowed block stays with its owner,
    // and the buffer owns the replacement from here on.
    if (ownsBlock) MEM_FREE(rawBlock);
    rawBlock = newRaw;
    allocatedSize = newAllocated;
    data = newData;
    size = newSize;
    ownsBlock = true;
    // The position returns to the start rather than to the new end: shrinking to 50 sends 60 to 0
    // but leaves 49.
    if (position >= newSize) {
        position = 0;
        wrapOffset = 0;
    }
    usedSize = std::min(std::max(usedSize, position), newSize);
}

void Buffer_Standard::Copy(int32_t sourceOffset, int32_t count, IBuffer* destination, int32_t destinationOffset) {
    if (destination == nullptr) return;
    // An empty destination may grow whatever its type, so even a fixed buffer of size 0 takes the
    // size it needs.
    IBuffer_CopyMemory(destination, data, size, sourceOffset, count, destinationOffset,
                       destination->type == BUFFER_GROW || destination->size == 0, destination->type == BUFFER_WRAP,
                       type == BUFFER_WRAP);
}

// Answers the destination position after the last byte, or -1 when the copy is refused. A negative
// count means the source's full length.
int32_t IBuffer_CopyMemory(IBuffer* destination, const uint8_t* source, int32_t sourceLength, int32_t sourceOffset,
                           int32_t count, int32_t destinationOffset, bool grow, bool destinationWraps,
                           bool sourceWraps) {
    if (destination == nullptr || source == nullptr || sourceLength <= 0) return -1;
    int64_t n = count < 0 ? sourceLength : count;
    int64_t srcPos = sourceOffset;
    if (sourceWraps) {
        srcPos = Mod64(srcPos, sourceLength);
        // A run that fits needs no wrapping. In a source of 10 bytes, offset -3 becomes 7: three
        // bytes fit, five wrap.
        if (srcPos + n <= sourceLength) sourceWraps = false;
    } else {
        // An offset past the source is pulled back to its last byte: offset 50 in 10 bytes copies
        // just byte 9.
        srcPos = std::clamp<int64_t>(srcPos, 0, sourceLength - 1);
        n = std::min<int64_t>(n, sourceLength - srcPos);
    }

    int64_t dstPos = destinationOffset;
    uint8_t* staged = nullptr;
    if (grow) {
        if (dstPos < 0) dstPos = 0;
        const int64_t end = dstPos + n;
        if (end > BUFFER_MAX_SIZE) return -1;
        if (end > destination->size) {
            // Resizing replaces the destination's block: a source inside it is
            // staged first so the copy never reads the freed block.
            const uint8_t* oldStart = destination->rawBlock;
            if (oldStart != nullptr && source >= oldStart && source < oldStart + destination->allocatedSize) {
                staged = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(sourceLength)));
                // The whole source is staged, not just the wanted run, so that srcPos remains
                // valid.
                std::memcpy(staged, source, static_cast<size_t>(sourceLength));
                source = staged;
            }
            destination->Resize(static_cast<int32_t>(end));
            // Resize reports nothing, so the size shows whether it took effect.
            if (destination->size < end) {
                MEM_FREE(staged);
                return -1;
            }
        }
    } else {
        // Also keeps the modulo below from dividing by zero.
        if (destination->size <= 0) return -1;
        if (destinationWraps) {
            dstPos = Mod64(dstPos, destination->size);
        } else {
            if (dstPos < 0) dstPos = 0;
            if (dstPos >= destination->size) return -1;
            n = std::min<int64_t>(n, destination->size - dstPos);
        }
    }
    // Only a run that passes the end counts as wrapping. At position 6 of 10, four bytes answer
    // 10, while five answer 1.
    const bool dstWraps = destinationWraps && dstPos + n > destination->size;
    int64_t end = CopyWrapped(destination->data, destination->size, dstPos, dstWraps, source, sourceLength, srcPos,
                              sourceWraps, n, destination);
    if (dstWraps && destination->size > 0) end = Mod64(end, destination->size);
    MEM_FREE(staged);
    return static_cast<int32_t>(end);
}

// Applies the same offset and count rules to bare memory of fixed length, so it neither grows the
// destination nor tracks a used size.
int32_t IBuffer_CopyBlock(uint8_t* destination, int32_t destinationLength, const uint8_t* source, int32_t sourceLength,
                          int32_t sourceOffset, int32_t count, int32_t destinationOffset, bool destinationWraps,
                          bool sourceWraps) {
    if (destination == nullptr || source == nullptr || destinationLength <= 0 || sourceLength <= 0) return -1;
    int64_t n = count < 0 ? sourceLength : count;
    int64_t srcPos = sourceOffset;
    if (sourceWraps) {
        srcPos = Mod64(srcPos, sourceLength);
        if (srcPos + n <= sourceLength) sourceWraps = false;
    } else {
        srcPos = std::clamp<int64_t>(srcPos, 0, sourceLength - 1);
        n = std::min<int64_t>(n, sourceLength - srcPos);
    }
    int64_t dstPos = destinationOffset;
    if (destinationWraps) {
        dstPos = Mod64(dstPos, destinationLength);
    } else {
        if (dstPos < 0) dstPos = 0;
        if (dstPos >= destinationLength) return -1;
        // Cuts the run to the room left: five bytes at offset 8 of 10 copy two and answer 10.
        n = std::min<int64_t>(n, destinationLength - dstPos);
    }
    const bool dstWraps = destinationWraps && dstPos + n > destinationLength;
    int64_t end = CopyWrapped(destination, destinationLength, dstPos, dstWraps, source, sourceLength, srcPos,
                              sourceWraps, n, nullptr);
    if (dstWraps) end = Mod64(end, destinationLength);
    return static_cast<int32_t>(end);
}

// ---------------------------------------------------------------------------
// Fast buffers

int32_t Buffer_Fast::WriteValue(int32_t dataType, const ScriptValue* value) {
    // Handles u8 alone, with no aligning, wrapping, growing or change to usedSize. A refused write
    // leaves the position as it is.
    if (dataType != BUFFER_U8) return BUFFER_WRONG_TYPE;
    if (position < 0 || position >= size) return BUFFER_NO_ROOM;
    data[position++] = static_cast<uint8_t>(Safe_DoubleToInt64(ScriptValue_NumberOf(value)));
    return BUFFER_OK;
}

int32_t Buffer_Fast::ReadValue(int32_t dataType, ScriptValue* out) {
    ResetToReal(out, 0.0);
    if (dataType != BUFFER_U8) return BUFFER_WRONG_TYPE;
    // The result stays 0 here; only the returned code tells the end of the buffer from a stored
    // zero.
    if (position < 0 || position >= size) return BUFFER_NO_ROOM;
    out->real = data[position++];
    return BUFFER_OK;
}

void Buffer_Fast::Peek(int32_t offset, int32_t dataType, ScriptValue* out) {
    ResetToReal(out, 0.0);
    if (dataType == BUFFER_U8 && offset >= 0 && offset < size) out->real = data[offset];
}

void Buffer_Fast::Poke(int32_t offset, int32_t dataType, const ScriptValue* value) {
    if (dataType == BUFFER_U8 && offset >= 0 && offset < size) {
        data[offset] = static_cast<uint8_t>(Safe_DoubleToInt64(ScriptValue_NumberOf(value)));
    }
}

// ---------------------------------------------------------------------------
// The buffer table

IBuffer* Buffer_Data(int32_t index) {
    // Null stands for both an index outside the table and a free slot.
    if (index < 0 || index >= g_table.capacity) return nullptr;
    return g_table.items[index];
}

int32_t Buffer_TableCapacity() { return g_table.capacity; }

// Finds the lowest free slot, so released indices are used again. The slot is not reserved: the
// caller must store a buffer there before the next call, or the same index is given out twice.
int32_t Buffer_AllocIndex() {
    for (int32_t i = 0; i < g_table.capacity; ++i) {
        if (g_table.items[i] == nullptr) return i;
    }
    const int32_t first = g_table.capacity;
    const int32_t newCapacity = g_table.capacity == 0 ? 32 : g_table.capacity * 2;
    g_table.items =
        static_cast<IBuffer**>(MEM_REALLOC(g_table.items, static_cast<size_t>(newCapacity) * sizeof(IBuffer*)));
    // Reallocation does not clear the added slots, and null is what marks them free.
    for (int32_t i = first; i < newCapacity; ++i) g_table.items[i] = nullptr;
    g_table.capacity = newCapacity;
    return first;
}

int32_t Buffer_Create(int32_t size, int32_t type, int32_t alignment) {
    if (type < BUFFER_FIXED || type > BUFFER_VBUFFER) {
        Error_Fatal("%s",
                    "Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, "
                    "buffer_vbuffer");
        return -1;
    }
    if (size < 0 || size > BUFFER_MAX_SIZE) return -1;
    Buffer_Standard* buffer =
        type == BUFFER_FAST ? new Buffer_Fast(size, alignment) : new Buffer_Standard(size, type, alignment);
    // Even a size of 0 requests at least one byte through the padding, so a null block means that
    // allocation failed. The check comes before a slot is taken.
    if (buffer->rawBlock == nullptr) {
        LogConsole->Output("buffer_create: no memory for a buffer of %d bytes\n", size);
        delete buffer;
        return -1;
    }
    const int32_t index = Buffer_AllocIndex();
    g_table.items[index] = buffer;
    return index;
}

int32_t Buffer_CreateEmpty() {
    const int32_t index = Buffer_AllocIndex();
    g_table.items[index] = new Buffer_Standard();
    return index;
}

// If owns is false, the block must stay valid until the buffer is freed or Resize replaces it.
int32_t Buffer_CreateFromMemory(void* block, int32_t size, bool owns) {
    const int32_t index = Buffer_AllocIndex();
    g_table.items[index] = new Buffer_Standard(block, size, BUFFER_FIXED, 1, owns);
    return index;
}

bool Buffer_Free(int32_t index) {
    IBuffer* buffer = Buffer_Data(index);
    if (buffer == nullptr) return true;
    // The one case that answers false; freeing an empty or unknown index counts as success.
    if (buffer->inUseCount > 0) return false;
    g_table.items[index] = nullptr;
    delete buffer;
    return true;
}

// Deletes buffers whatever their inUseCount, unlike Buffer_Free, so nobody may still be using one.
void Buffer_FreeAll() {
    for (int32_t i = 0; i < g_table.capacity; ++i) {
        delete g_table.items[i];
        g_table.items[i] = nullptr;
    }
    MEM_FREE(g_table.items);
    // Clears the freed pointer and the capacity together, so the next allocation starts a new
    // table. The surface access is kept.
    g_table = BufferTable{};
}

void Buffer_SetSurfaceAccess(const BufferSurfaceAccess& access) { g_surfaceAccess = access; }

// Refers to the module's own object, so a later Buffer_SetSurfaceAccess shows through a reference
// already held.
const BufferSurfaceAccess& Buffer_GetSurfaceAccess() { return g_surfaceAccess; }
