// The binary buffer class: a block of bytes with a read/write position, typed
// little-endian values, texts and byte runs. Buffer_Standard (data/buffer/buffer.h)
// implements the operations; other subsystems (values, game save, vertex buffers,
// audio, network) use buffers through this interface.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/value/safe_math.h"
#include "core/value/value.h"
#include "core/value/value_string.h"

enum BufferType : int32_t {
    BUFFER_FIXED = 0,    // writes that do not fit are refused; reads past the end fail
    BUFFER_GROW = 1,     // a write past the end doubles the size
    BUFFER_WRAP = 2,     // positions wrap round to the start
    BUFFER_FAST = 3,     // byte values only, no alignment
    BUFFER_VBUFFER = 4,  // behaves as fixed
};

// Data types of Write, Read, Peek, Poke and Fill.
enum BufferDataType : int32_t {
    BUFFER_U8 = 1,
    BUFFER_S8 = 2,
    BUFFER_U16 = 3,
    BUFFER_S16 = 4,
    BUFFER_U32 = 5,
    BUFFER_S32 = 6,  // a real truncated toward zero
    BUFFER_F16 = 7,  // not supported
    BUFFER_F32 = 8,
    BUFFER_F64 = 9,
    BUFFER_BOOL = 10,
    BUFFER_STRING = 11,  // UTF-8 bytes and a zero byte
    BUFFER_U64 = 12,
    BUFFER_TEXT = 13,  // UTF-8 bytes without a terminator
};

// How Write and Read of a buffer may take their inline paths.
enum BufferInlineAccess : uint8_t {
    INLINE_ACCESS_NONE = 0,    // never: every value goes to WriteValue / ReadValue
    INLINE_ACCESS_PLAIN = 1,   // standard rules, alignment 1, no wrapping: the position as it is
    INLINE_ACCESS_STREAM = 2,  // standard rules with alignment or wrapping
};

// Answer codes of Write and Read.
constexpr int32_t BUFFER_OK = 0;
constexpr int32_t BUFFER_ERROR = -1;           // unsupported type, no text; a failed read
constexpr int32_t BUFFER_NO_ROOM = -2;         // a write past the end of a buffer that does not grow
constexpr double BUFFER_READ_PAST_END = -3.0;  // the out value of a read outside the contents

class IBuffer {
public:
    IBuffer() = default;
    IBuffer(const IBuffer&) = delete;
    IBuffer& operator=(const IBuffer&) = delete;
    // Frees the raw block when the buffer owns it.
    virtual ~IBuffer() = default;

    // Writes one value at the aligned position and advances it: 0, BUFFER_ERROR or BUFFER_NO_ROOM.
    // A real number value inside the contents of a standard buffer is stored
    // here, inline; everything else goes to the implementation's WriteValue.
    int32_t Write(int32_t type, const ScriptValue* value);
    // Reads one value at the aligned position into `out` (overwritten; its old
    // content is released) and advances: 0, or BUFFER_ERROR with `out` real -3
    // when outside the contents (0 for an unsupported type). A number inside the
    // contents of a standard buffer, read into a value that holds a real without
    // flags (as the builtins' results do), is loaded here, inline; everything
    // else goes to the implementation's ReadValue.
    int32_t Read(int32_t type, ScriptValue* out);
    // base 0 start, 1 relative, 2 from the end; answers the new position.
    virtual int32_t Seek(int32_t base, int32_t offset) = 0;
    virtual void Peek(int32_t offset, int32_t type, ScriptValue* out) = 0;
    virtual void Poke(int32_t offset, int32_t type, const ScriptValue* value) = 0;
    virtual bool Save(const char* fileName, int32_t offset, int32_t size) = 0;
    virtual bool Load(const char* fileName, int32_t sourceOffset, int32_t count, int32_t destinationOffset) = 0;
    virtual void Base64Encode(ScriptValue* out, int32_t offset, int32_t size) = 0;
    virtual bool Base64Decode(const char* text, int32_t destinationOffset, int32_t count) = 0;
    virtual void MD5(ScriptValue* out, int32_t offset, int32_t size) = 0;
    virtual void SHA1(ScriptValue* out, int32_t offset, int32_t size) = 0;
    virtual void Resize(int32_t newSize) = 0;
    virtual void Copy(int32_t sourceOffset, int32_t size, IBuffer* destination, int32_t destinationOffset) = 0;
    virtual void Fill(int32_t offset, int32_t size, int32_t type, const ScriptValue* value, int32_t stride,
                      bool zeroGaps) = 0;
    virtual void GetSurface(int32_t surfaceId, int32_t mode, int32_t offset, int32_t rowGap) = 0;
    virtual void SetSurface(int32_t surfaceId, int32_t offset, int32_t rowGap) = 0;

