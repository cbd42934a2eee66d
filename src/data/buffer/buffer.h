// Binary buffers: the concrete buffer classes, the range copies every buffer
// operation is built on, and the process-wide buffer table that gives scripts
// their buffer indexes.
//
// Sizes and offsets are checked in 64 bits: a buffer never grows past
// BUFFER_MAX_SIZE, never wraps a size or a position round the int32 range, and
// never reads or writes outside its contents.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/value/ibuffer.h"

// Largest content size: size plus the largest alignment still fits an int32.
constexpr int32_t BUFFER_MAX_SIZE = INT32_MAX - 1024;
constexpr int32_t BUFFER_MAX_ALIGNMENT = 1024;
// Write and Read of a fast buffer with a type other than buffer_u8.
constexpr int32_t BUFFER_WRONG_TYPE = -4;

// The ordinary buffer. Every operation of IBuffer is implemented here; fast
// buffers replace the typed ones.
class Buffer_Standard : public IBuffer {
public:
    // Empty: size 0, no block, alignment 1, grow, owns its (future) block.
    Buffer_Standard();
    // A zero-filled block of size + alignment bytes, data aligned in it, position 0,
    // used size = size. The size must lie in 0..BUFFER_MAX_SIZE (Buffer_Create checks).
    Buffer_Standard(int32_t size, int32_t type, int32_t alignment);
    // Over a handed-in block (data = block, not re-aligned); used size = size. With
    // owns set the block must be a MemoryManager block.
    Buffer_Standard(void* block, int32_t size, int32_t type, int32_t alignment, bool owns);
    ~Buffer_Standard() override;

    // Buffers live in MemoryManager blocks like the rest of the runtime's data.
    static void* operator new(size_t bytes);
    static void operator delete(void* block);

    int32_t Seek(int32_t base, int32_t offset) override;
    void Peek(int32_t offset, int32_t type, ScriptValue* out) override;
    void Poke(int32_t offset, int32_t type, const ScriptValue* value) override;
    bool Save(const char* fileName, int32_t offset, int32_t size) override;
    bool Load(const char* fileName, int32_t sourceOffset, int32_t count, int32_t destinationOffset) override;
    void Base64Encode(ScriptValue* out, int32_t offset, int32_t size) override;
    bool Base64Decode(const char* text, int32_t destinationOffset, int32_t count) override;
    void MD5(ScriptValue* out, int32_t offset, int32_t size) override;
    void SHA1(ScriptValue* out, int32_t offset, int32_t size) override;
    // A negative size or one past BUFFER_MAX_SIZE changes nothing.
    void Resize(int32_t newSize) override;
    void Copy(int32_t sourceOffset, int32_t size, IBuffer* destination, int32_t destinationOffset) override;
    void Fill(int32_t offset, int32_t size, int32_t type, const ScriptValue* value, int32_t stride,
              bool zeroGaps) override;
    void GetSurface(int32_t surfaceId, int32_t mode, int32_t offset, int32_t rowGap) override;
    void SetSurface(int32_t surfaceId, int32_t offset, int32_t rowGap) override;
    int32_t WriteBytes(const void* source, int32_t elementSize, int32_t count) override;
    int32_t ReadBytes(void* destination, int32_t elementSize, int32_t count) override;

protected:
    // Rounds the position up so that (wrap offset + position) is a multiple of the alignment.
    void AlignPosition();
    // Wrap buffers: brings the position into 0..size-1, advancing the wrap offset per lap.
    void WrapPosition();
    // Stores n bytes at the position and advances it (wrapping byte-wise for wrap buffers).
    void StoreAtPosition(const uint8_t* bytes, int32_t n);
    // Reads n bytes at the position and advances it (wrapping for wrap buffers).
    void LoadAtPosition(uint8_t* bytes, int32_t n);
    void RaiseUsedSize(int64_t end);
    // Stores an encoded value at the position: in one move when it fits, else
    // growing, wrapping or refusing as the buffer's type says; answers Write's code.
    int32_t StoreEncoded(const uint8_t* bytes, int64_t length);
    // Write and Read for every case the inline paths of IBuffer leave: other
    // kinds and types, growth, wrapping round the end, reads past the end.
    int32_t WriteValue(int32_t type, const ScriptValue* value) override;
    int32_t ReadValue(int32_t type, ScriptValue* out) override;
};

