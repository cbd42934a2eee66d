#include "script/text_buffer.h"

#include <cstring>

#include "core/memory_manager.h"

char* TextBuffer::Reserve(int32_t n) {
    if (n < 0) n = 0;
    if (static_cast<int64_t>(size) - used - 1 < n) {
        int64_t grown = (size != 0 ? static_cast<int64_t>(size) : n) * 3 / 2;
        if (grown - used - 1 < n) grown = (static_cast<int64_t>(n) + used) * 3 / 2;
        // Small requests on an empty buffer: still room for the bytes and the terminator.
        if (grown - used - 1 < n) grown = static_cast<int64_t>(n) + used + 1;
        // A size past the block limit ends the run as a failed allocation.
        char* block = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(grown)));
        if (used > 0) std::memcpy(block, text, static_cast<size_t>(used) + 1);
        MEM_FREE(text);
        text = block;
        size = static_cast<int32_t>(grown);
    }
    return text + used;
}

void TextBuffer::Append(const char* bytes, int32_t length) {
    if (length < 0) length = 0;
    char* at = Reserve(length);
    if (length > 0) std::memcpy(at, bytes, static_cast<size_t>(length));
    at[length] = '\0';
    used += length;
}

void TextBuffer::Append(const char* source) {
    if (source == nullptr) return;
    const size_t length = std::strlen(source);
    // Longer than a block can hold: a failed allocation, never a wrapped length.
    if (length > MemoryManager::kMaxBlockSize) FatalOutOfMemory(static_cast<int64_t>(length));
    Append(source, static_cast<int32_t>(length));
}

void TextBuffer::Free() {
    MEM_FREE(text);
    text = nullptr;
    size = 0;
    used = 0;
}

int32_t ReplaceBuffer::Append(const char* source) {
    const int32_t before = buffer_.used;
    buffer_.Append(source);
    return buffer_.used - before + 1;
}

void ReplaceBuffer::AppendRange(const char* bytes, int32_t length) { buffer_.Append(bytes, length); }

void ReplaceBuffer::AppendChar(char c) { buffer_.Append(&c, 1); }