    // Byte runs at the position (no alignment): answer the bytes moved.
    virtual int32_t WriteBytes(const void* source, int32_t elementSize, int32_t count) = 0;
    virtual int32_t ReadBytes(void* destination, int32_t elementSize, int32_t count) = 0;

    // Write of a real (the common case of the value, variable and save code).
    int32_t WriteReal(int32_t type, double value) {
        if (InlineWriteNumber(type, value)) return BUFFER_OK;
        const ScriptValue v = ScriptValue::Real(value);
        return WriteValue(type, &v);
    }
    // Read of a number type into a double; answers the Read code.
    int32_t ReadReal(int32_t type, double* value) {
        if (InlineReadNumber(type, value)) return BUFFER_OK;
        ScriptValue v = ScriptValue::Real(0.0);
        const int32_t code = ReadValue(type, &v);
        *value = v.Kind() == KIND_REAL ? v.real : 0.0;
        ScriptValue_Free(&v);
        return code;
    }
    // A zero-terminated text (buffer_string); a null text is written as the
    // one-character text "\x04". Answers Write's code.
    int32_t WriteString(const char* text) {
        ScriptValue_SetString(&scratch, text != nullptr ? text : "\x04");
        const int32_t code = Write(BUFFER_STRING, &scratch);
        ScriptValue_Free(&scratch);
        return code;
    }
    // A new MemoryManager copy of the next buffer_string value (the caller owns
    // it), or null when the read failed.
    char* ReadString();

    uint8_t* GetData() const { return data; }

protected:
    // Write and Read of every case, by the implementation's own rules.
    virtual int32_t WriteValue(int32_t type, const ScriptValue* value) = 0;
    virtual int32_t ReadValue(int32_t type, ScriptValue* out) = 0;

private:
    // Finds where a typed value of `width` bytes goes in a standard buffer: the
    // position rounded up to the alignment of the stream. False for a buffer
    // without inline access, when the value does not lie wholly inside the
    // contents, or when it would end at the end of a wrap buffer, where the
    // position goes round. As unsigned 32-bit numbers negative positions lie past
    // every size, so one comparison covers them.
    bool InlineSpan(uint32_t width, uint64_t* start) const {
        uint64_t at = static_cast<uint32_t>(position);
        uint64_t end = at + width;
        if (inlineAccess != INLINE_ACCESS_PLAIN) [[unlikely]] {
            if (inlineAccess != INLINE_ACCESS_STREAM) return false;
            const uint64_t mask = static_cast<uint32_t>(alignment) - 1u;
            const uint64_t lap = static_cast<uint32_t>(wrapOffset);
            at = ((lap + at + mask) & ~mask) - lap;
            end = at + width + (type == BUFFER_WRAP ? 1u : 0u);
        }
        *start = at;
        return end <= static_cast<uint32_t>(size);
    }
    template <typename T>
    bool InlinePut(T v) {
        uint64_t at;
        if (!InlineSpan(sizeof(T), &at)) return false;
        std::memcpy(data + at, &v, sizeof(T));
        const auto end = static_cast<int32_t>(at + sizeof(T));
        position = end;
        if (end > usedSize) usedSize = end;
        return true;
    }
    template <typename T>
    bool InlineGet(double* value) {
        uint64_t at;
        if (!InlineSpan(sizeof(T), &at)) return false;
        T v;
        std::memcpy(&v, data + at, sizeof(T));
        position = static_cast<int32_t>(at + sizeof(T));
        *value = static_cast<double>(v);
        return true;
    }
    // Stores a real as a fixed-width number type inline; false when the inline
    // path does not apply. The conversions mirror IBuffer_EncodeNumber.
    bool InlineWriteNumber(int32_t type, double d);
    // Loads a fixed-width number type inline; false when the inline path does
    // not apply. The conversions mirror the general decoding.
    bool InlineReadNumber(int32_t type, double* value);

public:
    // Fields (read by other subsystems: data, size, type, position, used size).
    uint8_t* rawBlock = nullptr;  // as allocated, or as handed in
    int32_t allocatedSize = 0;    // size plus alignment
    uint8_t* data = nullptr;      // first content byte, aligned
    int32_t size = 0;             // content bytes
    int32_t alignment = 1;        // a power of two, 1 to 1024
    int32_t type = BUFFER_GROW;
    int32_t position = 0;
    int32_t usedSize = 0;    // high-water mark of written content, never above size
    int32_t wrapOffset = 0;  // wrap buffers: stream offset of the current lap modulo the alignment
    int32_t inUseCount = 0;  // sounds made from the buffer; no delete while above 0
    ScriptValue scratch = ScriptValue::Undefined();  // working value of the text operations
    bool ownsBlock = true;
    // Whether Write and Read follow the standard buffer rules over the fields
    // above, so that their inline paths may apply those rules directly, and in
    // which form. Set by the standard buffer from its type and alignment, which
    // never change after construction.
    BufferInlineAccess inlineAccess = INLINE_ACCESS_NONE;
};

