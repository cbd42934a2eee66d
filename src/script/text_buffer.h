// The growable text buffers the object model builds results in: TextBuffer (join,
// error texts) and ReplaceBuffer (String.prototype.replace).
#pragma once

#include <cstdint>

// A growable byte buffer in a MemoryManager block; Append keeps it NUL-terminated.
struct TextBuffer {
    char* text = nullptr;
    int32_t size = 0;  // bytes allocated
    int32_t used = 0;  // bytes written, terminator excluded

    TextBuffer() = default;
    ~TextBuffer() { Free(); }
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    // Room for n more bytes and a terminator: when size - used - 1 < n the block
    // grows to half again its size (or n when empty), or to half again n + used when
    // that is still too small, keeping its contents. Answers text + used.
    char* Reserve(int32_t n);
    // Appends `length` bytes and a terminator.
    void Append(const char* bytes, int32_t length);
    // Appends a NUL-terminated text (nothing for null).
    void Append(const char* source);
    // Frees the block and zeroes the fields.
    void Free();
};

// The result of a text replacement, assembled piece by piece. It grows as TextBuffer
// does, so a result of any length is kept whole.
class ReplaceBuffer {
public:
    // Appends a NUL-terminated text (nothing for null); answers its length plus one.
    int32_t Append(const char* source);
    // Appends `length` bytes of a text.
    void AppendRange(const char* bytes, int32_t length);
    void AppendChar(char c);
    // The text so far ("" when nothing was appended) and its length in bytes.
    const char* Text() const { return buffer_.text != nullptr ? buffer_.text : ""; }
    int32_t Length() const { return buffer_.used; }

private:
    TextBuffer buffer_;
};
