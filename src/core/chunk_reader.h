// Reading the records of a list chunk of the game data with every position checked:
// records must lie inside their chunk, texts and texture-page entries anywhere in
// the image. For the asset and package readers of the loader.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/format.h"

class ChunkRecordReader {
public:
    // Records must lie in [begin, end) (their chunk); texts and entries anywhere in the image.
    ChunkRecordReader(const uint8_t* image, uint32_t size, uint32_t begin, uint32_t end, char* error, size_t capacity)
        : image_(image), size_(size), begin_(begin), end_(end), error_(error), capacity_(capacity) {}

    bool Has(uint64_t offset, uint64_t length) const {
        return offset >= begin_ && offset <= end_ && length <= end_ - offset;
    }
    bool InImage(uint64_t offset, uint64_t length) const { return offset <= size_ && length <= size_ - offset; }
    uint32_t U32(uint64_t offset) const {
        uint32_t v;
        std::memcpy(&v, image_ + offset, 4);
        return v;
    }
    int32_t I32(uint64_t offset) const { return static_cast<int32_t>(U32(offset)); }
    const uint8_t* At(uint64_t offset) const { return image_ + offset; }
    // The NUL-terminated text at `offset` (0: none), or false when it runs past the image.
    bool Text(uint32_t offset, const char** out) const {
        *out = nullptr;
        if (offset == 0) return true;
        if (offset >= size_) return false;
        if (std::memchr(image_ + offset, 0, size_ - offset) == nullptr) return false;
        *out = reinterpret_cast<const char*>(image_ + offset);
        return true;
    }
    [[gnu::format(printf, 2, 3)]] bool Fail(const char* format, ...) const {
        va_list args;
        va_start(args, format);
        Format_BoundedV(error_, capacity_, format, args);
        va_end(args);
        return false;
    }

private:
    const uint8_t* image_;
    uint32_t size_;
    uint64_t begin_;
    uint64_t end_;
    char* error_;
    size_t capacity_;
};