inline bool IBuffer::InlineWriteNumber(int32_t dataType, double d) {
    switch (dataType) {
        case BUFFER_U8:
        case BUFFER_S8:
            return InlinePut(static_cast<uint8_t>(Safe_DoubleToInt64(d)));
        case BUFFER_U16:
        case BUFFER_S16:
            return InlinePut(static_cast<uint16_t>(Safe_DoubleToInt64(d)));
        case BUFFER_U32:
            return InlinePut(Safe_DoubleToUint32(d));
        case BUFFER_S32:
            return InlinePut(Safe_DoubleToInt32(d));
        case BUFFER_F32:
            return InlinePut(static_cast<float>(d));
        case BUFFER_F64:
            return InlinePut(d);
        case BUFFER_BOOL:
            return InlinePut(static_cast<uint8_t>(d > 0.5 ? 1 : 0));
        default:
            return false;
    }
}

inline bool IBuffer::InlineReadNumber(int32_t dataType, double* value) {
    switch (dataType) {
        case BUFFER_U8:
        case BUFFER_BOOL:
            return InlineGet<uint8_t>(value);
        case BUFFER_S8:
            return InlineGet<int8_t>(value);
        case BUFFER_U16:
            return InlineGet<uint16_t>(value);
        case BUFFER_S16:
            return InlineGet<int16_t>(value);
        case BUFFER_U32:
            return InlineGet<uint32_t>(value);
        case BUFFER_S32:
            return InlineGet<int32_t>(value);
        case BUFFER_F32:
            return InlineGet<float>(value);
        case BUFFER_F64:
            return InlineGet<double>(value);
        default:
            return false;
    }
}

inline int32_t IBuffer::Write(int32_t dataType, const ScriptValue* value) {
    if (value->kind == KIND_REAL && InlineWriteNumber(dataType, value->real)) return BUFFER_OK;
    return WriteValue(dataType, value);
}

inline int32_t IBuffer::Read(int32_t dataType, ScriptValue* out) {
    if (out->kind == KIND_REAL && out->flags == 0 && InlineReadNumber(dataType, &out->real)) return BUFFER_OK;
    return ReadValue(dataType, out);
}

inline char* IBuffer::ReadString() {
    char* copy = nullptr;
    if (Read(BUFFER_STRING, &scratch) == BUFFER_OK && scratch.Kind() == KIND_STRING) {
        const char* text = ScriptValue_GetString(&scratch);
        copy = String_Dup(text != nullptr ? text : "");
    }
    ScriptValue_Free(&scratch);
    return copy;
}