// The byte-only buffer of buffer_fast: Write, Read, Peek and Poke take buffer_u8
// only, never align and leave the used size alone.
class Buffer_Fast final : public Buffer_Standard {
public:
    Buffer_Fast(int32_t size, int32_t alignment) : Buffer_Standard(size, BUFFER_FAST, alignment) {
        inlineAccess = INLINE_ACCESS_NONE;
    }
    ~Buffer_Fast() override = default;

    void Peek(int32_t offset, int32_t type, ScriptValue* out) override;
    void Poke(int32_t offset, int32_t type, const ScriptValue* value) override;

protected:
    int32_t WriteValue(int32_t type, const ScriptValue* value) override;
    int32_t ReadValue(int32_t type, ScriptValue* out) override;
};

// Byte count of a data type: 1 to 10 and 12 by the type table (f16 counts 2);
// 0 for texts and unknown types.
int32_t IBuffer_SizeOf(int32_t type);
// Encodes a value as a fixed-width data type would be written (little-endian);
// answers the width, or -1 for f16, texts and types outside the table.
int32_t IBuffer_EncodeNumber(int32_t type, const ScriptValue* value, uint8_t out[8]);
// The alignment a request becomes: the smallest power of two not below it, 1 to 1024.
int32_t IBuffer_RoundAlignment(int32_t alignment);

// Copies count bytes (negative: the whole source) from a source block into a
// buffer. With grow the destination is resized to hold the range; otherwise a
// non-wrapping destination clips the range to its contents. Wrapping sides go
// round their ends. The destination's used size rises over what was written.
// Answers the destination offset after the last byte, or -1.
int32_t IBuffer_CopyMemory(IBuffer* destination, const uint8_t* source, int32_t sourceLength, int32_t sourceOffset,
                           int32_t count, int32_t destinationOffset, bool grow, bool destinationWraps,
                           bool sourceWraps);
// The same between two plain blocks, without resizing or used size.
int32_t IBuffer_CopyBlock(uint8_t* destination, int32_t destinationLength, const uint8_t* source, int32_t sourceLength,
                          int32_t sourceOffset, int32_t count, int32_t destinationOffset, bool destinationWraps,
                          bool sourceWraps);

// A range of the contents, as the file, base64 and asynchronous saves take it:
// the offset clamped into the contents, a negative size meaning the whole buffer,
// the range clipped to the end; {0, 0} for an empty buffer.
struct BufferRange {
    int32_t offset;
    int32_t length;
};
BufferRange IBuffer_ClipRange(const IBuffer& buffer, int32_t offset, int32_t size);

// The buffer table.
// The buffer at an index, or null for a negative, too large or free index.
IBuffer* Buffer_Data(int32_t index);
// The first free index; the table doubles when full (32 entries at first).
int32_t Buffer_AllocIndex();
// A new buffer at a new index. A type outside 0..4 is the fatal error of the
// buffer types; a size outside 0..BUFFER_MAX_SIZE answers -1 (no buffer made).
int32_t Buffer_Create(int32_t size, int32_t type, int32_t alignment);
// A new empty buffer (size 0, grow, alignment 1) at a new index.
int32_t Buffer_CreateEmpty();
// A fixed buffer over a handed-in block (alignment 1); with owns set the buffer
// frees the MemoryManager block.
int32_t Buffer_CreateFromMemory(void* block, int32_t size, bool owns);
// Destroys the buffer at the index and frees the entry. A buffer still in use
// (in-use count above 0) is kept: answers false.
bool Buffer_Free(int32_t index);
// Destroys every buffer and the table (shut-down, after the users are gone).
void Buffer_FreeAll();
// Entries of the table (free ones included).
int32_t Buffer_TableCapacity();

// What the surface operations need of the renderer; installed by the rendering
// back end. Unset, every surface counts as missing.
struct BufferSurfaceAccess {
    bool (*exists)(int32_t surfaceId) = nullptr;
    int32_t (*width)(int32_t surfaceId) = nullptr;
    int32_t (*height)(int32_t surfaceId) = nullptr;
    // Copies the surface's width x height 32-bit pixels (rows top down) into pixels.
    bool (*readPixels)(int32_t surfaceId, uint32_t* pixels) = nullptr;
    // Replaces the surface's pixels with width x height 32-bit pixels.
    bool (*writePixels)(int32_t surfaceId, const uint32_t* pixels) = nullptr;
};
void Buffer_SetSurfaceAccess(const BufferSurfaceAccess& access);
const BufferSurfaceAccess& Buffer_GetSurfaceAccess();
